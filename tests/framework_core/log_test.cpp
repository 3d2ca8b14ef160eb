// The log file's contents, its switch and its one warning box; the
// message-box seam.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Log.h"
#include "MessageBoxes.h"
#include "wine_test.h"

namespace {

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Log, WritesCrLfLinesBetweenStartAndEnd) {
  const std::string path = wt::TestFile("Saver_Log.txt");
  {
    // The inner block closes this stream before the log opens the same path.
    std::ofstream old(path, std::ios::binary);
    old << "an older and much longer log that must not survive the open\r\n";
  }
  MessageBoxRecorder boxes;
  Log log;
  EXPECT_EQ(log.enabled, 1);
  EXPECT_EQ(log.isOpen, 0);
  log.Open(path.c_str());
  EXPECT_EQ(log.isOpen, 1);
  log.Write("Create Saver Window complete");
  log.Write("\xD1reate D3D complete");  // code page 1251 bytes pass unchanged
  log.Write("");
  log.Close();
  EXPECT_EQ(log.isOpen, 0);
  // The empty Write leaves a bare CR LF, and Close puts one more before "Log finished", which
  // makes the two blank lines.
  EXPECT_EQ(Bytes(path),
            "Log started\r\n\r\nCreate Saver Window complete\r\n\xD1reate D3D complete\r\n\r\n\r\nLog finished\r\n");
  EXPECT_TRUE(boxes.Boxes().empty());
  // Closed: further writes and closes are dropped.
  log.Write("late");
  log.Close();
  EXPECT_EQ(Bytes(path).find("late"), std::string::npos);
}

TEST(Log, EveryLineIsOnDiskAsSoonAsItIsWritten) {
  const std::string path = wt::TestFile("flushed.txt");
  {
    Log log;
    log.Open(path.c_str());
    // The file is read while the log still holds it, so the log must both flush after each line
    // and open the file in a way that lets others read it.
    EXPECT_EQ(Bytes(path), "Log started\r\n\r\n");
    log.Write("All Data Was Loaded.");
    EXPECT_EQ(Bytes(path), "Log started\r\n\r\nAll Data Was Loaded.\r\n");
    // Destroyed without Close: nothing more is written.
  }
  EXPECT_EQ(Bytes(path), "Log started\r\n\r\nAll Data Was Loaded.\r\n");
}

TEST(Log, DisabledLogCreatesNothing) {
  const std::string path = wt::TestFile("Config_Log.txt");
  MessageBoxRecorder boxes;
  Log log;
  log.enabled = 0;
  log.Open(path.c_str());
  log.Write("Read settings from reg complete.");
  log.Close();
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(log.isOpen, 0);
  EXPECT_TRUE(boxes.Boxes().empty());
  // Switched off while open: writes and the close are dropped.
  log.enabled = 1;
  log.Open(path.c_str());
  log.enabled = 0;
  log.Write("dropped");
  log.Close();
  // The dropped Close also leaves the file open, so switching back on lets the next Close write
  // the ending; the text "dropped" is lost for good.
  EXPECT_EQ(log.isOpen, 1);
  log.enabled = 1;
  log.Close();
  EXPECT_EQ(Bytes(path), "Log started\r\n\r\n\r\nLog finished\r\n");
}

TEST(Log, UncreatableFileShowsOneWarningAndStaysClosed) {
  // The folder in the path does not exist, and creating a file does not create its folder, so the
  // open fails.
  const std::string path = wt::TestFile("no such folder\\Saver_Log.txt");
  MessageBoxRecorder boxes;
  Log log;
  log.Open(path.c_str());
  EXPECT_EQ(log.isOpen, 0);
  log.Write("Device was lost.");
  log.Close();
  // The failed Open alone warns; the Write and Close after it find the log closed and add no box.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  const MessageBoxRecorder::Box& box = boxes.Boxes()[0];
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.text, "Cant create log  file");
  EXPECT_EQ(box.caption, "Warning");
  EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
  EXPECT_FALSE(Exists(path));
}

TEST(MessageBoxes, HookSeesEveryBoxAndAnswersForIt) {
  {
    MessageBoxRecorder boxes(IDCANCEL);
    // These flags give a box with just an OK button, so the IDCANCEL answer has to come from the
    // recorder.
    EXPECT_EQ(ShowMessageBox(reinterpret_cast<HWND>(0x1234), "text", "caption", MB_ICONWARNING), IDCANCEL);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].owner, reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(boxes.Boxes()[0].text, "text");
    EXPECT_EQ(boxes.Boxes()[0].caption, "caption");
    EXPECT_EQ(boxes.Boxes()[0].type, static_cast<UINT>(MB_ICONWARNING));
  }
  // Without the hook a real box opens; it is closed from a timer.
  struct Closer {
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
      // The window is absent until the box is up, so early ticks do nothing; the timer repeats
      // until KillTimer.
      HWND box = FindWindowA(nullptr, "seam test box");
      if (box) PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
  };
  // A timer without a window calls Tick when its message is dispatched, which the box's own modal
  // message loop does while ShowMessageBox blocks.
  UINT_PTR timer = SetTimer(nullptr, 0, 200, &Closer::Tick);
  const DWORD start = GetTickCount();
  EXPECT_EQ(ShowMessageBox(nullptr, "closing by itself", "seam test box", MB_OK), IDOK);
  KillTimer(nullptr, timer);
  // Unsigned subtraction stays right even if the tick count wraps to 0 between the two readings.
  EXPECT_LT(GetTickCount() - start, 20000u);
}

}  // namespace
