// Paints a child window of the given parent (its handle in decimal) in pure
// green until the parent goes away: shows whether this platform draws child
// windows of another process at all.
#include <windows.h>

#include <cstdlib>

namespace {
LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &ps.rcPaint, green);
    DeleteObject(green);
    EndPaint(w, &ps);
    return 0;
  }
  if (m == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(w, m, wp, lp);
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  HWND parent = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::atoll(commandLine)));
  WNDCLASSA wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = instance;
  wc.lpszClassName = "ChildPainter";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "ChildPainter", "", WS_CHILD | WS_VISIBLE, 0, 0, 40, 40, parent, nullptr, instance,
                           nullptr);
  if (!w) return 1;
  MSG msg;
  DWORD start = GetTickCount();
  while (GetTickCount() - start < 20000 && IsWindow(w)) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  }
  return 0;
}
