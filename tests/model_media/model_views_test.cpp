// Draws the scene's models from media archive 453 through MeshModel the way the
// scene places and lights them (two directional lights, model ambient 0x050505),
// from several sides and at several clip times, and saves each view as a PNG in
// the test folder for looking at.
#include <d3d8.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "MathHelpers.h"
#include "MediaAccess.h"
#include "MeshModel.h"
#include "MessageBoxes.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "test_device.h"
#include "wine_test.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;

struct Scene {
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* dev = nullptr;
  HWND wnd = nullptr;
  MemoryFile archive;
};

bool Extract(Scene& s, const char* name, uint8_t** bytes, uint32_t* size) {
  void* data = nullptr;
  if (ExtractArchiveEntry(&data, size, name, &s.archive, "kv") != 1) return false;
  *bytes = static_cast<uint8_t*>(data);
  return true;
}

// Loads and places a model as the scene does.
bool Load(Scene& s, MeshModel& m, const char* entry, float height, float c, float sn, D3DXVECTOR3 pos,
          const std::vector<const char*>& clips) {
  uint8_t* b = nullptr;
  uint32_t size = 0;
  if (!Extract(s, entry, &b, &size) || m.LoadModel(entry, b, size) != 0) return false;
  m.LoadTextures();
  m.FitHeight(height);
  m.SetRotationMatrix(D3DXMATRIX(c, 0, -sn, 0, 0, 1, 0, 0, sn, 0, c, 0, 0, 0, 0, 1));
  m.SetPosition(pos.x, pos.y, pos.z);
  for (const char* clip : clips)
    if (Extract(s, clip, &b, &size)) m.LoadAnimation(clip, b, size);
  return true;
}

void DeviceStates(IDirect3DDevice8* dev) {
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  for (DWORD st = 0; st < 2; ++st) {
    dev->SetTextureStageState(st, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(st, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(st, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  }
  dev->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  D3DMATERIAL8 mat = {};
  mat.Diffuse = {1, 1, 1, 1};
  mat.Ambient = {0.85f, 0.85f, 0.85f, 1};
  mat.Specular = {0.8f, 0.8f, 0.8f, 1};
  mat.Power = 25;
  dev->SetMaterial(&mat);
  const float e = 20 * 0.017453292f;
  const float az[2] = {225 * 0.017453292f, 385 * 0.017453292f};
  const D3DCOLORVALUE dif[2] = {{0.35f, 0.35f, 0.35f, 0}, {0.45f, 0.45f, 0.35f, 0}};
  for (DWORD i = 0; i < 2; ++i) {
    D3DLIGHT8 l = {};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = dif[i];
    l.Specular = {0.7f, 0.7f, 0.7f, 0};
    l.Ambient = {0.15f, 0.15f, 0.15f, 0};
    l.Direction = {-std::cos(az[i]) * std::cos(e), -std::sin(e), -std::sin(az[i]) * std::cos(e)};
    l.Range = 250;
    dev->SetLight(i, &l);
    dev->LightEnable(i, TRUE);
  }
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  // The scene's projection: fixed fields of 54 x 44 degrees, near 0.05, far 300, _44 = 1.
  D3DXMATRIX proj(1 / std::tan(0.942477763f / 2), 0, 0, 0, 0, 1 / std::tan(0.767944872f / 2), 0, 0, 0, 0,
                  300 / (300 - 0.05f), 1, 0, 0, -0.05f * 300 / (300 - 0.05f), 1);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
}

struct View {
  const char* name;
  D3DXVECTOR3 at;
  float distance, rise;
  int sides;
};

// Draws the given models round one point and saves one PNG per side. Returns the
// share of pixels that differ from the background in the first view.
double Shoot(Scene& s, const View& v, const std::vector<MeshModel*>& models, bool night) {
  double firstCover = 0;
  for (int side = 0; side < v.sides; ++side) {
    const float a = 0.6f + 6.2831853f * side / v.sides;
    const D3DXVECTOR3 eye(v.at.x + std::cos(a) * v.distance, v.at.y + v.rise, v.at.z + std::sin(a) * v.distance);
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXMATRIX view;
    LookAtViewMatrix(&view, &eye, &v.at, &up);
    s.dev->SetTransform(D3DTS_VIEW, &view);
    ExtractFrustumPlanes(s.dev, FrustumPlanes);
    const D3DCOLOR back = night ? D3DCOLOR_XRGB(12, 14, 22) : D3DCOLOR_XRGB(120, 140, 170);
    for (int frame = 0; frame < 3; ++frame) {
      s.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, back, 1.0f, 0);
      s.dev->BeginScene();
      for (MeshModel* m : models) {
        if (m->translucent) {  // the spotlight at night
          s.dev->SetRenderState(D3DRS_AMBIENT, 0xFF4B4B4B);
          s.dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
          s.dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
          s.dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
          s.dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
          s.dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        } else {
          s.dev->SetRenderState(D3DRS_AMBIENT, 0xFF050505);
          s.dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        }
        m->Render(s.dev);
      }
      s.dev->EndScene();
      s.dev->Present(nullptr, nullptr, nullptr, nullptr);
      Sleep(20);
    }
    wt::Picture p = wt::Screenshot(std::string(v.name) + "_" + std::to_string(side) + ".png");
    if (p.Empty()) continue;
    if (side == 0) {
      int covered = 0;
      const uint32_t bg = (back >> 0) & 0xFFFFFF;
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
          if (p.At(x, y) != bg) ++covered;
      firstCover = double(covered) / (p.width * p.height);
    }
  }
  return firstCover;
}

TEST(ModelViews, EveryModelInTheScenesPlacementAndLight) {
  wt::TestDevice t;
  ASSERT_TRUE(t.OpenWindow("model_views", "model views", WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight));
  ASSERT_TRUE(t.OpenD3D());
  D3DPRESENT_PARAMETERS pp = wt::PresentParameters(t.window, kWidth, kHeight, D3DFMT_X8R8G8B8, false, D3DFMT_D16);
  pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  ASSERT_EQ(t.CreateDevice(pp), D3D_OK);
  Scene s;
  s.wnd = t.window;
  s.d3d = t.d3d;
  s.dev = t.device;
  BufferStore.SetDevice(s.dev, s.wnd);
  TextureStore.SetDevice(s.d3d, s.dev, D3DFMT_X8R8G8B8, s.wnd);
  MessageBoxRecorder boxes;
  LoadMediaResource(&s.archive, 453);
  ASSERT_GT(s.archive.size, 0u);
  DeviceStates(s.dev);

  static MeshModel horse, crows, blade, ribbon, spot, oak;
  const D3DXVECTOR3 bladePos(222.475f, 60.8652f, 62.9201f);
  ASSERT_TRUE(Load(s, horse, "Meshes/Horse.emd", 92, 0.00785366f, 0.99997f, D3DXVECTOR3(-422.248f, 79.8004f, 7.354f),
                   {"Meshes/horse_loop.ESA", "Meshes/horse_tail.ESA", "Meshes/horse_leg.ESA", "Meshes/horse_head.ESA",
                    "Meshes/horse_tailhl_in.ESA", "Meshes/horse_tailhl_loop.ESA", "Meshes/horse_tailhl_out.ESA"}));
  ASSERT_TRUE(Load(s, crows, "Meshes/Crow.emd", 164.8f, -0.98643f, 0.164187f, bladePos,
                   {"Meshes/Crow1.esa", "Meshes/Crow2.esa", "Meshes/Crow3.esa", "Meshes/Crow4.esa", "Meshes/Crow5.esa",
                    "Meshes/Crow6.esa"}));
  ASSERT_TRUE(Load(s, blade, "Meshes/Tarnvel.emd", 164.8f, -0.98643f, 0.164187f, bladePos, {}));
  ASSERT_TRUE(Load(s, ribbon, "Meshes/Ribbon.emd", 164.8f, -0.98643f, 0.164187f, bladePos, {}));
  ASSERT_TRUE(Load(s, spot, "Meshes/SpotLight.emd", 521.9f, 1, 0, D3DXVECTOR3(222.475f, -43.8652f, 62.9201f), {}));
  ASSERT_TRUE(Load(s, oak, "Meshes/oak.emd", 521.9f, -0.568565f, -0.822646f, D3DXVECTOR3(-533.706f, 214.096f, 135.629f),
                   {}));
  EXPECT_EQ(horse.clipCount, 7);
  EXPECT_EQ(crows.clipCount, 6);
  EXPECT_TRUE(boxes.Boxes().empty()) << "a texture failed: " << boxes.Boxes()[0].text;

  struct Pose {
    int clip;
    float ms;
  };
  const D3DXVECTOR3 horseAt(-422.248f, 72, 7.354f), bladeAt(230, 86, 62);
  const Pose horsePoses[] = {{0, 0}, {2, 280}, {3, 1933}, {5, 1200}};
  for (const Pose& p : horsePoses) {
    horse.SelectClip(p.clip);
    horse.SetAnimTime(p.ms);
    std::string name = "horse_clip" + std::to_string(p.clip);
    View v{name.c_str(), horseAt, 150, 12, p.clip == 0 ? 4 : 2};
    EXPECT_GT(Shoot(s, v, {&horse}, false), 0.03) << name;
  }
  const Pose crowPoses[] = {{0, 3400}, {1, 1233}, {3, 450}, {5, 5600}};
  for (const Pose& p : crowPoses) {
    crows.SelectClip(p.clip);
    crows.SetAnimTime(p.ms);
    std::string name = "crows_clip" + std::to_string(p.clip);
    View v{name.c_str(), bladeAt, 70, 8, 2};
    EXPECT_GT(Shoot(s, v, {&blade, &crows, &ribbon}, false), 0.02) << name;
  }
  View close{"blade_close", D3DXVECTOR3(229, 90, 63), 34, 2, 3};
  Shoot(s, close, {&blade, &ribbon}, false);
  View night{"spotlight_night", D3DXVECTOR3(225.4f, 70, 55.4f), 230, 60, 2};
  spot.translucent = 1;
  EXPECT_GT(Shoot(s, night, {&blade, &spot}, true), 0.02);
  View tree{"oak", D3DXVECTOR3(-533.7f, 230, 135.6f), 900, -100, 3};
  EXPECT_GT(Shoot(s, tree, {&oak}, false), 0.05);

  t.Release();
}

}  // namespace
