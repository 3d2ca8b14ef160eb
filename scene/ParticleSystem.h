// Up to 500 camera-facing sprites that travel in straight lines, grow or
// shrink with age and fade out toward the end of their lives, drawn in one
// call (the falling lights in the beam, BeamParticles).
#pragma once

#include <windows.h>

#include <d3d8.h>

#include "VertexRecords.h"
#include "d3dx8.h"
#include "portable/ParticleSimulation.h"

class ParticleSystem : public ParticleSimulation {
 public:
  static constexpr int kBufferVertices = kMaxParticles * kVerticesPerParticle;

  ParticleSystem() = default;

  // Writes the template quad and creates the 3000-vertex buffer; the device is
  // not used. Returns the buffer store's result.
  HRESULT Create(IDirect3DDevice8* device);

  // Draws every live particle facing a camera of that yaw and pitch (degrees),
  // opacity scaled by alphaFactor (0..1). Leaves depth writes on, blending and
  // the alpha test off and DESTBLEND ONE.
  void Render(float yaw, float pitch, IDirect3DDevice8* device, float alphaFactor);

  TextureRef texture;
  ResourceId vertexBufferId;
};

// Scaling(sx, sy, 0) x RotationX(-pitch) x RotationY(90 - yaw); fills and
// returns out.
D3DXMATRIX* CameraFacingMatrix(D3DXMATRIX* out, float yaw, float pitch, float sx, float sy);

extern ParticleSystem BeamParticles;
