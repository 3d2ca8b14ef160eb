// Small painting helpers of the generated pictures: colours, easing and
// deterministic value noise.
#pragma once

#include <cmath>
#include <cstdint>

namespace media {

struct Colour {
  double r = 0, g = 0, b = 0;
};
inline Colour operator+(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Colour operator*(Colour a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline Colour operator*(Colour a, Colour b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Colour Mix(Colour a, Colour b, double t) { return a * (1 - t) + b * t; }

inline double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
// Smoothstep: 0 up to e0, 1 from e1, with zero slope at both ends; halfway gives 0.5. The edges
// must differ, since their difference is the divisor.
inline double Smooth(double e0, double e1, double x) {
  double t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
inline uint8_t Byte(double v) { return uint8_t(std::lround(Clamp01(v) * 255.0)); }

// Mixes the coordinates in unsigned arithmetic, where wrapping is well defined, so the same point
// and seed give the same value on every platform.
inline uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}
inline double Hash01(int32_t x, int32_t y, uint32_t seed) { return (Hash(x, y, seed) & 0xFFFFFF) / double(0xFFFFFF); }

inline double Noise1(double x, uint32_t seed) {
  // Floor rather than truncation keeps the noise continuous below zero: x = -0.25 gives i = -1 and
  // f = 0.75.
  int32_t i = int32_t(std::floor(x));
  double f = x - i, t = f * f * (3 - 2 * f);
  return Hash01(i, 0, seed) * (1 - t) + Hash01(i + 1, 0, seed) * t;
}
inline double Fbm1(double x, uint32_t seed, int octaves = 5) {
  double sum = 0, amp = 0.5;
  // Each octave halves the weight and uses its own seed. Weights for five octaves add up to
  // 0.96875, so the sum stays below 1.
  for (int o = 0; o < octaves; ++o, x *= 2.03, amp *= 0.5) sum += amp * Noise1(x, seed + o);
  return sum;
}
inline double Noise2(double x, double y, uint32_t seed) {
  int32_t i = int32_t(std::floor(x)), j = int32_t(std::floor(y));
  double fx = x - i, fy = y - j;
  // Eased weights have zero slope at the lattice lines, which hides the cell edges when the four
  // corners are blended.
  double tx = fx * fx * (3 - 2 * fx), ty = fy * fy * (3 - 2 * fy);
  double a = Hash01(i, j, seed), b = Hash01(i + 1, j, seed);
  double c = Hash01(i, j + 1, seed), d = Hash01(i + 1, j + 1, seed);
  return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}
inline double Fbm2(double x, double y, uint32_t seed, int octaves = 5) {
  double sum = 0, amp = 0.5;
  // Scaling by 2.1 rather than 2 keeps the octaves' lattices from lining up; the seeds step by 7.
  for (int o = 0; o < octaves; ++o, x *= 2.1, y *= 2.1, amp *= 0.5) sum += amp * Noise2(x, y, seed + o * 7);
  return sum;
}

}  // namespace media
