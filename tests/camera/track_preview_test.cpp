// Previews of the shipped camera tracks in the scene: each track flown as the
// director flies it, frames taken along it and put together into one contact
// sheet per track (track_NN.png in the test's folder; the dusk and dawn
// tracks by day and by night). The scene is drawn in the saver's order with
// the saver's states from the scene objects and models of archive 453. Every
// eye stays above the ground the terrain reports, every frame shows a scene
// rather than one flat colour, and every night frame shows the beam.
#include <d3d8.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Billboards.h"
#include "CameraTracks.h"
#include "Corona.h"
#include "GrassField.h"
#include "LightBeam.h"
#include "MathHelpers.h"
#include "MeshModel.h"
#include "ParticleSystem.h"
#include "Ribbon.h"
#include "SceneGlobals.h"
#include "SkyBox.h"
#include "Terrain.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "portable/SceneRandom.h"
#include "scene_stage.h"

namespace {

constexpr float kFrameMs = 50;
constexpr int kFramesPerTrack = 5;
constexpr float kDeg = 0.017453292f;

// Rises linearly from 0 at a to 1 at b and is clamped outside: Ramp(3000, 1500, 4500) is 0.5. With
// a equal to b it becomes a step, and the division is not reached.
float Ramp(float t, float a, float b) { return t < a ? 0 : (t >= b ? 1 : (t - a) / (b - a)); }

// Placement of one mesh: it is scaled to height, turned about the vertical axis by the angle whose
// cosine is c and sine is s, then moved to x, y, z.
struct Model {
  const char* entry;
  float height, c, s, x, y, z;
  MeshModel mesh;
};

// Holds what one picture needs. Load runs once, Step moves wind, beam and particles on, View sets
// the camera, and Draw renders. View also keeps eye and angles: the next Step passes the eye to
// the beam, and Draw uses the angles for the blade's reflection and the particles.
class Preview {
 public:
  explicit Preview(wt::SceneStage& stage) : stage_(stage), d_(stage.device) {}

  // Fills the global scene objects from the archive. Most entries that cannot be extracted are
  // skipped without an error, so a missing one shows up only in the pictures or in the test's
  // later checks.
  void Load() {
    uint32_t size = 0;
    if (uint8_t* grass = stage_.Extract("Texture/grass5.tga", &size)) {
      GrassTexture = TextureStore.LoadFromMemory(grass, size, "grass5.tga", "Texture/", false);
      std::free(grass);
    }
    BeamParticles.Create(d_);
    if (uint8_t* p = stage_.Extract("Texture/particle.tga", &size)) {
      BeamParticles.texture = TextureStore.LoadFromMemory(p, size, "particle.tga", "Texture/", false);
      std::free(p);
    }
    LoadBillboardTypes(&stage_.archive);
    SpotBeam.CreateBuffers(d_);
    SpotBeam.Init(0, 0, 0);
    if (uint8_t* p = stage_.Extract("Texture/Rays.BMP", &size)) {
      SpotBeam.texture = TextureStore.LoadFromMemory(p, size, "Rays.BMP", "Texture/", false);
      std::free(p);
    }
    Ribbon* ribbons[2] = {&RibbonA, &RibbonB};
    for (int i = 0; i < 2; ++i) {
      // Both ribbons hang from the same point with the same settings and differ only in colour
      // alpha, 0xfa against 0xff.
      ribbons[i]->Create(32, 16, D3DXVECTOR3(228.3f, 88.55f, 60.87f), D3DXVECTOR3(0, -0.125f, -0.8f), 0.5f, 1.0f, 0,
                         0, i ? 0xfa9b9b9b : 0xff9b9b9b);
      // Pins the first of the 32 particles in each of the 16 rows, at indices 0, 32, up to 480.
      // These hold the ribbon in place while the wind moves the rest.
      for (int r = 0; r < 16; ++r) ribbons[i]->particles[size_t(32 * r)].fixed = 1;
    }
    if (uint8_t* p = stage_.Extract("Texture/Ribbon.tga", &size)) {
      RibbonA.texture = TextureStore.LoadFromMemory(p, size, "Ribbon.tga", "Texture/", false);
      RibbonB.texture = RibbonA.texture;
      std::free(p);
    }
    for (Model& m : models_) {
      if (uint8_t* p = stage_.Extract(m.entry, &size)) {
        m.mesh.LoadModel(m.entry, p, size);
        m.mesh.LoadTextures();
      }
      m.mesh.FitHeight(m.height);
      // A rotation about y in Direct3D's row-vector layout. It keeps the mesh's size only while c
      // * c + s * s is 1, so the two table values must be changed together.
      D3DXMATRIX r(m.c, 0, -m.s, 0, 0, 1, 0, 0, m.s, 0, m.c, 0, 0, 0, 0, 1);
      m.mesh.SetRotationMatrix(r);
      m.mesh.SetPosition(m.x, m.y, m.z);
    }
    if (uint8_t* p = stage_.Extract("Texture\\Env_cubemap.dds", &size)) {
      D3DXCreateCubeTextureFromFileInMemoryEx(d_, p, size, 0, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                              D3DX_DEFAULT, 0, nullptr, nullptr, &cube_);
      std::free(p);
    }
    Land.sameDiagonal = 0;
    if (uint8_t* p = stage_.Extract("Data/Land.eld", &size)) Land.Load(d_, "Data/Land.eld", p, size);
    Land.LoadTextures();
    GrassField::BuildGrid();
    GrassField::Build(d_);
    if (uint8_t* p = stage_.Extract("Data/Billboard.ebl", &size)) {
      BillboardList::Load(d_, "Data/Billboard.ebl", p, size);
      std::free(p);
    }
    SunCorona.CreateQuad(d_);
    SunCorona.Load();
    SunCorona.azimuth = 225;
    SunCorona.elevation = 20;
    SunCorona.distance = 100;
    Sky.CreateGeometry(d_);
    Sky.setCount = 1;
    const char* faces[6] = {"Texture/dovezarize_dn.jpg", "Texture/dovezarize_up.jpg", "Texture/dovezarize_ft.jpg",
                            "Texture/dovezarize_lf.jpg", "Texture/dovezarize_rt.jpg", "Texture/dovezarize_bk.jpg"};
    for (int f = 0; f < 6; ++f) CopyBounded(Sky.sets[0].faces[f].fileName, 128, faces[f]);
    Sky.LoadTextures(d_);
    if (uint8_t* p = stage_.Extract("Data/Cam_Tracks.evd", &size)) {
      CamTracks.Load("Data/Cam_Tracks.evd", p, size);
      std::free(p);
    }
    if (uint8_t* p = stage_.Extract("shaders\\BillBoard.vsh", &size)) {
      CreateBillboardShader(d_, p, size);
      std::free(p);
    }
    ResourceId quad;
    // Four vertices for the darkness overlay, ordered as a triangle strip. They all start at one
    // point; Draw sets the quad's rectangle and colour each frame through WriteScreenQuad.
    BufferStore.CreateVertices(quad.id, kScreenVertexFvf, 4);
    ScreenVertex v[4];
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) v[i] = ScreenVertex(D3DXVECTOR3(0, 0, 0.99f), 0.5f, uv[i][0], uv[i][1], 0xffffffff);
    BufferStore.FillVertices(quad.id, v, sizeof v);
    overlay_ = quad.id;
    FillBillboardTemplate();
    CamTracks.useTargets = 1;
  }

  // One frame of the script's work that the picture needs: wind, beam,
  // ribbons and particles at the time of day.
  void Step(float ms) {
    // Converts milliseconds to the scene's time unit, the same one the tracks use: 50 ms is 0.5.
    const float step = ms * 0.01f;
    SpotBeam.Update(step, eye_.x, eye_.y, eye_.z);
    UpdateRibbonWind(step);
    WindPhase += 0.1 * step;
    emission_ += step;
    // At 0.5 a frame the sum passes 1.25 on the third frame, so one particle is emitted every 150
    // ms. The remainder is dropped, so another frame length changes the rate.
    if (emission_ > 1.25f) {
      // The order of these random draws matters: with the fixed seed, moving or adding one changes
      // each later particle and so the pictures.
      const float a = 360 * RandomUnit() * kDeg, life = 260 + 32 * RandomUnit(), w = 0.05f + 1.25f * RandomUnit();
      const float dx = (RandomUnit() - 0.5f) * 0.15f, dz = (RandomUnit() - 0.5f) * 0.15f;
      // Starts the particle on a circle of radius 15 around the beam's axis, at the top, moving
      // down with a slight sideways drift.
      BeamParticles.Emit(225.4f + 15 * std::cos(a), 274.5f, 55.4f + 15 * std::sin(a), dx, -1, dz, 1, w, 0.5f * w,
                         life, 255, 0.75f * life);
      emission_ = 0;
    }
    BeamParticles.Update(step);
  }

  void View(const Vec3& eye, float yaw, float pitch) {
    eye_ = eye;
    yaw_ = yaw;
    pitch_ = pitch;
    const float y = yaw * kDeg, p = pitch * kDeg;
    // Yaw 0 looks along +x and yaw 90 along +z; positive pitch looks up. The test's asin and atan2
    // invert exactly this formula, so the two must change together.
    const D3DXVECTOR3 e(eye.x, eye.y, eye.z), at(eye.x + std::cos(y) * std::cos(p), eye.y + std::sin(p),
                                                 eye.z + std::sin(y) * std::cos(p));
    stage_.Look(e, at);
  }

  // The scene in the saver's order at day/night time t (ms).
  void Draw(float t) {
    // Render states stay set on the device until they are changed, so each block below builds on
    // the ones before it. Moving a block means checking which states it inherits.
    IDirect3DDevice8* d = d_;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->SetRenderState(D3DRS_FOGENABLE, 0);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    // The sky is drawn without the depth test, so it leaves no depth behind and all that follows
    // can cover it.
    d->SetRenderState(D3DRS_ZENABLE, 0);
    Sky.Render(d, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // The corona has full strength by day (t = 0) and is gone from t = 5000 on.
    SunCorona.Render(d, 1 - Ramp(t, 0, 5000));
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    // The alpha test drops whole pixels below the reference of 48 out of 255. Cut-out billboards
    // therefore need no blending and no sorting by distance.
    d->SetRenderState(D3DRS_ALPHAREF, 0x30);
    RenderBillboards(d);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d->SetRenderState(D3DRS_LIGHTING, 1);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    d->SetRenderState(D3DRS_AMBIENT, 0xFF7D7D7D);
    Land.Render(d);
    d->SetRenderState(D3DRS_AMBIENT, 0xFF050505);
    models_[5].mesh.Render(d);  // oak
    models_[0].mesh.Render(d);  // horse
    // Darkness.
    d->SetRenderState(D3DRS_AMBIENT, 0xFF4B4B4B);
    // Takes alpha from the vertex colour alone. No texture is bound for the overlay, so the quad's
    // own alpha decides how dark the scene gets.
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    // With depth test and depth writes off, the overlay covers all that is drawn so far but leaves
    // the depth buffer as it was, so the blade and ribbons are still hidden correctly by land and
    // trees.
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTexture(0, nullptr);
    // Black with alpha from 0 to 195: t = 0 leaves the picture unchanged, t = 2500 gives 97, and
    // from 5000 on it stays at 195, which leaves about a quarter of the light. What is drawn later
    // is not darkened.
    BufferStore.WriteScreenQuad(overlay_, 0, 0, 2, 2, DWORD(int(195 * Ramp(t, 0, 5000))) << 24, 0, 0, 1, 1);
    if (SUCCEEDED(BufferStore.BindVertices(0, overlay_))) d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    // Spotlight.
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    // The light cone's strength travels in the alpha of the texture factor, which is multiplied by
    // the texture's alpha below. It is 0 up to t = 1500 and 255 from 4500 on.
    d->SetRenderState(D3DRS_TEXTUREFACTOR, DWORD(int(255 * Ramp(t, 1500, 4500))) << 24 | 0xFFFFFF);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // The cone must not write depth, or the blade standing inside it, which is drawn next, would
    // be hidden.
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    models_[4].mesh.translucent = 1;
    models_[4].mesh.Render(d);
    // Blade with its reflection.
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_LIGHTING, 1);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADDSMOOTH);
    // Stage 1 takes the reflection vector as its texture coordinate. Direct3D gives it in camera
    // space, so the matrix below turns it by the view's yaw and pitch; without that the reflection
    // would stick to the camera. A cube map needs all three components, hence COUNT3.
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    d->SetTexture(1, cube_);
    const float y = yaw_ * kDeg, p = pitch_ * kDeg;
    D3DXMATRIX a(std::cos(y), 0, std::sin(y), 0, 0, 1, 0, 0, -std::sin(y), 0, std::cos(y), 0, 0, 0, 0, 1);
    D3DXMATRIX b(std::cos(p), 0, -std::sin(p), 0, 0, 1, 0, 0, std::sin(p), 0, std::cos(p), 0, 0, 0, 0, 1), ab;
    MatrixMultiply(&ab, &a, &b);
    d->SetTransform(D3DTS_TEXTURE1, &ab);
    d->SetRenderState(D3DRS_SPECULARENABLE, 1);
    models_[1].mesh.Render(d);
    d->SetRenderState(D3DRS_SPECULARENABLE, 0);
    // Puts stage 1 back to plain modulation with ordinary coordinates, so that the ribbon mesh and
    // the ribbons do not pick up the blade's reflection.
    d->SetTexture(1, nullptr);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    // Ribbons.
    models_[2].mesh.Render(d);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    RibbonA.Render(d);
    RibbonB.Render(d);
    // Corona again, grass, beam and particles.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // From here colours are added to the picture, so glow, beam and particles can only brighten
    // it. They write no depth and so do not cut each other out.
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    SunCorona.Render(d, 1 - Ramp(t, 0, 5000));
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    GrassField::Render(d, 1 - Ramp(t, 0, 4000));
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    d->SetRenderState(D3DRS_ALPHAREF, 0x30);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    SpotBeam.Render(d, Ramp(t, 0, 4000));
    // The particles reach full strength at t = 2000, before the beam does at 4000.
    BeamParticles.Render(yaw_, pitch_, d, Ramp(t, 0, 2000));
    // The next call to Draw relies on this: it draws billboards and land without turning depth
    // writes on itself, and they would leave no depth if the particles' setting stayed.
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  }

 private:
  // Only a reference, so the stage must outlive the preview. The device pointer is copied in the
  // constructor, so the stage must be open before a Preview is made.
  wt::SceneStage& stage_;
  IDirect3DDevice8* d_;
  IDirect3DCubeTexture8* cube_ = nullptr;
  int overlay_ = -1;
  float emission_ = 0;
  Vec3 eye_;
  float yaw_ = 0, pitch_ = 0;
  // Draw picks meshes by their index here, so the order must not change. The entries that share
  // one rotation and position line up as a single object at the beam.
  Model models_[6] = {
      {"Meshes/Horse.emd", 92, 0.00785366f, 0.99997f, -422.248f, 79.8004f, 7.354f, {}},
      {"Meshes/Tarnvel.emd", 164.8f, -0.98643f, 0.164187f, 222.475f, 60.8652f, 62.9201f, {}},
      {"Meshes/Ribbon.emd", 164.8f, -0.98643f, 0.164187f, 222.475f, 60.8652f, 62.9201f, {}},
      {"Meshes/Crow.emd", 164.8f, -0.98643f, 0.164187f, 222.475f, 60.8652f, 62.9201f, {}},
      {"Meshes/SpotLight.emd", 521.9f, 1, 0, 222.475f, -43.8652f, 62.9201f, {}},
      {"Meshes/oak.emd", 521.9f, -0.568565f, -0.822646f, -533.706f, 214.096f, 135.629f, {}},
  };
};

// Seconds the track takes at 50 ms frames.
double Duration(int track) {
  // Copies only the track set part of the global, so the trial flight does not move CamTracks
  // itself.
  auto copy = std::make_unique<CameraTrackSet>(static_cast<const CameraTrackSet&>(CamTracks));
  copy->StartTrack(track, 0);
  double seconds = 0;
  // The limit of 300 seconds, or 6000 frames, ends the loop for a track that does not report
  // finished. The frame on which the track finishes is not counted.
  while (seconds < 300) {
    copy->Advance(kFrameMs * 0.01f);
    if (copy->finished) break;
    seconds += kFrameMs / 1000;
  }
  return seconds;
}

// The brightest pixel's mean channel.
int Brightest(const wt::Picture& p) {
  int best = 0;
  // Averages the three channels of each pixel in whole numbers, so a pure red pixel counts as 85
  // and only near-white ones reach the test's limit of 200. An empty picture gives 0.
  for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) best = std::max(best, (p.rgb[i] + p.rgb[i + 1] + p.rgb[i + 2]) / 3);
  return best;
}

// Standard deviation of the pixels' grey values: 0 for one flat colour, and 6 for a picture half
// at 0 and half at 12. It divides by the pixel count, so the caller must rule out an empty picture
// first.
double Spread(const wt::Picture& p) {
  double sum = 0, sum2 = 0;
  const size_t n = size_t(p.width) * size_t(p.height);
  for (size_t i = 0; i < n; ++i) {
    const double v = (p.rgb[3 * i] + p.rgb[3 * i + 1] + p.rgb[3 * i + 2]) / 3.0;
    sum += v;
    sum2 += v * v;
  }
  const double mean = sum / double(n);
  // Rounding can make the difference slightly negative for a flat picture; without the max the
  // root would be NaN.
  return std::sqrt(std::max(0.0, sum2 / double(n) - mean * mean));
}

}  // namespace

TEST(TrackPreviews, EveryTrackShowsTheScene) {
  wt::SceneStage stage;
  ASSERT_TRUE(stage.Open());
  // Seeded before Load and the first Step, so that whatever draws from the scene's random numbers
  // repeats from run to run.
  SceneSrand(7);
  auto preview = std::make_unique<Preview>(stage);
  preview->Load();
  // Tracks are sorted into day, night and twilight by number below, which needs numbers up to 15
  // to exist.
  ASSERT_GE(CamTracks.trackCount, 16);
  // Particles in the beam before the first night frame.
  for (int i = 0; i < 2000; ++i) preview->Step(kFrameMs);
  for (int t = 0; t < CamTracks.trackCount; ++t) {
    const double seconds = Duration(t);
    const bool twilight = t >= 7 && t <= 9;
    for (int night = 0; night < 2; ++night) {
      // Tracks 7 to 9 run in both passes, 10 to 15 only in the night pass and the others only by
      // day. Track 12, for example, is skipped while night is 0.
      if (!twilight && night != (t >= 10 && t <= 15 ? 1 : 0)) continue;
      const CameraTrack& track = CamTracks.tracks[t];
      // Restarts the track for each pass, since a twilight track has already been flown once by
      // day.
      CamTracks.StartTrack(t, 0);
      Vec3 lookPoint = CamTracks.position;
      std::vector<std::string> frames;
      double clock = 0;
      for (int f = 0; f < kFramesPerTrack; ++f) {
        // Spreads the frames evenly and stops 0.1 s, or two steps, before the end, so the last
        // picture is taken while the track is still running. A track of 10 s is sampled at 0,
        // 2.475, 4.95, 7.425 and 9.9 s.
        const double at = (seconds - 0.1) * f / (kFramesPerTrack - 1);
        while (clock < at) {
          if (track.eyeAtTarget) CamTracks.position = lookPoint;
          CamTracks.Advance(kFrameMs * 0.01f);
          lookPoint = CamTracks.position;
          preview->Step(kFrameMs);
          // With eyeAtTarget the roles swap: the eye stands at the target of the segment's first
          // key (3 * segment, so key 6 for segment 2), and the point moving along the curve is
          // what it looks at.
          const Vec3 at = track.eyeAtTarget ? track.keys[3 * CamTracks.currentSegment].target : CamTracks.position;
          // Starts far below any ground, so where GetHeight writes no height the check passes.
          float ground = -1e9f;
          Land.GetHeight(at.x, &ground, at.z, 0);
          // Checked at every step and not only in the five pictures, so a short dip between them
          // is caught too.
          ASSERT_GT(at.y - ground, 20) << "track " << t << " at " << clock << " s";
          clock += kFrameMs / 1000;
        }
        Vec3 eye = CamTracks.position;
        float yaw = CamTracks.yaw, pitch = CamTracks.pitch;
        if (track.eyeAtTarget) {
          eye = track.keys[3 * CamTracks.currentSegment].target;
          // Turns the direction from eye to look point back into angles in degrees, the reverse of
          // View: a direction straight along +z gives pitch 0 and yaw 90.
          const Vec3 dir = lookPoint - eye;
          pitch = std::asin(dir.y / Length(dir)) / kDeg;
          yaw = std::atan2(dir.z, dir.x) / kDeg;
        }
        preview->View(eye, yaw, pitch);
        char name[64];
        std::snprintf(name, sizeof name, "track_%02d_%s_%d.png", t, night ? "night" : "day", f);
        for (int i = 0; i < 3; ++i) {  // the screenshot sees a frame a little after it is presented
          stage.device->BeginScene();
          // 20000 lies beyond the end of every ramp in Draw, so night is fully dark with the beam
          // at full strength; 0 is full day.
          preview->Draw(night ? 20000.0f : 0.0f);
          stage.device->EndScene();
          stage.device->Present(nullptr, nullptr, nullptr, nullptr);
          Sleep(10);
        }
        const wt::Picture picture = wt::Screenshot(name);
        // Must come before Spread, which divides by the number of pixels.
        ASSERT_FALSE(picture.Empty());
        EXPECT_GT(Spread(picture), 6) << name << ": one flat colour";
        if (night) EXPECT_GT(Brightest(picture), 200) << name << ": no beam";
        frames.push_back(wt::TestFile(name));
      }
      std::string command = "montage";
      for (const std::string& f : frames) command += " '" + wt::UnixPath(f) + "'";
      char sheet[64];
      // Only twilight tracks get a suffix: they make two sheets, and the night one would otherwise
      // overwrite the day one.
      std::snprintf(sheet, sizeof sheet, "track_%02d%s.png", t, twilight ? (night ? "_night" : "_day") : "");
      command += " -tile " + std::to_string(kFramesPerTrack) + "x1 -geometry 400x300+4+4 -background '#202020' '" +
                 wt::UnixPath(wt::TestFile(sheet)) + "'";
      // The sheet is put together by the external montage command, so the test also fails where
      // that cannot be run, even if all frames are good.
      EXPECT_TRUE(wt::RunUnix(command, 60000)) << sheet;
      std::printf("track %2d %-5s %5.1f s\n", t, night ? "night" : "day", seconds);
    }
  }
  stage.Close();
}
