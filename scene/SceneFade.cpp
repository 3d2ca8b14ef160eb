/*
 * Keeps one picture of the scene in a render-target texture and blends it over later frames.
 * Create and RestoreDeviceObjects both build the surfaces through CreateSurfaces, which sets
 * enabled only when both exist; Update, Render and BeginSnapshot do nothing without it. The scene
 * draws between BeginSnapshot and EndSnapshot, then calls Reset, which reads snapshotValid to
 * choose the starting alpha.
 */
#include "SceneFade.h"

#include "VertexBufferManager.h"
#include "d3dx8.h"

SceneFade TrackFade;

namespace {

constexpr UINT kTargetSize = 1024;

template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The fraction is dropped: alpha 127.5 puts 0x7F in the top byte. alpha must lie within 0..255 and
// rgb must leave its top byte clear.
DWORD Colour(float alpha, DWORD rgb) { return static_cast<DWORD>(static_cast<int>(alpha)) << 24 | rgb; }

}  // namespace

void SceneFade::Create(IDirect3DDevice8* device, D3DFORMAT colourFormat, D3DFORMAT depthFormat) {
  ReleaseSurfaces();  // a second Create replaces the first one's objects
  device_ = device;
  colourFormat_ = colourFormat;
  depthFormat_ = depthFormat;
  created_ = true;
  CreateSurfaces(device);
  if (!enabled) return;
  if (FAILED(BufferStore.CreateVertices(quadBuffer.id, kScreenVertexFvf, 4))) return;
  ScreenVertex* v = static_cast<ScreenVertex*>(BufferStore.LockVertices(quadBuffer.id));
  if (!v) return;
  // Texture corners in strip order: bottom left, top left, bottom right, top right.
  const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) v[i] = ScreenVertex(D3DXVECTOR3(0, 0, 0.99f), 0.5f, uv[i][0], uv[i][1], 0xFFFFFFFF);
  BufferStore.UnlockVertices(quadBuffer.id);
}

void SceneFade::CreateSurfaces(IDirect3DDevice8* device) {
  enabled = 0;
  size = 0;
  snapshotValid = 0;
  if (!device) return;
  D3DCAPS8 caps;
  UINT edge = kTargetSize;
  if (SUCCEEDED(device->GetDeviceCaps(&caps)) && caps.MaxTextureWidth < edge) edge = caps.MaxTextureWidth;
  if (FAILED(D3DXCreateTexture(device, edge, edge, 1, D3DUSAGE_RENDERTARGET, colourFormat_, D3DPOOL_DEFAULT,
                               &texture))) {
    texture = nullptr;
    return;
  }
  if (FAILED(device->CreateDepthStencilSurface(edge, edge, depthFormat_, D3DMULTISAMPLE_NONE, &depthSurface))) {
    depthSurface = nullptr;
    SafeRelease(texture);
    return;
  }
  // The texture may have been made smaller than asked.
  D3DSURFACE_DESC desc;
  // BeginSnapshot uses this edge for the viewport, so it must be the width really made.
  size = SUCCEEDED(texture->GetLevelDesc(0, &desc)) ? desc.Width : edge;
  enabled = 1;
}

void SceneFade::ReleaseSurfaces() {
  if (device_) {
    // A texture still bound to a stage keeps it alive across the Reset.
    IDirect3DBaseTexture8* bound = nullptr;
    if (SUCCEEDED(device_->GetTexture(0, &bound)) && bound) {
      if (bound == texture) device_->SetTexture(0, nullptr);
      // GetTexture added a reference; unreleased, it would keep the texture alive after
      // SafeRelease.
      bound->Release();
    }
  }
  SafeRelease(texture);
  SafeRelease(depthSurface);
  enabled = 0;
  size = 0;
  snapshotValid = 0;
}

void SceneFade::Reset() {
  if (fadeUp) {
    alpha = 0;
  } else {
    alpha = snapshotValid ? 255.0f : 0.0f;
  }
}

// At the scene's speed of 30, a fall from 255 takes 8.5 steps. The clamps matter because Colour
// shifts alpha into the top byte: -5 would come out almost opaque.
void SceneFade::Update(float step) {
  if (!enabled) return;
  if (fadeUp) {
    alpha += step * speed;
    if (alpha > 255) alpha = 255;
  } else {
    alpha -= step * speed;
    if (alpha < 0) alpha = 0;
  }
}

void SceneFade::Render(IDirect3DDevice8* device) {
  if (!enabled || !device) return;
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  BufferStore.WriteScreenQuad(quadBuffer.id, 0, 0, 1, 1, Colour(alpha, 0xFFFFFF), 0, 0, 1, 1);
  if (SUCCEEDED(BufferStore.BindVertices(0, quadBuffer.id))) {
    device->SetTexture(0, nullptr);
    // First pass: the frame is multiplied by 1 - alpha, and the quad's own colour is ignored. At
    // alpha 127 about half the frame remains, and the second pass adds the snapshot at about half
    // strength.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    BufferStore.WriteScreenQuad(quadBuffer.id, 0, 0, 1, 1,
                                Colour(alpha, DWORD(red) << 16 | DWORD(green) << 8 | DWORD(blue)), 0, 0, 1, 1);
    device->SetTexture(0, texture);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  }
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
}

void SceneFade::Release() {
  ReleaseSurfaces();
  // From here RestoreDeviceObjects does nothing until the next Create.
  created_ = false;
}

void SceneFade::ReleaseDeviceObjects() {
  ReleaseSurfaces();
  alpha = 0;
}

void SceneFade::RestoreDeviceObjects(IDirect3DDevice8* device) {
  if (!created_) return;
  ReleaseSurfaces();
  device_ = device;
  CreateSurfaces(device);
  // The new target holds no picture, so a fade cut short by the device reset is not resumed.
  alpha = 0;
}

bool SceneFade::BeginSnapshot(IDirect3DDevice8* device) {
  if (!enabled || !device || !texture || !depthSurface || snapshotSurface_) return false;
  // Cleared before anything can fail below, so that Reset does not fade from an older picture.
  snapshotValid = 0;
  if (FAILED(texture->GetSurfaceLevel(0, &snapshotSurface_))) {
    snapshotSurface_ = nullptr;
    return false;
  }
  if (FAILED(device->GetRenderTarget(&keptTarget_))) keptTarget_ = nullptr;
  if (FAILED(device->GetDepthStencilSurface(&keptDepth_))) keptDepth_ = nullptr;
  // Without the old target there would be no way back, so the snapshot is refused; a missing depth
  // surface is accepted and put back as null.
  if (!keptTarget_ || FAILED(device->SetRenderTarget(snapshotSurface_, depthSurface))) {
    SafeRelease(snapshotSurface_);
    SafeRelease(keptTarget_);
    SafeRelease(keptDepth_);
    return false;
  }
  keptViewport_ = BufferStore.viewport;
  BufferStore.viewport = {0, 0, size, size, 0.0f, 1.0f};
  return true;
}

void SceneFade::EndSnapshot(IDirect3DDevice8* device) {
  // snapshotSurface_ doubles as the mark of an open snapshot.
  if (!snapshotSurface_) return;
  if (device) device->SetRenderTarget(keptTarget_, keptDepth_);
  BufferStore.viewport = keptViewport_;
  SafeRelease(snapshotSurface_);
  SafeRelease(keptTarget_);
  SafeRelease(keptDepth_);
  snapshotValid = 1;
}
