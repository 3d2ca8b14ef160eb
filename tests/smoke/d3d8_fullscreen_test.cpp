// A full-screen Direct3D 8 device at a mode other than the desktop's presents
// a cleared frame that the screenshot shows.
#include <d3d8.h>
#include <gtest/gtest.h>

#include "wine_test.h"

namespace {

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

TEST(D3D8FullScreen, ClearedFrameAtOtherModeIsOnScreen) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "smoke_d3d8";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND wnd = CreateWindowExA(WS_EX_TOPMOST, "smoke_d3d8", "smoke", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480,
                             nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(wnd, nullptr);

  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DDISPLAYMODE desktop;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop), D3D_OK);
  ASSERT_NE(desktop.Width, 640u);

  D3DPRESENT_PARAMETERS pp = {};
  pp.BackBufferWidth = 640;
  pp.BackBufferHeight = 480;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = wnd;
  pp.Windowed = FALSE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  pp.FullScreen_RefreshRateInHz = 0;
  pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice8* dev = nullptr;
  ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, wnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                              &dev),
            D3D_OK);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);

  const D3DCOLOR colour = D3DCOLOR_XRGB(0xE0, 0x60, 0x20);
  for (int i = 0; i < 10; ++i) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    Sleep(30);
  }
  wt::Picture shot = wt::Screenshot("fullscreen.png");
  ASSERT_FALSE(shot.Empty());
  EXPECT_EQ(shot.width, 640);
  EXPECT_EQ(shot.height, 480);
  for (auto [x, y] : {std::pair{5, 5}, {320, 240}, {634, 474}}) {
    uint32_t px = shot.At(x, y);
    EXPECT_NEAR(int(px >> 16), 0xE0, 2) << x << "," << y;
    EXPECT_NEAR(int((px >> 8) & 0xFF), 0x60, 2) << x << "," << y;
    EXPECT_NEAR(int(px & 0xFF), 0x20, 2) << x << "," << y;
  }
  dev->Release();
  d3d->Release();
  DestroyWindow(wnd);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
}

}  // namespace
