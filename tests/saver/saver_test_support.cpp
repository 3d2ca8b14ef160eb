/*
 * Starts programs for the saver tests, finds their windows and reads the files they leave. A
 * Process holds its handles until it is destroyed, and both a successful wait and the destructor
 * lead to the exit code check, so a program that fails also fails the test. Window searches go by
 * process id and therefore need a successful Start first.
 */
#include "saver_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "wine_test.h"

namespace st {

const char kSaverClass[] = "Tarnvel 3D Screensaver";
const char kConfigTitle[] = "Tarnvel 3D Screensaver Configuration";
const char kSettingsKey[] = "Software\\PELLMORE Studio\\Tarnvel 3D Screensaver";

std::string TestSaver() { return wt::BinDir() + "\\Tarnvel3DTest.scr"; }
std::string FrameSaver() { return wt::BinDir() + "\\Tarnvel3DFrameTest.scr"; }
std::string StandInDir() { return wt::BinDir() + "\\saver-test"; }

// A program still running is ended here with code 255, which is not checked because the test
// itself caused it. One that has already ended is checked before the handles close.
Process::~Process() {
  if (Running()) {
    TerminateProcess(pi_.hProcess, 255);
    WaitForSingleObject(pi_.hProcess, 5000);
  } else {
    CheckExitCode();
  }
  if (pi_.hProcess) CloseHandle(pi_.hProcess);
  if (pi_.hThread) CloseHandle(pi_.hThread);
}

bool Process::Start(const std::string& commandLine, const std::string& folder) {
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  // CreateProcessA takes a writable, null-terminated buffer, hence the copy.
  std::vector<char> cmd(commandLine.begin(), commandLine.end());
  cmd.push_back('\0');
  commandLine_ = commandLine;
  checked_ = false;
  // A start the system refuses (seen once under Wine, right after another
  // run had ended) is tried once more a second later; the error is printed.
  for (int attempt = 0;; ++attempt) {
    if (CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &si, &pi_))
      return true;
    const DWORD error = GetLastError();
    std::printf("could not start %s: error %lu%s\n", commandLine.c_str(), error, attempt ? "" : ", trying again");
    if (attempt) return false;
    Sleep(1000);
  }
}

bool Process::WaitExit(DWORD timeoutMs) {
  // With no process started there is nothing to wait for, which counts as ended.
  if (!pi_.hProcess) return true;
  bool ended = wt::WaitFor([&] { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0; }, timeoutMs);
  if (ended) CheckExitCode();
  return ended;
}

void Process::CheckExitCode() {
  if (checked_ || !pi_.hProcess) return;
  // Set before the check, so a bad code is reported once even when WaitExit and the destructor
  // both come here.
  checked_ = true;
  DWORD code = ExitCode();
  EXPECT_EQ(code, 0u) << "exit code 0x" << std::hex << code << " of " << commandLine_;
}

bool Process::Running() const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

DWORD Process::ExitCode() const {
  DWORD code = 255;
  if (pi_.hProcess) GetExitCodeProcess(pi_.hProcess, &code);
  return code;
}

// Asking for the state of an ended program also checks its exit code, through WaitExit.
std::string Process::State() {
  if (!WaitExit(0)) return "the program still runs";
  return "the program ended with code " + std::to_string(ExitCode());
}

std::vector<HWND> TopWindows(DWORD processId) {
  struct Ctx {
    DWORD pid;
    std::vector<HWND> found;
  } ctx{processId, {}};
  // The callback must be a plain function pointer, so it captures nothing and gets ctx through the
  // LPARAM. EnumWindows returns only after the last call, which keeps the local ctx valid.
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* c = reinterpret_cast<Ctx*>(p);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == c->pid) c->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&ctx));
  return ctx.found;
}

// Lists the windows afresh on each poll; the result stays null if no visible one matches in time.
HWND WaitWindow(DWORD processId, const std::function<bool(HWND)>& match, DWORD timeoutMs) {
  HWND result = nullptr;
  wt::WaitFor(
      [&] {
        for (HWND w : TopWindows(processId))
          if (IsWindowVisible(w) && match(w)) {
            result = w;
            return true;
          }
        return false;
      },
      timeoutMs);
  return result;
}

std::string ClassOf(HWND w) {
  char name[256] = {};
  GetClassNameA(w, name, sizeof name);
  return name;
}

std::string TextOf(HWND w) {
  char text[512] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Binary mode keeps the carriage return of a CR LF ending, so it is cut here. Empty lines stay
    // in the list, and a missing file gives an empty list.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool CopyInto(const std::string& file, const std::string& folder) {
  // The result is ignored because the folder may already exist; if it cannot be made, the copy
  // fails and returns false.
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string name = file.substr(file.find_last_of('\\') + 1);
  return CopyFileA(file.c_str(), (folder + "\\" + name).c_str(), FALSE) != 0;
}

}  // namespace st
