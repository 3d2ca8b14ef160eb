// MeshModel without a device: loading and its failures, clip time, sampling
// and skinning against hand-computed poses, placement and bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <io.h>
#include <iterator>
#include <string>

#include "MeshModel.h"
#include "model_writer.h"
#include "portable/ModelFile.h"
#include "wine_test.h"

namespace {

// Single precision is enough here, because the angles built from it are compared through ExpectRow
// with a tolerance of 1e-5.
constexpr float kPi = 3.14159265f;

// A malloc copy, as the archive extractor hands out entries.
uint8_t* Malloced(const std::vector<uint8_t>& bytes) {
  // malloc(0) may return null, so an empty vector still asks for one byte. The "empty" load case
  // then passes a non-null pointer with size 0, which differs from the null pointer other tests
  // pass to read from disk.
  uint8_t* p = static_cast<uint8_t*>(std::malloc(bytes.size() ? bytes.size() : 1));
  // An empty vector's data() may be null, and memcpy with a null source is undefined even for zero
  // bytes, hence the guard.
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// The fixture goes through the real byte format before LoadModel parses it. The malloc block is
// passed on and not freed here, while the vector b is released on return. Returns LoadModel's
// result, 0 on success.
int Load(MeshModel& m, const fixture::Model& file) {
  const std::vector<uint8_t> b = fixture::WriteModel(file);
  return m.LoadModel("Meshes/test.emd", Malloced(b), uint32_t(b.size()));
}

// Load the model first: a clip is checked against the model's bones, and one with fewer tracks
// than bones gives E_FAIL. A successful load appends the clip to those already there.
int LoadClip(MeshModel& m, const fixture::Clip& clip) {
  const std::vector<uint8_t> b = fixture::WriteClip(clip);
  return m.LoadAnimation("Meshes/test.esa", Malloced(b), uint32_t(b.size()));
}

// The comparison is exact, so it suits matrices that were set to the identity or computed without
// rounding. Turned matrices go through ExpectRow instead.
bool IsIdentity(const D3DXMATRIX& m) {
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  return m == id;
}

// Compares the first three columns of one row; the fourth column is not checked. The tolerance is
// needed because the cosine of a single-precision 90 degrees is a tiny non-zero number. D3DX uses
// row vectors, so row 0 is where the x axis goes and row 3 is the translation.
void ExpectRow(const D3DXMATRIX& m, int row, float a, float b, float c, const char* what) {
  EXPECT_NEAR(m.m[row][0], a, 1e-5) << what << " row " << row;
  EXPECT_NEAR(m.m[row][1], b, 1e-5) << what << " row " << row;
  EXPECT_NEAR(m.m[row][2], c, 1e-5) << what << " row " << row;
}

TEST(MeshModelLoad, CubeWithMaterialsBonesAndBounds) {
  MeshModel m;
  fixture::Model file = fixture::Cube("wood.jpg");
  file.materials[0].diffuse[0] = 0.5f;
  // The file asks for a power of 3 but the loaded material is expected to hold 50, so a loader
  // that copied the file's value would fail below.
  file.materials[0].power = 3;
  ASSERT_EQ(Load(m, file), 0);
  EXPECT_EQ(m.meshCount, 1);
  EXPECT_EQ(m.materialCount, 1);
  ASSERT_EQ(m.materials.size(), 1u);
  const ModelMaterial& mat = m.materials[0];
  EXPECT_STREQ(mat.texture0.fileName, "wood.jpg");
  EXPECT_STREQ(mat.texture0.folder, "Texture\\");
  EXPECT_STREQ(mat.texture1.fileName, "");
  // The folder is filled in even though the second texture has no name.
  EXPECT_STREQ(mat.texture1.folder, "Texture\\");
  EXPECT_EQ(mat.texture0.textureId, -1);
  EXPECT_EQ(mat.material.Diffuse.r, 0.5f);
  // The alphas differ by colour: diffuse and ambient end at 1, emissive at 0.
  EXPECT_EQ(mat.material.Diffuse.a, 1.f);
  EXPECT_EQ(mat.material.Ambient.a, 1.f);
  EXPECT_EQ(mat.material.Emissive.a, 0.f);
  EXPECT_EQ(mat.material.Power, 50.f);
  EXPECT_EQ(m.boneCount, 1);
  EXPECT_STREQ(m.bones[0].name, "root");
  EXPECT_EQ(m.bboxMax, D3DXVECTOR3(1, 1, 1));
  EXPECT_EQ(m.bboxMin, D3DXVECTOR3(-1, -1, -1));
  EXPECT_EQ(m.meshes[0].centre.x, 0.f);
  // The radius reaches from the centre to a corner: (1, 1, 1) is sqrt(1 + 1 + 1), about 1.732,
  // from the origin.
  EXPECT_NEAR(m.meshes[0].boundRadius, std::sqrt(3.f), 1e-6);
  // The cube's 8 corners each occur with 3 face normals, so 8 x 3 = 24 render vertices.
  EXPECT_EQ(m.meshes[0].renderVertexCount, 24);
  EXPECT_EQ(m.effectiveScale, 1.f);
  EXPECT_TRUE(IsIdentity(m.world));
}

TEST(MeshModelLoad, BoundsOverMeshesAndPlacement) {
  // Two meshes, the second shifted: the model box is their union; an empty
  // mesh between them keeps its box.
  fixture::Model file = fixture::Cube();
  fixture::Mesh empty;
  empty.name = "empty";
  file.meshes.push_back(empty);
  // push_back must cope with an argument that lives in the vector's own storage, so copying the
  // first mesh this way is valid even when the vector grows.
  file.meshes.push_back(file.meshes[0]);
  for (fixture::Vertex& v : file.meshes[2].vertices) v.position.x += 10;  // x -1..11, y, z -1..1
  MeshModel m;
  ASSERT_EQ(Load(m, file), 0);
  EXPECT_EQ(m.bboxMax, D3DXVECTOR3(11, 1, 1));
  EXPECT_EQ(m.bboxMin, D3DXVECTOR3(-1, -1, -1));
  EXPECT_EQ(m.meshes[2].centre.x, 10.f);
  EXPECT_EQ(m.meshes[1].boxMax.x, 0.f);

  // FitHeight divides the wanted height by the box height, 92 / 2 = 46, returns the factor and
  // applies it to all three axes, so the proportions stay.
  EXPECT_EQ(m.FitHeight(92), 46.f);  // box 2 tall
  EXPECT_EQ(m.scale, D3DXVECTOR3(46, 46, 46));
  EXPECT_NEAR(m.effectiveScale, 46.f, 1e-4);
  // The half extents are in scaled units: the box is 12 long in x, half of that is 6, and 6 x 46 =
  // 276.
  EXPECT_EQ(m.halfExtent, D3DXVECTOR3(6 * 46, 46, 46));
  EXPECT_EQ(m.negHalfExtent, D3DXVECTOR3(-6 * 46, -46, -46));
  // A rotation's translation row is ignored; the box centre goes to the position.
  D3DXMATRIX turn;
  // The factor 0.017453292 is pi / 180, turning degrees into the radians D3DX expects.
  D3DXMatrixRotationY(&turn, 90 * 0.017453292f);
  turn._41 = 100;
  turn._42 = 200;
  m.SetRotationMatrix(turn);
  EXPECT_EQ(m.rotation._41, 0.f);
  EXPECT_EQ(m.rotation._42, 0.f);
  m.SetPosition(1, 2, 3);
  const D3DXVECTOR3 centre(5, 0, 0);
  D3DXVECTOR3 out;
  // The box centre is moved to the origin before scale and turn, so it lands on the position
  // whatever those two are. World is read right after SetPosition, so the setters must keep it up
  // to date themselves.
  D3DXVec3TransformCoord(&out, &centre, &m.world);
  EXPECT_NEAR(out.x, 1, 1e-3);
  EXPECT_NEAR(out.y, 2, 1e-3);
  EXPECT_NEAR(out.z, 3, 1e-3);
  // The far end of the box (x = 11) is 6 x 46 along x, turned to -z.
  const D3DXVECTOR3 end(11, 0, 0);
  D3DXVec3TransformCoord(&out, &end, &m.world);
  EXPECT_NEAR(out.x, 1, 1e-3);
  EXPECT_NEAR(out.z, 3 - 276, 1e-3);
  // Translate adds to the position, (1, 2, 3) + (1, 1, 1). The corner values below are built from
  // the resulting (2, 3, 4).
  m.Translate(1, 1, 1);
  EXPECT_EQ(m.position, D3DXVECTOR3(2, 3, 4));

  // The world boxes: each mesh box through world, as its axis-aligned box.
  std::vector<D3DXVECTOR3> corners(24);
  // Eight corners are written for each mesh into the caller's array, so three meshes need 24
  // entries and mesh 2 starts at index 16. The empty mesh takes its eight places too.
  m.GetWorldBoxCorners(corners.data());
  // mesh 2: x 9..11 -> z = 4 - 46 * (x - 5), y 3 +- 46, x 2 +- 46
  EXPECT_NEAR(corners[16].x, 2 + 46, 1e-3);  // P
  // P holds the largest coordinates and Q the smallest. The turn sends +x to -z, so the near side
  // x = 9 gives the larger z, 4 - 184 = -180, and x = 11 gives 4 - 276 = -272.
  EXPECT_NEAR(corners[16].z, 4 - 46 * 4, 1e-3);
  EXPECT_NEAR(corners[17].x, 2 - 46, 1e-3);  // Q
  EXPECT_NEAR(corners[17].z, 4 - 46 * 6, 1e-3);
  EXPECT_NEAR(corners[18].x, 2 - 46, 1e-3);  // (Q.x, P.y, P.z)
  EXPECT_NEAR(corners[18].y, 3 + 46, 1e-3);
}

// A fit divides by the box extent, so a zero extent must leave the scale alone. Otherwise the
// factor would be infinite and spread into world.
TEST(MeshModelLoad, FitsKeepScaleWithoutExtent) {
  MeshModel empty;  // no file: no box
  EXPECT_EQ(empty.FitHeight(92), 1.f);
  EXPECT_EQ(empty.FitWidth(5), 1.f);
  EXPECT_EQ(empty.FitDepth(5), 1.f);
  EXPECT_EQ(empty.scale, D3DXVECTOR3(1, 1, 1));
  EXPECT_TRUE(std::isfinite(empty.world._11));
  // A flat model: no height, but width.
  fixture::Model file = fixture::Cube();
  // Flattening y makes the box height 0 while the width stays 2, so one model exercises both the
  // refused and the working fit.
  for (fixture::Vertex& v : file.meshes[0].vertices) v.position.y = 0;
  MeshModel flat;
  ASSERT_EQ(Load(flat, file), 0);
  flat.SetScale(2, 3, 4);
  // The value returned for a refused fit is the current scale of that axis, here the y scale 3,
  // and the uneven scale is kept.
  EXPECT_EQ(flat.FitHeight(10), 3.f);
  EXPECT_EQ(flat.scale, D3DXVECTOR3(2, 3, 4));
  // The width is 2, so 10 / 2 = 5 replaces all three factors, including the uneven ones.
  EXPECT_EQ(flat.FitWidth(10), 5.f);
  EXPECT_EQ(flat.scale, D3DXVECTOR3(5, 5, 5));
}

TEST(MeshModelLoad, Rotations) {
  MeshModel m;
  m.RotateY(90);
  ExpectRow(m.rotation, 0, 0, 0, -1, "RotateY");
  ExpectRow(m.rotation, 1, 0, 1, 0, "RotateY");
  ExpectRow(m.rotation, 2, 1, 0, 0, "RotateY");
  // SetEulerAngles replaces the rotation. Had it been combined with the RotateY(90) above, the two
  // opposite turns would cancel and row 0 would read (1, 0, 0).
  m.SetEulerAngles(0, 90, 0);  // the mirrored sense
  ExpectRow(m.rotation, 0, 0, 0, 1, "Euler y");
  ExpectRow(m.rotation, 1, 0, 1, 0, "Euler y");
  ExpectRow(m.rotation, 2, -1, 0, 0, "Euler y");
  // Order 0 is Ex Ey Ez; order 5 is Ez Ey Ex.
  m.SetEulerAngles(90, 90, 0);
  // Under row vectors the left factor acts first. The y axis goes to -z by Ex and then to +x by
  // Ey, which gives row 1 as (1, 0, 0).
  ExpectRow(m.rotation, 0, 0, 0, 1, "Ex Ey");
  ExpectRow(m.rotation, 1, 1, 0, 0, "Ex Ey");
  ExpectRow(m.rotation, 2, 0, 1, 0, "Ex Ey");
  m.rotationOrder = 5;
  m.SetEulerAngles(90, 90, 0);
  // With Ey first, the x axis goes to +z and Ex then takes it to +y. Both angles are 90 as before,
  // so the difference comes from the order alone.
  ExpectRow(m.rotation, 0, 0, 1, 0, "Ey Ex");
  ExpectRow(m.rotation, 1, 0, 0, -1, "Ey Ex");
  ExpectRow(m.rotation, 2, -1, 0, 0, "Ey Ex");
  const D3DXMATRIX before = m.rotation;
  // An order of 6 selects no axis order, and SetEulerAngles then leaves the rotation exactly as it
  // was.
  m.rotationOrder = 6;
  m.SetEulerAngles(10, 20, 30);
  EXPECT_EQ(m.rotation, before);
  m.rotationOrder = 0;
  m.rotation = D3DXMATRIX(before);
  m.RotateX(90);
  m.RotateZ(-90);
  D3DXMATRIX rx, rz, expect;
  D3DXMatrixRotationX(&rx, 90 * 0.017453292f);
  D3DXMatrixRotationZ(&rz, -90 * 0.017453292f);
  // RotateX and RotateZ multiply on the right of the current rotation, so they turn about the
  // fixed axes after what is already there. Swapping the factors would give another matrix.
  expect = before * rx * rz;
  for (int r = 0; r < 3; ++r) ExpectRow(m.rotation, r, expect.m[r][0], expect.m[r][1], expect.m[r][2], "X Z");
}

TEST(MeshModelLoad, FailedLoadsChangeNothingBeyondTheReset) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  fixture::Model bad = fixture::Cube();
  // The cube has vertices 0 to 7, so 8 is the first index out of range.
  bad.meshes[0].groups[0].vertices[0][0] = 8;
  fixture::Model badName = fixture::Cube(std::string(200, 'x'));
  std::vector<uint8_t> truncated = fixture::WriteModel(fixture::Cube());
  // One missing byte at the very end is enough for the load to be refused.
  truncated.resize(truncated.size() - 1);
  fixture::Model badVersion = fixture::Cube();
  badVersion.version = 0x0301;
  const Case cases[] = {{"vertex index", fixture::WriteModel(bad)},
                        {"long name", fixture::WriteModel(badName)},
                        {"truncated", truncated},
                        {"version", fixture::WriteModel(badVersion)},
                        {"empty", {}}};
  for (const Case& c : cases) {
    MeshModel m;
    // Position and rotation are set beforehand to show what a failed load touches: the position
    // survives, while the turn of 30 degrees goes back to the identity.
    m.SetPosition(4, 5, 6);
    m.RotateY(30);
    EXPECT_EQ(m.LoadModel("Meshes/bad.emd", Malloced(c.bytes), uint32_t(c.bytes.size())), E_FAIL) << c.what;
    EXPECT_EQ(m.meshCount, 0) << c.what;
    // The counters and the containers are separate members, so both are checked to agree on an
    // empty model.
    EXPECT_TRUE(m.meshes.empty() && m.materials.empty() && m.bones.empty()) << c.what;
    EXPECT_EQ(m.materialCount, 0) << c.what;
    EXPECT_EQ(m.boneCount, 0) << c.what;
    EXPECT_TRUE(IsIdentity(m.rotation) && IsIdentity(m.world) && IsIdentity(m.centringScale)) << c.what;
    EXPECT_EQ(m.position, D3DXVECTOR3(4, 5, 6)) << c.what;
    EXPECT_EQ(m.bboxMax, D3DXVECTOR3(0, 0, 0)) << c.what;
  }
}

TEST(MeshModelLoad, FromDiskAndMissingFile) {
  const std::string path = wt::TestFile("cube.emd");
  const std::vector<uint8_t> bytes = fixture::WriteModel(fixture::Cube());
  // The stream is a temporary, so it is closed and its data written out at the end of this
  // statement, before LoadModel opens the file. Binary mode keeps 0x0A bytes from being expanded
  // to CR LF.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  MeshModel m;
  // A null buffer with size 0 makes LoadModel read the file at the path.
  ASSERT_EQ(m.LoadModel(path.c_str(), nullptr, 0), 0);
  EXPECT_EQ(m.meshes[0].renderVertexCount, 24);

  // A missing file prints the reader's line once on the error stream.
  const std::string errPath = wt::TestFile("stderr.txt");
  fflush(stderr);
  // Keeps a second descriptor to the real error stream, since freopen closes the one in use. The
  // flush before it sends pending text to the old target, not into the captured file.
  const int savedErr = _dup(2);
  ASSERT_NE(std::freopen(errPath.c_str(), "w", stderr), nullptr);
  MeshModel missing, missingClip;
  EXPECT_EQ(missing.LoadModel(wt::TestFile("none.emd").c_str(), nullptr, 0), E_FAIL);
  EXPECT_EQ(missingClip.LoadAnimation(wt::TestFile("none.esa").c_str(), nullptr, 0), E_FAIL);
  // The flush must come before _dup2, or text still buffered would go to the restored stream and
  // be missing from the file.
  fflush(stderr);
  _dup2(savedErr, 2);
  _close(savedErr);
  std::ifstream in(errPath, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // stderr is a text stream: the end of line is CR LF.
  EXPECT_EQ(text, "Couldn't open the model file.\r\nCouldn't open the model file.\r\n");
  EXPECT_EQ(missingClip.clipCount, 0);
}

TEST(MeshModelLoad, ResetKeepsBonesAndMatrices) {
  MeshModel m;
  ASSERT_EQ(Load(m, fixture::Cube()), 0);
  fixture::Clip clip;
  // A duration and step of 100 give keys at 0 and 100, the two position keys a track needs at
  // least.
  clip.tracks.push_back(fixture::ConstantTrack(100, 100, {0, 0, 0}));
  ASSERT_EQ(LoadClip(m, clip), 0);
  m.SetPosition(1, 2, 3);
  m.SetScale(2, 2, 2);
  // Set away from its default so that the reset to 1 can be seen.
  m.cullEnabled = 0;
  m.Reset();
  EXPECT_EQ(m.meshCount, 0);
  EXPECT_TRUE(m.meshes.empty() && m.materials.empty() && m.clips.empty());
  EXPECT_EQ(m.clipCount, 0);
  EXPECT_EQ(m.cullEnabled, 1);
  EXPECT_EQ(m.position, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(m.bones.size(), 1u);
  EXPECT_EQ(m.scale, D3DXVECTOR3(2, 2, 2));
  // The cube is centred on the origin, so world's x translation equals the position set earlier.
  // Reset clears the position field but leaves this 1 behind.
  EXPECT_EQ(m.world._41, 1.f);  // matrices as they were
}

// The generated media models and clips of the build load without any check
// of the readers firing.
std::vector<std::string> MediaFiles(const std::string& folder, const char* pattern) {
  // The names come back without their folder, so callers put it in front again. No match gives an
  // empty list, not an error.
  std::vector<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((folder + pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileA has already filled fd with the first match, so the name is stored before the
  // next one is asked for.
  do names.push_back(fd.cFileName);
  while (FindNextFileA(h, &fd));
  FindClose(h);
  return names;
}

TEST(MeshModelLoad, GeneratedMediaLoads) {
  const std::string folder = wt::BinDir() + "\\..\\media-out\\archive\\453\\Meshes\\";
  const std::vector<std::string> models = MediaFiles(folder, "*.EMD");
  // Without this check an empty folder would let the loop below pass with nothing tested.
  ASSERT_FALSE(models.empty()) << "no generated models in " << folder;
  for (const std::string& name : models) {
    MeshModel m;
    ASSERT_EQ(m.LoadModel((folder + name).c_str(), nullptr, 0), 0) << name;
    EXPECT_GT(m.meshCount, 0) << name;
    EXPECT_LT(m.bboxMin.y, m.bboxMax.y) << name;
    // Its clips are the files named like the model, with anything after the name.
    const std::string stem = name.substr(0, name.find('.'));
    for (const std::string& clip : MediaFiles(folder, (stem + "*.ESA").c_str())) {
      EXPECT_EQ(m.LoadAnimation((folder + clip).c_str(), nullptr, 0), 0) << clip << " for " << name;
    }
  }
}

// ---- clips ----

// A model of two bones and a clip of 2333 ms with keys every 100 ms.
void TwoBoneModel(MeshModel& m) {
  // The ASSERT macros need a function returning void, so the model is filled through a reference.
  // A failed assert leaves just this helper, and the calling test goes on.
  fixture::Model file = fixture::Cube();
  file.bones.push_back(fixture::Bone{"b1", 0});
  ASSERT_EQ(Load(m, file), 0);
  fixture::Clip clip;
  // 2333 is no multiple of 100, so the last two keys, at 2300 and 2333, are 33 ms apart.
  clip.duration = 2333;
  clip.keyStep = 100;
  clip.tracks.push_back(fixture::ConstantTrack(2333, 100, {0, 0, 0}));
  clip.tracks.push_back(fixture::ConstantTrack(2333, 100, {0, 0, 0}));
  ASSERT_EQ(LoadClip(m, clip), 0);
}

TEST(MeshModelClips, TimeWrapsAsTheClipRuns) {
  MeshModel m;
  TwoBoneModel(m);
  // Time wraps into the range above 0 up to and including the duration: 2400 - 2333 = 67, 5000 - 2
  // x 2333 = 334, and 3 x 2333 ends at 2333, not 0. Negative results are not wrapped. At 1e30
  // subtracting 2333 no longer changes a float, so repeated subtraction would never end; NAN marks
  // this case as checked by range alone.
  struct Case {
    float start;
    float advance;
    float expect;
  } cases[] = {{2300, 100, 67}, {2300, 33, 2333}, {0, 5000, 334}, {0, 2333 * 3, 2333},
               {10, -20, -10}, {0, 1e30f, NAN}};
  for (const Case& c : cases) {
    // The field is set directly so that AdvanceAnim alone does the wrapping and raises the flag.
    m.animTime = c.start;
    m.skinDirty = 0;
    m.AdvanceAnim(c.advance);
    if (!std::isnan(c.expect))
      EXPECT_NEAR(m.animTime, c.expect, 1e-3) << c.start << " + " << c.advance;
    else
      EXPECT_TRUE(m.animTime > 0 && m.animTime <= 2333) << "huge time wraps into the clip: " << m.animTime;
    EXPECT_EQ(m.skinDirty, 1);
  }
  m.SetAnimTime(5000);
  EXPECT_EQ(m.animTime, 334.f);
  // No remainder exists for an infinite time, so it becomes 0.
  m.SetAnimTime(INFINITY);
  EXPECT_EQ(m.animTime, 0.f);
  EXPECT_EQ(m.ClipDuration(), 2333.f);
  EXPECT_EQ(m.ClipKeyStep(), 100.f);
  EXPECT_EQ(m.ClipDurationAt(0), 2333.f);
  // Indices past either end give 0 and read no clip.
  EXPECT_EQ(m.ClipDurationAt(1), 0.f);
  EXPECT_EQ(m.ClipKeyStepAt(-1), 0.f);
}

TEST(MeshModelClips, SelectionAndLoading) {
  MeshModel none;
  none.AdvanceAnim(10);
  EXPECT_EQ(none.skinDirty, 0);
  EXPECT_EQ(none.animTime, 0.f);
  EXPECT_EQ(none.ClipDuration(), 0.f);
  EXPECT_EQ(none.ClipKeyStep(), 0.f);
  EXPECT_EQ(none.ClipDurationAt(0), 0.f);
  // Clips but no bones: nothing either.
  MeshModel boneless;
  fixture::Model file = fixture::Cube();
  file.bones.clear();
  // Clearing the bones also means clearing the weights, because a weight whose bone does not exist
  // makes the reader refuse the file.
  for (fixture::Vertex& v : file.meshes[0].vertices) {
    v.weights.clear();
    for (fixture::Normal& n : v.normals) n.weights.clear();
  }
  ASSERT_EQ(Load(boneless, file), 0);
  ASSERT_EQ(LoadClip(boneless, fixture::Clip{}), 0);
  boneless.AdvanceAnim(10);
  EXPECT_EQ(boneless.skinDirty, 0);

  MeshModel m;
  TwoBoneModel(m);
  fixture::Clip second;
  second.duration = 500;
  second.keyStep = 250;
  second.tracks.push_back(fixture::ConstantTrack(500, 250, {0, 0, 0}));
  second.tracks.push_back(fixture::ConstantTrack(500, 250, {0, 0, 0}));
  // A non-zero time is set first to show that loading another clip rewinds it while the selection
  // stays at clip 0.
  m.SetAnimTime(1000);
  ASSERT_EQ(LoadClip(m, second), 0);
  EXPECT_EQ(m.clipCount, 2);
  EXPECT_EQ(m.currentClip, 0);
  EXPECT_EQ(m.animTime, 0.f);
  m.SetAnimTime(100);
  m.skinDirty = 0;
  // With two clips loaded, -1 and 2 lie just outside the valid indices. Such calls change neither
  // the selection nor the time.
  m.SelectClip(-1);
  m.SelectClip(2);
  EXPECT_EQ(m.currentClip, 0);
  EXPECT_EQ(m.animTime, 100.f);
  m.SelectClip(1);
  EXPECT_EQ(m.currentClip, 1);
  EXPECT_EQ(m.animTime, 0.f);
  // Selecting a clip rewinds the time but does not raise skinDirty.
  EXPECT_EQ(m.skinDirty, 0);
  EXPECT_EQ(m.ClipDuration(), 500.f);
  EXPECT_EQ(m.ClipKeyStepAt(1), 250.f);

  // Clips the reader refuses append nothing.
  for (int badDuration : {0, -1}) {
    fixture::Clip c = second;
    c.duration = badDuration;
    EXPECT_EQ(LoadClip(m, c), E_FAIL);
  }
  fixture::Clip oneTrack = second;
  oneTrack.tracks.pop_back();  // the model has two bones
  EXPECT_EQ(LoadClip(m, oneTrack), E_FAIL);
  EXPECT_EQ(m.clipCount, 2);
  EXPECT_EQ(m.clips.size(), 2u);
}

// Bone 1 turns from the identity to 90 degrees about z and moves from
// (0, 0, 0) to (2, 0, 0) between keys 0 and 100; the rotation keys carry
// times that do not match (they are not read).
fixture::Clip TurningClip() {
  fixture::Clip clip;
  clip.duration = 100;
  clip.keyStep = 100;
  clip.tracks.push_back(fixture::ConstantTrack(100, 100, {0, 0, 0}));
  fixture::Track t;
  // A turn by an angle about z is the quaternion (0, 0, sin(angle / 2), cos(angle / 2)). For 90
  // degrees both parts are sqrt(0.5), about 0.7071.
  const float h = std::sqrt(0.5f);
  t.positions = {PositionKey{0, 0, 0, 0}, PositionKey{100, 2, 0, 0}};
  t.rotations = {RotationKey{77, {0, 0, 0, 1}}, RotationKey{-3, {0, 0, h, h}}};
  clip.tracks.push_back(t);
  return clip;
}

TEST(MeshModelSkin, SampledBoneMatrices) {
  MeshModel m;
  TwoBoneModel(m);
  ASSERT_EQ(LoadClip(m, TurningClip()), 0);
  // TwoBoneModel has already loaded a clip as number 0, so the turning clip is number 1 and has to
  // be selected.
  m.SelectClip(1);
  // The angle must grow evenly with time: 22.5 degrees at a quarter. Blending the quaternion
  // components and normalising would give about 21.6 there, though it would agree at the half, so
  // the quarter case tells the two apart.
  struct Case {
    float time;
    float angle;  // degrees about z
    float x;
  } cases[] = {{0, 0, 0}, {25, 22.5f, 0.5f}, {50, 45, 1}, {100, 90, 2}};
  for (const Case& c : cases) {
    m.SetAnimTime(c.time);
    // SampleBones works from animTime, so the time is set first.
    m.SampleBones();
    const D3DXMATRIX& b = m.bones[1].transform;
    const float a = c.angle * kPi / 180;
    ExpectRow(b, 0, std::cos(a), std::sin(a), 0, "bone row 0");
    ExpectRow(b, 1, -std::sin(a), std::cos(a), 0, "bone row 1");
    ExpectRow(b, 2, 0, 0, 1, "bone row 2");
    ExpectRow(b, 3, c.x, 0, 0, "translation");
    EXPECT_TRUE(IsIdentity(m.bones[0].transform)) << c.time;
  }
}

TEST(MeshModelSkin, SkinnedVerticesAgainstHandPoses) {
  // v0 unweighted; v1 weight 1 to bone 1; v2 half to bone 0 and half to bone 1.
  fixture::Model file;
  file.bones = {fixture::Bone{"b0", -1}, fixture::Bone{"b1", 0}};
  fixture::Mesh mesh;
  fixture::Vertex v0;
  v0.position = {5, 5, 5};
  v0.normals = {fixture::Normal{{0, 0, 1}, {}}};
  fixture::Vertex v1;
  v1.position = {0, 1, 0};
  // A weight holds the bone index, its share and the offset in that bone's space.
  v1.weights = {fixture::Weight{1, 1, {0, 1, 0}}};
  v1.normals = {fixture::Normal{{0, 0, 1}, {fixture::Weight{1, 1, {0, 1, 0}}}}};
  fixture::Vertex v2;
  v2.position = {1, 2, 0};
  // At the identity the offsets average to 0.5 (2, 0, 0) + 0.5 (0, 2, 0) = (1, 1, 0). The load
  // position is (1, 2, 0), so a vertex that was never skinned would show in y.
  v2.weights = {fixture::Weight{0, 0.5f, {2, 0, 0}}, fixture::Weight{1, 0.5f, {0, 2, 0}}};
  v2.normals = {fixture::Normal{{0, 0, 1}, {fixture::Weight{0, 0.5f, {0, 0, 1}}, fixture::Weight{1, 0.5f, {1, 0, 0}}}},
                fixture::Normal{{1, 0, 0}, {fixture::Weight{1, 1, {1, 0, 0}}, fixture::Weight{0, 1, {0, 1, 0}}}}};
  mesh.vertices = {v0, v1, v2};
  fixture::Group g;
  // The six corners name four distinct vertex and normal pairs: (0, 0), (1, 0), (2, 0) and (2, 1).
  // The second triangle repeats the first two of them.
  g.vertices = {{0, 1, 2}, {2, 1, 0}};
  g.normals = {{0, 0, 0}, {1, 0, 0}};
  mesh.groups.push_back(g);
  file.meshes.push_back(mesh);
  MeshModel m;
  ASSERT_EQ(Load(m, file), 0);
  ModelMesh& r = m.meshes[0];
  ASSERT_EQ(r.renderVertexCount, 4);  // v2 has two keys
  ASSERT_EQ(LoadClip(m, TurningClip()), 0);

  std::vector<ModelVertex> records(4);
  // The records must be filled before SkinMesh runs, because skinning keeps the load values of
  // unweighted vertices and does not write coordinates or colours.
  WriteRenderVertices(r, records.data());
  EXPECT_EQ(records[3].normal.x, 1.f);  // v2, second normal
  EXPECT_EQ(records[1].crossVector.x, 1.f);  // load: (0, 1, 1) x (0, 0, 1)

  // Time 0: both bones at the identity.
  m.SetAnimTime(0);
  m.SampleBones();
  m.SkinMesh(r, records.data());
  EXPECT_EQ(records[0].position.x, 5.f) << "unweighted vertex keeps its load position";
  EXPECT_EQ(records[0].normal.z, 1.f);
  EXPECT_EQ(records[0].crossVector.x, 1.f) << "unweighted normal keeps its load cross vector";
  EXPECT_EQ(records[1].position.y, 1.f);
  // skinned normal (0, 1, 0): cross vector (-1, 0, 0) x n = (0, 0, -1)
  EXPECT_EQ(records[1].normal.y, 1.f);
  EXPECT_EQ(records[1].crossVector.z, -1.f);
  EXPECT_FLOAT_EQ(records[2].position.x, 1.f) << "average of the offsets";
  EXPECT_FLOAT_EQ(records[2].position.y, 1.f);
  // v2's first normal follows its first weight alone, unweighted: (0, 0, 1);
  // its cross vector (-1, 0, 0) x (0, 0, 1) = (0, 1, 0).
  EXPECT_EQ(records[2].normal.z, 1.f);
  EXPECT_EQ(records[2].normal.x, 0.f);
  EXPECT_EQ(records[2].crossVector.y, 1.f);
  EXPECT_EQ(records[2].crossVector.x, 0.f);
  EXPECT_EQ(records[3].normal.x, 1.f);  // bone 1 at identity: (1, 0, 0)
  EXPECT_EQ(records[3].normal.y, 0.f);

  // Time 100: bone 1 turned 90 degrees about z and moved by (2, 0, 0). The
  // coordinates and colours hold marks that skinning must leave alone.
  for (ModelVertex& rec : records) {
    rec.u0 = 0.25f, rec.v0 = 0.5f, rec.u1 = 0.75f, rec.v1 = 1.5f;
    rec.colour = 0x12345678u;
  }
  m.SetAnimTime(100);
  EXPECT_EQ(m.skinDirty, 1);
  m.SampleBones();
  m.SkinMesh(r, records.data());
  EXPECT_NEAR(records[1].position.x, 1, 1e-5);  // (0, 1, 0) -> (-1, 0, 0) + (2, 0, 0)
  EXPECT_NEAR(records[1].position.y, 0, 1e-5);
  EXPECT_NEAR(records[1].normal.x, -1, 1e-5);  // normals turn, not move
  EXPECT_NEAR(records[1].normal.y, 0, 1e-5);
  // 0.5 (2, 0, 0) + 0.5 ((0, 2, 0) turned = (-2, 0, 0), moved: (0, 0, 0))
  EXPECT_NEAR(records[2].position.x, 1, 1e-5);
  EXPECT_NEAR(records[2].position.y, 0, 1e-5);
  EXPECT_NEAR(records[2].normal.z, 1, 1e-5) << "first bone only";
  EXPECT_NEAR(records[3].normal.y, 1, 1e-5) << "(1, 0, 0) turned by bone 1";
  EXPECT_NEAR(records[3].crossVector.y, 0, 1e-5);
  EXPECT_NEAR(records[3].crossVector.z, -1, 1e-5);
  EXPECT_EQ(records[0].position.x, 5.f);
  for (const ModelVertex& rec : records) {
    EXPECT_EQ(rec.u0, 0.25f) << "coordinates are never rewritten";
    EXPECT_EQ(rec.v0, 0.5f);
    EXPECT_EQ(rec.u1, 0.75f);
    EXPECT_EQ(rec.v1, 1.5f);
    EXPECT_EQ(rec.colour, 0x12345678u) << "nor the colour";
  }
  // Skinning also stores the turned normal in the mesh itself, not just in the output record.
  EXPECT_NEAR(r.vertices[2].normals[1].skinned.y, 1, 1e-5);

  // UpdateSkin without a buffer still samples and clears the flag.
  m.UpdateSkin();
  EXPECT_EQ(m.skinDirty, 0);
}

}  // namespace
