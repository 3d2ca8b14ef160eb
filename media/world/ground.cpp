// The ground: the terrain file sampled from the ground shape, its meadow
// texture (tiling every 3 cells) and the black underlay of the blend pass.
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

Image GroundTexture() {
  constexpr int kSize = 512;
  struct Px {
    double r, g, b;
  };
  std::vector<Px> px(size_t(kSize) * kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double u = (x + 0.5) / kSize, v = (y + 0.5) / kSize;
      // Meadow: greens that drift between lush and dry, with no feature large
      // enough to mark the repeat.
      const double lush = WrapFbm(u, v, 6, 101, 4);
      const double dry = WrapFbm(u, v, 10, 202, 3);
      Colour c = Mix(Colour{0.34, 0.49, 0.16}, Colour{0.41, 0.55, 0.20}, Smooth(0.25, 0.75, lush));
      c = Mix(c, Colour{0.52, 0.54, 0.24}, 0.25 * Smooth(0.55, 0.8, dry));
      // Bare earth in small worn patches.
      const double earth = WrapFbm(u, v, 12, 303, 4);
      const double bare = Smooth(0.65, 0.75, earth);
      Colour soil = Mix(Colour{0.42, 0.33, 0.22}, Colour{0.52, 0.42, 0.29}, WrapFbm(u, v, 32, 404, 2));
      c = Mix(c, soil, bare * 0.45);
      // Fine grain of leaves and crumbs.
      const double grain = Hash01(x, y, 505) - 0.5;
      c = c * (1.0 + 0.22 * grain);
      px[size_t(y) * kSize + x] = {c.r, c.g, c.b};
    }
  }
  // Grass strokes seen from above: short streaks of light and dark green,
  // fewer on the bare patches; wrapped at the picture's edges.
  Rng rng(6060);
  for (int n = 0; n < 9000; ++n) {
    const double sx = rng.Uniform() * kSize, sy = rng.Uniform() * kSize;
    const double earth = WrapFbm(sx / kSize, sy / kSize, 12, 303, 4);
    if (earth > 0.67 && rng.Uniform() < 0.8) continue;
    const double angle = rng.Uniform() * kTau, length = rng.Range(4, 11);
    const double light = rng.Uniform();
    const Colour tint = light < 0.5 ? Colour{0.22, 0.36, 0.10} : Colour{0.58, 0.70, 0.30};
    const double strength = rng.Range(0.25, 0.55);
    for (double t = 0; t <= length; t += 0.5) {
      const int x = int(std::floor(sx + std::cos(angle) * t)), y = int(std::floor(sy + std::sin(angle) * t));
      Px& p = px[size_t(((y % kSize) + kSize) % kSize) * kSize + size_t(((x % kSize) + kSize) % kSize)];
      const double k = strength * (1.0 - 0.6 * t / length);
      p = {p.r + (tint.r - p.r) * k, p.g + (tint.g - p.g) * k, p.b + (tint.b - p.b) * k};
    }
  }
  Image img(kSize, kSize);
  for (size_t i = 0; i < px.size(); ++i) img.px[i] = Rgba{Byte(px[i].r), Byte(px[i].g), Byte(px[i].b), 255};
  return img;
}

void Generate(const std::string& out) {
  TerrainFile land;
  land.names = {"Ground.jpg"};
  land.sizeX = float(kSize);
  land.sizeZ = float(kSize);
  land.columns = kColumns;
  land.rows = kRows;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      TerrainGridPoint p;
      p.texture = 1;
      p.x = float(ColumnX(c));
      p.z = float(RowZ(r));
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
  WriteFile(Join(out, "archive/453/Texture/Terra/Ground.jpg"), EncodeJpeg(GroundTexture(), 92));
  WriteFile(Join(out, "archive/453/Texture/Terra/Black.bmp"), EncodeBmp24(Image(8, 8, Rgba{0, 0, 0, 255})));
}

Register reg("ground", Generate);

}  // namespace
}  // namespace world
}  // namespace media
