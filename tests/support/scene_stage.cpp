/*
 * Opens a full-screen Direct3D 8 device, puts it into a fixed starting state and draws frames that
 * end in a screenshot. Open comes first, because the drawing and camera methods call through
 * device without a null test. BaseStates writes the projection and Look the view; both live on the
 * device, where Project reads them back to map a world point to pixels. Extract needs only the
 * loaded archive.
 */
#include "scene_stage.h"

#include <cmath>
#include <cstdlib>

#include "MathHelpers.h"
#include "MediaAccess.h"
#include "MeshModel.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"

namespace wt {

// Each step builds on the one before: the device needs the window and the Direct3D object, and the
// stores need the device. On failure, what was already opened stays open until Close or the
// destruction of t.
bool SceneStage::Open(int w, int h) {
  width = w;
  height = h;
  if (!t.OpenWindow("scene_stage", "scene stage", WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, 0, 0, w, h)) return false;
  if (!t.OpenD3D()) return false;
  D3DPRESENT_PARAMETERS pp = PresentParameters(t.window, w, h, D3DFMT_X8R8G8B8, false, D3DFMT_D16);
  // Direct3D 8 accepts this interval only for full-screen devices; a windowed one must leave the
  // field at zero.
  pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  if (FAILED(t.CreateDevice(pp))) return false;
  device = t.device;
  BufferStore.SetDevice(device, t.window);
  TextureStore.SetDevice(t.d3d, device, D3DFMT_X8R8G8B8, t.window);
  LoadMediaResource(&archive, 453);
  BaseStates();
  // Look computes the frustum planes from the projection too, so BaseStates has to run before it.
  Look(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
  return archive.size > 0;
}

void SceneStage::Close() {
  // Textures belong to the device, so they go while it still exists.
  TextureStore.ReleaseAll();
  t.Release();
  device = nullptr;
}

void SceneStage::BaseStates() {
  IDirect3DDevice8* d = device;
  // These are only the factors: blending takes effect once drawing sets ALPHABLENDENABLE. Colour
  // is then added to the target, so source 0.5 with alpha 0.5 over 0.25 gives 0.5.
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // Stage 1 reads coordinate set 0, so both textures share one set in the vertex.
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
  d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  // With the alpha test enabled, pixels whose alpha is 48 of 255 or more are kept.
  d->SetRenderState(D3DRS_ALPHAREF, 0x30);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  for (DWORD st = 0; st < 2; ++st) {
    d->SetTextureStageState(st, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(st, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(st, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(st, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetTextureStageState(st, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  }
  d->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  d->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  D3DMATERIAL8 mat = {};
  mat.Diffuse = {1, 1, 1, 1};
  mat.Ambient = {0.85f, 0.85f, 0.85f, 1};
  mat.Specular = {0.8f, 0.8f, 0.8f, 1};
  mat.Power = 25;
  d->SetMaterial(&mat);
  const float e = 20 * 0.017453292f;
  const float az[2] = {225 * 0.017453292f, 385 * 0.017453292f};
  const D3DCOLORVALUE dif[2] = {{0.35f, 0.35f, 0.35f, 0}, {0.45f, 0.45f, 0.35f, 0}};
  for (DWORD i = 0; i < 2; ++i) {
    D3DLIGHT8 l = {};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = dif[i];
    l.Specular = {0.7f, 0.7f, 0.7f, 0};
    l.Ambient = {0.15f, 0.15f, 0.15f, 0};
    // The angles place the light in the sky, and the negation turns that position into the
    // direction in which the light travels. Light 0, at azimuth 225 and elevation 20 degrees,
    // gives about (0.66, -0.34, 0.66), so it shines downward.
    l.Direction = {-std::cos(az[i]) * std::cos(e), -std::sin(e), -std::sin(az[i]) * std::cos(e)};
    l.Range = 250;
    l.Attenuation0 = 0.5f;
    l.Attenuation1 = 0.01f;
    l.Attenuation2 = 0.0001f;
    d->SetLight(i, &l);
    d->LightEnable(i, TRUE);
  }
  D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  d->SetTransform(D3DTS_WORLD, &identity);
  const float zn = 0.05f, zf = 300.0f;
  // Starting from identity leaves _44 at 1, so w is the view depth plus 1. Depth 0.05 maps to 0,
  // and depth 300 to 300/301, just under 1. The fields of view are fixed angles and do not follow
  // width and height.
  D3DXMATRIX proj = identity;
  proj._11 = 1 / std::tan(0.942477763f / 2);
  proj._22 = 1 / std::tan(0.767944872f / 2);
  proj._33 = zf / (zf - zn);
  proj._34 = 1;
  proj._43 = -zn * zf / (zf - zn);
  d->SetTransform(D3DTS_PROJECTION, &proj);
  for (DWORD st = 0; st < 4; ++st) {
    d->SetTextureStageState(st, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(st, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  }
  // Depth testing and lighting start off; a draw callback that needs the depth buffer, or the
  // lights and material set above, has to turn them on itself.
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
}

void SceneStage::Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& at) {
  const D3DXVECTOR3 up(0, 1, 0);
  D3DXMATRIX view;
  LookAtViewMatrix(&view, &eye, &at, &up);
  // The plane extraction is handed the device, not the matrix, so VIEW must be set first. Changing
  // the projection later calls for another Look.
  device->SetTransform(D3DTS_VIEW, &view);
  ExtractFrustumPlanes(device, FrustumPlanes);
}

uint8_t* SceneStage::Extract(const char* name, uint32_t* size) {
  void* data = nullptr;
  uint32_t n = 0;
  // Any result but 1 counts as failure and leaves size untouched; size may be null.
  if (ExtractArchiveEntry(&data, &n, name, &archive, "kv") != 1) return nullptr;
  if (size) *size = n;
  return static_cast<uint8_t*>(data);
}

// Device states that draw changes carry over into the next frame. The screenshot is taken from the
// display, not the back buffer, so it relies on the last Present.
Picture SceneStage::Frames(const std::function<void(IDirect3DDevice8*)>& draw, const std::string& png, int frames,
                           D3DCOLOR clear) {
  for (int i = 0; i < frames; ++i) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    device->BeginScene();
    draw(device);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    Sleep(10);
  }
  return Screenshot(png);
}

bool SceneStage::Project(const D3DXVECTOR3& world, float* px, float* py) const {
  D3DXMATRIX view, proj, m;
  device->GetTransform(D3DTS_VIEW, &view);
  device->GetTransform(D3DTS_PROJECTION, &proj);
  MatrixMultiply(&m, &view, &proj);
  // The point is a row vector with an implied 1 as fourth component. Only x, y and w are needed
  // for the screen position, so the z column is skipped. With the BaseStates projection at 1024 x
  // 768, a point at view position (2, 0, 9) has w 10 and lands near pixel (713, 384).
  float x = world.x * m._11 + world.y * m._21 + world.z * m._31 + m._41;
  float y = world.x * m._12 + world.y * m._22 + world.z * m._32 + m._42;
  float w = world.x * m._14 + world.y * m._24 + world.z * m._34 + m._44;
  if (w <= 0) return false;
  *px = (x / w + 1) * 0.5f * width;
  *py = (1 - y / w) * 0.5f * height;
  return true;
}

}  // namespace wt
