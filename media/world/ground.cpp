// The ground: the terrain file sampled from the ground shape, its two meadow
// textures (tiling every 3 cells, blended in patches) and the black underlay of
// the blend pass.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/images.h"
#include "common/media_gen.h"
#include "common/paint.h"
#include "portable/TerrainEdit.h"
#include "portable/TerrainGrid.h"
#include "world/terrain_shape.h"

namespace media {
namespace world {
namespace {

constexpr double kTau = 6.283185307179586;

// Value noise that wraps every `period` lattice steps, so the picture tiles.
double WrapNoise(double x, double y, int period, uint32_t seed) {
  auto wrap = [period](int32_t v) { return ((v % period) + period) % period; };
  int32_t i = int32_t(std::floor(x)), j = int32_t(std::floor(y));
  double fx = x - i, fy = y - j;
  double tx = fx * fx * (3 - 2 * fx), ty = fy * fy * (3 - 2 * fy);
  double a = Hash01(wrap(i), wrap(j), seed), b = Hash01(wrap(i + 1), wrap(j), seed);
  double c = Hash01(wrap(i), wrap(j + 1), seed), d = Hash01(wrap(i + 1), wrap(j + 1), seed);
  return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}
// Octaves of wrapping noise over the unit square (u, v in 0..1), base period p.
double WrapFbm(double u, double v, int p, uint32_t seed, int octaves) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int o = 0; o < octaves; ++o, p *= 2, amp *= 0.5) {
    sum += amp * WrapNoise(u * p, v * p, p, seed + 13 * o);
    norm += amp;
  }
  return sum / norm;
}

// The look of one ground texture: its greens, how much bare earth, clover and
// dry grass it holds, and its own noise seeds.
struct Turf {
  Colour lush, dull, dry;
  double earth;   // share of the worn earth, 0..1
  double clover;  // strength of the darker clover patches
  uint32_t seed;
};

Image GroundTexture(const Turf& turf) {
  constexpr int kSize = 512;
  struct Px {
    double r, g, b;
  };
  const uint32_t s0 = turf.seed;
  std::vector<Px> px(size_t(kSize) * kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double u = (x + 0.5) / kSize, v = (y + 0.5) / kSize;
      // Greens that drift between lush and dull at several scales, none large
      // or strong enough to mark the repeat.
      const double lush = WrapFbm(u, v, 5, s0 + 101, 5);
      Colour c = Mix(turf.dull, turf.lush, Smooth(0.2, 0.8, lush));
      const double dry = WrapFbm(u, v, 9, s0 + 202, 4);
      c = Mix(c, turf.dry, 0.35 * Smooth(0.5, 0.78, dry));
      // Clover and dense growth: darker, bluer patches of small round leaves.
      const double clover = WrapFbm(u, v, 14, s0 + 606, 3);
      const double leaves = WrapFbm(u, v, 96, s0 + 707, 2);
      const double cl = Smooth(0.56, 0.7, clover) * turf.clover;
      c = Mix(c, Colour{0.24, 0.40, 0.16} * (0.8 + 0.5 * leaves), cl);
      // Bare earth: rare, soft-edged worn spots, broken up by the grass.
      const double earth = WrapFbm(u, v, 7, s0 + 303, 5) + 0.12 * (WrapFbm(u, v, 48, s0 + 808, 2) - 0.5);
      const double bare = Smooth(0.70 - 0.08 * turf.earth, 0.80 - 0.08 * turf.earth, earth) * turf.earth;
      const Colour soil = Mix(Colour{0.40, 0.32, 0.22}, Colour{0.50, 0.41, 0.29}, WrapFbm(u, v, 32, s0 + 404, 2));
      c = Mix(c, soil, bare * 0.55);
      // Fine grain of leaves and crumbs, finer on the earth.
      const double grain = Hash01(x, y, s0 + 505) - 0.5;
      c = c * (1.0 + (0.18 + 0.1 * bare) * grain);
      px[size_t(y) * kSize + x] = {c.r, c.g, c.b};
    }
  }
  // Grass seen from above: short blades of light and dark green in every
  // direction, fewer on the bare earth; wrapped at the picture's edges.
  Rng rng(s0 + 6060);
  auto stroke = [&](double sx, double sy, double angle, double length, const Colour& tint, double strength) {
    for (double t = 0; t <= length; t += 0.5) {
      const int x = int(std::floor(sx + std::cos(angle) * t)), y = int(std::floor(sy + std::sin(angle) * t));
      Px& p = px[size_t(((y % kSize) + kSize) % kSize) * kSize + size_t(((x % kSize) + kSize) % kSize)];
      const double k = strength * (1.0 - 0.6 * t / length);
      p = {p.r + (tint.r - p.r) * k, p.g + (tint.g - p.g) * k, p.b + (tint.b - p.b) * k};
    }
  };
  for (int n = 0; n < 26000; ++n) {
    const double sx = rng.Uniform() * kSize, sy = rng.Uniform() * kSize;
    const double earth = WrapFbm(sx / kSize, sy / kSize, 7, s0 + 303, 5);
    if (earth > 0.72 && rng.Uniform() < 0.7 * turf.earth) continue;
    const double angle = rng.Uniform() * kTau, length = rng.Range(3, 9);
    const double light = rng.Uniform();
    const Colour tint = light < 0.5 ? Colour{0.20, 0.33, 0.10} : Colour{0.56, 0.68, 0.30};
    stroke(sx, sy, angle, length, tint, rng.Range(0.18, 0.42));
  }
  // Here and there a tiny flower or a seed head, too small to mark the repeat.
  for (int n = 0; n < 260; ++n) {
    const double sx = rng.Uniform() * kSize, sy = rng.Uniform() * kSize;
    const Colour tint = rng.Uniform() < 0.6 ? Colour{0.86, 0.86, 0.74} : Colour{0.84, 0.76, 0.32};
    stroke(sx, sy, rng.Uniform() * kTau, 1.0, tint, 0.45);
  }
  Image img(kSize, kSize);
  for (size_t i = 0; i < px.size(); ++i) img.px[i] = Rgba{Byte(px[i].r), Byte(px[i].g), Byte(px[i].b), 255};
  return img;
}

// The open meadow, and a lusher, darker turf with clover that covers broad
// patches of it, blended across the terrain's cells.
const Turf kMeadow{{0.43, 0.52, 0.22}, {0.37, 0.45, 0.19}, {0.56, 0.54, 0.30}, 0.12, 0.45, 0};
const Turf kLush{{0.27, 0.40, 0.16}, {0.20, 0.32, 0.12}, {0.36, 0.40, 0.19}, 0.05, 1.0, 9000};

// The texture slot of the point at (x, z): broad, irregular patches of the
// lush turf away from the landmarks' level ground.
int GroundSlot(double x, double z) {
  const double patch = Fbm2(x / 230.0 + 11.3, z / 230.0 - 4.1, 4242, 3);
  return patch > 0.45 ? 2 : 1;
}

void Generate(const std::string& out) {
  TerrainFile land;
  land.names = {"Ground.jpg", "Meadow.jpg"};
  land.sizeX = float(kSize);
  land.sizeZ = float(kSize);
  land.columns = kColumns;
  land.rows = kRows;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      TerrainGridPoint p;
      p.x = float(ColumnX(c));
      p.z = float(RowZ(r));
      p.texture = GroundSlot(p.x, p.z);
      p.y = float(TerrainHeight(ColumnX(c), RowZ(r)));
      land.points.push_back(p);
    }
  }
  // Through the editor's text form, so that the shipped file and its text form
  // hold the same values (six significant digits).
  std::string text;
  TerrainFile kept;
  if (!EncodeTerrainText(land, &text) || !ParseTerrainText(text.data(), text.size(), &kept)) {
    std::fprintf(stderr, "ground: the terrain does not survive its text form\n");
    std::exit(1);
  }
  WriteFile(Join(out, "archive/453/Data/Land.eld"), EncodeTerrainFile(kept));
  WriteFile(Join(out, "archive/453/Texture/Terra/Ground.jpg"), EncodeJpeg(GroundTexture(kMeadow), 92));
  WriteFile(Join(out, "archive/453/Texture/Terra/Meadow.jpg"), EncodeJpeg(GroundTexture(kLush), 92));
  WriteFile(Join(out, "archive/453/Texture/Terra/Black.bmp"), EncodeBmp24(Image(8, 8, Rgba{0, 0, 0, 255})));
}

Register reg("ground", Generate);

}  // namespace
}  // namespace world
}  // namespace media
