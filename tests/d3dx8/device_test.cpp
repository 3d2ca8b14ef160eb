// The D3DX texture, cube map, render target and shader calls on a real
// Direct3D 8 device (a windowed device with a lockable back buffer, its window
// hidden so that tests running beside it keep the focus).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "d3dx8.h"
#include "fixtures.h"
#include "test_device.h"
#include "wine_test.h"

namespace {

using d3dx8::Image;

// Side of the square back buffer in pixels. The shader test relies on it when it turns clip
// coordinates into pixels: (x + 1) * 64 puts clip x 0.5 at pixel 96.
constexpr int kBack = 128;

// The window and device are static, so the tests of the suite share one device. State that a test
// leaves behind (render target, vertex shader, method table) is seen by the next one, which is why
// the tests below put back what they change there.
class D3dx8Device : public ::testing::Test {
 protected:
  // Runs once before the first test. If Direct3D cannot be opened it returns with dev_ still null,
  // and SetUp then reports the failure test by test instead of letting the bodies use a null
  // device.
  static void SetUpTestSuite() {
    test_.OpenWindow("d3dx8_test", "d3dx8", 0, WS_OVERLAPPEDWINDOW, 0, 0, kBack + 50, kBack + 50);
    if (!test_.OpenD3D()) return;
    D3DDISPLAYMODE mode;
    test_.d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    // A windowed Direct3D 8 back buffer takes the format of the desktop, so the current adapter
    // mode is queried first and its format handed on.
    D3DPRESENT_PARAMETERS pp = wt::PresentParameters(test_.window, kBack, kBack, mode.Format, true);
    // Back() locks the back buffer to read its pixels, and Direct3D refuses that lock unless the
    // device was created with this flag.
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    test_.CreateDevice(pp);
    dev_ = test_.device;
  }
  static void TearDownTestSuite() {
    test_.Release();
    dev_ = nullptr;
  }
  // A fatal failure in SetUp makes gtest skip the test body, so the tests can use dev_ without
  // checking it.
  void SetUp() override { ASSERT_NE(dev_, nullptr) << "no Direct3D 8 device"; }

  // Level `level` of a texture read back as RGBA.
  static Image ReadLevel(IDirect3DTexture8* tex, UINT level) {
    D3DSURFACE_DESC d;
    tex->GetLevelDesc(level, &d);
    D3DLOCKED_RECT r;
    Image img;
    // A lock that fails gives back a default-constructed Image. Textures in D3DPOOL_DEFAULT cannot
    // normally be locked, so they are read through ReadSurface on a copy.
    if (FAILED(tex->LockRect(level, &r, nullptr, D3DLOCK_READONLY))) return img;
    // Rows in the locked memory may be padded, so the pitch is passed along with the width. The
    // unpacking has to finish before UnlockRect, after which pBits is no longer valid.
    d3dx8::Unpack(static_cast<const uint8_t*>(r.pBits), size_t(r.Pitch), d.Format, int(d.Width), int(d.Height), &img);
    tex->UnlockRect(level);
    return img;
  }
  // The same read-back for a lone surface: the back buffer, or a system-memory copy made with
  // CopyRects.
  static Image ReadSurface(IDirect3DSurface8* s) {
    D3DSURFACE_DESC d;
    s->GetDesc(&d);
    D3DLOCKED_RECT r;
    Image img;
    if (FAILED(s->LockRect(&r, nullptr, D3DLOCK_READONLY))) return img;
    d3dx8::Unpack(static_cast<const uint8_t*>(r.pBits), size_t(r.Pitch), d.Format, int(d.Width), int(d.Height), &img);
    s->UnlockRect();
    return img;
  }
  // Shorthand for the in-memory loader with the managed pool, whose textures can be locked by
  // ReadLevel. With the defaults the file decides size and format, the mip chain is full, and a
  // key of 0 turns colour keying off.
  static HRESULT Load(const fx::Bytes& b, IDirect3DTexture8** tex, D3DFORMAT format = D3DFMT_UNKNOWN,
                      UINT w = 0, UINT h = 0, UINT levels = 0, D3DCOLOR key = 0) {
    return D3DXCreateTextureFromFileInMemoryEx(dev_, b.data(), UINT(b.size()), w, h, levels, 0, format,
                                               D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, key, nullptr, nullptr,
                                               tex);
  }
  static Image Back() {
    IDirect3DSurface8* bb = nullptr;
    dev_->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
    Image img = ReadSurface(bb);
    // GetBackBuffer adds a reference. Without this Release the back buffer would stay referenced
    // after the device is given up.
    bb->Release();
    return img;
  }

  static wt::TestDevice test_;
  static IDirect3DDevice8* dev_;
};
wt::TestDevice D3dx8Device::test_;
IDirect3DDevice8* D3dx8Device::dev_ = nullptr;

// Takes the image by value, so the caller's copy keeps its alpha. Alpha is the fourth byte of a
// texel, hence the start at 3 and the step of 4.
Image Opaque(Image img) {
  for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  return img;
}

// Colours where the texel is visible, alpha everywhere.
fx::Diff VisibleDiff(const Image& got, const Image& want) {
  Image a = got, b = want;
  // Where the expected alpha is 0, red, green and blue are zeroed in both copies, so just the
  // alpha of that texel is compared. This is needed because a transparent DXT1 texel has no room
  // for a colour and reads back as black.
  for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); i += 4)
    if (b.rgba[i + 3] == 0) std::memset(&a.rgba[i], 0, 3), std::memset(&b.rgba[i], 0, 3);
  return fx::Compare(a, b);
}

// The same 64 x 32 pattern is wrapped in nine kinds of file and loaded with size, level count and
// format left open. The picture is not square, so swapped width and height would show. Files that
// carry alpha are compared with a, the others with its opaque copy o.
TEST_F(D3dx8Device, EachFileKindLoadsInItsOwnFormatWithAFullChain) {
  Image a = fx::Pattern(64, 32, 5, true), o = Opaque(a);
  struct Case {
    const char* name;
    fx::Bytes bytes;
    Image expect;
    D3DFORMAT format;
    int maxError;
  } cases[] = {
      {"jpeg", fx::Jpeg(o, 95), o, D3DFMT_X8R8G8B8, 40},
      {"png", fx::Png(a, true), a, D3DFMT_A8R8G8B8, 0},
      {"bmp 24", fx::Bmp(o, 24, false), o, D3DFMT_X8R8G8B8, 0},
      {"bmp 32", fx::Bmp(o, 32, true), o, D3DFMT_X8R8G8B8, 0},
      {"tga 32 rle", fx::Tga(a, 10, 32, false), a, D3DFMT_A8R8G8B8, 0},
      {"tga 24 top", fx::Tga(o, 2, 24, true), o, D3DFMT_X8R8G8B8, 0},
      {"dds dxt5", fx::Dds({a}, d3dx8::kFormatDxt5, 1), a, D3DFMT_DXT5, 48},
      {"dds dxt1", fx::Dds({o}, d3dx8::kFormatDxt1, 7), o, D3DFMT_DXT1, 48},
      {"dds r5g6b5", fx::Dds({o}, d3dx8::kFormatR5G6B5, 1), o, D3DFMT_R5G6B5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDirect3DTexture8* tex = nullptr;
    D3DXIMAGE_INFO info = {};
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev_, c.bytes.data(), UINT(c.bytes.size()), 0, 0, 0, 0,
                                                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                  &info, nullptr, &tex),
              D3D_OK);
    EXPECT_EQ(info.Width, 64u);
    EXPECT_EQ(info.Height, 32u);
    D3DSURFACE_DESC d;
    tex->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, c.format);
    EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(d.Width, 64u);
    EXPECT_EQ(d.Height, 32u);
    EXPECT_EQ(tex->GetLevelCount(), 7u);  // 64x32 down to 1x1
    fx::Diff diff = VisibleDiff(ReadLevel(tex, 0), c.expect);
    EXPECT_LE(diff.max, c.maxError);
    // The mean limit follows from the largest error: 40 for the JPEG allows a mean of 10.01, while
    // 0 for a lossless file leaves 0.01.
    EXPECT_LE(diff.mean, c.maxError / 4.0 + 0.01);
    tex->Release();
  }
}

// One 32-bit TGA is converted to eight texture formats. A 5-bit channel has steps of 255 / 31,
// about 8.2, so rounding to the nearest step misses by about 4 at the most, which is the limit for
// the 16-bit formats. The DXT formats share two colours per 4 x 4 block and get a wider one.
TEST_F(D3dx8Device, ConversionsKeepColourAndAlphaWithinEachFormat) {
  Image a = fx::Pattern(64, 64, 6, true);
  fx::Bytes tga = fx::Tga(a, 2, 32, false);
  struct Case {
    D3DFORMAT format;
    int colour;    // largest colour error where visible
    double mean;   // mean error over all channels
    bool alpha;    // alpha kept (else read as opaque)
  } cases[] = {
      {D3DFMT_A8R8G8B8, 0, 0.01, true}, {D3DFMT_X8R8G8B8, 0, 0.01, false}, {D3DFMT_A1R5G5B5, 4, 2.5, true},
      {D3DFMT_R5G6B5, 4, 2.5, false},   {D3DFMT_X1R5G5B5, 4, 2.5, false},  {D3DFMT_DXT1, 48, 4, true},
      {D3DFMT_DXT3, 48, 4, true},       {D3DFMT_DXT5, 48, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(Load(tga, &tex, c.format), D3D_OK);
    D3DSURFACE_DESC d;
    tex->GetLevelDesc(0, &d);
    ASSERT_EQ(d.Format, c.format);
    Image got = ReadLevel(tex, 0);
    // A format without alpha has to read back as 255 throughout, so its reference is the opaque
    // copy.
    Image want = c.alpha ? a : Opaque(a);
    fx::Diff diff = VisibleDiff(got, want);
    EXPECT_LE(diff.max, c.colour);
    EXPECT_LE(diff.mean, c.mean);
    // The disc's hard edge survives exactly: what an alpha test at 0x30 and blending see.
    int wrong = 0;
    // Counts the texels whose alpha fell on the other side of 0x30. A colour limit alone would let
    // a few edge texels flip between solid and clear, which shows on screen as a changed outline.
    for (size_t i = 3; i < got.rgba.size(); i += 4) wrong += (got.rgba[i] >= 0x30) != (want.rgba[i] >= 0x30);
    EXPECT_EQ(wrong, 0);
    tex->Release();
  }
}

// Reads the whole chain back and rebuilds every level below the first from the one above it with a
// plain 2 x 2 average, then checks the explicit level counts.
TEST_F(D3dx8Device, MipLevelsAreEachFilteredFromTheOneAbove) {
  // Fine 1-texel stripes: a level that were sampled rather than filtered would
  // keep them; filtered levels hold their average.
  Image stripes = fx::Pattern(64, 64, 0, false);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = stripes.Row(y) + x * 4;
      // Odd columns are 240 and even ones 16, so a 2 x 2 block averages to (240 + 16 + 240 + 16 +
      // 2) / 4 = 128. Picking one texel instead would give 240 or 16.
      p[0] = (x & 1) ? 240 : 16;
      // Green rises down the rows, so that filtering in y is tested too. The largest value, 63 * 4
      // = 252, still fits a byte.
      p[1] = uint8_t(y * 4);
    }
  IDirect3DTexture8* tex = nullptr;
  ASSERT_EQ(Load(fx::Bmp(stripes, 24, false), &tex, D3DFMT_A8R8G8B8), D3D_OK);
  ASSERT_EQ(tex->GetLevelCount(), 7u);
  Image above = ReadLevel(tex, 0);
  EXPECT_EQ(fx::Compare(above, stripes).max, 0);
  for (UINT level = 1; level < 7; ++level) {
    SCOPED_TRACE(level);
    Image got = ReadLevel(tex, level);
    ASSERT_EQ(got.width, 64 >> level);
    ASSERT_EQ(got.height, 64 >> level);
    // Copying got gives box the right size; the loops below overwrite its bytes.
    Image box = got;
    for (int y = 0; y < got.height; ++y)
      for (int x = 0; x < got.width; ++x)
        for (int c = 0; c < 4; ++c) {
          int s = 0;
          for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) s += above.Row(2 * y + j)[(2 * x + i) * 4 + c];
          // Adding 2 before the division rounds to the nearest value. For green in the top row of
          // level 1 that is (0 + 0 + 4 + 4 + 2) / 4 = 2.
          box.Row(y)[x * 4 + c] = uint8_t((s + 2) / 4);
        }
    EXPECT_LE(fx::Compare(got, box).max, 1);
    EXPECT_NEAR(got.Row(0)[0], 128, 1);  // the stripes' average
    // The next round averages the level as it was read back, not the ideal box, so rounding
    // differences do not pile up and a tolerance of 1 is enough down to 1 x 1.
    above = got;
  }
  tex->Release();
  // An explicit count is kept; one level when asked.
  ASSERT_EQ(Load(fx::Bmp(stripes, 24, false), &tex, D3DFMT_UNKNOWN, 0, 0, 3), D3D_OK);
  EXPECT_EQ(tex->GetLevelCount(), 3u);
  tex->Release();
  ASSERT_EQ(Load(fx::Bmp(stripes, 24, false), &tex, D3DFMT_UNKNOWN, 0, 0, 1), D3D_OK);
  EXPECT_EQ(tex->GetLevelCount(), 1u);
  tex->Release();
}

TEST_F(D3dx8Device, ExplicitSizesResampleAndColourKeyClears) {
  // A horizontal ramp from 200 x 50 to 128 x 16: still the same ramp.
  Image ramp = fx::Pattern(200, 50, 0, false);
  IDirect3DTexture8* tex = nullptr;
  ASSERT_EQ(Load(fx::Tga(ramp, 2, 24, true), &tex, D3DFMT_X8R8G8B8, 128, 16, 1), D3D_OK);
  Image got = ReadLevel(tex, 0);
  ASSERT_EQ(got.width, 128);
  ASSERT_EQ(got.height, 16);
  // Starts 4 texels in and ends at 116, clear of the borders, where a filter runs out of source
  // texels on one side.
  for (int x = 4; x < 124; x += 8) {
    // Maps the centre of target texel x back to a source column, then to the ramp, which climbs
    // from 0 to 255 over 199 steps. For x = 4: 4.5 * 200 / 128 - 0.5 = 6.53, times 255 / 199 is
    // about 8.4.
    double want = ((x + 0.5) * 200 / 128 - 0.5) * 255 / 199;
    EXPECT_NEAR(got.Row(8)[x * 4], want, 2) << x;
  }
  tex->Release();
  // The 128 x 128 R5G6B5 retry the texture manager makes.
  ASSERT_EQ(Load(fx::Jpeg(fx::Photo(300, 200, 1), 90), &tex, D3DFMT_R5G6B5, 128, 128), D3D_OK);
  D3DSURFACE_DESC d;
  tex->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, 128u);
  EXPECT_EQ(d.Format, D3DFMT_R5G6B5);
  EXPECT_EQ(tex->GetLevelCount(), 8u);
  tex->Release();
  // Colour key: magenta becomes transparent black in an alpha format.
  Image keyed = fx::Pattern(16, 16, 0, false);
  // Paints row 3 in the key colour and leaves its neighbours alone, so the checks can compare a
  // keyed row with the untouched row 4.
  for (int x = 0; x < 16; ++x) {
    uint8_t* p = keyed.Row(3) + x * 4;
    p[0] = 255, p[1] = 0, p[2] = 255;
  }
  ASSERT_EQ(Load(fx::Bmp(keyed, 24, false), &tex, D3DFMT_UNKNOWN, 0, 0, 1, 0xFFFF00FF), D3D_OK);
  tex->GetLevelDesc(0, &d);
  // Without a key a 24-bit BMP loads as X8R8G8B8. The key needs somewhere to store transparency,
  // so the open format has to resolve to one with alpha.
  EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
  got = ReadLevel(tex, 0);
  EXPECT_EQ(got.Row(3)[7 * 4 + 3], 0);
  EXPECT_EQ(got.Row(3)[7 * 4 + 0], 0);
  EXPECT_EQ(got.Row(4)[7 * 4 + 3], 255);
  tex->Release();
}

// Swaps one slot of the device's method table for the duration of a scope.
class VtableHook {
 public:
  // A COM object starts with a pointer to its method table. The table is copied, one slot
  // replaced, and the object pointed at the copy, so other objects using the original table are
  // not affected. The copy lives inside the hook, which therefore must stay in place while the
  // object is in use.
  VtableHook(IUnknown* object, int slot, void* fn) : object_(object) {
    void** original = *reinterpret_cast<void***>(object);
    std::memcpy(table_, original, sizeof table_);
    table_[slot] = fn;
    saved_ = original;
    *reinterpret_cast<void***>(object) = table_;
  }
  // Puts the original table back, also when a failed ASSERT leaves the test early. The device
  // outlives the test, so a leftover pointer would lead into a dead stack frame.
  ~VtableHook() { *reinterpret_cast<void***>(object_) = saved_; }

 private:
  IUnknown* object_;
  void** saved_;
  void* table_[120];
};

// IDirect3DDevice8::CreateTexture is the 21st method (after IUnknown's three).
constexpr int kCreateTextureSlot = 20;
// The device's own method, kept in a global because the replacement is a plain function with no
// place for state. It has to be filled before the hook goes in.
HRESULT(STDMETHODCALLTYPE* g_realCreateTexture)(IDirect3DDevice8*, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                                IDirect3DTexture8**);
// Stands in for a card short of memory: a side above 128 fails, and the rest goes to the real
// method. The object comes first in the parameters, as a COM method receives it.
HRESULT STDMETHODCALLTYPE NoBigTextures(IDirect3DDevice8* self, UINT w, UINT h, UINT levels, DWORD usage,
                                         D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** out) {
  if (w > 128 || h > 128) return D3DERR_OUTOFVIDEOMEMORY;
  return g_realCreateTexture(self, w, h, levels, usage, format, pool, out);
}

TEST_F(D3dx8Device, FailuresPassTheDevicesResultOrInvalidData) {
  fx::Bytes jpeg = fx::Jpeg(fx::Photo(256, 256, 2), 85);
  // A pointer that is neither null nor valid, so that finding null afterwards proves the failed
  // call cleared it.
  IDirect3DTexture8* tex = reinterpret_cast<IDirect3DTexture8*>(1);
  {
    // Read before the hook is installed. Afterwards the slot would hold NoBigTextures itself, and
    // the call it passes on would recurse without end.
    g_realCreateTexture = reinterpret_cast<decltype(g_realCreateTexture)>((*reinterpret_cast<void***>(dev_))[kCreateTextureSlot]);
    VtableHook hook(dev_, kCreateTextureSlot, reinterpret_cast<void*>(&NoBigTextures));
    // The device's own error code must come through unchanged, so that a caller can tell lack of
    // memory from a bad file and try again smaller.
    EXPECT_EQ(Load(jpeg, &tex, D3DFMT_DXT5), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(tex, nullptr);
    // The smaller retry succeeds.
    ASSERT_EQ(Load(jpeg, &tex, D3DFMT_R5G6B5, 128, 128), D3D_OK);
    ASSERT_NE(tex, nullptr);
    tex->Release();
  }
  const char text[] = "this is not an image at all, only some words";
  tex = reinterpret_cast<IDirect3DTexture8*>(1);
  EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev_, text, sizeof text, 0, 0, 0, 0, D3DFMT_UNKNOWN,
                                                D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                &tex),
            D3DXERR_INVALIDDATA);
  EXPECT_EQ(tex, nullptr);
  // The first 300 bytes of a JPEG that was valid a moment ago: a truncated file has to be refused,
  // not returned as a partly decoded texture.
  fx::Bytes cut(jpeg.begin(), jpeg.begin() + 300);
  EXPECT_EQ(Load(cut, &tex), D3DXERR_INVALIDDATA);
  EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(nullptr, jpeg.data(), UINT(jpeg.size()), 0, 0, 0, 0,
                                                D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                nullptr, nullptr, &tex),
            D3DERR_INVALIDCALL);
  // A size of 0 counts as a wrong argument, like the null device above, and so gives
  // D3DERR_INVALIDCALL and not the result for unreadable data.
  EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev_, jpeg.data(), 0, 0, 0, 0, 0, D3DFMT_UNKNOWN,
                                                D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                &tex),
            D3DERR_INVALIDCALL);
}

// IDirect3DDevice8::GetDeviceCaps, the 8th method: a device that wants square
// power-of-two textures of at most 256 texels.
constexpr int kGetDeviceCapsSlot = 7;
HRESULT(STDMETHODCALLTYPE* g_realGetDeviceCaps)(IDirect3DDevice8*, D3DCAPS8*);
// Lets the real method fill the structure first, then narrows it; in the other order the real
// values would overwrite the limits.
HRESULT STDMETHODCALLTYPE SmallSquareCaps(IDirect3DDevice8* self, D3DCAPS8* caps) {
  HRESULT hr = g_realGetDeviceCaps(self, caps);
  caps->TextureCaps |= D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY;
  caps->MaxTextureWidth = caps->MaxTextureHeight = 256;
  return hr;
}

// The narrowed caps have an effect while the hook is in place, so both loading a file and creating
// an empty texture are tried inside its scope.
TEST_F(D3dx8Device, SizesFollowTheDeviceCaps) {
  g_realGetDeviceCaps = reinterpret_cast<decltype(g_realGetDeviceCaps)>((*reinterpret_cast<void***>(dev_))[kGetDeviceCapsSlot]);
  VtableHook hook(dev_, kGetDeviceCapsSlot, reinterpret_cast<void*>(&SmallSquareCaps));
  struct Case {
    int w, h;
    UINT want;
  } cases[] = {{100, 30, 128}, {300, 100, 256}, {64, 64, 64}, {1000, 1000, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(Load(fx::Tga(fx::Pattern(c.w, c.h, 0, false), 2, 24, true), &tex), D3D_OK);
    D3DSURFACE_DESC d;
    tex->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, c.want);
    EXPECT_EQ(d.Height, c.want);
    // The picture is stretched over the whole texture: red still runs 0 to 255.
    Image got = ReadLevel(tex, 0);
    EXPECT_LE(got.Row(0)[0], 8);
    // The last texel of the row. If the picture were placed in a corner and not stretched, this
    // one would lie outside it.
    EXPECT_GE(got.Row(0)[(c.want - 1) * 4], 247);
    tex->Release();
    ASSERT_EQ(D3DXCreateTexture(dev_, UINT(c.w), UINT(c.h), 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    tex->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, c.want);
    EXPECT_EQ(d.Height, c.want);
    tex->Release();
  }
}

// A texture in the default pool cannot be locked directly, so the loader must fill it by another
// way. For the same reason the test copies the level to a system-memory surface and reads that.
TEST_F(D3dx8Device, DefaultPoolTexturesAreFilledToo) {
  Image a = fx::Pattern(32, 32, 9, true);
  IDirect3DTexture8* tex = nullptr;
  fx::Bytes tga = fx::Tga(a, 2, 32, false);
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev_, tga.data(), UINT(tga.size()), 0, 0, 1, 0, D3DFMT_A8R8G8B8,
                                                D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &tex),
            D3D_OK);
  IDirect3DSurface8 *level = nullptr, *copy = nullptr;
  tex->GetSurfaceLevel(0, &level);
  ASSERT_EQ(dev_->CreateImageSurface(32, 32, D3DFMT_A8R8G8B8, &copy), D3D_OK);
  // CopyRects does not convert, so the target was created with the size and format of the level. A
  // null rectangle list copies the whole surface.
  ASSERT_EQ(dev_->CopyRects(level, nullptr, 0, copy, nullptr), D3D_OK);
  EXPECT_EQ(fx::Compare(ReadSurface(copy), a).max, 0);
  copy->Release();
  level->Release();
  tex->Release();
}

TEST_F(D3dx8Device, DiskFilesLoadLikeMemory) {
  Image a = fx::Pattern(32, 32, 3, true);
  fx::Bytes tga = fx::Tga(a, 2, 32, true);
  std::string path = wt::TestFile("d3dx8_disk.tga");
  // The stream is a temporary: it is destroyed at the end of the statement, which flushes and
  // closes the file before the loader opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(tga.data()), long(tga.size()));
  IDirect3DTexture8* tex = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileExA(dev_, path.c_str(), 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                         D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &tex),
            D3D_OK);
  EXPECT_EQ(fx::Compare(ReadLevel(tex, 0), a).max, 0);
  EXPECT_EQ(tex->GetLevelCount(), 6u);
  tex->Release();
  EXPECT_EQ(D3DXCreateTextureFromFileExA(dev_, (path + ".missing").c_str(), 0, 0, 0, 0, D3DFMT_UNKNOWN,
                                         D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &tex),
            D3DXERR_INVALIDDATA);
  // tex still held the released texture before the call, so null here shows that a missing file
  // clears the output too.
  EXPECT_EQ(tex, nullptr);
}

// Covers two texture formats, each from a compressed and an uncompressed DDS, and checks that the
// faces arrive in file order.
TEST_F(D3dx8Device, CubeMapSixFacesConvertedWithFullChain) {
  std::vector<Image> faces;
  for (int i = 0; i < 6; ++i) {
    Image f = fx::Pattern(32, 32, i * 11, false);
    // Blue is constant over a face, so filtering down to 1 x 1 keeps it. Faces lie 40 apart, from
    // 0 to 200, far beyond the tolerance of 6 that the 5-bit and DXT1 losses need, so swapped
    // faces cannot pass.
    for (size_t p = 0; p < f.rgba.size(); p += 4) f.rgba[p + 2] = uint8_t(i * 40);  // blue tells the face
    faces.push_back(f);
  }
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
    for (uint32_t fileFormat : {uint32_t(d3dx8::kFormatDxt1), uint32_t(d3dx8::kFormatA8R8G8B8)}) {
      SCOPED_TRACE(std::to_string(format) + " from " + std::to_string(fileFormat));
      fx::Bytes dds = fx::Dds(faces, fileFormat, 1);
      IDirect3DCubeTexture8* cube = nullptr;
      ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(dev_, dds.data(), UINT(dds.size()), 0, 0, 0, format,
                                                        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                        nullptr, &cube),
                D3D_OK);
      EXPECT_EQ(cube->GetLevelCount(), 6u);
      D3DSURFACE_DESC d;
      cube->GetLevelDesc(0, &d);
      EXPECT_EQ(d.Format, format);
      EXPECT_EQ(d.Width, 32u);
      for (int f = 0; f < 6; ++f) {
        // The first level and the last, which is 32 >> 5 = 1 texel wide. A chain filled for some
        // faces and not others would show at the far end.
        for (UINT level : {0u, 5u}) {
          D3DLOCKED_RECT r;
          ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(f), level, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
          Image got;
          d3dx8::Unpack(static_cast<const uint8_t*>(r.pBits), size_t(r.Pitch), format, 32 >> level, 32 >> level, &got);
          cube->UnlockRect(D3DCUBEMAP_FACES(f), level);
          int blue = got.Row(0)[2];
          EXPECT_NEAR(blue, f * 40, 6) << "face " << f << " level " << level;
          if (level == 0) EXPECT_LE(fx::Compare(got, faces[size_t(f)]).mean, 8) << f;
        }
      }
      cube->Release();
    }
  }
  // A flat image is not a cube map.
  fx::Bytes flat = fx::Dds({faces[0]}, d3dx8::kFormatA8R8G8B8, 1);
  IDirect3DCubeTexture8* cube = nullptr;
  EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(dev_, flat.data(), UINT(flat.size()), 0, 0, 0,
                                                    D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                    0, nullptr, nullptr, &cube),
            D3DXERR_INVALIDDATA);
  EXPECT_EQ(cube, nullptr);
}

// The raw bytes of every level (and face) of a texture.
std::vector<uint8_t> RawLevels(IDirect3DBaseTexture8* base, bool cube) {
  std::vector<uint8_t> bytes;
  // Copies the packed bytes of a row and leaves out the padding up to the pitch. The padding holds
  // no defined values and would make equal textures compare as different.
  auto append = [&](const D3DSURFACE_DESC& d, const D3DLOCKED_RECT& r) {
    const size_t row = d3dx8::PackedRowBytes(d.Format, int(d.Width));
    // In the DXT formats one pitch covers a row of 4 x 4 blocks, so the number of rows comes from
    // PackedRows and not from the height.
    for (int y = 0; y < d3dx8::PackedRows(d.Format, int(d.Height)); ++y) {
      const uint8_t* p = static_cast<const uint8_t*>(r.pBits) + size_t(y) * size_t(r.Pitch);
      bytes.insert(bytes.end(), p, p + row);
    }
  };
  for (UINT level = 0; level < base->GetLevelCount(); ++level) {
    D3DSURFACE_DESC d;
    D3DLOCKED_RECT r;
    if (cube) {
      auto* c = static_cast<IDirect3DCubeTexture8*>(base);
      c->GetLevelDesc(level, &d);
      for (int f = 0; f < 6; ++f) {
        // A failed lock drops what was gathered and returns an empty vector, which the caller
        // checks for.
        if (FAILED(c->LockRect(D3DCUBEMAP_FACES(f), level, &r, nullptr, D3DLOCK_READONLY))) return {};
        append(d, r);
        c->UnlockRect(D3DCUBEMAP_FACES(f), level);
      }
    } else {
      auto* t = static_cast<IDirect3DTexture8*>(base);
      t->GetLevelDesc(level, &d);
      if (FAILED(t->LockRect(level, &r, nullptr, D3DLOCK_READONLY))) return {};
      append(d, r);
      t->UnlockRect(level);
    }
  }
  return bytes;
}

// The packing runs on every core; the textures come out byte for byte as on
// one thread, whatever the number.
TEST_F(D3dx8Device, TexturesAreTheSameOnAnyNumberOfThreads) {
  const fx::Bytes photo = fx::Jpeg(fx::Photo(512, 384, 7), 85);
  std::vector<Image> faces;
  for (int i = 0; i < 6; ++i) faces.push_back(fx::Pattern(128, 128, i * 5, true));
  const fx::Bytes dds = fx::Dds(faces, d3dx8::kFormatA8R8G8B8, 1);
  std::vector<uint8_t> flatOne, cubeOne;
  // The round with one thread has to come first, because it stores the bytes that the later rounds
  // are compared with.
  for (int threads : {1, 3, 0}) {
    SCOPED_TRACE(threads);
    d3dx8::SetPackThreads(threads);
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(Load(photo, &tex, D3DFMT_DXT5), D3D_OK);
    EXPECT_EQ(tex->GetLevelCount(), 10u);
    std::vector<uint8_t> flat = RawLevels(tex, false);
    tex->Release();
    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(dev_, dds.data(), UINT(dds.size()), 0, 0, 0, D3DFMT_DXT5,
                                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                      nullptr, &cube),
              D3D_OK);
    std::vector<uint8_t> faceBytes = RawLevels(cube, true);
    cube->Release();
    // Two empty results would be equal, so without these checks failed locks would pass as
    // identical textures.
    ASSERT_FALSE(flat.empty());
    ASSERT_FALSE(faceBytes.empty());
    if (threads == 1) {
      flatOne = flat;
      cubeOne = faceBytes;
    } else {
      EXPECT_TRUE(flat == flatOne);
      EXPECT_TRUE(faceBytes == cubeOne);
    }
  }
  // The thread count is not tied to this device or test, so it is set back to 0 for whatever runs
  // next.
  d3dx8::SetPackThreads(0);
}

// The member order is fixed by D3DFVF_XYZRHW | D3DFVF_DIFFUSE: a screen position with its
// reciprocal w, then the colour. The struct size is the stride given to the draw call.
struct ScreenVertex {
  float x, y, z, rhw;
  DWORD colour;
};

TEST_F(D3dx8Device, RenderTargetTextureDrawnIntoAndReadBack) {
  IDirect3DTexture8* rt = nullptr;
  D3DDISPLAYMODE mode;
  dev_->GetDisplayMode(&mode);
  ASSERT_EQ(D3DXCreateTexture(dev_, 64, 64, 1, D3DUSAGE_RENDERTARGET, mode.Format, D3DPOOL_DEFAULT, &rt), D3D_OK);
  D3DSURFACE_DESC d;
  rt->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Usage, DWORD(D3DUSAGE_RENDERTARGET));
  EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(d.Width, 64u);
  IDirect3DSurface8 *surface = nullptr, *oldColour = nullptr, *oldDepth = nullptr;
  rt->GetSurfaceLevel(0, &surface);
  // Keeps the current targets so they can be put back. Both calls add a reference, released at the
  // end; the depth surface may be absent, hence the null checks there.
  dev_->GetRenderTarget(&oldColour);
  dev_->GetDepthStencilSurface(&oldDepth);
  // No depth surface goes with the small target, and depth testing is switched off below to match.
  ASSERT_EQ(dev_->SetRenderTarget(surface, nullptr), D3D_OK);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0);
  dev_->BeginScene();
  dev_->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->SetTexture(0, nullptr);
  const DWORD red = D3DCOLOR_XRGB(255, 0, 0);
  // Corners in strip order: top left, top right, bottom left, bottom right. They are already in
  // pixels, so no transform applies, and the quad covers the top left quarter of the 64 x 64
  // target.
  ScreenVertex quad[4] = {{0, 0, 0.5f, 1, red}, {32, 0, 0.5f, 1, red}, {0, 32, 0.5f, 1, red}, {32, 32, 0.5f, 1, red}};
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
  dev_->EndScene();
  dev_->SetRenderTarget(oldColour, oldDepth);
  // Read back through a system-memory copy.
  IDirect3DSurface8* copy = nullptr;
  ASSERT_EQ(dev_->CreateImageSurface(64, 64, d.Format, &copy), D3D_OK);
  ASSERT_EQ(dev_->CopyRects(surface, nullptr, 0, copy, nullptr), D3D_OK);
  Image got = ReadSurface(copy);
  ASSERT_EQ(got.width, 64);
  EXPECT_EQ(got.Row(10)[10 * 4 + 0], 255);  // inside the quad: red
  EXPECT_EQ(got.Row(10)[10 * 4 + 2], 0);
  EXPECT_EQ(got.Row(50)[50 * 4 + 0], 0);    // outside: the clear colour
  EXPECT_EQ(got.Row(50)[50 * 4 + 2], 255);
  EXPECT_EQ(got.Row(10)[40 * 4 + 2], 255);
  copy->Release();
  surface->Release();
  if (oldColour) oldColour->Release();
  if (oldDepth) oldDepth->Release();
  rt->Release();
  // Size 0 picks 256; a full chain when asked.
  ASSERT_EQ(D3DXCreateTexture(dev_, 0, 0, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &rt), D3D_OK);
  rt->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, 256u);
  EXPECT_EQ(rt->GetLevelCount(), 9u);
  rt->Release();
  EXPECT_EQ(D3DXCreateTexture(nullptr, 64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &rt), D3DERR_INVALIDCALL);
}

TEST_F(D3dx8Device, AssembledShaderPutsTheQuadWhereItSays) {
  // Positions come in as 0..1 squares; the shader scales by c0, offsets by c1
  // (a swizzled, negated read), and colours from c2 with a write mask.
  const std::string text =
      "vs.1.1\n"
      "; place the unit square\n"
      "def c3, 0, 0, 0, 1\n"
      "mul r0, v0, c0        // scale\n"
      "add r0.xy, r0, -c1.yx\n"
      "mov r0.zw, c3\n"
      "mov oPos, r0\n"
      "mov oD0.xyz, c2\n"
      "mov oD0.w, c3.w\n";
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  ASSERT_EQ(D3DXAssembleShader(text.data(), UINT(text.size()), 0, nullptr, &code, &errors), D3D_OK);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(errors, nullptr);
  const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
  EXPECT_EQ(tokens[0], 0xFFFE0101u);
  // GetBufferSize counts bytes and a token has four, so this is the last token, which has to be
  // the end marker.
  EXPECT_EQ(tokens[code->GetBufferSize() / 4 - 1], 0x0000FFFFu);
  // Feeds three floats to v0, matching the rows of square. The missing w is filled with 1.
  DWORD decl[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
  DWORD shader = 0;
  ASSERT_EQ(dev_->CreateVertexShader(decl, tokens, &shader, 0), D3D_OK);
  code->Release();

  // Clip space x, y in -1..1: the square lands on x in [0, 0.5], y in [-0.5, 0]
  // (scale 0.5, offset (-0, 0.5) from c1 = (0.5, 0) read as .yx negated).
  float c[3][4] = {{0.5f, 0.5f, 1, 1}, {0.5f, 0, 0, 0}, {0, 1, 0, 1}};
  // Sets c0 to c2 and no more; c3 gets its values from the def line in the shader text.
  dev_->SetVertexShaderConstant(0, c, 3);
  float square[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
  dev_->BeginScene();
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->SetTexture(0, nullptr);
  dev_->SetVertexShader(shader);
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof square[0]);
  dev_->EndScene();
  // Read before Present, since the contents of the back buffer may be undefined after it.
  Image back = Back();
  dev_->Present(nullptr, nullptr, nullptr, nullptr);
  // Selects a fixed vertex format first, so that the shader is no longer current when it is
  // deleted.
  dev_->SetVertexShader(D3DFVF_XYZ);
  dev_->DeleteVertexShader(shader);
  ASSERT_EQ(back.width, kBack);
  // x 0..0.5 is pixels 64..96; y -0.5..0 (clip y up) is rows 64..96.
  auto green = [&](int x, int y) { return back.Row(y)[x * 4 + 1] > 200 && back.Row(y)[x * 4] < 50; };
  EXPECT_TRUE(green(80, 80));
  // Two pixels inside the left and bottom edges. If the .yx swizzle were ignored, the offset would
  // be (-0.5, 0) and the square would land on pixels 32..64 and rows 32..64, missing this point
  // and the one above.
  EXPECT_TRUE(green(66, 94));
  EXPECT_FALSE(green(80, 40));   // above
  EXPECT_FALSE(green(40, 80));   // left
  EXPECT_FALSE(green(100, 80));  // right
  EXPECT_FALSE(green(80, 100));  // below

  // Every instruction, register kind and addressing form is taken by the device.
  const std::string all =
      "vs.1.0\n"
      "def c90, 0.5, 1, 2, 4\n"
      "mov a0.x, c90.x\n"
      "m4x4 r0, v0, c[a0.x + 4]\n"
      "m4x3 r1.xyz, v0, c4\n"
      "m3x4 r2, v3, c8\n"
      "m3x3 r3.xyz, v3, c8\n"
      "m3x2 r4.xy, v3, c8\n"
      "add r5, r0, -c90\n"
      "sub r5, r5, r1.xxyy\n"
      "mad r6, r5, c90.w, r2\n"
      "mul r6, r6, r6\n"
      "rcp r7.x, r6.x\n"
      "rsq r7.y, r6.y\n"
      "dp3 r7.z, r6, r3\n"
      "dp4 r7.w, r6, r4\n"
      "min r8, r7, c90\n"
      "max r8, r8, -c90\n"
      "slt r9, r8, r7\n"
      "sge r10, r8, r7\n"
      "exp r11, r8.x\n"
      "log r11, r11.y\n"
      "expp r9, r10.z\n"
      "logp r9, r9.w\n"
      "lit r10, r11\n"
      "dst r11, r10, r9\n"
      "frc r9.xy, r11\n"
      "nop\n"
      "mov oPos, r0\n"
      "mov oD0, r10\n"
      "mov oD1, r11\n"
      "mov oT0, v7\n"
      "mov oT7.xy, r9\n"
      "dp4 oFog.x, r0, c90\n"
      "mov oPts.x, c90.y\n";
  ASSERT_EQ(D3DXAssembleShader(all.data(), UINT(all.size()), 0, nullptr, &code, nullptr), D3D_OK);
  // Declares v0, v3 and v7, the inputs that the shader text reads. The shader is created but not
  // drawn with, so the device's acceptance is what counts here.
  DWORD fullDecl[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(3, D3DVSDT_FLOAT3),
                      D3DVSD_REG(7, D3DVSDT_FLOAT2), D3DVSD_END()};
  EXPECT_EQ(dev_->CreateVertexShader(fullDecl, static_cast<const DWORD*>(code->GetBufferPointer()), &shader, 0),
            D3D_OK);
  dev_->DeleteVertexShader(shader);
  code->Release();

  // Bad text: a failure and the reason in the error buffer.
  const std::string bad = "vs.1.1\nadd r0, c0, c1\n";
  code = reinterpret_cast<LPD3DXBUFFER>(1);
  // The second line reads c0 and c1 in one instruction, while vs.1.1 allows a single constant
  // register. Lines are counted from 1, with the version line as the first.
  ASSERT_EQ(D3DXAssembleShader(bad.data(), UINT(bad.size()), 0, nullptr, &code, &errors), D3DXERR_INVALIDDATA);
  EXPECT_EQ(code, nullptr);
  ASSERT_NE(errors, nullptr);
  std::string message(static_cast<const char*>(errors->GetBufferPointer()));
  EXPECT_NE(message.find("line 2"), std::string::npos) << message;
  EXPECT_NE(message.find("one constant register"), std::string::npos) << message;
  // The size includes the closing zero, which is what lets the line above build a string from the
  // bare pointer.
  EXPECT_EQ(errors->GetBufferSize(), message.size() + 1);
  errors->Release();
  // The error buffer is optional: with a null pointer the call has to fail in the same way, just
  // without the text.
  EXPECT_EQ(D3DXAssembleShader(bad.data(), UINT(bad.size()), 0, nullptr, &code, nullptr), D3DXERR_INVALIDDATA);
}

}  // namespace
