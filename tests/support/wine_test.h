// Helpers shared by the Windows test programs that run under Wine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wt {

// Per-test scratch folder (Windows path), created by the test runner.
std::string TestDir();
// The test's own file under TestDir().
std::string TestFile(const std::string& name);
// Folder of the build's programs (the saver, the audio library, helpers).
std::string BinDir();
// Converts a Unix path to the Windows path Wine maps it to (drive Z:).
std::string WinPath(const std::string& unixPath);
std::string UnixPath(const std::string& winPath);

// Runs a command line and waits at most timeoutMs; a program still running
// then is terminated. Returns false when it could not start or timed out.
bool RunProgram(const std::string& commandLine, DWORD timeoutMs, DWORD* exitCode = nullptr);
// Runs a Unix shell command (sh -c) from inside Wine, bounded in time.
bool RunUnix(const std::string& shellCommand, DWORD timeoutMs = 30000);

// An RGB picture, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  bool Empty() const { return width == 0 || height == 0; }
  // Pixel at (x, y) as 0xRRGGBB.
  uint32_t At(int x, int y) const;
  // Mean colour of a rectangle, each channel 0..255.
  void Mean(int x, int y, int w, int h, double out[3]) const;
};

// A top-level window of class className, registered on first use with the
// default window procedure (and the background brush, if any).
HWND CreateTestWindow(const char* className, const char* title, DWORD exStyle, DWORD style, int x, int y, int width,
                      int height, HBRUSH background = nullptr);

// Takes a screenshot of the display (the Wine desktop, cropped to the current
// screen size) and saves it as a PNG in the test folder under pngName.
Picture Screenshot(const std::string& pngName);
// Reads a binary PPM (P6) file.
Picture ReadPpm(const std::string& path);

// The sound captured from the default output device since the test started:
// interleaved 16-bit stereo at 44.1 kHz.
struct Capture {
  static constexpr int kRate = 44100;
  std::vector<int16_t> samples;  // interleaved L R
  size_t Frames() const { return samples.size() / 2; }
  // RMS of both channels over [from, from + count) frames, full scale = 1.0.
  double Rms(size_t from, size_t count) const;
  // First frame whose absolute value exceeds threshold (full scale 1.0), or npos.
  size_t FirstAbove(double threshold, size_t from = 0) const;
  // Last frame above threshold, or npos.
  size_t LastAbove(double threshold) const;
  // Dominant frequency (zero crossings of the left channel) in [from, from + count).
  double ZeroCrossingHz(size_t from, size_t count) const;
  static constexpr size_t npos = static_cast<size_t>(-1);
};
Capture ReadCapture();
// Sets the capture's start so that later ReadCapture calls skip what played before.
void MarkCapture();

// Registry helpers (current user unless told otherwise).
bool DeleteKeyTree(HKEY root, const std::string& path);
bool ReadDword(HKEY root, const std::string& path, const std::string& value, DWORD* out);
bool WriteDword(HKEY root, const std::string& path, const std::string& value, DWORD data);
bool WriteString(HKEY root, const std::string& path, const std::string& value, const std::string& data);

// Waits until pred() is true or timeoutMs passes, pumping this thread's messages.
template <class Pred>
bool WaitFor(Pred pred, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    if (pred()) return true;
    if (GetTickCount() - start > timeoutMs) return false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(10);
  }
}

}  // namespace wt
