// The beam, the particles and the ribbons drawn on a device at night-time
// states, each alone and then together with the blade, the ribbon knot and the
// spotlight, into screenshots of the test folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "LightBeam.h"
#include "MeshModel.h"
#include "ParticleSystem.h"
#include "Ribbon.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "portable/SceneRandom.h"
#include "scene_stage.h"

namespace {

constexpr float kFrameSteps = 0.16f;  // a 16 ms frame
const D3DXVECTOR3 kPin(228.3f, 88.55f, 60.87f);

wt::SceneStage* stage = nullptr;

TextureRef LoadTexture(const char* entry, const char* name) {
  uint32_t size = 0;
  uint8_t* data = stage->Extract(entry, &size);
  TextureRef ref;
  if (!data) return ref;
  ref = TextureStore.LoadFromMemory(data, size, name, "Texture/", false);
  free(data);
  return ref;
}

double Luma(uint32_t rgb) { return 0.3 * (rgb >> 16 & 0xFF) + 0.59 * (rgb >> 8 & 0xFF) + 0.11 * (rgb & 0xFF); }

double MeanLuma(const wt::Picture& p, int x, int y, int w, int h) {
  double m[3];
  p.Mean(x, y, w, h, m);
  return 0.3 * m[0] + 0.59 * m[1] + 0.11 * m[2];
}

// Share of pixels whose colour differs by more than 24 in some channel.
double Changed(const wt::Picture& a, const wt::Picture& b) {
  if (a.width != b.width || a.height != b.height || a.Empty()) return 0;
  long changed = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const uint32_t p = a.At(x, y), q = b.At(x, y);
      for (int s = 0; s < 24; s += 8)
        if (std::abs(int(p >> s & 0xFF) - int(q >> s & 0xFF)) > 24) {
          ++changed;
          break;
        }
    }
  return double(changed) / (a.width * a.height);
}

// Camera angles of a view from eye toward at, as the scene keeps them.
void Angles(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, float* yaw, float* pitch) {
  D3DXVECTOR3 d = at - eye;
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  *pitch = std::asin(d.y / len) / 0.017453292f;
  *yaw = std::atan2(d.z, d.x) / 0.017453292f;
}

// The beam's and particles' states of the scene at night.
void BeamStates(IDirect3DDevice8* d) {
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHAREF, 0x30);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
}

// The ribbons' states of the scene, after the blade.
void RibbonStates(IDirect3DDevice8* d) {
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
}

// The director's emission and particle step for one frame.
void EmitAndUpdate(float* accumulator) {
  *accumulator += kFrameSteps;
  if (*accumulator > 1.25f) {
    const float a = 360 * RandomUnit() * 0.017453292f;
    const float life = 260 + 32 * RandomUnit();
    const float w = 0.05f + 1.25f * RandomUnit();
    const float dx = (RandomUnit() - 0.5f) * 0.15f;
    const float dz = (RandomUnit() - 0.5f) * 0.15f;
    BeamParticles.Emit(225.4f + 15 * std::cos(a), 274.5f, 55.4f + 15 * std::sin(a), dx, -1, dz, 1, w, 0.5f * w, life,
                       255, 0.75f * life);
    *accumulator = 0;
  }
  BeamParticles.Update(kFrameSteps);
}

class SceneEffects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stage = new wt::SceneStage;
    ASSERT_TRUE(stage->Open());
    SceneSrand(20261219);
    ASSERT_TRUE(SUCCEEDED(BeamParticles.Create(stage->device)));
    BeamParticles.texture = LoadTexture("Texture/particle.tga", "particle.tga");
    ASSERT_TRUE(SUCCEEDED(SpotBeam.CreateBuffers(stage->device)));
    SpotBeam.Init(0, 0, 0);
    SpotBeam.texture = LoadTexture("Texture/Rays.BMP", "Rays.BMP");
    const D3DXVECTOR3 step(0, -0.125f, -0.8f);
    ASSERT_EQ(RibbonA.Create(32, 16, kPin, step, 0.5f, 1.0f, 0, 0, 0xFF9B9B9B), S_OK);
    RibbonA.texture = LoadTexture("Texture/Ribbon.tga", "Ribbon.tga");
    for (int i = 0; i < 16; ++i) RibbonA.particles[i * 32].fixed = 1;
    ASSERT_EQ(RibbonB.Create(32, 16, kPin, step, 0.5f, 1.0f, 0, 0, 0xFA9B9B9B), S_OK);
    RibbonB.texture = RibbonA.texture;
    for (int i = 0; i < 16; ++i) RibbonB.particles[i * 32].fixed = 1;
    ASSERT_GE(BeamParticles.texture.textureId, 0);
    ASSERT_GE(SpotBeam.texture.textureId, 0);
    ASSERT_GE(RibbonA.texture.textureId, 0);
  }
  static void TearDownTestSuite() {
    stage->Close();
    delete stage;
    stage = nullptr;
  }
};

// An archive image decoded to A8R8G8B8 in system memory, top row first.
struct Texels {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
  uint32_t At(int x, int y) const { return argb[size_t(y) * width + x]; }
};

Texels Decode(const char* entry) {
  Texels t;
  uint32_t size = 0;
  uint8_t* data = stage->Extract(entry, &size);
  if (!data) return t;
  IDirect3DTexture8* tex = nullptr;
  HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(stage->device, data, size, 0, 0, 1, 0, D3DFMT_A8R8G8B8,
                                                   D3DPOOL_SYSTEMMEM, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                   nullptr, &tex);
  free(data);
  if (FAILED(hr)) return t;
  D3DSURFACE_DESC desc;
  D3DLOCKED_RECT rect;
  if (SUCCEEDED(tex->GetLevelDesc(0, &desc)) && SUCCEEDED(tex->LockRect(0, &rect, nullptr, D3DLOCK_READONLY))) {
    t.width = int(desc.Width);
    t.height = int(desc.Height);
    for (int y = 0; y < t.height; ++y)
      for (int x = 0; x < t.width; ++x)
        t.argb.push_back(static_cast<const uint32_t*>(static_cast<const void*>(
            static_cast<const uint8_t*>(rect.pBits) + size_t(y) * rect.Pitch))[x]);
    tex->UnlockRect(0);
  }
  tex->Release();
  return t;
}

TEST_F(SceneEffects, TexturesSuitTheirDrawingStates) {
  // The glow: transparent at the border, and opaque enough over a disc to
  // pass the particles' alpha test at 100.
  const Texels glow = Decode("Texture/particle.tga");
  ASSERT_GT(glow.width, 0);
  const int n = glow.width;
  for (int i = 0; i < n; ++i)
    for (const uint32_t c : {glow.At(i, 0), glow.At(i, n - 1), glow.At(0, i), glow.At(n - 1, i)}) ASSERT_EQ(c >> 24, 0u);
  int disc = 0, passing = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double r = std::hypot(x + 0.5 - n / 2.0, y + 0.5 - n / 2.0) / (n / 2.0);
      if (r > 0.55) continue;
      ++disc;
      passing += (glow.At(x, y) >> 24) >= 100;
    }
  EXPECT_EQ(passing, disc);
  EXPECT_GE(glow.At(n / 2, n / 2) >> 24, 250u);

  // The streaks: dark down the edges and the middle (the slabs' texture
  // columns end there), light in the middle of their height, fading toward
  // both ends: to nothing at the top and above the foot, where the slabs
  // would cross the blade's hilt.
  const Texels rays = Decode("Texture/Rays.BMP");
  ASSERT_GT(rays.width, 0);
  auto column = [&](int x, int y0, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y) sum += Luma(rays.At(x, y) & 0xFFFFFF);
    return sum / (y1 - y0);
  };
  const int w = rays.width, h = rays.height;
  for (int x : {0, w / 2 - 1, w / 2, w - 1}) EXPECT_LT(column(x, 0, h), 4) << x;
  double middle = 0, top = 0, foot = 0;
  for (int x = 0; x < w; ++x) {
    middle += column(x, h * 3 / 8, h * 5 / 8);
    top += column(x, 0, h / 16);
    foot += column(x, h * 7 / 8, h);
  }
  EXPECT_GT(middle / w, 25);
  EXPECT_LT(top, middle / 20);
  EXPECT_LT(foot, middle / 20);
  // The light changes gradually across the slabs, which are large on screen:
  // no hard streak between neighbouring columns of the lit part.
  double steepest = 0;
  for (int y = h / 4; y < h * 3 / 4; ++y)
    for (int x = 0; x + 1 < w; ++x)
      steepest = std::max(steepest, std::fabs(Luma(rays.At(x + 1, y) & 0xFFFFFF) - Luma(rays.At(x, y) & 0xFFFFFF)));
  EXPECT_LT(steepest, 16);
}

TEST_F(SceneEffects, ObjectsWithoutBuffersDrawNothing) {
  // Locks of ids that hold no buffer fail: the writes and draws are skipped.
  auto particles = std::make_unique<ParticleSystem>();
  particles->WriteTemplate();
  particles->Emit(225.4f, 150, 55.4f, 0, -1, 0, 1, 5, 5, 100, 255, 75);
  auto beam = std::make_unique<LightBeam>();
  beam->Init(0, 0, 0);
  beam->Update(1, 0, 0, 0);
  auto ribbon = std::make_unique<Ribbon>();
  ribbon->Update(0.0125f);
  stage->Look(D3DXVECTOR3(225.4f + 200, 150, 55.4f), D3DXVECTOR3(225.4f, 150, 55.4f));
  const wt::Picture p = stage->Frames(
      [&](IDirect3DDevice8* d) {
        BeamStates(d);
        beam->Render(d, 1);
        particles->Render(180, 0, d, 1);
        RibbonStates(d);
        ribbon->Render(d);
      },
      "no_buffers.png");
  ASSERT_FALSE(p.Empty());
  EXPECT_LT(MeanLuma(p, 0, 0, p.width, p.height), 0.5);
  EXPECT_EQ(particles->liveCount, 0);
}

TEST_F(SceneEffects, BeamSlabsGlowAndFadeOverTheirLives) {
  const D3DXVECTOR3 eye(225.4f + 330, 190, 55.4f + 140), at(225.4f, 200, 55.4f);
  stage->Look(eye, at);
  for (int i = 0; i < 150; ++i) SpotBeam.Update(kFrameSteps, eye.x, eye.y, eye.z);
  auto draw = [](float factor) {
    return [factor](IDirect3DDevice8* d) {
      BeamStates(d);
      SpotBeam.Render(d, factor);
    };
  };
  const wt::Picture a = stage->Frames(draw(1), "beam_a.png");
  const wt::Picture half = stage->Frames(draw(0.5f), "beam_half.png");
  const wt::Picture none = stage->Frames(draw(0), "beam_off.png");
  for (int i = 0; i < 160; ++i) SpotBeam.Update(kFrameSteps, eye.x, eye.y, eye.z);
  const wt::Picture b = stage->Frames(draw(1), "beam_b.png");
  ASSERT_FALSE(a.Empty());

  // The axis and the foot of the beam on screen; a band round the axis
  // glows, the foot (the blade's hilt) and the far sides of the screen stay
  // black.
  float ax, ay, fx, fy;
  ASSERT_TRUE(stage->Project(D3DXVECTOR3(225.4f, 200, 55.4f), &ax, &ay));
  ASSERT_TRUE(stage->Project(D3DXVECTOR3(225.4f, 70, 55.4f), &fx, &fy));
  const int bx = int(ax) - 40, by = int(ay) - 100, foot = int(fy) - 30;
  const double core = MeanLuma(a, bx, by, 80, 200), low = MeanLuma(a, int(fx) - 40, foot, 80, 40);
  EXPECT_GT(core, 25) << "beam core";
  EXPECT_LT(low, core / 4) << "faded out above the foot";
  EXPECT_LT(MeanLuma(a, 0, 0, 120, a.height), 2);
  EXPECT_LT(MeanLuma(a, a.width - 120, 0, 120, a.height), 2);
  // The brightness factor scales the light; 0 adds nothing.
  const double halfCore = MeanLuma(half, bx, by, 80, 200);
  EXPECT_GT(halfCore, 0.3 * core);
  EXPECT_LT(halfCore, 0.7 * core);
  EXPECT_LT(MeanLuma(none, 0, 0, none.width, none.height), 0.5);
  // 25.6 steps later, about half a slab's life, the slabs have faded in or
  // out and some have respawned with other streaks.
  double diff = 0;
  for (int y = by; y < by + 200; ++y)
    for (int x = bx; x < bx + 80; ++x) diff += std::fabs(Luma(a.At(x, y)) - Luma(b.At(x, y)));
  EXPECT_GT(diff / (80 * 200), 0.1 * core);
}

TEST_F(SceneEffects, ParticlesFallAsSoftDots) {
  float accumulator = 0;
  for (int frame = 0; frame < 3000; ++frame) EmitAndUpdate(&accumulator);
  const D3DXVECTOR3 eye(225.4f + 85, 160, 55.4f - 10), at(225.4f, 150, 55.4f);
  float yaw, pitch;
  Angles(eye, at, &yaw, &pitch);
  stage->Look(eye, at);
  auto draw = [&](float factor) {
    return [=](IDirect3DDevice8* d) {
      BeamStates(d);
      BeamParticles.Render(yaw, pitch, d, factor);
    };
  };
  const wt::Picture p = stage->Frames(draw(1), "particles.png");
  const wt::Picture none = stage->Frames(draw(0), "particles_off.png");
  ASSERT_FALSE(p.Empty());
  EXPECT_GE(BeamParticles.liveCount, 195);

  // Every sprite in full light that is at least a few pixels wide shows a
  // bright centre and a darker rim.
  int shown = 0, bright = 0, soft = 0;
  for (const Particle& q : BeamParticles.particles) {
    if (!q.alive || q.age > q.fadeStart || q.size < 0.5f) continue;
    const D3DXVECTOR3 c(q.position.x, q.position.y, q.position.z);
    float px, py;
    if (!stage->Project(c, &px, &py) || px < 20 || py < 20 || px > p.width - 20 || py > p.height - 20) continue;
    ++shown;
    if (Luma(p.At(int(px), int(py))) > 150) ++bright;
    // A point half-way to the rim is lit less than the centre, unless another
    // sprite covers it.
    float rx, ry;
    const D3DXVECTOR3 side = c + D3DXVECTOR3(0, 0.55f * q.size, 0);
    if (stage->Project(side, &rx, &ry) && Luma(p.At(int(rx), int(ry))) < Luma(p.At(int(px), int(py)))) ++soft;
  }
  EXPECT_GE(shown, 10);
  EXPECT_GE(bright, shown * 8 / 10);
  EXPECT_GE(soft, shown * 6 / 10);
  EXPECT_LT(MeanLuma(none, 0, 0, none.width, none.height), 0.5);

  // With no particle alive nothing is drawn, and the leaving states are set.
  for (Particle& q : BeamParticles.particles) q.alive = 0;
  const wt::Picture empty = stage->Frames(draw(1), "particles_none.png");
  EXPECT_LT(MeanLuma(empty, 0, 0, empty.width, empty.height), 0.5);
  DWORD blend = 1, test = 1, zwrite = 0;
  stage->device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  stage->device->GetRenderState(D3DRS_ALPHATESTENABLE, &test);
  stage->device->GetRenderState(D3DRS_ZWRITEENABLE, &zwrite);
  EXPECT_EQ(blend, 0u);
  EXPECT_EQ(test, 0u);
  EXPECT_EQ(zwrite, 1u);
}

// A pixel of the cloth: its red weave or gold bands, dimmed by the vertex
// colour, against the dark clear.
bool ClothPixel(uint32_t c) {
  const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
  return r > 40 && r > g + g / 8 && r > b + b / 2;
}

double ClothShare(const wt::Picture& p) {
  long n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) n += ClothPixel(p.At(x, y));
  return double(n) / (p.width * p.height);
}

TEST_F(SceneEffects, RibbonsHangFromThePinAndMoveInTheWind) {
  GustActive = 1;
  GustTimer = 50;
  auto draw = [](IDirect3DDevice8* d) {
    RibbonStates(d);
    RibbonA.Render(d);
    RibbonB.Render(d);
  };
  // Seen from the side and from past their tips, streaming in the first gust
  // and 6 s later.
  const D3DXVECTOR3 sideEye(228.3f + 46, 80, 44), sideAt(228.3f, 77, 47);
  const D3DXVECTOR3 endEye(228.3f + 8, 82, 60.87f - 62), endAt(228.3f, 78, 50);
  for (int i = 0; i < 250; ++i) UpdateRibbonWind(kFrameSteps);
  stage->Look(sideEye, sideAt);
  const wt::Picture side1 = stage->Frames(draw, "ribbons_side_1.png", 3, 0xFF101418);
  float pinX, pinY;
  ASSERT_TRUE(stage->Project(D3DXVECTOR3(kPin.x, kPin.y - 0.9f, kPin.z - 0.4f), &pinX, &pinY));
  stage->Look(endEye, endAt);
  const wt::Picture end1 = stage->Frames(draw, "ribbons_end_1.png", 3, 0xFF101418);
  for (int i = 0; i < 375; ++i) UpdateRibbonWind(kFrameSteps);
  stage->Look(sideEye, sideAt);
  const wt::Picture side2 = stage->Frames(draw, "ribbons_side_2.png", 3, 0xFF101418);
  stage->Look(endEye, endAt);
  const wt::Picture end2 = stage->Frames(draw, "ribbons_end_2.png", 3, 0xFF101418);
  ASSERT_FALSE(side1.Empty());

  EXPECT_GT(ClothShare(side1), 0.03);
  EXPECT_GT(ClothShare(end1), 0.01);
  // The pinned edge stays where it was tied.
  for (const wt::Picture* p : {&side1, &side2}) {
    EXPECT_TRUE(ClothPixel(p->At(int(pinX), int(pinY)))) << std::hex << p->At(int(pinX), int(pinY));
  }
  EXPECT_GT(Changed(side1, side2), 0.01);
  EXPECT_GT(Changed(end1, end2), 0.005);
  // Seen from past the tips, A blows to one side (+x) and B to the other.
  float left = 0, right = 0;
  for (int i = 0; i < 512; ++i) {
    left = std::min(left, RibbonB.particles[i].position.x - kPin.x);
    right = std::max(right, RibbonA.particles[i].position.x - kPin.x);
  }
  EXPECT_GT(right, 1.0f);
  EXPECT_LT(left, -1.0f);
}

TEST_F(SceneEffects, TheNightGroupAroundTheBlade) {
  MeshModel blade, knot, spot;
  struct Placed {
    MeshModel* model;
    const char* entry;
    float height, c, s;
    D3DXVECTOR3 position;
  };
  const Placed placed[] = {
      {&blade, "Meshes/Tarnvel.emd", 164.8f, -0.98643f, 0.164187f, D3DXVECTOR3(222.475f, 60.8652f, 62.9201f)},
      {&knot, "Meshes/Ribbon.emd", 164.8f, -0.98643f, 0.164187f, D3DXVECTOR3(222.475f, 60.8652f, 62.9201f)},
      {&spot, "Meshes/SpotLight.emd", 521.9f, 1, 0, D3DXVECTOR3(222.475f, -43.8652f, 62.9201f)},
  };
  for (const Placed& m : placed) {
    uint32_t size = 0;
    uint8_t* bytes = stage->Extract(m.entry, &size);
    ASSERT_NE(bytes, nullptr) << m.entry;
    ASSERT_EQ(m.model->LoadModel(m.entry, bytes, size), 0) << m.entry;
    m.model->LoadTextures();
    m.model->FitHeight(m.height);
    m.model->SetRotationMatrix(D3DXMATRIX(m.c, 0, -m.s, 0, 0, 1, 0, 0, m.s, 0, m.c, 0, 0, 0, 0, 1));
    m.model->SetPosition(m.position.x, m.position.y, m.position.z);
  }
  float accumulator = 0;
  for (int frame = 0; frame < 3000; ++frame) {
    EmitAndUpdate(&accumulator);
    SpotBeam.Update(kFrameSteps, 0, 0, 0);
    UpdateRibbonWind(kFrameSteps);
  }
  const D3DXVECTOR3 eye(225.4f + 125, 100, 55.4f + 30), at(226, 90, 56);
  float yaw, pitch;
  Angles(eye, at, &yaw, &pitch);
  stage->Look(eye, at);
  auto draw = [&](IDirect3DDevice8* d) {
    // Spotlight, blade, ribbons, beam and particles in the scene's order and
    // night-time states (the darkness quad left out: the clear is dark).
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_AMBIENT, 0xFF4B4B4B);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    spot.translucent = 1;
    spot.Render(d);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    blade.Render(d);
    knot.Render(d);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    RibbonA.Render(d);
    RibbonB.Render(d);
    BeamStates(d);
    SpotBeam.Render(d, 1);
    BeamParticles.Render(yaw, pitch, d, 1);
  };
  const wt::Picture p = stage->Frames(draw, "night_group.png", 3, 0xFF06080C);
  ASSERT_FALSE(p.Empty());
  // The ribbons are a small strip at this distance.
  EXPECT_GT(ClothShare(p), 0.001);
  EXPECT_GT(MeanLuma(p, 0, 0, p.width, p.height), 5);
}

}  // namespace
