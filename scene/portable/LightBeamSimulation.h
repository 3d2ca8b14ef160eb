// The light beam's slabs without a device: their lives, respawns with new
// texture columns, geometry and brightness.
#pragma once

#include "portable/LitVertexData.h"

struct LightBeamSlab {
  float angle = 0;      // 36 x the slab's index, degrees
  float width = 0;      // not read
  float life = 0;       // steps
  float remaining = 0;  // steps of life left
  unsigned char alive = 0;
  int vertexBufferId = -1;  // buffer of kBufferVertices LitVertex; the first four are drawn
  // Set at each spawn: the texture columns and the top height of the
  // geometry, and whether the geometry still has to reach the buffer.
  float uA = 0, uB = 0;
  float top = 0;
  unsigned char geometryPending = 0;
};

class LightBeamSimulation {
 public:
  static constexpr int kSlabs = 10;
  static constexpr int kBufferVertices = 144;
  static constexpr float kAxisX = 225.4f, kAxisZ = 55.4f;
  static constexpr float kInitTop = 374.5f, kRespawnTop = 370.5f, kFoot = 50.5f;

  // Every slab alive with a life of 0 to 50 steps, spawned with the Init top.
  void SpawnAll();
  // Ages every live slab by dt; one whose remaining life goes below 0 is
  // spawned again (new life of 30 to 50 steps, new columns, the respawn top)
  // while respawn is set, otherwise dies.
  void Age(float dt);

  // The slab's grey level 0..55 (rising to the peak at half its life, then
  // falling), scaled by alphaFactor; 0 for a slab whose life is not above 0.
  static int GreyLevel(const LightBeamSlab& slab, float alphaFactor);
  // The four strip vertices of the slab, white.
  static void SlabVertices(const LightBeamSlab& slab, LitVertexData out[4]);

  LightBeamSlab slabs[kSlabs];
  int liveCount = 0;
  unsigned char respawn = 0;

 private:
  static void Spawn(LightBeamSlab& slab, float top);
};
