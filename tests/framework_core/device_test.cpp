// The buffer manager, the texture manager and the frustum planes on a real
// Direct3D 8 device: a windowed 800 x 600 device in a pop-up window at the
// desktop's origin, so that a screenshot shows its picture.
#include <gtest/gtest.h>

#include <windows.h>

#include <d3d8.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MathHelpers.h"
#include "MessageBoxes.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "test_device.h"
#include "wine_test.h"

namespace {

// Window, back buffer and full viewport share this size, so a viewport fraction converts directly
// to a screenshot pixel: 0.25 across is column 200, 0.5 down is row 300.
constexpr int kWidth = 800;
constexpr int kHeight = 600;

wt::TestDevice g_test;
// These three are plain copies of what g_test holds, without references of their own. They are
// filled by DeviceEnvironment and become null again when it is torn down.
IDirect3D8* g_d3d = nullptr;
IDirect3DDevice8* g_device = nullptr;
HWND g_window = nullptr;

class DeviceEnvironment : public ::testing::Environment {
 public:
  // Google Test runs this once before the first test. The order matters: the window is needed for
  // the present parameters, and Direct3D for the desktop's format. A failed ASSERT returns at once
  // and leaves g_device null.
  void SetUp() override {
    ASSERT_TRUE(g_test.OpenWindow("framework_core_device", "device test", WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, 0, 0,
                                  kWidth, kHeight, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    g_window = g_test.window;
    ASSERT_TRUE(g_test.OpenD3D());
    g_d3d = g_test.d3d;
    D3DDISPLAYMODE desktop;
    ASSERT_EQ(g_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop), D3D_OK);
    // A windowed Direct3D 8 back buffer has to match the display's format, hence the desktop's
    // format is asked for first and passed on here.
    ASSERT_EQ(g_test.CreateDevice(wt::PresentParameters(g_window, kWidth, kHeight, desktop.Format, true, D3DFMT_D16)),
              D3D_OK);
    g_device = g_test.device;
    // A new windowed device's frames reach the Wine desktop only once the
    // display has been read back once.
    for (int frame = 0; frame < 10; ++frame) {
      g_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
      g_device->Present(nullptr, nullptr, nullptr, nullptr);
      Sleep(25);
    }
    wt::Screenshot("warm-up.png");
  }
  void TearDown() override {
    // g_test lets go of the device first; the copies are then cleared so that nothing can reach
    // released objects through them.
    g_test.Release();
    g_device = nullptr;
    g_d3d = nullptr;
    g_window = nullptr;
  }
};

// The initialiser does the work: it registers the environment before main starts the tests. Google
// Test takes ownership of the object, so it must not be deleted here.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

// Puts a copy of an object's method table in place, with single entries
// replaced, for as long as it lives.
class MethodPatch {
 public:
  // A COM object begins with a pointer to its method table. The members are initialised in the
  // order of their declaration, which matters because original_ reads through object_ and copy_
  // reads through original_. The count must cover the whole table, since a call past the copy's
  // end would jump to garbage.
  MethodPatch(void* object, int entries)
      : object_(static_cast<void***>(object)), original_(*object_), copy_(original_, original_ + entries) {
    *object_ = copy_.data();
  }
  // Writes through the object once more, so a patch has to end before the object it was put on is
  // destroyed.
  ~MethodPatch() { *object_ = original_; }
  // Takes effect at once, although the table is already in place: copy_ keeps its size, so its
  // storage does not move and the object goes on reading from it.
  void Set(int index, void* method) { copy_[index] = method; }

 private:
  void*** object_;
  void** original_;
  std::vector<void*> copy_;
};

// Method table positions (IUnknown's three first).
constexpr int kDeviceMethods = 97;
constexpr int kDeviceCreateVertexBuffer = 23;
constexpr int kDeviceCreateIndexBuffer = 24;
// Three methods of IUnknown, eight of IDirect3DResource8, then Lock, Unlock and GetDesc make 14.
// Counting from zero, Lock is therefore entry 11.
constexpr int kBufferMethods = 14;
constexpr int kBufferLock = 11;

// Stands in a method table, so the object arrives as an explicit first parameter, and the calling
// convention and parameter list have to match the real method. It clears the output as a failing
// creation should, so the caller gets no stale pointer.
HRESULT STDMETHODCALLTYPE FailCreateVertexBuffer(IDirect3DDevice8*, UINT, DWORD, DWORD, D3DPOOL,
                                                 IDirect3DVertexBuffer8** out) {
  *out = nullptr;
  return D3DERR_OUTOFVIDEOMEMORY;
}
HRESULT STDMETHODCALLTYPE FailCreateIndexBuffer(IDirect3DDevice8*, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                                IDirect3DIndexBuffer8** out) {
  *out = nullptr;
  return D3DERR_OUTOFVIDEOMEMORY;
}
// Put in place by its index, so the object's type does not matter and IUnknown is enough. The data
// pointer is nulled along with the error, so a caller that ignores the result would write through
// null.
HRESULT STDMETHODCALLTYPE FailLock(IUnknown*, UINT, UINT, BYTE** data, DWORD) {
  *data = nullptr;
  return D3DERR_INVALIDCALL;
}

// The buffer on stream 0 (its pointer only, for comparisons).
IDirect3DVertexBuffer8* BoundStream() {
  IDirect3DVertexBuffer8* bound = nullptr;
  UINT stride = 0;
  // GetStreamSource adds a reference to the buffer it returns. It is dropped again before
  // returning, so calling this does not disturb the reference counts that other checks rely on.
  g_device->GetStreamSource(0, &bound, &stride);
  if (bound) bound->Release();
  return bound;
}

// Release returns the count that is left, so adding one reference and dropping it again reports
// the count as it stood before the call.
ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// ---------------------------------------------------------------------------
// Buffer manager

class BufferManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_device, nullptr);
    D3DVIEWPORT8 full = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
    // Has to come before SetDevice, which reads the viewport and keeps it. Another test may have
    // left a smaller one on the shared device, and quads would then be scaled by that.
    g_device->SetViewport(&full);
    mgr->SetDevice(g_device, g_window);
  }
  // Google Test builds the fixture anew for each test, so the manager starts without buffers and
  // the ids count from 0 again.
  std::unique_ptr<VertexBufferManager> mgr = std::make_unique<VertexBufferManager>();
};

TEST_F(BufferManagerTest, NewIdsReCreationInPlaceAndUnknownIds) {
  EXPECT_EQ(mgr->device, g_device);
  EXPECT_EQ(mgr->window, g_window);
  int a = -1, b = -1;
  // The id goes in and out: -1 names no slot, so a new one is taken and its number is written
  // back.
  EXPECT_EQ(mgr->CreateVertices(a, kLitVertexFvf, 4), D3D_OK);
  EXPECT_EQ(mgr->CreateVertices(b, kLitVertexFvf, 4), D3D_OK);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  IDirect3DVertexBuffer8* old = mgr->vertexBuffers[0].buffer;
  ASSERT_NE(old, nullptr);
  // The extra reference keeps the old buffer alive past its replacement. When the Release further
  // down returns 0, the test held the last reference, so the manager must have dropped its own.
  old->AddRef();
  int again = 0;
  EXPECT_EQ(mgr->CreateVertices(again, kScreenVertexFvf, 8), D3D_OK);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(mgr->vertexBufferCount, 2);
  EXPECT_EQ(old->Release(), 0u);  // the manager let go of the old buffer
  // Position with rhw takes 16 bytes, the colour 4 and one texture coordinate pair 8. The
  // re-created slot therefore took over the new format's stride.
  EXPECT_EQ(mgr->vertexBuffers[0].stride, 28u);
  // An id that was not handed out yet is not used as a slot number. It counts as a request for the
  // next free slot, so 5 becomes 2 and -7 becomes 3, and the ids stay without gaps.
  int unknown = 5;
  EXPECT_EQ(mgr->CreateVertices(unknown, kLitVertexFvf, 4), D3D_OK);
  EXPECT_EQ(unknown, 2);
  int negative = -7;
  EXPECT_EQ(mgr->CreateVertices(negative, kLitVertexFvf, 4), D3D_OK);
  EXPECT_EQ(negative, 3);
  EXPECT_EQ(mgr->vertexBufferCount, 4);
}

TEST_F(BufferManagerTest, StrideFollowsTheFormat) {
  // 0x144 is position with rhw, diffuse and one texture coordinate pair: 16 + 4 + 8 = 28. 0x152
  // has position, normal, diffuse and one pair: 12 + 12 + 4 + 8 = 36.
  const struct {
    DWORD fvf;
    UINT stride;
  } cases[] = {{0x144, 28}, {0x152, 36}, {0x352, 56}};
  for (const auto& c : cases) {
    int id = -1;
    ASSERT_EQ(mgr->CreateVertices(id, c.fvf, 10), D3D_OK) << c.fvf;
    D3DVERTEXBUFFER_DESC desc = {};
    ASSERT_EQ(mgr->vertexBuffers[id].buffer->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 10 * c.stride) << c.fvf;
    EXPECT_EQ(desc.FVF, c.fvf);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Usage, 0u);
    // Binding sets two things, the stream with its stride and the vertex format. In Direct3D 8 the
    // format code is passed as the vertex shader handle, which is why it is read back through
    // GetVertexShader.
    EXPECT_EQ(mgr->BindVertices(0, id), D3D_OK);
    IDirect3DVertexBuffer8* bound = nullptr;
    UINT stride = 0;
    ASSERT_EQ(g_device->GetStreamSource(0, &bound, &stride), D3D_OK);
    EXPECT_EQ(bound, mgr->vertexBuffers[id].buffer);
    EXPECT_EQ(stride, c.stride) << c.fvf;
    if (bound) bound->Release();
    DWORD shader = 0;
    g_device->GetVertexShader(&shader);
    EXPECT_EQ(shader, c.fvf);
  }
}

TEST_F(BufferManagerTest, FormatOutsideTheTableIsRefused) {
  int id = -1;
  // The format is checked before anything changes: no slot is used up, the id stays -1, and
  // further down a refused re-creation leaves the slot's old buffer and format in place.
  EXPECT_EQ(mgr->CreateVertices(id, D3DFVF_XYZ | D3DFVF_DIFFUSE, 4), E_INVALIDARG);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(mgr->vertexBufferCount, 0);
  ASSERT_EQ(mgr->CreateVertices(id, kLitVertexFvf, 4), D3D_OK);
  IDirect3DVertexBuffer8* kept = mgr->vertexBuffers[id].buffer;
  EXPECT_EQ(mgr->CreateVertices(id, D3DFVF_XYZ, 4), E_INVALIDARG);
  EXPECT_EQ(mgr->vertexBuffers[id].buffer, kept);
  EXPECT_EQ(mgr->vertexBuffers[id].fvf, kLitVertexFvf);
  // A stride of 0 is the answer for a format outside the table.
  EXPECT_EQ(VertexBufferManager::StrideOf(0x112), 0u);
}

TEST_F(BufferManagerTest, IndexBuffersHold16BitIndices) {
  // Unlike vertex creation, this returns the id in a ResourceId, with -1 for failure. Three
  // indices of two bytes give the 6-byte size checked below.
  ResourceId first = mgr->CreateIndices(3);
  EXPECT_EQ(first.id, 0);
  EXPECT_EQ(mgr->CreateIndices(6).id, 1);
  D3DINDEXBUFFER_DESC desc = {};
  ASSERT_EQ(mgr->indexBuffers[0].buffer->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Size, 6u);
  EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  WORD* indices = mgr->LockIndices(0);
  ASSERT_NE(indices, nullptr);
  indices[0] = 2;
  indices[1] = 1;
  indices[2] = 0;
  EXPECT_EQ(mgr->UnlockIndices(0), D3D_OK);
  const WORD more[4] = {7, 8, 9, 10};  // one index more than the buffer holds
  // The source is 8 bytes and the buffer 6. The fill still succeeds and copies what fits, so 7, 8
  // and 9 arrive and 10 is dropped.
  EXPECT_EQ(mgr->FillIndices(0, more, sizeof more), D3D_OK);
  indices = mgr->LockIndices(0);
  ASSERT_NE(indices, nullptr);
  EXPECT_EQ(indices[0], 7);
  EXPECT_EQ(indices[2], 9);
  mgr->UnlockIndices(0);
  EXPECT_EQ(mgr->BindIndices(0), D3D_OK);
  IDirect3DIndexBuffer8* bound = nullptr;
  // Starts at a value the manager would not set, so that the 0 found later must have been written
  // by GetIndices.
  UINT base = 99;
  ASSERT_EQ(g_device->GetIndices(&bound, &base), D3D_OK);
  EXPECT_EQ(bound, mgr->indexBuffers[0].buffer);
  EXPECT_EQ(base, 0u);
  if (bound) bound->Release();
}

TEST_F(BufferManagerTest, IdsOutOfRangeAreRefused) {
  int id = -1;
  ASSERT_EQ(mgr->CreateVertices(id, kLitVertexFvf, 4), D3D_OK);
  ASSERT_EQ(mgr->CreateIndices(3).id, 0);
  // Bound so that there is something on the stream. Without it, the empty stream checked at the
  // end would prove nothing.
  ASSERT_EQ(mgr->BindVertices(0, id), D3D_OK);
  const char bytes[8] = {};
  // One buffer of each kind exists, so 1 is the first id past the end. The extreme values catch a
  // range check that does arithmetic on the id and overflows.
  for (int bad : {-1, -2, 1, 9999, 10000, INT_MAX, INT_MIN}) {
    EXPECT_EQ(mgr->LockVertices(bad), nullptr) << bad;
    EXPECT_EQ(mgr->LockIndices(bad), nullptr) << bad;
    EXPECT_TRUE(FAILED(mgr->UnlockVertices(bad))) << bad;
    EXPECT_TRUE(FAILED(mgr->UnlockIndices(bad))) << bad;
    EXPECT_TRUE(FAILED(mgr->FillVertices(bad, bytes, sizeof bytes))) << bad;
    EXPECT_TRUE(FAILED(mgr->FillIndices(bad, bytes, sizeof bytes))) << bad;
    EXPECT_TRUE(FAILED(mgr->BindVertices(0, bad))) << bad;
    EXPECT_TRUE(FAILED(mgr->BindIndices(bad))) << bad;
    // Gives no result to check here; the call passes if it neither crashes nor writes through a
    // missing buffer.
    mgr->WriteScreenQuad(bad, 0, 0, 1, 1, 0, 0, 0, 1, 1);
  }
  // A failed bind leaves nothing on the stream for a draw to paint.
  EXPECT_EQ(BoundStream(), nullptr);
}

TEST_F(BufferManagerTest, FailedCreationAndLockAreReported) {
  int id = -1;
  ResourceId indices;
  {
    // The braces limit the patch: its destructor puts the real table back before the creations
    // further down, which have to succeed.
    MethodPatch patch(g_device, kDeviceMethods);
    patch.Set(kDeviceCreateVertexBuffer, reinterpret_cast<void*>(&FailCreateVertexBuffer));
    patch.Set(kDeviceCreateIndexBuffer, reinterpret_cast<void*>(&FailCreateIndexBuffer));
    EXPECT_EQ(mgr->CreateVertices(id, kLitVertexFvf, 4), D3DERR_OUTOFVIDEOMEMORY);
    indices = mgr->CreateIndices(3);
  }
  // The vertex id is handed out but holds no buffer; the index creation gives none.
  EXPECT_EQ(id, 0);
  EXPECT_EQ(mgr->vertexBuffers[0].buffer, nullptr);
  EXPECT_EQ(mgr->LockVertices(id), nullptr);
  // Binding it after another buffer: the slot's format, an empty stream.
  int other = -1;
  // A working buffer of a different format goes onto the stream first. Then both effects of the
  // failed bind can be seen: the stream is emptied, and the format changes from this buffer's to
  // that of the empty slot.
  ASSERT_EQ(mgr->CreateVertices(other, kScreenVertexFvf, 4), D3D_OK);
  ASSERT_EQ(mgr->BindVertices(0, other), D3D_OK);
  ASSERT_EQ(BoundStream(), mgr->vertexBuffers[other].buffer);
  EXPECT_TRUE(FAILED(mgr->BindVertices(0, id)));
  EXPECT_EQ(BoundStream(), nullptr);
  DWORD shader = 0;
  g_device->GetVertexShader(&shader);
  EXPECT_EQ(shader, DWORD(kLitVertexFvf));
  EXPECT_TRUE(FAILED(mgr->FillVertices(id, "abcd", 4)));
  mgr->WriteScreenQuad(id, 0, 0, 1, 1, 0, 0, 0, 1, 1);
  EXPECT_EQ(indices.id, -1);
  EXPECT_EQ(mgr->indexBufferCount, 0);
  // Re-created in place once the device can.
  EXPECT_EQ(mgr->CreateVertices(id, kLitVertexFvf, 4), D3D_OK);
  EXPECT_EQ(id, 0);
  ASSERT_NE(mgr->vertexBuffers[0].buffer, nullptr);

  // A lock that fails: NULL, a failed fill, a quad that writes nothing.
  IDirect3DVertexBuffer8* buffer = mgr->vertexBuffers[0].buffer;
  // Patches this one buffer object and lasts to the end of the test. The fixture, and the manager
  // in it, are destroyed after the test body's locals, so the table is restored before the manager
  // lets the buffer go.
  MethodPatch patch(buffer, kBufferMethods);
  patch.Set(kBufferLock, reinterpret_cast<void*>(&FailLock));
  EXPECT_EQ(mgr->LockVertices(id), nullptr);
  EXPECT_TRUE(FAILED(mgr->FillVertices(id, "abcd", 4)));
  mgr->WriteScreenQuad(id, 0, 0, 1, 1, 0, 0, 0, 1, 1);
}

// A draw after a failed bind paints nothing, not the buffer bound before it.
TEST_F(BufferManagerTest, DrawAfterAFailedBindPaintsNothing) {
  int failed = -1;
  {
    MethodPatch patch(g_device, kDeviceMethods);
    patch.Set(kDeviceCreateVertexBuffer, reinterpret_cast<void*>(&FailCreateVertexBuffer));
    // The slot is handed out although the creation failed, so the id can be used for the failing
    // bind below.
    ASSERT_TRUE(FAILED(mgr->CreateVertices(failed, kScreenVertexFvf, 4)));
  }
  int left = -1, right = -1;
  ASSERT_EQ(mgr->CreateVertices(left, kScreenVertexFvf, 4), D3D_OK);
  ASSERT_EQ(mgr->CreateVertices(right, kScreenVertexFvf, 4), D3D_OK);
  for (int id : {left, right}) {
    auto* v = static_cast<ScreenVertex*>(mgr->LockVertices(id));
    ASSERT_NE(v, nullptr);
    // WriteScreenQuad fills in position, colour and texture coordinates but keeps z and rhw as
    // they are. Both have to be set beforehand: an rhw of 0 would be no usable value for
    // pretransformed vertices.
    for (int i = 0; i < 4; ++i) v[i] = ScreenVertex(D3DXVECTOR3(0, 0, 0.5f), 1.0f, 0, 0, 0);
    mgr->UnlockVertices(id);
  }
  // The left quad covers columns 80 to 320 and rows 60 to 240, the right one columns 480 to 720.
  // The two pixels probed at the end are their centres.
  mgr->WriteScreenQuad(left, 0.1f, 0.1f, 0.3f, 0.3f, 0xFFFFFFFF, 0, 0, 1, 1);
  mgr->WriteScreenQuad(right, 0.6f, 0.1f, 0.3f, 0.3f, 0xFFFFFFFF, 0, 0, 1, 1);
  g_device->SetRenderState(D3DRS_LIGHTING, FALSE);
  g_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  g_device->SetRenderState(D3DRS_ZENABLE, FALSE);
  g_device->SetTexture(0, nullptr);
  for (int frame = 0; frame < 5; ++frame) {
    g_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000040, 1.0f, 0);
    g_device->BeginScene();
    ASSERT_EQ(mgr->BindVertices(0, left), D3D_OK);
    g_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    ASSERT_EQ(mgr->BindVertices(0, right), D3D_OK);
    // The right quad is on the stream when this bind fails. If the bind left it there, the next
    // draw would paint it white, so the background colour at (600, 150) is the proof.
    EXPECT_TRUE(FAILED(mgr->BindVertices(0, failed)));
    g_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    g_device->EndScene();
    g_device->Present(nullptr, nullptr, nullptr, nullptr);
    Sleep(30);
  }
  wt::Picture shot = wt::Screenshot("draw_after_failed_bind.png");
  ASSERT_FALSE(shot.Empty());
  // The colours compared have no alpha byte: the clear colour 0xFF000040 reads back as 0x000040.
  EXPECT_EQ(shot.At(200, 150), 0xFFFFFFu);
  EXPECT_EQ(shot.At(600, 150), 0x000040u) << "the quad bound before the failed bind";
}

TEST_F(BufferManagerTest, NoDeviceCreatesNothing) {
  auto bare = std::make_unique<VertexBufferManager>();
  // Without a device the whole call is ignored, so even the valid window is not stored. Creation
  // then fails without touching the id.
  bare->SetDevice(nullptr, g_window);
  EXPECT_EQ(bare->window, nullptr);
  int id = -1;
  EXPECT_TRUE(FAILED(bare->CreateVertices(id, kLitVertexFvf, 4)));
  EXPECT_EQ(id, -1);
  EXPECT_EQ(bare->CreateIndices(3).id, -1);
  EXPECT_EQ(bare->LockVertices(0), nullptr);
}

TEST_F(BufferManagerTest, SlotLimitsHold) {
  // Sets the counters straight to the limit instead of creating that many buffers. The slots below
  // stay empty, which is enough because creation compares the counter alone before it takes a new
  // slot.
  mgr->vertexBufferCount = VertexBufferManager::kMaxBuffers;
  mgr->indexBufferCount = VertexBufferManager::kMaxBuffers;
  int id = -1;
  EXPECT_EQ(mgr->CreateVertices(id, kLitVertexFvf, 4), E_OUTOFMEMORY);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(mgr->vertexBufferCount, VertexBufferManager::kMaxBuffers);
  EXPECT_EQ(mgr->CreateIndices(3).id, -1);
  EXPECT_EQ(mgr->indexBufferCount, VertexBufferManager::kMaxBuffers);
  // The last slot still re-creates in place.
  int last = VertexBufferManager::kMaxBuffers - 1;
  EXPECT_EQ(mgr->CreateVertices(last, kLitVertexFvf, 4), D3D_OK);
  EXPECT_EQ(last, VertexBufferManager::kMaxBuffers - 1);
}

TEST_F(BufferManagerTest, FillCopiesAtMostTheBufferSize) {
  int id = -1;
  ASSERT_EQ(mgr->CreateVertices(id, kLitVertexFvf, 2), D3D_OK);  // 72 bytes
  std::vector<unsigned char> source(1000);
  // Bytes count up from 0 and first repeat after 256, so the 72 bytes compared are all different
  // and a shifted copy would be noticed.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(mgr->FillVertices(id, source.data(), static_cast<int>(source.size())), D3D_OK);
  auto* data = static_cast<unsigned char*>(mgr->LockVertices(id));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, source.data(), 72), 0);
  mgr->UnlockVertices(id);
  // A negative length counts as zero and is a success. Converted to an unsigned size unchecked, it
  // would become a huge copy.
  EXPECT_EQ(mgr->FillVertices(id, source.data(), -5), D3D_OK);  // nothing to copy
}

TEST_F(BufferManagerTest, ScreenQuadInViewportFractions) {
  int id = -1;
  ASSERT_EQ(mgr->CreateVertices(id, kScreenVertexFvf, 4), D3D_OK);
  auto* v = static_cast<ScreenVertex*>(mgr->LockVertices(id));
  ASSERT_NE(v, nullptr);
  // The depth 0.99 and rhw 1 are markers that must still be there after the quad is written, which
  // the loop below checks.
  for (int i = 0; i < 4; ++i) v[i] = ScreenVertex(D3DXVECTOR3(0, 0, 0.99f), 1.0f, 0, 0, 0);
  mgr->UnlockVertices(id);

  struct Case {
    D3DVIEWPORT8 viewport;
    float x, y, w, h;
    float want[4][2];
  };
  // Corners come in strip order: bottom left, top left, bottom right, top right. In the last case
  // the viewport's offset counts too: x = 100 + 0.25 * 400 = 200, and the top is y = 50 + 0.5 *
  // 300 = 200.
  const Case cases[] = {
      {{0, 0, 800, 600, 0, 1}, 0.25f, 0.5f, 0.5f, 0.25f, {{200, 450}, {200, 300}, {600, 450}, {600, 300}}},
      {{0, 0, 800, 600, 0, 1}, 0, 0, 2, 2, {{0, 1200}, {0, 0}, {1600, 1200}, {1600, 0}}},  // not clipped
      {{100, 50, 400, 300, 0, 1}, 0.25f, 0.5f, 0.5f, 0.25f, {{200, 275}, {200, 200}, {400, 275}, {400, 200}}},
  };
  for (const Case& c : cases) {
    g_device->SetViewport(&c.viewport);
    // SetDevice is called again for each case because the manager works from the viewport it read
    // there, not from the device's current one.
    mgr->SetDevice(g_device, g_window);
    mgr->WriteScreenQuad(id, c.x, c.y, c.w, c.h, 0xFF336699, 0, 0, 1, 1);
    v = static_cast<ScreenVertex*>(mgr->LockVertices(id));
    ASSERT_NE(v, nullptr);
    // In the same corner order, v is 1 at the bottom and 0 at the top, so the image stands upright
    // on the screen.
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(v[i].x, c.want[i][0]) << i;
      EXPECT_FLOAT_EQ(v[i].y, c.want[i][1]) << i;
      EXPECT_EQ(v[i].u, uv[i][0]);
      EXPECT_EQ(v[i].v, uv[i][1]);
      EXPECT_EQ(v[i].colour, 0xFF336699u);
      EXPECT_EQ(v[i].z, 0.99f);
      EXPECT_EQ(v[i].rhw, 1.0f);
    }
    mgr->UnlockVertices(id);
  }
  // The viewport read by SetDevice stays, whatever the device's is later.
  D3DVIEWPORT8 other = {0, 0, 320, 200, 0, 1};
  g_device->SetViewport(&other);
  // A quad without size at (1, 1) puts its corners on the viewport's far corner. The kept viewport
  // gives (100 + 400, 50 + 300) = (500, 350), where the device's present one would give (320,
  // 200).
  mgr->WriteScreenQuad(id, 1, 1, 0, 0, 0, 0, 0, 1, 1);
  v = static_cast<ScreenVertex*>(mgr->LockVertices(id));
  ASSERT_NE(v, nullptr);
  EXPECT_FLOAT_EQ(v[0].x, 500);
  EXPECT_FLOAT_EQ(v[0].y, 350);
  mgr->UnlockVertices(id);

  // A buffer too small for four records is left alone.
  int small = -1;
  ASSERT_EQ(mgr->CreateVertices(small, kScreenVertexFvf, 2), D3D_OK);
  // Two records of 28 bytes make 56, while a quad needs 112. The pattern 0x11 is checked at the
  // first and last byte, so a partly written quad would be noticed as well.
  ASSERT_EQ(mgr->FillVertices(small, std::vector<char>(56, 0x11).data(), 56), D3D_OK);
  mgr->WriteScreenQuad(small, 0, 0, 1, 1, 0, 0, 0, 1, 1);
  auto* bytes = static_cast<unsigned char*>(mgr->LockVertices(small));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[55], 0x11);
  mgr->UnlockVertices(small);
}

TEST(RotatedQuad, TurnsAboutTheCentreWithTheVerticalStretch) {
  ASSERT_NE(g_device, nullptr);
  IDirect3DVertexBuffer8* vb = nullptr;
  // Made directly on the device, without a manager, so the test has to release the buffer itself
  // at the end.
  ASSERT_EQ(g_device->CreateVertexBuffer(4 * 28, 0, kScreenVertexFvf, D3DPOOL_MANAGED, &vb), D3D_OK);
  const D3DVIEWPORT8 vp = {0, 0, 800, 600, 0, 1};
  EXPECT_EQ(WriteRotatedQuadVertices(vp, vb, 0.0f, 0.5f, 0.5f, 0.2f, 0.3f, 0xFFFFFFFF, 0, 0, 1, 1), 0);
  BYTE* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  auto* v = reinterpret_cast<ScreenVertex*>(data);
  // Unturned: half extents 0.1 across and 0.15 x 4/3 = 0.2 down.
  EXPECT_NEAR(v[0].x, 320, 1e-3);
  EXPECT_NEAR(v[0].y, 420, 1e-3);
  EXPECT_NEAR(v[3].x, 480, 1e-3);
  EXPECT_NEAR(v[3].y, 180, 1e-3);
  EXPECT_EQ(v[0].u, 0.0f);
  EXPECT_EQ(v[0].v, 1.0f);
  vb->Unlock();
  // The angle is in degrees.
  EXPECT_EQ(WriteRotatedQuadVertices(vp, vb, 90.0f, 0.5f, 0.5f, 0.2f, 0.3f, 0xFFFFFFFF, 0, 0, 1, 1), 0);
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  v = reinterpret_cast<ScreenVertex*>(data);
  // Corner (-w, +h) turned a quarter: (-h, -w) / 2, the vertical part stretched.
  EXPECT_NEAR(v[0].x, 400 + 800 * -0.15f, 1e-2);
  EXPECT_NEAR(v[0].y, 300 + 600 * (-0.1f * 800 / 600), 1e-2);
  vb->Unlock();
  // A missing buffer is reported as an error before anything is locked.
  EXPECT_EQ(WriteQuadVertices(vp, nullptr, 0, 0, 1, 1, 0, 0, 0, 1, 1), E_FAIL);
  vb->Release();
}

// The strip order covers the rectangle: a red quad at (0.25, 0.5, 0.5, 0.25)
// over a black picture.
TEST_F(BufferManagerTest, ScreenQuadDrawsTheRectangle) {
  int id = -1;
  ASSERT_EQ(mgr->CreateVertices(id, kScreenVertexFvf, 4), D3D_OK);
  auto* v = static_cast<ScreenVertex*>(mgr->LockVertices(id));
  ASSERT_NE(v, nullptr);
  for (int i = 0; i < 4; ++i) v[i] = ScreenVertex(D3DXVECTOR3(0, 0, 0.5f), 1.0f, 0, 0, 0);
  mgr->UnlockVertices(id);
  mgr->WriteScreenQuad(id, 0.25f, 0.5f, 0.5f, 0.25f, 0xFFFF0000, 0, 0, 1, 1);
  g_device->SetRenderState(D3DRS_LIGHTING, FALSE);
  g_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  g_device->SetRenderState(D3DRS_ZENABLE, FALSE);
  g_device->SetTexture(0, nullptr);
  // Takes the colour from the vertices alone, whatever texture is set. The setting stays on the
  // shared device, so a later test that wants a texture must set these stages again.
  g_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  g_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  for (int frame = 0; frame < 5; ++frame) {
    g_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    g_device->BeginScene();
    ASSERT_EQ(mgr->BindVertices(0, id), D3D_OK);
    EXPECT_EQ(g_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    g_device->EndScene();
    g_device->Present(nullptr, nullptr, nullptr, nullptr);
    Sleep(30);
  }
  wt::Picture shot = wt::Screenshot("screen_quad.png");
  ASSERT_FALSE(shot.Empty());
  // The quad covers columns 200 to 600 and rows 300 to 450. Four probes sit just inside the
  // corners, so both triangles of the strip must be filled; the four about 10 pixels outside each
  // edge must stay black.
  const struct {
    int x, y;
    uint32_t rgb;
  } probes[] = {{400, 375, 0xFF0000}, {205, 305, 0xFF0000}, {595, 445, 0xFF0000}, {210, 440, 0xFF0000},
                {590, 310, 0xFF0000}, {400, 290, 0x000000}, {400, 460, 0x000000}, {190, 375, 0x000000},
                {610, 375, 0x000000}, {50, 50, 0x000000}};
  for (const auto& p : probes) EXPECT_EQ(shot.At(p.x, p.y), p.rgb) << p.x << "," << p.y;
}

// ---------------------------------------------------------------------------
// Frustum planes from the device's transforms

TEST(ExtractFrustumPlanes, IdentityAndPerspective) {
  ASSERT_NE(g_device, nullptr);
  const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  g_device->SetTransform(D3DTS_VIEW, &identity);
  g_device->SetTransform(D3DTS_PROJECTION, &identity);
  Plane planes[6];
  ExtractFrustumPlanes(g_device, planes);
  // Planes come as right, left, bottom, top, far, near, with normals pointing inwards. Under
  // identity transforms the first one reads -x + 1 >= 0, that is x <= 1.
  const Plane want[6] = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, -1, 1}, {0, 0, 1, 1}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(planes[i].a, want[i].a) << i;
    EXPECT_FLOAT_EQ(planes[i].b, want[i].b) << i;
    EXPECT_FLOAT_EQ(planes[i].c, want[i].c) << i;
    EXPECT_FLOAT_EQ(planes[i].d, want[i].d) << i;
  }

  // A camera at (0, 0, -10) looking at the origin; a 90-degree left-handed
  // perspective with near 1 and far 100.
  D3DXMATRIX view;
  const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
  ASSERT_EQ(LookAtViewMatrix(&view, &eye, &at, &up), 0);
  const float zn = 1, zf = 100, q = zf / (zf - zn);
  // The third column maps view depth 1 to 0 and 100 to 1 after the division by w. The 1 at the end
  // of the third row makes w equal to the view depth.
  const D3DXMATRIX projection(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, q, 1, 0, 0, -q * zn, 0);
  g_device->SetTransform(D3DTS_VIEW, &view);
  g_device->SetTransform(D3DTS_PROJECTION, &projection);
  ExtractFrustumPlanes(g_device, planes);
  for (int i = 0; i < 6; ++i) {
    const Plane& p = planes[i];
    // With unit normals, the value of a plane at a point is a true signed distance, so results of
    // different planes can be compared.
    EXPECT_NEAR(p.a * p.a + p.b * p.b + p.c * p.c, 1.0f, 1e-5f) << i;
  }
  // Positive on the inner side. A point is inside the frustum when none of the six values is
  // negative.
  auto value = [](const Plane& p, float x, float y, float z) { return p.a * x + p.b * y + p.c * z + p.d; };
  auto inside = [&](float x, float y, float z) {
    for (const Plane& p : planes)
      if (value(p, x, y, z) < 0) return false;
    return true;
  };
  EXPECT_TRUE(inside(0, 0, 0));
  EXPECT_TRUE(inside(9, -9, 0));   // within the 90-degree cone at distance 10
  EXPECT_FALSE(inside(11, 0, 0));  // beyond the right plane
  EXPECT_FALSE(inside(0, 11, 0));  // above the top plane
  EXPECT_FALSE(inside(0, 0, 95));  // beyond the far plane (distance 105)
  // The near plane is the fourth column plus the third: it lies at about half
  // the near distance, zn zf / (2 zf - zn) = 0.5025 in front of the eye.
  EXPECT_GT(value(planes[5], 0, 0, -10 + 0.6f), 0);
  EXPECT_LT(value(planes[5], 0, 0, -10 + 0.4f), 0);
  D3DXVECTOR3 box[8];
  // The bits of i choose the corner: bit 0 picks x, bit 1 picks y and bit 2 picks z. The cone
  // reaches x = 10 at z = 0 and x = 11 at z = 1, so with x from 12 to 13 all eight corners lie
  // beyond the right plane.
  for (int i = 0; i < 8; ++i) box[i] = D3DXVECTOR3(i & 1 ? 13.0f : 12.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : 0.0f);
  EXPECT_FALSE(BoxInFrustum(box, planes));
  for (int i = 0; i < 8; ++i) box[i].x -= 4;  // straddles the right plane
  EXPECT_TRUE(BoxInFrustum(box, planes));
}

// ---------------------------------------------------------------------------
// Texture manager

// A stand-in Direct3D object that answers CheckDeviceFormat from a set of
// accepted texture formats and records the questions.
class FormatAnswers : public IDirect3D8 {
 public:
  // All the interface's methods are pure virtual and need an override before an object can be
  // made. Those the texture manager does not need here just report failure or nothing.
  explicit FormatAnswers(std::set<D3DFORMAT> accepted) : accepted_(std::move(accepted)) {}
  struct Question {
    UINT adapter;
    D3DDEVTYPE type;
    D3DFORMAT adapterFormat;
    DWORD usage;
    D3DRESOURCETYPE resource;
    D3DFORMAT format;
  };
  std::vector<Question> questions;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  // Does not count or delete: these objects live in a fixture or on the stack, so a Release must
  // not end them.
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void*) override { return E_NOTIMPL; }
  UINT STDMETHODCALLTYPE GetAdapterCount() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER8*) override { return E_NOTIMPL; }
  UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT) override { return 0; }
  HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT, UINT, D3DDISPLAYMODE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT, D3DDISPLAYMODE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, WINBOOL) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                              D3DRESOURCETYPE resource, D3DFORMAT format) override {
    // Noted before the answer is chosen, so refused formats are listed too and the order of the
    // questions can be checked.
    questions.push_back({adapter, type, adapterFormat, usage, resource, format});
    return accepted_.count(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, WINBOOL,
                                                       D3DMULTISAMPLE_TYPE) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS8*) override { return E_NOTIMPL; }
  HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT) override { return nullptr; }
  HRESULT STDMETHODCALLTYPE CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                                         IDirect3DDevice8**) override {
    return E_NOTIMPL;
  }

 private:
  std::set<D3DFORMAT> accepted_;
};

// Image creation as the manager asks for it: every call is recorded and
// answered from a script (success makes a small real texture).
struct CreationCall {
  const void* data;
  UINT size, width, height, mipLevels;
  DWORD usage;
  D3DFORMAT format;
  D3DPOOL pool;
  DWORD filter, mipFilter;
  D3DCOLOR colourKey;
  // A copy, because the memory behind data may be gone once the call returns. The data pointer
  // itself is good for comparison only.
  std::vector<unsigned char> bytes;  // what data held during the call
};
std::vector<CreationCall> g_calls;
std::vector<HRESULT> g_answers;  // taken from the front; S_OK once empty

HRESULT STDMETHODCALLTYPE ScriptedCreate(IDirect3DDevice8* device, const void* data, UINT size, UINT width,
                                         UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                         DWORD filter, DWORD mipFilter, D3DCOLOR colourKey,
                                         IDirect3DTexture8** texture) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Records the call before answering, so attempts that are told to fail are counted too. The null
  // check keeps the byte copy from reading through a missing image.
  g_calls.push_back({data, size, width, height, mipLevels, usage, format, pool, filter, mipFilter, colourKey,
                     p ? std::vector<unsigned char>(p, p + size) : std::vector<unsigned char>()});
  *texture = nullptr;
  HRESULT answer = S_OK;
  if (!g_answers.empty()) {
    // Each call uses up one answer. A script of one failure therefore means that the first attempt
    // fails and the second succeeds.
    answer = g_answers.front();
    g_answers.erase(g_answers.begin());
  }
  if (FAILED(answer)) return answer;
  // Ignores the requested size and format and makes a real 4 x 4 texture, one that can be bound,
  // locked and drawn. FailedTextureDrawsWhite fills exactly these 16 texels.
  return device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture);
}

class TextureManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_device, nullptr);
    // The record and the script are globals shared by all tests, so answers left over by one test
    // would otherwise decide the loads of the next.
    g_calls.clear();
    g_answers.clear();
    saved_ = CreateTextureFromMemory;
    // The manager creates its images through this global function pointer. The old value is saved
    // first and put back in TearDown, because the TextureManagerImages tests need the real loader.
    CreateTextureFromMemory = &ScriptedCreate;
    // The format answers are scripted, but the device is real. With the accepted set below, the
    // manager settles on DXT5 and on A1R5G5B5 as its fallback.
    mgr->SetDevice(&answers, g_device, D3DFMT_X8R8G8B8, g_window);
  }
  void TearDown() override {
    CreateTextureFromMemory = saved_;
    mgr->ReleaseAll();
    // The device keeps its own reference to a bound texture, so the stage is emptied to free it
    // and to start the next test clean.
    g_device->SetTexture(0, nullptr);
  }
  TextureRef Load(const char* name, const char* folder, bool dedupe) {
    return mgr->LoadFromMemory(kImage, sizeof kImage, name, folder, dedupe);
  }
  IDirect3DBaseTexture8* Stage0() {
    IDirect3DBaseTexture8* t = nullptr;
    g_device->GetTexture(0, &t);
    // GetTexture adds a reference; dropping it here leaves the counts alone, so the returned
    // pointer is for comparison only.
    if (t) t->Release();
    return t;
  }

  // Does not have to be a valid image, as ScriptedCreate records the bytes without decoding them.
  static constexpr unsigned char kImage[16] = {1, 2, 3, 4};
  FormatAnswers answers{{D3DFMT_DXT5, D3DFMT_DXT1, D3DFMT_A1R5G5B5}};
  std::unique_ptr<TextureManager> mgr = std::make_unique<TextureManager>();
  MessageBoxRecorder boxes;

 private:
  TextureFromMemoryFn saved_ = nullptr;
};

// Before C++17, a static constexpr member whose address is taken needs this definition outside the
// class; passing the array as a pointer does take its address.
constexpr unsigned char TextureManagerTest::kImage[16];

TEST(TextureManagerSetDevice, CompressedFormatFromTheDeviceAnswers) {
  ASSERT_NE(g_device, nullptr);
  const D3DFORMAT O = D3DFMT_UNKNOWN;
  // The first accepted format in the order DXT5, DXT4, DXT1, DXT2, DXT3 wins, so a device with
  // DXT1 and DXT3 gets DXT1. The fallback is A1R5G5B5 if accepted, otherwise the back buffer's
  // format.
  const struct {
    const char* name;
    std::set<D3DFORMAT> accepted;
    D3DFORMAT dxt;
    D3DFORMAT fallback;
  } cases[] = {
      {"all", {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5, D3DFMT_A1R5G5B5}, D3DFMT_DXT5,
       D3DFMT_A1R5G5B5},
      {"DXT1 and DXT3", {D3DFMT_DXT1, D3DFMT_DXT3}, D3DFMT_DXT1, D3DFMT_R5G6B5},
      {"DXT4 and DXT2", {D3DFMT_DXT4, D3DFMT_DXT2}, D3DFMT_DXT4, D3DFMT_R5G6B5},
      {"DXT2 and DXT3", {D3DFMT_DXT2, D3DFMT_DXT3}, D3DFMT_DXT2, D3DFMT_R5G6B5},
      {"DXT3 alone", {D3DFMT_DXT3, D3DFMT_A1R5G5B5}, D3DFMT_DXT3, D3DFMT_A1R5G5B5},
      {"none", {}, O, D3DFMT_R5G6B5},
  };
  for (const auto& c : cases) {
    FormatAnswers d3d(c.accepted);
    auto mgr = std::make_unique<TextureManager>();
    mgr->SetDevice(&d3d, g_device, D3DFMT_R5G6B5, g_window);
    EXPECT_EQ(mgr->dxtFormat, c.dxt) << c.name;
    EXPECT_EQ(mgr->dxtSupported, c.dxt != O ? 1 : 0) << c.name;
    EXPECT_EQ(mgr->fallbackFormat, c.fallback) << c.name;
    EXPECT_EQ(mgr->backBufferFormat, D3DFMT_R5G6B5);
    // The wish to use compression stays on even if the device offers none; support is recorded
    // separately in dxtSupported.
    EXPECT_EQ(mgr->useDxt, 1);
    ASSERT_GE(d3d.questions.size(), 2u);
    for (const auto& q : d3d.questions) {
      EXPECT_EQ(q.adapter, 0u);
      EXPECT_EQ(q.type, D3DDEVTYPE_HAL);
      EXPECT_EQ(q.adapterFormat, D3DFMT_R5G6B5);
      EXPECT_EQ(q.usage, 0u);
      EXPECT_EQ(q.resource, D3DRTYPE_TEXTURE);
    }
    EXPECT_EQ(d3d.questions[0].format, D3DFMT_A1R5G5B5);
    const D3DFORMAT order[] = {D3DFMT_DXT5, D3DFMT_DXT4, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3};
    // Question 0 is about the fallback format, hence the shift by one. Comparing as many entries
    // as were asked lets the manager stop at the first format that is accepted.
    for (size_t i = 1; i < d3d.questions.size(); ++i) EXPECT_EQ(d3d.questions[i].format, order[i - 1]) << c.name;
  }
  // The device's own answers and caps.
  auto mgr = std::make_unique<TextureManager>();
  mgr->SetDevice(g_d3d, g_device, D3DFMT_X8R8G8B8, g_window);
  D3DFORMAT first = O;
  for (D3DFORMAT f : {D3DFMT_DXT5, D3DFMT_DXT4, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3}) {
    // Walks the same order against the real device, so the expected format fits whatever machine
    // runs the test.
    if (SUCCEEDED(g_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, f))) {
      first = f;
      break;
    }
  }
  EXPECT_EQ(mgr->dxtFormat, first);
  D3DCAPS8 caps = {};
  g_device->GetDeviceCaps(&caps);
  EXPECT_EQ(mgr->maxTextureWidth, static_cast<int>(caps.MaxTextureWidth));
  EXPECT_EQ(mgr->device, g_device);
  EXPECT_EQ(mgr->window, g_window);
  // No device: nothing is asked or kept.
  FormatAnswers d3d({D3DFMT_DXT5});
  auto bare = std::make_unique<TextureManager>();
  bare->SetDevice(&d3d, nullptr, D3DFMT_X8R8G8B8, g_window);
  EXPECT_TRUE(d3d.questions.empty());
  EXPECT_EQ(bare->window, nullptr);
  EXPECT_EQ(bare->dxtFormat, O);
}

TEST_F(TextureManagerTest, FirstAttemptInTheCompressedFormat) {
  const TextureRef ref = Load("a.jpg", "Texture\\", true);
  EXPECT_EQ(ref.textureId, 0);
  EXPECT_STREQ(ref.fileName, "a.jpg");
  EXPECT_STREQ(ref.folder, "Texture\\");
  ASSERT_EQ(g_calls.size(), 1u);
  const CreationCall& c = g_calls[0];
  // The same pointer, not merely equal bytes: the image is passed on without a copy.
  EXPECT_EQ(c.data, kImage);
  EXPECT_EQ(c.size, sizeof kImage);
  // Zero for width, height and mip levels tells D3DX to take the image's own size and build the
  // full mip chain.
  EXPECT_EQ(c.width, 0u);
  EXPECT_EQ(c.height, 0u);
  EXPECT_EQ(c.mipLevels, 0u);
  EXPECT_EQ(c.usage, 0u);
  EXPECT_EQ(c.format, D3DFMT_DXT5);
  EXPECT_EQ(c.pool, D3DPOOL_MANAGED);
  EXPECT_EQ(c.filter, D3DX_DEFAULT);
  EXPECT_EQ(c.mipFilter, D3DX_DEFAULT);
  EXPECT_EQ(c.colourKey, 0u);
  EXPECT_EQ(mgr->count, 1);
  EXPECT_EQ(mgr->slots[0].loaded, 1);
  EXPECT_NE(mgr->slots[0].texture, nullptr);
  EXPECT_STREQ(mgr->slots[0].name, "a.jpg");
  EXPECT_STREQ(mgr->slots[0].folder, "Texture\\");
  EXPECT_EQ(mgr->GetTexture(ref), mgr->slots[0].texture);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TextureManagerTest, SmallerRetryInTheFallbackFormat) {
  // The retry uses a square whose side is the smaller of 256 and the device's widest texture: 128
  // stays 128, while 2048 is cut to 256.
  const struct {
    int maxTextureWidth;
    UINT side;
  } cases[] = {{128, 128}, {2048, 256}, {256, 256}};
  for (const auto& c : cases) {
    mgr->maxTextureWidth = c.maxTextureWidth;
    g_calls.clear();
    g_answers = {D3DERR_OUTOFVIDEOMEMORY};
    // De-duplication is off, so every round takes a new slot and really creates; otherwise the
    // second round would just find the first texture.
    const TextureRef ref = Load("big.jpg", "Texture/", false);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].width, c.side);
    EXPECT_EQ(g_calls[1].height, c.side);
    EXPECT_EQ(g_calls[1].format, D3DFMT_A1R5G5B5);
    EXPECT_EQ(g_calls[1].mipLevels, 0u);
    EXPECT_EQ(g_calls[1].pool, D3DPOOL_MANAGED);
    EXPECT_EQ(mgr->slots[ref.textureId].loaded, 1);
    EXPECT_NE(mgr->GetTexture(ref), nullptr);
  }
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TextureManagerTest, WarningTextsWhenBothAttemptsFail) {
  // The first attempt fails alike in each case, so it is the second attempt's result that picks
  // the message. The texts are compared letter by letter, their spelling included.
  const struct {
    HRESULT second;
    const char* text;
  } cases[] = {
      {D3DERR_OUTOFVIDEOMEMORY,
       "Not enought video memory to load a.jpg. There why some objects will be white color."},
      {E_FAIL, "Texture a.jpg not loaded. There why some objects will be white color."},
      {D3DERR_INVALIDCALL, "Texture a.jpg not loaded. There why some objects will be white color."},
  };
  int expectedCount = 0;
  for (const auto& c : cases) {
    boxes.Clear();
    g_answers = {E_OUTOFMEMORY, c.second};
    // Gives the cursor a visible shape first. The null checked after the load then shows that the
    // manager hid it, not that it was hidden all along.
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    const TextureRef ref = Load("a.jpg", "Texture\\", false);
    ++expectedCount;
    // A failed load still uses up a slot and returns its id. The caller can go on binding that id
    // and gets no texture.
    EXPECT_EQ(ref.textureId, expectedCount - 1);
    EXPECT_EQ(mgr->count, expectedCount);
    EXPECT_EQ(mgr->slots[ref.textureId].loaded, 0);
    EXPECT_EQ(mgr->slots[ref.textureId].texture, nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, c.text);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Warning!");
    EXPECT_EQ(boxes.Boxes()[0].type, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_EQ(boxes.Boxes()[0].owner, g_window);
    EXPECT_EQ(GetCursor(), nullptr);  // hidden again after the box
  }
}

TEST_F(TextureManagerTest, DeduplicationByNameAndFolder) {
  const TextureRef a = Load("a.jpg", "Texture\\", true);
  const TextureRef again = Load("a.jpg", "Texture\\", true);
  EXPECT_EQ(again.textureId, a.textureId);
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_NE(Load("a.jpg", "Texture\\", false).textureId, a.textureId);  // dedupe off: a new slot
  EXPECT_NE(Load("a.jpg", "Texture/", true).textureId, a.textureId);   // another folder spelling
  EXPECT_NE(Load("A.jpg", "Texture\\", true).textureId, a.textureId);  // case matters
  // The first load and the three that differ from it make four slots; the repeated load added
  // none.
  EXPECT_EQ(mgr->count, 4);
  // A failed slot comes back silently.
  g_answers = {E_FAIL, E_FAIL};
  const TextureRef failed = Load("broken.tga", "Texture\\", true);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  // A load from memory returns the failed slot as it is, without a second attempt or box.
  // LoadFromFile behaves differently and tries such a slot again.
  EXPECT_EQ(Load("broken.tga", "Texture\\", true).textureId, failed.textureId);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(mgr->count, 5);
}

TEST_F(TextureManagerTest, NamesAreCutToTheirFields) {
  const std::string longName(300, 'n');
  const std::string longFolder(200, 'f');
  const TextureRef ref = Load(longName.c_str(), longFolder.c_str(), true);
  // The fields hold 127 characters and a closing NUL, so longer names are cut rather than written
  // past the end.
  EXPECT_EQ(std::string(ref.fileName), longName.substr(0, 127));
  EXPECT_EQ(std::string(ref.folder), longFolder.substr(0, 127));
  EXPECT_EQ(std::string(mgr->slots[ref.textureId].name), longName.substr(0, 127));
  // The lookup has to compare names after the cut. Comparing the full 300 characters with the
  // stored 127 would not match and would load the image twice.
  EXPECT_EQ(Load(longName.c_str(), longFolder.c_str(), true).textureId, ref.textureId);
  g_answers = {E_FAIL, E_FAIL};
  Load((longName + "x").c_str(), "", false);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Texture " + longName.substr(0, 127) +
                                       " not loaded. There why some objects will be white color.");
  // Null names are accepted and end up as empty strings.
  const TextureRef none = mgr->LoadFromMemory(kImage, sizeof kImage, nullptr, nullptr, true);
  EXPECT_STREQ(none.fileName, "");
}

TEST_F(TextureManagerTest, NoDeviceAndTheSlotLimit) {
  auto bare = std::make_unique<TextureManager>();
  const TextureRef ref = bare->LoadFromMemory(kImage, sizeof kImage, "a.jpg", "Texture\\", true);
  EXPECT_EQ(ref.textureId, -1);
  EXPECT_STREQ(ref.fileName, "a.jpg");
  EXPECT_EQ(bare->count, 0);
  // A manager without a device must return from Bind before it tries to use the device.
  bare->Bind(0, ref);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(boxes.Boxes().empty());

  mgr->count = TextureManager::kMaxSlots;
  EXPECT_EQ(Load("one too many.jpg", "", false).textureId, -1);
  EXPECT_EQ(mgr->count, TextureManager::kMaxSlots);
  EXPECT_TRUE(g_calls.empty());
  // The counter was set by hand, so it is put back before TearDown calls ReleaseAll.
  mgr->count = 0;
}

TEST_F(TextureManagerTest, BindEdgeCases) {
  const TextureRef good = Load("a.jpg", "Texture\\", true);
  g_answers = {E_FAIL, E_FAIL};
  const TextureRef failed = Load("b.jpg", "Texture\\", true);
  IDirect3DTexture8* texture = mgr->slots[good.textureId].texture;
  ASSERT_NE(texture, nullptr);

  mgr->Bind(0, good);
  EXPECT_EQ(Stage0(), texture);
  TextureRef beyond = good;
  // The array has room for this slot, but the valid range ends at count, so the id is refused and
  // the earlier texture stays bound.
  beyond.textureId = mgr->count;  // not yet handed out
  mgr->Bind(0, beyond);
  EXPECT_EQ(Stage0(), texture);
  beyond.textureId = -2;
  mgr->Bind(0, beyond);
  EXPECT_EQ(Stage0(), texture);
  // Direct3D 8 has texture stages 0 to 7. The failed slot is used here because binding it to stage
  // 0 by mistake would clear that stage and be noticed.
  mgr->Bind(8, failed);  // no stage 8
  mgr->Bind(-1, failed);
  EXPECT_EQ(Stage0(), texture);
  // -1 is the one negative id with a meaning: it empties the stage, while -2 above was ignored.
  mgr->Bind(0, TextureRef());  // -1 clears
  EXPECT_EQ(Stage0(), nullptr);
  mgr->Bind(0, good);
  mgr->Bind(0, failed);  // a failed slot binds no texture
  EXPECT_EQ(Stage0(), nullptr);
  mgr->Bind(1, good);
  IDirect3DBaseTexture8* stage1 = nullptr;
  g_device->GetTexture(1, &stage1);
  EXPECT_EQ(stage1, texture);
  if (stage1) stage1->Release();
  // TearDown empties stage 0 only, so this test has to clear the other stage it used.
  g_device->SetTexture(1, nullptr);
}

TEST_F(TextureManagerTest, ReleaseAllTwice) {
  const TextureRef a = Load("a.jpg", "Texture\\", true);
  const TextureRef b = Load("b.jpg", "Texture\\", true);
  g_answers = {E_FAIL, E_FAIL};
  Load("c.jpg", "Texture\\", true);
  IDirect3DTexture8* ta = mgr->slots[a.textureId].texture;
  IDirect3DTexture8* tb = mgr->slots[b.textureId].texture;
  // References of our own keep both textures alive after ReleaseAll, so that their counts can
  // still be read.
  ta->AddRef();
  tb->AddRef();
  mgr->ReleaseAll();
  EXPECT_EQ(RefCount(ta), 1u);  // only ours is left
  EXPECT_EQ(RefCount(tb), 1u);
  mgr->ReleaseAll();            // releases nothing the second time
  EXPECT_EQ(ta->Release(), 0u);
  EXPECT_EQ(tb->Release(), 0u);
  // Releasing frees the textures but keeps the slots, with their names and numbers. Ids held
  // elsewhere therefore do not come to mean another texture.
  EXPECT_EQ(mgr->count, 3);
  EXPECT_STREQ(mgr->slots[1].name, "b.jpg");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(mgr->slots[i].texture, nullptr);
    EXPECT_EQ(mgr->slots[i].loaded, 0);
  }
  mgr->Bind(0, a);  // the id stays valid and binds nothing
  EXPECT_EQ(Stage0(), nullptr);
  // A later load with dedupe still finds the released slot.
  EXPECT_EQ(Load("a.jpg", "Texture\\", true).textureId, a.textureId);
}

TEST_F(TextureManagerTest, BitmapBecomesABmpFileNamedScreen) {
  // A palette takes four bytes per colour: 2 colours make 8 bytes and 256 make 1024. A 32-bit
  // bitmap is written with 24 bits per pixel and has no palette.
  const struct {
    int bits;
    WORD fileBits;
    DWORD paletteBytes;
  } cases[] = {{1, 1, 8}, {8, 8, 1024}, {32, 24, 0}};
  for (const auto& c : cases) {
    g_calls.clear();
    // Sized for the largest case, 16 x 4 pixels of four bytes; the smaller depths read just the
    // beginning.
    std::vector<unsigned char> pixels(16 * 4 * 4, 0x5A);
    HBITMAP bitmap = CreateBitmap(16, 4, 1, c.bits, pixels.data());
    ASSERT_NE(bitmap, nullptr);
    const TextureRef ref = mgr->LoadFromBitmap(bitmap);
    // Deleted before the checks, which use the bytes copied during the creation call.
    DeleteObject(bitmap);
    EXPECT_STREQ(ref.fileName, "Screen");
    EXPECT_STREQ(ref.folder, "");
    EXPECT_GE(ref.textureId, 0);
    ASSERT_EQ(g_calls.size(), 1u);
    const std::vector<unsigned char>& f = g_calls[0].bytes;
    // BMP rows are padded to four bytes. Sixteen pixels take 4 bytes at 1 bit, 16 at 8 bits and 48
    // at 24 bits, so the last file is 54 + 4 * 48 = 246 bytes long.
    const DWORD rowBytes = ((16 * c.fileBits + 31) / 32) * 4;
    const DWORD offset = 14 + 40 + c.paletteBytes;
    ASSERT_EQ(f.size(), offset + rowBytes * 4) << c.bits;
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    DWORD fileSize, bitsOffset;
    WORD bitCount;
    // Copied out byte by byte because the fields at offsets 2 and 10 are not aligned for a DWORD.
    // The bit count lies 14 bytes into the info header, which follows the 14-byte file header.
    std::memcpy(&fileSize, &f[2], 4);
    std::memcpy(&bitsOffset, &f[10], 4);
    std::memcpy(&bitCount, &f[14 + 14], 2);
    EXPECT_EQ(fileSize, f.size());
    EXPECT_EQ(bitsOffset, offset);
    EXPECT_EQ(bitCount, c.fileBits);
  }
  // Never de-duplicated.
  EXPECT_EQ(mgr->count, 3);
}

TEST_F(TextureManagerTest, DepthSurfacesOfCreateEmpty) {
  const TextureRef depth = mgr->CreateEmpty(64, 32, 2, true);
  ASSERT_GE(depth.textureId, 0);
  // A reference into the manager's own slots, so the later checks see each change made by the
  // release and restore calls.
  const TextureSlot& slot = mgr->slots[depth.textureId];
  ASSERT_NE(slot.depthSurface, nullptr);
  EXPECT_EQ(slot.loaded, 1);
  EXPECT_EQ(slot.format, D3DFMT_D16);
  D3DSURFACE_DESC desc = mgr->GetDesc(depth);
  EXPECT_EQ(desc.Format, D3DFMT_D16);
  EXPECT_EQ(desc.Width, 64u);
  EXPECT_EQ(mgr->CreateEmpty(32, 16, 2, true).textureId, depth.textureId);  // a larger one serves
  EXPECT_NE(mgr->CreateEmpty(128, 32, 2, true).textureId, depth.textureId);
  IDirect3DSurface8* surface = mgr->GetSurface(depth, 0);
  EXPECT_EQ(surface, slot.depthSurface);
  // GetSurface hands out a reference of its own, which the caller must drop; left in place, it
  // would keep the surface alive past the release below.
  if (surface) surface->Release();
  mgr->ReleaseRenderTargets();
  EXPECT_EQ(slot.depthSurface, nullptr);
  EXPECT_EQ(slot.loaded, 0);
  // Makes the surface again in the same slot from what the slot remembers, so the id held in depth
  // is valid once more.
  mgr->RestoreRenderTargets();
  EXPECT_NE(slot.depthSurface, nullptr);
  EXPECT_EQ(slot.loaded, 1);
  mgr->Release(depth);
  EXPECT_EQ(slot.depthSurface, nullptr);
  EXPECT_EQ(mgr->GetSurface(TextureRef(), 0), nullptr);
  EXPECT_TRUE(boxes.Boxes().empty());
}

// A failed texture draws white; a bound one shows its colour.
TEST_F(TextureManagerTest, FailedTextureDrawsWhite) {
  auto buffers = std::make_unique<VertexBufferManager>();
  D3DVIEWPORT8 full = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
  g_device->SetViewport(&full);
  buffers->SetDevice(g_device, g_window);
  int left = -1, right = -1;
  ASSERT_EQ(buffers->CreateVertices(left, kScreenVertexFvf, 4), D3D_OK);
  ASSERT_EQ(buffers->CreateVertices(right, kScreenVertexFvf, 4), D3D_OK);
  for (int id : {left, right}) {
    auto* v = static_cast<ScreenVertex*>(buffers->LockVertices(id));
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < 4; ++i) v[i] = ScreenVertex(D3DXVECTOR3(0, 0, 0.5f), 1.0f, 0, 0, 0);
    buffers->UnlockVertices(id);
  }
  buffers->WriteScreenQuad(left, 0.1f, 0.1f, 0.3f, 0.3f, 0xFFFFFFFF, 0, 0, 1, 1);
  buffers->WriteScreenQuad(right, 0.6f, 0.1f, 0.3f, 0.3f, 0xFFFFFFFF, 0, 0, 1, 1);

  const TextureRef green = Load("green.jpg", "Texture\\", true);
  g_answers = {E_FAIL, E_FAIL};
  const TextureRef failed = Load("missing.jpg", "Texture\\", true);
  IDirect3DTexture8* texture = mgr->slots[green.textureId].texture;
  ASSERT_NE(texture, nullptr);
  D3DLOCKED_RECT rect;
  ASSERT_EQ(texture->LockRect(0, &rect, nullptr, 0), D3D_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) static_cast<DWORD*>(rect.pBits)[y * rect.Pitch / 4 + x] = 0xFF00C000;
  texture->UnlockRect(0);

  g_device->SetRenderState(D3DRS_LIGHTING, FALSE);
  g_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  g_device->SetRenderState(D3DRS_ZENABLE, FALSE);
  // Texture times vertex colour. The vertices are white, so the green comes through unchanged, and
  // with no texture bound the quad shows plain white.
  g_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  g_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  g_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  for (int frame = 0; frame < 5; ++frame) {
    g_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000040, 1.0f, 0);
    g_device->BeginScene();
    mgr->Bind(0, green);
    buffers->BindVertices(0, left);
    g_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    mgr->Bind(0, failed);
    buffers->BindVertices(0, right);
    g_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    g_device->EndScene();
    g_device->Present(nullptr, nullptr, nullptr, nullptr);
    Sleep(30);
  }
  g_device->SetTexture(0, nullptr);
  wt::Picture shot = wt::Screenshot("white_for_failed_texture.png");
  ASSERT_FALSE(shot.Empty());
  EXPECT_EQ(shot.At(200, 150), 0x00C000u);
  EXPECT_EQ(shot.At(600, 150), 0xFFFFFFu);
  EXPECT_EQ(shot.At(400, 500), 0x000040u);
}

// ---------------------------------------------------------------------------
// Texture creation through D3DX itself

// A 32-bit uncompressed TGA, bottom-up, of one colour.
std::vector<unsigned char> Tga(int width, int height, uint32_t argb) {
  // The 18-byte TGA header: type 2 is uncompressed true colour, sizes are stored low byte first,
  // and the 8 in the last byte means eight alpha bits with rows starting at the bottom.
  std::vector<unsigned char> t(18, 0);
  t[2] = 2;
  t[12] = static_cast<unsigned char>(width);
  t[13] = static_cast<unsigned char>(width >> 8);
  t[14] = static_cast<unsigned char>(height);
  t[15] = static_cast<unsigned char>(height >> 8);
  t[16] = 32;
  t[17] = 8;
  for (int i = 0; i < width * height; ++i) {
    // TGA stores a pixel as blue, green, red, alpha, the reverse of how the argb value reads.
    t.push_back(argb & 0xFF);
    t.push_back((argb >> 8) & 0xFF);
    t.push_back((argb >> 16) & 0xFF);
    t.push_back(argb >> 24);
  }
  return t;
}

TEST(TextureManagerImages, CreatedThroughD3dx) {
  ASSERT_NE(g_device, nullptr);
  const std::vector<unsigned char> image = Tga(16, 8, 0xFF2080C0);
  IDirect3DTexture8* probe = nullptr;
  // A trial call to see whether D3DX can load images at all. Only E_NOTIMPL skips the test; any
  // other failure goes on and shows up in the checks below.
  const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(g_device, image.data(), static_cast<UINT>(image.size()), 0,
                                                         0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                         D3DX_DEFAULT, 0, nullptr, nullptr, &probe);
  if (probe) probe->Release();
  if (hr == E_NOTIMPL) GTEST_SKIP() << "the D3DX image loader is not there yet";

  MessageBoxRecorder boxes;
  auto mgr = std::make_unique<TextureManager>();
  mgr->SetDevice(g_d3d, g_device, D3DFMT_X8R8G8B8, g_window);
  const TextureRef ref = mgr->LoadFromMemory(image.data(), static_cast<UINT>(image.size()), "tile.tga", "Texture/",
                                             false);
  ASSERT_EQ(ref.textureId, 0);
  IDirect3DTexture8* texture = mgr->GetTexture(ref);
  ASSERT_NE(texture, nullptr);
  D3DSURFACE_DESC desc = mgr->GetDesc(ref);
  EXPECT_EQ(desc.Width, 16u);
  EXPECT_EQ(desc.Height, 8u);
  EXPECT_EQ(desc.Format, mgr->dxtFormat != D3DFMT_UNKNOWN ? mgr->dxtFormat : D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  // 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1 make five levels.
  EXPECT_EQ(texture->GetLevelCount(), 5u);  // the full chain down to 1 x 1
  EXPECT_TRUE(boxes.Boxes().empty());

  // Bytes that are no image: both attempts fail and the box names the file.
  const unsigned char junk[64] = {0x42, 0x13, 0x37};
  const TextureRef bad = mgr->LoadFromMemory(junk, sizeof junk, "junk.jpg", "Texture/", false);
  EXPECT_EQ(bad.textureId, 1);
  EXPECT_EQ(mgr->GetTexture(bad), nullptr);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Texture junk.jpg not loaded. There why some objects will be white color.");
  mgr->ReleaseAll();
}

TEST(TextureManagerImages, DiskFilesAndEmptyTextures) {
  ASSERT_NE(g_device, nullptr);
  MessageBoxRecorder boxes;
  auto mgr = std::make_unique<TextureManager>();
  mgr->SetDevice(g_d3d, g_device, D3DFMT_X8R8G8B8, g_window);
  const std::string folder = wt::TestFile("");
  // An empty name and "none" both mean no texture: they return -1 and use no slot. The single box
  // counted after the missing file shows that they also raised no warning.
  EXPECT_EQ(mgr->LoadFromFile("none", folder.c_str(), true).textureId, -1);
  EXPECT_EQ(mgr->LoadFromFile("", folder.c_str(), true).textureId, -1);
  EXPECT_EQ(mgr->count, 0);

  // A file that is not there does take a slot and shows the warning. That slot is what the second
  // load finds once the file exists.
  const TextureRef missing = mgr->LoadFromFile("late.tga", folder.c_str(), true);
  ASSERT_EQ(missing.textureId, 0);
  EXPECT_EQ(mgr->GetTexture(missing), nullptr);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Texture late.tga not loaded. There why some objects will be white color.");
  {
    const std::vector<unsigned char> image = Tga(8, 8, 0xFF806040);
    FILE* f = std::fopen((folder + "late.tga").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
  }
  // The failed slot is loaded again in place; a loaded one is returned as it is.
  const TextureRef found = mgr->LoadFromFile("late.tga", folder.c_str(), true);
  EXPECT_EQ(found.textureId, missing.textureId);
  IDirect3DTexture8* texture = mgr->GetTexture(found);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(mgr->GetDesc(found).Format, mgr->dxtFormat);
  EXPECT_EQ(mgr->LoadFromFile("late.tga", folder.c_str(), true).textureId, found.textureId);
  // The same pointer as before, so the texture that was loaded already was neither read again nor
  // replaced.
  EXPECT_EQ(mgr->GetTexture(found), texture);
  EXPECT_EQ(mgr->count, 1);
  EXPECT_EQ(boxes.Boxes().size(), 1u);

  // Empty textures in the back-buffer format: managed, or a render target.
  const TextureRef plain = mgr->CreateEmpty(64, 64, 0, false);
  // The third argument chooses the kind: 0 a managed texture, 1 a render target, and 2 the depth
  // surface used in DepthSurfacesOfCreateEmpty. The last argument allows an existing target that
  // fits to be reused.
  const TextureRef target = mgr->CreateEmpty(128, 64, 1, true);
  D3DSURFACE_DESC desc = mgr->GetDesc(plain);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  desc = mgr->GetDesc(target);
  EXPECT_EQ(desc.Width, 128u);
  EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(mgr->CreateEmpty(128, 64, 1, true).textureId, target.textureId);
  EXPECT_EQ(mgr->GetTexture(plain)->GetLevelCount(), 1u);
  // Direct3D 8 requires default-pool resources to be released before a device reset, and render
  // targets live there. Managed textures survive a reset, so the plain one must be left alone.
  mgr->ReleaseRenderTargets();
  EXPECT_EQ(mgr->GetTexture(target), nullptr);
  EXPECT_NE(mgr->GetTexture(plain), nullptr);  // not a render target
  mgr->RestoreRenderTargets();
  EXPECT_NE(mgr->GetTexture(target), nullptr);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  mgr->ReleaseAll();
}

// Holds because the tests here work on managers of their own and leave the two global stores
// alone. Looking at the very last buffer slot checks the far end of the storage as well.
TEST(Globals, TheOneStoresStartEmpty) {
  EXPECT_EQ(TextureStore.count, 0);
  EXPECT_EQ(TextureStore.device, nullptr);
  EXPECT_EQ(TextureStore.useDxt, 1);
  EXPECT_EQ(TextureStore.dxtSupported, 0);
  EXPECT_EQ(BufferStore.vertexBufferCount, 0);
  EXPECT_EQ(BufferStore.indexBufferCount, 0);
  EXPECT_EQ(BufferStore.device, nullptr);
  EXPECT_EQ(BufferStore.vertexBuffers[VertexBufferManager::kMaxBuffers - 1].buffer, nullptr);
}

}  // namespace
