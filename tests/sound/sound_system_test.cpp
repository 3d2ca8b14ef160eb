// The sound system over the audio library, heard through the captured output
// of the default device.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BassLibrary.h"
#include "SoundSystem.h"
#include "ogg_tone.h"
#include "wine_test.h"

namespace {

constexpr double kAmp = 0.5;
const double kToneRms = kAmp / std::sqrt(2.0);
constexpr int kRate = wt::Capture::kRate;

size_t Ms(double ms) { return size_t(ms * kRate / 1000.0); }

const std::vector<uint8_t>& Tone(double hz, double seconds) {
  static std::vector<std::pair<std::pair<double, double>, std::vector<uint8_t>>> cache;
  for (auto& c : cache)
    if (c.first.first == hz && c.first.second == seconds) return c.second;
  cache.push_back({{hz, seconds}, tone::Encode({{hz, seconds}}, kAmp)});
  return cache.back().second;
}

// A tone of 440 Hz for `a` seconds followed by 880 Hz for `b` seconds.
const std::vector<uint8_t>& TwoTone(double a, double b) {
  static std::vector<uint8_t> data;
  static double key[2] = {-1, -1};
  if (key[0] != a || key[1] != b) {
    data = tone::Encode({{440, a}, {880, b}}, kAmp);
    key[0] = a;
    key[1] = b;
  }
  return data;
}

// The stretches of the capture where sound is heard (5 ms windows above a
// level). Dropouts of the test machine's audio path shorter than 15 ms do not
// split a stretch; the joins that matter are checked at 1 ms (LowestAround).
struct Stretch {
  size_t on, off;
  double Seconds() const { return double(off - on) / kRate; }
};
std::vector<Stretch> Heard(const wt::Capture& cap, double level = 0.05) {
  std::vector<Stretch> out;
  const size_t w = Ms(5);
  for (size_t f = 0; f + w <= cap.Frames(); f += w) {
    if (cap.Rms(f, w) <= level) continue;
    if (!out.empty() && f - out.back().off < Ms(15))
      out.back().off = f + w;
    else
      out.push_back({f, f + w});
  }
  return out;
}

// The lowest level of 1 ms windows within 20 ms of a frame.
double LowestAround(const wt::Capture& cap, size_t at) {
  double lowest = 1;
  for (size_t f = at - Ms(20); f < at + Ms(20); f += Ms(1)) lowest = std::min(lowest, cap.Rms(f, Ms(1)));
  return lowest;
}

// The session's output drops out now and then on a busy machine: the device
// then writes whole periods of digital silence between what plays, and the
// sound goes on where it stopped. Such a run, 5 to 250 ms of exact zeros with
// sound on both sides, is not a test tone's (they cross zero, they do not
// stay there; the tests' own pauses are longer).
bool DroppedOut(const wt::Capture& cap) {
  const size_t n = cap.Frames();
  size_t f = 0;
  while (f < n && cap.samples[2 * f] == 0 && cap.samples[2 * f + 1] == 0) ++f;  // silence before the sound
  while (f < n) {
    if (cap.samples[2 * f] != 0 || cap.samples[2 * f + 1] != 0) {
      ++f;
      continue;
    }
    size_t from = f;
    while (f < n && cap.samples[2 * f] == 0 && cap.samples[2 * f + 1] == 0) ++f;
    if (f < n && f - from >= Ms(5) && f - from <= Ms(250)) return true;
  }
  return false;
}

// Plays a take (take() returns its capture) until one comes without a dropout
// of the output, five takes at most: the checks judge the first clean take, or
// the last one, so that a fault that shows in every take still fails.
template <class Take>
wt::Capture CleanTake(Take take) {
  wt::Capture cap;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    cap = take();
    if (!DroppedOut(cap)) break;
    std::printf("take %d: the output dropped out, played again\n", attempt);
  }
  return cap;
}

std::string Describe(const std::vector<Stretch>& s) {
  std::string out;
  for (auto& x : s) out += "[" + std::to_string(x.on * 1000 / kRate) + "ms+" + std::to_string(x.Seconds()) + "s] ";
  return out;
}

int LoadSample(SoundSystem& s, const std::vector<uint8_t>& ogg) {
  return s.LoadSampleMemory(ogg.data(), DWORD(ogg.size()), 0);
}
int LoadStream(SoundSystem& s, const std::vector<uint8_t>& ogg) {
  return s.LoadStreamMemory(ogg.data(), DWORD(ogg.size()), 0);
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sound = new SoundSystem;
    sound->Init(nullptr);
    ASSERT_EQ(sound->enabled, 1);
    ASSERT_NE(BassModule, nullptr);
    sound->SetStreamVolume(100);
    sound->SetSampleVolume(100);
    Sleep(100);
    wt::MarkCapture();
  }
  void TearDown() override {
    sound->Shutdown();
    delete sound;
  }
  SoundSystem* sound = nullptr;
};

}  // namespace

TEST_F(SoundTest, SamplePlaysOnceAtTheLevelItsVolumesGive) {
  // master, global sample volume, the sample's default volume
  const int cases[][3] = {{100, 100, 100}, {50, 100, 100}, {100, 40, 100}, {100, 100, 30}, {80, 50, 60}};
  int idx = LoadSample(*sound, Tone(440, 0.4));
  ASSERT_EQ(SampleList[idx].loaded, 1);
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "volumes " << c[0] << " " << c[1] << " " << c[2]);
    sound->SetVolume(c[0]);
    sound->SetSampleVolume(c[1]);
    sound->SetSampleDefaults(idx, -1, c[2], 0);
    wt::Capture cap = CleanTake([&] {
      wt::MarkCapture();
      sound->PlaySample(idx, 0);
      Sleep(900);
      return wt::ReadCapture();
    });
    auto heard = Heard(cap, 0.01);
    ASSERT_EQ(heard.size(), 1u) << Describe(heard) << " of " << cap.Frames() << " frames";
    EXPECT_NEAR(heard[0].Seconds(), 0.4, 0.02);
    double expect = kToneRms * c[0] * c[1] * c[2] / 1e6;
    EXPECT_NEAR(cap.Rms(heard[0].on + Ms(50), Ms(300)), expect, expect * 0.04 + 0.002);
    EXPECT_NEAR(cap.ZeroCrossingHz(heard[0].on + Ms(50), Ms(300)), 440, 4);
  }
}

// The capture runs on the device's clock, which under the test harness may run
// ahead of the wall clock: the checks below rest on the sounds' own lengths and
// leave room for that in anything timed by the test's sleeps.

// Seconds of a stretch whose 20 ms windows have the given pitch.
double SecondsAt(const wt::Capture& cap, const Stretch& s, double hz) {
  size_t n = 0;
  const size_t w = Ms(20);
  for (size_t f = s.on; f + w <= s.off; f += w)
    if (std::abs(cap.ZeroCrossingHz(f, w) - hz) < hz * 0.06) ++n;
  return n * 0.02;
}

TEST_F(SoundTest, LoopFlagRepeatsThePlaybackUntilItIsStopped) {
  int idx = LoadSample(*sound, Tone(440, 0.25));
  wt::Capture cap = CleanTake([&] {
    wt::MarkCapture();
    sound->PlaySample(idx, 1);
    // A busy main thread does not disturb the playback.
    DWORD start = GetTickCount();
    volatile double sink = 0;
    while (GetTickCount() - start < 1000) sink = sink + std::sqrt(double(GetTickCount()));
    sound->SetSampleAttributes(idx, -1, 50, -1);  // acts on the running playback
    Sleep(300);
    sound->StopSample(idx);
    Sleep(400);
    return wt::ReadCapture();
  });
  auto heard = Heard(cap);
  ASSERT_EQ(heard.size(), 1u) << "a gap at a loop point: " << Describe(heard);
  EXPECT_GT(heard[0].Seconds(), 1.2);
  EXPECT_LT(heard[0].Seconds(), 3.0);
  EXPECT_NEAR(cap.Rms(heard[0].on + Ms(100), Ms(700)), kToneRms, kToneRms * 0.04);
  EXPECT_NEAR(cap.Rms(heard[0].off - Ms(150), Ms(100)), kToneRms * 0.5, kToneRms * 0.04);
  for (int round = 1; round <= 3; ++round)
    EXPECT_GT(LowestAround(cap, heard[0].on + Ms(250 * round)), kToneRms * 0.5) << "loop point " << round;
  // Without the flag the same sample plays once.
  heard = Heard(CleanTake([&] {
    wt::MarkCapture();
    sound->PlaySample(idx, 0);
    Sleep(700);
    return wt::ReadCapture();
  }));
  ASSERT_EQ(heard.size(), 1u) << Describe(heard);
  EXPECT_NEAR(heard[0].Seconds(), 0.25, 0.02);
}

TEST_F(SoundTest, PlayingSampleIsNotRestartedButAnEndedOneIs) {
  int idx = LoadSample(*sound, TwoTone(0.6, 0.6));
  wt::Capture cap = CleanTake([&] {
    wt::MarkCapture();
    sound->PlaySample(idx, 0);
    Sleep(150);
    DWORD first = SampleList[idx].channel;
    sound->PlaySample(idx, 0);  // still sounding: nothing happens
    EXPECT_EQ(SampleList[idx].channel, first);
    Sleep(150);
    sound->PauseSample(idx);
    Sleep(300);
    sound->PlaySample(idx, 0);  // paused counts as active
    EXPECT_EQ(SampleList[idx].channel, first);
    sound->ResumeSample(idx);
    Sleep(1500);
    sound->PlaySample(idx, 0);  // ended: a new playback from the start
    EXPECT_NE(SampleList[idx].channel, first);
    Sleep(1600);
    return wt::ReadCapture();
  });
  auto heard = Heard(cap);
  ASSERT_EQ(heard.size(), 3u) << Describe(heard);
  EXPECT_NEAR(heard[0].Seconds() + heard[1].Seconds(), 1.2, 0.03);
  EXPECT_GT(double(heard[1].on - heard[0].off) / kRate, 0.2);  // the pause
  EXPECT_NEAR(cap.ZeroCrossingHz(heard[1].off - Ms(300), Ms(250)), 880, 8);
  EXPECT_NEAR(heard[2].Seconds(), 1.2, 0.03);
  EXPECT_NEAR(cap.ZeroCrossingHz(heard[2].on + Ms(20), Ms(400)), 440, 5);
}

TEST_F(SoundTest, PlayStreamRestartsAPlayingStreamFromItsStart) {
  int idx = LoadStream(*sound, TwoTone(0.5, 0.5));
  ASSERT_EQ(StreamList[idx].loaded, 1);
  wt::Capture cap = CleanTake([&] {
    wt::MarkCapture();
    sound->PlayStream(idx, 0);
    Sleep(250);
    sound->PlayStream(idx, 0);
    Sleep(1500);
    return wt::ReadCapture();
  });
  auto heard = Heard(cap);
  ASSERT_EQ(heard.size(), 1u) << Describe(heard);
  // The part before the restart, then the whole stream once. The first part
  // lasts as long as the 250 ms sleep did, which a busy machine stretches.
  EXPECT_GT(heard[0].Seconds(), 1.2);
  EXPECT_LT(heard[0].Seconds(), 1.9);
  EXPECT_NEAR(SecondsAt(cap, heard[0], 880), 0.5, 0.05);
  EXPECT_GT(SecondsAt(cap, heard[0], 440), 0.7);
  EXPECT_NEAR(cap.ZeroCrossingHz(heard[0].off - Ms(400), Ms(300)), 880, 8);
  EXPECT_NEAR(cap.Rms(heard[0].on + Ms(100), Ms(1000)), kToneRms, kToneRms * 0.04);
}

TEST_F(SoundTest, StreamPausesAndResumesWhereItWas) {
  int idx = LoadStream(*sound, TwoTone(0.4, 0.4));
  wt::Capture cap = CleanTake([&] {
    wt::MarkCapture();
    sound->PlayStream(idx, 0);
    Sleep(200);
    sound->PauseStream(idx);
    Sleep(400);
    sound->ResumeStream(idx);
    Sleep(1000);
    sound->StopStream(idx);  // has ended already: harmless
    return wt::ReadCapture();
  });
  auto heard = Heard(cap);
  ASSERT_EQ(heard.size(), 2u) << Describe(heard);
  EXPECT_NEAR(heard[0].Seconds() + heard[1].Seconds(), 0.8, 0.03);
  EXPECT_GT(double(heard[1].on - heard[0].off) / kRate, 0.3);
  EXPECT_NEAR(cap.ZeroCrossingHz(heard[1].off - Ms(250), Ms(200)), 880, 8);
}

namespace {
SoundSystem* g_syncSound = nullptr;
int g_loopStream = -1;
std::atomic<int> g_introEnds{0}, g_loopEnds{0};
std::atomic<DWORD> g_syncThread{0};

void CALLBACK OnIntroEnd(HSYNC, DWORD, DWORD, DWORD) {
  g_syncThread = GetCurrentThreadId();
  ++g_introEnds;
  g_syncSound->PlayStream(g_loopStream, 1);
}
void CALLBACK OnLoopEnd(HSYNC, DWORD, DWORD, DWORD) { ++g_loopEnds; }
}  // namespace

TEST_F(SoundTest, EndSyncOfOneStreamStartsTheNextWithoutAGap) {
  int intro = LoadStream(*sound, Tone(440, 0.5));
  g_loopStream = LoadStream(*sound, Tone(660, 0.3));
  g_syncSound = sound;
  sound->SetStreamSync(intro, BASS_SYNC_END, OnIntroEnd);
  sound->SetStreamSync(g_loopStream, BASS_SYNC_END, OnLoopEnd);
  wt::Capture cap = CleanTake([&] {
    g_introEnds = 0;
    g_loopEnds = 0;
    wt::MarkCapture();
    sound->PlayStream(intro, 0);
    Sleep(1600);  // the intro and some rounds of the loop
    sound->StopStream(g_loopStream);
    Sleep(300);
    return wt::ReadCapture();
  });
  auto heard = Heard(cap, 0.1);
  ASSERT_EQ(heard.size(), 1u) << "a gap: " << Describe(heard);
  EXPECT_EQ(g_introEnds.load(), 1);
  EXPECT_NE(g_syncThread.load(), GetCurrentThreadId());
  // One call per round of the loop that reached its end.
  EXPECT_NEAR(g_loopEnds.load(), (heard[0].Seconds() - 0.5) / 0.3, 1.0);
  EXPECT_GE(g_loopEnds.load(), 2);
  // The join: 1 ms windows around the end of the intro keep their level.
  size_t join = heard[0].on + Ms(500);
  EXPECT_GT(LowestAround(cap, join), kToneRms * 0.5);
  EXPECT_GT(LowestAround(cap, join + Ms(300)), kToneRms * 0.5);
  EXPECT_NEAR(cap.ZeroCrossingHz(heard[0].on + Ms(100), Ms(300)), 440, 5);
  EXPECT_NEAR(cap.ZeroCrossingHz(join + Ms(20), Ms(500)), 660, 6);
}

TEST_F(SoundTest, FirstOfTwoLoadsFailsAndTakesItsPosition) {
  std::vector<uint8_t> junk(4000, 0x5A);
  std::vector<uint8_t> cut(Tone(440, 0.3).begin(), Tone(440, 0.3).begin() + 40);
  EXPECT_EQ(sound->LoadSampleMemory(junk.data(), DWORD(junk.size()), 0), 0);
  EXPECT_EQ(LoadSample(*sound, Tone(440, 0.3)), 1);
  EXPECT_EQ(sound->LoadStreamMemory(cut.data(), DWORD(cut.size()), 0), 0);
  EXPECT_EQ(LoadStream(*sound, Tone(440, 0.3)), 1);
  EXPECT_EQ(SampleList[0].loaded, 0);
  EXPECT_EQ(SampleList[0].sample, 0u);
  EXPECT_STREQ(SampleList[0].name, "Sample");
  EXPECT_EQ(StreamList[0].loaded, 0);
  EXPECT_STREQ(StreamList[0].name, "Stream");
  EXPECT_EQ(SampleList[1].loaded, 1);
  EXPECT_EQ(StreamList[1].loaded, 1);
  // Positions that hold no sound do nothing.
  for (int bad : {-1, 0, 2, 1000}) {
    sound->PlaySample(bad, 0);
    sound->PlayStream(bad, 0);
    sound->SetSampleAttributes(bad, -1, 50, -1);
    sound->SetSampleDefaults(bad, -1, 50, -1);
    sound->StopSample(bad);
    sound->PauseStream(bad);
  }
  Sleep(300);
  EXPECT_TRUE(Heard(wt::ReadCapture()).empty());
  sound->PlaySample(1, 0);
  Sleep(600);
  EXPECT_EQ(Heard(wt::ReadCapture()).size(), 1u);
}

TEST_F(SoundTest, SampleDefaultsTakeOnlyValuesInTheirRanges) {
  int idx = LoadSample(*sound, Tone(440, 0.3));
  BASS_SAMPLE before = {}, after = {};
  ASSERT_TRUE(BassFunctionTable.BASS_SampleGetInfo(SampleList[idx].sample, &before));
  EXPECT_EQ(before.freq, 44100u);
  EXPECT_EQ(before.volume, 100u);
  EXPECT_EQ(before.pan, 0);
  sound->SetSampleDefaults(idx, 99, 101, 150);
  ASSERT_TRUE(BassFunctionTable.BASS_SampleGetInfo(SampleList[idx].sample, &after));
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  sound->SetSampleDefaults(idx, 22050, -1, -100);  // half speed, left only
  sound->PlaySample(idx, 0);
  Sleep(900);
  wt::Capture cap = wt::ReadCapture();
  auto heard = Heard(cap);
  ASSERT_EQ(heard.size(), 1u) << Describe(heard);
  EXPECT_NEAR(heard[0].Seconds(), 0.6, 0.03);
  EXPECT_NEAR(cap.ZeroCrossingHz(heard[0].on + Ms(50), Ms(400)), 220, 4);
  size_t mid = heard[0].on + Ms(200);
  EXPECT_EQ(cap.samples[mid * 2 + 1], 0);  // right silent
  // Volume 0 and nothing else: the next playback is silent.
  sound->SetSampleDefaults(idx, -1, 0, -1);
  ASSERT_TRUE(BassFunctionTable.BASS_SampleGetInfo(SampleList[idx].sample, &after));
  EXPECT_EQ(after.volume, 0u);
  EXPECT_EQ(after.freq, 22050u);
  EXPECT_EQ(after.pan, -100);
  wt::MarkCapture();
  sound->PlaySample(idx, 0);
  Sleep(300);
  EXPECT_TRUE(Heard(wt::ReadCapture(), 0.001).empty());
}

namespace {
std::vector<std::string> TempLibraryFiles() {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  std::vector<std::string> out;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((std::string(folder) + "bas*.tmp").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do out.push_back(fd.cFileName);
  while (FindNextFileA(h, &fd));
  FindClose(h);
  return out;
}
}  // namespace

TEST(SoundShutdown, RemovesTheLibraryAndLeavesTheListsSafe) {
  auto before = TempLibraryFiles();
  {
    // Music and effects off: the library is never started, nothing is written,
    // and the shutdown finds nothing to call.
    SoundSystem off;
    off.Shutdown();
    EXPECT_EQ(BassModule, nullptr);
    EXPECT_EQ(TempLibraryFiles(), before);
  }
  SoundSystem s;
  s.Init(nullptr);
  ASSERT_NE(BassModule, nullptr);
  std::string path = BassTempPath;
  EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  int smp = LoadSample(s, Tone(440, 0.3));
  int str = LoadStream(s, Tone(440, 0.3));
  s.PlaySample(smp, 1);
  s.PlayStream(str, 1);
  Sleep(200);
  s.Shutdown();
  EXPECT_EQ(BassModule, nullptr);
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
  EXPECT_EQ(s.enabled, 0);
  EXPECT_EQ(SampleList.size(), 1u);
  EXPECT_EQ(StreamList.size(), 1u);
  // After the shutdown: nothing reaches the unloaded library.
  s.Shutdown();
  s.SetVolume(30);
  EXPECT_EQ(s.volume, 100);
  s.PlaySample(smp, 0);
  s.PlayStream(str, 0);
  s.SetStreamVolume(10);
  s.SetSampleAttributes(smp, -1, 20, -1);
  s.FreeSample(smp);
  s.FreeStream(str);
  EXPECT_TRUE(SampleList.empty());
  EXPECT_EQ(TempLibraryFiles(), before);
}

TEST(SoundNames, LongFileNamesAreCutAndShortOnesFoundAgain) {
  SoundSystem s;
  s.Init(nullptr);
  std::string longName(300, 'x');
  int a = s.LoadSampleFile(longName.c_str(), 0);
  EXPECT_EQ(SampleList[a].loaded, 0);
  EXPECT_EQ(std::strlen(SampleList[a].name), 127u);
  // A file that exists loads once; the same name finds the same entry.
  std::string file = wt::TestFile("tone.ogg");
  const auto& ogg = Tone(440, 0.2);
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  WriteFile(h, ogg.data(), DWORD(ogg.size()), &n, nullptr);
  CloseHandle(h);
  int b = s.LoadSampleFile(file.c_str(), 0);
  EXPECT_EQ(SampleList[b].loaded, 1);
  EXPECT_EQ(s.LoadSampleFile(file.c_str(), 0), b);
  int c = s.LoadStreamFile(file.c_str(), 0);
  EXPECT_EQ(StreamList[c].loaded, 1);
  EXPECT_EQ(s.LoadStreamFile(file.c_str(), 0), c);
  EXPECT_STREQ(StreamList[c].name, file.c_str());
  s.Shutdown();
}

// Run in a child process whose ALSA configuration offers no usable device.
TEST(DISABLED_NoDeviceChild, SaverPathRunsSilently) {
  SoundSystem s;
  s.volume = 60;
  s.Init(nullptr);
  ASSERT_NE(BassModule, nullptr);
  EXPECT_EQ(s.enabled, 0);
  EXPECT_FALSE(BassFunctionTable.BASS_Init(1, 44100, BASS_DEVICE_3D, nullptr, nullptr));
  DWORD code = BassFunctionTable.BASS_ErrorGetCode();
  EXPECT_TRUE(code == BASS_ERROR_DEVICE || code == BASS_ERROR_DRIVER) << code;
  s.SetStreamVolume(50);
  s.SetSampleVolume(100);
  int intro = LoadStream(s, Tone(440, 0.3));
  int loop = LoadStream(s, Tone(660, 0.3));
  s.PlayStream(intro, 0);
  s.SetStreamSync(intro, BASS_SYNC_END, OnIntroEnd);
  for (int i = 0; i < 7; ++i) {
    int idx = LoadSample(s, Tone(300 + 100 * i, 0.2));
    EXPECT_EQ(idx, i);
    s.SetSampleDefaults(idx, -1, 0, -1);
    s.PlaySample(idx, i == 0);
    s.SetSampleAttributes(idx, -1, 22, -1);
  }
  EXPECT_EQ(loop, 1);
  ASSERT_EQ(StreamList.size(), 2u);
  ASSERT_EQ(SampleList.size(), 7u);
  for (auto& e : StreamList) EXPECT_EQ(e.loaded, 0);
  for (auto& e : SampleList) EXPECT_EQ(e.loaded, 0);
  s.Shutdown();  // returns at once after the failed start
  EXPECT_NE(BassModule, nullptr);
}

TEST(NoOutputDevice, SaverPathIsSilentAndListsFillWithEntriesNotLoaded) {
  std::string conf = wt::TestFile("no-device.conf");
  {
    HANDLE h = CreateFileA(conf.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const char text[] = "pcm.!default { type hw card 99 device 0 }\nctl.!default { type hw card 99 }\n";
    DWORD n = 0;
    WriteFile(h, text, sizeof text - 1, &n, nullptr);
    CloseHandle(h);
  }
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  // A program that Wine starts keeps the Unix environment of its parent, so the
  // child starts through the shell with the other ALSA configuration.
  std::string log = wt::UnixPath(wt::TestFile("no-device-child.txt"));
  bool ok = wt::RunUnix("ALSA_CONFIG_PATH='" + wt::UnixPath(conf) + "' /usr/bin/wine '" + wt::UnixPath(self) +
                            "' --gtest_also_run_disabled_tests '--gtest_filter=DISABLED_NoDeviceChild.*' >'" + log +
                            "' 2>&1 </dev/null",
                        90000);
  std::ifstream in(wt::TestFile("no-device-child.txt"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(ok) << text;
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

TEST_F(SoundTest, FunctionsTheSoundSystemDoesNotUseAnswerNotAvailable) {
  const BassFunctions& f = BassFunctionTable;
  int checked = 0;
  auto notAvailable = [&](bool failed, const char* name) {
    EXPECT_TRUE(failed) << name;
    EXPECT_EQ(f.BASS_ErrorGetCode(), DWORD(BASS_ERROR_NOTAVAIL)) << name;
    ++checked;
  };
  const DWORD none = 0xFFFFFFFFu;
  const QWORD qnone = ~QWORD(0);
  BASS_3DVECTOR v = {};
  float x = 0;
  DWORD d = 0;
  int i = 0;
  char buf[64] = {};
#define NA(expr, failure) notAvailable((expr) == (failure), #expr)
#define NA_VOID(expr) (expr, notAvailable(true, #expr))
  NA(f.BASS_GetConfig(BASS_CONFIG_GVOL_SAMPLE), none);
  NA(f.BASS_GetVersion(), 0u);
  NA(f.BASS_GetDeviceDescription(1), nullptr);
  NA(f.BASS_SetDevice(1), FALSE);
  NA(f.BASS_GetDevice(), none);
  NA(f.BASS_GetDSoundObject(1), nullptr);
  BASS_INFO info = {};
  NA(f.BASS_GetInfo(&info), FALSE);
  NA(f.BASS_Update(), FALSE);
  NA(f.BASS_GetCPU(), -1.0f);
  NA(f.BASS_Pause(), FALSE);
  NA(f.BASS_Get3DFactors(&x, &x, &x), FALSE);
  NA(f.BASS_Set3DPosition(&v, &v, &v, &v), FALSE);
  NA(f.BASS_Get3DPosition(&v, &v, &v, &v), FALSE);
  NA(f.BASS_SetEAXParameters(0, 1, 1, 1), FALSE);
  NA(f.BASS_GetEAXParameters(&d, &x, &x, &x), FALSE);
  NA(f.BASS_MusicLoad(TRUE, buf, 0, sizeof buf, 0, 0), 0u);
  NA_VOID(f.BASS_MusicFree(1));
  NA(f.BASS_MusicGetName(1), nullptr);
  NA(f.BASS_MusicGetLength(1, TRUE), none);
  NA(f.BASS_MusicSetAttribute(1, 0, 0), none);
  NA(f.BASS_MusicGetAttribute(1, 0), none);
  NA(f.BASS_SampleCreate(100, 44100, 1, 0), nullptr);
  NA(f.BASS_SampleCreateDone(), 0u);
  NA(f.BASS_StreamCreate(44100, 2, 0, nullptr, 0), 0u);
  NA(f.BASS_StreamCreateURL(buf, 0, 0, nullptr, 0), 0u);
  NA(f.BASS_StreamCreateFileUser(FALSE, 0, nullptr, 0), 0u);
  NA(f.BASS_StreamGetLength(1), qnone);
  NA(f.BASS_StreamGetTags(1, 0), nullptr);
  NA(f.BASS_StreamGetFilePosition(1, 0), none);
  NA(f.BASS_RecordGetDeviceDescription(0), nullptr);
  NA(f.BASS_RecordInit(-1), FALSE);
  NA(f.BASS_RecordSetDevice(0), FALSE);
  NA(f.BASS_RecordGetDevice(), none);
  NA(f.BASS_RecordFree(), FALSE);
  BASS_RECORDINFO rinfo = {};
  NA(f.BASS_RecordGetInfo(&rinfo), FALSE);
  NA(f.BASS_RecordGetInputName(0), nullptr);
  NA(f.BASS_RecordSetInput(0, 0), FALSE);
  NA(f.BASS_RecordGetInput(0), none);
  NA(f.BASS_RecordStart(44100, 2, 0, nullptr, 0), 0u);
  NA(f.BASS_ChannelBytes2Seconds(1, 4), -1.0f);
  NA(f.BASS_ChannelSeconds2Bytes(1, 1.0f), qnone);
  NA(f.BASS_ChannelGetDevice(1), none);
  BASS_CHANNELINFO cinfo = {};
  NA(f.BASS_ChannelGetInfo(1, &cinfo), FALSE);
  NA(f.BASS_ChannelPreBuf(1), FALSE);
  NA(f.BASS_ChannelGetAttributes(1, &d, &d, &i), FALSE);
  NA(f.BASS_ChannelSlideAttributes(1, -1, 50, -101, 100), FALSE);
  NA(f.BASS_ChannelIsSliding(1), 0u);
  NA(f.BASS_ChannelGet3DAttributes(1, &d, &x, &x, &d, &d, &d), FALSE);
  NA(f.BASS_ChannelGet3DPosition(1, &v, &v, &v), FALSE);
  NA(f.BASS_ChannelSetPosition(1, 0), FALSE);
  NA(f.BASS_ChannelGetPosition(1), qnone);
  NA(f.BASS_ChannelGetLevel(1), none);
  NA(f.BASS_ChannelGetData(1, buf, sizeof buf), none);
  NA(f.BASS_ChannelRemoveSync(1, 1), FALSE);
  NA(f.BASS_ChannelSetDSP(1, nullptr, 0, 0), 0u);
  NA(f.BASS_ChannelRemoveDSP(1, 1), FALSE);
  NA(f.BASS_ChannelSetFX(1, 0, 0), 0u);
  NA(f.BASS_ChannelRemoveFX(1, 1), FALSE);
  NA(f.BASS_ChannelSetEAXMix(1, 0.5f), FALSE);
  NA(f.BASS_ChannelGetEAXMix(1, &x), FALSE);
  NA(f.BASS_ChannelSetLink(1, 2), FALSE);
  NA(f.BASS_ChannelRemoveLink(1, 2), FALSE);
  NA(f.BASS_FXSetParameters(1, buf), FALSE);
  NA(f.BASS_FXGetParameters(1, buf), FALSE);
#undef NA
#undef NA_VOID
  EXPECT_EQ(checked, 64);
  // All 91 names were bound.
  const FARPROC* slots = reinterpret_cast<const FARPROC*>(&f);
  for (size_t k = 0; k < sizeof(BassFunctions) / sizeof(FARPROC); ++k) EXPECT_NE(slots[k], nullptr) << k;
}

TEST(AudioLibrary, UnloadedWhilePlayingWithoutFreeDoesNotCrash) {
  const auto& ogg = Tone(440, 0.5);
  // After the first unload the library stays (its thread holds it): a take
  // played again loads it once more, finds it started, and unloads it while
  // playing again.
  int take = 0;
  wt::Capture cap = CleanTake([&] {
    ++take;
    HMODULE lib = LoadLibraryA((wt::BinDir() + "\\tarnvel_audio.dll").c_str());
    EXPECT_NE(lib, nullptr);
    if (!lib) return wt::Capture();
    auto init = reinterpret_cast<decltype(&BASS_Init)>(GetProcAddress(lib, "BASS_Init"));
    auto create = reinterpret_cast<decltype(&BASS_StreamCreateFile)>(GetProcAddress(lib, "BASS_StreamCreateFile"));
    auto play = reinterpret_cast<decltype(&BASS_ChannelPlay)>(GetProcAddress(lib, "BASS_ChannelPlay"));
    EXPECT_TRUE(init && create && play);
    if (!init || !create || !play) return wt::Capture();
    BOOL started = init(1, 44100, 0, nullptr, nullptr);
    if (take == 1) EXPECT_TRUE(started);
    HSTREAM s = create(TRUE, const_cast<uint8_t*>(ogg.data()), 0, DWORD(ogg.size()), 0);
    EXPECT_NE(s, 0u);
    wt::MarkCapture();
    EXPECT_TRUE(play(s, TRUE));
    Sleep(100);
    FreeLibrary(lib);
    Sleep(900);
    return wt::ReadCapture();
  });
  auto heard = Heard(cap);
  ASSERT_EQ(heard.size(), 1u) << Describe(heard);  // and the process is still here
  EXPECT_NEAR(heard[0].Seconds(), 0.5, 0.02) << Describe(heard);
}

TEST(AudioLibrary, SaverCarriesItAsResource471OfTypeBass) {
  HMODULE scr = LoadLibraryExA((wt::BinDir() + "\\Tarnvel3D.scr").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(scr, nullptr);
  HRSRC res = FindResourceA(scr, MAKEINTRESOURCEA(471), "BASS");
  ASSERT_NE(res, nullptr);
  DWORD size = SizeofResource(scr, res);
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(scr, res)));
  ASSERT_NE(bytes, nullptr);
  WIN32_FILE_ATTRIBUTE_DATA fa;
  ASSERT_TRUE(GetFileAttributesExA((wt::BinDir() + "\\tarnvel_audio.dll").c_str(), GetFileExInfoStandard, &fa));
  EXPECT_EQ(size, fa.nFileSizeLow);
  EXPECT_EQ(std::string(bytes, 2), "MZ");
  FreeLibrary(scr);
}
