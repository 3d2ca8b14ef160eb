// Test stand-in for the Windows 9x password change of MPR.DLL: appends its
// arguments to mpr_calls.txt in the current folder.
#include <windows.h>

#include <cstdio>

extern "C" __declspec(dllexport) DWORD WINAPI PwdChangePasswordA(LPCSTR provider, HWND parent, DWORD a, PVOID b) {
  if (FILE* f = std::fopen("mpr_calls.txt", "ab")) {
    std::fprintf(f, "change provider=%s parent=%lld flags=%lu reserved=%p\n", provider ? provider : "(null)",
                 static_cast<long long>(reinterpret_cast<INT_PTR>(parent)), static_cast<unsigned long>(a), b);
    std::fclose(f);
  }
  return 0;
}
