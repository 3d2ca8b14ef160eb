// Direct3D enumeration, mode selection and the choices of device creation,
// against scripted adapters.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "DeviceEnumerator.h"
#include "DeviceSetup.h"
#include "MessageBoxes.h"
#include "SaverApplication.h"
#include "fake_d3d8.h"
#include "wine_test.h"

namespace {

// Checks how the enumerator turns an adapter's answers into a sorted mode list, how a mode request
// changes the selection, and which parameters device creation then passes to Direct3D. The
// enumeration tests and the creation fixture run against FakeD3D8, which answers from tables and
// records creation attempts; the mode selection test fills a record by hand instead. The fixture
// plugs its fake into the one shared application object, enumerates and selects a mode before a
// test calls CreateD3DDevice, so settings, device pointer and log are set up again for each test.
SaverApplication gApp;  // static storage, as the program's object

// Six of the twelve modes survive enumeration: 320x240, 639x480 and 640x399 are too small,
// 1280x1024 has an unusable format, and the second 1024x768x32 and 800x600x16 differ from earlier
// entries only in refresh rate. A change here also changes the count and names expected by the
// first test.
FakeAdapter UsualAdapter() {
  FakeAdapter a;
  a.modes = {Mode(1024, 768, D3DFMT_X8R8G8B8, 60), Mode(800, 600, D3DFMT_R5G6B5), Mode(640, 480, D3DFMT_X8R8G8B8),
             Mode(1024, 768, D3DFMT_X8R8G8B8, 75), Mode(320, 240, D3DFMT_X8R8G8B8), Mode(800, 600, D3DFMT_X8R8G8B8),
             Mode(640, 400, D3DFMT_R5G6B5),        Mode(639, 480, D3DFMT_R5G6B5),   Mode(640, 399, D3DFMT_R5G6B5),
             Mode(1280, 1024, D3DFMT_A1R5G5B5),    Mode(640, 480, D3DFMT_R5G6B5),   Mode(800, 600, D3DFMT_R5G6B5, 85)};
  a.usableFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
  // D32 is paired only with a format missing from usableFormats, so seeing it in the record would
  // mean that depth was checked for a rejected format. R5G6B5 goes with D16 alone, which the
  // creation tests use to force a depth fallback.
  a.depth = {{D3DFMT_X8R8G8B8, D3DFMT_D24X8}, {D3DFMT_R5G6B5, D3DFMT_D16}, {D3DFMT_A1R5G5B5, D3DFMT_D32}};
  a.multiSample = {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_4_SAMPLES};
  a.caps.DevCaps = 0x19aff1;
  a.caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
  return a;
}

// Names modes by size and bit count, so 640x480 in X8R8G8B8 reads 640x480x32; two 32-bit formats
// of one size would read alike.
std::string Modes(const DeviceRecord& r) {
  std::ostringstream s;
  for (int i = 0; i < r.modeCount; ++i)
    s << r.modes[i].width << "x" << r.modes[i].height << "x" << FormatBitCount(r.modes[i].format) << " ";
  return s.str();
}

TEST(Enumeration, UsableModesAreDistinctSortedAndLargeEnough) {
  FakeD3D8 d3d;
  d3d.adapters = {UsualAdapter()};
  DeviceEnumerator e;
  e.d3d = &d3d;
  ASSERT_EQ(e.Enumerate(), 0);
  ASSERT_EQ(e.adapterCount, 1);
  const DeviceRecord& r = e.adapters[0].halDevice;
  // 640x400 and up only; one entry per size and format; A1R5G5B5 fails the device check.
  std::string modes = Modes(r);
  EXPECT_EQ(r.modeCount, 6) << modes;
  // Looks for each name separately because the order of 16 and 32 bits within one size is not
  // fixed. Together with the count of 6, finding six different names leaves no room for an
  // unwanted mode.
  for (const char* m : {"640x400x16", "640x480x32", "640x480x16", "800x600x32", "800x600x16", "1024x768x32"})
    EXPECT_NE(modes.find(m), std::string::npos) << m << " in " << modes;
  for (int i = 1; i < r.modeCount; ++i) {
    const auto &a = r.modes[i - 1], &b = r.modes[i];
    EXPECT_TRUE(a.width < b.width || (a.width == b.width && a.height <= b.height)) << modes;
  }
  EXPECT_STREQ(r.deviceName, "HAL");
  EXPECT_EQ(r.supportsD16, 1);
  EXPECT_EQ(r.supportsD24X8, 1);
  EXPECT_EQ(r.supportsD32, 0);  // only with the unusable format
  // The depth format belongs to the record, not to a mode: D24X8 comes from X8R8G8B8, although the
  // mode selected first, 640x400 in R5G6B5, passes the depth checks only with D16.
  EXPECT_EQ(r.depthFormat, D3DFMT_D24X8);
  // The flags are indexed by position in MultiSampleTypes, not by sample count: 4 samples sits at
  // index 3.
  for (int k = 0; k < kMultiSampleTypeCount; ++k) EXPECT_EQ(r.multiSampleSupported[k], k == 0 || k == 3) << k;
  EXPECT_EQ(MultiSampleTypes[3], D3DMULTISAMPLE_4_SAMPLES);
  // The first (smallest) mode is selected.
  EXPECT_EQ(r.currentMode, 0);
  EXPECT_EQ(e.width, 640);
  EXPECT_EQ(e.height, 400);
  EXPECT_EQ(e.multiSampleType, 0);
  EXPECT_EQ(e.windowed, 0);
  EXPECT_EQ(e.currentAdapter, 0);
}

// The rows pin the preference D32, then D24X8, then D16. D16 is also the answer when no depth
// format passes, and enumeration still succeeds in that case.
TEST(Enumeration, DefaultDepthFormat) {
  struct Case {
    std::set<D3DFORMAT> depths;
    D3DFORMAT expected;
  };
  const Case cases[] = {{{D3DFMT_D24X8, D3DFMT_D32}, D3DFMT_D32},
                        {{D3DFMT_D24X8, D3DFMT_D16}, D3DFMT_D24X8},
                        {{D3DFMT_D16}, D3DFMT_D16},
                        {{}, D3DFMT_D16}};
  for (const Case& c : cases) {
    FakeD3D8 d3d;
    d3d.adapters = {UsualAdapter()};
    d3d.adapters[0].depth.clear();
    for (D3DFORMAT f : c.depths) d3d.adapters[0].depth.insert({D3DFMT_X8R8G8B8, f});
    DeviceEnumerator e;
    e.d3d = &d3d;
    ASSERT_EQ(e.Enumerate(), 0);
    EXPECT_EQ(e.depthFormat, c.expected) << c.depths.size();
  }
}

// The first adapter has a usable format but no mode that is large enough, the second has modes but
// no usable format. Neither reserves a slot, so the third adapter Direct3D reports becomes record
// 0.
TEST(Enumeration, UnusableAdaptersTakeNoRecord) {
  FakeD3D8 d3d;
  FakeAdapter small;
  small.description = "small";
  small.modes = {Mode(320, 200, D3DFMT_X8R8G8B8), Mode(639, 479, D3DFMT_X8R8G8B8)};
  small.usableFormats = {D3DFMT_X8R8G8B8};
  FakeAdapter refused = UsualAdapter();
  refused.description = "refused";
  refused.usableFormats.clear();
  FakeAdapter good = UsualAdapter();
  good.description = "good";
  d3d.adapters = {small, refused, good};
  DeviceEnumerator e;
  e.d3d = &d3d;
  ASSERT_EQ(e.Enumerate(), 0);
  EXPECT_EQ(e.adapterCount, 1);
  EXPECT_STREQ(e.adapters[0].identifier.Description, "good");

  // Enumerates again with the same object: the record of the first run has to go, or adapterCount
  // would still be 1 beside the error.
  d3d.adapters = {small, refused};
  EXPECT_EQ(e.Enumerate(), D3DAPPERR_NOCOMPATIBLEDEVICES);
  EXPECT_EQ(e.adapterCount, 0);
}

TEST(Enumeration, LimitsHold) {
  FakeD3D8 d3d;
  FakeAdapter many = UsualAdapter();
  many.modes.clear();
  // Every width occurs once, so no mode drops out as a duplicate and all 300 press on the limit.
  // The widths already ascend, so sorting moves nothing and entry 99 is 640 + 99 = 739 when the
  // first modes offered are the ones kept.
  for (UINT i = 0; i < 300; ++i) many.modes.push_back(Mode(640 + i, 480, i % 2 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5));
  d3d.adapters.assign(14, many);
  DeviceEnumerator e;
  e.d3d = &d3d;
  ASSERT_EQ(e.Enumerate(), 0);
  EXPECT_EQ(e.adapterCount, kMaxAdapterRecords);
  EXPECT_EQ(e.adapters[0].halDevice.modeCount, kMaxCollectedModes);
  EXPECT_EQ(e.adapters[9].halDevice.modes[99].width, 739);
}

// A record with 640x480 and 800x600 in both depths and 1024x768 at 16 bits;
// multisample types 0 and 4.
DeviceEnumerator Fabricated() {
  DeviceEnumerator e;
  e.adapterCount = 1;
  DeviceRecord& r = e.adapters[0].halDevice;
  const DisplayModeEntry modes[] = {{640, 480, D3DFMT_R5G6B5},  {640, 480, D3DFMT_X8R8G8B8},
                                    {800, 600, D3DFMT_R5G6B5},  {800, 600, D3DFMT_A8R8G8B8},
                                    {1024, 768, D3DFMT_R5G6B5}};
  r.modeCount = 5;
  for (int i = 0; i < 5; ++i) r.modes[i] = modes[i];
  r.multiSampleSupported[0] = r.multiSampleSupported[3] = 1;
  // Starts at index 1, not 0, so that a request which keeps the current mode can be told from one
  // that falls back to the first entry.
  r.currentMode = 1;
  r.depthFormat = D3DFMT_D24X8;
  // Comes after the mode and depth format are set, because it carries the record's selection into
  // the enumerator's own width, height and format.
  e.ApplySelection();
  return e;
}

TEST(ModeSelection, FabricatedModeLists) {
  // The first four fields are the request; mode is the expected index into Fabricated's list and
  // selectedSamples the expected type. Size with depth and sample type are judged separately, so
  // one can be taken while the other is refused.
  struct Case {
    int width, height, bits, samples;
    int mode, selectedSamples;
  };
  const Case cases[] = {
      {800, 600, 32, 0, 3, 0},   // A8R8G8B8 counts as 32 bits
      {800, 600, 16, 4, 2, 4},   // both parts taken
      {1024, 768, 32, 4, 1, 4},  // no such mode: current one kept, type 4 still taken
      {1024, 768, 16, 2, 4, 0},  // type 2 unsupported: unchanged
      {640, 480, 24, 0, 1, 0},   // no 24-bit modes
      {640, 480, 16, 1, 0, 0},   // type 1 is not in the list
      {0, 0, 0, 16, 1, 0},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh enumerator: a refused part keeps what was selected before, so a mode
    // or type left over from the previous row would change the expected result.
    DeviceEnumerator e = Fabricated();
    e.SelectMode(c.width, c.height, c.bits, c.samples);
    const DeviceRecord& r = e.adapters[0].halDevice;
    EXPECT_EQ(r.currentMode, c.mode) << c.width << "x" << c.height << "x" << c.bits << " ms " << c.samples;
    EXPECT_EQ(r.multiSampleType, c.selectedSamples) << c.width << "x" << c.height << " ms " << c.samples;
    EXPECT_EQ(e.width, r.modes[c.mode].width);
    EXPECT_EQ(e.height, r.modes[c.mode].height);
    EXPECT_EQ(e.format, r.modes[c.mode].format);
    EXPECT_EQ(e.multiSampleType, c.selectedSamples);
    EXPECT_EQ(e.depthFormat, D3DFMT_D24X8);
  }
}

TEST(Enumeration, ErrorBoxesAndTexts) {
  MessageBoxRecorder boxes;
  DeviceEnumerator e;
  e.log = nullptr;
  // ShowError returns the code it was given, so showing the box does not hide the failure from its
  // caller.
  EXPECT_EQ(e.ShowError(D3DAPPERR_NOCOMPATIBLEDEVICES), D3DAPPERR_NOCOMPATIBLEDEVICES);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Could not find any compatible Direct3D\ndevices.");
  EXPECT_EQ(boxes.Boxes()[0].caption, "Error!");
  EXPECT_EQ(boxes.Boxes()[0].type, UINT(MB_ICONERROR));
  EXPECT_EQ(boxes.Boxes()[0].owner, nullptr);
  // The last row is a code without a text of its own; it gets the same generic message as E_FAIL.
  const std::pair<HRESULT, const char*> texts[] = {
      {D3DAPPERR_NODIRECT3D,
       "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
       "installed on your\nsystem."},
      {D3DAPPERR_NONZEROREFCOUNT,
       "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up."},
      {E_OUTOFMEMORY, "Not enough memory."},
      {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory."},
      {E_FAIL, "Generic application error."},
      {(HRESULT)0x82000002, "Generic application error."},
  };
  for (auto [code, text] : texts) EXPECT_STREQ(DeviceEnumerator::ErrorMessage(code), text) << std::hex << code;
}

TEST(DeviceChoices, VertexProcessingAndDesktopFormat) {
  // Hardware processing is expected where bit 0x40 of the caps, also set in 0x19aff1, meets a
  // vertex shader version of at least 1.0. Version 0.9 encodes as 0xFFFE0009, below 0xFFFE0100 for
  // 1.0, and so gives software; the transform-and-light flag alone does not suffice.
  struct Case {
    DWORD devCaps, shader, flags;
  };
  const Case cases[] = {
      {0x40, D3DVS_VERSION(1, 0), D3DCREATE_HARDWARE_VERTEXPROCESSING},
      {0x19aff1, D3DVS_VERSION(1, 1), D3DCREATE_HARDWARE_VERTEXPROCESSING},
      {0x19aff1, 0, D3DCREATE_SOFTWARE_VERTEXPROCESSING},  // no vertex shaders
      {0x19aff1, D3DVS_VERSION(0, 9), D3DCREATE_SOFTWARE_VERTEXPROCESSING},
      {D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(1, 1), D3DCREATE_SOFTWARE_VERTEXPROCESSING},
  };
  for (const Case& c : cases) {
    D3DCAPS8 caps = {};
    caps.DevCaps = c.devCaps;
    caps.VertexShaderVersion = c.shader;
    EXPECT_EQ(VertexProcessingFor(caps), c.flags) << std::hex << c.devCaps << " " << c.shader;
  }
  EXPECT_EQ(DesktopBackBufferFormat(D3DFMT_R8G8B8), D3DFMT_R5G6B5);
  EXPECT_EQ(DesktopBackBufferFormat(D3DFMT_X8R8G8B8), D3DFMT_X8R8G8B8);
  EXPECT_EQ(DesktopBackBufferFormat(D3DFMT_R5G6B5), D3DFMT_R5G6B5);
}

class CreationFixture : public ::testing::Test {
 protected:
  // The fake must have its adapters and be plugged in before Enumerate, and SelectMode needs the
  // resulting list. Tests therefore start from 800x600 in X8R8G8B8 with 4 samples and D24X8.
  void SetUp() override {
    d3d.adapters = {UsualAdapter()};
    gApp.deviceEnumerator.d3d = &d3d;
    ASSERT_EQ(gApp.deviceEnumerator.Enumerate(), 0);
    gApp.deviceEnumerator.SelectMode(800, 600, 32, 4);
    gApp.settings = DefaultSaverSettings;
    gApp.forceWindowed = 0;
    gApp.device = nullptr;
    logPath = wt::TestFile("creation.log");
    gApp.log.enabled = 1;
    gApp.log.Open(logPath.c_str());
    RECT r = {0, 0, 600, 400};
    // Grows the rectangle by caption and borders so that the client area comes out as 600x400, the
    // size the desktop settings test expects. Left and top turn negative, hence the differences
    // below.
    AdjustWindowRect(&r, WS_CAPTION | WS_SYSMENU, FALSE);
    window = wt::CreateTestWindow("app_creation", "creation", 0, WS_CAPTION | WS_SYSMENU, 50, 50, r.right - r.left,
                                  r.bottom - r.top);
    ASSERT_NE(window, nullptr);
    gApp.mainWindow = window;
  }
  void TearDown() override {
    gApp.log.Close();
    // The fake dies with the fixture while gApp lives on, so the pointer must not stay behind.
    gApp.deviceEnumerator.d3d = nullptr;
    DestroyWindow(window);
  }
  std::string LogText() {
    // Closed first so that the file is complete when read; the binary mode below keeps the \r\n
    // the tests search for.
    gApp.log.Close();
    std::ifstream f(logPath.c_str(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  FakeD3D8 d3d;
  HWND window = nullptr;
  std::string logPath;
};

TEST_F(CreationFixture, SelectedModeThenSafeModeRetry) {
  gApp.settings.useDesktopSettings = 0;
  // The fake refuses both attempts, so the result is 2 and both parameter sets can be inspected.
  EXPECT_EQ(gApp.CreateD3DDevice(window), 2);
  EXPECT_EQ(gApp.device, nullptr);
  ASSERT_EQ(d3d.creates.size(), 2u);
  const D3DPRESENT_PARAMETERS& first = d3d.creates[0].params;
  EXPECT_EQ(first.BackBufferWidth, 800u);
  EXPECT_EQ(first.BackBufferHeight, 600u);
  EXPECT_EQ(first.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(first.BackBufferCount, 1u);
  EXPECT_FALSE(first.Windowed);
  EXPECT_EQ(first.SwapEffect, D3DSWAPEFFECT_DISCARD);
  EXPECT_EQ(first.FullScreen_RefreshRateInHz, 0u);
  EXPECT_EQ(first.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
  EXPECT_TRUE(first.EnableAutoDepthStencil);
  EXPECT_EQ(first.AutoDepthStencilFormat, D3DFMT_D24X8);
  EXPECT_EQ(first.hDeviceWindow, nullptr);
  EXPECT_EQ(d3d.creates[0].flags, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
  const D3DPRESENT_PARAMETERS& safe = d3d.creates[1].params;
  EXPECT_EQ(safe.BackBufferWidth, 640u);
  EXPECT_EQ(safe.BackBufferHeight, 480u);
  EXPECT_EQ(safe.BackBufferFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(safe.AutoDepthStencilFormat, D3DFMT_D16);
  EXPECT_EQ(safe.MultiSampleType, D3DMULTISAMPLE_NONE);
  EXPECT_EQ(safe.BackBufferCount, 1u);
  EXPECT_FALSE(safe.Windowed);
  EXPECT_EQ(d3d.creates[1].flags, DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
  std::string log = LogText();
  EXPECT_NE(log.find("Cant create HAL D3D_Device, try use safe mode.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Cant create any HAL D3D_Device!\r\n"), std::string::npos) << log;
}

TEST_F(CreationFixture, RefusedDepthAndMultisampleFallBack) {
  gApp.settings.useDesktopSettings = 0;
  gApp.deviceEnumerator.SelectMode(800, 600, 16, 4);  // R5G6B5 works with D16 only
  // Changed after enumeration, so the record still lists 4 samples. Only a new query during
  // creation can notice the refusal and drop to no multisampling.
  d3d.adapters[0].multiSample = {D3DMULTISAMPLE_NONE};
  EXPECT_EQ(gApp.CreateD3DDevice(window), 2);
  ASSERT_GE(d3d.creates.size(), 1u);
  EXPECT_EQ(d3d.creates[0].params.BackBufferFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(d3d.creates[0].params.AutoDepthStencilFormat, D3DFMT_D16);
  EXPECT_EQ(d3d.creates[0].params.MultiSampleType, D3DMULTISAMPLE_NONE);
}

TEST_F(CreationFixture, DesktopSettingsTakeWindowSizeAndDesktopFormat) {
  gApp.settings.useDesktopSettings = 1;
  // The desktop's size differs from the window's on purpose: only its format may reach the back
  // buffer, and R8G8B8 is turned into R5G6B5 on the way.
  d3d.desktop = Mode(1280, 1024, D3DFMT_R8G8B8);
  EXPECT_EQ(gApp.CreateD3DDevice(window), 2);
  ASSERT_GE(d3d.creates.size(), 1u);
  const D3DPRESENT_PARAMETERS& p = d3d.creates[0].params;
  EXPECT_EQ(p.BackBufferWidth, 600u);  // the test window's client area
  EXPECT_EQ(p.BackBufferHeight, 400u);
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(p.BackBufferCount, 1u);
  EXPECT_FALSE(p.Windowed);
  EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D16);  // D24X8 does not match R5G6B5 here
}

TEST_F(CreationFixture, UnreadableDesktopMode) {
  d3d.desktopReadable = false;
  gApp.settings.useDesktopSettings = 1;
  // Result 1 means that creation gave up before any attempt, unlike 2, where the attempts
  // themselves failed.
  EXPECT_EQ(gApp.CreateD3DDevice(window), 1);
  EXPECT_TRUE(d3d.creates.empty());
  EXPECT_NE(LogText().find("Cant get Desktop DisplayMode!\r\n"), std::string::npos);
}

TEST_F(CreationFixture, UnreadableDesktopModeWithoutDesktopSettingsGoesOn) {
  d3d.desktopReadable = false;
  gApp.settings.useDesktopSettings = 0;
  // With a selected mode the desktop's format is not needed, so the failed query does not stop the
  // two attempts.
  EXPECT_EQ(gApp.CreateD3DDevice(window), 2);
  EXPECT_EQ(d3d.creates.size(), 2u);
}

TEST_F(CreationFixture, WindowedDeveloperMode) {
  gApp.forceWindowed = 1;
  d3d.desktop = Mode(1024, 768, D3DFMT_X8R8G8B8);
  EXPECT_EQ(gApp.CreateD3DDevice(window), 2);
  ASSERT_GE(d3d.creates.size(), 1u);
  RECT client;
  GetClientRect(window, &client);
  const D3DPRESENT_PARAMETERS& p = d3d.creates[0].params;
  EXPECT_TRUE(p.Windowed);
  EXPECT_EQ(p.BackBufferCount, 0u);
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(LONG(p.BackBufferWidth), client.right);
  EXPECT_EQ(LONG(p.BackBufferHeight), client.bottom);
  gApp.forceWindowed = 0;
}

}  // namespace
