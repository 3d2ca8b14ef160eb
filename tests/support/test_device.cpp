/*
 * Opens a window, a Direct3D 8 object and a device on them, and releases them again. CreateDevice
 * uses what OpenWindow and OpenD3D stored, so both come first.
 */
#include "test_device.h"

#include "wine_test.h"

namespace wt {

D3DPRESENT_PARAMETERS PresentParameters(HWND window, UINT width, UINT height, D3DFORMAT format, bool windowed,
                                        D3DFORMAT depth) {
  D3DPRESENT_PARAMETERS pp = {};
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = format;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = window;
  pp.Windowed = windowed ? TRUE : FALSE;
  if (depth != D3DFMT_UNKNOWN) {
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = depth;
  }
  return pp;
}

bool TestDevice::OpenWindow(const char* className, const char* title, DWORD exStyle, DWORD style, int x, int y,
                            int width, int height, HBRUSH background) {
  window = CreateTestWindow(className, title, exStyle, style, x, y, width, height, background);
  return window != nullptr;
}

bool TestDevice::OpenD3D() {
  d3d = Direct3DCreate8(D3D_SDK_VERSION);
  return d3d != nullptr;
}

// pp is a copy, so what Direct3D writes back into it does not reach the caller.
HRESULT TestDevice::CreateDevice(D3DPRESENT_PARAMETERS pp, DWORD flags) {
  if (!d3d) return D3DERR_NOTAVAILABLE;
  return d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, flags, &pp, &device);
}

// Skips what was never opened, so it can follow a partly failed setup. Nulling the pointers lets
// the destructor run it again after an explicit call.
void TestDevice::Release() {
  if (device) device->Release();
  if (d3d) d3d->Release();
  if (window) DestroyWindow(window);
  device = nullptr;
  d3d = nullptr;
  window = nullptr;
}

}  // namespace wt
