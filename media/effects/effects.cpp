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
// edge shows. The halo stays nearly as bright as the core: the sprites blend
// over the lit beam, and a dimmer halo shows there as a dark ring round each
// dot.
Image ParticleTexture() {
  const int n = 64;
  Image img(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double dx = (x + 0.5) / (n / 2.0) - 1, dy = (y + 0.5) / (n / 2.0) - 1;
      const double r = std::sqrt(dx * dx + dy * dy);
      double a;
      if (r < 0.86)
        a = 104 + 151 * std::exp(-r * r / 0.14);
      else
        a = 104 * Smooth(0.95, 0.86, r);
      const double glow = 0.86 + 0.14 * std::exp(-r * r / 0.16);
      const Colour c = Mix(Colour{1.0, 0.93, 0.8}, Colour{1, 1, 1}, std::exp(-r * r / 0.06)) * glow;
      img.At(x, y) = Rgba{Byte(c.r), Byte(c.g), Byte(c.b), uint8_t(std::lround(std::clamp(a, 0.0, 255.0)))};
    }
  return img;
}

// The grey nearest to v (0..255) that 5:6:5 storage holds exactly and
// nearly untinted: red and blue on one 5-bit level, green on the 6-bit level
// nearest to it. Compressed blocks of such greys decode without the tint of
// each block's own rounding, which the beam's ten slabs would add up.
Rgba PackableGrey(double v) {
  const int k = std::clamp(int(std::lround(v / (255.0 / 31))), 0, 31);
  const int rb = k << 3 | k >> 2;
  const int m = std::clamp(int(std::lround(rb / (255.0 / 63))), 0, 63);
  return Rgba{uint8_t(rb), uint8_t(m << 2 | m >> 4), uint8_t(rb), 255};
}

// The beam's shaft on black, two panels side by side (u 0..0.5 and 0.5..1,
// each also drawn alone): across each panel a soft bell that falls to nothing
// well inside its edges, broken into a few faint rays of their own widths,
// leans and lengths, so that crossed slabs add up to a glow with a soft
// outline rather than even stripes. Along it the light fades in slowly over
// most of the length from the top (v 0), so that the shaft has no bright top
// where the frame cuts it, is strongest a little above the blade's hilt and
// gone just above it (v 0.8); faint, so that where all the slabs cross at
// the axis their sum stays short of white. The slabs are drawn over the
// blade, and the haze round the blade, drawn under it, carries the light
// down to the pool. White, as the haze round it is;
// every texel a PackableGrey; small enough that the slabs mostly show its
// full-size level, whose greys stay exact.
Image RaysTexture() {
  const int w = 128, h = 256;
  struct Ray {
    double at, lean, width, gain, start;
  };
  std::vector<Ray> rays[2];
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < 7; ++i) {
      auto r = [&](int k) { return Hash01(i, p * 16 + k, 0x7A5); };
      rays[p].push_back({0.22 + 0.56 * r(0), 0.16 * (r(1) - 0.5), 0.13 + 0.08 * r(2), 0.4 + 0.6 * r(3), 0.3 * r(4)});
    }
  Image img(w, h, Rgba{0, 0, 0, 255});
  for (int y = 0; y < h; ++y) {
    const double v = (y + 0.5) / h;
    const double along = std::pow(Smooth(0.0, 0.72, v), 1.5) * Smooth(0.8, 0.64, v);
    if (along <= 0) continue;
    for (int x = 0; x < w; ++x) {
      const int panel = x < w / 2 ? 0 : 1;
      const double s = ((x + 0.5) / w - 0.5 * panel) * 2;  // 0..1 across the panel
      // The bell narrows toward the top, so that the light spreads as it falls.
      const double spread = 0.7 + 0.3 * v;
      const double c = (s - 0.5) / spread;
      // Dimmer at the axis, where all the slabs cross and those seen edge-on
      // squeeze their whole bell into a line.
      const double bell = std::exp(-c * c / 0.14) * Smooth(0.5, 0.36, std::fabs(s - 0.5)) *
                          (1 - 0.5 * std::exp(-c * c / 0.012));
      double streak = 0;
      for (size_t i = 0; i < rays[panel].size(); ++i) {
        const Ray& r = rays[panel][i];
        const double at = 0.5 + (r.at - 0.5) * spread + r.lean * (v - 0.5);
        const double flicker = 0.75 + 0.5 * Fbm1(v * 4 + 9.7 * i + 31 * panel, 0x3C1, 3);
        streak += r.gain * flicker * Smooth(r.start, r.start + 0.3, v) * std::exp(-std::pow((s - at) / r.width, 2.0));
      }
      const double level = bell * (0.78 + 0.1 * std::min(streak, 1.5));
      img.At(x, y) = PackableGrey(100 * level * along);
    }
  }
  return img;
}

// The ribbons' cloth, u along it and v across it (the cloth shows v 0 to 0.94
// and u 0 to 0.48; the knot round the grip wraps u 0 to 0.5 with the whole of
// v): crimson silk woven with lozenges in a muted gold, a gold band inside
// each edge and a fine twill, with soft fold shading along it. No sheen band
// across, so that it reads as a thin strip rather than a tube; the lozenges
// half-toned, so that the pattern does not shimmer at a distance. Bright,
// because the cloth is drawn unlit in a 61 % grey.
Image RibbonTexture() {
  const int w = 256, h = 64;
  const double edge = 0.94;  // the cloth's far edge in v
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = (x + 0.5) / w, v = (y + 0.5) / h;
      const double across = std::min(v, edge) / edge;  // 0..1 over the cloth's width
      const double twill = ((x + 2 * y) % 6 < 3) ? 1.03 : 0.97;
      // Lozenges, six to the cloth's length.
      const double lu = std::fmod(u * 12, 1.0) - 0.5, lv = (across - 0.5) / 0.62;
      const double dia = std::fabs(lu) * 1.2 + std::fabs(lv) * 1.0;
      const double outline = Smooth(0.07, 0.02, std::fabs(dia - 0.42)), heart = Smooth(0.15, 0.1, dia);
      Colour c = Colour{0.96, 0.15, 0.19} * (twill * (0.97 + 0.06 * Fbm1(u * 9 + 3.7, 0x51C4, 3)));
      c = Mix(c, Colour{1.0, 0.62, 0.3} * twill, 0.45 * std::max(outline, heart));
      // Gold bands inside the edges, wide and soft-edged enough to stay
      // whole where the cloth is narrow on screen, with a faint dark thread
      // on their inner side.
      double band = 0, thread = 0;
      for (const double at : {0.12, 0.88}) {
        band = std::max(band, Smooth(0.085, 0.035, std::fabs(across - at)));
        thread = std::max(thread, std::exp(-std::pow((std::fabs(across - 0.5) - 0.31) / 0.02, 2.0)));
      }
      c = Mix(c, Colour{1.0, 0.8, 0.38} * twill, 0.85 * band);
      c = Mix(c, Colour{0.45, 0.05, 0.07}, 0.4 * thread);
      // Soft folds: the cloth lighter and darker in slow, uneven stretches
      // along its length, with a few creases, and a little darker toward both
      // edges, where it curls.
      const double fold = 0.86 + 0.26 * Fbm1(u * 14 + 1.3, 0x7F0D, 3);
      const double crease = 1 - 0.16 * std::pow(std::fabs(std::sin(kPi * (u * 9 + 0.6 * Fbm1(u * 5, 0x7F1D, 2)))), 24.0);
      const double curl = 1 - 0.12 * (2 * across - 1) * (2 * across - 1);
      c = c * (fold * crease * curl);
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
