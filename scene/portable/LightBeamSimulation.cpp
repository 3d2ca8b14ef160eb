/*
 * Runs a fixed set of upright quads around one axis, each fading in and out over its own life.
 * SpawnAll starts them, Age counts their lives down and respawns or retires them, and the two
 * static functions derive brightness and vertices from a slab's state. Clearing respawn lets the
 * beam die out slab by slab.
 */
#include "portable/LightBeamSimulation.h"

#include <cmath>

#include "portable/SceneRandom.h"

namespace {
constexpr float kDegrees = 0.017453292f;
}  // namespace

void LightBeamSimulation::Spawn(LightBeamSlab& slab, float top) {
  // Three equally weighted cases if the pick is even: the left half of the texture, the right half
  // or its full width, kept 0.01 off the outer borders.
  switch (RandomPick(3)) {
    case 0:
      slab.uA = 0.01f;
      slab.uB = 0.5f;
      break;
    case 1:
      slab.uA = 0.5f;
      slab.uB = 0.99f;
      break;
    default:
      slab.uA = 0.01f;
      slab.uB = 0.99f;
      break;
  }
  slab.top = top;
  // The vertices depend on the columns and the top just set, so those in the buffer are now stale.
  slab.geometryPending = 1;
}

void LightBeamSimulation::SpawnAll() {
  respawn = 1;
  liveCount = 0;
  for (int i = 0; i < kSlabs; ++i) {
    LightBeamSlab& s = slabs[i];
    ++liveCount;
    s.alive = 1;
    s.angle = 36.0f * i;
    s.life = 50.0f * RandomUnit();
    s.remaining = s.life;
    Spawn(s, kInitTop);
  }
}

void LightBeamSimulation::Age(float dt) {
  for (LightBeamSlab& s : slabs) {
    if (!s.alive) continue;
    s.remaining -= dt;
    if (s.remaining < 0) {
      if (respawn) {
        s.life = 30.0f + 20.0f * RandomUnit();
        s.remaining = s.life;
        Spawn(s, kRespawnTop);
      } else {
        s.alive = 0;
        --liveCount;
      }
    }
  }
}

int LightBeamSimulation::GreyLevel(const LightBeamSlab& s, float alphaFactor) {
  if (!(s.life > 0)) return 0;
  int g;
  // With a life of 40, 30 steps left give 10 x 2 / 40 x 55 = 27 after truncation, and so do 10
  // left; 20 left take the other branch and give the full 55.
  if (s.remaining > s.life / 2)
    g = static_cast<int>((s.life - s.remaining) * 2 / s.life * 55);
  else
    g = static_cast<int>(s.remaining * 2 / s.life * 55);
  return static_cast<int>(g * alphaFactor);
}

void LightBeamSimulation::SlabVertices(const LightBeamSlab& s, LitVertexData out[4]) {
  // The angle is divided by the degree factor, not multiplied: the ten slabs
  // come out in ten unrelated orientations round the axis.
  const float t = (s.angle + 90.0f) / kDegrees;
  const float ex = std::cos(t), ez = std::sin(t);
  // Half widths: the first pair is the top edge, 60 wide, the second the foot, 84 wide, so the
  // slab broadens downwards.
  const float half[4] = {30, -30, 42, -42};
  for (int k = 0; k < 4; ++k) {
    LitVertexData& v = out[k];
    v.x = kAxisX + half[k] * ex;
    v.y = k < 2 ? s.top : kFoot;
    v.z = kAxisZ + half[k] * ez;
    v.nx = 0;
    v.ny = 0;
    v.nz = 1;
    v.colour = 0xFFFFFFFFu;
    v.u = (k % 2 == 0) ? s.uA : s.uB;
    v.v = k < 2 ? 0.01f : 0.99f;
  }
}
