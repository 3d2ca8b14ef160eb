// Test stand-in for the Windows 9x password check: answers from the file
// password_answer.txt ('1' accepts) and appends one line per call to
// password_calls.txt, both in the current folder. Like the system's dialog it
// leaves the arrow cursor set; the line records whether the cursor was hidden
// when it was called.
#include <windows.h>

#include <cstdio>

extern "C" __declspec(dllexport) BOOL WINAPI VerifyScreenSavePwd(HWND owner) {
  bool hidden = GetCursor() == nullptr;
  char answer = '0';
  if (FILE* f = std::fopen("password_answer.txt", "rb")) {
    int c = std::fgetc(f);
    if (c != EOF) answer = static_cast<char>(c);
    std::fclose(f);
  }
  char className[64] = {};
  GetClassNameA(owner, className, sizeof className);
  if (FILE* f = std::fopen("password_calls.txt", "ab")) {
    std::fprintf(f, "verify owner=%s cursor=%s answer=%c\n", className, hidden ? "hidden" : "shown", answer);
    std::fclose(f);
  }
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  return answer == '1';
}
