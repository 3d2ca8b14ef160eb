/*
 * Turns frame steps, random draws and points into values the scene director can use. The two step
 * functions keep no state of their own: the caller holds the accumulators and passes them back
 * each frame. They share the scene's random sequence, so the frame on which one draws shifts what
 * the other gets.
 */
#include "portable/SceneScript.h"

#include <cmath>

#include "portable/SceneRandom.h"

bool FadeDelayStep(float& accumulator, float& threshold, float step) {
  accumulator += step;
  if (accumulator > threshold) {
    accumulator = 0;
    threshold = 30 + 10 * RandomUnit();
  }
  return accumulator > 2.0f;
}

bool EmissionStep(float& accumulator, float step, ParticleEmission* out) {
  accumulator += step;
  if (!(accumulator > 1.25f)) return false;
  // One statement per draw fixes their order, so a given seed repeats the same particle.
  float angle = 360 * RandomUnit() * kDegreesToRadians;
  float life = 260 + 32 * RandomUnit();
  float size = 0.05f + 1.25f * RandomUnit();
  float driftX = (RandomUnit() - 0.5f) * 0.15f;
  float driftZ = (RandomUnit() - 0.5f) * 0.15f;
  *out = ParticleEmission{225.4f + 15 * std::cos(angle), 274.5f, 55.4f + 15 * std::sin(angle),
                          driftX, -1, driftZ,
                          1,
                          size, 0.5f * size,
                          life,
                          255,
                          0.75f * life};
  accumulator = 0;
  return true;
}

bool EyeAtTargetAngles(const Vec3& point, const Vec3& target, float* yaw, float* pitch) {
  Vec3 d = point - target;
  float length = Length(d);
  if (!(length > 0) || !std::isfinite(length)) return false;
  d *= 1 / length;
  // Rounding can leave y slightly past 1 or -1, where asin would give NaN.
  float y = d.y < -1 ? -1 : d.y > 1 ? 1 : d.y;
  *pitch = std::asin(y) / kDegreesToRadians;
  // Straight along z the yaw is 90 or 270 (atan's quarter), not 0; straight up
  // or down it stays 0.
  float a = d.z > 0 ? 90.0f : d.z < 0 ? 270.0f : 0.0f;
  if (d.x != 0) {
    a = std::atan(d.z / d.x) / kDegreesToRadians;
    // atan covers only -90 to 90, so the signs pick the quarter: d = (-1, 0, 1) gives -45, then
    // 135.
    if (d.x < 0)
      a += 180;
    else if (d.z < 0)
      a += 360;
  }
  *yaw = a;
  return true;
}

Vec3 LookDirection(float yawDegrees, float pitchDegrees) {
  float y = yawDegrees * kDegreesToRadians, p = pitchDegrees * kDegreesToRadians;
  return {std::cos(y) * std::cos(p), std::sin(p), std::sin(y) * std::cos(p)};
}
