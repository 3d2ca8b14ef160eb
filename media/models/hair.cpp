#include "models/hair.h"

#include <algorithm>
#include <cmath>

#include "common/media_gen.h"

namespace media {
namespace model {
namespace {
double Sq(double x) { return x * x; }
}  // namespace

UvRect HairLockUv(int lock) {
  const double w = 0.5 / kHairLocks, m = (kHairLockSide + 1.0) / kAtlasWidth;
  return {0.5 + w * lock + m, (512 + kHairLockTop + 2.0) / kAtlasHeight, 0.5 + w * (lock + 1) - m,
          (512 + kHairLockRows - 6.0) / kAtlasHeight};
}

UvRect ContactShadowUv() {
  const double x0 = 512 + kShadowCell[0], y0 = 512 + kHairLockRows + kShadowCell[1], n = kShadowCell[2];
  return {(x0 + 0.5) / kAtlasWidth, (y0 + 0.5) / kAtlasHeight, (x0 + n - 0.5) / kAtlasWidth,
          (y0 + n - 0.5) / kAtlasHeight};
}

UvRect BroadShadowUv() {
  const double x0 = 512 + kBroadShadowCell[0], y0 = 512 + kHairLockRows + kBroadShadowCell[1], n = kBroadShadowCell[2];
  return {(x0 + 0.5) / kAtlasWidth, (y0 + 0.5) / kAtlasHeight, (x0 + n - 0.5) / kAtlasWidth,
          (y0 + n - 0.5) / kAtlasHeight};
}

void PaintBroadShadow(Image& atlas) {
  const int x0 = 512 + kBroadShadowCell[0], y0 = 512 + kHairLockRows + kBroadShadowCell[1], n = kBroadShadowCell[2];
  for (int py = -2; py < n + 2; ++py)
    for (int px = -2; px < n + 2; ++px) {
      double dx = (px + 0.5) / n * 2 - 1, dy = (py + 0.5) / n * 2 - 1;
      double a = 0.8 * Smooth(1.0, 0.45, std::sqrt(dx * dx + dy * dy));
      atlas.At(x0 + px, y0 + py) = Rgba{0, 0, 0, uint8_t(std::lround(255 * a))};
    }
}

UvRect FootprintUv() {
  const double x0 = 512 + kFootprintCell[0], y0 = 512 + kHairLockRows + kFootprintCell[1];
  return {(x0 + 0.5) / kAtlasWidth, (y0 + 0.5) / kAtlasHeight, (x0 + kFootprintCell[2] - 0.5) / kAtlasWidth,
          (y0 + kFootprintCell[3] - 0.5) / kAtlasHeight};
}

namespace {
// Distance from p to the segment a-b whose radius runs from ra to rb, in the
// ground plane (x, z); negative inside.
double Capsule(double x, double z, double ax, double az, double ra, double bx, double bz, double rb) {
  double dx = bx - ax, dz = bz - az;
  double t = std::clamp(((x - ax) * dx + (z - az) * dz) / (dx * dx + dz * dz), 0.0, 1.0);
  return std::hypot(x - (ax + dx * t), z - (az + dz * t)) - (ra + (rb - ra) * t);
}
}  // namespace

// The horse from above: the trunk widest over the ribs and the quarters, the
// neck's root in front of the shoulders, the legs standing out a little at
// the elbows and stifles; the hooves darker spots.
void PaintFootprint(Image& atlas) {
  const int x0 = 512 + kFootprintCell[0], y0 = 512 + kHairLockRows + kFootprintCell[1];
  const int W = kFootprintCell[2], H = kFootprintCell[3];
  const double hooves[4][2] = {{6.1, 22.5}, {-6.1, 22.5}, {6.0, -30.0}, {-6.0, -30.0}};
  for (int py = -2; py < H + 2; ++py)
    for (int px = -2; px < W + 2; ++px) {
      double z = kFootprintZ[0] + (kFootprintZ[1] - kFootprintZ[0]) * (px + 0.5) / W;
      double x = -kFootprintX + 2 * kFootprintX * (py + 0.5) / H;
      double d = std::min({Capsule(x, z, 0, -31, 6.3, 0, -14, 7.4), Capsule(x, z, 0, -14, 7.4, 0, 10, 7.6),
                           Capsule(x, z, 0, 10, 7.6, 0, 23, 5.4), Capsule(x, z, 0, 23, 5.4, 0, 36, 3.4)});
      for (const auto& h : hooves) d = std::min(d, Capsule(x, z, h[0] * 0.9, h[1] * 0.92, 2.6, h[0], h[1], 2.2));
      double a = 0.78 * Smooth(4.5, -4.0, d);
      for (const auto& h : hooves) a += 0.2 * Smooth(3.8, 0.8, std::hypot(x - h[0], z - h[1]));
      atlas.At(x0 + px, y0 + py) = Rgba{0, 0, 0, uint8_t(std::lround(255 * std::min(a, 0.9)))};
    }
}

// A soft dark blob, densest in the middle and fading smoothly to nothing at the
// cell's rim (black, so that the lights leave it black).
void PaintContactShadow(Image& atlas) {
  const int x0 = 512 + kShadowCell[0], y0 = 512 + kHairLockRows + kShadowCell[1], n = kShadowCell[2];
  for (int py = -2; py < n + 2; ++py)
    for (int px = -2; px < n + 2; ++px) {
      double dx = (px + 0.5) / n * 2 - 1, dy = (py + 0.5) / n * 2 - 1;
      double r = std::sqrt(dx * dx + dy * dy);
      double a = std::pow(Smooth(1.0, 0.0, r), 1.6);
      atlas.At(x0 + px, y0 + py) = Rgba{0, 0, 0, uint8_t(std::lround(255 * a))};
    }
}

// Each lock: a few broad clumps of hair side by side, overlapping, each a
// rounded ribbon of fine strands from a dense root that tapers a little and
// parts into strands only near its end; the clumps of slightly different
// lengths, so that the lock fills its column to a ragged lower edge (a card
// shows hair over its whole length: its clear texels would still hide what is
// drawn behind them later). Brown-black with a dull sheen.
void PaintHair(Image& atlas) {
  // Each lock in its column, between transparent margins (W wide inside them).
  const int x0 = 512, y0 = 512, H = kHairLockRows, M = kHairLockSide, W = 512 / kHairLocks - 2 * M;
  const Rgba base{42, 31, 24, 255};
  for (int lock = 0; lock < kHairLocks; ++lock) {
    Rng rng(0x4a17 + 31 * lock);
    struct Clump {
      double x, half, drift, len, amp, phase, bright;
      int strands;
      uint32_t seed;
    };
    std::vector<Clump> clumps;
    const int n = 4;
    for (int i = 0; i < n; ++i) {
      Clump c;
      double k = double(i) / (n - 1) * 2 - 1 + rng.Range(-0.06, 0.06);
      c.half = rng.Range(15, 18.5) * (1 - 0.1 * std::fabs(k));
      c.x = W / 2 + k * (W / 2 - c.half * 0.7);  // the outer clumps reach the column's edges
      c.drift = rng.Range(-3, 3);
      c.len = std::clamp(0.99 - 0.1 * std::fabs(k) - rng.Range(0, 0.12), 0.8, 0.98);
      c.amp = rng.Range(0.5, 2.0);
      c.phase = rng.Range(0, 2 * kPi);
      c.bright = rng.Range(0.85, 1.15);
      c.strands = int(rng.Range(4, 7));
      c.seed = 0x51 + 7 * i + 97 * lock;
      clumps.push_back(c);
    }
    for (int py = 0; py < H; ++py)
      for (int px = 0; px < W + 2 * M; ++px) atlas.At(x0 + lock * (W + 2 * M) + px, y0 + py) = Rgba{base.r, base.g, base.b, 0};
    for (int py = kHairLockTop; py < H; ++py) {
      const double t = (py - kHairLockTop + 0.5) / (H - kHairLockTop);  // 0 root .. 1 tip
      double sheen = 0.2 * std::exp(-Sq((t - 0.25) / 0.1)) + 0.1 * std::exp(-Sq((t - 0.6) / 0.12));
      for (int px = 0; px < W; ++px) {
        double clear = 1, r = 0, g = 0, b = 0, wsum = 0;
        for (const Clump& c : clumps) {
          if (t > c.len) continue;
          double u = t / c.len;
          double xc = c.x + c.drift * u * u + c.amp * std::sin(2 * kPi * 0.8 * t + c.phase) * u;
          double half = c.half * (1 - 0.3 * std::pow(u, 2.0));
          double dx = (px + 0.5 - xc) / half;  // -1 .. 1 across the clump
          if (std::fabs(dx) >= 1.15) continue;
          double cov = Smooth(1.1, 0.9, std::fabs(dx));
          // Toward its end the clump parts into strands of their own lengths,
          // each narrowing to its tip.
          double split = Smooth(0.8, 0.97, u);
          if (split > 0) {
            double q = (dx + 1) / 2 * c.strands;
            int j = int(std::floor(q));
            double end = 0.86 + 0.14 * Hash3(j, lock, 0, c.seed);
            double in = std::fabs(q - j - 0.5) * 2;  // 0 in the strand's core .. 1 between strands
            double tipward = Clamp01((u - 0.75) / std::max(0.05, end - 0.75));
            double strand = u > end ? 0.0 : Smooth(0.95 - 0.35 * tipward, 0.6 - 0.15 * tipward, in);
            cov *= 1 - split + split * strand;
          }
          if (cov <= 0) continue;
          clear *= 1 - cov;
          double fine = Hash3(int(std::floor((px + 0.5 - xc) * 0.9)), py / 11, lock, c.seed) - 0.5;
          double f = c.bright * (0.7 + 0.4 * std::cos(0.5 * kPi * std::min(1.0, std::fabs(dx)))) *
                     (1.0 + sheen) * (1.0 + 0.22 * fine);
          r += cov * base.r * f;
          g += cov * base.g * f * 0.97;
          b += cov * base.b * f * 0.93;
          wsum += cov;
        }
        // The root end is a solid mass (it sits in the skin).
        double root = Smooth(0.16, 0.04, t) * Smooth(4, 12, std::min(px + 0.5, W - px - 0.5));
        clear *= 1 - root;
        double a = 1 - clear;
        Rgba c = base;
        if (wsum > 0) {
          c = {uint8_t(std::clamp(r / wsum, 0.0, 255.0)), uint8_t(std::clamp(g / wsum, 0.0, 255.0)),
               uint8_t(std::clamp(b / wsum, 0.0, 255.0)), 255};
        }
        // The clumps opaque, a narrow soft edge that blends (every texel of a
        // card writes depth, so a wide one would show the sky through).
        a = Smooth(0.3, 0.62, a);
        c.a = uint8_t(std::lround(a * 255));
        atlas.At(x0 + lock * (W + 2 * M) + M + px, y0 + py) = c;
      }
    }
  }
  // Below the locks: transparent brown-black (what the locks' fringes and mips
  // blend toward), then the contact shadow.
  for (int py = y0 + H; py < 1024; ++py)
    for (int px = x0; px < 1024; ++px) atlas.At(px, py) = Rgba{base.r, base.g, base.b, 0};
  PaintContactShadow(atlas);
  PaintBroadShadow(atlas);
  PaintFootprint(atlas);
}

Mesh LockMesh(const Lock& lock, int material) {
  Mesh m;
  const UvRect uv = HairLockUv(lock.texture);
  const size_t n = lock.path.size();
  double total = 0;
  std::vector<double> along(n, 0);
  for (size_t i = 1; i < n; ++i) along[i] = total += Len(lock.path[i] - lock.path[i - 1]);
  for (size_t i = 0; i < n; ++i) {
    double t = total > 0 ? along[i] / total : 0;
    const V3& c = lock.path[i];
    V3 a = Norm(lock.across(c));
    double w = lock.rootWidth + (lock.tipWidth - lock.rootWidth) * std::pow(t, 0.8);
    for (int side = 0; side < 2; ++side) {
      Vertex v;
      v.pos = c + a * (w * (side ? 0.5 : -0.5));
      v.normal = Norm(lock.normal(c));
      v.u = side ? uv.u1 : uv.u0;
      v.v = uv.v0 + (uv.v1 - uv.v0) * (lock.texStart + t * lock.texSpan);
      m.verts.push_back(v);
    }
  }
  FaceGroup g{material, {}};
  for (int face = 0; face < 2; ++face)
    for (size_t i = 0; i + 1 < n; ++i) {
      int a = int(2 * i), b = a + 1, c = a + 3, d = a + 2;
      if (face == 0)
        g.tris.insert(g.tris.end(), {a, b, c, a, c, d});
      else
        g.tris.insert(g.tris.end(), {a, c, b, a, d, c});
    }
  m.groups.push_back(g);
  return m;
}

std::vector<V3> DrapePath(const std::function<double(const V3&)>& field, V3 root, V3 pull, double offset,
                          double length, int points) {
  auto grad = [&](const V3& p) {
    const double h = 0.05;
    return V3(field(p + V3(h, 0, 0)) - field(p - V3(h, 0, 0)), field(p + V3(0, h, 0)) - field(p - V3(0, h, 0)),
              field(p + V3(0, 0, h)) - field(p - V3(0, 0, h))) /
           (2 * h);
  };
  // Onto the surface at offset, from either side of it.
  auto onto = [&](V3 p) {
    for (int it = 0; it < 6; ++it) {
      const V3 g = grad(p);
      const double g2 = Dot(g, g);
      if (g2 < 1e-12) break;
      p -= g * ((field(p) - offset) / g2);
    }
    return p;
  };
  std::vector<V3> path;
  V3 p = onto(root);
  path.push_back(p);
  const double step = length / (points - 1);
  V3 dir = Norm(pull);
  for (int k = 1; k < points; ++k) {
    // Gravity takes over along the lock; the surface holds it.
    const double t = double(k) / (points - 1);
    V3 n = Norm(grad(p));
    V3 g = dir * (1.0 - 0.7 * t) + V3(0, -1, 0) * (0.3 + 0.9 * t);
    g = g - n * Dot(g, n);
    if (Dot(g, g) < 1e-9) g = dir;
    V3 q = onto(p + Norm(g) * step);
    dir = Norm(q - p);
    p = q;
    path.push_back(p);
  }
  return path;
}

}  // namespace model
}  // namespace media
