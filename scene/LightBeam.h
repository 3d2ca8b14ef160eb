// The cone of light under the spotlight: ten crossed vertical slabs round one
// axis, each fading in and out over its life and then spawned again with a new
// part of the texture (SpotBeam).
#pragma once

#include <windows.h>

#include <d3d8.h>

#include "VertexRecords.h"
#include "portable/LightBeamSimulation.h"

class LightBeam : public LightBeamSimulation {
 public:
  LightBeam() = default;

  // Creates each slab's buffer; the device is not used. Returns the first
  // failure of the buffer store, or S_OK.
  HRESULT CreateBuffers(IDirect3DDevice8* device);
  // Spawns all ten slabs; the arguments are not used (the axis is fixed).
  void Init(float, float, float);
  // Ages the slabs by dt steps; the eye position is not used.
  void Update(float dt, float eyeX, float eyeY, float eyeZ);
  // Draws every live slab, brightness scaled by alphaFactor (0..1), both sides.
  void Render(IDirect3DDevice8* device, float alphaFactor);

  TextureRef texture;

 private:
  // Writes the geometry of the slabs spawned since the last write; a slab
  // whose buffer cannot be locked keeps it pending and is not drawn.
  void WritePendingGeometry();
};

extern LightBeam SpotBeam;
