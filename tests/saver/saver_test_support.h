// Starting the saver as Windows does, finding its windows and reading its files.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace st {

extern const char kSaverClass[];
extern const char kConfigTitle[];
extern const char kSettingsKey[];

// The saver's test build, the framework-only test build (the base class's
// blue frame) and the folder of the test stand-ins.
std::string TestSaver();
std::string FrameSaver();
std::string StandInDir();

// A program started in the background; terminated when still running at the
// end. A program that ends on its own must end with exit code 0 (the saver
// returns 0 whatever happened, so anything else is a crash): the test fails
// otherwise, once, when the exit is seen.
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();
  bool Start(const std::string& commandLine, const std::string& folder = "");
  // Waits at most timeoutMs (pumping this thread's messages) for the exit.
  bool WaitExit(DWORD timeoutMs);
  bool Running() const;
  DWORD ExitCode() const;
  // For a failure message: whether it still runs, or how it ended.
  std::string State();
  DWORD Id() const { return pi_.dwProcessId; }

 private:
  void CheckExitCode();

  PROCESS_INFORMATION pi_ = {};
  std::string commandLine_;
  bool checked_ = false;
};

// The first top-level window of the process that matches, within timeoutMs.
HWND WaitWindow(DWORD processId, const std::function<bool(HWND)>& match, DWORD timeoutMs);
std::vector<HWND> TopWindows(DWORD processId);
std::string ClassOf(HWND w);
std::string TextOf(HWND w);

// The file's lines without their line ends; empty when it does not exist.
std::vector<std::string> ReadLines(const std::string& path);
std::string ReadText(const std::string& path);
bool CopyInto(const std::string& file, const std::string& folder);

}  // namespace st
