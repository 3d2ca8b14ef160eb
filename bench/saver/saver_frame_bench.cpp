// Frames per second at 1024 x 768, full screen, in one run:
//   ceiling     a minimal Direct3D 8 loop that clears and presents
//   frame step  the framework's frame (StepFrame: update, blue clear, clock and
//               counter, present) in a loop that only also takes messages, and
//               the same with the clock and counter switched off
//   saver loop  the saver's own loop (RunSaver), one message or one frame per
//               turn and its 2 ms pause after each turn
#include <windows.h>

#include <d3d8.h>

#include <cstdio>

#include "SaverRun.h"
#include "../clear_present.h"

namespace {

constexpr DWORD kWarmupMs = 1000;
constexpr DWORD kMeasureMs = 5000;

class BenchApplication : public SaverApplication {
 public:
  HRESULT RenderScene(IDirect3DDevice8* dev) override {
    ++frames;
    return SaverApplication::RenderScene(dev);
  }
  long frames = 0;
};
BenchApplication App;

double Ceiling() { return bench::ClearAndPresentFps(); }

DWORD g_measureStart = 0;
long g_framesAtStart = 0;
double g_loopFps = 0;

void CALLBACK LoopTimer(HWND, UINT, UINT_PTR id, DWORD) {
  DWORD now = GetTickCount();
  if (!g_measureStart) {
    g_measureStart = now;
    g_framesAtStart = App.frames;
    return;
  }
  if (now - g_measureStart >= kMeasureMs) {
    g_loopFps = (App.frames - g_framesAtStart) * 1000.0 / (now - g_measureStart);
    KillTimer(nullptr, id);
    App.quitRequested = 1;
  }
}

}  // namespace

int main() {
  double ceilingBefore = Ceiling();

  // The framework's frame, started as a full-screen saver run is.
  App.instance = GetModuleHandleA(nullptr);
  LoadLocalization();
  App.mode = FullScreenMode;
  if (App.deviceEnumerator.CreateD3D() != 0) return 1;
  App.ListMonitors();
  if (FAILED(App.CreateSaverWindow())) return 1;
  App.settings.showFps = 1;
  App.settings.showTime = 1;
  App.settings.digClock24h = 1;
  App.settings.useDesktopSettings = 0;
  App.settings.exitOnMouseMove = 0;
  App.deviceEnumerator.SelectMode(1024, 768, 32, 0);
  App.settings.width = App.deviceEnumerator.width;
  App.settings.height = App.deviceEnumerator.height;
  App.settings.bitCount = FormatBitCount(App.deviceEnumerator.format);
  App.settings.fsaa = App.deviceEnumerator.multiSampleType;

  // The saver's own loop, stopped from a timer after the measurement.
  SetTimer(nullptr, 0, kWarmupMs, LoopTimer);
  App.RunSaver();

  // The frame step alone, in a loop that only also takes messages; then once
  // more without the overlay, which shows what the clock and counter cost.
  auto stepFps = [] {
    long frames = 0;
    DWORD start = GetTickCount(), measured = 0;
    for (;;) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      if (App.StepFrame() != 0) continue;
      DWORD now = GetTickCount();
      if (now - start < kWarmupMs) continue;
      if (!measured) measured = now;
      ++frames;
      if (now - measured >= kMeasureMs) break;
    }
    return frames * 1000.0 / (GetTickCount() - measured);
  };
  double withOverlay = 0, withoutOverlay = 0;
  if (App.device) {
    withOverlay = stepFps();
    App.settings.showFps = 0;
    App.settings.showTime = 0;
    withoutOverlay = stepFps();
  }
  App.Shutdown();
  DestroyWindow(App.mainWindow);
  // The ceiling once more after the saver's figures: the mean of both is the
  // reference, which evens out the drift of the software renderer.
  double ceilingAfter = Ceiling();
  double ceiling = (ceilingBefore + ceilingAfter) / 2;

  std::printf("saver frame at %dx%d (%d bits), %u s each\n", App.settings.width, App.settings.height,
              App.settings.bitCount, unsigned(kMeasureMs / 1000));
  std::printf("ceiling (clear + present)   %8.1f fps  (before %.1f, after %.1f)\n", ceiling, ceilingBefore,
              ceilingAfter);
  std::printf("framework frame step        %8.1f fps  %5.1f %% of the ceiling\n", withOverlay,
              ceiling > 0 ? 100.0 * withOverlay / ceiling : 0.0);
  std::printf("  the same, clock and counter off %8.1f fps  %5.1f %% of the ceiling\n", withoutOverlay,
              ceiling > 0 ? 100.0 * withoutOverlay / ceiling : 0.0);
  std::printf("saver loop (2 ms pause)     %8.1f fps  %5.1f %% of the ceiling\n", g_loopFps,
              ceiling > 0 ? 100.0 * g_loopFps / ceiling : 0.0);
  return ceiling > 0 && withOverlay > 0 ? 0 : 1;
}
