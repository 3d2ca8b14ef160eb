#include "sky/sky_look.h"

#include <algorithm>
#include <cmath>

#include "world/terrain_shape.h"

namespace media {
namespace sky {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Noise on the circle of azimuths: periodic in a, so the horizon closes up.
double RingNoise(double a, double frequency, uint32_t seed, int octaves) {
  return Fbm2(std::cos(a) * frequency + 11.0, std::sin(a) * frequency - 5.0, seed, octaves);
}

// The far land's colour (the ground's own colour from afar, as the lit terrain
// shows it) and the haze of the horizon.
const Colour kFarMeadow = world::kGroundAverage * 0.92;
const Colour kFarForest{0.20, 0.29, 0.14};
const Colour kHazeAway{0.66, 0.73, 0.82};
const Colour kHazeSun{0.96, 0.84, 0.64};
const Colour kZenith{0.17, 0.34, 0.66};
const Colour kSunWarm{1.0, 0.80, 0.52};

// Elevation (radians) of the crest of a ridge line at azimuth a.
double RidgeCrest(double a, int layer) {
  if (layer == 0) {  // distant mountains, blue with haze
    double n = RingNoise(a, 2.2, 4101, 6);
    double peaks = std::pow(Clamp01((n - 0.36) / 0.3), 1.3);
    return (1.0 + 6.5 * peaks) * kDeg;
  }
  if (layer == 1) {  // rolling hills nearer in
    double n = RingNoise(a, 3.7, 4202, 5);
    return (0.6 + 4.2 * Clamp01((n - 0.25) / 0.55)) * kDeg;
  }
  double n = RingNoise(a, 7.5, 4303, 5);  // the nearest wooded rise
  return (0.25 + 2.4 * Clamp01((n - 0.3) / 0.5)) * kDeg;
}

// Fbm2 with a fractional number of octaves: the last one fades in, so the
// detail changes smoothly with the distance of the cloud layer.
double FbmFaded(double x, double y, uint32_t seed, double octaves) {
  double sum = 0, amp = 0.5;
  for (int o = 0; o < 6; ++o, x *= 2.1, y *= 2.1, amp *= 0.5) {
    // A missing octave counts at its mean, so brightness does not change with detail.
    const double w = std::clamp(octaves - o, 0.0, 1.0);
    sum += amp * (w > 0 ? w * Noise2(x, y, seed + o * 7) + (1 - w) * 0.5 : 0.5);
  }
  return sum;
}

Colour Haze(double cosSun) {
  // Warm toward the sun, cool away from it.
  double w = std::pow((1 + cosSun) / 2, 5);
  return Mix(kHazeAway, kHazeSun, w);
}

Colour Clouds(const Dir& d, const Dir& s, double cosSun, const Colour& sky, double texelAngle) {
  if (d.y <= 0.004) return sky;
  // A cloud layer: the direction meets a plane above the land.
  const double k = 1.0 / (d.y + 0.035);
  const double px = d.x * k * 1.35, pz = d.z * k * 1.35;
  // Finer octaves only where a texel can show them, fading in smoothly.
  const double footprint = texelAngle * k * k * 1.35;
  const double octaves = std::clamp(std::log(1.0 / (2.2 * footprint)) / std::log(2.1), 2.0, 6.0);
  const double wx = Fbm2(px * 0.55 + 3.0, pz * 0.55 - 2.0, 5101, 3);
  const double wz = Fbm2(px * 0.55 - 7.0, pz * 0.55 + 1.0, 5202, 3);
  const double qx = px + 1.4 * wx, qz = pz + 1.4 * wz;
  const double n = FbmFaded(qx, qz, 5303, octaves);
  // Fair-weather cumulus: patches with sky between, thinning near the sun.
  const double coverage = 0.52 + 0.07 * std::pow((1 + cosSun) / 2, 8);
  double density = Smooth(coverage, coverage + 0.16, n);
  density *= Smooth(0.004, 0.10, d.y);
  if (density <= 0) return sky;
  // Light from the sun's side: a sample nearer the sun that is denser shades this one.
  const double sl = std::hypot(s.x, s.z);
  const double n2 = FbmFaded(qx + s.x / sl * 0.09, qz + s.z / sl * 0.09, 5303, octaves);
  const double shade = Clamp01(0.5 + (n - n2) * 6.0);
  const double thick = Smooth(coverage, coverage + 0.35, n);
  Colour lit = Mix(Colour{0.97, 0.95, 0.92}, Colour{1.0, 0.86, 0.66}, std::pow((1 + cosSun) / 2, 4));
  Colour dark = Mix(Colour{0.56, 0.60, 0.70}, Colour{0.70, 0.60, 0.55}, std::pow((1 + cosSun) / 2, 4));
  Colour c = Mix(dark, lit, 0.25 + 0.75 * shade * (1 - 0.45 * thick));
  // Silver edges toward the sun, haze toward the horizon.
  c = c + kSunWarm * (0.35 * std::pow(Clamp01(cosSun), 24) * (1 - thick));
  c = Mix(c, Haze(cosSun), 0.55 * (1 - Smooth(0.0, 0.25, d.y)));
  return Mix(sky, c, density * 0.95);
}

}  // namespace

Dir SunDirection() {
  const double a = kSunAzimuth * kDeg, e = kSunElevation * kDeg;
  return {std::cos(e) * std::cos(a), std::sin(e), std::cos(e) * std::sin(a)};
}

Colour SkyColour(double x, double y, double z, double texelAngle) {
  const double len = std::sqrt(x * x + y * y + z * z);
  const Dir d{x / len, y / len, z / len};
  const Dir s = SunDirection();
  const double cosSun = std::clamp(d.x * s.x + d.y * s.y + d.z * s.z, -1.0, 1.0);
  const double gamma = std::acos(cosSun);  // angle from the sun
  const double elevation = std::asin(std::clamp(d.y, -1.0, 1.0));
  const double azimuth = std::atan2(d.z, d.x);
  const double aa = std::max(texelAngle, 1e-4);

  // The open sky: deep blue overhead, pale and hazy at the horizon, warm round
  // the sun.
  const double up = std::max(d.y, 0.0);
  Colour sky = Mix(kZenith, Haze(cosSun), std::pow(1 - up, 3.2));
  sky = sky + kSunWarm * (0.55 * std::exp(-gamma / 0.10) + 0.22 * std::exp(-gamma / 0.45));
  sky = Clouds(d, s, cosSun, sky, aa);
  // The sun's disc, half a degree across, and its bright core glow.
  const double disc = 1 - Smooth(0.0045 - aa, 0.0045 + aa, gamma);
  sky = Mix(sky, Colour{1.0, 0.98, 0.92}, disc);
  sky = sky + Colour{1.0, 0.95, 0.82} * (0.5 * std::exp(-gamma / 0.018));

  // The land: three ridge lines, farther ones paler with haze. The nearest one
  // stands on the far plain, which continues below the horizon in the
  // terrain's colours, clearer the steeper one looks down.
  Colour out = sky;
  const Colour haze = Haze(cosSun);
  const double backlit = std::pow((1 + cosSun) / 2, 3);
  const Colour average = Mix(kFarForest, kFarMeadow, 0.6) * (1.0 - 0.3 * backlit);
  for (int layer = 0; layer < 3; ++layer) {
    const double crest = RidgeCrest(azimuth, layer);
    const double cover = 1 - Smooth(crest - aa, crest + aa, elevation);
    if (cover <= 0) continue;
    const double mist = layer == 0 ? 0.62 : layer == 1 ? 0.38 : 0.16;
    const double tex = Fbm2(azimuth * 40.0, elevation * 160.0, 6100 + layer, 4);
    Colour land = Mix(kFarForest, kFarMeadow, Smooth(0.35, 0.65, tex)) * (1.0 - 0.3 * backlit);
    // The nearest ridge's foot fades into the plain in front of it.
    if (layer == 2) land = Mix(average, land, Smooth(0.0, crest * 0.6, elevation));
    const double rim = Smooth(crest * 0.4, crest, elevation);
    Colour c = Mix(land, haze, mist + (1 - mist) * 0.3 * rim);
    out = Mix(out, c, cover);
  }
  if (elevation < 0) {
    // The plain below the horizon, seen from 150 units up: fields and woods on
    // the ground, their detail fading where a texel covers more than it shows.
    const double down = std::max(-d.y, 1e-6), flat = std::hypot(d.x, d.z);
    const double distance = 150.0 * flat / down;
    const double gx = d.x / flat * distance, gz = d.z / flat * distance;
    const double footprint = distance * distance / 150.0 * aa;
    const double fields = Fbm2(gx / 420.0, gz / 420.0, 6300, 4);
    const double woods = Fbm2(gx / 260.0 + 9.0, gz / 260.0 - 4.0, 6400, 4);
    Colour land = Mix(kFarMeadow, Colour{0.40, 0.45, 0.22}, Smooth(0.45, 0.7, fields));
    land = Mix(land, kFarForest, Smooth(0.56, 0.62, woods));
    land = land * (0.92 + 0.16 * Fbm2(gx / 60.0, gz / 60.0, 6500, 3)) * (1.0 - 0.3 * backlit);
    land = Mix(land, average, Smooth(40.0, 260.0, footprint));
    const double mist = 0.16 * (1 - std::exp(-distance / 900.0));
    out = Mix(land, haze, mist);
  }
  return out;
}

}  // namespace sky
}  // namespace media
