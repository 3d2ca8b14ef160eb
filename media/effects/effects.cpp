// The textures of the light effects and the ribbons: the particles' soft
// glow, the beam's haze and the ribbons' satin.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/images.h"
#include "common/media_gen.h"
#include "common/paint.h"

namespace media {
namespace {

constexpr double kPi = 3.14159265358979323846;
const Colour kWarmLight{1.0, 0.96, 0.86};

// A round glow on a 64 x 64 square: white-hot core in a warm halo. The
// opacity falls smoothly from 255 in the middle to 100 near the rim (the
// sprites are drawn with an alpha test at 100, so a fading particle's dot
// shrinks toward its core) and to 0 well inside the border, so that no square
// edge shows. The halo dims toward the rim to about the brightness of the
// beam behind it, so that the cut of the alpha test leaves no dark ring there.
Image ParticleTexture() {
  const int n = 64;
  Image img(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double dx = (x + 0.5) / (n / 2.0) - 1, dy = (y + 0.5) / (n / 2.0) - 1;
      const double r = std::sqrt(dx * dx + dy * dy);
      double a;
      if (r < 0.86)
        a = 104 + 151 * std::exp(-r * r / 0.09);
      else
        a = 104 * Smooth(0.95, 0.86, r);
      const double glow = 0.55 + 0.45 * std::exp(-r * r / 0.1);
      const Colour c = Mix(Colour{1.0, 0.9, 0.72}, Colour{1, 1, 1}, std::exp(-r * r / 0.03)) * glow;
      img.At(x, y) = Rgba{Byte(c.r), Byte(c.g), Byte(c.b), uint8_t(std::lround(std::clamp(a, 0.0, 255.0)))};
    }
  return img;
}

// The beam's haze on black, two panels side by side (u 0..0.5 and 0.5..1,
// each also drawn alone): a soft bump across each panel, dark at u 0, 0.5 and
// 1, with broad, faint shafts, fading out slowly toward the top (v 0) and
// more quickly toward the foot (v 1). Every change is gradual: the slabs are
// large on screen, and a sharp line in the texture shows as a hard streak.
Image RaysTexture() {
  const int w = 256, h = 512;
  // Shafts: a few slow waves across each panel, with their own phases.
  struct Wave {
    double frequency, amplitude, phase;
  };
  std::vector<Wave> waves[2];
  Rng rng(0x5EA4B3A7ull);
  for (auto& panel : waves)
    for (const double f : {1.3, 2.2, 3.4}) panel.push_back({f, rng.Range(0.06, 0.12), rng.Range(0.0, 2 * kPi)});
  Image img(w, h, Rgba{0, 0, 0, 255});
  for (int y = 0; y < h; ++y) {
    const double v = (y + 0.5) / h;
    const double along = std::pow(Smooth(0.0, 0.66, v), 1.5) * Smooth(1.0, 0.9, v);
    for (int x = 0; x < w; ++x) {
      const int panel = x < w / 2 ? 0 : 1;
      const double s = ((x + 0.5) / w - 0.5 * panel) * 2;  // 0..1 across the panel
      const double across = std::pow(std::sin(kPi * s), 2.6);
      double shafts = 1;
      for (const Wave& wv : waves[panel])
        shafts += wv.amplitude * std::cos(2 * kPi * wv.frequency * s + wv.phase + 0.8 * v);
      // A faint dither against banding in the slow gradients.
      const double dither = (Hash01(x, y, 0x7A11) - 0.5) / 255;
      const double k = 0.7 * across * along * shafts + dither * (across * along > 0.02);
      const Colour c = kWarmLight * k;
      img.At(x, y) = Rgba{Byte(c.r), Byte(c.g), Byte(c.b), 255};
    }
  }
  return img;
}

// The ribbons' satin, u along the cloth and v across it (the cloth shows v 0
// to 0.94 and u 0 to 0.48; the knot round the grip wraps u 0 to 0.5 with the
// whole of v): deep crimson with a soft sheen down its middle, darker toward
// the edges, a fine gold selvedge line inside each edge, a faint twill and
// long, gentle shimmer along its length, which shows the cloth's turns as it
// moves. Bright, because the cloth is drawn unlit in a 61 % grey.
Image RibbonTexture() {
  const int w = 256, h = 64;
  const double edge = 0.94;  // the cloth's far edge in v
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = (x + 0.5) / w, v = (y + 0.5) / h;
      const double across = std::min(v, edge) / edge;  // 0..1 over the cloth's width
      const double sheen = 0.78 + 0.3 * std::exp(-std::pow((across - 0.42) / 0.22, 2.0)) -
                           0.12 * (Smooth(0.18, 0.0, across) + Smooth(0.82, 1.0, across));
      const double twill = ((x + 2 * y) % 6 < 3) ? 1.03 : 0.97;
      const double shimmer = 0.9 + 0.2 * Fbm1(u * 9 + 3.7, 0x51C4, 3);
      Colour c = Colour{0.98, 0.16, 0.2} * (sheen * twill * shimmer);
      // The selvedge lines, a little in from each edge.
      double line = 0;
      for (const double at : {0.1, 0.9}) line = std::max(line, std::exp(-std::pow((across - at) / 0.028, 2.0)));
      c = Mix(c, Colour{1.0, 0.82, 0.42} * (0.9 + 0.1 * twill), 0.9 * line);
      img.At(x, y) = Rgba{Byte(c.r), Byte(c.g), Byte(c.b), 255};
    }
  return img;
}

void Generate(const std::string& out) {
  const std::string t = "archive/453/Texture/";
  WriteFile(Join(out, t + "particle.tga"), EncodeTga(ParticleTexture()));
  WriteFile(Join(out, t + "Rays.bmp"), EncodeBmp24(RaysTexture()));
  WriteFile(Join(out, t + "Ribbon.tga"), EncodeTga(RibbonTexture()));
}

Register reg("effects", Generate);

}  // namespace
}  // namespace media
