// Direct3D 8 under the Wine virtual desktop: the real enumeration, mode
// selection, full-screen device creation (chosen mode, safe-mode retry,
// desktop settings), the gamma ramp and the loading screen on screen.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <cstdlib>
#include <vector>

#include "DeviceSetup.h"
#include "TextureManager.h"
#include "SaverApplication.h"
#include "wine_test.h"

namespace {

SaverApplication gApp;  // static storage, as the program's object

class Device : public ::testing::Test {
 protected:
  void SetUp() override {
    logPath = wt::TestFile(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log");
    gApp.log.enabled = 1;
    gApp.log.Open(logPath.c_str());
    ASSERT_EQ(gApp.deviceEnumerator.CreateD3D(), 0);
    gApp.settings = DefaultSaverSettings;
    gApp.forceWindowed = 0;
    window = wt::CreateTestWindow("app_device", "device", WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, 0, 0,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                  static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ASSERT_NE(window, nullptr);
    gApp.mainWindow = window;
  }
  void TearDown() override {
    gApp.ReleaseTextures();
    gApp.ReleaseD3D();
    gApp.log.Close();
    DestroyWindow(window);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  std::string LogText() {
    gApp.log.Close();
    std::ifstream f(logPath.c_str(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Wine shows the presents after a mode change only once the window's
  // messages have been handled: let them run, draw the loading screen again
  // and take the picture.
  wt::Picture RedrawAndShot(const std::string& name) {
    wt::WaitFor([] { return false; }, 300);
    gApp.DrawLoadingScreen(gApp.device);
    Sleep(200);
    return wt::Screenshot(name);
  }
  HWND window = nullptr;
  std::string logPath;
};

TEST_F(Device, RealEnumerationAndSelection) {
  const DeviceEnumerator& e = gApp.deviceEnumerator;
  ASSERT_EQ(e.adapterCount, 1);
  const DeviceRecord& r = e.adapters[0].halDevice;
  ASSERT_GT(r.modeCount, 0);
  bool have800x600x32 = false;
  for (int i = 0; i < r.modeCount; ++i) {
    EXPECT_GE(r.modes[i].width, 640);
    EXPECT_GE(r.modes[i].height, 400);
    for (int j = 0; j < i; ++j)
      EXPECT_FALSE(r.modes[j].width == r.modes[i].width && r.modes[j].height == r.modes[i].height &&
                   r.modes[j].format == r.modes[i].format);
    if (i > 0) {
      EXPECT_LE(r.modes[i - 1].width, r.modes[i].width);
      if (r.modes[i - 1].width == r.modes[i].width) EXPECT_LE(r.modes[i - 1].height, r.modes[i].height);
    }
    have800x600x32 |= r.modes[i].width == 800 && r.modes[i].height == 600 && FormatBitCount(r.modes[i].format) == 32;
  }
  EXPECT_TRUE(have800x600x32);
  EXPECT_EQ(r.multiSampleSupported[0], 1);
  D3DFORMAT expectedDepth = r.supportsD32 ? D3DFMT_D32 : r.supportsD24X8 ? D3DFMT_D24X8 : D3DFMT_D16;
  EXPECT_EQ(e.depthFormat, expectedDepth);
  EXPECT_EQ(e.width, r.modes[0].width);

  gApp.deviceEnumerator.SelectMode(800, 600, 32, 0);
  EXPECT_EQ(e.width, 800);
  EXPECT_EQ(e.height, 600);
  EXPECT_EQ(FormatBitCount(e.format), 32);
  gApp.deviceEnumerator.SelectMode(800, 600, 16, 0);
  EXPECT_EQ(FormatBitCount(e.format), 16);
  int mode = r.currentMode;
  gApp.deviceEnumerator.SelectMode(4000, 3000, 32, 0);  // no such mode
  EXPECT_EQ(r.currentMode, mode);
  // A supported type is taken; an unsupported one keeps the type chosen before
  // (the last supported one asked for, none at first).
  int kept = 0, unsupported = 0, keptNonZero = 0;
  for (int k = 1; k < kMultiSampleTypeCount; ++k) {
    gApp.deviceEnumerator.SelectMode(800, 600, 32, MultiSampleTypes[k]);
    if (r.multiSampleSupported[k]) {
      kept = int(MultiSampleTypes[k]);
    } else {
      ++unsupported;
      if (kept) ++keptNonZero;
    }
    EXPECT_EQ(e.multiSampleType, kept) << "asked for " << int(MultiSampleTypes[k]);
    EXPECT_EQ(r.multiSampleType, kept);
  }
  // The device offers some types and not others (wined3d on llvmpipe: 4 only),
  // so both paths ran, the keeping one after a supported type.
  EXPECT_GT(unsupported, 0);
  EXPECT_GT(keptNonZero, 0);
  std::string log = LogText();
  EXPECT_EQ(log.rfind("Log started\r\n\r\n\xD1reate D3D complete\r\nEnumerate Device List complete\r\n", 0), 0u)
      << log;
}

// Stands in for D3DX: every loading image becomes a solid texture whose colour
// tells which image it is; the calls are recorded.
struct ImageCall {
  UINT width, height;
  D3DFORMAT format;
  UINT size;
};
std::vector<ImageCall> gCalls;
std::vector<D3DCOLOR> gColours;  // per call; 0 makes the call fail

HRESULT WINAPI SolidTexture(IDirect3DDevice8* device, const void*, UINT size, UINT width, UINT height, UINT,
                            DWORD, D3DFORMAT format, D3DPOOL, DWORD, DWORD, D3DCOLOR, IDirect3DTexture8** texture) {
  size_t n = gCalls.size();
  gCalls.push_back({width, height, format, size});
  *texture = nullptr;
  D3DCOLOR colour = n < gColours.size() ? gColours[n] : 0;
  if (!colour) return D3DERR_OUTOFVIDEOMEMORY;
  IDirect3DTexture8* t = nullptr;
  if (FAILED(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t))) return E_FAIL;
  D3DLOCKED_RECT lr;
  t->LockRect(0, &lr, nullptr, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] = colour;
  t->UnlockRect(0);
  *texture = t;
  return D3D_OK;
}

class InjectedImages {
 public:
  explicit InjectedImages(std::vector<D3DCOLOR> colours) : saved_(CreateTextureFromMemory) {
    gCalls.clear();
    gColours = std::move(colours);
    CreateTextureFromMemory = &SolidTexture;
  }
  ~InjectedImages() { CreateTextureFromMemory = saved_; }

 private:
  TextureFromMemoryFn saved_;
};

uint32_t Rgb(D3DCOLOR c) { return c & 0xFFFFFF; }

bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) return false;
  return true;
}

// Checks that the 256 x 128 corners hold the given colours and the rest the background.
void CheckCorners(const wt::Picture& shot, uint32_t background, const uint32_t corners[4]) {
  ASSERT_FALSE(shot.Empty());
  const int w = shot.width, h = shot.height;
  // Bottom right, bottom left, top left, top right (their drawing order).
  const int x0[4] = {w - 256, 0, 0, w - 256}, y0[4] = {h - 128, h - 128, 0, 0};
  for (int c = 0; c < 4; ++c) {
    for (auto [dx, dy] : {std::pair{1, 1}, {254, 1}, {1, 126}, {254, 126}, {128, 64}})
      EXPECT_TRUE(Near(shot.At(x0[c] + dx, y0[c] + dy), corners[c]))
          << "corner " << c << " at +" << dx << ",+" << dy << ": " << std::hex << shot.At(x0[c] + dx, y0[c] + dy);
    // Just outside the corner: the background.
    int ox = x0[c] == 0 ? 257 : w - 258, oy = y0[c] == 0 ? 129 : h - 130;
    EXPECT_TRUE(Near(shot.At(ox, y0[c] + 64), background)) << "beside corner " << c;
    EXPECT_TRUE(Near(shot.At(x0[c] + 128, oy), background)) << "next to corner " << c;
  }
  EXPECT_TRUE(Near(shot.At(w / 2, h / 2), background));
}

TEST_F(Device, FullScreenAtChosenModeWithTheLoadingScreen) {
  gApp.settings.useDesktopSettings = 0;
  gApp.settings.gammaPercent = 150;
  gApp.deviceEnumerator.SelectMode(800, 600, 32, 0);
  int toggle = gApp.frameToggle;
  const D3DCOLOR blue = 0xFF2040C0, red = 0xFFE02020, green = 0xFF20C040, yellow = 0xFFE0D020,
                 magenta = 0xFFC020C0;
  {
    InjectedImages images({blue, red, green, yellow, magenta});
    ASSERT_EQ(gApp.CreateD3DDevice(window), 0);
    ASSERT_EQ(gCalls.size(), 5u);
    for (const ImageCall& c : gCalls) {
      EXPECT_EQ(c.width, 0u);
      EXPECT_EQ(c.height, 0u);
      EXPECT_EQ(c.format, D3DFMT_UNKNOWN);
      EXPECT_GT(c.size, 0u);
    }
    EXPECT_GT(gCalls[0].size, 5000u);   // the background JPEG
    EXPECT_LT(gCalls[2].size, 100u);    // the 1 x 1 corners
  }
  ASSERT_NE(gApp.device, nullptr);
  EXPECT_EQ(gApp.presentParams.BackBufferWidth, 800u);
  EXPECT_EQ(gApp.presentParams.BackBufferHeight, 600u);
  EXPECT_EQ(FormatBitCount(gApp.presentParams.BackBufferFormat), 32);
  EXPECT_EQ(gApp.presentParams.BackBufferCount, 1u);
  EXPECT_FALSE(gApp.presentParams.Windowed);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
  EXPECT_EQ(gApp.frameToggle, toggle);
  EXPECT_GE(gApp.overlayQuadId.id, 0);

  // States after the loading screen: as the default states left them.
  DWORD v = 0;
  gApp.device->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, DWORD(FALSE));
  gApp.device->GetRenderState(D3DRS_SRCBLEND, &v);
  EXPECT_EQ(v, DWORD(D3DBLEND_SRCALPHA));
  gApp.device->GetRenderState(D3DRS_DESTBLEND, &v);
  EXPECT_EQ(v, DWORD(D3DBLEND_ONE));
  gApp.device->GetRenderState(D3DRS_ZENABLE, &v);
  EXPECT_EQ(v, DWORD(TRUE));
  gApp.device->GetTextureStageState(0, D3DTSS_ALPHAOP, &v);
  EXPECT_EQ(v, DWORD(D3DTOP_SELECTARG1));
  gApp.device->GetRenderState(D3DRS_ALPHAREF, &v);
  EXPECT_EQ(v, 32u);
  gApp.device->GetRenderState(D3DRS_LIGHTING, &v);
  EXPECT_EQ(v, DWORD(FALSE));
  D3DMATRIX proj;
  gApp.device->GetTransform(D3DTS_PROJECTION, &proj);
  EXPECT_NEAR(proj._11, 0.7401, 1e-3);
  EXPECT_NEAR(proj._22, 0.7401, 1e-3);
  EXPECT_FLOAT_EQ(proj._33, 1);
  EXPECT_FLOAT_EQ(proj._34, 1);
  EXPECT_FLOAT_EQ(proj._43, 0);
  EXPECT_FLOAT_EQ(proj._44, 1);
  D3DMATERIAL8 mat;
  gApp.device->GetMaterial(&mat);
  EXPECT_FLOAT_EQ(mat.Power, 50);
  EXPECT_FLOAT_EQ(mat.Specular.g, 1);

  // The corners lie flush with the screen's corners, 256 x 128 pixels each.
  const uint32_t corners[4] = {Rgb(red), Rgb(green), Rgb(yellow), Rgb(magenta)};
  {
    InjectedImages images({blue, red, green, yellow, magenta});
    CheckCorners(RedrawAndShot("corners_800x600.png"), Rgb(blue), corners);
  }
  // The first failure of an image is retried once at 128 x 128 in R5G6B5 (486
  // here succeeds then); an image that fails twice (487) is a white quad.
  {
    InjectedImages images({blue, 0, green, 0, 0, yellow, magenta});
    wt::Picture shot = RedrawAndShot("corners_white.png");
    ASSERT_EQ(gCalls.size(), 7u);
    EXPECT_EQ(gCalls[1].width, 0u);
    EXPECT_EQ(gCalls[2].width, 128u);
    EXPECT_EQ(gCalls[2].height, 128u);
    EXPECT_EQ(gCalls[2].format, D3DFMT_R5G6B5);
    EXPECT_EQ(gCalls[1].size, gCalls[2].size);
    const uint32_t expected[4] = {Rgb(green), 0xFFFFFF, Rgb(yellow), Rgb(magenta)};
    CheckCorners(shot, Rgb(blue), expected);
  }

  std::string log = LogText();
  EXPECT_NE(log.find("Create D3D_Device Complete\r\nInit D3D_Device Complete\r\n"
                     "Load Not_table_alpha texture complete\r\nLoad Loading Texture complete.\r\n"
                     "Draw Loading Screen complete.\r\nUnload Loading Data complete.\r\n"),
            std::string::npos)
      << log;
}

// The loading screen as a user sees it, with the media the program carries:
// the background over the whole screen and the plate of 256 x 128 pixels in
// the bottom-right corner; the other corners are transparent.
TEST_F(Device, LoadingScreenPicture) {
  gApp.settings.useDesktopSettings = 1;
  ASSERT_EQ(gApp.CreateD3DDevice(window), 0);
  HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(491), "CustomData");
  ASSERT_NE(res, nullptr);
  IDirect3DTexture8* probe = nullptr;
  if (FAILED(CreateTextureFromMemory(gApp.device, LockResource(LoadResource(nullptr, res)),
                                     SizeofResource(nullptr, res), 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                     D3DX_DEFAULT, D3DX_DEFAULT, 0, &probe)))
    GTEST_SKIP() << "the image decoder cannot create the loading images yet";
  probe->Release();
  wt::Picture shot = RedrawAndShot("loading_screen.png");
  ASSERT_FALSE(shot.Empty());
  const int w = shot.width, h = shot.height;
  double sky[3], ground[3];
  shot.Mean(w / 2 - 60, 4, 120, h / 20, sky);
  shot.Mean(w / 3, h - h / 8, w / 4, h / 16, ground);
  EXPECT_GT(sky[2], sky[0] + 30) << "sky is blue at the top";
  EXPECT_GT(ground[1], ground[2] + 15) << "meadow is green at the bottom";
  int gold = 0;
  for (int y = h * 10 / 100; y < h * 32 / 100; y += 2)
    for (int x = w / 4; x < w * 3 / 4; x += 2) {
      uint32_t p = shot.At(x, y);
      int r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
      gold += r > 200 && g > 130 && b < 150;
    }
  EXPECT_GT(gold, 200) << "the title's gold letters";
  auto bright = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        uint32_t p = shot.At(x, y);
        n += (p >> 16) > 235 && ((p >> 8) & 0xFF) > 220 && (p & 0xFF) > 180;
      }
    return n;
  };
  EXPECT_GT(bright(w - 256, h - 128, w, h), 150) << "the LOADING plate in the bottom-right corner";
  EXPECT_EQ(bright(w - 256 - 160, h - 128, w - 256, h), 0) << "nothing bright left of the plate";
  for (auto [x, y] : {std::pair{0, 0}, {w - 256, 0}, {0, h - 128}}) {
    double m[3];
    shot.Mean(x, y, 256, 128, m);
    EXPECT_LT(m[0] + m[1] + m[2], 3 * 200.0) << "no white quad in the corner at " << x << "," << y;
  }
}

TEST_F(Device, SafeModeRetryWhenTheModeIsRefused) {
  gApp.settings.useDesktopSettings = 0;
  // A mode the display cannot show: the first creation fails.
  DeviceRecord& r = gApp.deviceEnumerator.adapters[0].halDevice;
  r.modes[r.modeCount] = {2560, 1920, D3DFMT_X8R8G8B8};
  r.currentMode = r.modeCount++;
  gApp.deviceEnumerator.ApplySelection();
  ASSERT_EQ(gApp.CreateD3DDevice(window), 0);
  ASSERT_NE(gApp.device, nullptr);
  EXPECT_EQ(gApp.presentParams.BackBufferWidth, 640u);
  EXPECT_EQ(gApp.presentParams.BackBufferHeight, 480u);
  EXPECT_EQ(gApp.presentParams.BackBufferFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(gApp.presentParams.AutoDepthStencilFormat, D3DFMT_D16);
  EXPECT_EQ(gApp.presentParams.MultiSampleType, D3DMULTISAMPLE_NONE);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
  {
    // The picture at 640 x 480 in R5G6B5: the red corner in the bottom right.
    InjectedImages images({0xFF2040C0, 0xFFE02020, 0xFF20C040, 0xFFE0D020, 0xFFC020C0});
    wt::Picture shot = RedrawAndShot("corners_safe_mode.png");
    ASSERT_FALSE(shot.Empty());
    EXPECT_EQ(shot.width, 640);
    uint32_t p = shot.At(639 - 10, 479 - 10);
    EXPECT_GT(int(p >> 16), 200) << std::hex << p;
    EXPECT_LT(int(p & 0xFF), 60) << std::hex << p;
  }
  std::string log = LogText();
  EXPECT_NE(log.find("Cant create HAL D3D_Device, try use safe mode.\r\nCreate D3D_Device Complete\r\n"),
            std::string::npos)
      << log;
}

TEST_F(Device, DesktopSettingsKeepTheDesktopMode) {
  gApp.settings.useDesktopSettings = 1;
  gApp.deviceEnumerator.SelectMode(800, 600, 16, 0);  // not used with the desktop's settings
  ASSERT_EQ(gApp.CreateD3DDevice(window), 0);
  ASSERT_NE(gApp.device, nullptr);
  D3DDISPLAYMODE desktop;
  gApp.deviceEnumerator.d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop);
  EXPECT_EQ(gApp.presentParams.BackBufferWidth, 1024u);
  EXPECT_EQ(gApp.presentParams.BackBufferHeight, 768u);
  EXPECT_EQ(gApp.presentParams.BackBufferFormat, DesktopBackBufferFormat(desktop.Format));
  EXPECT_FALSE(gApp.presentParams.Windowed);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  const uint32_t corners[4] = {0xE02020, 0x20C040, 0xE0D020, 0xC020C0};
  InjectedImages images({0xFF2040C0, 0xFFE02020, 0xFF20C040, 0xFFE0D020, 0xFFC020C0});
  CheckCorners(RedrawAndShot("corners_desktop.png"), 0x2040C0, corners);
}

}  // namespace
