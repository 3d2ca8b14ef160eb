// The clear-and-present ceiling that the frame benchmarks set their figures
// beside: frames per second of a full-screen 1024 x 768 device that only
// clears and presents, over 5 s after 1 s of warm-up. 0 when no device.
#pragma once

#include <windows.h>

#include <d3d8.h>

namespace bench {

// Opens a topmost full-screen window with a Direct3D 8 device on it and times a loop that clears,
// opens and closes an empty scene and presents. The window procedure passes its messages on to the
// default handler, and the loop drains the queue each frame so the window stays responsive. Setup,
// measurement and teardown happen in one call, which blocks for about six seconds.
inline LRESULT CALLBACK ClearPresentProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

inline double ClearAndPresentFps() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ClearPresentProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "CeilingWindow";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(WS_EX_TOPMOST, "CeilingWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768, nullptr,
                           nullptr, wc.hInstance, nullptr);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (!d3d) return 0;
  D3DPRESENT_PARAMETERS pp = {};
  pp.BackBufferWidth = 1024;
  pp.BackBufferHeight = 768;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = w;
  pp.Windowed = FALSE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24X8;
  IDirect3DDevice8* dev = nullptr;
  // A 24-bit depth buffer is tried first. If the driver refuses it, the same parameters go in
  // again with 16 bits, and a second refusal returns 0.
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                               &dev))) {
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                 &dev))) {
      d3d->Release();
      DestroyWindow(w);
      return 0;
    }
  }
  long frames = 0;
  DWORD start = GetTickCount(), measured = 0;
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    dev->BeginScene();
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    DWORD now = GetTickCount();
    if (now - start < 1000) continue;
    // Zero means the warm-up is still running. The first frame that ends at least 1000 ms after
    // the start sets the mark and is itself counted.
    if (!measured) measured = now;
    ++frames;
    if (now - measured >= 5000) break;
  }
  double fps = frames * 1000.0 / (GetTickCount() - measured);
  // The device goes before the interface that made it, and the window it presents to goes last.
  dev->Release();
  d3d->Release();
  DestroyWindow(w);
  return fps;
}

}  // namespace bench
