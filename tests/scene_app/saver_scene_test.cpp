// The saver with its scene, started as Windows starts it (the test build:
// log on, the scene's test switches from the environment): the landscape by
// day and at night at 1024 x 768, a lost device in the test window with the
// picture back afterwards, the end through the window's close with nothing
// left in the temporary folder, and the sound it plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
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
// its own (TEMP and TMP), which the audio library's copy is written to.
class SceneRun {
 public:
  SceneRun(const std::string& sw, const std::vector<std::pair<std::string, std::string>>& env) {
    tempDir = wt::TestDir() + "\\temp";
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

TEST(SceneSaver, TestWindowComesBackAfterALostDeviceAndItsCloseLeavesNoTemporaryFile) {
  WriteRunSettings(true, true);
  SceneRun run("/t", {{"TARNVEL_TEST_SEED", "7"}});
  ASSERT_TRUE(run.started);
  HWND w = st::WaitWindow(run.saver.Id(), IsTestWindow, 20000);
  ASSERT_NE(w, nullptr);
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
  EXPECT_GT(changed, 20) << "the picture stands still after the reset";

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

TEST(SceneSaver, MusicAndEffectsOffPlayNothingAndLoadNoLibrary) {
  WriteRunSettings(false, false);
  wt::MarkCapture();
  SceneRun run("/s", {{"TARNVEL_TEST_SEED", "7"}});
  ASSERT_TRUE(run.started);
  HWND w = st::WaitWindow(run.saver.Id(), IsFullScreenWindow, 20000);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(run.WaitLog("SoundSys Init Comlete.", 60000));
  wt::WaitFor([] { return false; }, 4000);
  EXPECT_EQ(run.LibraryCopies(), 0);
  PostMessageA(w, WM_KEYDOWN, VK_SPACE, 0);
  ASSERT_TRUE(run.saver.WaitExit(20000));
  wt::Capture cap = wt::ReadCapture();
  EXPECT_EQ(cap.FirstAbove(0.002), wt::Capture::npos) << "sound at frame " << cap.FirstAbove(0.002);
}

}  // namespace
