/*
 * Draws a set of textured slabs whose brightness changes over their lives. Init spawns them and
 * Update ages them; both then write the geometry of slabs marked pending, so a slab gets its shape
 * once per spawn while Render rewrites only its four colours. CreateBuffers has to come first,
 * since the later steps lock those buffers.
 */
#include "LightBeam.h"

#include "TextureManager.h"
#include "VertexBufferManager.h"

LightBeam SpotBeam;

HRESULT LightBeam::CreateBuffers(IDirect3DDevice8*) {
  HRESULT result = S_OK;
  for (LightBeamSlab& s : slabs) {
    HRESULT hr = BufferStore.CreateVertices(s.vertexBufferId, kLitVertexFvf, kBufferVertices);
    // The loop goes on after a failure so that the remaining slabs still get buffers.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

void LightBeam::Init(float, float, float) {
  SpawnAll();
  WritePendingGeometry();
}

void LightBeam::Update(float dt, float, float, float) {
  Age(dt);
  WritePendingGeometry();
}

void LightBeam::WritePendingGeometry() {
  for (LightBeamSlab& s : slabs) {
    if (!s.geometryPending) continue;
    auto* v = static_cast<LitVertexData*>(BufferStore.LockVertices(s.vertexBufferId));
    if (!v) continue;
    SlabVertices(s, v);
    BufferStore.UnlockVertices(s.vertexBufferId);
    s.geometryPending = 0;
  }
}

void LightBeam::Render(IDirect3DDevice8* device, float alphaFactor) {
  TextureStore.Bind(0, texture);
  device->SetVertexShader(kLitVertexFvf);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  for (LightBeamSlab& s : slabs) {
    if (!s.alive || s.geometryPending) continue;
    const DWORD g = static_cast<DWORD>(GreyLevel(s, alphaFactor));
    auto* v = static_cast<LitVertexData*>(BufferStore.LockVertices(s.vertexBufferId));
    if (!v) continue;
    // Fading works through grey, with alpha held at 255: level 128 gives 0xFF808080.
    for (int k = 0; k < 4; ++k) v[k].colour = 0xFF000000u | g << 16 | g << 8 | g;
    BufferStore.UnlockVertices(s.vertexBufferId);
    if (FAILED(BufferStore.BindVertices(0, s.vertexBufferId))) continue;
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  }
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}
