// At 1024 x 768, full screen, in one run: frames per second of a loop that only
// clears and presents (the platform's ceiling) and of the same loop drawing the
// sky, the sky and the corona, the billboard trees, and all three, measured in
// turn over several rounds; the ratio to the ceiling is taken round by round.
// Then the load time of each object: the six sky pictures, the corona, the two
// tree pictures with their buffers, the shader, and the billboards' one-time
// fill.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "Billboards.h"
#include "Corona.h"
#include "SceneGlobals.h"
#include "SkyBox.h"
#include "TextureManager.h"
#include "scene_stage.h"

namespace {

constexpr DWORD kWarmupMs = 500;
constexpr DWORD kMeasureMs = 2500;
constexpr int kRounds = 5;

double Now() {
  LARGE_INTEGER c, f;
  QueryPerformanceCounter(&c);
  QueryPerformanceFrequency(&f);
  return double(c.QuadPart) / double(f.QuadPart);
}

double Fps(wt::SceneStage& stage, const std::function<void(IDirect3DDevice8*)>& draw) {
  IDirect3DDevice8* d = stage.device;
  long frames = 0;
  const DWORD start = GetTickCount();
  DWORD measured = 0;
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    draw(d);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    WindPhase += 0.016;
    const DWORD now = GetTickCount();
    if (now - start < kWarmupMs) continue;
    if (!measured) measured = now;
    ++frames;
    if (now - measured >= kMeasureMs) break;
  }
  return frames * 1000.0 / (GetTickCount() - measured);
}

struct Range {
  std::vector<double> v;
  void Add(double x) { v.push_back(x); }
  void Print(const char* what, const char* unit) {
    std::sort(v.begin(), v.end());
    std::printf("%-34s median %8.3f %s (min %.3f, max %.3f, %zu runs)\n", what, v[v.size() / 2], unit, v.front(),
                v.back(), v.size());
  }
};

void SkyStates(IDirect3DDevice8* d) {
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
}

void DrawSky(IDirect3DDevice8* d) {
  SkyStates(d);
  Sky.Render(d, 0);
}

void DrawCorona(IDirect3DDevice8* d) {
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  SunCorona.Render(d, 1);
}

void DrawTrees(IDirect3DDevice8* d) { RenderBillboards(d); }

void NameSky() {
  Sky.setCount = 1;
  const char* names[6] = {"Texture/dovezarize_dn.jpg", "Texture/dovezarize_up.jpg", "Texture/dovezarize_ft.jpg",
                          "Texture/dovezarize_lf.jpg", "Texture/dovezarize_rt.jpg", "Texture/dovezarize_bk.jpg"};
  for (int f = 0; f < 6; ++f) {
    Sky.sets[0].faces[f] = TextureRef();
    CopyBounded(Sky.sets[0].faces[f].fileName, 128, names[f]);
  }
}

}  // namespace

int main() {
  wt::SceneStage stage;
  if (!stage.Open(1024, 768)) {
    std::printf("scene_sky_bench: no device or no media archive\n");
    return 1;
  }
  std::printf("scene_sky_bench under Wine, 1024 x 768\n");

  // Loading, each step timed over several runs (the texture store keeps the
  // pictures of every run; the sky reloads with de-duplication off by clearing
  // its names).
  Range skyLoad, coronaLoad, treeLoad, shaderLoad, listLoad, fill;
  uint32_t listSize = 0;
  uint8_t* list = stage.Extract("Data/Billboard.ebl", &listSize);
  std::vector<uint8_t> fallback;
  if (!list) {
    // Without the archive's list: 150 trees on a ring round the eye.
    fallback.resize(4 + 20 * 150);
    int32_t n = 150;
    std::memcpy(fallback.data(), &n, 4);
    for (int i = 0; i < n; ++i) {
      float a = i * 6.2831853f / n, r = 350 + 150 * (i % 3);
      float rec[4] = {r * std::cos(a), 40, r * std::sin(a), 50.0f + i % 40};
      int32_t type = i % 2;
      std::memcpy(&fallback[4 + 20 * i], rec, 16);
      std::memcpy(&fallback[4 + 20 * i + 16], &type, 4);
    }
  }
  const uint8_t* listBytes = list ? list : fallback.data();
  const size_t listBytesSize = list ? listSize : fallback.size();
  std::printf("billboard list: %s, %d bytes\n", list ? "Data/Billboard.ebl" : "150 generated trees", int(listBytesSize));
  for (int run = 0; run < 3; ++run) {
    Sky.CreateGeometry(stage.device);
    NameSky();
    for (TextureSlot& s : TextureStore.slots) s.name[0] = '\0';
    double t0 = Now();
    Sky.LoadTextures(stage.device);
    double t1 = Now();
    SunCorona.CreateQuad(stage.device);
    SunCorona.Load();
    double t2 = Now();
    LoadBillboardTypes(&stage.archive);
    double t3 = Now();
    uint32_t size = 0;
    uint8_t* text = stage.Extract("shaders\\BillBoard.vsh", &size);
    if (BillboardShader) stage.device->DeleteVertexShader(BillboardShader);
    BillboardShader = 0;
    CreateBillboardShader(stage.device, text, size);
    std::free(text);
    FillBillboardTemplate();
    double t4 = Now();
    BillboardList::Load(stage.device, "Data/Billboard.ebl", listBytes, listBytesSize);
    double t5 = Now();
    // The first billboard step of a run fills both buffers.
    stage.Look(D3DXVECTOR3(0, 120, 0), D3DXVECTOR3(1, 120, 0));
    BillboardFillCount = 0;
    stage.device->BeginScene();
    double t6 = Now();
    RenderBillboards(stage.device);
    double t7 = Now();
    RenderBillboards(stage.device);
    double t8 = Now();
    stage.device->EndScene();
    skyLoad.Add((t1 - t0) * 1000);
    coronaLoad.Add((t2 - t1) * 1000);
    treeLoad.Add((t3 - t2) * 1000);
    shaderLoad.Add((t4 - t3) * 1000);
    listLoad.Add((t5 - t4) * 1000);
    fill.Add(((t7 - t6) - (t8 - t7)) * 1000);
  }
  std::free(list);
  SunCorona.azimuth = 225;
  SunCorona.elevation = 20;
  SunCorona.distance = 100;
  skyLoad.Print("load: six sky pictures", "ms");
  coronaLoad.Print("load: corona quad and picture", "ms");
  treeLoad.Print("load: two tree pictures + buffers", "ms");
  shaderLoad.Print("load: billboard shader + template", "ms");
  listLoad.Print("load: billboard list", "ms");
  fill.Print("first frame: billboard fill", "ms");
  std::printf("billboards: %d, triangles %d + %d\n", BillboardCount, BillboardTypes[0].triangleCount,
              BillboardTypes[1].triangleCount);

  // Frame rates, the views: toward the sun (the corona at its largest, 1.1 of
  // the height) over the trees.
  const D3DXVECTOR3 eye(0, 120, 0);
  const float yaw = 225 * 0.017453292f, pitch = 12 * 0.017453292f;
  stage.Look(eye, eye + D3DXVECTOR3(std::cos(pitch) * std::cos(yaw), std::sin(pitch), std::cos(pitch) * std::sin(yaw)));
  struct Case {
    const char* name;
    std::function<void(IDirect3DDevice8*)> draw;
    Range fps, ratio;
  } cases[] = {
      {"ceiling (clear + present)", [](IDirect3DDevice8*) {}, {}, {}},
      {"sky", DrawSky, {}, {}},
      {"sky + corona", [](IDirect3DDevice8* d) { DrawSky(d); DrawCorona(d); }, {}, {}},
      {"billboards", [](IDirect3DDevice8* d) { SkyStates(d); DrawTrees(d); }, {}, {}},
      {"sky + corona + billboards", [](IDirect3DDevice8* d) { DrawSky(d); DrawCorona(d); DrawTrees(d); }, {}, {}},
  };
  for (int round = 0; round < kRounds; ++round) {
    double ceiling = 0;
    for (Case& c : cases) {
      double fps = Fps(stage, c.draw);
      if (&c == &cases[0]) ceiling = fps;
      c.fps.Add(fps);
      c.ratio.Add(fps / ceiling);
    }
  }
  for (Case& c : cases) {
    char label[80];
    std::snprintf(label, sizeof label, "fps: %s", c.name);
    c.fps.Print(label, "fps");
    std::snprintf(label, sizeof label, "  ratio to the ceiling");
    c.ratio.Print(label, "");
  }
  stage.Close();
  return 0;
}
