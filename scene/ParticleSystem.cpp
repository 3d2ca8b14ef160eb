/*
 * Draws simulated sprites from one vertex buffer that is refilled on each Render. Create writes
 * the template quad and makes the buffer; Render then has FillSprites write the live sprites into
 * it and issues a single draw call. Render selects the blend factors but does not enable blending
 * or the alpha test, so the caller turns those on before each call, because Render switches both
 * off at the end.
 */
#include "ParticleSystem.h"

#include <cstddef>

#include "TextureManager.h"
#include "VertexBufferManager.h"

ParticleSystem BeamParticles;

static_assert(sizeof(LitVertex) == sizeof(LitVertexData) && offsetof(LitVertex, colour) == offsetof(LitVertexData, colour) &&
                  offsetof(LitVertex, u) == offsetof(LitVertexData, u),
              "the scene's portable fills write LitVertex buffers");

D3DXMATRIX* CameraFacingMatrix(D3DXMATRIX* out, float yaw, float pitch, float sx, float sy) {
  CameraFacingRows(&out->_11, yaw, pitch, sx, sy);
  return out;
}

HRESULT ParticleSystem::Create(IDirect3DDevice8*) {
  WriteTemplate();
  return BufferStore.CreateVertices(vertexBufferId.id, kLitVertexFvf, kBufferVertices);
}

void ParticleSystem::Render(float yaw, float pitch, IDirect3DDevice8* device, float alphaFactor) {
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHAREF, 100);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);

  // A failed lock leaves n at 0: nothing is drawn, yet the closing states are still set.
  int n = 0;
  if (void* locked = BufferStore.LockVertices(vertexBufferId.id)) {
    n = FillSprites(yaw, pitch, alphaFactor, static_cast<LitVertexData*>(locked), kBufferVertices);
    BufferStore.UnlockVertices(vertexBufferId.id);
  }
  if (n > 0 && SUCCEEDED(BufferStore.BindVertices(0, vertexBufferId.id))) {
    TextureStore.Bind(0, texture);
    // Each sprite is two triangles, so a full 500 make 1000 triangles from 3000 vertices.
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2 * n);
  }

  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
}
