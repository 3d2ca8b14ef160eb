// The light effects' textures: the particles' soft glow and the beam's light
// streaks.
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

// A round glow on a 64 x 64 square: white-hot core, opacity at least 100 over
// the visible disc (the sprites are drawn with an alpha test at 100), falling
// to 0 well inside the border so that no square edge shows.
Image ParticleTexture() {
  const int n = 64;
  Image img(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double dx = (x + 0.5) / (n / 2.0) - 1, dy = (y + 0.5) / (n / 2.0) - 1;
      const double r = std::sqrt(dx * dx + dy * dy);
      // 255 in the core, 110 at r 0.62, then out to 0 by r 0.8.
      double a;
      if (r < 0.62)
        a = 110 + 145 * std::pow(1 - Smooth(0.0, 0.62, r), 1.3);
      else
        a = 110 * Smooth(0.8, 0.62, r);
      // The colour dims toward the disc's rim, so that the cut of the alpha
      // test leaves a faint edge rather than a hard ring.
      const double glow = 0.3 + 0.7 * std::pow(1 - Smooth(0.0, 0.7, r), 1.5);
      const Colour c = Mix(Colour{1.0, 0.93, 0.78}, Colour{1, 1, 1}, std::exp(-r * r / 0.03)) * glow;
      img.At(x, y) = Rgba{Byte(c.r), Byte(c.g), Byte(c.b), uint8_t(std::lround(std::clamp(a, 0.0, 255.0)))};
    }
  return img;
}

// Vertical streaks of light on black, two panels side by side (u 0..0.5 and
// 0.5..1, each also drawn alone): dark at u 0, 0.5 and 1, brightest in the
// lower part and fading out toward the top (v 0) and, more quickly, toward
// the foot (v 1). The streaks flicker in strength along their length.
Image RaysTexture() {
  const int w = 256, h = 512;
  struct Streak {
    double u, width, strength;
    uint32_t seed;
  };
  std::vector<Streak> streaks;
  Rng rng(0x5EA4B3A7ull);
  for (int panel = 0; panel < 2; ++panel)
    for (int i = 0; i < 14; ++i) {
      Streak s;
      s.u = panel * 0.5 + rng.Range(0.05, 0.45);
      s.width = rng.Range(0.004, 0.03);
      s.strength = rng.Range(0.35, 1.0);
      s.seed = uint32_t(100 + panel * 20 + i);
      streaks.push_back(s);
    }
  Image img(w, h, Rgba{0, 0, 0, 255});
  for (int y = 0; y < h; ++y) {
    const double v = (y + 0.5) / h;
    const double along = std::pow(Smooth(0.0, 0.75, v), 1.6) * Smooth(1.0, 0.88, v);
    for (int x = 0; x < w; ++x) {
      const double u = (x + 0.5) / w;
      const double across = std::pow(std::sin(2 * kPi * u), 2.0);
      double light = 0.12 * Fbm1(u * 24, 7);  // a faint haze between the streaks
      for (const Streak& s : streaks) {
        const double d = (u - s.u) / s.width;
        if (std::fabs(d) > 4) continue;
        const double flicker = 0.55 + 0.45 * Fbm1(v * 6 + s.seed * 3.1, s.seed);
        light += s.strength * flicker * std::exp(-d * d);
      }
      const double k = std::min(1.0, light) * across * along;
      const Colour c = kWarmLight * k;
      img.At(x, y) = Rgba{Byte(c.r), Byte(c.g), Byte(c.b), 255};
    }
  }
  return img;
}

void Generate(const std::string& out) {
  const std::string t = "archive/453/Texture/";
  WriteFile(Join(out, t + "particle.tga"), EncodeTga(ParticleTexture()));
  WriteFile(Join(out, t + "Rays.bmp"), EncodeBmp24(RaysTexture()));
}

Register reg("effects", Generate);

}  // namespace
}  // namespace media
