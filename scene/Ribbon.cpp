/*
 * Simulates two cloth strips and draws them from vertex buffers that hold positions and texture
 * coordinates together. Create writes the texture coordinates, while each Update steps the cloth
 * and writes positions, so a new ribbon is not drawn until Update or UpdateVertices has run.
 */
#include "Ribbon.h"

#include "TextureManager.h"
#include "VertexBufferManager.h"

Ribbon RibbonA, RibbonB;

HRESULT Ribbon::Create(int cols, int rowCount, D3DXVECTOR3 origin, D3DXVECTOR3 step, float uScale, float vScale,
                       float uOffset, float vOffset, DWORD colour) {
  // Cleared first, so that a failed rebuild leaves the ribbon undrawn instead of drawing old
  // buffer contents.
  texCoordsWritten_ = positionsWritten_ = false;
  if (!Build(cols, rowCount, Vec3(origin.x, origin.y, origin.z), Vec3(step.x, step.y, step.z))) return E_INVALIDARG;
  HRESULT hr = BufferStore.CreateVertices(vertexBuffer.id, kLitVertexFvf, VertexCount());
  if (FAILED(hr)) return hr;
  SetTexCoords(uScale, vScale, uOffset, vOffset, colour);
  return S_OK;
}

void Ribbon::Update(float dt) {
  Step(dt);
  UpdateVertices();
}

void Ribbon::UpdateVertices() {
  if (VertexCount() == 0) return;
  auto* v = static_cast<LitVertexData*>(BufferStore.LockVertices(vertexBuffer.id));
  if (!v) return;
  WritePositions(v);
  BufferStore.UnlockVertices(vertexBuffer.id);
  positionsWritten_ = true;
}

void Ribbon::SetTexCoords(float uScale, float vScale, float uOffset, float vOffset, DWORD colour) {
  if (VertexCount() == 0) return;
  auto* v = static_cast<LitVertexData*>(BufferStore.LockVertices(vertexBuffer.id));
  if (!v) return;
  WriteTexCoords(v, uScale, vScale, uOffset, vOffset, colour);
  BufferStore.UnlockVertices(vertexBuffer.id);
  texCoordsWritten_ = true;
}

void Ribbon::Render(IDirect3DDevice8* device) {
  if (!texCoordsWritten_ || !positionsWritten_) return;
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  TextureStore.Bind(0, texture);
  // There are two triangles per grid cell: 4 by 4 points give 6 * 3 = 18 triangles for 9 cells.
  if (SUCCEEDED(BufferStore.BindVertices(0, vertexBuffer.id)))
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (2 * columns - 2) * (rows - 1));
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

void UpdateRibbonWind(float step) {
  // The wind is applied before either ribbon moves, and both advance by the step it returns.
  const float s = ApplyRibbonWind(RibbonA, RibbonB, step);
  RibbonA.Update(s);
  RibbonB.Update(s);
}
