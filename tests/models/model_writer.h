// Writes model (".emd") and clip (".esa") files for test fixtures. The
// descriptions hold exactly what goes into the file, so a test can also write
// files that break the format (wrong counts, indices out of range, long names).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "portable/ModelData.h"

namespace fixture {

struct Weight {
  int bone = 0;
  float weight = 1;
  Float3 offset;
};

struct Normal {
  Float3 normal;
  std::vector<Weight> weights;  // the file expects as many as the vertex's position weights
};

struct Vertex {
  Float3 position;
  std::vector<Weight> weights;
  std::vector<Normal> normals;
  std::vector<std::vector<TexCoord>> channels;
};

struct Group {
  int material = -1;
  std::vector<IndexTriple> vertices;
  std::vector<IndexTriple> normals;
  std::vector<std::vector<IndexTriple>> uvs;  // per channel
  std::optional<int32_t> faceCountOverride;  // written instead of the triangle count
};

struct Mesh {
  std::string name = "mesh";
  std::vector<Vertex> vertices;
  std::vector<Group> groups;
};

struct Material {
  float ambient[3] = {0.2f, 0.2f, 0.2f};
  float diffuse[3] = {0.8f, 0.8f, 0.8f};
  float specular[3] = {0, 0, 0};
  float power = 10;
  int wrapU = 1;
  int wrapV = 1;
  std::string texture0;
  std::string texture1;
};

struct Bone {
  std::string name = "bone";
  int parent = -1;
};

struct Model {
  std::string magic = std::string("emd", 4);  // four bytes
  uint16_t version = 0x0300;
  uint32_t materialCountHigh = 0;  // written into the high 16 bits of the count
  std::vector<Material> materials;
  std::vector<Bone> bones;
  std::vector<Mesh> meshes;
  std::optional<int32_t> meshCountOverride;  // written instead of the mesh count
};

struct Track {
  std::vector<PositionKey> positions;
  std::vector<RotationKey> rotations;
};

struct Clip {
  std::string magic = std::string("esa", 4);
  uint16_t version = 0x0300;
  int duration = 100;
  int keyStep = 100;
  std::vector<Track> tracks;
};

class Bytes {
 public:
  std::vector<uint8_t> data;
  void U16(uint16_t v) {
    data.push_back(uint8_t(v));
    data.push_back(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    U32(u);
  }
  void Vec(const Float3& v) {
    F32(v.x);
    F32(v.y);
    F32(v.z);
  }
  void Str(const std::string& s) {
    data.insert(data.end(), s.begin(), s.end());
    data.push_back(0);
  }
  void Raw(const std::string& s) { data.insert(data.end(), s.begin(), s.end()); }
};

inline void WriteWeights(Bytes* b, const std::vector<Weight>& ws) {
  for (const Weight& w : ws) {
    b->I32(w.bone);
    b->F32(w.weight);
    b->Vec(w.offset);
  }
}

inline std::vector<uint8_t> WriteModel(const Model& m) {
  Bytes b;
  b.Raw(m.magic);
  b.U16(m.version);
  b.U32((m.materialCountHigh << 16) | uint32_t(m.materials.size() & 0xFFFF));
  for (const Material& mat : m.materials) {
    for (const float* rgb : {mat.ambient, mat.diffuse, mat.specular})
      for (int i = 0; i < 3; ++i) b.F32(rgb[i]);
    b.F32(mat.power);
    b.I32(mat.wrapU);
    b.I32(mat.wrapV);
    b.Str(mat.texture0);
    b.Str(mat.texture1);
  }
  b.I32(int32_t(m.bones.size()));
  for (const Bone& bone : m.bones) {
    b.Str(bone.name);
    b.I32(bone.parent);
  }
  b.I32(m.meshCountOverride.value_or(int32_t(m.meshes.size())));
  for (const Mesh& mesh : m.meshes) {
    b.Str(mesh.name);
    b.I32(int32_t(mesh.vertices.size()));
    for (const Vertex& v : mesh.vertices) {
      b.Vec(v.position);
      b.I32(int32_t(v.weights.size()));
      WriteWeights(&b, v.weights);
      b.I32(int32_t(v.normals.size()));
      for (const Normal& n : v.normals) {
        b.Vec(n.normal);
        WriteWeights(&b, n.weights);
      }
      b.I32(int32_t(v.channels.size()));
      for (const auto& ch : v.channels) {
        b.I32(int32_t(ch.size()));
        for (const TexCoord& t : ch) {
          b.F32(t.u);
          b.F32(t.v);
        }
      }
    }
    b.I32(int32_t(mesh.groups.size()));
    for (const Group& g : mesh.groups) {
      b.I32(g.material);
      b.I32(g.faceCountOverride.value_or(int32_t(g.vertices.size())));
      for (const IndexTriple& t : g.vertices)
        for (int i : t) b.I32(i);
      for (const IndexTriple& t : g.normals)
        for (int i : t) b.I32(i);
      b.I32(int32_t(g.uvs.size()));
      for (const auto& ch : g.uvs)
        for (const IndexTriple& t : ch)
          for (int i : t) b.I32(i);
    }
  }
  return b.data;
}

inline std::vector<uint8_t> WriteClip(const Clip& c) {
  Bytes b;
  b.Raw(c.magic);
  b.U16(c.version);
  b.I32(c.duration);
  b.I32(c.keyStep);
  for (const Track& t : c.tracks) {
    b.I32(int32_t(t.positions.size()));
    for (const PositionKey& k : t.positions) {
      b.I32(k.time);
      b.F32(k.x);
      b.F32(k.y);
      b.F32(k.z);
    }
    b.I32(int32_t(t.rotations.size()));
    for (const RotationKey& k : t.rotations) {
      b.I32(k.time);
      b.F32(k.rotation.x);
      b.F32(k.rotation.y);
      b.F32(k.rotation.z);
      b.F32(k.rotation.w);
    }
  }
  return b.data;
}

// A unit cube of 8 vertices at +-1, each with its three face normals and one
// channel of four coordinates; 12 triangles in one group of material 0. Every
// vertex is weighted 1 to bone 0 with its own position as offset.
inline Model Cube(const std::string& texture = "box.jpg") {
  Model m;
  Material mat;
  mat.texture0 = texture;
  m.materials.push_back(mat);
  m.bones.push_back(Bone{"root", -1});
  Mesh mesh;
  mesh.name = "cube";
  for (int i = 0; i < 8; ++i) {
    Vertex v;
    v.position = Float3{(i & 1) ? 1.f : -1.f, (i & 2) ? 1.f : -1.f, (i & 4) ? 1.f : -1.f};
    v.weights.push_back(Weight{0, 1, v.position});
    // normals: 0 along x, 1 along y, 2 along z
    const Float3 axes[3] = {{v.position.x, 0, 0}, {0, v.position.y, 0}, {0, 0, v.position.z}};
    for (const Float3& a : axes) v.normals.push_back(Normal{a, {Weight{0, 1, a}}});
    v.channels.push_back({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    mesh.vertices.push_back(v);
  }
  // Each face: its four corner vertices (a quad a b c d as two triangles),
  // the normal index of its axis and the coordinates 0..3 of the quad.
  struct Face {
    int a, b, c, d, axis;
  };
  const Face faces[6] = {{0, 2, 4, 6, 0}, {1, 5, 3, 7, 0}, {0, 4, 1, 5, 1},
                         {2, 3, 6, 7, 1}, {0, 1, 2, 3, 2}, {4, 6, 5, 7, 2}};
  Group g;
  g.material = 0;
  g.uvs.resize(1);
  for (const Face& f : faces) {
    g.vertices.push_back({f.a, f.b, f.c});
    g.vertices.push_back({f.c, f.b, f.d});
    g.normals.push_back({f.axis, f.axis, f.axis});
    g.normals.push_back({f.axis, f.axis, f.axis});
    g.uvs[0].push_back({0, 1, 2});
    g.uvs[0].push_back({2, 1, 3});
  }
  mesh.groups.push_back(g);
  m.meshes.push_back(mesh);
  return m;
}

// A clip of bone tracks with keys every keyStep ms from 0 to duration.
inline Track ConstantTrack(int duration, int keyStep, Float3 position, Float4 rotation = {0, 0, 0, 1}) {
  Track t;
  for (int time = 0;; time += keyStep) {
    if (time > duration) time = duration;
    t.positions.push_back(PositionKey{time, position.x, position.y, position.z});
    t.rotations.push_back(RotationKey{time, rotation});
    if (time == duration) break;
  }
  return t;
}

}  // namespace fixture
