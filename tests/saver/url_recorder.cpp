// Stands in for the browser: the command line is <file> <address>; writes the
// address into the file.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 3) return 1;
  FILE* f = _wfopen(argv[1], L"wb");
  if (!f) return 1;
  std::fprintf(f, "%ls", argv[2]);
  std::fclose(f);
  return 0;
}
