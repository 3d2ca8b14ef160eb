// A window, Direct3D 8 and a device for the tests and benchmarks that draw.
#pragma once

#include <windows.h>

#include <d3d8.h>

namespace wt {

// One discarded back buffer of width x height in format for window; a depth
// format other than D3DFMT_UNKNOWN adds an automatic depth buffer.
D3DPRESENT_PARAMETERS PresentParameters(HWND window, UINT width, UINT height, D3DFORMAT format, bool windowed,
                                        D3DFORMAT depth = D3DFMT_UNKNOWN);

// Owns the three, released in reverse order (by Release or on destruction).
class TestDevice {
 public:
  TestDevice() = default;
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;
  ~TestDevice() { Release(); }

  // CreateTestWindow; false when there is no window.
  bool OpenWindow(const char* className, const char* title, DWORD exStyle, DWORD style, int x, int y, int width,
                  int height, HBRUSH background = nullptr);
  // Direct3DCreate8; false when there is no Direct3D.
  bool OpenD3D();
  // The device on window with the given parameters, on the default adapter's HAL.
  HRESULT CreateDevice(D3DPRESENT_PARAMETERS pp, DWORD flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  void Release();

  HWND window = nullptr;
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
};

}  // namespace wt
