// The saver with its scene, started as Windows starts it (the test build:
// log on, the scene's test switches from the environment): the landscape by
// day and at night at 1024 x 768, a lost device in the test window with the
// picture back afterwards, the end through the window's close with nothing
// left in the temporary folder, and the sound it plays.
#include <gtest/gtest.h>
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "saver_test_support.h"
#include "wine_test.h"

namespace {

using st::kSaverClass;
using st::kSettingsKey;

bool IsSaverWindow(HWND w) { return st::ClassOf(w) == kSaverClass && st::TextOf(w) == kSaverClass; }
bool IsFullScreenWindow(HWND w) {
  return IsSaverWindow(w) && (GetWindowLongA(w, GWL_STYLE) & WS_POPUP) && !(GetWindowLongA(w, GWL_STYLE) & WS_CAPTION);
}
bool IsTestWindow(HWND w) { return IsSaverWindow(w) && (GetWindowLongA(w, GWL_STYLE) & WS_CAPTION); }

// Settings of a run: the given sound switches, no clock or counter, the
// desktop's mode (the session's 1024 x 768).
void WriteRunSettings(bool music, bool sfx) {
  wt::DeleteKeyTree(HKEY_CURRENT_USER, kSettingsKey);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "ShowFPS", 1);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "ShowTime", 1);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "UseDesktopSettings", 2);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "ExitOnMouseMove", 1);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "Music", music ? 2 : 1);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "SFX", sfx ? 2 : 1);
}

// The test build started with the scene's switches and a temporary folder of
// its own (TEMP and TMP), which the audio library's copy is written to; a new
// folder for each run, so that a run killed by a failed test leaves nothing in
// the next one's.
class SceneRun {
 public:
  SceneRun(const std::string& sw, const std::vector<std::pair<std::string, std::string>>& env) {
    static int runs = 0;
    tempDir = wt::TestDir() + "\\temp" + std::to_string(++runs);
    CreateDirectoryA(tempDir.c_str(), nullptr);
    std::vector<std::pair<std::string, std::string>> all = env;
    all.push_back({"TEMP", tempDir});
    all.push_back({"TMP", tempDir});
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto& e : all) {
      char old[1024] = {};
      DWORD n = GetEnvironmentVariableA(e.first.c_str(), old, sizeof old);
      kept.push_back({e.first, n ? old : ""});
      SetEnvironmentVariableA(e.first.c_str(), e.second.c_str());
    }
    started = saver.Start("\"" + st::TestSaver() + "\" " + sw, wt::TestDir());
    for (auto& e : kept) SetEnvironmentVariableA(e.first.c_str(), e.second.empty() ? nullptr : e.second.c_str());
  }

  // The log line, once the run has written it.
  bool WaitLog(const std::string& line, DWORD timeoutMs) {
    return wt::WaitFor(
        [&] {
          std::vector<std::string> log = st::ReadLines(wt::TestFile("Saver_Log.txt"));
          return std::find(log.begin(), log.end(), line) != log.end();
        },
        timeoutMs);
  }

  // The audio library's copies in the run's temporary folder.
  int LibraryCopies() const {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((tempDir + "\\bas*.tmp").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do ++n;
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return n;
  }

  st::Process saver;
  std::string tempDir;
  bool started = false;
};

// Shares of a band of the picture (rows y0 to y1 as fractions) whose pixels
// pass the test.
double Share(const wt::Picture& p, double y0, double y1, bool (*test)(uint32_t)) {
  int n = 0, all = 0;
  for (int y = int(y0 * p.height); y < int(y1 * p.height); y += 2)
    for (int x = 0; x < p.width; x += 2, ++all) n += test(p.At(x, y)) ? 1 : 0;
  return all ? double(n) / all : 0;
}
int R(uint32_t c) { return (c >> 16) & 0xFF; }
int G(uint32_t c) { return (c >> 8) & 0xFF; }
int B(uint32_t c) { return c & 0xFF; }
bool SkyLike(uint32_t c) { return B(c) > 110 && B(c) > R(c) + 20 && B(c) > G(c); }
bool GroundLike(uint32_t c) { return G(c) > 40 && G(c) > B(c) + 10 && G(c) >= R(c); }
bool Bright(uint32_t c) { return R(c) + G(c) + B(c) > 3 * 120; }
double Changed(const wt::Picture& a, const wt::Picture& b) {
  int n = 0, all = 0;
  for (int y = 0; y < std::min(a.height, b.height); y += 2)
    for (int x = 0; x < std::min(a.width, b.width); x += 2, ++all) n += a.At(x, y) != b.At(x, y) ? 1 : 0;
  return all ? double(n) / all : 0;
}
// The beam stands as a vertical band of light: the brightest strip of the
// picture (32 pixels wide, over its upper three quarters, where the beam rises)
// against the median strip.
double BrightestStripOverMedian(const wt::Picture& p) {
  std::vector<double> strips;
  for (int x = 0; x + 32 <= p.width; x += 16) {
    double m[3];
    p.Mean(x, 0, 32, p.height * 3 / 4, m);
    strips.push_back((m[0] + m[1] + m[2]) / 3);
  }
  if (strips.empty()) return 0;
  std::vector<double> sorted = strips;
  std::sort(sorted.begin(), sorted.end());
  return sorted.back() / std::max(1.0, sorted[sorted.size() / 2]);
}
double MeanBrightness(const wt::Picture& p) {
  double m[3];
  p.Mean(0, 0, p.width, p.height, m);
  return (m[0] + m[1] + m[2]) / 3;
}

// Full screen at 1024 x 768 as Windows starts it, once from the playlist's
// start (day) and once from its first night track: the sky above and the
// meadow below by day, the beam bright at night over a darker picture, the
// picture moving from one shot to the next; ends on a key.
TEST(SceneSaver, FullScreenShowsTheLandscapeByDayAndTheBeamAtNight) {
  WriteRunSettings(false, false);
  double dayBrightness = 0;
  for (int position : {0, 6}) {
    SCOPED_TRACE(position == 0 ? "day" : "night");
    SceneRun run("/s", {{"TARNVEL_TEST_SEED", "7"}, {"TARNVEL_TEST_POSITION", std::to_string(position)}});
    ASSERT_TRUE(run.started);
    HWND w = st::WaitWindow(run.saver.Id(), IsFullScreenWindow, 60000);
    ASSERT_NE(w, nullptr) << run.saver.State();
    ASSERT_TRUE(run.WaitLog("All Data Was Loaded.", 60000));
    wt::WaitFor([] { return false; }, 3000);
    std::string name = position == 0 ? "day" : "night";
    wt::Picture a = wt::Screenshot(name + "_a.png");
    wt::WaitFor([] { return false; }, 1500);
    wt::Picture b = wt::Screenshot(name + "_b.png");
    ASSERT_EQ(a.width, 1024);
    ASSERT_EQ(a.height, 768);
    EXPECT_GT(Changed(a, b), 0.2) << "the picture hardly moves";
    if (position == 0) {
      EXPECT_GT(Share(a, 0, 0.25, SkyLike), 0.05) << "no sky above";
      EXPECT_GT(Share(a, 0.75, 1, GroundLike), 0.3) << "no meadow below";
      dayBrightness = MeanBrightness(a);
    } else {
      EXPECT_GT(Share(a, 0, 1, Bright), 0.002) << "nothing bright at night";
      EXPECT_GT(BrightestStripOverMedian(a), 2.5) << "no band of light at night";
      EXPECT_LT(MeanBrightness(a), 0.6 * dayBrightness) << "the night is not darker than the day";
    }
    PostMessageA(w, WM_KEYDOWN, VK_SPACE, 0);
    ASSERT_TRUE(run.saver.WaitExit(20000));
    EXPECT_EQ(run.saver.ExitCode(), 0u);
  }
}

// A copy of the test build whose media archive 453 is replaced by bytes.
std::string SaverWithArchive(const std::string& name, const std::vector<char>& bytes) {
  std::string folder = wt::TestDir() + "\\" + name;
  if (!st::CopyInto(st::TestSaver(), folder)) return "";
  std::string copy = folder + "\\Tarnvel3DTest.scr";
  // The resource is replaced in the language it has.
  WORD language = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
  if (HMODULE m = LoadLibraryExA(copy.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
    EnumResourceLanguagesA(
        m, "MediaData", MAKEINTRESOURCEA(453),
        [](HMODULE, LPCSTR, LPCSTR, WORD lang, LONG_PTR out) -> BOOL {
          *reinterpret_cast<WORD*>(out) = lang;
          return FALSE;
        },
        reinterpret_cast<LONG_PTR>(&language));
    FreeLibrary(m);
  }
  HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
  if (!update) return "";
  BOOL ok = UpdateResourceA(update, "MediaData", MAKEINTRESOURCEA(453), language,
                            const_cast<char*>(bytes.data()), DWORD(bytes.size()));
  if (!EndUpdateResourceA(update, FALSE) || !ok) return "";
  // The copy holds what it should.
  HMODULE m = LoadLibraryExA(copy.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC res = m ? FindResourceA(m, MAKEINTRESOURCEA(453), "MediaData") : nullptr;
  DWORD size = res ? SizeofResource(m, res) : 0;
  if (m) FreeLibrary(m);
  return size == bytes.size() ? copy : "";
}

std::vector<char> ArchiveOfTheTestBuild() {
  std::vector<char> bytes;
  HMODULE scr = LoadLibraryExA(st::TestSaver().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC res = scr ? FindResourceA(scr, MAKEINTRESOURCEA(453), "MediaData") : nullptr;
  HGLOBAL mem = res ? LoadResource(scr, res) : nullptr;
  if (mem) {
    const char* p = static_cast<const char*>(LockResource(mem));
    bytes.assign(p, p + SizeofResource(scr, res));
  }
  if (scr) FreeLibrary(scr);
  return bytes;
}

// With no archive where its media should be, or with only a part of it, the
// saver loads what it can, runs without showing a box and ends on a key.
TEST(SceneSaver, RunsWithoutItsMediaAndEndsOnAKey) {
  WriteRunSettings(false, false);
  std::vector<char> archive = ArchiveOfTheTestBuild();
  ASSERT_GT(archive.size(), 100000u);
  struct Case {
    const char* name;
    std::vector<char> bytes;
  } cases[] = {
      {"not_an_archive", {'x'}},
      {"half_archive", std::vector<char>(archive.begin(), archive.begin() + archive.size() / 2)},
      {"cut_archive", std::vector<char>(archive.begin(), archive.begin() + 3000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string copy = SaverWithArchive(c.name, c.bytes);
    ASSERT_FALSE(copy.empty());
    st::Process saver;
    ASSERT_TRUE(saver.Start("\"" + copy + "\" /s", wt::TestDir()));
    HWND w = st::WaitWindow(saver.Id(), IsFullScreenWindow, 60000);
    ASSERT_NE(w, nullptr) << saver.State();
    bool loaded = wt::WaitFor(
        [&] {
          std::vector<std::string> log = st::ReadLines(wt::TestFile("Saver_Log.txt"));
          return std::find(log.begin(), log.end(), "All Data Was Loaded.") != log.end();
        },
        60000);
    EXPECT_TRUE(loaded);
    wt::WaitFor([] { return false; }, 2000);
    wt::Screenshot(std::string(c.name) + ".png");
    for (HWND t : st::TopWindows(saver.Id())) EXPECT_NE(st::ClassOf(t), "#32770") << st::TextOf(t);
    EXPECT_TRUE(saver.Running());
    PostMessageA(w, WM_KEYDOWN, VK_SPACE, 0);
    ASSERT_TRUE(saver.WaitExit(20000));
    EXPECT_EQ(saver.ExitCode(), 0u);
  }
}

TEST(SceneSaver, TestWindowComesBackAfterALostDeviceAndItsCloseLeavesNoTemporaryFile) {
  WriteRunSettings(true, true);
  SceneRun run("/t", {{"TARNVEL_TEST_SEED", "7"}});
  ASSERT_TRUE(run.started);
  HWND w = st::WaitWindow(run.saver.Id(), IsTestWindow, 60000);
  ASSERT_NE(w, nullptr) << run.saver.State();
  ASSERT_TRUE(run.WaitLog("All Data Was Loaded.", 60000));
  EXPECT_TRUE(run.WaitLog("SoundSys Init Comlete.", 5000));
  // The sound is on: the library runs from its copy in the temporary folder.
  EXPECT_EQ(run.LibraryCopies(), 1);

  // Another window takes the activation: the test window's full-screen device
  // is lost; active again, it is reset and the scene goes on.
  wt::WaitFor([] { return false; }, 1500);
  HWND other = wt::CreateTestWindow("SceneOther", "Other", WS_EX_TOPMOST, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                    300, 200);
  SetForegroundWindow(other);
  wt::WaitFor([] { return false; }, 1500);
  DestroyWindow(other);
  ShowWindow(w, SW_RESTORE);
  SetForegroundWindow(w);
  ASSERT_TRUE(run.WaitLog("Restore state to complete.", 15000));
  std::vector<std::string> log = st::ReadLines(wt::TestFile("Saver_Log.txt"));
  auto lost = std::find(log.begin(), log.end(), "Device was lost.");
  ASSERT_NE(lost, log.end());
  EXPECT_EQ(lost[1], "Try to restore.");
  EXPECT_EQ(lost[2], "Restore state to complete.");

  // The picture moves again: two shots of the window a second apart differ.
  wt::WaitFor([] { return false; }, 1000);
  RECT client;
  GetClientRect(w, &client);
  POINT origin = {0, 0};
  ClientToScreen(w, &origin);
  wt::Picture a = wt::Screenshot("after_reset_a.png");
  wt::WaitFor([] { return false; }, 1000);
  wt::Picture b = wt::Screenshot("after_reset_b.png");
  int changed = 0;
  for (int y = origin.y; y < origin.y + client.bottom; y += 2)
    for (int x = origin.x; x < origin.x + client.right; x += 2)
      if (a.At(x, y) != b.At(x, y)) ++changed;
  EXPECT_GT(changed, client.right * client.bottom / 4 / 10) << "the picture stands still after the reset";

  // Closed through its close box: the run shuts down once and ends, and the
  // library's copy is gone.
  PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(run.saver.WaitExit(20000));
  EXPECT_EQ(run.saver.ExitCode(), 0u);
  EXPECT_EQ(run.LibraryCopies(), 0);
  log = st::ReadLines(wt::TestFile("Saver_Log.txt"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Log finished");
}

// The audio library's copies that a process has loaded (modules named bas*.tmp).
int LoadedLibraryCopies(DWORD processId) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  MODULEENTRY32 me = {};
  me.dwSize = sizeof me;
  int n = 0;
  for (BOOL more = Module32First(snap, &me); more; more = Module32Next(snap, &me)) {
    std::string name = me.szModule;
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name.rfind("bas", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") ++n;
  }
  CloseHandle(snap);
  return n;
}

// With no sound device the sound start fails: the saver runs on silently and
// lets its audio library (and with it the library's copy) go at once. The
// saver is started from a Unix shell here, so that its sound driver sees an
// ALSA configuration without a device; with the session's own device the
// library stays loaded for the run.
TEST(SceneSaver, AFailedSoundStartUnloadsTheLibraryAtOnce) {
  WriteRunSettings(true, true);
  std::string config = wt::TestFile("no_sound_device.conf");
  FILE* f = std::fopen(config.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("pcm.!default { type hw card 31 }\nctl.!default { type hw card 31 }\n", f);
  std::fclose(f);
  for (bool device : {true, false}) {
    SCOPED_TRACE(device ? "with a sound device" : "without one");
    DeleteFileA(wt::TestFile("Saver_Log.txt").c_str());
    std::string command = "cd '" + wt::UnixPath(wt::TestDir()) + "' && " +
                          (device ? std::string() : "ALSA_CONFIG_PATH='" + wt::UnixPath(config) + "' ") +
                          "timeout 60 wine '" + wt::UnixPath(st::TestSaver()) + "' /s >/dev/null 2>&1";
    std::thread shell([command] { wt::RunUnix(command, 90000); });
    HWND w = nullptr;
    wt::WaitFor([&] { return (w = FindWindowA(kSaverClass, kSaverClass)) != nullptr; }, 30000);
    ASSERT_NE(w, nullptr);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    bool started = wt::WaitFor(
        [] {
          std::vector<std::string> log = st::ReadLines(wt::TestFile("Saver_Log.txt"));
          return std::find(log.begin(), log.end(), "SoundSys Init Comlete.") != log.end();
        },
        60000);
    EXPECT_TRUE(started);
    wt::WaitFor([] { return false; }, 1000);
    EXPECT_EQ(LoadedLibraryCopies(pid), device ? 1 : 0);
    PostMessageA(w, WM_KEYDOWN, VK_SPACE, 0);
    shell.join();
    EXPECT_EQ(FindWindowA(kSaverClass, kSaverClass), nullptr);
  }
}

TEST(SceneSaver, MusicAndEffectsOffPlayNothingAndLoadNoLibrary) {
  WriteRunSettings(false, false);
  wt::MarkCapture();
  SceneRun run("/s", {{"TARNVEL_TEST_SEED", "7"}});
  ASSERT_TRUE(run.started);
  HWND w = st::WaitWindow(run.saver.Id(), IsFullScreenWindow, 60000);
  ASSERT_NE(w, nullptr) << run.saver.State();
  ASSERT_TRUE(run.WaitLog("SoundSys Init Comlete.", 60000));
  wt::WaitFor([] { return false; }, 4000);
  EXPECT_EQ(run.LibraryCopies(), 0);
  PostMessageA(w, WM_KEYDOWN, VK_SPACE, 0);
  ASSERT_TRUE(run.saver.WaitExit(20000));
  wt::Capture cap = wt::ReadCapture();
  EXPECT_EQ(cap.FirstAbove(0.002), wt::Capture::npos) << "sound at frame " << cap.FirstAbove(0.002);
}

}  // namespace
