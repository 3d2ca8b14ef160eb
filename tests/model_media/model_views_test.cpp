// Draws the scene's models from media archive 453 through MeshModel the way the
// scene places, lights and orders them (actor_drawing.h), over a plain ground at
// the heights the models stand on, from several sides and at several clip
// times, and saves each view as a PNG in the test folder for looking at.
#include <d3d8.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MathHelpers.h"
#include "MediaAccess.h"
#include "MeshModel.h"
#include "MessageBoxes.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "actor_drawing.h"
#include "test_device.h"
#include "wine_test.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr float kDeg = actors::kDegree;

// Passed to every helper of the test. The window, Direct3D and device are copies of what the
// TestDevice holds and are given up there; the cube map is released by the test itself, before the
// device.
struct Scene {
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* dev = nullptr;
  HWND wnd = nullptr;
  MemoryFile archive;
  IDirect3DCubeTexture8* env = nullptr;
  int groundVb = -1;
  int groundVertices = 0;
};

// Called once after the device is made. Later draws build on these settings, so a draw that
// changes one of them has to put it back or the next one must set it itself.
void DeviceStates(IDirect3DDevice8* dev) {
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
  dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // A disabled stage ends the texture chain, so only stage 0 colours the pixels until a draw turns
  // stage 1 on.
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  dev->SetRenderState(D3DRS_ALPHAREF, 0x30);
  // With the reference above, pixels of alpha 48 and more pass once a draw enables the alpha test.
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  for (DWORD st = 0; st < 2; ++st) {
    dev->SetTextureStageState(st, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(st, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(st, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  }
  dev->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  // Scaling a model also scales its normals; without this the lighting would change with the
  // model's size.
  dev->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  D3DMATERIAL8 mat = {};
  mat.Diffuse = {1, 1, 1, 1};
  mat.Ambient = {0.85f, 0.85f, 0.85f, 1};
  mat.Specular = {0.8f, 0.8f, 0.8f, 1};
  mat.Power = 25;
  dev->SetMaterial(&mat);
  const float e = 20 * kDeg;
  // 385 degrees is 25 after a full turn, so the second light comes from almost the opposite side,
  // 200 degrees round from the first. The first has the azimuth and elevation of the sun in
  // SkyColour.
  const float az[2] = {225 * kDeg, 385 * kDeg};
  const D3DCOLORVALUE dif[2] = {{0.35f, 0.35f, 0.35f, 0}, {0.45f, 0.45f, 0.35f, 0}};
  for (DWORD i = 0; i < 2; ++i) {
    D3DLIGHT8 l = {};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = dif[i];
    l.Specular = {0.7f, 0.7f, 0.7f, 0};
    l.Ambient = {0.15f, 0.15f, 0.15f, 0};
    // Direct3D wants the direction the light travels, so the vector towards the source is negated.
    // Azimuth 225 at elevation 20 gives about (0.66, -0.34, 0.66).
    l.Direction = {-std::cos(az[i]) * std::cos(e), -std::sin(e), -std::sin(az[i]) * std::cos(e)};
    // Range and attenuation have no effect on directional lights.
    l.Range = 250;
    l.Attenuation0 = 0.5f;
    l.Attenuation1 = 0.01f;
    l.Attenuation2 = 0.0001f;
    dev->SetLight(i, &l);
    dev->LightEnable(i, TRUE);
  }
  // The scene's projection: fixed fields of 54 x 44 degrees, near 0.05, far 300, _44 = 1.
  D3DXMATRIX proj(1 / std::tan(0.942477763f / 2), 0, 0, 0, 0, 1 / std::tan(0.767944872f / 2), 0, 0, 0, 0,
                  300 / (300 - 0.05f), 1, 0, 0, -0.05f * 300 / (300 - 0.05f), 1);
  // With _44 = 1 the divisor is z + 1, not z. Depth therefore reaches 1 only near z = 6300 and not
  // at 300: at 900 it is about 0.999, which is why the oak can be viewed from that distance
  // without being clipped. Setting _44 to 0 would cut it off.
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

// The sky seen from the ground: blue overhead, a warm glow round the sun at
// azimuth 225 and elevation 20 degrees, a hazy horizon, meadow below.
void SkyColour(float x, float y, float z, float out[3]) {
  // The direction may have any length but zero. LoadEnvironment always passes one component of 1
  // or -1, so the length is at least 1.
  const float len = std::sqrt(x * x + y * y + z * z);
  x /= len;
  y /= len;
  z /= len;
  const float sun[3] = {std::cos(225 * kDeg) * std::cos(20 * kDeg), std::sin(20 * kDeg),
                        std::sin(225 * kDeg) * std::cos(20 * kDeg)};
  // The cosine of the angle to the sun, held at 0 for directions facing away, to the sixth power:
  // 1 at the sun, about 0.42 at 30 degrees from it.
  const float glow = std::pow(std::max(0.0f, x * sun[0] + y * sun[1] + z * sun[2]), 6.0f);
  if (y >= 0) {
    // h is 1 at the horizon and 0 overhead, so without the glow the colour goes from (0.75, 0.80,
    // 0.90) to (0.30, 0.45, 0.75).
    const float h = std::pow(1 - y, 3.0f);
    out[0] = 0.30f + 0.45f * h + 0.4f * glow;
    out[1] = 0.45f + 0.35f * h + 0.3f * glow;
    out[2] = 0.75f + 0.15f * h + 0.1f * glow;
  } else {
    // The haze turns fully into meadow at y = -0.25, some 14 degrees below the horizon. At y = 0
    // the colour jumps from the sky's haze to the ground's.
    const float d = std::min(1.0f, -y * 4);
    out[0] = 0.55f * (1 - d) + 0.22f * d + 0.1f * glow;
    out[1] = 0.58f * (1 - d) + 0.27f * d + 0.08f * glow;
    out[2] = 0.55f * (1 - d) + 0.16f * d;
  }
}

// The environment cube map: the archive's, or one painted from SkyColour.
void LoadEnvironment(Scene& s) {
  uint8_t* b = nullptr;
  uint32_t size = 0;
  if (actors::Extract(&s.archive, "Texture\\Env_cubemap.dds", &b, &size)) {
    D3DXCreateCubeTextureFromFileInMemoryEx(s.dev, b, size, 0, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                            D3DX_DEFAULT, 0, nullptr, nullptr, &s.env);
    std::free(b);
    // Returns only if the texture was really made. A missing entry and one that D3DX cannot read
    // both go on to the painted map.
    if (s.env) return;
  }
  const UINT side = 64;
  // One level of 64 x 64 texels for each face. If this fails too, the test stops at its check of
  // env.
  if (FAILED(s.dev->CreateCubeTexture(side, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &s.env))) return;
  for (int face = 0; face < 6; ++face) {
    D3DLOCKED_RECT r;
    if (FAILED(s.env->LockRect(D3DCUBEMAP_FACES(face), 0, &r, nullptr, 0))) continue;
    for (UINT j = 0; j < side; ++j)
      for (UINT i = 0; i < side; ++i) {
        // Takes texel centres to the range -1 to 1: column 0 gives -0.984 and column 63 gives
        // 0.984.
        const float sc = 2 * (i + 0.5f) / side - 1, tc = 2 * (j + 0.5f) / side - 1;
        float d[3];
        // The faces come in Direct3D's order +x, -x, +y, -y, +z, -z. Rows run downwards, so tc is
        // negated for the y of the four side faces; a wrong sign would show as a seam or a
        // mirrored face in the reflections.
        switch (face) {
          case 0: d[0] = 1, d[1] = -tc, d[2] = -sc; break;
          case 1: d[0] = -1, d[1] = -tc, d[2] = sc; break;
          case 2: d[0] = sc, d[1] = 1, d[2] = tc; break;
          case 3: d[0] = sc, d[1] = -1, d[2] = -tc; break;
          case 4: d[0] = sc, d[1] = -tc, d[2] = 1; break;
          default: d[0] = -sc, d[1] = -tc, d[2] = -1; break;
        }
        float c[3];
        SkyColour(d[0], d[1], d[2], c);
        // The glow can lift a channel above 1 (red up to 1.15). Without the clamp it would spill
        // into the neighbouring channel when the bytes are packed.
        auto byte = [](float v) { return DWORD(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255)); };
        // Rows are Pitch bytes apart, which may be more than side * 4, so the row is stepped in
        // bytes before the pointer is cast.
        reinterpret_cast<DWORD*>(static_cast<uint8_t*>(r.pBits) + j * r.Pitch)[i] =
            0xFF000000 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
      }
    s.env->UnlockRect(D3DCUBEMAP_FACES(face), 0);
  }
}

// A disc of ground of radius 400 round the origin at height 0, unlit colours
// with a little variation; drawn moved to each view's ground.
void BuildGround(Scene& s) {
  // 24 * 48 cells of two triangles make 6912 vertices, drawn without an index buffer.
  const int rings = 24, sectors = 48;
  std::vector<LitVertex> v;
  auto colour = [](float x, float z) {
    // n stays between 0.62 and 1.08, so the brightest channel is about 0.43 and the packing below
    // cannot overflow a byte.
    const float n = 0.85f + 0.15f * std::sin(x * 0.11f) * std::cos(z * 0.13f) + 0.08f * std::sin(x * 0.53f + z * 0.41f);
    return D3DXVECTOR3(0.36f * n, 0.40f * n, 0.24f * n);
  };
  auto at = [&](int ring, int sector) {
    const float r = 400.0f * ring / rings, a = 6.2831853f * sector / sectors;
    return D3DXVECTOR3(r * std::cos(a), 0, r * std::sin(a));
  };
  for (int ring = 0; ring < rings; ++ring)
    for (int sec = 0; sec < sectors; ++sec) {
      const D3DXVECTOR3 p[4] = {at(ring, sec), at(ring + 1, sec), at(ring + 1, sec + 1), at(ring, sec + 1)};
      // Both triangles run clockwise seen from above, which D3DCULL_CCW keeps. In the innermost
      // ring corners 0 and 3 are both the centre, so the second triangle there has no area.
      const int order[6] = {0, 2, 1, 0, 3, 2};
      for (int k : order) {
        D3DXVECTOR3 c = colour(p[k].x, p[k].z);
        v.push_back(LitVertex(p[k], D3DXVECTOR3(0, 1, 0), 0, 0,
                              0xFF000000 | DWORD(c.x * 255) << 16 | DWORD(c.y * 255) << 8 | DWORD(c.z * 255)));
      }
    }
  s.groundVertices = int(v.size());
  // The format flags must describe LitVertex field by field, since the vertices are copied in as
  // raw bytes.
  if (FAILED(BufferStore.CreateVertices(s.groundVb, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                                        s.groundVertices)))
    return;
  BufferStore.FillVertices(s.groundVb, v.data(), int(v.size() * sizeof(LitVertex)));
}

// Sets the states it depends on, because the models of the frame before have changed them, and
// leaves the world matrix at identity and stage 0 reading its texture for the models that follow.
void DrawGround(Scene& s, const D3DXVECTOR3& centre, float y, bool night) {
  IDirect3DDevice8* dev = s.dev;
  D3DXMATRIX w;
  D3DXMatrixTranslation(&w, centre.x, y, centre.z);
  dev->SetTransform(D3DTS_WORLD, &w);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetTexture(0, nullptr);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  // Stands in for the texture and is multiplied with the vertex colour: by day it leaves the
  // colour as it is, at night 0x30 keeps 48/255, about a fifth.
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, night ? 0xFF303030 : 0xFFFFFFFF);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  BufferStore.BindVertices(0, s.groundVb);
  dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, s.groundVertices / 3);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  dev->SetTransform(D3DTS_WORLD, &id);
}

struct Camera {
  D3DXVECTOR3 eye, at;
  float yaw, pitch;  // degrees, as the scene keeps them
};

// The eye circles the point at the given horizontal distance, rise above it; a negative rise looks
// up from below. firstAngle is in radians, unlike the camera's yaw and pitch.
struct View {
  std::string name;
  D3DXVECTOR3 at;
  float distance, rise, groundY;
  int sides;
  float firstAngle = 0.6f;
};

// Draws the models round one point and saves one PNG per side. Returns the
// share of pixels that differ from the background in the first view.
double Shoot(Scene& s, const View& v, const actors::Models& m, bool night) {
  double firstCover = 0;
  for (int side = 0; side < v.sides; ++side) {
    // Spreads the sides evenly over a full turn: four sides from 0.6 stand at 0.6, 2.17, 3.74 and
    // 5.31.
    const float a = v.firstAngle + 6.2831853f * side / v.sides;
    Camera cam;
    cam.eye = D3DXVECTOR3(v.at.x + std::cos(a) * v.distance, v.at.y + v.rise, v.at.z + std::sin(a) * v.distance);
    cam.at = v.at;
    const D3DXVECTOR3 d = cam.at - cam.eye;
    cam.yaw = std::atan2(d.z, d.x) / kDeg;
    cam.pitch = std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) / kDeg;
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXMATRIX view;
    LookAtViewMatrix(&view, &cam.eye, &cam.at, &up);
    s.dev->SetTransform(D3DTS_VIEW, &view);
    // Works from the matrices set on the device, so it has to follow the new view; otherwise the
    // planes would still be those of the side before.
    ExtractFrustumPlanes(s.dev, FrustumPlanes);
    const D3DCOLOR back = night ? D3DCOLOR_XRGB(12, 14, 22) : D3DCOLOR_XRGB(128, 150, 182);
    // Only the very first frame of the first side lacks the ground. The later frames draw it, so
    // the saved picture always shows it.
    for (int frame = 0; frame < 3; ++frame) {
      s.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, back, 1.0f, 0);
      s.dev->BeginScene();
      if (side == 0 && frame == 0) {
        // The first view's coverage is measured without the ground.
      } else {
        DrawGround(s, v.at, v.groundY, night);
      }
      actors::DrawModels(s.dev, m, s.env, cam.yaw, cam.pitch, night ? 255 : 0);
      s.dev->EndScene();
      s.dev->Present(nullptr, nullptr, nullptr, nullptr);
      Sleep(20);
      if (side == 0 && frame == 0) {
        wt::Picture p = wt::Screenshot(v.name + "_bare.png");
        if (!p.Empty()) {
          int covered = 0;
          const uint32_t bg = back & 0xFFFFFF;
          // Counts every pixel that is not exactly the clear colour. If the screenshot is empty
          // the share stays 0 and the caller's check fails.
          for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
              if (p.At(x, y) != bg) ++covered;
          firstCover = double(covered) / (p.width * p.height);
        }
        DeleteFileA(wt::TestFile(v.name + "_bare.png").c_str());
      }
    }
    wt::Screenshot(v.name + "_" + std::to_string(side) + ".png");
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
  // Both stores need the device before the ground and the models are loaded through them.
  BufferStore.SetDevice(s.dev, s.wnd);
  TextureStore.SetDevice(s.d3d, s.dev, D3DFMT_X8R8G8B8, s.wnd);
  // Has to exist before the loads, so that a message box raised by a missing texture ends up in
  // the check below.
  MessageBoxRecorder boxes;
  LoadMediaResource(&s.archive, 453);
  ASSERT_GT(s.archive.size, 0u);
  DeviceStates(s.dev);
  LoadEnvironment(s);
  ASSERT_NE(s.env, nullptr);
  BuildGround(s);

  static MeshModel horse, crows, blade, ribbon, spot, oak;
  ASSERT_TRUE(actors::LoadAll(&s.archive, horse, crows, blade, ribbon, spot, oak));
  EXPECT_EQ(horse.clipCount, 7);
  EXPECT_EQ(crows.clipCount, 6);
  EXPECT_TRUE(boxes.Boxes().empty()) << "a texture failed: " << boxes.Boxes()[0].text;

  struct Pose {
    int clip;
    float ms;
  };
  const D3DXVECTOR3 horseAt(-422.248f, 72, 7.354f), bladeAt(230, 86, 62);
  actors::Models horseOnly;
  horseOnly.horse = &horse;
  const Pose horsePoses[] = {{0, 0}, {2, 280}, {3, 1933}, {5, 1200}};
  for (const Pose& p : horsePoses) {
    horse.SelectClip(p.clip);
    horse.SetAnimTime(p.ms);
    std::string name = "horse_clip" + std::to_string(p.clip);
    // The first clip is seen from four sides and the others from two. The share of 0.03 asks for
    // more than 14400 of the 480000 pixels.
    View v{name, horseAt, 150, 12, 33.8f, p.clip == 0 ? 4 : 2};
    EXPECT_GT(Shoot(s, v, horseOnly, false), 0.03) << name;
  }
  horse.SelectClip(0);
  horse.SetAnimTime(0);
  View horseHead{"horse_head", D3DXVECTOR3(-370, 105, 7.354f), 60, 2, 33.8f, 3, 0.9f};
  // Close views like this one are saved for looking at; their coverage is not checked.
  Shoot(s, horseHead, horseOnly, false);
  horse.SelectClip(5);
  horse.SetAnimTime(1200);
  View grazing{"horse_grazing", D3DXVECTOR3(-375, 45, 7.354f), 70, 8, 33.8f, 2, 1.2f};
  Shoot(s, grazing, horseOnly, false);

  actors::Models bladeScene;
  bladeScene.blade = &blade;
  bladeScene.ribbon = &ribbon;
  bladeScene.crows = &crows;
  const Pose crowPoses[] = {{0, 3400}, {1, 1233}, {3, 450}, {5, 5600}};
  for (const Pose& p : crowPoses) {
    crows.SelectClip(p.clip);
    crows.SetAnimTime(p.ms);
    std::string name = "crows_clip" + std::to_string(p.clip);
    View v{name, bladeAt, 70, 8, 51, 2};
    EXPECT_GT(Shoot(s, v, bladeScene, false), 0.02) << name;
  }
  crows.SelectClip(1);
  crows.SetAnimTime(0);
  View crowClose{"crows_close", D3DXVECTOR3(232, 95, 64), 36, 4, 51, 3};
  Shoot(s, crowClose, bladeScene, false);
  crows.SelectClip(0);
  crows.SetAnimTime(3400);
  View crowFlight{"crows_flight", D3DXVECTOR3(205, 100, 60), 55, 6, 51, 2, 2.6f};
  Shoot(s, crowFlight, bladeScene, false);

  actors::Models bladeOnly;
  bladeOnly.blade = &blade;
  bladeOnly.ribbon = &ribbon;
  View close{"blade_close", D3DXVECTOR3(229, 88, 63), 34, 2, 51, 3};
  Shoot(s, close, bladeOnly, false);
  View bladeFull{"blade_full", D3DXVECTOR3(228.3f, 75, 64.2f), 80, 6, 51, 3};
  Shoot(s, bladeFull, bladeOnly, false);

  actors::Models night;
  // No darkness quad is drawn here. Night comes from the dark clear colour, the dimmed ground and
  // the 255 that Shoot hands to DrawModels.
  night.blade = &blade;
  night.ribbon = &ribbon;
  night.spot = &spot;
  View spotView{"spotlight_night", D3DXVECTOR3(225.4f, 90, 55.4f), 230, 40, 51, 2};
  EXPECT_GT(Shoot(s, spotView, night, true), 0.02);
  View spotNear{"spotlight_near", D3DXVECTOR3(226, 70, 58), 110, 10, 51, 2};
  Shoot(s, spotNear, night, true);

  actors::Models oakOnly;
  oakOnly.oak = &oak;
  // A rise of -100 puts the eye at height 130, looking up at the tree. At 900 it stands well
  // outside the ground disc of radius 400; the nearer view at 330 stands over it.
  View tree{"oak", D3DXVECTOR3(-533.7f, 230, 135.6f), 900, -100, 33.8f, 3};
  EXPECT_GT(Shoot(s, tree, oakOnly, false), 0.05);
  View treeNear{"oak_near", D3DXVECTOR3(-533.7f, 200, 135.6f), 330, -110, 33.8f, 2};
  Shoot(s, treeNear, oakOnly, false);

  // The cube map belongs to the device, so it is released first.
  if (s.env) s.env->Release();
  t.Release();
}

}  // namespace
