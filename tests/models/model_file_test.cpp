// The ".emd" and ".esa" readers, the corner de-duplication and the vertex and
// index records, over fixture files written by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "model_writer.h"
#include "portable/ModelFile.h"

namespace {

using fixture::Model;

// Passes the reader's result through; several tests rely on the output being left alone when it is
// false.
bool Read(const std::vector<uint8_t>& bytes, ModelFileData* out) {
  return ReadModelFile(bytes.data(), bytes.size(), out);
}

TEST(ModelFile, HeaderTable) {
  struct Case {
    const char* what;
    // A string, not a character pointer, because the magic includes its NUL. The constructor with
    // length 4 keeps that byte, where plain "emd" would stop at three.
    std::string magic;
    // The 0x0003 case is 0x0300 with its bytes swapped, so reading the field in the wrong byte
    // order would be caught.
    uint16_t version;
    bool ok;
  } cases[] = {
      {"good", std::string("emd", 4), 0x0300, true},
      {"4th byte not NUL", "emdx", 0x0300, false},
      {"other magic", std::string("emx", 4), 0x0300, false},
      {"clip magic", std::string("esa", 4), 0x0300, false},
      {"version 0x0301", std::string("emd", 4), 0x0301, false},
      {"version 0x0003", std::string("emd", 4), 0x0003, false},
  };
  for (const Case& c : cases) {
    Model m = fixture::Cube();
    m.magic = c.magic;
    m.version = c.version;
    ModelFileData out;
    EXPECT_EQ(Read(fixture::WriteModel(m), &out), c.ok) << c.what;
  }
  ModelFileData out;
  // A null pointer is refused even with a size that claims 100 bytes.
  EXPECT_FALSE(ReadModelFile(nullptr, 100, &out));
}

TEST(ModelFile, CubeReadsAsWritten) {
  Model m = fixture::Cube("wood.jpg");
  m.materials[0].texture1 = "detail.jpg";
  m.materials[0].wrapU = 0;
  m.bones.push_back(fixture::Bone{"child", 0});
  ModelFileData f;
  ASSERT_TRUE(Read(fixture::WriteModel(m), &f));
  ASSERT_EQ(f.materialCount, 1);
  ASSERT_EQ(f.materials.size(), 1u);
  EXPECT_STREQ(f.materials[0].texture0, "wood.jpg");
  EXPECT_STREQ(f.materials[0].texture1, "detail.jpg");
  EXPECT_EQ(f.materials[0].wrapU, 0);
  EXPECT_EQ(f.materials[0].wrapV, 1);
  EXPECT_FLOAT_EQ(f.materials[0].diffuse[1], 0.8f);
  ASSERT_EQ(f.bones.size(), 2u);
  EXPECT_STREQ(f.bones[1].name, "child");
  EXPECT_EQ(f.bones[0].parent, -1);
  EXPECT_EQ(f.bones[1].parent, 0);
  ASSERT_EQ(f.meshes.size(), 1u);
  const ModelMesh& mesh = f.meshes[0];
  EXPECT_STREQ(mesh.name, "cube");
  ASSERT_EQ(mesh.vertices.size(), 8u);
  EXPECT_EQ(mesh.vertices[7].position.z, 1.f);
  EXPECT_EQ(mesh.vertices[0].normals.size(), 3u);
  EXPECT_EQ(mesh.vertices[0].normals[2].weights.size(), 1u);
  ASSERT_EQ(mesh.faceGroups.size(), 1u);
  EXPECT_EQ(mesh.faceGroups[0].faceCount, 12);
  EXPECT_EQ(mesh.faceGroups[0].hasAlpha, 0);
  // Three faces with three normals meet at each corner; the two triangles of
  // a face share their corners.
  EXPECT_EQ(mesh.renderVertexCount, 24);
  for (const MeshVertex& v : mesh.vertices) EXPECT_EQ(v.renderKeys.size(), 3u);
  // vertexBase is the running sum of the render keys of the vertices before: with 3 each it steps
  // 0, 3, 6 and so on. A corner's record index is its vertex's base plus the place of its key in
  // renderKeys.
  EXPECT_EQ(mesh.vertexBase, (std::vector<int>{0, 3, 6, 9, 12, 15, 18, 21}));
}

TEST(ModelFile, MaterialCountUsesLow16Bits) {
  Model m = fixture::Cube();
  m.materials.push_back(fixture::Material{});
  // Setting the high half turns a count of 2 into 65538. Using the full field would make the
  // reader look for materials the file does not have.
  m.materialCountHigh = 1;  // field = 0x00010002
  ModelFileData f;
  ASSERT_TRUE(Read(fixture::WriteModel(m), &f));
  EXPECT_EQ(f.materialCount, 2);
  EXPECT_EQ(f.materials.size(), 2u);
}

TEST(ModelFile, MeshCountAbove9950ReadsFirst9950) {
  Model m;
  // The meshes past the limit get another name but are well formed, so this first read shows the
  // cut at 9950 on a valid file.
  for (int i = 0; i < 10000; ++i) m.meshes.push_back(fixture::Mesh{i < 9950 ? "m" : "rest"});
  // What follows the 9950th mesh is ignored, even bytes that are no mesh.
  std::vector<uint8_t> bytes = fixture::WriteModel(m);
  ModelFileData f;
  ASSERT_TRUE(Read(bytes, &f));
  EXPECT_EQ(f.meshes.size(), 9950u);
  m.meshes.resize(9950);
  // Now the header still claims 10000 while just 9950 meshes and one stray byte follow. Going on
  // to mesh 9951 would run out of data and fail the read.
  m.meshCountOverride = 10000;
  bytes = fixture::WriteModel(m);
  bytes.push_back(0xEE);
  ASSERT_TRUE(Read(bytes, &f));
  EXPECT_EQ(f.meshes.size(), 9950u);
}

TEST(ModelFile, AlphaPassFromTextureName) {
  // The flag depends on the texture's extension, without regard to case: .tga and .dds give 1, the
  // others listed give 0. A group with material -1 has no texture to look at and gets 0, although
  // the file holds a .tga material.
  struct Case {
    std::string texture;
    int material;
    int hasAlpha;
  } cases[] = {{"tree.tga", 0, 1}, {"TREE.TGA", 0, 1}, {"env.dds", 0, 1}, {"ENV.DDS", 0, 1},
               {"bark.jpg", 0, 0}, {"rays.BMP", 0, 0}, {"", 0, 0},         {"tree.tga", -1, 0}};
  for (const Case& c : cases) {
    Model m = fixture::Cube(c.texture);
    m.meshes[0].groups[0].material = c.material;
    ModelFileData f;
    ASSERT_TRUE(Read(fixture::WriteModel(m), &f)) << c.texture;
    EXPECT_EQ(f.meshes[0].faceGroups[0].hasAlpha, c.hasAlpha) << c.texture << " " << c.material;
    EXPECT_EQ(f.meshes[0].faceGroups[0].materialIndex, c.material);
  }
}

// One triangle over three vertices; the caller shapes the vertices' channels.
Model Triangle(int vertexChannels, int groupChannels) {
  Model m;
  fixture::Mesh mesh;
  for (int i = 0; i < 3; ++i) {
    fixture::Vertex v;
    v.position = Float3{float(i), 0, 0};
    v.normals.push_back(fixture::Normal{{0, 1, 0}, {}});
    v.normals.push_back(fixture::Normal{{0, 0, 1}, {}});
    // Channel ch gets two coordinates, (0.5 + ch, 0.25) and (0.75, 1 + ch). The values differ
    // between channels and indices, so a mix-up shows in the records.
    for (int ch = 0; ch < vertexChannels; ++ch) v.channels.push_back({{0.5f + ch, 0.25f}, {0.75f, 1.f + ch}});
    mesh.vertices.push_back(v);
  }
  fixture::Group g;
  g.vertices.push_back({0, 1, 2});
  // The middle corner uses normal 1 and coordinate 0, the outer two normal 0 and coordinate 1.
  g.normals.push_back({0, 1, 0});
  for (int ch = 0; ch < groupChannels; ++ch) g.uvs.push_back({{1, 0, 1}});
  mesh.groups.push_back(g);
  m.meshes.push_back(mesh);
  return m;
}

TEST(ModelFile, RenderVertexRecords) {
  ModelFileData f;
  ASSERT_TRUE(Read(fixture::WriteModel(Triangle(2, 2)), &f));
  const ModelMesh& mesh = f.meshes[0];
  // Each corner has a vertex of its own, so nothing can be shared and three corners give three
  // records.
  ASSERT_EQ(mesh.renderVertexCount, 3);
  std::vector<ModelVertex> out(3);
  WriteRenderVertices(mesh, out.data());
  EXPECT_EQ(out[0].position.x, 0.f);
  EXPECT_EQ(out[1].position.x, 1.f);
  EXPECT_EQ(out[0].colour, 0xFFFFFFFFu);
  // corner 0: coordinates index 1 in both channels; corner 1: index 0
  EXPECT_EQ(out[0].u0, 0.75f);
  EXPECT_EQ(out[0].v0, 1.f);
  EXPECT_EQ(out[0].u1, 0.75f);
  // Corner 0 takes index 1 of channel 1, (0.75, 1 + 1), so v1 is 2 where v0 is 1.
  EXPECT_EQ(out[0].v1, 2.f);
  EXPECT_EQ(out[1].u0, 0.5f);
  EXPECT_EQ(out[1].v1, 0.25f);
  // cross vector (0, 1, 1) x normal: (0, 1, 0) -> (-1, 0, 0); (0, 0, 1) -> (1, 0, 0)
  EXPECT_EQ(out[0].normal.y, 1.f);
  EXPECT_EQ(out[0].crossVector.x, -1.f);
  EXPECT_EQ(out[0].crossVector.y, 0.f);
  EXPECT_EQ(out[0].crossVector.z, 0.f);
  EXPECT_EQ(out[1].normal.z, 1.f);
  EXPECT_EQ(out[1].crossVector.x, 1.f);
  EXPECT_EQ(out[1].crossVector.y, 0.f);
  EXPECT_EQ(out[1].crossVector.z, 0.f);

  // Channels are taken by the vertex's count, not the group's: vertices
  // without channels get (0, 0) in both pairs although the group lists two;
  // one channel leaves the second pair (0, 0).
  for (int channels : {0, 1}) {
    // The same f is read into again, so a successful read must replace the old content and not add
    // to it.
    ASSERT_TRUE(Read(fixture::WriteModel(Triangle(channels, 2)), &f)) << channels;
    WriteRenderVertices(f.meshes[0], out.data());
    // A missing channel is stored as index -1 in the key, and WriteRenderVertices turns that into
    // (0, 0) without looking up a coordinate.
    EXPECT_EQ(f.meshes[0].vertices[0].renderKeys[0].uv0Index, channels ? 1 : -1);
    EXPECT_EQ(f.meshes[0].vertices[0].renderKeys[0].uv1Index, -1);
    EXPECT_EQ(out[0].u0, channels ? 0.75f : 0.f);
    EXPECT_EQ(out[0].v0, channels ? 1.f : 0.f);
    EXPECT_EQ(out[0].u1, 0.f);
    EXPECT_EQ(out[0].v1, 0.f);
  }
}

TEST(ModelFile, DeduplicationAndIndices) {
  // Two triangles sharing an edge: corners with equal normal and coordinates
  // share a render vertex, a corner with another normal gets its own.
  Model m = Triangle(1, 1);
  fixture::Mesh& mesh = m.meshes[0];
  // Vertex 3 is a copy of vertex 0, equal in position, normals and coordinates. It still gets
  // render vertices of its own, since sharing works within one source vertex, not by comparing
  // positions.
  mesh.vertices.push_back(mesh.vertices[0]);
  fixture::Group& g = mesh.groups[0];
  g.vertices = {{0, 1, 2}, {2, 1, 3}, {0, 1, 3}};
  g.normals = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
  g.uvs[0] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}};
  // A second group of material -1 reuses vertex 2 with a new coordinate.
  fixture::Group g2;
  g2.vertices = {{2, 2, 2}};
  g2.normals = {{0, 0, 0}};
  g2.uvs = {{{0, 1, 0}}};
  mesh.groups.push_back(g2);
  ModelFileData f;
  ASSERT_TRUE(Read(fixture::WriteModel(m), &f));
  const ModelMesh& r = f.meshes[0];
  // Vertex 0 is used with normal 0 in the first triangle and normal 1 in the third, both with
  // coordinate 0, which makes two keys.
  EXPECT_EQ(r.vertices[0].renderKeys.size(), 2u);  // normals 0 and 1
  EXPECT_EQ(r.vertices[1].renderKeys.size(), 1u);
  // The second key comes from the second group, so keys are gathered over the whole mesh and
  // groups share them.
  EXPECT_EQ(r.vertices[2].renderKeys.size(), 2u);  // coordinates 0 and 1
  EXPECT_EQ(r.vertices[3].renderKeys.size(), 1u);
  EXPECT_EQ(r.renderVertexCount, 6);
  // The key counts 2, 1, 2, 1 add up to the bases 0, 2, 3, 5 and the total of 6.
  EXPECT_EQ(r.vertexBase, (std::vector<int>{0, 2, 3, 5}));
  std::vector<uint16_t> idx(9);
  WriteGroupIndices(r, r.faceGroups[0], idx.data());
  // In the third triangle vertex 0 has normal 1, its second key, so its index is 0 + 1 = 1.
  // Vertices 1 and 3 keep their single keys at 2 and 5.
  EXPECT_EQ(idx, (std::vector<uint16_t>{0, 2, 3, 3, 2, 5, 1, 2, 5}));
  WriteGroupIndices(r, r.faceGroups[1], idx.data());
  // Vertex 2 starts at 3. Its corners use coordinates 0, 1, 0, which gives 3, 4, 3. This group has
  // one triangle, so it rewrites just the first three entries of idx.
  EXPECT_EQ(idx[0], 3);
  EXPECT_EQ(idx[1], 4);
  EXPECT_EQ(idx[2], 3);
}

TEST(ModelFile, UnreferencedVerticesGiveNoRenderVertices) {
  Model m;
  fixture::Mesh mesh;
  for (int i = 0; i < 8; ++i) mesh.vertices.push_back(fixture::Vertex{{float(i), 0, 0}, {}, {}, {}});
  mesh.groups.push_back(fixture::Group{});  // triangle count 0
  m.meshes.push_back(mesh);
  ModelFileData f;
  ASSERT_TRUE(Read(fixture::WriteModel(m), &f));
  EXPECT_EQ(f.meshes[0].vertices.size(), 8u);
  // Render vertices arise from corners of triangles, not from the vertex list, so eight unused
  // vertices produce none.
  EXPECT_EQ(f.meshes[0].renderVertexCount, 0);
  EXPECT_EQ(f.meshes[0].faceGroups[0].faceCount, 0);
}

TEST(ModelFile, EveryTruncationIsRefused) {
  Model m = fixture::Cube("tree.tga");
  m.materials[0].texture1 = "second.jpg";
  m.bones.push_back(fixture::Bone{"leg", 0});
  // The second mesh adds two coordinate channels and unweighted vertices, so cuts also fall inside
  // parts of the format where the cube differs.
  m.meshes.push_back(Triangle(2, 2).meshes[0]);
  const std::vector<uint8_t> bytes = fixture::WriteModel(m);
  ModelFileData f;
  // The whole file must read first, or the refusals below would prove nothing about the cut.
  ASSERT_TRUE(Read(bytes, &f));
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));  // exact size: ASan sees any overread
    ModelFileData out;
    // The mark shows whether a failed read has written to its output. The reader must hand over
    // its result after everything has been parsed.
    out.materialCount = 77;
    EXPECT_FALSE(Read(cut, &out)) << "cut at " << n;
    EXPECT_EQ(out.materialCount, 77) << "output untouched, cut at " << n;
  }
}

TEST(ModelFile, MalformedTable) {
  // Each case damages one thing in a valid cube of 8 vertices with 3 normals each, 1 material and
  // 1 bone. Hence 8, 3 and 1 are the first indices out of range. For materials -1 means none and
  // is valid, so the negative case there is -2.
  struct Case {
    const char* what;
    std::function<void(Model*)> change;
  };
  // The texture names fit 127 characters and the bone and mesh names 63. With the closing NUL that
  // is 128 and 64 bytes, so these two strings are one character too long.
  const std::string long128(128, 'n');
  const std::string long64(64, 'n');
  const Case cases[] = {
      {"vertex index = count", [](Model* m) { m->meshes[0].groups[0].vertices[3][1] = 8; }},
      {"vertex index negative", [](Model* m) { m->meshes[0].groups[0].vertices[0][0] = -1; }},
      {"normal index out of range", [](Model* m) { m->meshes[0].groups[0].normals[5][2] = 3; }},
      {"normal index negative", [](Model* m) { m->meshes[0].groups[0].normals[5][2] = -1; }},
      {"uv index out of range", [](Model* m) { m->meshes[0].groups[0].uvs[0][2][0] = 4; }},
      {"material index = count", [](Model* m) { m->meshes[0].groups[0].material = 1; }},
      {"material index -2", [](Model* m) { m->meshes[0].groups[0].material = -2; }},
      {"weight bone = bone count", [](Model* m) { m->meshes[0].vertices[4].weights[0].bone = 1; }},
      {"weight bone negative", [](Model* m) { m->meshes[0].vertices[4].weights[0].bone = -1; }},
      {"normal weight bone out of range", [](Model* m) { m->meshes[0].vertices[4].normals[1].weights[0].bone = 5; }},
      {"fewer group channels than vertex channels", [](Model* m) { m->meshes[0].groups[0].uvs.clear(); }},
      {"triangle count larger than the data", [](Model* m) { m->meshes[0].groups[0].faceCountOverride = 13; }},
      {"triangle count negative", [](Model* m) { m->meshes[0].groups[0].faceCountOverride = -1; }},
      {"mesh count larger than the data", [](Model* m) { m->meshCountOverride = 2; }},
      {"texture0 name of 128 characters", [&](Model* m) { m->materials[0].texture0 = long128; }},
      {"texture1 name of 128 characters", [&](Model* m) { m->materials[0].texture1 = long128; }},
      {"bone name of 64 characters", [&](Model* m) { m->bones[0].name = long64; }},
      {"mesh name of 64 characters", [&](Model* m) { m->meshes[0].name = long64; }},
  };
  for (const Case& c : cases) {
    // A fresh cube is built for every case, so one change cannot hide or cause the refusal of
    // another.
    Model m = fixture::Cube();
    c.change(&m);
    ModelFileData f;
    EXPECT_FALSE(Read(fixture::WriteModel(m), &f)) << c.what;
  }
  // The longest names that fit are read.
  Model m = fixture::Cube(std::string(127, 't'));
  // This is the other side of the limit: one character fewer than the refused names, which leaves
  // room for the NUL.
  m.materials[0].texture1 = std::string(127, 'u');
  m.bones[0].name = std::string(63, 'b');
  m.meshes[0].name = std::string(63, 'm');
  ModelFileData f;
  ASSERT_TRUE(Read(fixture::WriteModel(m), &f));
  EXPECT_EQ(std::string(f.materials[0].texture0), std::string(127, 't'));
  EXPECT_EQ(std::string(f.meshes[0].name), std::string(63, 'm'));
}

// Nothing reads a bone's parent: any value is kept as the file holds it.
TEST(ModelFile, BoneParentsOutOfRangeAreKept) {
  // With two bones the valid parents are 0, 1 and the root's -1. The list takes the values just
  // outside, a far one and the smallest integer.
  for (int parent : {2, -2, 1000, INT32_MIN}) {
    Model m = fixture::Cube();
    m.bones.push_back(fixture::Bone{"child", parent});
    ModelFileData f;
    ASSERT_TRUE(Read(fixture::WriteModel(m), &f)) << parent;
    ASSERT_EQ(f.bones.size(), 2u);
    EXPECT_EQ(f.bones[1].parent, parent);
    // The meshes follow the bones in the file, so this also shows that reading went on at the
    // right place.
    EXPECT_EQ(f.meshes.size(), 1u);
  }
}

TEST(ModelFile, NegativeCountsAreRefused) {
  // Counts patched in place: the bone count, the vertex count, a weight count.
  Model m = fixture::Cube();
  const std::vector<uint8_t> good = fixture::WriteModel(m);
  // Each texture name is followed by a NUL, hence the two single bytes. The second name is empty
  // and takes up nothing but its own.
  const size_t materialsEnd = 10 + 48 + m.materials[0].texture0.size() + 1 + 1;
  const size_t boneCountAt = materialsEnd;
  // The steps are the bone count (4), "root" with its NUL (5), its parent (4), the mesh count (4)
  // and "cube" with its NUL (5), 22 bytes in all. Changing the fixture's names or fields moves
  // these places.
  const size_t vertexCountAt = boneCountAt + 4 + 5 + 4 + 4 + 5;  // bones, mesh count, "cube"
  // The first vertex begins after the 4-byte count with a position of three floats, 12 bytes, and
  // its weight count comes next.
  const size_t weightCountAt = vertexCountAt + 4 + 12;
  for (size_t at : {boneCountAt, vertexCountAt, weightCountAt}) {
    std::vector<uint8_t> bad = good;
    ModelFileData f;
    // Reading the unpatched copy first shows that the four bytes changed below are the sole cause
    // of the refusal.
    ASSERT_TRUE(Read(bad, &f));
    bad[at] = bad[at + 1] = bad[at + 2] = bad[at + 3] = 0xFF;  // -1
    EXPECT_FALSE(Read(bad, &f)) << at;
  }
}

// A mesh whose corners use `corners` distinct (vertex, normal) pairs, two
// normals per vertex.
Model ManyCorners(int corners) {
  Model m;
  fixture::Mesh mesh;
  // Rounds up, as two corners share a vertex: 65536 corners need 32768 vertices and 65537 need
  // 32769.
  const int vertexCount = (corners + 1) / 2;
  mesh.vertices.resize(size_t(vertexCount));
  for (fixture::Vertex& v : mesh.vertices) v.normals = {fixture::Normal{{0, 1, 0}, {}}, {{0, 0, 1}, {}}};
  fixture::Group g;
  std::vector<std::pair<int, int>> list;
  // Corner i takes vertex i / 2 and normal i % 2, so no pair repeats: corner 4 is (2, 0) and
  // corner 5 is (2, 1).
  for (int i = 0; i < corners; ++i) list.push_back({i / 2, i % 2});
  while (list.size() % 3) list.push_back(list[0]);
  // The list has been padded to whole triangles with its first pair. 65536 leaves a remainder of 1
  // and grows to 65538, but the repeated pair adds no render vertex, so the count under test stays
  // exact.
  for (size_t i = 0; i < list.size(); i += 3) {
    g.vertices.push_back({list[i].first, list[i + 1].first, list[i + 2].first});
    g.normals.push_back({list[i].second, list[i + 1].second, list[i + 2].second});
  }
  mesh.groups.push_back(g);
  m.meshes.push_back(mesh);
  return m;
}

TEST(ModelFile, MeshSizeLimits) {
  ModelFileData f;
  ASSERT_TRUE(Read(fixture::WriteModel(ManyCorners(65536)), &f));
  EXPECT_EQ(f.meshes[0].renderVertexCount, 65536);
  std::vector<uint16_t> idx(size_t(f.meshes[0].faceGroups[0].faceCount) * 3);
  WriteGroupIndices(f.meshes[0], f.meshes[0].faceGroups[0], idx.data());
  // Entry 65535 is vertex 32767 with its second normal: base 65534 plus 1 gives 65535, the largest
  // value a 16-bit index holds. One more render vertex would have no index.
  EXPECT_EQ(idx[65535], 65535);
  EXPECT_FALSE(Read(fixture::WriteModel(ManyCorners(65537)), &f)) << "render vertices would wrap";

  Model m;
  m.meshes.resize(1);
  // Source vertices have their own limit, one lower than that of render vertices. This mesh has no
  // triangles, so the render count stays 0 and cannot be what decides.
  m.meshes[0].vertices.resize(65535);
  ASSERT_TRUE(Read(fixture::WriteModel(m), &f));
  EXPECT_EQ(f.meshes[0].vertices.size(), 65535u);
  m.meshes[0].vertices.resize(65536);
  EXPECT_FALSE(Read(fixture::WriteModel(m), &f)) << "65536 source vertices";
}

// ---- clips ----

fixture::Clip TwoBoneClip() {
  fixture::Clip c;
  c.duration = 2333;
  c.keyStep = 100;
  c.tracks.push_back(fixture::ConstantTrack(2333, 100, {1, 2, 3}));
  // The quaternion has length 1, since 0.36 + 0.64 = 1. It is no identity, so values read from the
  // wrong place would differ.
  c.tracks.push_back(fixture::ConstantTrack(2333, 100, {0, 0, 0}, {0, 0.6f, 0, 0.8f}));
  return c;
}

// The bone count comes from the caller, standing for the model the clip is meant for. It decides
// how many tracks are read.
bool ReadClip(const fixture::Clip& c, int bones, AnimationClip* out) {
  const std::vector<uint8_t> b = fixture::WriteClip(c);
  return ReadClipFile(b.data(), b.size(), bones, out);
}

TEST(ClipFile, ReadsTracks) {
  AnimationClip clip;
  ASSERT_TRUE(ReadClip(TwoBoneClip(), 2, &clip));
  EXPECT_EQ(clip.duration, 2333);
  EXPECT_EQ(clip.keyStep, 100);
  ASSERT_EQ(clip.tracks.size(), 2u);
  // Steps of 100 from 0 to 2300 make 24 keys, and the one at the duration, 2333, is the 25th.
  EXPECT_EQ(clip.tracks[0].posCount, 25);
  EXPECT_EQ(clip.tracks[0].rotCount, 25);
  EXPECT_EQ(clip.tracks[0].positions[24].time, 2333);
  EXPECT_EQ(clip.tracks[0].positions[3].y, 2.f);
  EXPECT_EQ(clip.tracks[1].rotations[7].rotation.w, 0.8f);
  // A model without bones reads the header only.
  ASSERT_TRUE(ReadClip(TwoBoneClip(), 0, &clip));
  // The clip still held two tracks from the read above, so this also shows that old content is
  // replaced.
  EXPECT_TRUE(clip.tracks.empty());
}

TEST(ClipFile, MalformedTable) {
  struct Case {
    const char* what;
    std::function<void(fixture::Clip*)> change;
  };
  const Case cases[] = {
      {"4th byte not NUL", [](fixture::Clip* c) { c->magic = "esaX"; }},
      {"model magic", [](fixture::Clip* c) { c->magic = std::string("emd", 4); }},
      {"version 0x0301", [](fixture::Clip* c) { c->version = 0x0301; }},
      {"duration 0", [](fixture::Clip* c) { c->duration = 0; }},
      {"duration negative", [](fixture::Clip* c) { c->duration = -5; }},
      {"key step 0", [](fixture::Clip* c) { c->keyStep = 0; }},
      {"key step negative", [](fixture::Clip* c) { c->keyStep = -100; }},
      {"one position key", [](fixture::Clip* c) {
         // Both lists are cut to one key. Shortening the positions alone would leave more rotation
         // keys than position keys, which is allowed, and cutting both keeps the counts equal, so
         // the minimum of two is what refuses the clip.
         c->tracks[1].positions.resize(1);
         c->tracks[1].rotations.resize(1);
       }},
      {"fewer rotation keys", [](fixture::Clip* c) { c->tracks[0].rotations.pop_back(); }},
      {"equal key times", [](fixture::Clip* c) { c->tracks[1].positions[5].time = c->tracks[1].positions[4].time; }},
      {"falling key times", [](fixture::Clip* c) { c->tracks[0].positions[1].time = -1; }},
      {"track missing", [](fixture::Clip* c) { c->tracks.pop_back(); }},
  };
  for (const Case& c : cases) {
    fixture::Clip clip = TwoBoneClip();
    c.change(&clip);
    AnimationClip out;
    // The mark of 9 must survive: a refused clip leaves the output as it was, even when the fault
    // lies in its last track.
    out.duration = 9;
    EXPECT_FALSE(ReadClip(clip, 2, &out)) << c.what;
    EXPECT_EQ(out.duration, 9) << c.what;
  }
  // Rotation key times are not read: any values are accepted.
  fixture::Clip clip = TwoBoneClip();
  // A position key with such a time would be refused, as the cases above show for falling times.
  clip.tracks[0].rotations[3].time = -7;
  AnimationClip out;
  EXPECT_TRUE(ReadClip(clip, 2, &out));
}

// Rotation keys past the last position key are read and never sampled.
TEST(ClipFile, ExtraRotationKeysAreRead) {
  fixture::Clip clip = TwoBoneClip();
  clip.tracks[0].rotations.push_back(RotationKey{2400, {0, 0, 1, 0}});
  clip.tracks[0].rotations.push_back(RotationKey{2500, {0, 1, 0, 0}});
  AnimationClip out;
  ASSERT_TRUE(ReadClip(clip, 2, &out));
  EXPECT_EQ(out.tracks[0].posCount, 25);
  // The two lists keep separate counts. The rotation list may be longer than the position list but
  // not shorter.
  EXPECT_EQ(out.tracks[0].rotCount, 27);
  ASSERT_EQ(out.tracks[0].rotations.size(), 27u);
  EXPECT_EQ(out.tracks[0].rotations[26].rotation.y, 1.f);
  // The track after it is read from the right place.
  EXPECT_EQ(out.tracks[1].rotCount, 25);
  EXPECT_EQ(out.tracks[1].rotations[7].rotation.w, 0.8f);
}

TEST(ClipFile, EveryTruncationIsRefused) {
  const std::vector<uint8_t> bytes = fixture::WriteClip(TwoBoneClip());
  AnimationClip out;
  ASSERT_TRUE(ReadClipFile(bytes.data(), bytes.size(), 2, &out));
  // The cuts run from no bytes at all to one byte short, so they cover the header, the counts and
  // the keys of both tracks.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
    EXPECT_FALSE(ReadClipFile(cut.data(), cut.size(), 2, &out)) << "cut at " << n;
  }
}

TEST(ClipFile, KeyPairs) {
  BoneTrack even;  // keys at 0, 100, ..., 2300, 2333
  AnimationClip clip;
  ASSERT_TRUE(ReadClip(TwoBoneClip(), 2, &clip));
  even = clip.tracks[0];
  // Keys 65 or 66 ms apart under a step of 66: late in the clip the pair
  // falls behind the time and t exceeds 1.
  BoneTrack close;
  // The integer division keeps the times whole with a mean gap of 65.8: key 136 is at 8948 and key
  // 137 at 9014, 66 apart.
  for (int i = 0; i <= 150; ++i) close.positions.push_back(PositionKey{(i * 658) / 10, 0, 0, 0});
  // This track is built by hand and not by the reader, so its count has to be set here.
  close.posCount = int(close.positions.size());
  // k is the time divided by the key step, held between 0 and the last key but one, and t is the
  // place between keys k and k + 1. At 2310 that is pair 23 and (2310 - 2300) / 33. At 2400 the
  // quotient 24 is held at 23, so t becomes 100 / 33. t itself is not limited and may fall outside
  // 0 to 1.
  struct Case {
    const char* what;
    const BoneTrack* track;
    int keyStep;
    float time;
    int k;
    float t;
  } cases[] = {
      {"quarter", &even, 100, 25, 0, 0.25f},
      {"on a key", &even, 100, 300, 3, 0},
      {"last pair", &even, 100, 2310, 23, 10.f / 33},
      {"at the duration", &even, 100, 2333, 23, 1},
      {"past the duration", &even, 100, 2400, 23, 100.f / 33},
      {"negative time", &even, 100, -50, 0, -0.5f},
      {"close keys", &close, 66, 9040, 136, (9040.f - 8948) / (9014 - 8948)},
  };
  for (const Case& c : cases) {
    // The starting values match no expected result, so an output left unwritten would be noticed.
    int k = -1;
    float t = -1;
    FindKeyPair(*c.track, c.time, c.keyStep, &k, &t);
    EXPECT_EQ(k, c.k) << c.what;
    EXPECT_NEAR(t, c.t, 1e-5) << c.what;
  }
  int k = -1;
  float t;
  FindKeyPair(close, 9040, 66, &k, &t);
  // 9040 / 66 gives pair 136 although key 137, at 9014, has already passed. t is then 92 / 66,
  // about 1.39, and the position runs on past the second key.
  EXPECT_GT(t, 1.f);
  // A clip of 101 keys, step 100, duration 10000: at the duration itself the
  // last pair is sampled at t = 1 instead of reading a key past the end.
  BoneTrack crow;
  for (int i = 0; i <= 100; ++i) crow.positions.push_back(PositionKey{i * 100, float(i), 0, 0});
  crow.posCount = 101;
  FindKeyPair(crow, 10000, 100, &k, &t);
  // 10000 / 100 is 100, the last key, which has no successor. k is held at 99, and t = (10000 -
  // 9900) / 100 = 1 lands on the last key.
  EXPECT_EQ(k, 99);
  EXPECT_EQ(t, 1.f);
  FindKeyPair(crow, std::numeric_limits<float>::quiet_NaN(), 100, &k, &t);
  // Converting NaN or infinity to an integer is undefined in C++, so the limits have to be applied
  // before the conversion. NaN ends at the first pair and infinity at the last; t is not checked
  // for either.
  EXPECT_EQ(k, 0);
  FindKeyPair(crow, std::numeric_limits<float>::infinity(), 100, &k, &t);
  EXPECT_EQ(k, 99);
}

}  // namespace
