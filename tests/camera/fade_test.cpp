// The scene fade on a full-screen device: the snapshot crossfaded over a live
// frame by alpha, the alpha's ramp, and the default-pool target released
// around a device Reset, also after the device was lost during a fade.
#include <d3d8.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "SceneFade.h"
#include "VertexBufferManager.h"
#include "scene_stage.h"
#include "test_device.h"

namespace {

constexpr D3DCOLOR kLive = 0xFF0000FF;  // the frame under the fade: blue

class Fade : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stage = new wt::SceneStage;
    ASSERT_TRUE(stage->Open());
    quad.id = -1;
    ASSERT_TRUE(SUCCEEDED(BufferStore.CreateVertices(quad.id, kScreenVertexFvf, 4)));
    ScreenVertex v[4];
    for (ScreenVertex& x : v) {
      x.z = 0.5f;
      x.rhw = 1;
    }
    BufferStore.FillVertices(quad.id, v, sizeof v);
  }
  static void TearDownTestSuite() {
    stage->Close();
    delete stage;
  }

  // A screen rectangle of colour, in fractions of the store's viewport.
  static void Rect(IDirect3DDevice8* d, float x, float y, float w, float h, D3DCOLOR colour) {
    BufferStore.WriteScreenQuad(quad.id, x, y, w, h, colour, 0, 0, 1, 1);
    BufferStore.BindVertices(0, quad.id);
    d->SetTexture(0, nullptr);
    d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  }

  // The snapshot: red on the left half, green on the right, drawn with screen
  // quads as the scene's overlays are. True when it was taken.
  static bool TakeSnapshot(SceneFade& fade) {
    IDirect3DDevice8* d = stage->device;
    d->BeginScene();
    const bool taken = fade.BeginSnapshot(d);
    if (taken) {
      d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
      d->SetRenderState(D3DRS_ZENABLE, FALSE);
      d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      Rect(d, 0, 0, 0.5f, 1, 0xFFFF0000);
      Rect(d, 0.5f, 0, 0.5f, 1, 0xFF00FF00);
      fade.EndSnapshot(d);
    }
    d->EndScene();
    return taken;
  }

  // A frame of the live colour with the fade drawn over it at its alpha.
  static wt::Picture FadedFrame(SceneFade& fade, const std::string& png) {
    return stage->Frames(
        [&](IDirect3DDevice8* d) {
          d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
          d->SetRenderState(D3DRS_ZENABLE, FALSE);
          if (fade.alpha > 0) fade.Render(d);
        },
        png, 3, kLive);
  }

  // Mean colour of a patch round (fx, fy), fractions of the screen.
  static void Patch(const wt::Picture& p, double fx, double fy, double out[3]) {
    p.Mean(int(fx * p.width) - 20, int(fy * p.height) - 20, 40, 40, out);
  }

  // Checks the left (red) and right (green) halves at heights fy against the
  // crossfade of the live blue with the snapshot at alpha a.
  static void ExpectCrossfade(const wt::Picture& p, int a, const char* what) {
    ASSERT_FALSE(p.Empty());
    const double w = a / 255.0;
    for (double fy : {0.1, 0.5, 0.9}) {
      double left[3], right[3];
      Patch(p, 0.25, fy, left);
      Patch(p, 0.75, fy, right);
      const double blue = 255 * (1 - w);
      EXPECT_NEAR(left[0], 255 * w, 4) << what << " left red at " << fy;
      EXPECT_NEAR(left[1], 0, 4) << what << " left green at " << fy;
      EXPECT_NEAR(left[2], blue, 4) << what << " left blue at " << fy;
      EXPECT_NEAR(right[0], 0, 4) << what << " right red at " << fy;
      EXPECT_NEAR(right[1], 255 * w, 4) << what << " right green at " << fy;
      EXPECT_NEAR(right[2], blue, 4) << what << " right blue at " << fy;
    }
  }

  static D3DPRESENT_PARAMETERS Params() {
    D3DPRESENT_PARAMETERS pp =
        wt::PresentParameters(stage->t.window, stage->width, stage->height, D3DFMT_X8R8G8B8, false, D3DFMT_D16);
    pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return pp;
  }

  static wt::SceneStage* stage;
  static ResourceId quad;
};

// A window of another thread that takes the activation while it lives, as
// another program's window does.
class OtherWindow {
 public:
  OtherWindow() {
    thread_ = std::thread([this] {
      HWND w = wt::CreateTestWindow("fade_other", "other", WS_EX_TOPMOST, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                    300, 200);
      SetForegroundWindow(w);
      shown_ = w != nullptr;
      while (!quit_) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(10);
      }
      DestroyWindow(w);
    });
  }
  ~OtherWindow() {
    quit_ = true;
    thread_.join();
  }
  bool Shown() const { return shown_; }

 private:
  std::atomic<bool> quit_{false}, shown_{false};
  std::thread thread_;
};

wt::SceneStage* Fade::stage = nullptr;
ResourceId Fade::quad;

}  // namespace

TEST_F(Fade, AlphaRampsAndStaysInRange) {
  SceneFade fade;
  EXPECT_EQ(fade.enabled, 0);
  EXPECT_EQ(fade.speed, 20);
  EXPECT_EQ(fade.fadeUp, 1);
  fade.alpha = 10;
  fade.Update(1);  // disabled: nothing moves
  EXPECT_EQ(fade.alpha, 10);
  fade.Create(stage->device, D3DFMT_X8R8G8B8, D3DFMT_D16);
  ASSERT_EQ(fade.enabled, 1);
  EXPECT_EQ(fade.size, 1024u);  // the device allows far larger textures
  fade.Reset();
  EXPECT_EQ(fade.alpha, 0);  // fading up starts at 0
  fade.speed = 30;
  fade.Update(10);
  EXPECT_EQ(fade.alpha, 255);
  fade.fadeUp = 0;
  fade.alpha = 10;
  fade.Update(0.5f);
  EXPECT_EQ(fade.alpha, 0);  // not -5
  fade.Reset();
  EXPECT_EQ(fade.alpha, 0);  // no snapshot yet: nothing to fade from
  ASSERT_TRUE(TakeSnapshot(fade));
  fade.Reset();
  EXPECT_EQ(fade.alpha, 255);
  for (int i = 0; i < 16; ++i) fade.Update(0.5f);
  EXPECT_EQ(fade.alpha, 15);  // 8.5 steps for the whole way at speed 30
  fade.Update(0.5f);
  EXPECT_EQ(fade.alpha, 0);
  fade.Release();
  EXPECT_EQ(fade.enabled, 0);
  EXPECT_FALSE(fade.BeginSnapshot(stage->device));
}

TEST_F(Fade, CrossfadesTheFrameTowardTheSnapshot) {
  SceneFade fade;
  fade.Create(stage->device, D3DFMT_X8R8G8B8, D3DFMT_D16);
  ASSERT_EQ(fade.enabled, 1);
  fade.fadeUp = 0;
  fade.speed = 30;
  const D3DVIEWPORT8 before = BufferStore.viewport;
  ASSERT_TRUE(TakeSnapshot(fade));
  // The store's viewport is the back buffer's again.
  EXPECT_EQ(BufferStore.viewport.Width, before.Width);
  EXPECT_EQ(BufferStore.viewport.Height, before.Height);
  fade.Reset();
  // The snapshot's halves reach the bottom of the picture: its quads were
  // placed in the target's own square, not in the back buffer's 1024 x 768.
  ExpectCrossfade(FadedFrame(fade, "fade_255.png"), 255, "alpha 255");
  fade.alpha = 128.9f;
  ExpectCrossfade(FadedFrame(fade, "fade_128.png"), 128, "alpha 128");
  fade.alpha = 0;
  ExpectCrossfade(FadedFrame(fade, "fade_0.png"), 0, "alpha 0");
  fade.Release();
}

TEST_F(Fade, TargetIsReleasedAroundADeviceReset) {
  SceneFade fade;
  fade.Create(stage->device, D3DFMT_X8R8G8B8, D3DFMT_D16);
  ASSERT_EQ(fade.enabled, 1);
  fade.fadeUp = 0;
  ASSERT_TRUE(TakeSnapshot(fade));
  fade.Reset();
  FadedFrame(fade, "before_reset.png");  // leaves the target bound to stage 0
  D3DPRESENT_PARAMETERS pp = Params();
  // With the default-pool target alive the device cannot be reset.
  EXPECT_TRUE(FAILED(stage->device->Reset(&pp)));
  fade.ReleaseDeviceObjects();
  EXPECT_EQ(fade.enabled, 0);
  EXPECT_EQ(fade.texture, nullptr);
  EXPECT_EQ(fade.depthSurface, nullptr);
  EXPECT_EQ(fade.alpha, 0);
  ASSERT_EQ(stage->device->Reset(&pp), D3D_OK);
  stage->BaseStates();
  fade.RestoreDeviceObjects(stage->device);
  ASSERT_EQ(fade.enabled, 1);
  EXPECT_EQ(fade.size, 1024u);
  EXPECT_EQ(fade.alpha, 0);
  fade.Reset();
  EXPECT_EQ(fade.alpha, 0);  // the old snapshot went with the old target
  ASSERT_TRUE(TakeSnapshot(fade));
  fade.Reset();
  ExpectCrossfade(FadedFrame(fade, "after_reset.png"), 255, "after the reset");
  fade.Release();
}

TEST_F(Fade, LostDuringAFadeThePictureComesBack) {
  SceneFade fade;
  fade.Create(stage->device, D3DFMT_X8R8G8B8, D3DFMT_D16);
  ASSERT_EQ(fade.enabled, 1);
  fade.fadeUp = 0;
  fade.speed = 30;
  ASSERT_TRUE(TakeSnapshot(fade));
  fade.Reset();
  fade.Update(2);
  FadedFrame(fade, "fading.png");
  // Another window takes the activation: the full-screen device is lost.
  IDirect3DDevice8* d = stage->device;
  {
    OtherWindow other;
    EXPECT_TRUE(wt::WaitFor([&] { return other.Shown() && d->TestCooperativeLevel() == D3DERR_DEVICELOST; }, 5000));
    fade.Update(1);  // the fade goes on while the frames are skipped
  }
  ShowWindow(stage->t.window, SW_RESTORE);
  SetForegroundWindow(stage->t.window);
  ASSERT_TRUE(wt::WaitFor([&] { return d->TestCooperativeLevel() == D3DERR_DEVICENOTRESET; }, 10000));
  fade.ReleaseDeviceObjects();
  D3DPRESENT_PARAMETERS pp = Params();
  ASSERT_EQ(d->Reset(&pp), D3D_OK);
  stage->BaseStates();
  fade.RestoreDeviceObjects(d);
  ASSERT_EQ(fade.enabled, 1);
  // The next switch fades again from a fresh snapshot.
  ASSERT_TRUE(TakeSnapshot(fade));
  fade.Reset();
  ExpectCrossfade(FadedFrame(fade, "after_loss.png"), 255, "after the loss");
  fade.Update(4);
  ExpectCrossfade(FadedFrame(fade, "after_loss_fading.png"), 135, "fading after the loss");
  fade.Release();
}
