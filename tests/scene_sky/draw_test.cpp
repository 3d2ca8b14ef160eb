// The sky box, the corona and the billboard trees drawn on a device from the
// media archive, each alone, into screenshots of the test folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Billboards.h"
#include "Corona.h"
#include "GrassField.h"
#include "SceneGlobals.h"
#include "SkyBox.h"
#include "Terrain.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "portable/SceneRandom.h"
#include "scene_stage.h"

namespace {

constexpr float kDegree = 0.017453292f;
wt::SceneStage* stage = nullptr;

D3DXVECTOR3 Direction(float yaw, float pitch) {
  return D3DXVECTOR3(std::cos(pitch * kDegree) * std::cos(yaw * kDegree), std::sin(pitch * kDegree),
                     std::cos(pitch * kDegree) * std::sin(yaw * kDegree));
}

void LookAlong(float yaw, float pitch, const D3DXVECTOR3& eye = D3DXVECTOR3(0, 0, 0)) {
  stage->Look(eye, eye + Direction(yaw, pitch) * 100);
}

// The sky's and the first corona pass's states of the scene's drawing.
void DrawSky(IDirect3DDevice8* d) {
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  Sky.Render(d, 0);
}

void DrawSkyAndCorona(IDirect3DDevice8* d, float intensity) {
  DrawSky(d);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  SunCorona.Render(d, intensity);
}

int Diff(uint32_t a, uint32_t b) {
  int sum = 0;
  for (int s = 0; s < 24; s += 8) sum += std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF));
  return sum;
}

double Luma(uint32_t rgb) { return 0.3 * (rgb >> 16 & 0xFF) + 0.59 * (rgb >> 8 & 0xFF) + 0.11 * (rgb & 0xFF); }

double MeanLuma(const wt::Picture& p, int x, int y, int w, int h) {
  double m[3];
  p.Mean(x, y, w, h, m);
  return 0.3 * m[0] + 0.59 * m[1] + 0.11 * m[2];
}

// Writes a billboard list in the packed file form.
std::vector<uint8_t> PackedList(const std::vector<Billboard>& list) {
  std::vector<uint8_t> out(4 + 20 * list.size());
  int32_t n = int32_t(list.size());
  std::memcpy(out.data(), &n, 4);
  for (size_t i = 0; i < list.size(); ++i) {
    uint8_t* r = out.data() + 4 + 20 * i;
    std::memcpy(r, &list[i].x, 4);
    std::memcpy(r + 4, &list[i].y, 4);
    std::memcpy(r + 8, &list[i].z, 4);
    std::memcpy(r + 12, &list[i].size, 4);
    std::memcpy(r + 16, &list[i].type, 4);
  }
  return out;
}

void LoadList(const std::vector<Billboard>& list) {
  std::vector<uint8_t> file = PackedList(list);
  ASSERT_EQ(BillboardList::Load(stage->device, "unused", file.data(), file.size()), S_OK);
  BillboardFillCount = 0;
}

class SkyCoronaTrees : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stage = new wt::SceneStage;
    ASSERT_TRUE(stage->Open());
    SceneSrand(20261219);
    // The scene loader's steps for these three objects.
    LoadBillboardTypes(&stage->archive);
    SunCorona.CreateQuad(stage->device);
    SunCorona.Load();
    SunCorona.azimuth = 225;
    SunCorona.elevation = 20;
    SunCorona.distance = 100;
    ASSERT_TRUE(SUCCEEDED(Sky.CreateGeometry(stage->device)));
    Sky.setCount = 1;
    const char* names[6] = {"Texture/dovezarize_dn.jpg", "Texture/dovezarize_up.jpg", "Texture/dovezarize_ft.jpg",
                            "Texture/dovezarize_lf.jpg", "Texture/dovezarize_rt.jpg", "Texture/dovezarize_bk.jpg"};
    for (int f = 0; f < 6; ++f) CopyBounded(Sky.sets[0].faces[f].fileName, 128, names[f]);
    Sky.SetOption(255);
    Sky.LoadTextures(stage->device);
    uint32_t size = 0;
    uint8_t* shader = stage->Extract("shaders\\BillBoard.vsh", &size);
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(CreateBillboardShader(stage->device, shader, size), S_OK);
    std::free(shader);
    FillBillboardTemplate();
  }
  static void TearDownTestSuite() {
    stage->Close();
    delete stage;
    stage = nullptr;
  }
};

// Mean colour of level 0 of a cube face, as 0xRRGGBB; with white, the number of
// its texels that are (nearly) white.
uint32_t CubeFaceMean(IDirect3DCubeTexture8* cube, D3DCUBEMAP_FACES face, int* white = nullptr) {
  D3DSURFACE_DESC desc;
  cube->GetLevelDesc(0, &desc);
  D3DLOCKED_RECT r;
  if (FAILED(cube->LockRect(face, 0, &r, nullptr, D3DLOCK_READONLY))) return 0;
  double sum[3] = {};
  for (UINT y = 0; y < desc.Height; ++y)
    for (UINT x = 0; x < desc.Width; ++x) {
      const uint32_t p = static_cast<const uint32_t*>(static_cast<const void*>(static_cast<const uint8_t*>(r.pBits) + y * r.Pitch))[x];
      for (int c = 0; c < 3; ++c) sum[c] += p >> (16 - 8 * c) & 0xFF;
      if (white && (p >> 16 & 0xFF) >= 252 && (p >> 8 & 0xFF) >= 252 && (p & 0xFF) >= 240) ++*white;
    }
  cube->UnlockRect(face, 0);
  const double n = double(desc.Width) * desc.Height;
  return uint32_t(sum[0] / n) << 16 | uint32_t(sum[1] / n) << 8 | uint32_t(sum[2] / n);
}

TEST_F(SkyCoronaTrees, EnvironmentCubeMapHoldsTheSameSky) {
  uint32_t size = 0;
  uint8_t* dds = stage->Extract("Texture\\Env_cubemap.dds", &size);
  ASSERT_NE(dds, nullptr);
  IDirect3DCubeTexture8* cube = nullptr;
  ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(stage->device, dds, size, 0, 0, 0, D3DFMT_X8R8G8B8,
                                                    D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                    &cube),
            S_OK);
  std::free(dds);
  EXPECT_GT(cube->GetLevelCount(), 5u);
  // Sky blue overhead, the land's green below; the sides hold both.
  const uint32_t up = CubeFaceMean(cube, D3DCUBEMAP_FACE_POSITIVE_Y), down = CubeFaceMean(cube, D3DCUBEMAP_FACE_NEGATIVE_Y);
  EXPECT_GT(int(up & 0xFF), int(up >> 16 & 0xFF) + 40) << std::hex << up;
  EXPECT_GT(int(down >> 8 & 0xFF), int(down & 0xFF) + 20) << std::hex << down;
  // The map is looked up a quarter turn from the world (its +z along the
  // world's +x, its -x along the world's +z), so the sun, in the sky box
  // between -x and -z, lies on the edge of its +x and -z faces, and only there.
  int white[6] = {};
  for (int f = 0; f < 6; ++f) CubeFaceMean(cube, D3DCUBEMAP_FACES(f), &white[f]);
  EXPECT_GT(white[D3DCUBEMAP_FACE_POSITIVE_X], 0);
  EXPECT_GT(white[D3DCUBEMAP_FACE_NEGATIVE_Z], 0);
  EXPECT_EQ(white[D3DCUBEMAP_FACE_NEGATIVE_X] + white[D3DCUBEMAP_FACE_POSITIVE_Z], 0);
  cube->Release();
}

TEST_F(SkyCoronaTrees, EveryPartLoadsFromTheArchive) {
  for (int f = 0; f < 6; ++f) EXPECT_GE(Sky.sets[0].faces[f].textureId, 0) << f;
  ASSERT_EQ(SunCorona.textureCount, 1);
  EXPECT_GE(SunCorona.textures[0].textureId, 0);
  for (int t = 0; t < 2; ++t) {
    EXPECT_GE(BillboardTypes[t].texture.textureId, 0) << t;
    EXPECT_GE(BillboardTypes[t].vertexBuffer.id, 0) << t;
  }
  EXPECT_NE(BillboardShader, 0u);
  LitVertex v[36];
  SkyBoxVertices(v);
  EXPECT_EQ(v[0].x, -1000);
  EXPECT_EQ(v[0].y, -750);
  EXPECT_EQ(v[0].z, 1000);
  EXPECT_EQ(v[0].u, 0.99925f);
  EXPECT_EQ(v[0].v, 0.99925f);
  EXPECT_EQ(v[35].x, -1000);
  EXPECT_EQ(v[35].y, -750);
  EXPECT_EQ(v[35].z, 1000);
  EXPECT_EQ(v[35].u, 0.00075f);
  EXPECT_EQ(v[35].v, 0.00075f);
  EXPECT_EQ(BillboardTemplate[0].u, 0.02734375f);
  EXPECT_EQ(BillboardTemplate[0].v, 1 - 0.02734375f);
  EXPECT_EQ(BillboardTemplate[3].x, 1);
  EXPECT_EQ(BillboardTemplate[3].y, 0.5f);
}

// Each of the twelve edges of the box, looked at from the eye: the colour
// changes across the seam no more than it does a few pixels to either side.
TEST_F(SkyCoronaTrees, SkyFacesMeetWithoutSeams) {
  const float X = 1000, Y = 750;
  struct Edge {
    const char* name;
    D3DXVECTOR3 a, b;  // the part of the edge checked
  };
  std::vector<Edge> edges;
  const char* vertical[4] = {"ft-rt", "rt-bk", "bk-lf", "lf-ft"};
  const float vx[4] = {X, X, -X, -X}, vz[4] = {X, -X, -X, X};
  for (int i = 0; i < 4; ++i) {
    edges.push_back({vertical[i], D3DXVECTOR3(vx[i], 40, vz[i]), D3DXVECTOR3(vx[i], 420, vz[i])});
    edges.push_back({vertical[i], D3DXVECTOR3(vx[i], -420, vz[i]), D3DXVECTOR3(vx[i], -60, vz[i])});
  }
  const char* topNames[4] = {"up-ft", "up-rt", "up-bk", "up-lf"};
  const char* bottomNames[4] = {"dn-ft", "dn-rt", "dn-bk", "dn-lf"};
  const D3DXVECTOR3 along[4] = {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 1)};
  const D3DXVECTOR3 side[4] = {D3DXVECTOR3(0, 0, X), D3DXVECTOR3(X, 0, 0), D3DXVECTOR3(0, 0, -X), D3DXVECTOR3(-X, 0, 0)};
  for (int i = 0; i < 4; ++i) {
    edges.push_back({topNames[i], side[i] + D3DXVECTOR3(0, Y, 0) - along[i] * 400,
                     side[i] + D3DXVECTOR3(0, Y, 0) + along[i] * 400});
    edges.push_back({bottomNames[i], side[i] - D3DXVECTOR3(0, Y, 0) - along[i] * 400,
                     side[i] - D3DXVECTOR3(0, Y, 0) + along[i] * 400});
  }
  int shot = 0;
  for (const Edge& e : edges) {
    const D3DXVECTOR3 mid = (e.a + e.b) * 0.5f;
    stage->Look(D3DXVECTOR3(0, 0, 0), mid);
    const wt::Picture p = stage->Frames(DrawSky, "sky_seam_" + std::to_string(shot++) + "_" + e.name + ".png", 2);
    ASSERT_FALSE(p.Empty());
    float x0, y0, x1, y1;
    ASSERT_TRUE(stage->Project(e.a, &x0, &y0));
    ASSERT_TRUE(stage->Project(e.b, &x1, &y1));
    const float len = std::hypot(x1 - x0, y1 - y0);
    const float nx = -(y1 - y0) / len, ny = (x1 - x0) / len;
    auto at = [&](float x, float y) { return p.At(std::clamp(int(x), 0, p.width - 1), std::clamp(int(y), 0, p.height - 1)); };
    double across = 0, beside = 0;
    int n = 0;
    for (float t = 0.05f; t < 0.95f; t += 0.01f) {
      const float sx = x0 + (x1 - x0) * t, sy = y0 + (y1 - y0) * t;
      if (sx < 12 || sy < 12 || sx > p.width - 12 || sy > p.height - 12) continue;
      across += Diff(at(sx - 1.5f * nx, sy - 1.5f * ny), at(sx + 1.5f * nx, sy + 1.5f * ny));
      beside += 0.5 * (Diff(at(sx - 4.5f * nx, sy - 4.5f * ny), at(sx - 7.5f * nx, sy - 7.5f * ny)) +
                       Diff(at(sx + 4.5f * nx, sy + 4.5f * ny), at(sx + 7.5f * nx, sy + 7.5f * ny)));
      ++n;
    }
    ASSERT_GT(n, 30) << e.name;
    across /= n;
    beside /= n;
    EXPECT_LT(across, 2.0 * beside + 6) << e.name << ": across " << across << ", beside " << beside;
  }
}

TEST_F(SkyCoronaTrees, SkyRenderRestoresTheViewAndNeedsItsSetAndBuffer) {
  LookAlong(200, 10, D3DXVECTOR3(12.5f, 80.25f, -3.75f));
  D3DMATRIX before, after;
  stage->device->GetTransform(D3DTS_VIEW, &before);
  const wt::Picture sky = stage->Frames(DrawSky, "sky_view.png", 2, 0xFF000000);
  stage->device->GetTransform(D3DTS_VIEW, &after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_GT(MeanLuma(sky, 0, 0, sky.width, sky.height), 60);
  // Out-of-range sets and a box without its buffer draw nothing.
  const int sets = Sky.setCount, buffer = Sky.vbId.id;
  Sky.setCount = 0;
  const wt::Picture none = stage->Frames(DrawSky, "sky_no_set.png", 2, 0xFF000000);
  Sky.setCount = sets;
  Sky.vbId.id = -1;
  const wt::Picture noBuffer = stage->Frames(DrawSky, "sky_no_buffer.png", 2, 0xFF000000);
  Sky.vbId.id = buffer;
  stage->device->GetTransform(D3DTS_VIEW, &after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_LT(MeanLuma(none, 0, 0, none.width, none.height), 0.5);
  EXPECT_LT(MeanLuma(noBuffer, 0, 0, noBuffer.width, noBuffer.height), 0.5);
  auto drawSet = [](int set) { return [set](IDirect3DDevice8* d) { Sky.Render(d, set); }; };
  EXPECT_LT(MeanLuma(stage->Frames(drawSet(1), "sky_set_1.png", 1), 0, 0, 64, 64), 0.5);
  EXPECT_LT(MeanLuma(stage->Frames(drawSet(-1), "sky_set_minus_1.png", 1), 0, 0, 64, 64), 0.5);
}

TEST_F(SkyCoronaTrees, AMissingFacePictureLeavesOnlyThatSideUntextured) {
  SkyBox box;
  ASSERT_TRUE(SUCCEEDED(box.CreateGeometry(stage->device)));
  box.setCount = 1;
  const char* names[6] = {"Texture/dovezarize_dn.jpg", "Texture/dovezarize_up.jpg", "Texture/no_such_face.jpg",
                          "Texture/dovezarize_lf.jpg", "Texture/dovezarize_rt.jpg", "Texture/dovezarize_bk.jpg"};
  for (int f = 0; f < 6; ++f) CopyBounded(box.sets[0].faces[f].fileName, 128, names[f]);
  box.LoadTextures(stage->device);
  for (int f = 0; f < 6; ++f) EXPECT_EQ(box.sets[0].faces[f].textureId >= 0, f != 2) << f;
  // Loaded with de-duplication, the other faces share the scene sky's textures.
  EXPECT_EQ(box.sets[0].faces[3].textureId, Sky.sets[0].faces[3].textureId);
}

TEST_F(SkyCoronaTrees, CoronaGlowsAtTheSunAndHidesWhenLookingAway) {
  auto with = [](float intensity) { return [intensity](IDirect3DDevice8* d) { DrawSkyAndCorona(d, intensity); }; };
  // Looking straight at the sun: the glow is centred and 1.1 of the height.
  LookAlong(225, 20);
  const wt::Picture glow = stage->Frames(with(1), "corona_at_sun.png", 2);
  const wt::Picture plain = stage->Frames(DrawSky, "corona_sky_only.png", 2);
  const wt::Picture black = stage->Frames(with(0), "corona_intensity_0.png", 2);
  ASSERT_FALSE(glow.Empty());
  EXPECT_NEAR(SunCorona.viewAngle, 0, 0.1f);
  const int cx = glow.width / 2, cy = glow.height / 2;
  // The sun of the sky pictures lies where the corona is: the white disc of
  // the plain sky is centred on the screen.
  double sumX = 0, sumY = 0;
  long white = 0;
  for (int y = 0; y < plain.height; ++y)
    for (int x = 0; x < plain.width; ++x)
      if (Luma(plain.At(x, y)) > 250) {
        sumX += x;
        sumY += y;
        ++white;
      }
  ASSERT_GT(white, 200);
  EXPECT_NEAR(sumX / white, cx, 6);
  EXPECT_NEAR(sumY / white, cy, 6);
  // The glow brightens the sky round the sun, most at the centre, and fades
  // out before the quad's edge (0.55 of the height from the centre).
  const int r1 = int(0.1 * glow.height), r2 = int(0.3 * glow.height);
  const double added1 = MeanLuma(glow, cx + r1 - 8, cy - 8, 16, 16) - MeanLuma(plain, cx + r1 - 8, cy - 8, 16, 16);
  const double added2 = MeanLuma(glow, cx + r2 - 8, cy - 8, 16, 16) - MeanLuma(plain, cx + r2 - 8, cy - 8, 16, 16);
  EXPECT_GT(added1, 15);
  EXPECT_GT(added1, added2);
  int edgeDiff = 0;
  for (int y = cy - 200; y < cy + 200; y += 4) edgeDiff = std::max(edgeDiff, Diff(glow.At(cx - int(0.42 * glow.height), y), plain.At(cx - int(0.42 * glow.height), y)));
  EXPECT_LE(edgeDiff, 6) << "a square edge shows";
  // Intensity 0 adds nothing under the additive blend.
  EXPECT_NEAR(MeanLuma(black, 0, 0, black.width, black.height), MeanLuma(plain, 0, 0, plain.width, plain.height), 0.5);

  // Off the axis the glow follows the sun's spot on the screen.
  LookAlong(240, 14);
  const wt::Picture side = stage->Frames(with(1), "corona_off_axis.png", 2);
  const wt::Picture sidePlain = stage->Frames(DrawSky, "corona_off_axis_sky.png", 2);
  float sx, sy;
  ASSERT_TRUE(stage->Project(Direction(225, 20) * 100, &sx, &sy));
  // The light the glow adds is centred on the sun's spot and stays inside the
  // quad (0.55 of the height at 16 degrees off the axis).
  double addedX = 0, addedY = 0, added = 0, outside = 0;
  const float half = 0.5f * 0.55f * side.height;
  for (int y = 0; y < side.height; ++y)
    for (int x = 0; x < side.width; ++x) {
      const double gain = std::max(0.0, Luma(side.At(x, y)) - Luma(sidePlain.At(x, y)));
      addedX += gain * x;
      addedY += gain * y;
      added += gain;
      if (std::fabs(x - sx) > 0.75f * half + 2 || std::fabs(y - sy) > half + 2) outside += gain;
    }
  ASSERT_GT(added, 1e5);
  EXPECT_NEAR(addedX / added, sx, 10);
  EXPECT_NEAR(addedY / added, sy, 10);
  EXPECT_LT(outside, 1e-3 * added);

  // Turned away by more than 35 degrees, or with the sun behind: nothing.
  for (float yaw : {225.0f + 50, 45.0f}) {
    LookAlong(yaw, 0);
    const wt::Picture away = stage->Frames(with(1), "corona_away_" + std::to_string(int(yaw)) + ".png", 2);
    const wt::Picture awayPlain = stage->Frames(DrawSky, "corona_away_sky.png", 2);
    EXPECT_NEAR(MeanLuma(away, 0, 0, away.width, away.height), MeanLuma(awayPlain, 0, 0, away.width, away.height), 0.3)
        << yaw;
  }
}

// The billboard shader's computation on the processor, for the screen box of a
// billboard at rest (sway angle 0 needs k 0: an angle of pi/2).
void ExpectedQuad(const Billboard& b, float* left, float* right, float* top, float* bottom) {
  *left = *top = 1e9f;
  *right = *bottom = -1e9f;
  D3DMATRIX view;
  stage->device->GetTransform(D3DTS_VIEW, &view);
  for (const LitVertex& c : BillboardTemplate) {
    D3DXVECTOR3 offset(c.x * view._11 + c.y * view._12 + c.z * view._13, c.x * view._21 + c.y * view._22 + c.z * view._23,
                       c.x * view._31 + c.y * view._32 + c.z * view._33);
    float px, py;
    ASSERT_TRUE(stage->Project(D3DXVECTOR3(b.x, b.y, b.z) + offset * b.size, &px, &py));
    *left = std::min(*left, px);
    *right = std::max(*right, px);
    *top = std::min(*top, py);
    *bottom = std::max(*bottom, py);
  }
}

bool Leafy(uint32_t rgb) {
  const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  return g > b + 10 && g >= r && g > 40;
}

TEST_F(SkyCoronaTrees, TreesStandUprightWithTheirAlphaCut) {
  // Two trees, one of each kind, 220 units ahead, and a tree of a third kind
  // that is never drawn.
  Billboard a, b, c;
  a.type = 0;
  a.x = -70;
  a.y = 60;
  a.z = 220;
  a.size = 45;
  b = a;
  b.type = 1;
  b.x = 70;
  c = a;
  c.type = 2;
  c.x = 0;
  LoadList({a, b, c});
  // The sway factor rests at angle pi/2 - x: the quad is not turned.
  const float rest = 3.1415927f / 2;
  for (float pitch : {0.0f, 12.0f}) {
    stage->Look(D3DXVECTOR3(0, 60 - 220 * std::tan(pitch * kDegree), 0), D3DXVECTOR3(0, 60, 220));
    for (const Billboard& t : {a, b}) {
      WindPhase = (rest - t.x) / 1.65;
      BillboardFillCount = std::min(BillboardFillCount, 1);
      const wt::Picture p = stage->Frames(
          [](IDirect3DDevice8* d) {
            d->SetRenderState(D3DRS_ZENABLE, FALSE);
            RenderBillboards(d);
          },
          "trees_type" + std::to_string(t.type) + "_pitch" + std::to_string(int(pitch)) + ".png", 2, 0xFF8FB0D8);
      ASSERT_FALSE(p.Empty());
      float left, right, top, bottom;
      ExpectedQuad(t, &left, &right, &top, &bottom);
      // Tree texels only inside the quad the shader should have made, and the
      // tree reaches across most of its width and height.
      int minX = p.width, maxX = -1, minY = p.height, maxY = -1;
      const int span = int(right - left);
      for (int y = 0; y < p.height; ++y)
        for (int x = int(left) - span / 2; x < int(right) + span / 2; ++x) {
          if (x < 0 || x >= p.width) continue;
          if (Diff(p.At(x, y), 0x8FB0D8) < 30) continue;
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
          minY = std::min(minY, y);
          maxY = std::max(maxY, y);
        }
      EXPECT_GE(minX, left - 2);
      EXPECT_LE(maxX, right + 2);
      EXPECT_GE(minY, top - 2);
      EXPECT_LE(maxY, bottom + 2);
      EXPECT_GT(maxX - minX, 0.65f * (right - left));
      EXPECT_GT(maxY - minY, 0.85f * (bottom - top));
      // Upright: leaves in the upper half, the trunk (not leafy, not sky) near
      // the foot in the middle, sky in the lower corners (the alpha cut).
      const int mx = int((left + right) / 2);
      int leafy = 0;
      for (int y = int(top + 0.15f * (bottom - top)); y < int(top + 0.5f * (bottom - top)); y += 4) leafy += Leafy(p.At(mx, y));
      EXPECT_GT(leafy, 0.6 * (0.35 * (bottom - top) / 4));
      const uint32_t trunk = p.At(mx, int(bottom - 0.06f * (bottom - top)));
      EXPECT_GT(Diff(trunk, 0x8FB0D8), 80);
      EXPECT_LT(Diff(p.At(int(left + 0.08f * (right - left)), int(bottom - 0.05f * (bottom - top))), 0x8FB0D8), 12);
      EXPECT_LT(Diff(p.At(int(right - 0.08f * (right - left)), int(bottom - 0.05f * (bottom - top))), 0x8FB0D8), 12);
    }
  }
  // The third kind is never drawn: nothing between the two trees.
  EXPECT_EQ(BillboardTypes[0].triangleCount, 2);
  EXPECT_EQ(BillboardTypes[1].triangleCount, 2);
}

TEST_F(SkyCoronaTrees, TreesSwayBetweenTwoTimes) {
  // A small tree (size 4, so a random sway factor of 0.75 to 1) close by.
  Billboard t;
  t.type = 1;
  t.x = 0;
  t.y = 6;
  t.z = 20;
  t.size = 4;
  LoadList({t});
  stage->Look(D3DXVECTOR3(0, 3.5f, 0), D3DXVECTOR3(0, 3.5f, 20));
  auto draw = [](IDirect3DDevice8* d) {
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    RenderBillboards(d);
  };
  // Angles 0 and pi: k is 1, then the series' -1.275 (its 0.041 is not 1/24).
  WindPhase = 0;
  const wt::Picture a = stage->Frames(draw, "tree_sway_a.png", 2, 0xFF8FB0D8);
  WindPhase = 3.1415927 / 1.65;
  const wt::Picture b = stage->Frames(draw, "tree_sway_b.png", 2, 0xFF8FB0D8);
  // The same phase many turns later (days of running) gives the same picture.
  WindPhase = 3.1415927 / 1.65 + 2 * 3.14159265358979 / 1.65 * 40000;
  const wt::Picture later = stage->Frames(draw, "tree_sway_b_later.png", 2, 0xFF8FB0D8);
  ASSERT_FALSE(a.Empty());
  // Centroid of the tree's pixels in a band of rows.
  auto centroid = [](const wt::Picture& p, int y0, int y1) {
    double sum = 0;
    long n = 0;
    for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y)
      for (int x = 0; x < p.width; ++x)
        if (Diff(p.At(x, y), 0x8FB0D8) >= 30) {
          sum += x;
          ++n;
        }
    return n ? sum / n : -1.0;
  };
  float cx, cy, fx, fy;
  ASSERT_TRUE(stage->Project(D3DXVECTOR3(t.x, t.y, t.z), &cx, &cy));
  ASSERT_TRUE(stage->Project(D3DXVECTOR3(t.x, t.y - 1.5f * t.size, t.z), &fx, &fy));
  // The trunk, 1.1 to 1.3 sizes below the centre, swings by about
  // 1.2 size x sin(phi) to the side, phi = 0.15 x k x sway.
  const double ppu = (fy - cy) / (1.5 * t.size);
  const int y0 = int(cy + 1.1 * t.size * ppu), y1 = int(cy + 1.3 * t.size * ppu);
  const double trunkA = centroid(a, y0, y1), trunkB = centroid(b, y0, y1);
  ASSERT_GT(trunkA, 0);
  ASSERT_GT(trunkB, 0);
  const double swing = std::fabs(trunkA - trunkB) / (1.2 * t.size * ppu);
  const double low = std::sin(0.15 * 0.75) + std::sin(0.15 * 1.275 * 0.75);
  const double high = std::sin(0.15) + std::sin(0.15 * 1.275);
  EXPECT_GT(swing, 0.8 * low) << trunkA << " " << trunkB;
  EXPECT_LT(swing, 1.2 * high) << trunkA << " " << trunkB;
  long differ = 0;
  for (int y = 0; y < b.height; y += 2)
    for (int x = 0; x < b.width; x += 2) differ += Diff(b.At(x, y), later.At(x, y)) > 40;
  EXPECT_LT(differ, 200);
}

TEST_F(SkyCoronaTrees, BillboardsDrawNothingWithoutTheirShader) {
  Billboard t;
  t.type = 0;
  t.x = 0;
  t.y = 0;
  t.z = 100;
  t.size = 30;
  LoadList({t});
  stage->Look(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 100));
  const DWORD shader = BillboardShader;
  BillboardShader = 0;
  const wt::Picture p = stage->Frames([](IDirect3DDevice8* d) { RenderBillboards(d); }, "trees_no_shader.png", 2);
  BillboardShader = shader;
  EXPECT_LT(MeanLuma(p, 0, 0, p.width, p.height), 0.5);
  // The fill still ran once, and only once.
  EXPECT_EQ(BillboardTypes[0].triangleCount, 2);
  EXPECT_GE(BillboardFillCount, 1);
}

// The archive's tree list on the archive's ground: a belt toward the rim, feet
// on the ground, and the scene's look from a few places as the renderer draws
// it (sky, corona, trees, ground, the corona's second pass, grass).
TEST_F(SkyCoronaTrees, TheForestStandsOnTheGroundAlongTheRim) {
  uint32_t size = 0;
  uint8_t* land = stage->Extract("Data/Land.eld", &size);
  ASSERT_NE(land, nullptr);
  Land.sameDiagonal = 0;
  ASSERT_EQ(Land.Load(stage->device, "Data/Land.eld", land, size), S_OK);
  Land.LoadTextures();
  uint8_t* tga = stage->Extract("Texture/grass5.tga", &size);
  ASSERT_NE(tga, nullptr);
  GrassTexture = TextureStore.LoadFromMemory(tga, size, "grass5.tga", "Texture/", false);
  std::free(tga);
  GrassField::BuildGrid();
  GrassField::Build(stage->device);
  uint8_t* list = stage->Extract("Data/Billboard.ebl", &size);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(BillboardList::Load(stage->device, "Data/Billboard.ebl", list, size), S_OK);
  std::free(list);
  BillboardFillCount = 0;
  EXPECT_GE(BillboardCount, 110);
  EXPECT_LE(BillboardCount, 200);
  int rim = 0;
  for (int i = 0; i < BillboardCount; ++i) {
    const Billboard& b = Billboards[i];
    EXPECT_TRUE(b.type == 0 || b.type == 1) << i;
    EXPECT_GT(b.size, 5) << i;
    EXPECT_LE(std::max(std::fabs(b.x), std::fabs(b.z)), 600) << i;
    float ground = -1000;
    Land.GetHeight(b.x, &ground, b.z, 0);
    const float foot = b.y - 1.5f * b.size;
    EXPECT_LE(foot, ground) << i;
    EXPECT_GE(foot, ground - 0.1f * b.size - 4) << i;
    // Clear of the horse, the oak and the blade.
    EXPECT_GT(std::hypot(b.x + 422.2f, b.z - 7.4f), 120) << i;
    EXPECT_GT(std::hypot(b.x + 533.7f, b.z - 135.6f), 180) << i;
    EXPECT_GT(std::hypot(b.x - 225.4f, b.z - 55.4f), 150) << i;
    rim += std::max(std::fabs(b.x), std::fabs(b.z)) > 380;
  }
  EXPECT_GT(rim, 0.8 * BillboardCount);

  auto scene = [](IDirect3DDevice8* d) {
    DrawSkyAndCorona(d, 1);
    RenderBillboards(d);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    d->SetRenderState(D3DRS_AMBIENT, 0xFF7D7D7D);
    Land.Render(d);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    SunCorona.Render(d, 1);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    GrassField::Render(d, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAREF, 0x30);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  };
  struct View {
    const char* name;
    D3DXVECTOR3 eye, at;
  } views[] = {
      {"scene_toward_sun", D3DXVECTOR3(150, 130, 250), D3DXVECTOR3(-400, 110, -350)},
      {"scene_northeast", D3DXVECTOR3(-200, 120, -300), D3DXVECTOR3(400, 90, 450)},
      {"scene_east", D3DXVECTOR3(-450, 110, -60), D3DXVECTOR3(600, 90, 0)},
      {"scene_south", D3DXVECTOR3(100, 140, 300), D3DXVECTOR3(0, 80, -600)},
  };
  WindPhase = 0;
  for (const View& v : views) {
    stage->Look(v.eye, v.at);
    const wt::Picture p = stage->Frames(scene, std::string(v.name) + ".png", 2);
    ASSERT_FALSE(p.Empty());
    // Leaves in the picture's middle band, where the rim is.
    long leafy = 0;
    for (int y = p.height / 4; y < p.height * 3 / 4; y += 2)
      for (int x = 0; x < p.width; x += 2) leafy += Leafy(p.At(x, y));
    EXPECT_GT(leafy, 2000) << v.name;
  }
}

}  // namespace
