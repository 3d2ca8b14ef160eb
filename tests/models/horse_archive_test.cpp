// The horse as the scene loads it: model, textures and clips from media
// archive 453 of the program's resources, placed, and drawn lit at two clip
// times of one clip.
#include <d3d8.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "MathHelpers.h"
#include "MediaAccess.h"
#include "MeshModel.h"
#include "MessageBoxes.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "test_device.h"
#include "wine_test.h"

namespace {

// Only a result of 1 counts as success. On failure the caller's pointer is left as it was, so it
// must not be used.
bool LoadEntry(MemoryFile* archive, const char* name, uint8_t** bytes, uint32_t* size) {
  void* data = nullptr;
  if (ExtractArchiveEntry(&data, size, name, archive, "kv") != 1) return false;
  *bytes = static_cast<uint8_t*>(data);
  return true;
}

TEST(ModelMedia, HorseFromTheArchiveAtTwoClipTimes) {
  wt::TestDevice t;
  ASSERT_TRUE(t.OpenWindow("models_media", "models", WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, 0, 0, 640, 480));
  ASSERT_TRUE(t.OpenD3D());
  D3DPRESENT_PARAMETERS pp = wt::PresentParameters(t.window, 640, 480, D3DFMT_X8R8G8B8, false, D3DFMT_D16);
  pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  ASSERT_EQ(t.CreateDevice(pp), D3D_OK);
  HWND wnd = t.window;
  IDirect3D8* d3d = t.d3d;
  IDirect3DDevice8* dev = t.device;
  // The stores get the device first, because loading the model and its textures goes through them.
  BufferStore.SetDevice(dev, wnd);
  TextureStore.SetDevice(d3d, dev, D3DFMT_X8R8G8B8, wnd);
  MessageBoxRecorder boxes;

  MemoryFile archive;
  LoadMediaResource(&archive, 453);
  ASSERT_GT(archive.size, 0u);
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(LoadEntry(&archive, "Meshes/Horse.emd", &bytes, &size)) << "no horse in the archive";
  MeshModel horse;
  ASSERT_EQ(horse.LoadModel("Meshes/Horse.emd", bytes, size), 0);
  horse.LoadTextures();
  ASSERT_FALSE(horse.materials.empty());
  EXPECT_GE(horse.materials[0].texture0.textureId, 0) << horse.materials[0].texture0.fileName;
  EXPECT_TRUE(boxes.Boxes().empty()) << "a texture failed: " << boxes.Boxes()[0].text;
  // The returned scale is the wanted height over the model's own: a model 46 high would give 2.
  EXPECT_NEAR(horse.FitHeight(92), 92 / (horse.bboxMax.y - horse.bboxMin.y), 1e-3);
  // A turn of about 89.55 degrees round the y axis: with Direct3D's row vectors, the model's x
  // axis ends up pointing almost along -z.
  D3DXMATRIX turn(0.00785366f, 0, -0.99997f, 0, 0, 1, 0, 0, 0.99997f, 0, 0.00785366f, 0, 0, 0, 0, 1);
  horse.SetRotationMatrix(turn);
  horse.SetPosition(-422.248f, 79.8004f, 7.354f);
  // Clips are numbered in loading order, so the last one here is number 3, which is selected
  // below. Reordering the list would change the clip under test.
  const char* clips[] = {"Meshes/horse_loop.ESA", "Meshes/horse_tail.ESA", "Meshes/horse_leg.ESA",
                         "Meshes/horse_head.ESA"};
  for (const char* clip : clips) {
    ASSERT_TRUE(LoadEntry(&archive, clip, &bytes, &size)) << clip;
    EXPECT_EQ(horse.LoadAnimation(clip, bytes, size), 0) << clip;
  }
  ASSERT_EQ(horse.clipCount, 4);
  horse.SelectClip(3);  // the head toss

  // A camera beside the horse, the scene's kind of light.
  const D3DXVECTOR3 eye(-422.248f, 100, -160), at(-422.248f, 79.8f, 7.354f), up(0, 1, 0);
  D3DXMATRIX view, proj;
  LookAtViewMatrix(&view, &eye, &at, &up);
  // A vertical field of 0.9 radians gives h of about 2.07. Scaling w by 480 / 640 to about 1.55
  // keeps the pixels square.
  const float zn = 1, zf = 2000, h = 1 / std::tan(0.5f * 0.9f), w = h * 480 / 640;
  proj = D3DXMATRIX(w, 0, 0, 0, 0, h, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0);
  dev->SetTransform(D3DTS_VIEW, &view);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  // Comes after both matrices are set, since the planes are worked out from what the device holds.
  ExtractFrustumPlanes(dev, FrustumPlanes);
  D3DLIGHT8 light = {};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 1, 1, 1};
  // The light travels down and towards +z, as the camera looks, so it falls on the side of the
  // horse that is in view.
  light.Direction = {-0.4f, -0.7f, 0.6f};
  dev->SetLight(0, &light);
  dev->LightEnable(0, TRUE);
  D3DMATERIAL8 mat = {};
  mat.Diffuse = {1, 1, 1, 1};
  mat.Ambient = {1, 1, 1, 1};
  dev->SetMaterial(&mat);
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  dev->SetRenderState(D3DRS_AMBIENT, 0xFF505050);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);

  // The start and the middle of the same clip, so a difference between the pictures comes from the
  // animation and not from another clip.
  const float times[2] = {0, horse.ClipDuration() / 2};
  wt::Picture shots[2];
  for (int s = 0; s < 2; ++s) {
    horse.SetAnimTime(times[s]);
    // The same pose is drawn and presented six times with short waits, so the picture is on the
    // screen before it is captured.
    for (int i = 0; i < 6; ++i) {
      dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(40, 60, 90), 1.0f, 0);
      dev->BeginScene();
      horse.Render(dev);
      dev->EndScene();
      dev->Present(nullptr, nullptr, nullptr, nullptr);
      Sleep(30);
    }
    // By now the skin must have been brought up to date for the new time, or the screenshot would
    // show an old pose.
    EXPECT_EQ(horse.skinDirty, 0);
    shots[s] = wt::Screenshot(s == 0 ? "horse_start.png" : "horse_mid.png");
    ASSERT_FALSE(shots[s].Empty());
  }
  // The horse covers a good part of the picture, and the pose changed.
  int covered = 0, changed = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const uint32_t a = shots[0].At(x, y), b = shots[1].At(x, y);
      // The clear colour (40, 60, 90) in hex; the two must be changed together, or the whole
      // background would count as horse.
      if (a != 0x283C5A) ++covered;
      // The red difference is taken without a mask, so the pixels must have a zero top byte, as
      // the comparison with the clear colour also needs.
      const int d = std::abs(int(a >> 16) - int(b >> 16)) + std::abs(int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF)) +
                    std::abs(int(a & 0xFF) - int(b & 0xFF));
      if (d > 60) ++changed;
    }
  }
  // At least a twentieth of the picture, 15360 pixels, must show the horse. For the pose 300
  // clearly changed pixels are enough, about a thousandth, since a clip may move only part of the
  // body.
  EXPECT_GT(covered, 640 * 480 / 20);
  EXPECT_GT(changed, 300);
  std::printf("horse covers %d pixels, %d changed between the two clip times\n", covered, changed);

  t.Release();
}

}  // namespace
