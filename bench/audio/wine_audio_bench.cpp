// The audio library under Wine: how far ahead of the device a play call is
// mixed (the data queued between the call and the device, read from the
// capture), and the processor time of the process while the saver's load plays.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "BassLibrary.h"
#include "SoundSystem.h"
#include "ogg_tone.h"
#include "wine_test.h"

namespace {

size_t CaptureFrames() {
  char path[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("TARNVEL_CAPTURE", path, MAX_PATH)) return 0;
  WIN32_FILE_ATTRIBUTE_DATA fa;
  if (!GetFileAttributesExA(wt::WinPath(path).c_str(), GetFileExInfoStandard, &fa)) return 0;
  return size_t(fa.nFileSizeLow) / 4;
}

double ProcessSeconds() {
  FILETIME c, e, k, u;
  GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
  auto s = [](FILETIME f) { return (ULARGE_INTEGER{{f.dwLowDateTime, f.dwHighDateTime}}.QuadPart) * 1e-7; };
  return s(k) + s(u);
}

// Processor time of the threads that start inside the audio library's module
// (its mixer).
double MixerThreadSeconds() {
  using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<QueryThread>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread"));
  auto base = reinterpret_cast<const uint8_t*>(BassModule);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const uint8_t* end = base + nt->OptionalHeader.SizeOfImage;
  double total = 0;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 te = {};
  te.dwSize = sizeof te;
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
    if (te.th32OwnerProcessID != GetCurrentProcessId()) continue;
    HANDLE t = OpenThread(THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID);
    if (!t) continue;
    void* start = nullptr;
    if (query && query(t, 9 /* start address */, &start, sizeof start, nullptr) == 0 &&
        static_cast<const uint8_t*>(start) >= base && static_cast<const uint8_t*>(start) < end) {
      FILETIME c, e, k, u;
      GetThreadTimes(t, &c, &e, &k, &u);
      auto sec = [](FILETIME f) { return (ULARGE_INTEGER{{f.dwLowDateTime, f.dwHighDateTime}}.QuadPart) * 1e-7; };
      total += sec(k) + sec(u);
    }
    CloseHandle(t);
  }
  CloseHandle(snap);
  return total;
}

}  // namespace

int main() {
  SoundSystem sound;
  sound.Init(nullptr);
  if (!sound.enabled) {
    std::printf("no output device\n");
    return 1;
  }
  sound.SetStreamVolume(100);
  sound.SetSampleVolume(100);
  auto cue = tone::Encode({{880, 0.05}}, 0.5);
  int idx = sound.LoadSampleMemory(cue.data(), DWORD(cue.size()), 0);
  Sleep(500);

  // Latency: the capture's length at the call against where the cue begins.
  std::vector<double> ms;
  for (int i = 0; i < 12; ++i) {
    size_t at = CaptureFrames();
    sound.PlaySample(idx, 0);
    Sleep(300);
    wt::Capture cap = wt::ReadCapture();
    size_t on = cap.FirstAbove(0.1, at);
    if (on != wt::Capture::npos) ms.push_back((on - at) * 1000.0 / wt::Capture::kRate);
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty())
    std::printf("play call to device (queued ahead, device clock): median %.1f ms, max %.1f ms over %zu cues\n",
                ms[ms.size() / 2], ms.back(), ms.size());

  // The mixer with nothing to play: the cost of feeding the device.
  {
    double m0 = MixerThreadSeconds();
    DWORD t0 = GetTickCount();
    Sleep(5000);
    double wall = (GetTickCount() - t0) / 1000.0;
    double idle = MixerThreadSeconds() - m0;
    std::printf("under Wine, idle (silence to the device), %.1f s: the mixer thread %.3f s = %.2f %% of one core\n",
                wall, idle, idle / wall * 100.0);
  }

  // Processor time with two streams and seven samples sounding.
  std::vector<std::vector<uint8_t>> data;
  for (int i = 0; i < 2; ++i) data.push_back(tone::Encode({{220.0 + 110 * i, 20.0}}, 0.2));
  for (int i = 0; i < 7; ++i) data.push_back(tone::Encode({{300.0 + 50 * i, 1.0 + 0.3 * i}}, 0.05, 22050, 1));
  for (int i = 0; i < 2; ++i) sound.PlayStream(sound.LoadStreamMemory(data[i].data(), DWORD(data[i].size()), 0), 1);
  for (int i = 0; i < 7; ++i)
    sound.PlaySample(sound.LoadSampleMemory(data[2 + i].data(), DWORD(data[2 + i].size()), 0), 1);
  Sleep(500);
  double c0 = ProcessSeconds(), m0 = MixerThreadSeconds();
  DWORD t0 = GetTickCount();
  Sleep(10000);
  double cpu = ProcessSeconds() - c0, mix = MixerThreadSeconds() - m0;
  double wall = (GetTickCount() - t0) / 1000.0;
  std::printf("under Wine while 2 streams and 7 samples play, %.1f s: the library's mixer thread %.3f s = %.2f %% of\n"
              "  one core; the whole process (with Wine's audio path) %.3f s = %.2f %%\n",
              wall, mix, mix / wall * 100.0, cpu, cpu / wall * 100.0);
  sound.Shutdown();
  return 0;
}
