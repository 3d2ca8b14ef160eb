/*
 * Gives test programs their paths, child processes, screenshots, sound measurements, registry
 * access and windows. Work for Unix tools goes through RunUnix, with paths converted between their
 * Windows and Unix forms on the way; Screenshot uses it to produce a picture file that ReadPpm
 * then loads. MarkCapture and ReadCapture share one byte offset into the capture file, so the
 * order in which they are called decides which sound is measured.
 */
#include "wine_test.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace wt {

namespace {

// An unset variable and an empty one look the same to callers.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Nothing is expanded inside single quotes. A quote in the text closes the string, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Byte offset in the capture file where ReadCapture starts; 0 takes the whole file.
size_t g_captureMark = 0;

}  // namespace

// /tmp/a becomes Z:\tmp\a. Anything not starting with a slash is returned unchanged, so converting
// a Windows path again does no harm.
std::string WinPath(const std::string& unixPath) {
  if (unixPath.empty() || unixPath[0] != '/') return unixPath;
  std::string out = "Z:";
  for (char c : unixPath) out += (c == '/') ? '\\' : c;
  return out;
}

// Only drive Z: maps back to a Unix path; other paths come back unchanged.
std::string UnixPath(const std::string& winPath) {
  if (winPath.size() >= 2 && (winPath[0] == 'Z' || winPath[0] == 'z') && winPath[1] == ':') {
    std::string out;
    for (char c : winPath.substr(2)) out += (c == '\\') ? '/' : c;
    return out;
  }
  return winPath;
}

std::string TestDir() {
  std::string d = Env("TARNVEL_TEST_DIR");
  if (d.empty()) {
    char buf[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, buf);
    return buf;
  }
  return WinPath(d);
}

std::string TestFile(const std::string& name) { return TestDir() + "\\" + name; }

std::string BinDir() {
  std::string d = Env("TARNVEL_BIN_DIR");
  if (!d.empty()) return WinPath(d);
  char buf[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  std::string p(buf, n);
  return p.substr(0, p.find_last_of("\\/"));
}

// True means only that the program ended in time; its success has to be read from exitCode, which
// is left alone when the program could not start.
bool RunProgram(const std::string& commandLine, DWORD timeoutMs, DWORD* exitCode) {
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // CreateProcessA takes a writable buffer, hence the copy with its own terminator.
  std::vector<char> cmd(commandLine.begin(), commandLine.end());
  cmd.push_back('\0');
  if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  bool done = WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0;
  if (!done) {
    TerminateProcess(pi.hProcess, 255);
    // Termination is asynchronous, so this waits for the process to be gone before its exit code
    // is read.
    WaitForSingleObject(pi.hProcess, 5000);
  }
  DWORD code = 255;
  GetExitCodeProcess(pi.hProcess, &code);
  if (exitCode) *exitCode = code;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return done;
}

// True only when the command finished in time with exit status 0. A timeout ends the waiting, not
// the command.
bool RunUnix(const std::string& shellCommand, DWORD timeoutMs) {
  // Wine starts a Unix program given by its absolute path but does not let us
  // wait for it: the shell leaves its exit status in a marker file instead.
  static int counter = 0;
  char name[64];
  // The process id and the counter keep the markers of different programs and successive calls
  // apart.
  std::snprintf(name, sizeof name, "unix-%lu-%d.status", GetCurrentProcessId(), ++counter);
  std::string marker = TestFile(name);
  // A leftover marker of the same name would look like a finished command.
  DeleteFileA(marker.c_str());
  // The parentheses run the command in a subshell, so an exit inside it still lets the status be
  // written. The status goes to a .part file that is then renamed, so the marker never shows up
  // before its number is in it.
  std::string script = "(" + shellCommand + "); echo $? > " + ShellQuote(UnixPath(marker) + ".part") +
                       " && mv " + ShellQuote(UnixPath(marker) + ".part") + " " + ShellQuote(UnixPath(marker));
  std::string line = "/bin/sh -c \"";
  for (char c : script) {
    if (c == '"' || c == '\\') line += '\\';
    line += c;
  }
  line += "\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::vector<char> cmd(line.begin(), line.end());
  cmd.push_back('\0');
  if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  bool finished = WaitFor([&] { return GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES; }, timeoutMs);
  if (!finished) return false;
  std::ifstream in(marker);
  int status = -1;
  in >> status;
  in.close();
  DeleteFileA(marker.c_str());
  return status == 0;
}

// Outside the picture the result is 0, which is also what a black pixel gives.
uint32_t Picture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// The rectangle is clipped to the picture and the mean taken over what remains: x = -2 with w = 5
// covers columns 0 to 2. With nothing left, each channel is 0.
void Picture::Mean(int x, int y, int w, int h, double out[3]) const {
  double sum[3] = {0, 0, 0};
  long n = 0;
  for (int j = std::max(0, y); j < std::min(height, y + h); ++j)
    for (int i = std::max(0, x); i < std::min(width, x + w); ++i, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += rgb[(static_cast<size_t>(j) * width + i) * 3 + c];
  for (int c = 0; c < 3; ++c) out[c] = n ? sum[c] / n : 0.0;
}

Picture ReadPpm(const std::string& path) {
  Picture pic;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(in >> magic >> pic.width >> pic.height >> maxval) || magic != "P6" || maxval != 255)
    return Picture();
  // Exactly one whitespace byte separates the header from the pixels. Skipping more could swallow
  // pixel bytes that happen to equal a space or newline.
  in.get();
  pic.rgb.resize(static_cast<size_t>(pic.width) * pic.height * 3);
  if (!in.read(reinterpret_cast<char*>(pic.rgb.data()), pic.rgb.size())) return Picture();
  return pic;
}

Picture Screenshot(const std::string& pngName) {
  int w = GetSystemMetrics(SM_CXSCREEN);
  int h = GetSystemMetrics(SM_CYSCREEN);
  std::string png = UnixPath(TestFile(pngName));
  std::string ppm = png + ".ppm";
  char crop[64];
  std::snprintf(crop, sizeof crop, "%dx%d+0+0", w, h);
  // The PNG stays in the test folder; the PPM is only a form that ReadPpm can parse and is deleted
  // after reading.
  std::string cmd = "/usr/bin/import -silent -window root -crop " + std::string(crop) + " +repage " +
                    ShellQuote(png) + " && /usr/bin/convert " + ShellQuote(png) + " " + ShellQuote("ppm:" + ppm);
  if (!RunUnix(cmd, 60000)) return Picture();
  Picture pic = ReadPpm(WinPath(ppm));
  DeleteFileA(WinPath(ppm).c_str());
  return pic;
}

// Frame f sits at samples 2f and 2f + 1, so the loop covers both channels. A steady level of 16384
// gives 0.5; a range past the end gives 0. from + count must not wrap.
double Capture::Rms(size_t from, size_t count) const {
  size_t end = std::min(Frames(), from + count);
  if (from >= end) return 0.0;
  double sum = 0.0;
  for (size_t i = from * 2; i < end * 2; ++i) {
    double v = samples[i] / 32768.0;
    sum += v * v;
  }
  return std::sqrt(sum / double((end - from) * 2));
}

// Either channel can trigger. The limit is truncated to a whole sample value: threshold 0.01 gives
// 327, so 328 is the first level that counts.
size_t Capture::FirstAbove(double threshold, size_t from) const {
  int limit = static_cast<int>(threshold * 32768.0);
  for (size_t i = from * 2; i < samples.size(); ++i)
    if (std::abs(int(samples[i])) > limit) return i / 2;
  return npos;
}

size_t Capture::LastAbove(double threshold) const {
  int limit = static_cast<int>(threshold * 32768.0);
  // The test comes before the decrement, so the unsigned index stops after sample 0 and an empty
  // capture yields npos.
  for (size_t i = samples.size(); i-- > 0;)
    if (std::abs(int(samples[i])) > limit) return i / 2;
  return npos;
}

// A wave crosses zero twice per period, hence the factor 0.5: 20 crossings in 441 frames give 1000
// Hz. A sample of 0 counts as positive, so silence gives 0.
double Capture::ZeroCrossingHz(size_t from, size_t count) const {
  size_t end = std::min(Frames(), from + count);
  if (end <= from + 1) return 0.0;
  size_t crossings = 0;
  for (size_t f = from + 1; f < end; ++f) {
    int16_t a = samples[(f - 1) * 2], b = samples[f * 2];
    if ((a < 0) != (b < 0)) ++crossings;
  }
  return crossings * 0.5 * kRate / double(end - from);
}

Capture ReadCapture() {
  Capture c;
  std::string path = Env("TARNVEL_CAPTURE");
  if (path.empty()) return c;
  std::ifstream in(WinPath(path), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Rounding down to a multiple of 4 bytes keeps left and right in place, and the minimum covers a
  // file shorter than the mark. With mark 10 and 23 bytes, reading starts at 8 and takes 6
  // samples; the last 3 bytes, a partial frame, are dropped.
  size_t start = std::min(g_captureMark, bytes.size()) & ~size_t(3);
  size_t n = (bytes.size() - start) / 4 * 2;
  c.samples.resize(n);
  if (n) std::memcpy(c.samples.data(), bytes.data() + start, n * 2);
  return c;
}

// Only the reading position moves; the file is untouched. Without a capture file the mark returns
// to 0.
void MarkCapture() {
  std::string path = Env("TARNVEL_CAPTURE");
  WIN32_FILE_ATTRIBUTE_DATA fa;
  if (!path.empty() && GetFileAttributesExA(WinPath(path).c_str(), GetFileExInfoStandard, &fa))
    g_captureMark = fa.nFileSizeLow;
  else
    g_captureMark = 0;
}

// A key that does not exist counts as deleted.
bool DeleteKeyTree(HKEY root, const std::string& path) {
  LONG r = RegDeleteTreeA(root, path.c_str());
  return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}

bool ReadDword(HKEY root, const std::string& path, const std::string& value, DWORD* out) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = sizeof(DWORD);
  LONG r = RegQueryValueExA(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(key);
  // A value of another type can also be 4 bytes long, so the type is checked too. In that case out
  // has been written although the result is false.
  return r == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(DWORD);
}

bool WriteDword(HKEY root, const std::string& path, const std::string& value, DWORD data) {
  HKEY key;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  LONG r = RegSetValueExA(key, value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

bool WriteString(HKEY root, const std::string& path, const std::string& value, const std::string& data) {
  HKEY key;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // REG_SZ data is stored with its terminating null, hence the extra byte.
  LONG r = RegSetValueExA(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>(data.size() + 1));
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

HWND CreateTestWindow(const char* className, const char* title, DWORD exStyle, DWORD style, int x, int y, int width,
                      int height, HBRUSH background) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hbrBackground = background;
  wc.lpszClassName = className;
  // An existing class is reused as it stands, so a later call with the same class name keeps the
  // first call's background brush.
  if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  return CreateWindowExA(exStyle, className, title, style, x, y, width, height, nullptr, nullptr, wc.hInstance,
                         nullptr);
}

}  // namespace wt
