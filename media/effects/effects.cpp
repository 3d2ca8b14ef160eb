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

// The beam's haze on black, two panels side by side (u 0..0.5 and 0.5..1,
// each also drawn alone): a broad, flat-topped soft bump across each panel,
// narrower toward the top and dark at u 0, 0.5 and 1, with no detail across it
// (the slabs are seen edge-on too, where any detail across turns into a
// streak). Along it the light fades in slowly from the top (v 0) and holds
// down to the foot (v 1), where it fades out quickly into the pool; every
// change is gradual. White (the haze round it carries the warmth), every
// texel a PackableGrey; small enough that the slabs mostly show its full-size
// level, whose greys stay exact.
Image RaysTexture() {
  const int w = 128, h = 256;
  Image img(w, h, Rgba{0, 0, 0, 255});
  for (int y = 0; y < h; ++y) {
    const double v = (y + 0.5) / h;
    const double along = std::pow(Smooth(0.0, 0.7, v), 1.5) * Smooth(1.0, 0.9, v);
    for (int x = 0; x < w; ++x) {
      const int panel = x < w / 2 ? 0 : 1;
      const double s = ((x + 0.5) / w - 0.5 * panel) * 2;  // 0..1 across the panel
      // The bump narrows toward the top, so that the light spreads as it falls.
      const double spread = 0.72 + 0.28 * v;
      const double t = Clamp01(0.5 + (s - 0.5) / spread);
      // Flat across its middle: a slab seen edge-on shows its brightest
      // column as a line, so the peak stays close to the mean.
      const double across = Smooth(0.0, 0.4, t) * Smooth(1.0, 0.6, t) / std::sqrt(spread);
      img.At(x, y) = PackableGrey(0.36 * across * along * 245);
    }
  }
  return img;
}

// The ribbons' cloth, u along it and v across it (the cloth shows v 0 to 0.94
// and u 0 to 0.48; the knot round the grip wraps u 0 to 0.5 with the whole of
// v): crimson silk woven with lozenges in a muted gold, a gold band inside
// each edge and a fine twill. Flat across, with no sheen band, so that it reads
// as a thin strip rather than a tube; the lozenges half-toned, so that the
// pattern does not shimmer at a distance. Bright, because the cloth is drawn
// unlit in a 61 % grey.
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
      // Gold bands inside the edges, with a dark thread on their inner side.
      double band = 0, thread = 0;
      for (const double at : {0.1, 0.9}) {
        band = std::max(band, Smooth(0.07, 0.05, std::fabs(across - at)));
        thread = std::max(thread, std::exp(-std::pow((std::fabs(across - 0.5) - 0.32) / 0.012, 2.0)));
      }
      c = Mix(c, Colour{1.0, 0.8, 0.38} * twill, 0.92 * band);
      c = Mix(c, Colour{0.45, 0.05, 0.07}, 0.6 * thread);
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
