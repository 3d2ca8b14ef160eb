// The whole scene at 1024 x 768, full screen, in one run (started "/s"):
//   start-up   from the application's start to the first scene frame presented
//              (Wine's own process start excluded), with its stages
//   frames     frames per second over a full playlist cycle (day, dusk, night,
//              dawn) beside a minimal Direct3D 8 program that only clears and
//              presents (the ceiling), measured before and after; the median,
//              slowest and 99th-percentile frame
//   our work   processor time of the scene's own work per frame: the director
//              (script, cloth, particles, beam), the skinning of the horse and
//              the crows and the particle fill, timed apart from the driver
//   memory     the process's peak working set and private bytes
// With the argument "soak" (and optionally the minutes, default 30) it runs the
// scene at its real pace instead and prints, once a minute, the frame rate,
// memory, handles and window objects, then the growth and the log's lines.
// Options: "speed N" plays the scene N times faster (default 3; the playlist
// cycle then takes a third of its time; the drawing cost does not change);
// "seconds N" stops after N seconds even before the cycle is through.
#include <windows.h>

#include <d3d8.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EventLists.h"
#include "ParticleSystem.h"
#include "SaverRun.h"
#include "../clear_present.h"
#include "SceneApplication.h"
#include "SceneGlobals.h"
#include "SceneModels.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "Settings.h"
#include "portable/DayNight.h"

namespace {

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// Processor time of this thread, ms.
double ThreadMs() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  auto ms = [](const FILETIME& f) { return (double(f.dwHighDateTime) * 4294967296.0 + f.dwLowDateTime) / 1e4; };
  return ms(kernel) + ms(user);
}

double Ceiling() { return bench::ClearAndPresentFps(); }

struct Memory {
  double peakWorkingSetMb = 0, workingSetMb = 0, privateMb = 0, peakPrivateMb = 0;
  DWORD handles = 0, gdi = 0, user = 0;
};
Memory ReadMemory() {
  Memory m;
  PROCESS_MEMORY_COUNTERS pmc = {};
  pmc.cb = sizeof pmc;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) {
    m.peakWorkingSetMb = pmc.PeakWorkingSetSize / 1048576.0;
    m.workingSetMb = pmc.WorkingSetSize / 1048576.0;
    m.privateMb = pmc.PagefileUsage / 1048576.0;
    m.peakPrivateMb = pmc.PeakPagefileUsage / 1048576.0;
  }
  GetProcessHandleCount(GetCurrentProcess(), &m.handles);
  m.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  m.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  return m;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5));
  return v[i];
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The saver's start as Run and RunSaver make it, without their loop; the
// stages' times in ms.
struct StartTimes {
  double startup = 0, device = 0, digits = 0, scene = 0, audio = 0, firstFrame = 0, total = 0;
};
bool StartScene(StartTimes* t) {
  double t0 = Now();
  SceneApp.Startup(GetModuleHandleA(nullptr));
  if (!SceneApp.okToRun || !SceneApp.mainWindow) return false;
  SceneApp.ReadRegistrySettings(SceneApp.settings);
  SceneApp.ReadExtraSettings();
  SceneApp.settings.showFps = 0;
  SceneApp.settings.showTime = 0;
  SceneApp.settings.useDesktopSettings = 0;
  SceneApp.settings.exitOnMouseMove = 0;
  SceneApp.settings.music = 1;
  SceneApp.settings.sfx = 1;
  SceneApp.deviceEnumerator.SelectMode(1024, 768, 32, 0);
  SceneApp.settings.width = SceneApp.deviceEnumerator.width;
  SceneApp.settings.height = SceneApp.deviceEnumerator.height;
  SceneApp.settings.bitCount = FormatBitCount(SceneApp.deviceEnumerator.format);
  SceneApp.settings.fsaa = SceneApp.deviceEnumerator.multiSampleType;
  double t1 = Now();
  if (SceneApp.CreateD3DDevice(SceneApp.mainWindow) != 0) return false;
  double t2 = Now();
  SceneApp.LoadDigitTextures(SceneApp.device);
  double t3 = Now();
  SceneApp.LoadSceneData(SceneApp.device);
  SceneApp.LoadExtraData(SceneApp.device);
  double t4 = Now();
  SceneApp.InitAudio();
  double t5 = Now();
  SceneApp.UpdateScene(SceneApp.device, 0);
  SceneApp.RenderScene(SceneApp.device);
  double t6 = Now();
  *t = {t1 - t0, t2 - t1, t3 - t2, t4 - t3, t5 - t4, t6 - t5, t6 - t0};
  return true;
}

// The drawing's steps timed apart in drained frames: after each step a copy
// of one pixel of the render target into system memory and a lock of it,
// which returns only once the renderer has drawn everything before it (the
// renderer draws lazily: a lock of a buffer or a present does not wait for
// it). Means per step, ms, by day (no darkness), in the twilight and at night
// (full darkness).
const char* const kStepNames[18] = {"",        "clear",    "sky",       "sun glow",  "trees",   "terrain",
                                    "models",  "darkness", "spotlight", "blade",     "ribbons", "sun glow 2",
                                    "grass",   "beam",     "fade",      "slides",    "clock",   "present"};
struct StepTimes {
  double sum[3][18] = {};
  long frames[3] = {};
  double last = 0;
  int phase = 0;
} Steps;

void SyncInScene() {
  static IDirect3DSurface8* pixel = nullptr;
  IDirect3DDevice8* d = SceneApp.device;
  IDirect3DSurface8* target = nullptr;
  if (FAILED(d->GetRenderTarget(&target)) || !target) return;
  if (!pixel) {
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(target->GetDesc(&desc))) d->CreateImageSurface(1, 1, desc.Format, &pixel);
  }
  RECT r = {0, 0, 1, 1};
  POINT p = {0, 0};
  D3DLOCKED_RECT locked;
  if (pixel && SUCCEEDED(d->CopyRects(target, &r, 1, pixel, &p)) &&
      SUCCEEDED(pixel->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    pixel->UnlockRect();
  target->Release();
}

// Waits until the device has drawn everything handed to it, in the same way.
void Drain() { SyncInScene(); }

void StepProbe(int step) {
  if (step < 17) SyncInScene();
  double now = Now();
  if (step >= 1 && step < 18) Steps.sum[Steps.phase][step] += now - Steps.last;
  Steps.last = now;
}

// One frame of the scene, elapsed ms as the scene sees them; the times of the
// scene's own work and of the whole frame. A frame that drains the device first
// times the scene's work alone: its locks then never wait for the drawing.
struct FrameTimes {
  double update = 0, skin = 0, fill = 0, frame = 0, threadCpu = 0;
  bool trackSwitch = false;  // the director drew the scene once more, into the fade
};
FrameTimes Frame(float elapsedMs, bool drained = false) {
  FrameTimes f;
  IDirect3DDevice8* d = SceneApp.device;
  if (d->TestCooperativeLevel() != D3D_OK) return f;
  if (drained) Drain();
  double c0 = ThreadMs(), t0 = Now();
  int position = PlaylistPosition;
  SceneApp.UpdateScene(d, elapsedMs);
  f.trackSwitch = PlaylistPosition != position;
  double t1 = Now();
  // The skinning that the drawing would start, done here to time it apart.
  if (Horse.skinDirty) Horse.UpdateSkin();
  if (CrowsActive && Crows.skinDirty) Crows.UpdateSkin();
  double t2 = Now();
  if (drained && !f.trackSwitch) {
    const float darkness = NightLevelsAt(CycleTimer).darknessAlpha;
    Steps.phase = darkness <= 0 ? 0 : darkness >= 195 ? 2 : 1;
    Steps.frames[Steps.phase]++;
    Steps.last = Now();
    SceneTest.drawStepDone = StepProbe;
  }
  SceneApp.RenderScene(d);
  SceneTest.drawStepDone = nullptr;
  double t3 = Now();
  f.update = t1 - t0;
  f.skin = t2 - t1;
  f.frame = t3 - t0;
  f.threadCpu = ThreadMs() - c0;
  // The particle fill that the drawing did, timed once more into scratch memory.
  static LitVertexData scratch[ParticleSystem::kBufferVertices];
  double t4 = Now();
  BeamParticles.FillSprites(CameraYaw, CameraPitch, 1.0f, scratch, ParticleSystem::kBufferVertices);
  f.fill = Now() - t4;
  return f;
}

// The texture memory of the store's textures and the cube map (every level's
// bytes, as the device reports them; the managed pool keeps a copy of each in
// system memory as well as the renderer's own): the total and the largest.
void PrintTextureMemory() {
  struct Entry {
    double mb;
    std::string name;
    D3DFORMAT format;
    UINT width;
  };
  std::vector<Entry> all;
  double total = 0;
  for (int i = 0; i < TextureStore.count; ++i) {
    IDirect3DTexture8* t = TextureStore.slots[i].texture;
    if (!t) continue;
    double bytes = 0;
    D3DSURFACE_DESC desc = {};
    for (DWORD level = 0; level < t->GetLevelCount(); ++level)
      if (SUCCEEDED(t->GetLevelDesc(level, &desc))) bytes += desc.Size;
    t->GetLevelDesc(0, &desc);
    all.push_back({bytes / 1048576.0, std::string(TextureStore.slots[i].folder) + TextureStore.slots[i].name,
                   desc.Format, desc.Width});
    total += bytes / 1048576.0;
  }
  if (EnvCubeTexture) {
    double bytes = 0;
    D3DSURFACE_DESC desc = {};
    for (DWORD level = 0; level < EnvCubeTexture->GetLevelCount(); ++level)
      if (SUCCEEDED(EnvCubeTexture->GetLevelDesc(level, &desc))) bytes += 6.0 * desc.Size;
    EnvCubeTexture->GetLevelDesc(0, &desc);
    all.push_back({bytes / 1048576.0, "environment cube map", desc.Format, desc.Width});
    total += bytes / 1048576.0;
  }
  std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.mb > b.mb; });
  std::printf("texture memory              %.1f MB in %zu textures; the largest:", total, all.size());
  for (size_t i = 0; i < all.size() && i < 8; ++i)
    std::printf(" %s %u px %s %.1f MB;", all[i].name.c_str(), all[i].width,
                all[i].format == D3DFMT_DXT1 ? "DXT1" : all[i].format == D3DFMT_DXT5 ? "DXT5" :
                all[i].format == D3DFMT_DXT3 ? "DXT3" : "uncompressed", all[i].mb);
  std::printf("\n");
}

int RunFrames(float speed, double maxWallSeconds) {
  double ceilingBefore = Ceiling();
  // What a process that only ran the ceiling's device holds: Wine, Direct3D
  // and the renderer, the baseline for the scene's own memory.
  Memory baseline = ReadMemory();
  StartTimes start;
  if (!StartScene(&start)) {
    std::printf("the scene could not start\n");
    return 1;
  }
  Memory loaded = ReadMemory();
  // A full playlist cycle: until the playlist has passed its last entry; 15
  // minutes of scene time at most, 20 s without a playlist.
  // Every fourth frame drains the device and times the scene's own work; the
  // other frames give the frame rate.
  std::vector<double> frames, ours, cpu;
  long turn = 0, drainedFrames = 0, switchFrames = 0;
  struct Slow {
    double ms, at;
    int position;
    bool trackSwitch;
  };
  std::vector<Slow> slow;
  double drainedTime = 0;
  std::vector<int> positionFrames(10, 0);
  double last = Now(), begin = last, sceneMs = 0;
  bool wrapped = false;
  int lastPosition = PlaylistPosition;
  double fillSum = 0, updateSum = 0, skinSum = 0;
  while (!wrapped && sceneMs < 15 * 60 * 1000 && (PlaylistCount > 0 || Now() - begin < 20000) &&
         (maxWallSeconds <= 0 || Now() - begin < maxWallSeconds * 1000)) {
    PumpMessages();
    double now = Now();
    float elapsed = float(now - last) * speed;
    last = now;
    bool drained = ++turn % 4 == 0;
    double before = Now();
    FrameTimes f = Frame(elapsed, drained);
    if (f.frame == 0) continue;
    sceneMs += elapsed;
    if (drained && f.trackSwitch) {
      ++switchFrames;
    } else if (drained) {
      ours.push_back(f.update + f.skin + f.fill);
      cpu.push_back(f.threadCpu);
      updateSum += f.update;
      skinSum += f.skin;
      fillSum += f.fill;
      ++drainedFrames;
      drainedTime += Now() - before;
    } else {
      frames.push_back(f.frame);
      slow.push_back({f.frame, (now - begin) / 1000, PlaylistPosition, f.trackSwitch});
    }
    if (PlaylistPosition >= 0 && PlaylistPosition < 10) positionFrames[PlaylistPosition]++;
    if (PlaylistPosition < lastPosition) wrapped = true;
    lastPosition = PlaylistPosition;
  }
  double wall = Now() - begin;
  Memory memory = ReadMemory();
  PrintTextureMemory();
  SceneApp.Shutdown();
  DestroyWindow(SceneApp.mainWindow);
  PumpMessages();
  double ceilingAfter = Ceiling();
  double ceiling = (ceilingBefore + ceilingAfter) / 2;

  double fps = frames.size() * 1000.0 / (wall - drainedTime);
  double median = Percentile(frames, 0.5), slowest = Percentile(frames, 1.0);
  std::printf("scene at %dx%d (%d bits), %s playlist cycle in %.1f s of scene time at %.0fx (%zu frames)\n",
              SceneApp.settings.width, SceneApp.settings.height, SceneApp.settings.bitCount,
              wrapped ? "a full" : "NOT a full", sceneMs / 1000, speed, frames.size());
  std::printf("frames per playlist position:");
  for (int n : positionFrames) std::printf(" %d", n);
  std::printf("\n");
  std::printf("start to first frame        %8.0f ms  (start-up %.0f, device and loading screen %.0f, digits %.0f, "
              "scene %.0f, sound %.0f, first frame %.0f)\n",
              start.total, start.startup, start.device, start.digits, start.scene, start.audio, start.firstFrame);
  std::printf("ceiling (clear + present)   %8.1f fps  (before %.1f, after %.1f)\n", ceiling, ceilingBefore,
              ceilingAfter);
  std::printf("scene frame                 %8.1f fps  %5.1f %% of the ceiling\n", fps,
              ceiling > 0 ? 100 * fps / ceiling : 0.0);
  std::printf("frame time                  median %.2f ms, 99th %.2f ms, slowest %.2f ms (%.2f x the median)\n",
              median, Percentile(frames, 0.99), slowest, median > 0 ? slowest / median : 0.0);
  std::sort(slow.begin(), slow.end(), [](const Slow& a, const Slow& b) { return a.ms > b.ms; });
  std::printf("slowest frames:");
  for (size_t i = 0; i < slow.size() && i < 8; ++i)
    std::printf(" %.0f ms (%.1f s, position %d%s)", slow[i].ms, slow[i].at, slow[i].position,
                slow[i].trackSwitch ? ", track switch" : "");
  std::printf("\n");
  std::printf("our work per frame          mean %.3f ms, median %.3f ms, 99th %.3f ms, slowest %.3f ms\n",
              (updateSum + skinSum + fillSum) / drainedFrames, Percentile(ours, 0.5), Percentile(ours, 0.99),
              Percentile(ours, 1.0));
  std::printf("  of it: director %.3f, skinning %.3f, particle fill %.3f ms per frame (means of %ld frames; %ld "
              "frames with a track switch, whose director also draws the snapshot, left out)\n",
              updateSum / drainedFrames, skinSum / drainedFrames, fillSum / drainedFrames, drainedFrames, switchFrames);
  std::printf("drawing steps in drained frames, mean ms (day %ld frames, twilight %ld, night %ld):\n", Steps.frames[0],
              Steps.frames[1], Steps.frames[2]);
  for (int step = 1; step < 18; ++step) {
    std::printf("  %2d %-11s", step, kStepNames[step]);
    for (int p = 0; p < 3; ++p)
      std::printf(" %8.2f", Steps.frames[p] ? Steps.sum[p][step] / Steps.frames[p] : 0.0);
    std::printf("\n");
  }
  std::printf("peak memory                 working set %.1f MB, private %.1f MB (after the ceiling alone: %.1f MB "
              "and %.1f MB)\n",
              memory.peakWorkingSetMb, memory.peakPrivateMb, baseline.peakWorkingSetMb, baseline.peakPrivateMb);
  std::printf("  at the first frame %.1f MB and %.1f MB; at the end %.1f MB and %.1f MB\n", loaded.workingSetMb,
              loaded.privateMb, memory.workingSetMb, memory.privateMb);
  return wrapped && fps > 0 && ceiling > 0 ? 0 : 1;
}

int RunSoak(int minutes) {
  StartTimes start;
  if (!StartScene(&start)) {
    std::printf("the scene could not start\n");
    return 1;
  }
  std::printf("soak: %d minutes of the scene at its own pace\n", minutes);
  std::printf("minute   fps   working set  private  handles  gdi  user  playlist position\n");
  std::vector<Memory> samples;
  std::vector<double> rates;
  double last = Now(), minuteStart = last;
  long minuteFrames = 0;
  for (int minute = 1; minute <= minutes;) {
    PumpMessages();
    double now = Now();
    float elapsed = float(now - last);
    last = now;
    if (Frame(elapsed).frame > 0) ++minuteFrames;
    Sleep(2);  // as the saver's loop does after every turn
    if (now - minuteStart >= 60000) {
      Memory m = ReadMemory();
      double rate = minuteFrames * 1000.0 / (now - minuteStart);
      std::printf("%6d %6.1f %9.1f MB %6.1f MB %8lu %4lu %5lu  %d\n", minute, rate, m.workingSetMb, m.privateMb,
                  m.handles, m.gdi, m.user, PlaylistPosition);
      std::fflush(stdout);
      samples.push_back(m);
      rates.push_back(rate);
      minuteStart = now;
      minuteFrames = 0;
      ++minute;
    }
  }
  SceneApp.Shutdown();
  DestroyWindow(SceneApp.mainWindow);
  if (samples.size() >= 3) {
    // Growth from the second minute (everything loaded and warmed) to the last.
    const Memory &a = samples[1], &b = samples.back();
    std::printf("growth from minute 2 to %zu: working set %+.1f MB, private %+.1f MB, handles %+ld, gdi %+ld, "
                "user %+ld\n",
                samples.size(), b.workingSetMb - a.workingSetMb, b.privateMb - a.privateMb,
                long(b.handles) - long(a.handles), long(b.gdi) - long(a.gdi), long(b.user) - long(a.user));
    std::printf("frame rate per minute: min %.1f, median %.1f, max %.1f fps\n", Percentile(rates, 0),
                Percentile(rates, 0.5), Percentile(rates, 1));
  }
  // The log: every line besides the start-up's, the loading's and the end's.
  FILE* f = std::fopen("Saver_Log.txt", "rb");
  int lines = 0, unexpected = 0;
  if (f) {
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
      ++lines;
      line[std::strcspn(line, "\r\n")] = 0;
      static const char* const expected[] = {"Log started", "Log finished", "Enumerate", "\xD1reate D3D", "Create Saver Window",
                                             "Create D3D_Device", "Init D3D_Device", "Load ", "Draw Loading",
                                             "Unload Loading", "SoundSys Init", "All Data Was Loaded", "Adapter",
                                             "Display", "Device"};
      bool known = line[0] == 0;
      for (const char* e : expected) known = known || std::strncmp(line, e, std::strlen(e)) == 0;
      if (!known) {
        ++unexpected;
        if (unexpected <= 10) std::printf("log: %s\n", line);
      }
    }
    std::fclose(f);
  }
  std::printf("log: %d lines, %d of them besides start-up, loading and end\n", lines, unexpected);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TestBuildLogging = 1;
  float speed = 3;
  bool soak = false;
  int minutes = 30;
  double seconds = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "soak") == 0) {
      soak = true;
      speed = 1;
      if (i + 1 < argc && std::atoi(argv[i + 1]) > 0) minutes = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "speed") == 0 && i + 1 < argc) {
      speed = float(std::atof(argv[++i]));
    } else if (std::strcmp(argv[i], "seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    }
  }
  return soak ? RunSoak(minutes) : RunFrames(speed, seconds);
}
