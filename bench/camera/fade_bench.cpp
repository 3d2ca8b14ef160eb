// Frames per second at 1024 x 768, full screen, in one run, rounds taken in
// turn so that drift of the machine falls on all three alike:
//   ceiling      clear and present
//   fading       the same with the fade drawn over it (two full-screen quads)
//   switch       the frame of a track switch: the snapshot (target set, its
//                clear, the device's target again) before the fading frame
// The scene's own drawing is left out of all three: what remains is the fade's
// extra cost at and after a switch.
#include <windows.h>

#include <d3d8.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "SceneFade.h"
#include "VertexBufferManager.h"
#include "test_device.h"

namespace {

constexpr int kRounds = 7;
constexpr DWORD kRoundMs = 1500;

double Fps(const std::function<void()>& frame) {
  DWORD start = GetTickCount();
  long frames = 0;
  while (GetTickCount() - start < kRoundMs) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    frame();
    ++frames;
  }
  return frames * 1000.0 / (GetTickCount() - start);
}

void Report(const char* what, std::vector<double> v, const std::vector<double>& ceiling) {
  std::vector<double> ratio;
  for (size_t i = 0; i < v.size(); ++i) ratio.push_back(v[i] / ceiling[i]);
  std::sort(v.begin(), v.end());
  std::sort(ratio.begin(), ratio.end());
  std::printf("%-10s %8.1f fps (min %.1f, max %.1f)   %.3f of the ceiling (%.3f..%.3f)\n", what, v[v.size() / 2],
              v.front(), v.back(), ratio[ratio.size() / 2], ratio.front(), ratio.back());
}

}  // namespace

int main() {
  wt::TestDevice t;
  if (!t.OpenWindow("fade_bench", "fade bench", WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768) ||
      !t.OpenD3D()) {
    std::printf("no window or Direct3D\n");
    return 1;
  }
  D3DPRESENT_PARAMETERS pp = wt::PresentParameters(t.window, 1024, 768, D3DFMT_X8R8G8B8, false, D3DFMT_D16);
  pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  if (FAILED(t.CreateDevice(pp))) {
    std::printf("no device\n");
    return 1;
  }
  IDirect3DDevice8* d = t.device;
  BufferStore.SetDevice(d, t.window);
  SceneFade fade;
  fade.Create(d, D3DFMT_X8R8G8B8, D3DFMT_D16);
  if (!fade.enabled) {
    std::printf("no fade target\n");
    return 1;
  }
  fade.fadeUp = 0;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  const auto clearAndPresent = [&](bool withFade) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    d->BeginScene();
    if (withFade) {
      d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      fade.Render(d);
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
  };
  const auto snapshot = [&] {
    d->BeginScene();
    if (fade.BeginSnapshot(d)) {
      d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 1.0f, 0);
      fade.EndSnapshot(d);
    }
    d->EndScene();
    fade.Reset();
  };
  snapshot();
  fade.alpha = 128;
  for (int i = 0; i < 60; ++i) clearAndPresent(false);  // warm-up
  std::vector<double> ceiling, fading, switching;
  for (int r = 0; r < kRounds; ++r) {
    ceiling.push_back(Fps([&] { clearAndPresent(false); }));
    fading.push_back(Fps([&] {
      fade.alpha = 128;
      clearAndPresent(true);
    }));
    switching.push_back(Fps([&] {
      snapshot();
      clearAndPresent(true);
    }));
  }
  Report("ceiling", ceiling, ceiling);
  Report("fading", fading, ceiling);
  Report("switch", switching, ceiling);
  fade.Release();
  return 0;
}
