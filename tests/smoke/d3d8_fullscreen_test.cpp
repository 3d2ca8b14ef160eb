// A full-screen Direct3D 8 device at a mode other than the desktop's presents
// a cleared frame that the screenshot shows.
#include <d3d8.h>
#include <gtest/gtest.h>

#include "test_device.h"
#include "wine_test.h"

namespace {

// Opens a window, creates a 640x480 device on it, checks that the screen metrics follow the new
// mode, presents ten frames and compares three pixels of a screenshot with the clear colour.
// Releasing the device must bring back a desktop 1024 wide, so the test passes only where the
// desktop has that width.
TEST(D3D8FullScreen, ClearedFrameAtOtherModeIsOnScreen) {
  wt::TestDevice t;
  ASSERT_TRUE(t.OpenWindow("smoke_d3d8", "smoke", WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, 0, 0, 640, 480));
  ASSERT_TRUE(t.OpenD3D());
  D3DDISPLAYMODE desktop;
  ASSERT_EQ(t.d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop), D3D_OK);
  // On a desktop already 640 wide, the width check below would pass without a mode change.
  ASSERT_NE(desktop.Width, 640u);

  D3DPRESENT_PARAMETERS pp = wt::PresentParameters(t.window, 640, 480, D3DFMT_X8R8G8B8, false, D3DFMT_D16);
  pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  ASSERT_EQ(t.CreateDevice(pp), D3D_OK);
  IDirect3DDevice8* dev = t.device;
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
    // Red is shifted but not masked, so this also needs the pixel's top byte to be zero.
    EXPECT_NEAR(int(px >> 16), 0xE0, 2) << x << "," << y;
    EXPECT_NEAR(int((px >> 8) & 0xFF), 0x60, 2) << x << "," << y;
    EXPECT_NEAR(int(px & 0xFF), 0x20, 2) << x << "," << y;
  }
  t.Release();
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
}

}  // namespace
