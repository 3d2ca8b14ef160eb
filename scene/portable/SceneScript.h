// Arithmetic of the scene director that needs no device: the fade's delay, the
// particle emission round the beam, the eye-at-target camera angles and the
// look direction. Random numbers come from the scene's random source.
#pragma once

#include "portable/Vec3.h"

// Degrees to radians, as the scene converts them.
constexpr float kDegreesToRadians = 0.017453292f;

// One frame of the fade's delay: accumulator += step; past the threshold it
// starts again from 0 with a new threshold of 30 + 10 r steps. True when the
// fade may move this frame (more than 2 steps since the restart).
bool FadeDelayStep(float& accumulator, float& threshold, float step);

// The arguments of one ParticleSystem::Emit.
struct ParticleEmission {
  float x, y, z;
  float dirX, dirY, dirZ;
  float speed;
  float startSize, endSize;
  float life;
  float alpha;
  float fadeStart;
};

// One frame of the emission: accumulator += step; above 1.25 steps one
// particle starts on the ring of radius 15 round the beam's axis at height
// 274.5 (five draws: angle, life, size, the two sideways drifts) and the
// accumulator starts again from 0. True with *out filled when one starts.
bool EmissionStep(float& accumulator, float step, ParticleEmission* out);

// The camera of an eye-at-target track: the eye stands at target and looks at
// point. Writes pitch and yaw in degrees (yaw in [0, 360)); false, with both
// left as they were, when the point coincides with the target.
bool EyeAtTargetAngles(const Vec3& point, const Vec3& target, float* yaw, float* pitch);

// The unit look direction of yaw and pitch (degrees):
// (cos Y cos P, sin P, sin Y cos P).
Vec3 LookDirection(float yawDegrees, float pitchDegrees);
