#include "ModelFile.h"

#include <cmath>
#include <cstring>
#include <utility>

// How the files are read, where their layout leaves a choice:
// - names are NUL-terminated strings of their own length, one after the other
//   (not padded to their 128- or 64-character fields);
// - each normal carries exactly as many normal weights as its vertex has
//   position weights (there is no count of its own);
// - a face group's texture-coordinate indices come channel by channel: all
//   F x 3 of channel 0, then all of channel 1, and so on;
// - the material count is a uint32 of which only the low 16 bits count;
// - bytes after the last mesh (or the 9950th) and after the last track are
//   ignored.

namespace {

// Little-endian reader over a byte range; every read checks what is left.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : p_(data), left_(size) {}

  size_t Left() const { return left_; }

  bool Skip(size_t n) {
    if (n > left_) return false;
    p_ += n;
    left_ -= n;
    return true;
  }
  bool U16(uint16_t* v) {
    if (left_ < 2) return false;
    *v = uint16_t(p_[0] | (p_[1] << 8));
    return Skip(2);
  }
  bool U32(uint32_t* v) {
    if (left_ < 4) return false;
    *v = uint32_t(p_[0]) | (uint32_t(p_[1]) << 8) | (uint32_t(p_[2]) << 16) | (uint32_t(p_[3]) << 24);
    return Skip(4);
  }
  bool I32(int32_t* v) {
    uint32_t u;
    if (!U32(&u)) return false;
    std::memcpy(v, &u, 4);
    return true;
  }
  bool F32(float* v) {
    uint32_t u;
    if (!U32(&u)) return false;
    std::memcpy(v, &u, 4);
    return true;
  }
  bool Vec(Float3* v) { return F32(&v->x) && F32(&v->y) && F32(&v->z); }
  // A count of records of at least minBytes each that must fit in what is left.
  bool Count(int32_t* n, size_t minBytes) {
    if (!I32(n) || *n < 0) return false;
    return minBytes == 0 || size_t(*n) <= left_ / minBytes;
  }
  // A NUL-terminated string of at most cap - 1 characters.
  bool Str(char* dst, size_t cap) {
    const size_t limit = left_ < cap ? left_ : cap;
    const void* nul = std::memchr(p_, 0, limit);
    if (!nul) return false;
    const size_t len = size_t(static_cast<const uint8_t*>(nul) - p_);
    std::memcpy(dst, p_, len);
    dst[len] = 0;
    return Skip(len + 1);
  }

 private:
  const uint8_t* p_;
  size_t left_;
};

bool Header(Cursor* c, const char magic[4]) {
  // The magic compares as a NUL-terminated string: three letters and a NUL.
  uint32_t m;
  if (!c->U32(&m)) return false;
  const uint32_t want = uint32_t(uint8_t(magic[0])) | (uint32_t(uint8_t(magic[1])) << 8) |
                        (uint32_t(uint8_t(magic[2])) << 16);
  if (m != want) return false;
  uint16_t version;
  return c->U16(&version) && version == kModelFileVersion;
}

bool ReadWeights(Cursor* c, int count, int boneCount, std::vector<BoneWeight>* out) {
  out->resize(size_t(count));
  for (BoneWeight& w : *out) {
    int32_t bone;
    if (!c->I32(&bone) || bone < 0 || bone >= boneCount) return false;
    w.bone = bone;
    if (!c->F32(&w.weight) || !c->Vec(&w.offset)) return false;
  }
  return true;
}

bool ReadVertex(Cursor* c, int boneCount, MeshVertex* v) {
  int32_t weightCount, normalCount, channelCount;
  if (!c->Vec(&v->position) || !c->Count(&weightCount, 20)) return false;
  if (!ReadWeights(c, weightCount, boneCount, &v->weights)) return false;
  // Each normal: 12 bytes and as many normal weights as position weights.
  const size_t normalBytes = 12 + 20 * size_t(weightCount);
  if (!c->Count(&normalCount, normalBytes)) return false;
  v->normals.resize(size_t(normalCount));
  for (VertexNormal& n : v->normals) {
    if (!c->Vec(&n.normal) || !ReadWeights(c, weightCount, boneCount, &n.weights)) return false;
  }
  if (!c->Count(&channelCount, 4)) return false;
  v->uvSets.resize(size_t(channelCount));
  for (std::vector<TexCoord>& set : v->uvSets) {
    int32_t n;
    if (!c->Count(&n, 8)) return false;
    set.resize(size_t(n));
    for (TexCoord& tc : set) {
      if (!c->F32(&tc.u) || !c->F32(&tc.v)) return false;
    }
  }
  return true;
}

bool ReadTriples(Cursor* c, int faceCount, std::vector<IndexTriple>* out) {
  out->resize(size_t(faceCount));
  for (IndexTriple& t : *out) {
    for (int& i : t) {
      int32_t v;
      if (!c->I32(&v)) return false;
      i = v;
    }
  }
  return true;
}

bool EndsWithAlphaLetter(const char* name) {
  const size_t len = std::strlen(name);
  if (len == 0) return false;
  const char last = name[len - 1];
  return last == 'a' || last == 'A' || last == 's' || last == 'S';
}

bool ReadFaceGroup(Cursor* c, const ModelFileData& file, const std::vector<MeshVertex>& vertices,
                   FaceGroup* g) {
  int32_t material, faceCount, channelCount;
  if (!c->I32(&material)) return false;
  if (material != -1 && (material < 0 || material >= int(file.materials.size()))) return false;
  g->materialIndex = material;
  g->hasAlpha = material != -1 && EndsWithAlphaLetter(file.materials[size_t(material)].texture0);
  // Each triangle carries at least its three vertex and three normal indices.
  if (!c->Count(&faceCount, 24)) return false;
  g->faceCount = faceCount;
  if (!ReadTriples(c, faceCount, &g->vertexIndices) || !ReadTriples(c, faceCount, &g->normalIndices))
    return false;
  if (!c->Count(&channelCount, faceCount == 0 ? 0 : size_t(faceCount) * 12)) return false;
  // The channel lists of an empty group hold nothing and are not kept: its
  // channel count alone is not bounded by the data.
  g->uvIndices.resize(faceCount == 0 ? 0 : size_t(channelCount));
  for (std::vector<IndexTriple>& ch : g->uvIndices) {
    if (!ReadTriples(c, faceCount, &ch)) return false;
  }
  // Every corner names a vertex of the mesh, one of its normals and, for each
  // of the vertex's channels, one of its coordinates; the group lists at least
  // as many channels as the vertices it uses have.
  for (int f = 0; f < faceCount; ++f) {
    for (int k = 0; k < 3; ++k) {
      const int vi = g->vertexIndices[size_t(f)][size_t(k)];
      if (vi < 0 || vi >= int(vertices.size())) return false;
      const MeshVertex& v = vertices[size_t(vi)];
      const int ni = g->normalIndices[size_t(f)][size_t(k)];
      if (ni < 0 || ni >= int(v.normals.size())) return false;
      if (v.uvSets.size() > size_t(channelCount)) return false;
      for (size_t ch = 0; ch < v.uvSets.size(); ++ch) {
        const int ti = g->uvIndices[ch][size_t(f)][size_t(k)];
        if (ti < 0 || ti >= int(v.uvSets[ch].size())) return false;
      }
    }
  }
  return true;
}

bool ReadMesh(Cursor* c, const ModelFileData& file, ModelMesh* m) {
  if (!c->Str(m->name, sizeof m->name)) return false;
  int32_t vertexCount, groupCount;
  // A vertex is at least its position and three counts.
  if (!c->Count(&vertexCount, 24) || vertexCount > kMaxSourceVertices) return false;
  m->vertices.resize(size_t(vertexCount));
  for (MeshVertex& v : m->vertices) {
    if (!ReadVertex(c, int(file.bones.size()), &v)) return false;
  }
  // A face group is at least its material index and two counts.
  if (!c->Count(&groupCount, 12)) return false;
  m->faceGroups.resize(size_t(groupCount));
  for (FaceGroup& g : m->faceGroups) {
    if (!ReadFaceGroup(c, file, m->vertices, &g)) return false;
  }
  return BuildRenderVertices(m);
}

}  // namespace

bool ReadModelFile(const uint8_t* data, size_t size, ModelFileData* out) {
  if (!data) return false;
  Cursor c(data, size);
  if (!Header(&c, "emd")) return false;
  ModelFileData file;
  uint32_t materialCount;
  if (!c.U32(&materialCount)) return false;
  file.materialCount = uint16_t(materialCount & 0xFFFF);  // only the low 16 bits count
  // A material is 48 bytes of numbers and two names of at least their NUL.
  if (file.materialCount > c.Left() / 50) return false;
  file.materials.resize(file.materialCount);
  for (MaterialRecord& m : file.materials) {
    float power;
    for (float* rgb : {m.ambient, m.diffuse, m.specular}) {
      if (!c.F32(&rgb[0]) || !c.F32(&rgb[1]) || !c.F32(&rgb[2])) return false;
    }
    if (!c.F32(&power) || !c.I32(&m.wrapU) || !c.I32(&m.wrapV)) return false;
    if (!c.Str(m.texture0, sizeof m.texture0) || !c.Str(m.texture1, sizeof m.texture1)) return false;
  }
  int32_t boneCount;
  if (!c.Count(&boneCount, 5)) return false;
  file.bones.resize(size_t(boneCount));
  for (BoneRecord& b : file.bones) {
    int32_t parent;
    if (!c.Str(b.name, sizeof b.name) || !c.I32(&parent)) return false;
    b.parent = parent;  // kept as it is: nothing reads it
  }
  int32_t meshCount;
  if (!c.I32(&meshCount) || meshCount < 0) return false;
  if (meshCount > kMaxMeshesRead) meshCount = kMaxMeshesRead;
  // A mesh is at least a one-byte name and two counts.
  if (size_t(meshCount) > c.Left() / 9) return false;
  file.meshes.resize(size_t(meshCount));
  for (ModelMesh& m : file.meshes) {
    if (!ReadMesh(&c, file, &m)) return false;
  }
  *out = std::move(file);
  return true;
}

bool ReadClipFile(const uint8_t* data, size_t size, int boneCount, AnimationClip* out) {
  if (!data || boneCount < 0) return false;
  Cursor c(data, size);
  if (!Header(&c, "esa")) return false;
  AnimationClip clip;
  int32_t duration, keyStep;
  if (!c.I32(&duration) || !c.I32(&keyStep) || duration <= 0 || keyStep <= 0) return false;
  clip.duration = duration;
  clip.keyStep = keyStep;
  // A track is at least two counts and two keys of each kind.
  if (size_t(boneCount) > c.Left() / (8 + 2 * 36)) return false;
  clip.tracks.resize(size_t(boneCount));
  for (BoneTrack& t : clip.tracks) {
    int32_t posCount, rotCount;
    if (!c.Count(&posCount, 16) || posCount < 2) return false;
    t.posCount = posCount;
    t.positions.resize(size_t(posCount));
    for (size_t i = 0; i < t.positions.size(); ++i) {
      PositionKey& k = t.positions[i];
      if (!c.I32(&k.time) || !c.F32(&k.x) || !c.F32(&k.y) || !c.F32(&k.z)) return false;
      if (i > 0 && k.time <= t.positions[i - 1].time) return false;
    }
    // The sampling takes rotation keys at the indices of the position keys;
    // any after those are read and never used.
    if (!c.Count(&rotCount, 20) || rotCount < posCount) return false;
    t.rotCount = rotCount;
    t.rotations.resize(size_t(rotCount));
    for (RotationKey& k : t.rotations) {
      if (!c.I32(&k.time) || !c.F32(&k.rotation.x) || !c.F32(&k.rotation.y) || !c.F32(&k.rotation.z) ||
          !c.F32(&k.rotation.w))
        return false;
    }
  }
  *out = std::move(clip);
  return true;
}

bool BuildRenderVertices(ModelMesh* mesh) {
  for (MeshVertex& v : mesh->vertices) v.renderKeys.clear();
  long total = 0;
  for (FaceGroup& g : mesh->faceGroups) {
    g.renderIndices.assign(size_t(g.faceCount), IndexTriple{});
    for (int f = 0; f < g.faceCount; ++f) {
      for (int k = 0; k < 3; ++k) {
        MeshVertex& v = mesh->vertices[size_t(g.vertexIndices[size_t(f)][size_t(k)])];
        RenderVertexKey key;
        key.normalIndex = g.normalIndices[size_t(f)][size_t(k)];
        // Which coordinates a corner has depends on the vertex's channels, not the group's.
        key.uv0Index = v.uvSets.size() >= 1 ? g.uvIndices[0][size_t(f)][size_t(k)] : -1;
        key.uv1Index = v.uvSets.size() >= 2 ? g.uvIndices[1][size_t(f)][size_t(k)] : -1;
        size_t at = 0;
        while (at < v.renderKeys.size() &&
               !(v.renderKeys[at].normalIndex == key.normalIndex && v.renderKeys[at].uv0Index == key.uv0Index &&
                 v.renderKeys[at].uv1Index == key.uv1Index))
          ++at;
        if (at == v.renderKeys.size()) {
          if (++total > kMaxRenderVertices) return false;
          v.renderKeys.push_back(key);
        }
        g.renderIndices[size_t(f)][size_t(k)] = int(at);
      }
    }
  }
  mesh->vertexBase.clear();
  mesh->vertexBase.reserve(mesh->vertices.size());
  int base = 0;
  for (const MeshVertex& v : mesh->vertices) {
    mesh->vertexBase.push_back(base);
    base += int(v.renderKeys.size());
  }
  mesh->renderVertexCount = base;
  return true;
}

void WriteRenderVertices(const ModelMesh& mesh, ModelVertex* out) {
  for (const MeshVertex& v : mesh.vertices) {
    for (const RenderVertexKey& key : v.renderKeys) {
      ModelVertex& r = *out++;
      const Float3& n = v.normals[size_t(key.normalIndex)].normal;
      r.position = v.position;
      r.normal = n;
      r.colour = 0xFFFFFFFFu;
      const TexCoord t0 = key.uv0Index >= 0 ? v.uvSets[0][size_t(key.uv0Index)] : TexCoord{};
      const TexCoord t1 = key.uv1Index >= 0 ? v.uvSets[1][size_t(key.uv1Index)] : TexCoord{};
      r.u0 = t0.u;
      r.v0 = t0.v;
      r.u1 = t1.u;
      r.v1 = t1.v;
      // (0, 1, 1) x normal
      r.crossVector.x = n.z - n.y;
      r.crossVector.y = n.x;
      r.crossVector.z = -n.x;
    }
  }
}

void WriteGroupIndices(const ModelMesh& mesh, const FaceGroup& group, uint16_t* out) {
  for (int f = 0; f < group.faceCount; ++f) {
    for (int k = 0; k < 3; ++k) {
      const int v = group.vertexIndices[size_t(f)][size_t(k)];
      *out++ = uint16_t(mesh.vertexBase[size_t(v)] + group.renderIndices[size_t(f)][size_t(k)]);
    }
  }
}

void FindKeyPair(const BoneTrack& track, float time, int keyStep, int* k, float* t) {
  const int last = track.posCount - 2;
  const float step = time / float(keyStep);
  int key = 0;
  if (step >= float(last))
    key = last;
  else if (step > 0)
    key = int(step);  // truncation; NaN and negative times take the first pair
  const PositionKey& a = track.positions[size_t(key)];
  const PositionKey& b = track.positions[size_t(key) + 1];
  *k = key;
  *t = (time - float(a.time)) / float(int64_t(b.time) - int64_t(a.time));
}
