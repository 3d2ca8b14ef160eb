// Where the scene places each model, and the shared frame of the blade, the
// ribbon mesh and the crows (one box, one position, one turn).
#pragma once

#include "models/model_kit.h"

namespace media {
namespace model {

// Crows, blade and ribbon mesh: fit height 164.8, turn 170.55 degrees. All three
// carry the same invisible box, so the fit scale is 1.
constexpr double kBladeBoxHalfY = 82.4;
constexpr double kBladeBoxHalfXZ = 640.0;
inline Placement BladeFrame() {
  return Placement{-0.98643, 0.164187, V3(222.475, 60.8652, 62.9201), V3(0, 0, 0), 1.0};
}
inline Mesh BladeBox() {
  return BoundsMesh(V3(-kBladeBoxHalfXZ, -kBladeBoxHalfY, -kBladeBoxHalfXZ),
                    V3(kBladeBoxHalfXZ, kBladeBoxHalfY, kBladeBoxHalfXZ));
}

// Spotlight: fit height 521.9, no turn.
constexpr double kSpotBoxHalfY = 521.9 / 2;
inline Placement SpotFrame() { return Placement{1, 0, V3(222.475, -43.8652, 62.9201), V3(0, 0, 0), 1.0}; }

// Horse: fit height 92, turn 89.55 degrees; model y 0 is the ground (world 33.8),
// the horse faces model +z (world +x, toward the blade).
constexpr double kHorseHeight = 92.0;
inline Placement HorseFrame() {
  return Placement{0.00785366, 0.99997, V3(-422.248, 79.8004, 7.354), V3(0, kHorseHeight / 2, 0), 1.0};
}

// Oak: fit height 521.9, turn -124.65 degrees.
constexpr double kOakHeight = 521.9;
inline Placement OakFrame() {
  return Placement{-0.568565, -0.822646, V3(-533.706, 214.096, 135.629), V3(0, kOakHeight / 2, 0), 1.0};
}

// World landmarks the models are built around.
constexpr double kBladeGroundY = 51.0;        // plateau round the blade and the beam
const V3 kBeamAxis(225.4, 0, 55.4);            // x, z of the beam axis
const V3 kSwordAxis(228.3, 0, 64.2);           // x, z where the blade stands
const V3 kRibbonPin(228.3, 88.55, 60.87);      // top of the cloth's pinned column
constexpr double kRibbonPinHeight = 1.875;     // 16 rows of 0.125

// The blade's hilt (world y), shared with the crows that perch on it.
constexpr double kBladeTipY = 18.0, kGuardBottomY = 82.6, kGripBottomY = 85.0, kGripTopY = 100.5;
constexpr double kGuardHalfLength = 13.0;       // along world x from the sword axis
constexpr double kPommelRadius = 3.25, kPommelRimHalfDepth = 1.35;
constexpr double kPommelCentreY = kGripTopY + 3.3;
// Centre line and half height of the guard bar at x (from the sword axis).
inline double GuardCentreY(double x) {
  double e = std::fabs(x) / kGuardHalfLength;
  return 83.8 - 1.4 * std::pow(e, 2.5);
}
inline double GuardHalfHeight(double x) {
  double e = 1 - std::fabs(x) / kGuardHalfLength;
  return 1.25 + 0.35 * e * e;
}
inline double GuardHalfDepth(double x) {
  double e = 1 - std::fabs(x) / kGuardHalfLength;
  return 1.0 + 0.8 * e * e;
}

}  // namespace model
}  // namespace media
