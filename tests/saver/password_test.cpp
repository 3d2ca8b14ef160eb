// The Windows 9x password paths, through test stand-ins of PASSWORD.CPL and
// MPR.DLL placed beside a copy of the saver (its test build runs these paths
// on every platform).
#include <gtest/gtest.h>

#include <algorithm>

#include "saver_test_support.h"
#include "wine_test.h"

namespace {

using st::kSaverClass;
using st::kSettingsKey;

const char kDesktopKey[] = "Control Panel\\Desktop";

void WriteAnswer(const std::string& folder, char answer) {
  std::string path = folder + "\\password_answer.txt";
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(f, &answer, 1, &written, nullptr);
  CloseHandle(f);
}

bool IsFullScreenWindow(HWND w) {
  return st::ClassOf(w) == kSaverClass && (GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

// Waits until the saver has loaded and its loop has taken what its start left
// in the queue: the window appears full screen under the pointer, which brings
// one mouse move once the loop first looks at its input. A message posted
// before that is taken first (posted messages come before input), so a
// refusal there would meet that move with its countdown already at zero.
bool WaitUntilQuiet(HWND w, const std::string& folder) {
  bool loaded = wt::WaitFor(
      [&] {
        std::vector<std::string> log = st::ReadLines(folder + "\\Saver_Log.txt");
        return std::find(log.begin(), log.end(), "All Data Was Loaded.") != log.end();
      },
      120000);
  if (!loaded) return false;
  // Each round trip returns once the loop has taken a sent message; the loop
  // takes the input queued by then on its way, and the next trip waits for it.
  for (int trip = 0; trip < 3; ++trip) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result)) return false;
    Sleep(200);
  }
  return true;
}

TEST(SaverPassword, RefusedKeepsTheSaverRunningAcceptedEndsIt) {
  std::string folder = wt::TestDir() + "\\check";
  ASSERT_TRUE(st::CopyInto(st::TestSaver(), folder));
  ASSERT_TRUE(st::CopyInto(st::StandInDir() + "\\PASSWORD.CPL", folder));
  wt::DeleteKeyTree(HKEY_CURRENT_USER, kSettingsKey);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "ExitOnMouseMove", 2);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "UseDesktopSettings", 2);
  ASSERT_TRUE(wt::WriteDword(HKEY_CURRENT_USER, kDesktopKey, "ScreenSaveUsePassword", 1));
  WriteAnswer(folder, '0');
  std::string calls = folder + "\\password_calls.txt";

  st::Process saver;
  ASSERT_TRUE(saver.Start("\"" + folder + "\\Tarnvel3DTest.scr\" /s", folder));
  HWND w = st::WaitWindow(saver.Id(), IsFullScreenWindow, 20000);
  ASSERT_NE(w, nullptr);
  // Input only once the loading is over and the mouse moves that the new
  // window's start brings are taken: a move that waited behind the loading
  // would otherwise come right after the refused check and ask again.
  ASSERT_TRUE(wt::WaitFor(
      [&] {
        std::vector<std::string> log = st::ReadLines(folder + "\\Saver_Log.txt");
        return std::find(log.begin(), log.end(), "All Data Was Loaded.") != log.end();
      },
      90000));
  Sleep(2000);
  ASSERT_TRUE(WaitUntilQuiet(w, folder));

  // A key asks for the password; refused, the saver goes on with the cursor hidden.
  PostMessageA(w, WM_KEYDOWN, 'K', 0);
  ASSERT_TRUE(wt::WaitFor([&] { return st::ReadLines(calls).size() == 1; }, 10000));
  EXPECT_FALSE(saver.WaitExit(1500));
  // With a password in force a suspend query is let through.
  PostMessageA(w, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0);
  EXPECT_FALSE(saver.WaitExit(1000));
  EXPECT_EQ(st::ReadLines(calls).size(), 1u);
  // The countdown restarted from zero: the very next mouse move asks again.
  PostMessageA(w, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  ASSERT_TRUE(wt::WaitFor([&] { return st::ReadLines(calls).size() == 2; }, 10000));
  EXPECT_FALSE(saver.WaitExit(1500));

  // Accepted: the run ends through the shutdown.
  WriteAnswer(folder, '1');
  PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_TRUE(saver.WaitExit(15000));
  wt::WriteDword(HKEY_CURRENT_USER, kDesktopKey, "ScreenSaveUsePassword", 0);

  std::vector<std::string> lines = st::ReadLines(calls);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "verify owner=Tarnvel 3D Screensaver cursor=hidden answer=0");
  // The stand-in left the arrow set, as the system's dialog does; the saver hid it again.
  EXPECT_EQ(lines[1], "verify owner=Tarnvel 3D Screensaver cursor=hidden answer=0");
  EXPECT_EQ(lines[2], "verify owner=Tarnvel 3D Screensaver cursor=hidden answer=1");
  std::vector<std::string> log = st::ReadLines(folder + "\\Saver_Log.txt");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Log finished");
}

TEST(SaverPassword, WithoutThePasswordFlagNoCheckRuns) {
  std::string folder = wt::TestDir() + "\\noflag";
  ASSERT_TRUE(st::CopyInto(st::TestSaver(), folder));
  ASSERT_TRUE(st::CopyInto(st::StandInDir() + "\\PASSWORD.CPL", folder));
  wt::DeleteKeyTree(HKEY_CURRENT_USER, kSettingsKey);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "UseDesktopSettings", 2);
  ASSERT_TRUE(wt::WriteDword(HKEY_CURRENT_USER, kDesktopKey, "ScreenSaveUsePassword", 0));
  st::Process saver;
  ASSERT_TRUE(saver.Start("\"" + folder + "\\Tarnvel3DTest.scr\" /s", folder));
  HWND w = st::WaitWindow(saver.Id(), IsFullScreenWindow, 20000);
  ASSERT_NE(w, nullptr);
  Sleep(1000);
  PostMessageA(w, WM_KEYDOWN, 'K', 0);
  EXPECT_TRUE(saver.WaitExit(15000));
  EXPECT_TRUE(st::ReadLines(folder + "\\password_calls.txt").empty());
}

TEST(SaverPassword, ChangeModeCallsTheSystemsPasswordChange) {
  std::string folder = wt::TestDir() + "\\change";
  ASSERT_TRUE(st::CopyInto(st::TestSaver(), folder));
  ASSERT_TRUE(st::CopyInto(st::StandInDir() + "\\MPR.DLL", folder));
  // The stand-in beside the program takes the place of the system's library
  // (a load-order setting of Wine for this program only).
  const std::string appKey = "Software\\Wine\\AppDefaults\\Tarnvel3DTest.scr\\DllOverrides";
  ASSERT_TRUE(wt::WriteString(HKEY_CURRENT_USER, appKey, "mpr", "native"));
  st::Process saver;
  bool started = saver.Start("\"" + folder + "\\Tarnvel3DTest.scr\" /a 77", folder);
  ASSERT_TRUE(started);
  EXPECT_TRUE(saver.WaitExit(20000));
  wt::DeleteKeyTree(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\Tarnvel3DTest.scr");
  std::vector<std::string> lines = st::ReadLines(folder + "\\mpr_calls.txt");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, lines[0].find(" reserved")), "change provider=SCRSAVE parent=77 flags=0");
  // The password-change mode writes no log.
  EXPECT_EQ(GetFileAttributesA((folder + "\\Saver_Log.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
