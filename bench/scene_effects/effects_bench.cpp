// The per-frame work of the ribbons (wind, both cloth steps over every spring,
// the vertex positions), of the particles (the scene's emission, the step and
// the sprite fill of some 215 live particles) and of the beam (aging, respawns
// and the ten slabs' brightness), each timed over many 16 ms frames and shown
// as a share of a 16 ms frame budget. Under Wine the same work runs a second
// time through the scene objects and their vertex buffers on a device.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "portable/LightBeamSimulation.h"
#include "portable/ParticleSimulation.h"
#include "portable/RibbonCloth.h"
#include "portable/SceneRandom.h"

#ifdef _WIN32
#include "LightBeam.h"
#include "ParticleSystem.h"
#include "Ribbon.h"
#include "VertexBufferManager.h"
#include "test_device.h"
#endif

namespace {

constexpr float kStep = 0.16f;  // a 16 ms frame in steps
constexpr double kBudgetUs = 16000.0;
constexpr int kFrames = 4000;
constexpr int kRounds = 7;

struct Figures {
  double min, median, max;  // microseconds per frame
};

// Runs frame(i) kFrames times per round; the per-frame mean of each round.
Figures Time(const std::function<void(int)>& frame) {
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) frame(i);
    const auto t1 = std::chrono::steady_clock::now();
    rounds.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / kFrames);
  }
  std::sort(rounds.begin(), rounds.end());
  return {rounds.front(), rounds[rounds.size() / 2], rounds.back()};
}

void Report(const char* what, const Figures& f) {
  std::printf("%-44s %8.2f us/frame (min %.2f, max %.2f)  %7.4f %% of 16 ms (%.4f..%.4f)\n", what, f.median, f.min,
              f.max, 100 * f.median / kBudgetUs, 100 * f.min / kBudgetUs, 100 * f.max / kBudgetUs);
}

template <class Emitter>
void SceneEmission(float* accumulator, Emitter&& emit) {
  *accumulator += kStep;
  if (*accumulator > 1.25f) {
    const float a = 360 * RandomUnit() * 0.017453292f;
    const float life = 260 + 32 * RandomUnit();
    const float w = 0.05f + 1.25f * RandomUnit();
    const float dx = (RandomUnit() - 0.5f) * 0.15f;
    const float dz = (RandomUnit() - 0.5f) * 0.15f;
    emit(225.4f + 15 * std::cos(a), 274.5f, 55.4f + 15 * std::sin(a), dx, -1.0f, dz, 1.0f, w, 0.5f * w, life, 255.0f,
         0.75f * life);
    *accumulator = 0;
  }
}

const Vec3 kPin(228.3f, 88.55f, 60.87f), kGridStep(0, -0.125f, -0.8f);

void InMemory() {
  SceneSrand(1);
  // Ribbons: wind, two steps, positions into two vertex arrays.
  RibbonCloth a, b;
  a.Build(32, 16, kPin, kGridStep);
  b.Build(32, 16, kPin, kGridStep);
  for (int i = 0; i < 16; ++i) a.particles[i * 32].fixed = b.particles[i * 32].fixed = 1;
  std::vector<LitVertexData> va(a.VertexCount()), vb(b.VertexCount());
  int springs = 0;
  for (const RibbonParticle& p : a.particles) springs += p.springCount;
  Report("ribbons: wind + 2 steps + positions", Time([&](int) {
           const float s = ApplyRibbonWind(a, b, kStep);
           a.Step(s);
           b.Step(s);
           a.WritePositions(va.data());
           b.WritePositions(vb.data());
         }));
  std::printf("  (2 x %d particles, 2 x %d springs, 2 x %zu vertices)\n", a.particleCount, springs, va.size());

  // Particles: warm up to the scene's steady state, then emission, step, fill.
  auto particles = std::make_unique<ParticleSimulation>();
  particles->WriteTemplate();
  std::vector<LitVertexData> sprites(3000);
  float accumulator = 0;
  auto emit = [&](float x, float y, float z, float dx, float dy, float dz, float sp, float s0, float s1, float l,
                  float al, float f) { particles->Emit(x, y, z, dx, dy, dz, sp, s0, s1, l, al, f); };
  for (int i = 0; i < 3000; ++i) {
    SceneEmission(&accumulator, emit);
    particles->Update(kStep);
  }
  Report("particles: emission + step + sprite fill", Time([&](int) {
           SceneEmission(&accumulator, emit);
           particles->Update(kStep);
           particles->FillSprites(200, -10, 1, sprites.data(), 3000);
         }));
  std::printf("  (%d live particles)\n", particles->liveCount);

  // Beam: aging and respawns, the slabs' brightness and respawned geometry.
  LightBeamSimulation beam;
  beam.SpawnAll();
  LitVertexData slab[4];
  volatile int sink = 0;
  Report("beam: aging + brightness of 10 slabs", Time([&](int) {
           beam.Age(kStep);
           for (LightBeamSlab& s : beam.slabs) {
             if (s.geometryPending) {
               LightBeamSimulation::SlabVertices(s, slab);
               s.geometryPending = 0;
             }
             sink = sink + LightBeamSimulation::GreyLevel(s, 1);
           }
         }));
}

#ifdef _WIN32
void OnDevice() {
  wt::TestDevice t;
  t.OpenWindow("effects_bench", "bench", WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
  if (!t.OpenD3D() || FAILED(t.CreateDevice(wt::PresentParameters(t.window, 640, 480, D3DFMT_X8R8G8B8, false)))) {
    std::printf("scene_effects_bench: no Direct3D device, buffer figures left out\n");
    return;
  }
  IDirect3DDevice8* dev = t.device;
  BufferStore.SetDevice(dev, t.window);
  SceneSrand(1);
  const D3DXVECTOR3 pin(kPin.x, kPin.y, kPin.z), step(kGridStep.x, kGridStep.y, kGridStep.z);
  RibbonA.Create(32, 16, pin, step, 0.5f, 1, 0, 0, 0xFF9B9B9B);
  RibbonB.Create(32, 16, pin, step, 0.5f, 1, 0, 0, 0xFA9B9B9B);
  for (int i = 0; i < 16; ++i) RibbonA.particles[i * 32].fixed = RibbonB.particles[i * 32].fixed = 1;
  Report("device: UpdateRibbonWind (2 buffer writes)", Time([&](int) { UpdateRibbonWind(kStep); }));

  BeamParticles.Create(dev);
  float accumulator = 0;
  auto emit = [](float x, float y, float z, float dx, float dy, float dz, float sp, float s0, float s1, float l,
                 float al, float f) { BeamParticles.Emit(x, y, z, dx, dy, dz, sp, s0, s1, l, al, f); };
  for (int i = 0; i < 3000; ++i) {
    SceneEmission(&accumulator, emit);
    BeamParticles.Update(kStep);
  }
  // Render's fill and draw of every frame, between BeginScene and EndScene;
  // the frame is presented every 100 frames.
  Report("device: particles emit + Update + Render", Time([&](int i) {
           SceneEmission(&accumulator, emit);
           BeamParticles.Update(kStep);
           dev->BeginScene();
           BeamParticles.Render(200, -10, dev, 1);
           dev->EndScene();
           if (i % 100 == 99) dev->Present(nullptr, nullptr, nullptr, nullptr);
         }));

  SpotBeam.CreateBuffers(dev);
  SpotBeam.Init(0, 0, 0);
  Report("device: beam Update + Render (10 slabs)", Time([&](int i) {
           SpotBeam.Update(kStep, 0, 0, 0);
           dev->BeginScene();
           SpotBeam.Render(dev, 1);
           dev->EndScene();
           if (i % 100 == 99) dev->Present(nullptr, nullptr, nullptr, nullptr);
         }));
}
#endif

}  // namespace

int main() {
#ifdef _WIN32
  std::printf("scene_effects_bench under Wine (MinGW-w64 build)\n");
#else
  std::printf("scene_effects_bench native\n");
#endif
  InMemory();
#ifdef _WIN32
  OnDevice();
#endif
  return 0;
}
