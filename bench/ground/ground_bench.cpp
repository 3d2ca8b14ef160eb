// Frames per second at 1024 x 768 on one device, interleaved over rounds:
//   ceiling   clear and present only
//   terrain   clear, the terrain (both passes), present
//   grass     clear, the grass field (12 patches in view), present
//   both      clear, terrain then grass, present
// and the load times: terrain file read and triangulation into its buffers,
// its textures, the grass grid, the grass build (blades, buffers, shader) and
// the grass texture. Prints each figure's minimum, median and maximum.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "GrassField.h"
#include "SceneGlobals.h"
#include "Terrain.h"
#include "TextureManager.h"
#include "portable/SceneRandom.h"
#include "scene_stage.h"

namespace {

// Measures how long the ground's parts take to load, then how fast they draw. The load rounds come
// first because they also fill the global terrain, grass field and grass texture that the drawing
// uses; what the last round built is what gets drawn. Fps runs one drawing function inside a fixed
// clear-and-present frame, and the state functions prepare the device before each part. Results
// gather in Figure lists whose positions must match the order in which values are pushed.
constexpr DWORD kWarmupMs = 500;
constexpr DWORD kMeasureMs = 2500;
constexpr int kRounds = 5;

// The performance counter is used for loading, where steps may be shorter than the resolution of
// GetTickCount. Its frequency is fixed while the system runs, so one query is enough.
double Seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / double(frequency.QuadPart);
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// Nothing is counted for the first 500 ms. The frame that ends the warm-up sets the mark and is
// counted, and the run stops 2500 ms after it: 500 frames in 2500 ms make 200 fps.
double Fps(IDirect3DDevice8* d, const std::function<void(IDirect3DDevice8*)>& draw) {
  long frames = 0;
  const DWORD start = GetTickCount();
  DWORD measured = 0;
  for (;;) {
    Pump();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    draw(d);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    // The wind moves by a fixed step per frame, not by elapsed time, so its motion per frame does
    // not depend on the speed being measured.
    WindPhase += 0.016;
    const DWORD now = GetTickCount();
    // Unsigned subtraction keeps the interval right even if the tick count wraps during the run.
    if (now - start < kWarmupMs) continue;
    if (!measured) measured = now;
    ++frames;
    if (now - measured >= kMeasureMs) return frames * 1000.0 / double(now - measured);
  }
}

// Device states persist between frames, and the grass sets lighting and the coordinate set of
// stage 1 the other way, so these are set again before each terrain draw.
void TerrainStates(IDirect3DDevice8* d) {
  d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_LIGHTING, TRUE);
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  d->SetRenderState(D3DRS_AMBIENT, 0xFF7D7D7D);
}
void GrassStates(IDirect3DDevice8* d) {
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  // Grass is tested against the depth already there but writes none, so in the combined frame it
  // has to come after the terrain.
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ALPHAREF, 0);
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
}

struct Figure {
  const char* name;
  const char* unit;
  std::vector<double> values;
  // Sorts a copy, so the values keep their round order. At least one value must have been pushed,
  // since front() and back() need a non-empty list.
  void Print() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    std::printf("%-26s min %9.2f  median %9.2f  max %9.2f %s\n", name, v.front(), v[v.size() / 2], v.back(), unit);
  }
};

}  // namespace

int main() {
  wt::SceneStage stage;
  if (!stage.Open()) {
    std::printf("no device\n");
    return 1;
  }
  IDirect3DDevice8* d = stage.device;
  Figure load[] = {{"terrain load", "ms", {}},       {"terrain textures", "ms", {}}, {"grass grid", "ms", {}},
                   {"grass build", "ms", {}},        {"grass texture", "ms", {}}};
  for (int round = 0; round < kRounds; ++round) {
    uint32_t size = 0;
    // Both files are extracted before the first time stamp, so unpacking them is not counted as
    // loading.
    uint8_t* bytes = stage.Extract("Data/Land.eld", &size);
    uint32_t tgaSize = 0;
    uint8_t* tga = stage.Extract("Texture/grass5.tga", &tgaSize);
    if (!bytes || !tga) return 1;
    double t0 = Seconds();
    Land.Load(d, "Data/Land.eld", bytes, size);
    double t1 = Seconds();
    Land.LoadTextures();
    double t2 = Seconds();
    // The same seed in every round makes the random sequence repeat, so the rounds time comparable
    // work.
    SceneSrand(1);
    GrassField::BuildGrid();
    double t3 = Seconds();
    GrassField::Build(d);
    double t4 = Seconds();
    GrassTexture = TextureStore.LoadFromMemory(tga, tgaSize, "grass5.tga", "Texture/", false);
    double t5 = Seconds();
    std::free(tga);
    // Neighbouring stamps bound one step each, in the order of the load table; 0.0125 s is stored
    // as 12.5 ms.
    const double times[] = {t1 - t0, t2 - t1, t3 - t2, t4 - t3, t5 - t4};
    for (int i = 0; i < 5; ++i) load[i].values.push_back(times[i] * 1000);
  }

  // Over disc A toward the knoll: the whole field's near half in view.
  stage.Look(D3DXVECTOR3(230, 110, -330), D3DXVECTOR3(230, 55, 110));
  Figure fps[] = {{"ceiling", "fps", {}}, {"terrain", "fps", {}}, {"grass", "fps", {}}, {"terrain + grass", "fps", {}}};
  Figure ratio[] = {{"terrain / ceiling", "", {}}, {"grass / ceiling", "", {}}, {"terrain + grass / ceiling", "", {}}};
  for (int round = 0; round < kRounds; ++round) {
    const double ceiling = Fps(d, [](IDirect3DDevice8*) {});
    const double terrain = Fps(d, [](IDirect3DDevice8* dev) {
      TerrainStates(dev);
      Land.Render(dev);
    });
    const double grass = Fps(d, [](IDirect3DDevice8* dev) {
      GrassStates(dev);
      GrassField::Render(dev, 1);
    });
    const double both = Fps(d, [](IDirect3DDevice8* dev) {
      TerrainStates(dev);
      Land.Render(dev);
      GrassStates(dev);
      GrassField::Render(dev, 1);
    });
    fps[0].values.push_back(ceiling);
    fps[1].values.push_back(terrain);
    fps[2].values.push_back(grass);
    fps[3].values.push_back(both);
    // Each ratio uses the ceiling from its own round: 1000 fps against a ceiling of 2000 gives
    // 0.50.
    ratio[0].values.push_back(terrain / ceiling);
    ratio[1].values.push_back(grass / ceiling);
    ratio[2].values.push_back(both / ceiling);
  }
  std::printf("1024 x 768, %d rounds of %.1f s each\n", kRounds, kMeasureMs / 1000.0);
  for (const Figure& f : fps) f.Print();
  for (const Figure& f : ratio) f.Print();
  for (const Figure& f : load) f.Print();
  stage.Close();
  return 0;
}
