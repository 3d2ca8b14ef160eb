// The framework's saver started the way Windows starts it (the framework-only
// test build, whose frame is the base class's): the switch selects the mode;
// full screen renders the blue frame with the overlay on a top-most window per
// monitor and ends on user input; the test window ignores keys and ends when
// closed; the preview draws its picture into the window it is given and ends
// with it; a second start next to a running saver does nothing; a lost device
// comes back while a render target of the default pool is held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "saver_test_support.h"
#include "wine_test.h"

namespace {

using st::kSaverClass;
using st::kSettingsKey;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

bool IsSaverWindow(HWND w) { return st::ClassOf(w) == kSaverClass && st::TextOf(w) == kSaverClass; }
bool IsConfigDialog(HWND w) { return st::ClassOf(w) == "#32770" && st::TextOf(w) == st::kConfigTitle; }
bool IsFullScreenWindow(HWND w) {
  LONG style = GetWindowLongA(w, GWL_STYLE), ex = GetWindowLongA(w, GWL_EXSTYLE);
  RECT r;
  GetWindowRect(w, &r);
  return IsSaverWindow(w) && (style & WS_POPUP) && !(style & WS_CAPTION) && (ex & WS_EX_TOPMOST) && r.left == 0 &&
         r.top == 0 && r.right == GetSystemMetrics(SM_CXSCREEN) && r.bottom == GetSystemMetrics(SM_CYSCREEN);
}
bool IsTestWindow(HWND w) {
  RECT c;
  GetClientRect(w, &c);
  LONG style = GetWindowLongA(w, GWL_STYLE);
  return IsSaverWindow(w) && (style & WS_CAPTION) && c.right == 600 && c.bottom == 400;
}

// Settings of a run: 24-hour clock and counter on, the desktop's mode.
void WriteRunSettings(bool exitOnMouseMove) {
  wt::DeleteKeyTree(HKEY_CURRENT_USER, kSettingsKey);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "ShowFPS", 2);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "ShowTime", 2);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "DigClock_24H", 2);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "UseDesktopSettings", 2);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "ExitOnMouseMove", exitOnMouseMove ? 2 : 1);
}

// A top-level window of this test, standing in for the display settings' preview.
class ParentWindow {
 public:
  ParentWindow(int width, int height) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = "PreviewParent";
    RegisterClassA(&wc);
    RECT r = {0, 0, width, height};
    AdjustWindowRect(&r, WS_OVERLAPPED | WS_CAPTION, FALSE);
    hwnd = CreateWindowExA(WS_EX_TOPMOST, "PreviewParent", "Preview parent", WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN | WS_VISIBLE,
                           100, 100, r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  }
  ~ParentWindow() {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  HWND hwnd;
};

// Whether a child window that another process paints shows on screen here.
bool CrossProcessChildrenAreDrawn();

std::string HandleText(HWND w) { return std::to_string(static_cast<long long>(reinterpret_cast<INT_PTR>(w))); }

// Waits for the saver to end on input sent to its window; false when it does not.
bool EndsOn(st::Process& saver, HWND w, UINT message, WPARAM wp = 0, LPARAM lp = 0) {
  PostMessageA(w, message, wp, lp);
  return saver.WaitExit(15000);
}

// Still running a little while after the input.
bool GoesOn(st::Process& saver, HWND w, UINT message, WPARAM wp = 0, LPARAM lp = 0) {
  PostMessageA(w, message, wp, lp);
  return !saver.WaitExit(1000);
}

TEST(SaverRunModes, CommandLineSelectsTheMode) {
  WriteRunSettings(false);
  // The saver once more in a folder whose name holds a blank and a dash.
  std::string odd = wt::TestDir() + "\\my saver-t";
  ASSERT_TRUE(st::CopyInto(st::FrameSaver(), odd));
  std::string oddSaver = odd + "\\Tarnvel3DFrameTest.scr";
  ParentWindow parent(152, 112);
  enum Kind { Config, FullScreen, Test, Preview };
  struct Case {
    std::string line;
    Kind kind;
  } cases[] = {
      {Quoted(st::FrameSaver()), Config},
      {Quoted(st::FrameSaver()) + " /c:1234", Config},
      {Quoted(st::FrameSaver()) + " -C", Config},
      {Quoted(st::FrameSaver()) + " /S", FullScreen},
      {Quoted(st::FrameSaver()) + " -s", FullScreen},
      {Quoted(st::FrameSaver()) + " /x", FullScreen},
      {Quoted(st::FrameSaver()) + " -T", Test},
      {Quoted(st::FrameSaver()) + " x-t", Test},
      // Quoted, the dash in the path does not count. (Unquoted, only the part
      // before the first blank would be skipped; Wine quotes such a path itself
      // when it starts the program, so that case is left to the parser's table.)
      {Quoted(oddSaver) + " /s", FullScreen},
      {Quoted(st::FrameSaver()) + " /p " + HandleText(parent.hwnd), Preview},
      {Quoted(st::FrameSaver()) + " -P:" + HandleText(parent.hwnd), Preview},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    st::Process saver;
    ASSERT_TRUE(saver.Start(c.line, wt::TestDir()));
    switch (c.kind) {
      case Config: {
        HWND dialog = st::WaitWindow(saver.Id(), IsConfigDialog, 60000);
        ASSERT_NE(dialog, nullptr) << saver.State();
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);
        EXPECT_TRUE(EndsOn(saver, dialog, WM_COMMAND, IDCANCEL));
        break;
      }
      case FullScreen: {
        HWND w = st::WaitWindow(saver.Id(), IsFullScreenWindow, 60000);
        ASSERT_NE(w, nullptr) << saver.State();
        Sleep(500);
        EXPECT_TRUE(EndsOn(saver, w, WM_KEYDOWN, 'A'));
        break;
      }
      case Test: {
        HWND w = st::WaitWindow(saver.Id(), IsTestWindow, 60000);
        ASSERT_NE(w, nullptr) << saver.State();
        Sleep(500);
        EXPECT_TRUE(EndsOn(saver, w, WM_CLOSE));
        break;
      }
      case Preview: {
        HWND child = nullptr;
        wt::WaitFor([&] { return (child = FindWindowExA(parent.hwnd, nullptr, kSaverClass, nullptr)) != nullptr; },
                    20000);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(GetParent(child), parent.hwnd);
        EXPECT_TRUE(GetWindowLongA(child, GWL_STYLE) & WS_CHILD);
        // Past the start-up wait, whose end starts the loop afresh; the parent's
        // messages are handled meanwhile, as the display settings do.
        wt::WaitFor([] { return false; }, 1000);
        EXPECT_TRUE(EndsOn(saver, child, WM_CLOSE));
        break;
      }
    }
  }
}

TEST(SaverRunModes, FullScreenDrawsTheBlueFrameWithTheOverlayAndEndsOnAKey) {
  WriteRunSettings(false);
  st::Process saver;
  ASSERT_TRUE(saver.Start(Quoted(st::FrameSaver()) + " /s", wt::TestDir()));
  HWND w = st::WaitWindow(saver.Id(), IsFullScreenWindow, 20000);
  ASSERT_NE(w, nullptr);
  std::vector<HWND> windows = st::TopWindows(saver.Id());
  int saverWindows = static_cast<int>(std::count_if(windows.begin(), windows.end(), IsFullScreenWindow));
  EXPECT_EQ(saverWindows, GetSystemMetrics(SM_CMONITORS));
  Sleep(3000);  // past the loading screen, the frame counter has ticked
  wt::Picture shot = wt::Screenshot("fullscreen.png");
  ASSERT_FALSE(shot.Empty());
  const int W = shot.width, H = shot.height;
  double mean[3];
  shot.Mean(W / 4, H / 3, W / 2, H / 3, mean);
  EXPECT_LT(mean[0], 10);
  EXPECT_LT(mean[1], 10);
  EXPECT_GT(mean[2], 245);
  // Bright glyph pixels where the clock (8 slots from (0.7, 0.92)) and the
  // counter (from (0.01, 0.01)) stand, and none in the blue between them.
  auto brightIn = [&](double x0, double y0, double w, double h) {
    int n = 0;
    for (int y = int(y0 * H); y < int((y0 + h) * H); ++y)
      for (int x = int(x0 * W); x < int((x0 + w) * W); ++x) {
        uint32_t p = shot.At(x, y);
        if (((p >> 16) & 0xFF) > 128 && ((p >> 8) & 0xFF) > 128) ++n;
      }
    return n;
  };
  EXPECT_GT(brightIn(0.7, 0.92, 8 * 0.037, 0.048), 100);
  EXPECT_GT(brightIn(0.01, 0.01, 0.037, 0.048), 20);
  EXPECT_EQ(brightIn(0.2, 0.3, 0.4, 0.3), 0);
  EXPECT_EQ(brightIn(0.7, 0.8, 0.3, 0.1), 0);

  EXPECT_TRUE(GoesOn(saver, w, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10)));
  EXPECT_TRUE(EndsOn(saver, w, WM_KEYDOWN, VK_SPACE));
  std::vector<std::string> log = st::ReadLines(wt::TestFile("Saver_Log.txt"));
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log.front(), "Log started");
  EXPECT_EQ(log.back(), "Log finished");
  for (const char* line : {"Create Saver Window complete", "Load Digit textures complete", "All Data Was Loaded."})
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
}

TEST(SaverRunModes, FullScreenEndsOnAButtonAndOnThe31stMouseMove) {
  {
    WriteRunSettings(false);
    st::Process saver;
    ASSERT_TRUE(saver.Start(Quoted(st::FrameSaver()) + " /s", wt::TestDir()));
    HWND w = st::WaitWindow(saver.Id(), IsFullScreenWindow, 20000);
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 40; ++i) PostMessageA(w, WM_MOUSEMOVE, 0, MAKELPARAM(i, i));
    EXPECT_FALSE(saver.WaitExit(1500)) << "mouse moves ended the run with the option off";
    EXPECT_TRUE(EndsOn(saver, w, WM_RBUTTONDOWN, MK_RBUTTON));
  }
  {
    WriteRunSettings(true);
    st::Process saver;
    ASSERT_TRUE(saver.Start(Quoted(st::FrameSaver()) + " /s", wt::TestDir()));
    HWND w = st::WaitWindow(saver.Id(), IsFullScreenWindow, 20000);
    ASSERT_NE(w, nullptr);
    Sleep(1000);
    // The moves are counted as messages. Wine sends one of its own when the
    // window appears under the cursor, so the run ends on the 30th or 31st
    // move sent here, never before. The first 29 go at once; each later one
    // gets time to end the run, however slowly the process exits.
    int sent = 0;
    for (; sent < 29; ++sent) PostMessageA(w, WM_MOUSEMOVE, 0, MAKELPARAM(sent, sent));
    EXPECT_FALSE(saver.WaitExit(1500)) << "ended before the 30th move";
    while (sent < 33 && saver.Running()) {
      PostMessageA(w, WM_MOUSEMOVE, 0, MAKELPARAM(sent, sent));
      ++sent;
      saver.WaitExit(3000);
    }
    EXPECT_FALSE(saver.Running());
    EXPECT_TRUE(sent == 30 || sent == 31) << "ended on the move " << sent;
    std::printf("run ended on the mouse move %d sent by the test\n", sent);
  }
}

TEST(SaverRunModes, TestWindowIgnoresKeysAndEndsWhenClosed) {
  WriteRunSettings(false);
  st::Process saver;
  ASSERT_TRUE(saver.Start(Quoted(st::FrameSaver()) + " /t", wt::TestDir()));
  HWND w = st::WaitWindow(saver.Id(), IsTestWindow, 20000);
  ASSERT_NE(w, nullptr);
  Sleep(1500);
  EXPECT_TRUE(GoesOn(saver, w, WM_KEYDOWN, VK_ESCAPE));
  EXPECT_TRUE(GoesOn(saver, w, WM_LBUTTONDOWN, MK_LBUTTON));
  EXPECT_TRUE(GoesOn(saver, w, WM_ACTIVATEAPP, FALSE));
  EXPECT_TRUE(GoesOn(saver, w, WM_SYSCOMMAND, SC_SCREENSAVE));

  // A second start of any saver mode, or of the dialog, does nothing meanwhile.
  for (const char* sw : {" /s", " /t", " /c"}) {
    st::Process second;
    ASSERT_TRUE(second.Start(Quoted(st::FrameSaver()) + sw, wt::TestDir()));
    EXPECT_TRUE(second.WaitExit(15000)) << sw;
    EXPECT_TRUE(st::TopWindows(second.Id()).empty()) << sw;
  }
  EXPECT_TRUE(saver.Running());
  EXPECT_TRUE(EndsOn(saver, w, WM_CLOSE));
}

TEST(SaverRunModes, LostDeviceIsRecovered) {
  WriteRunSettings(false);
  st::Process saver;
  ASSERT_TRUE(saver.Start(Quoted(st::FrameSaver()) + " /t", wt::TestDir()));
  HWND w = st::WaitWindow(saver.Id(), IsTestWindow, 20000);
  ASSERT_NE(w, nullptr);
  Sleep(2000);
  // Another window takes the activation: the full-screen device is lost; when
  // the saver is active again the device is reset and drawing goes on.
  ParentWindow other(300, 200);
  SetForegroundWindow(other.hwnd);
  wt::WaitFor([] { return false; }, 1500);
  EXPECT_TRUE(saver.Running());
  DestroyWindow(other.hwnd);
  ShowWindow(w, SW_RESTORE);  // as a click on its task-bar button does
  SetForegroundWindow(w);
  std::vector<std::string> log;
  bool restored = wt::WaitFor(
      [&] {
        log = st::ReadLines(wt::TestFile("Saver_Log.txt"));
        return std::find(log.begin(), log.end(), "Restore state to complete.") != log.end();
      },
      15000);
  EXPECT_TRUE(restored);
  // The held target was released before the reset (else the reset fails) and
  // created again after it, before the states.
  auto lost = std::find(log.begin(), log.end(), "Device was lost.");
  ASSERT_NE(lost, log.end());
  ASSERT_GE(log.end() - lost, 5);
  EXPECT_EQ(lost[1], "Try to restore.");
  EXPECT_EQ(lost[2], "Render target created.");
  EXPECT_EQ(lost[3], "Restore state to complete.");
  EXPECT_EQ(lost[4], "");
  EXPECT_EQ(std::count(log.begin(), log.end(), "Render target failed."), 0);
  Sleep(1500);
  wt::Picture shot = wt::Screenshot("after_reset.png");
  RECT client;
  GetClientRect(w, &client);
  POINT origin = {0, 0};
  ClientToScreen(w, &origin);
  double mean[3];
  shot.Mean(origin.x + client.right / 4, origin.y + client.bottom / 3, client.right / 2, client.bottom / 3, mean);
  EXPECT_GT(mean[2], 245);
  EXPECT_LT(mean[0] + mean[1], 20);
  // Frames go on after the reset: the clock's seconds move.
  Sleep(1100);
  wt::Picture later = wt::Screenshot("after_reset_later.png");
  int changed = 0;
  for (int y = int(client.bottom * 0.92); y < int(client.bottom * 0.968); ++y)
    for (int x = int(client.right * 0.7); x < client.right; ++x)
      if (shot.At(origin.x + x, origin.y + y) != later.At(origin.x + x, origin.y + y)) ++changed;
  EXPECT_GT(changed, 20);
  EXPECT_TRUE(EndsOn(saver, w, WM_CLOSE));
  // Closing the window shut the run down once.
  log = st::ReadLines(wt::TestFile("Saver_Log.txt"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Log finished");
  EXPECT_EQ(std::count(log.begin(), log.end(), "Log finished"), 1);
}

TEST(SaverRunModes, PreviewDrawsItsPictureIntoTheGivenWindow) {
  WriteRunSettings(false);
  ParentWindow parent(152, 112);
  st::Process saver;
  ASSERT_TRUE(saver.Start(Quoted(st::FrameSaver()) + " /p " + HandleText(parent.hwnd), wt::TestDir()));
  HWND child = nullptr;
  wt::WaitFor([&] { return (child = FindWindowExA(parent.hwnd, nullptr, kSaverClass, nullptr)) != nullptr; },
              20000);
  ASSERT_NE(child, nullptr);
  RECT cr;
  GetClientRect(child, &cr);
  EXPECT_EQ(cr.right, 152);
  EXPECT_EQ(cr.bottom, 112);
  wt::WaitFor([] { return false; }, 2000);
  InvalidateRect(child, nullptr, TRUE);
  wt::WaitFor([] { return false; }, 500);
  wt::Picture shot = wt::Screenshot("preview.png");
  ASSERT_FALSE(shot.Empty());

  // The preview picture from the saver's own resources.
  HMODULE mod = LoadLibraryExA(st::FrameSaver().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(mod, nullptr);
  HBITMAP bmp = static_cast<HBITMAP>(LoadImageA(mod, MAKEINTRESOURCEA(432), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(bmp, nullptr);
  BITMAP info = {};
  GetObjectA(bmp, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 155);
  EXPECT_EQ(info.bmHeight, 115);
  EXPECT_EQ(info.bmBitsPixel, 24);
  POINT origin = {0, 0};
  ClientToScreen(child, &origin);
  int matching = 0, total = 0;
  const uint8_t* bits = static_cast<const uint8_t*>(info.bmBits);
  for (int y = 0; y < 112; ++y)
    for (int x = 0; x < 152; ++x, ++total) {
      const uint8_t* p = bits + (info.bmHeight - 1 - y) * info.bmWidthBytes + x * 3;  // bottom-up BGR
      uint32_t s = shot.At(origin.x + x, origin.y + y);
      int dr = std::abs(int((s >> 16) & 0xFF) - p[2]), dg = std::abs(int((s >> 8) & 0xFF) - p[1]),
          db = std::abs(int(s & 0xFF) - p[0]);
      if (dr <= 8 && dg <= 8 && db <= 8) ++matching;
    }
  DeleteObject(bmp);
  FreeLibrary(mod);
  if (CrossProcessChildrenAreDrawn()) {
    EXPECT_GT(matching, total * 95 / 100) << matching << " of " << total;
  } else {
    // This platform (Wine 8) draws no child window of another process; the
    // window, its size and its handling are still checked.
    std::printf("preview picture not checked: child windows of other processes are not drawn here (%d of %d)\n",
                matching, total);
  }

  // Keys and activation changes are swallowed; the run ends with its parent.
  EXPECT_TRUE(GoesOn(saver, child, WM_KEYDOWN, VK_SPACE));
  DestroyWindow(parent.hwnd);
  EXPECT_TRUE(saver.WaitExit(15000));
}

bool CrossProcessChildrenAreDrawn() {
  static int known = -1;
  if (known >= 0) return known == 1;
  ParentWindow parent(100, 100);
  st::Process painter;
  known = 0;
  if (!painter.Start("\"" + st::StandInDir() + "\\test_child_painter.exe\" " + HandleText(parent.hwnd))) return false;
  wt::WaitFor([&] { return FindWindowExA(parent.hwnd, nullptr, "ChildPainter", nullptr) != nullptr; }, 10000);
  wt::WaitFor([] { return false; }, 1000);
  wt::Picture shot = wt::Screenshot("child_painter.png");
  POINT origin = {0, 0};
  ClientToScreen(parent.hwnd, &origin);
  known = shot.At(origin.x + 20, origin.y + 20) == 0x00FF00 ? 1 : 0;
  return known == 1;
}

TEST(SaverRunModes, PreviewClosedOrOrphanedDuringItsStartWaitEnds) {
  WriteRunSettings(false);
  for (bool destroyParent : {false, true}) {
    SCOPED_TRACE(destroyParent ? "parent destroyed" : "preview closed");
    ParentWindow parent(152, 112);
    st::Process saver;
    ASSERT_TRUE(saver.Start(Quoted(st::FrameSaver()) + " /p " + HandleText(parent.hwnd), wt::TestDir()));
    HWND child = nullptr;
    // Polled without a pause, so that the window is caught inside the saver's
    // first half second.
    DWORD start = GetTickCount();
    while (!(child = FindWindowExA(parent.hwnd, nullptr, kSaverClass, nullptr)) && GetTickCount() - start < 20000) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    ASSERT_NE(child, nullptr);
    if (destroyParent)
      DestroyWindow(parent.hwnd);
    else
      PostMessageA(child, WM_CLOSE, 0, 0);
    EXPECT_TRUE(saver.WaitExit(15000));
  }
}

TEST(SaverRunModes, PreviewWithoutAUsableParentEndsAtOnce) {
  for (const char* sw : {" /p", " /p 0", " /p 123456"}) {
    st::Process saver;
    ASSERT_TRUE(saver.Start(Quoted(st::FrameSaver()) + sw, wt::TestDir()));
    EXPECT_TRUE(saver.WaitExit(15000)) << sw;
    std::vector<std::string> log = st::ReadLines(wt::TestFile("Saver_Log.txt"));
    EXPECT_NE(std::find(log.begin(), log.end(), "Cannot create Saver Window!"), log.end()) << sw;
  }
}

}  // namespace
