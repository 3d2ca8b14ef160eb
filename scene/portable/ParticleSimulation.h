// The particle sprites' state and per-frame work without a device: emission
// into fixed slots, straight-line travel, and the camera-facing quads of the
// live particles written into a vertex array.
#pragma once

#include "portable/LitVertexData.h"
#include "portable/Vec3.h"

struct Particle {
  Vec3 position;
  float speed = 0;  // world units per step along direction
  Vec3 direction;   // not normalised
  unsigned char alive = 0;
  float age = 0;        // steps since emission
  float life = 0;       // steps the particle lives
  float alpha = 0;      // opacity 0..255 before fading
  float fadeStart = 0;  // age from which the opacity falls to 0 at life
  float size = 0;       // current half-size, written by the sprite fill
  float startSize = 0;
  float endSize = 0;
};

// Scaling(sx, sy, 0) x RotationX(-pitch) x RotationY(90 - yaw), angles in
// degrees, as a row-major 4 x 4 matrix in the D3DX row-vector convention
// (translation row 0). A quad in the z = 0 plane turned by it faces a camera
// with that yaw and pitch.
void CameraFacingRows(float m[16], float yaw, float pitch, float sx, float sy);

class ParticleSimulation {
 public:
  static constexpr int kMaxParticles = 500;
  static constexpr int kVerticesPerParticle = 6;

  // The unit quad as two triangles, normal (0, 0, 1), white.
  void WriteTemplate();

  // Starts one particle in the first free slot. Returns false, and starts
  // nothing, when every slot is in use or life is not above 0.
  bool Emit(float x, float y, float z, float dirX, float dirY, float dirZ, float speed, float startSize,
            float endSize, float life, float alpha, float fadeStart);

  // Moves and ages every live particle by dt steps; one whose age is then above
  // its life is freed.
  void Update(float dt);

  // Writes six vertices per live particle, in slot order, into out (room for
  // capacity vertices): the template quad sized by age and turned toward the
  // camera, grey and opacity c in all four colour channels. Sets size and
  // liveCount; returns the number of particles written.
  int FillSprites(float yaw, float pitch, float alphaFactor, LitVertexData* out, int capacity);

  Particle particles[kMaxParticles];
  int liveCount = 0;  // particles written by the last fill
  LitVertexData templateVertices[kVerticesPerParticle];
};
