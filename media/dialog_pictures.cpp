// Pictures of the dialogs, the preview and the icon: the saver's landscape at
// night, with the great blade standing in the light beam under a starry sky.
#include <algorithm>
#include <cmath>

#include "common/icon.h"
#include "common/images.h"
#include "common/paint.h"
#include "common/media_gen.h"

namespace {

using namespace media;

// The scene in world units: x to the right, y up; the horizon near y = -0.2,
// the blade at x = kBladeX standing point-down in the ground at kGroundY.
constexpr double kBladeX = 0.28;
constexpr double kGroundY = -0.46;
// Small pictures (the icon) leave out the stars and particles, which only add noise there.
bool gPlain = false;

double FarHills(double x) { return -0.22 + 0.16 * Fbm1(x * 2.2 + 3.0, 11) - 0.05; }
double NearGround(double x) {
  double d = x - kBladeX;
  double mound = 0.05 * std::exp(-d * d * 9.0);
  return kGroundY - 0.06 + 0.10 * Fbm1(x * 1.3 + 7.0, 23) + mound - 0.04;
}

// Signed coverage helpers: 1 inside, 0 outside, softened over px world units.
double Inside(double dist, double px) { return Clamp01(0.5 - dist / px); }

// The blade's silhouette: distance (negative inside) to the nearest part.
struct BladeSample {
  double cover = 0;  // 0..1
  Colour colour;
};

BladeSample Blade(double x, double y, double px) {
  BladeSample s;
  const double bx = kBladeX;
  const double guardY = 0.14, gripTop = 0.30, pommelY = 0.335;
  // Blade: tapers from 0.045 wide at the guard to a point below the ground.
  double tipY = kGroundY - 0.12;
  double t = Clamp01((y - tipY) / (guardY - tipY));
  double half = 0.045 * std::sqrt(t);
  double dBlade = std::max(std::fabs(x - bx) - half, std::max(y - guardY, tipY - y));
  // Guard: a crossbar with slightly drooping ends.
  double gx = (x - bx) / 0.17;
  double guardCentre = guardY + 0.012 - 0.02 * gx * gx;
  double dGuard = std::max(std::fabs(y - guardCentre) - 0.016, std::fabs(x - bx) - 0.17);
  // Grip and pommel.
  double dGrip = std::max(std::fabs(x - bx) - 0.016, std::max(y - gripTop, guardY - y));
  double dPommel = std::hypot(x - bx, y - pommelY) - 0.03;
  double cover = std::max(std::max(Inside(dBlade, px), Inside(dGuard, px)),
                          std::max(Inside(dGrip, px), Inside(dPommel, px)));
  s.cover = cover;
  if (cover <= 0) return s;
  // Steel lit from the beam behind: bright rims, a fuller down the middle.
  Colour steel{0.30, 0.33, 0.40};
  if (Inside(dBlade, px) >= std::max(Inside(dGuard, px), Inside(dGrip, px))) {
    double across = half > 0 ? (x - bx) / half : 0;
    double rim = std::pow(std::fabs(across), 6.0);
    double fuller = std::exp(-across * across * 40.0);
    double height = Clamp01((y - kGroundY) / (guardY - kGroundY));
    s.colour = steel * (0.8 + 0.5 * height) + Colour{0.65, 0.72, 0.85} * (0.8 * rim + 0.45 * fuller);
  } else if (Inside(dGrip, px) > Inside(dGuard, px) && y > guardY + 0.02) {
    double band = 0.5 + 0.5 * std::sin((y - guardY) * 160.0);
    s.colour = Colour{0.20, 0.12, 0.07} * (0.7 + 0.5 * band);
    if (dPommel < 0) s.colour = Colour{0.62, 0.52, 0.30};
  } else {
    s.colour = Colour{0.55, 0.47, 0.28} * (0.8 + 0.6 * Clamp01(1.0 - std::fabs(gx)));
  }
  if (dPommel < px) s.colour = Mix(s.colour, Colour{0.70, 0.60, 0.36}, Inside(dPommel, px));
  return s;
}

double Beam(double x, double y) {
  double dx = x - kBladeX;
  double width = 0.07 + 0.05 * Clamp01((y - kGroundY) / 1.2);
  double core = std::exp(-(dx * dx) / (width * width * 0.35));
  double halo = std::exp(-(dx * dx) / (width * width * 4.0)) * 0.35;
  double fade = Smooth(kGroundY - 0.1, kGroundY + 0.05, y) * (1.0 - 0.55 * Clamp01((y - kGroundY) / 1.4));
  return (core + halo) * fade;
}

Colour Sky(double x, double y, double px) {
  double h = Clamp01((y + 0.25) / 1.1);
  Colour top{0.015, 0.025, 0.085}, horizon{0.12, 0.13, 0.27};
  Colour c = Mix(horizon, top, std::pow(h, 0.7));
  // A thin band of haze and faint clouds.
  double cloud = Smooth(0.55, 0.85, Fbm2(x * 2.5, y * 6.0, 31, 4)) * Smooth(-0.2, 0.2, y) * 0.10;
  c = c + Colour{0.20, 0.20, 0.33} * cloud;
  // Stars on a fine lattice, sparse and of different brightness.
  double cell = 0.045;
  int32_t ci = int32_t(std::floor(x / cell)), cj = int32_t(std::floor(y / cell));
  for (int dj = -1; dj <= 1; ++dj)
    for (int di = -1; di <= 1; ++di) {
      int32_t i = ci + di, j = cj + dj;
      if (gPlain || Hash01(i, j, 5) > 0.55) continue;
      double sx = (i + Hash01(i, j, 6)) * cell, sy = (j + Hash01(i, j, 7)) * cell;
      double mag = std::pow(Hash01(i, j, 8), 4.0);
      double r = std::hypot(x - sx, y - sy);
      double size = px * (0.35 + 0.6 * mag);
      double glow = std::exp(-(r * r) / (size * size)) * (0.25 + 1.1 * mag);
      c = c + Colour{0.85, 0.88, 1.0} * glow * Smooth(-0.15, 0.05, y);
    }
  // The moon, low on the left, with a soft glow.
  double mr = std::hypot(x + 0.62, y - 0.46);
  c = c + Colour{0.35, 0.38, 0.5} * (std::exp(-mr * 9.0) * 0.35);
  double disc = Inside(mr - 0.07, px);
  double shade = 0.9 - 0.25 * Fbm2(x * 40, y * 40, 41, 4);
  c = Mix(c, Colour{0.92, 0.90, 0.80} * shade, disc);
  return c;
}

// The oak on the far hills, a dark crown over a short trunk.
double Oak(double x, double y, double px) {
  const double ox = -0.55, base = FarHills(-0.55) + 0.01;
  double trunk = std::max(std::fabs(x - ox) - 0.012, std::max(y - (base + 0.10), base - 0.02 - y));
  double dx = (x - ox) / 0.16, dy = (y - (base + 0.15)) / 0.10;
  double r = std::sqrt(dx * dx + dy * dy);
  double wobble = 0.25 * (Fbm2(x * 22, y * 22, 51, 4) - 0.5);
  double crown = (r - 1.0 + wobble) * 0.1;
  return std::max(Inside(trunk, px), Inside(crown, px));
}

Colour Scene(double x, double y, double px) {
  Colour c = Sky(x, y, px);
  // Far hills with the oak.
  double far = FarHills(x);
  double farCover = std::max(Inside(y - far, px), Oak(x, y, px));
  Colour farColour = Mix(Colour{0.07, 0.09, 0.16}, Colour{0.10, 0.12, 0.20}, Clamp01((far - y) * 3));
  c = Mix(c, farColour, farCover);
  // The beam lies between the hills and the near ground.
  double beam = Beam(x, y);
  c = c + Colour{0.55, 0.65, 0.95} * beam;
  // Near ground, lit in a pool round the blade's foot.
  double near = NearGround(x);
  double groundCover = Inside(y - near, px);
  if (groundCover > 0) {
    double dx = x - kBladeX, dy = (y - near) * 3.0;
    double pool = std::exp(-(dx * dx + dy * dy) * 14.0);
    double grass = 0.7 + 0.3 * Fbm2(x * 60, y * 25, 61, 4);
    Colour g = Colour{0.03, 0.06, 0.05} * grass + Colour{0.30, 0.42, 0.45} * (pool * grass);
    c = Mix(c, g, groundCover);
  }
  // The blade in front of the beam, then the drifting particles.
  BladeSample b = Blade(x, y, px);
  if (b.cover > 0) {
    double behind = 0.25 * Beam(x, y);
    c = Mix(c, b.colour + Colour{0.3, 0.35, 0.5} * behind, b.cover);
  }
  double cell = 0.05;
  int32_t ci = int32_t(std::floor(x / cell)), cj = int32_t(std::floor(y / cell));
  for (int dj = -1; dj <= 1; ++dj)
    for (int di = -1; di <= 1; ++di) {
      int32_t i = ci + di, j = cj + dj;
      double sx = (i + Hash01(i, j, 71)) * cell, sy = (j + Hash01(i, j, 72)) * cell;
      double inBeam = Beam(sx, sy);
      if (gPlain || inBeam < 0.25 || Hash01(i, j, 73) > 0.6) continue;
      double r = std::hypot(x - sx, y - sy);
      double size = std::max(px * 0.8, 0.006);
      c = c + Colour{0.9, 0.95, 1.0} * (std::exp(-(r * r) / (size * size)) * 0.6 * inBeam);
    }
  return c;
}

// Renders the world window [x0, x1] x [y0, y1] into w x h pixels, 4 x 4 samples each.
media::Image Render(int w, int h, double x0, double x1, double y0, double y1) {
  media::Image img(w, h);
  const double px = (x1 - x0) / w;
  const int ss = 4;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      Colour sum;
      for (int sj = 0; sj < ss; ++sj)
        for (int si = 0; si < ss; ++si) {
          double x = x0 + (i + (si + 0.5) / ss) * px;
          double y = y1 - (j + (sj + 0.5) / ss) * (y1 - y0) / h;
          sum = sum + Scene(x, y, px);
        }
      sum = sum * (1.0 / (ss * ss));
      auto channel = [](double v) {
        v = 1.0 - std::exp(-v * 1.15);  // soft shoulder for the bright beam
        return uint8_t(std::lround(Clamp01(v) * 255.0));
      };
      img.At(i, j) = media::Rgba{channel(sum.r), channel(sum.g), channel(sum.b), 255};
    }
  return img;
}

// Icon: the blade in its beam on a rounded night-blue tile.
media::Image RenderIcon(int size) {
  gPlain = true;
  media::Image img = Render(size, size, kBladeX - 0.5, kBladeX + 0.5, -0.6, 0.4);
  gPlain = false;
  double radius = size * 0.18;
  for (int j = 0; j < size; ++j)
    for (int i = 0; i < size; ++i) {
      double cx = std::clamp(i + 0.5, radius, size - radius), cy = std::clamp(j + 0.5, radius, size - radius);
      double d = std::hypot(i + 0.5 - cx, j + 0.5 - cy) - radius;
      img.At(i, j).a = uint8_t(std::lround(Clamp01(0.5 - d) * 255.0));
    }
  return img;
}

void Generate(const std::string& out) {
  // Preview: the whole composition, blade right of the centre.
  media::WriteFile(media::Join(out, "preview.bmp"), media::EncodeBmp24(Render(155, 115, -0.95, 1.05, -0.74, 0.74)));
  // Configuration dialog: a wider look over the hills.
  media::WriteFile(media::Join(out, "config_picture.bmp"),
                   media::EncodeBmp24(Render(190, 144, -0.85, 1.15, -0.76, 0.76)));
  // About box: close on the blade.
  media::WriteFile(media::Join(out, "about_picture.bmp"),
                   media::EncodeBmp24(Render(70, 70, kBladeX - 0.45, kBladeX + 0.45, -0.55, 0.35)));
  media::WriteFile(media::Join(out, "saver.ico"),
                   media::EncodeIco({RenderIcon(16), RenderIcon(32), RenderIcon(48)}));
}

media::Register reg("dialog_pictures", Generate);

}  // namespace
