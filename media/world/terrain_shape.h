// The shape and colours of the scene's ground, for every generator that must
// fit it: the terrain file samples TerrainHeight on its 40 x 40 lattice; the sky,
// the trees and the camera paths read the same function (or LatticeHeight, the
// surface the saver actually draws and queries).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/paint.h"

namespace media {
namespace world {

// The lattice: 40 x 40 points over 1200 x 1200 units, column c at
// x = -600 + c * cell, row r at z = 600 - r * cell.
constexpr int kColumns = 40;
constexpr int kRows = 40;
constexpr double kSize = 1200.0;
constexpr double kCell = kSize / (kColumns - 1);
inline double ColumnX(int c) { return -kSize / 2 + c * kCell; }
inline double RowZ(int r) { return kSize / 2 - r * kCell; }

// Landmarks the ground is shaped around (x, z) and their ground heights.
constexpr double kMeadowY = 33.8;   // under the horse's hooves and the oak's trunk
constexpr double kKnollY = 51.0;    // plateau round the beam axis and the blade
constexpr double kHorseX = -422.248, kHorseZ = 7.354;
constexpr double kOakX = -533.706, kOakZ = 135.629;
constexpr double kKnollX = 226.8, kKnollZ = 59.8;  // between the beam axis and the blade

namespace detail {
// 0 inside r0, 1 beyond r1, smooth between.
inline double Ramp(double d, double r0, double r1) { return Smooth(r0, r1, d); }
inline double Dist(double x, double z, double cx, double cz) { return std::hypot(x - cx, z - cz); }
}  // namespace detail

// Ground height at world (x, z); defined everywhere (beyond the lattice the rim
// keeps rising), smooth, with slopes below
// 0.25 in the meadows and the grass (the outermost cells of the rim reach
// about 1.2).
inline double TerrainHeight(double x, double z) {
  using detail::Dist;
  using detail::Ramp;
  // Rolling meadow: a broad swell toward the east and low, wide undulations.
  double h = kMeadowY + 4.0 + 6.0 * Smooth(-250, 250, x) - 3.0 * Smooth(-100, 400, z);
  h += 9.0 * (Fbm2(x / 420.0 + 3.1, z / 420.0 + 7.7, 911, 3) - 0.5);
  // A shallow hollow in the south, between the two grass fields.
  const double hollow = Dist(x, z, 40.0, -330.0);
  h -= 38.0 * std::exp(-(hollow * hollow) / (2 * 150.0 * 150.0));
  // Level ground under the horse and the oak, one meadow between them.
  const double horse = Dist(x, z, kHorseX, kHorseZ), oak = Dist(x, z, kOakX, kOakZ);
  const double west = std::min(Ramp(horse, 110, 240), Ramp(oak, 60, 200));
  h = kMeadowY + (h - kMeadowY) * west;
  // The rim: the ground rises toward the border on every side, hiding it; it
  // starts a little later behind the oak, whose trunk stands near the border.
  const double edge = std::max(std::fabs(x), std::fabs(z));
  const double rim = Ramp(edge, 370, 700) * Ramp(oak, 40, 240) * Ramp(horse, 60, 240);
  // Its crest rises and falls along the border, with knolls and saddles, so
  // that its line against the sky is not one even curve.
  const double crest = 0.75 + 0.5 * Fbm2(x / 260.0 + 5.0, z / 260.0 - 2.0, 733, 3);
  h += 140.0 * crest * rim * rim + 30.0 * rim * (Fbm2(x / 110.0, z / 110.0, 377, 3) - 0.5);
  // The knoll: a flat top round the blade and the light pool, falling gently.
  const double knoll = Dist(x, z, kKnollX, kKnollZ);
  const double top = 1.0 - Ramp(knoll, 95, 270);
  h = h + (kKnollY - h) * top;
  return h;
}

// The height the saver finds on the lattice sampled from TerrainHeight: planar
// over the two halves of each cell split from (c, r) to (c + 1, r + 1), as the
// height lookup does (the drawn mesh alternates the diagonal; the ground under
// objects is level, so both agree there). Clamped to the lattice.
inline double LatticeHeight(double x, double z) {
  double fc = (x + kSize / 2) / kCell, fr = (kSize / 2 - z) / kCell;
  int c = std::clamp(int(std::floor(fc)), 0, kColumns - 2);
  int r = std::clamp(int(std::floor(fr)), 0, kRows - 2);
  double u = std::clamp(fc - c, 0.0, 1.0), v = std::clamp(fr - r, 0.0, 1.0);
  auto y = [](int cc, int rr) { return double(float(TerrainHeight(ColumnX(cc), RowZ(rr)))); };
  double h00 = y(c, r), h11 = y(c + 1, r + 1);
  if (u < v) return h00 + (y(c, r + 1) - h00) * v + (h11 - y(c, r + 1)) * u;  // lower-left half
  return h00 + (y(c + 1, r) - h00) * u + (h11 - y(c + 1, r)) * v;             // upper-right half
}

// Ground colours (linear 0..1 RGB as painted in Ground.jpg): the meadow grass,
// the bare earth of its patches, and the average of the whole texture, which is
// the colour the ground takes in the distance.
constexpr Colour kMeadowGreen{0.38, 0.52, 0.20};
constexpr Colour kEarthBrown{0.45, 0.36, 0.24};
constexpr Colour kGroundAverage{0.38, 0.52, 0.18};
// The far ground as the scene draws it by day (the terrain's lighting on the
// average texture colour), for pictures that continue it, such as the sky's
// distant land.
constexpr Colour kGroundDrawn{0.35, 0.48, 0.17};

}  // namespace world
}  // namespace media
