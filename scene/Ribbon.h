// The two cloth ribbons by the blade (RibbonA, RibbonB) and the gusting wind
// that drives them once per frame.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include "VertexRecords.h"
#include "d3dx8.h"
#include "portable/RibbonCloth.h"

class Ribbon : public RibbonCloth {
 public:
  Ribbon() = default;

  // Builds the grid, the springs and the vertex buffer, then writes texture
  // coordinates and colours. The caller then marks the fixed particles and
  // fills texture. Fails with E_INVALIDARG for a grid below 4 x 4 (the ribbon
  // stays empty and draws nothing), or with the buffer store's result.
  HRESULT Create(int columns, int rows, D3DXVECTOR3 origin, D3DXVECTOR3 step, float uScale, float vScale,
                 float uOffset, float vOffset, DWORD colour);
  // One simulation step of length dt, then UpdateVertices.
  void Update(float dt);
  // Writes the current positions into the vertex buffer.
  void UpdateVertices();
  // Writes texture coordinates and colour of every vertex.
  void SetTexCoords(float uScale, float vScale, float uOffset, float vOffset, DWORD colour);
  // Draws the ribbon, both sides; lighting, blending and stage states are the
  // caller's.
  void Render(IDirect3DDevice8* device);

  ResourceId vertexBuffer;
  TextureRef texture;

 private:
  // A ribbon is drawn once both its texture coordinates and its positions
  // have reached the buffer.
  bool texCoordsWritten_ = false;
  bool positionsWritten_ = false;
};

extern Ribbon RibbonA, RibbonB;

// The per-frame wind and simulation of both ribbons; step is the frame time in
// steps of 100 ms. The gust state is GustActive and GustTimer.
void UpdateRibbonWind(float step);
