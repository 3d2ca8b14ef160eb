// Pictures of the loading screen: the landscape at sunset with the great blade
// standing on its knoll beside the oak (background, 512 x 512 JPEG, stretched
// over the screen), and the "LOADING" plate of the bottom-right corner
// (256 x 128 TGA with alpha, drawn pixel for pixel). The other three corners
// are 1 x 1 transparent TGAs.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/images.h"
#include "common/paint.h"
#include "common/media_gen.h"

namespace {

using namespace media;

// Renders the sunset picture and the corner plate from signed distances, negative inside a shape,
// which become soft coverage: 0 gives 0.5, -px/2 gives 1 and px/2 gives 0. Background averages
// four Landscape samples per pixel, and Landscape mixes nearer layers over farther ones, so the
// order of its blocks decides what hides what. The words take another path: Lettering turns Glyph
// strokes into segments, and the Distance to them gives fill, shadow and glow. Landscape distances
// are in world units, lettering distances in pixels. Generate encodes and writes the results.
double Inside(double dist, double px) { return Clamp01(0.5 - dist / px); }

// ---- Stroke lettering ------------------------------------------------------

struct Seg {
  // The ends of one straight stroke piece, in pixels once Lettering has placed it.
  double x0, y0, x1, y1;
};
using Strokes = std::vector<std::vector<std::pair<double, double>>>;

// Glyph strokes in a box 0..1 wide and 0..1 high, y downwards.
Strokes Glyph(char c) {
  // Points of an elliptical arc from angle a0 to a1 in degrees. The sine is subtracted because y
  // runs downwards, so 90 is the top of the letter and growing angles turn counter-clockwise; a0
  // above a1 runs the arc clockwise.
  auto arc = [](double cx, double cy, double rx, double ry, double a0, double a1) {
    std::vector<std::pair<double, double>> p;
    const int n = 18;
    for (int i = 0; i <= n; ++i) {
      double a = (a0 + (a1 - a0) * i / n) * 3.14159265358979 / 180.0;
      p.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
    }
    return p;
  };
  // Appends b to a copy of a as one polyline, so a straight piece links the end of a to the start
  // of b wherever the two points differ.
  auto join = [](std::vector<std::pair<double, double>> a, const std::vector<std::pair<double, double>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  switch (c) {
    case 'T': return {{{0, 0}, {1, 0}}, {{0.5, 0}, {0.5, 1}}};
    case 'A': return {{{0, 1}, {0.5, 0}, {1, 1}}, {{0.2, 0.62}, {0.8, 0.62}}};
    case 'R':
      // The bowl's arc runs from (0.55, 0) round to (0.55, 0.5), and the added point (0, 0.5)
      // carries the line back to the stem. The leg is a stroke of its own.
      return {join(join({{0, 1}, {0, 0}, {0.55, 0}}, arc(0.55, 0.25, 0.4, 0.25, 90, -90)), {{0, 0.5}}),
              {{0.5, 0.5}, {0.95, 1}}};
    case 'N': return {{{0, 1}, {0, 0}, {1, 1}, {1, 0}}};
    case 'V': return {{{0, 0}, {0.5, 1}, {1, 0}}};
    case 'E': return {{{1, 0}, {0, 0}, {0, 1}, {1, 1}}, {{0, 0.5}, {0.75, 0.5}}};
    case 'L': return {{{0, 0}, {0, 1}, {1, 1}}};
    case 'I': return {{{0.5, 0}, {0.5, 1}}};
    case 'D': return {join(join({{0, 0}, {0, 1}, {0.45, 1}}, arc(0.45, 0.5, 0.55, 0.5, -90, 90)), {{0, 0}})};
    case 'O': return {arc(0.5, 0.5, 0.5, 0.5, 0, 360)};
    case 'C': return {arc(0.55, 0.5, 0.5, 0.5, 50, 310)};
    case 'G': return {join(arc(0.55, 0.5, 0.5, 0.5, 50, 340), {{1.0, 0.62}, {0.62, 0.62}})};
    case 'S':
      // The halves meet without a jump: the upper arc ends at 270 degrees and the lower starts at
      // 90, both at (0.5, 0.5).
      return {join(arc(0.5, 0.25, 0.45, 0.25, 20, 270), arc(0.5, 0.75, 0.5, 0.25, 90, -160))};
    case '3':
      return {join(arc(0.45, 0.26, 0.45, 0.26, 150, -90), arc(0.45, 0.74, 0.55, 0.26, 90, -150))};
    // A character without a case has no strokes; Lettering draws nothing for it but still
    // advances, leaving a gap one letter wide.
    default: return {};
  }
}

// Segments of a text whose letters are h high and w wide, advancing by w + gap,
// starting at (x, y) (top left).
std::vector<Seg> Lettering(const char* text, double x, double y, double w, double h, double gap) {
  std::vector<Seg> segs;
  // The advance sits in the loop header, so a space skipped by continue still moves x on.
  for (const char* p = text; *p; ++p, x += w + gap) {
    if (*p == ' ') continue;
    for (const auto& line : Glyph(*p))
      for (size_t i = 1; i < line.size(); ++i)
        segs.push_back({x + line[i - 1].first * w, y + line[i - 1].second * h, x + line[i].first * w,
                        y + line[i].second * h});
  }
  return segs;
}
// Width from the first letter's left edge to the last one's right edge, with no gap after the
// last: "TARNVEL" at w 26 and gap 12 gives 7 * 26 + 6 * 12 = 254. The text must not be empty,
// because n is unsigned and n - 1 would wrap.
double TextWidth(const char* text, double w, double gap) {
  size_t n = 0;
  while (text[n]) ++n;
  return n * w + (n - 1) * gap;
}

double SegDistance(const Seg& s, double px, double py) {
  double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  double len2 = dx * dx + dy * dy;
  // The nearest point's place along the segment, clamped so that beyond the ends the distance is
  // to the end point, which gives strokes round caps. A segment of zero length counts as its start
  // point instead of dividing by zero.
  double t = len2 > 0 ? Clamp01(((px - s.x0) * dx + (py - s.y0) * dy) / len2) : 0;
  return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}
// Distance to the nearest segment, found by trying them in turn; with no segments it stays at 1e9,
// which reads as far outside.
double Distance(const std::vector<Seg>& segs, double px, double py) {
  double d = 1e9;
  for (const Seg& s : segs) d = std::min(d, SegDistance(s, px, py));
  return d;
}

// ---- The landscape ---------------------------------------------------------

// World coordinates: x -1.333..1.333 across the (4:3) screen, y -1..1 upwards.
constexpr double kSunX = 0.52, kSunY = 0.07;
// NearGround centres its knoll here and BladeCover stands the blade here, so moving this value
// moves both together.
constexpr double kBladeX = 0.30;

// The ridge functions give the height of each layer's skyline at x. Their differing offsets and
// seeds keep the outlines from repeating one another.
double FarRidge(double x) { return -0.02 + 0.20 * Fbm1(x * 1.6 + 4.0, 101) - 0.06; }
double MidRidge(double x) { return -0.20 + 0.12 * Fbm1(x * 2.4 + 9.0, 113); }
double LowRidge(double x) { return -0.40 + 0.14 * Fbm1(x * 1.7 + 21.0, 117); }
double NearGround(double x) {
  double d = x - kBladeX;
  // The last term is the knoll: 0.10 high at the blade and about half that 0.34 to either side.
  return -0.50 + 0.08 * Fbm1(x * 1.2 + 2.0, 127) + 0.10 * std::exp(-d * d * 6.0);
}

Colour Sky(double x, double y) {
  double h = Clamp01((y + 0.1) / 1.1);
  Colour zenith{0.13, 0.24, 0.50}, mid{0.42, 0.52, 0.74}, horizon{1.00, 0.70, 0.42};
  // Both branches give mid at h = 0.35, so the two gradients join without a visible line.
  Colour c = h < 0.35 ? Mix(horizon, mid, Smooth(0.0, 0.35, h)) : Mix(mid, zenith, Smooth(0.35, 1.0, h));
  // Distance from the sun with the vertical part stretched by 1.2, so the glow and the disc come
  // out slightly wider than high. The glows, the cloud light and the disc share it.
  double r = std::hypot(x - kSunX, (y - kSunY) * 1.2);
  c = c + Colour{1.0, 0.62, 0.30} * (0.55 * std::exp(-r * 2.2)) + Colour{1.0, 0.85, 0.6} * (0.5 * std::exp(-r * 9.0));
  // Clouds: long streaks lit warm from below near the sun.
  double band = Smooth(-0.05, 0.2, y) * (1.0 - Smooth(0.75, 1.0, y));
  // Sampling y about four times as densely as x draws the noise out into horizontal streaks.
  double n = Fbm2(x * 1.8, y * 7.0 + 3.0, 131);
  double cloud = Smooth(0.48, 0.75, n) * band;
  double lit = std::exp(-r * 1.6);
  Colour cloudColour = Mix(Colour{0.50, 0.42, 0.55}, Colour{1.0, 0.78, 0.55}, Clamp01(lit * 1.4));
  c = Mix(c, cloudColour, cloud * 0.75);
  // The sun's disc.
  double disc = Inside(r - 0.055, 0.01);
  // Mixed in last, so clouds do not cover the disc.
  c = Mix(c, Colour{1.0, 0.96, 0.85}, disc);
  return c;
}

// The oak on the left, standing on the near ground.
double OakCover(double x, double y, double px, double* shade) {
  const double ox = -0.78, base = NearGround(-0.78);
  // The trunk flares at its foot, from a half-width of 0.028 above base + 0.08 to 0.068 at base -
  // 0.02.
  double trunkHalf = 0.028 + 0.04 * Smooth(base + 0.08, base - 0.02, y);
  // The larger of two distances is the overlap of their shapes: here a swaying vertical strip cut
  // off at the trunk's top and just below the ground.
  double trunk = std::max(std::fabs(x - ox - 0.01 * std::sin(y * 9)) - trunkHalf, std::max(y - (base + 0.38), base - 0.03 - y));
  // Branches toward the crown.
  double branchA = std::max(std::fabs((x - ox) + (y - base - 0.28) * 0.9) - 0.012, std::fabs(y - base - 0.38) - 0.1);
  double branchB = std::max(std::fabs((x - ox) - (y - base - 0.28) * 1.1) - 0.012, std::fabs(y - base - 0.38) - 0.1);
  struct Lobe {
    double dx, dy, r;
  };
  const Lobe lobes[] = {{0, 0.55, 0.24},     {-0.25, 0.47, 0.17}, {0.26, 0.49, 0.18}, {-0.13, 0.70, 0.18},
                        {0.14, 0.69, 0.19},  {-0.36, 0.38, 0.10}, {0.37, 0.40, 0.11}, {0.0, 0.80, 0.13}};
  double crownDist = 1e9;
  for (const Lobe& l : lobes) {
    double d = std::hypot((x - ox - l.dx) * 0.9, y - base - l.dy) - l.r;
    double k = 0.06, hmix = Clamp01(0.5 + 0.5 * (crownDist - d) / k);
    // A smooth union: lobes whose distances differ by less than k melt together instead of meeting
    // in a crease. For the first lobe crownDist is 1e9, so hmix is 1 and the result is simply d.
    crownDist = crownDist * (1 - hmix) + d * hmix - k * hmix * (1 - hmix);
  }
  // Coarse and fine noise push the outline in and out, giving a leafy edge. It has to come before
  // Inside, which turns the distance into coverage.
  crownDist += 0.07 * (Fbm2(x * 11, y * 11, 141) - 0.5) + 0.025 * (Fbm2(x * 40, y * 40, 143) - 0.5);
  double cx = (x - ox) / 0.42, cy = (y - (base + 0.56)) / 0.27;
  double crown = Inside(crownDist, px);
  double wood = std::max(Inside(trunk, px), std::max(Inside(branchA, px), Inside(branchB, px)));
  // Tells the caller which material it hit: 0 is wood, 1 to 2 is foliage, brighter toward the
  // upper right, the sun's side. Where both cover equally the foliage wins, so the crown hides the
  // branches behind it.
  if (shade) *shade = crown >= wood ? 1.0 + Clamp01(cx * 0.5 + cy * 0.5) : 0.0;
  return std::max(crown, wood);
}

// The blade standing point-down in the knoll: coverage and its rim light.
double BladeCover(double x, double y, double px, double* rim) {
  const double bx = kBladeX, groundY = NearGround(kBladeX);
  const double guardY = groundY + 0.50, gripTop = guardY + 0.16, pommelY = gripTop + 0.032;
  double t = Clamp01((y - (groundY - 0.05)) / (guardY - groundY + 0.05));
  // Half the blade's width, from 0.0126 at its lower end to 0.036 at the guard. The square root
  // makes it widen fastest near the bottom.
  double half = 0.036 * (0.35 + 0.65 * std::sqrt(t));
  double dBlade = std::max(std::fabs(x - bx) - half, std::max(y - guardY, groundY - 0.05 - y));
  double gx = (x - bx) / 0.14;
  // The parabola in gx bends the guard so that its ends, at gx = -1 and 1, sit 0.018 lower than
  // its middle.
  double dGuard = std::max(std::fabs(y - (guardY + 0.010 - 0.018 * gx * gx)) - 0.014, std::fabs(x - bx) - 0.14);
  double dGrip = std::max(std::fabs(x - bx) - 0.013, std::max(y - gripTop, guardY - y));
  double dPommel = std::hypot(x - bx, y - pommelY) - 0.026;
  // The smallest distance joins the four parts into one silhouette.
  double d = std::min(std::min(dBlade, dGuard), std::min(dGrip, dPommel));
  // A bright line at 0.8 of the half-width right of the axis, on the side facing the sun, fading
  // to nothing half a half-width away. Outside the blade proper, on the hilt, it is cut to 0.3.
  if (rim) *rim = Clamp01(1.0 - std::fabs(x - bx - half * 0.8) / (half * 0.5 + 1e-6)) * (dBlade < 0 ? 1 : 0.3);
  return Inside(d, px);
}

Colour Landscape(double x, double y, double px) {
  Colour c = Sky(x, y);
  double sunGlow = std::exp(-std::hypot(x - kSunX, y - kSunY) * 1.8);
  // Far mountains in the haze.
  double far = FarRidge(x);
  // Coverage is already 0 from half a px above the ridge, so the test merely saves the noise
  // there.
  if (y < far + px) {
    Colour farCol = Mix(Colour{0.50, 0.50, 0.66}, Colour{0.86, 0.66, 0.56}, sunGlow);
    farCol = farCol * (0.92 + 0.12 * Fbm2(x * 8, y * 8, 151));
    c = Mix(c, farCol, Inside(y - far, px));
  }
  // Middle hills with a fringe of trees along the ridge.
  double mid = MidRidge(x);
  double trees = 0;
  {
    double cell = 0.035;
    int32_t ci = int32_t(std::floor(x / cell));
    // A tree may stand anywhere in its cell and reach up to 0.45 * 0.08 = 0.036 sideways, slightly
    // more than a cell, so one rooted two cells away can still touch x.
    for (int di = -2; di <= 2; ++di) {
      int32_t i = ci + di;
      // The hash depends on the cell number alone, so neighbouring samples agree on which cells
      // are bare and on each tree's place and height.
      if (Hash01(i, 0, 161) < 0.35) continue;
      double tx = (i + Hash01(i, 1, 161)) * cell, th = 0.03 + 0.05 * Hash01(i, 2, 161);
      double ty = MidRidge(tx) - 0.005;
      double dx = (x - tx) / (th * 0.45), dy = (y - ty) / th;
      // A triangle of base 0 and tip 1 in the tree's own units, scaled back by its half-width so
      // that Inside gets a distance in world units.
      double cone = std::max(std::fabs(dx) - (1.0 - dy), std::max(-dy, dy - 1.0)) * th * 0.45;
      trees = std::max(trees, Inside(cone, px));
    }
  }
  double midCover = std::max(Inside(y - mid, px), trees);
  if (midCover > 0) {
    Colour midCol = Mix(Colour{0.26, 0.33, 0.34}, Colour{0.52, 0.44, 0.38}, sunGlow * 0.8);
    midCol = Mix(midCol, Colour{0.16, 0.22, 0.20}, Clamp01((mid - y) / 0.3));
    midCol = midCol * (0.85 + 0.25 * Fbm2(x * 14, y * 14, 171));
    c = Mix(c, midCol, midCover);
  }
  // Rolling hills between, with a warm lit crest.
  double low = LowRidge(x);
  double lowCover = Inside(y - low, px);
  if (lowCover > 0) {
    double below = Clamp01((low - y) / 0.25);
    Colour lowCol = Mix(Colour{0.30, 0.40, 0.20}, Colour{0.14, 0.22, 0.12}, below);
    lowCol = lowCol * (0.85 + 0.3 * Fbm2(x * 20, y * 30, 175));
    // The added light is full at the crest and gone 0.03 below it, and stronger near the sun.
    lowCol = lowCol + Colour{0.45, 0.30, 0.12} * (Smooth(0.03, 0.0, low - y) * (0.3 + 0.7 * sunGlow));
    c = Mix(c, lowCol, lowCover);
  }
  // Near meadow, warm where the low sun grazes it.
  double near = NearGround(x);
  double groundCover = Inside(y - near, px);
  if (groundCover > 0) {
    double depth = Clamp01((near - y) / 0.6);
    double grass = 0.75 + 0.35 * Fbm2(x * 40, y * 90, 181);
    Colour g = Mix(Colour{0.30, 0.42, 0.16}, Colour{0.10, 0.18, 0.07}, depth) * grass;
    double rimLight = Smooth(0.05, 0.0, near - y) * (0.5 + 0.5 * sunGlow);
    g = g + Colour{0.55, 0.38, 0.18} * (rimLight * 0.8) + Colour{0.25, 0.15, 0.05} * (sunGlow * (1 - depth) * 0.4);
    // A few blades of grass in front, dark against the light.
    double blades = Smooth(0.55, 0.75, Fbm2(x * 260, y * 14, 191)) * Smooth(-0.8, -1.0, y);
    g = g * (1.0 - 0.35 * blades);
    c = Mix(c, g, groundCover);
  }
  // The oak and the blade.
  double shade = 0;
  double oak = OakCover(x, y, px, &shade);
  if (oak > 0) {
    // A shade of 0 selects bark; otherwise shade - 1 is the 0..1 light on the leaves.
    Colour leaf = shade > 0 ? Mix(Colour{0.10, 0.16, 0.07}, Colour{0.36, 0.38, 0.14}, Clamp01(shade - 1.0) * 0.8) *
                                  (0.8 + 0.4 * Fbm2(x * 45, y * 45, 201))
                            : Colour{0.16, 0.11, 0.07};
    c = Mix(c, leaf, oak);
  }
  double rim = 0;
  double blade = BladeCover(x, y, px, &rim);
  if (blade > 0) {
    Colour steel = Colour{0.16, 0.16, 0.20} + Colour{1.0, 0.78, 0.50} * (0.75 * rim);
    c = Mix(c, steel, blade);
  }
  return c;
}

media::Image Background() {
  const int size = 512;
  media::Image img(size, size);
  const double aspect = 4.0 / 3.0;
  // One pixel's height in world units, as y spans 2 over the picture; it sets how wide Inside
  // softens the edges.
  const double px = 2.0 / size;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      Colour sum;
      for (int sy = 0; sy < 2; ++sy)
        for (int sx = 0; sx < 2; ++sx) {
          // Samples lie at 0.25 and 0.75 of the pixel in both directions. Multiplying x by the
          // aspect squeezes the 4:3 view into the square picture, which the stretch on screen
          // undoes.
          double wx = ((x + 0.25 + 0.5 * sx) / size * 2.0 - 1.0) * aspect;
          double wy = 1.0 - (y + 0.25 + 0.5 * sy) / size * 2.0;
          sum = sum + Landscape(wx, wy, px);
        }
      Colour c = sum * 0.25;
      // Vignette.
      double u = (x + 0.5) / size - 0.5, v = (y + 0.5) / size - 0.5;
      // Darkening starts about 0.19 from the centre and reaches its full 45 % before the corners,
      // where the scaled distance is about 0.92.
      c = c * (1.0 - 0.45 * Smooth(0.25, 0.75, std::sqrt(u * u + v * v) * 1.3));
      img.At(x, y) = {Byte(c.r), Byte(c.g), Byte(c.b), 255};
    }
  // The title across the upper sky (the picture is stretched 2:1.5 on screen,
  // so letters are drawn narrower here).
  const char* title = "TARNVEL";
  const double h = 46, w = 26, gap = 12;
  double tw = TextWidth(title, w, gap);
  std::vector<Seg> titleSegs = Lettering(title, (size - tw) / 2, 78, w, h, gap);
  const char* sub = "3D SCREENSAVER";
  const double sh = 14, sw = 8, sgap = 5;
  double subw = TextWidth(sub, sw, sgap);
  std::vector<Seg> subSegs = Lettering(sub, (size - subw) / 2, 78 + h + 18, sw, sh, sgap);
  // These rows hold the lettering and its shadow, from about y 72 to 162. A larger or moved title
  // needs a new range, or it would be cut off.
  for (int y = 50; y < 190; ++y)
    for (int x = 0; x < size; ++x) {
      double px0 = x + 0.5, py0 = y + 0.5;
      double d = Distance(titleSegs, px0, py0);
      double ds = Distance(subSegs, px0, py0);
      // Looking up the title at a point shifted by (-2, -3) throws its shadow 2 pixels right and 3
      // down. It is full within 3 pixels of the strokes and gone at 9; the 3.0 added to ds gives
      // the thinner subtitle a narrower one, gone at 6.
      double shadow = Clamp01(1.0 - (std::min(Distance(titleSegs, px0 - 2, py0 - 3), ds + 3.0) - 3.0) / 6.0);
      // Full up to 3.5 pixels from the stroke's middle line and 0 from 4.5, so strokes are about 8
      // pixels wide with a soft edge.
      double fill = Clamp01(4.0 + 0.5 - d);
      double subFill = Clamp01(1.6 + 0.5 - ds);
      media::Rgba& p = img.At(x, y);
      Colour c{p.r / 255.0, p.g / 255.0, p.b / 255.0};
      c = c * (1.0 - 0.35 * shadow);
      double grad = Clamp01((y - 78.0) / h);
      Colour gold = Mix(Colour{1.0, 0.93, 0.70}, Colour{0.86, 0.58, 0.26}, grad);
      // Darkens the gold toward the stroke's edge, which gives the letters a bevelled look.
      gold = gold * (1.0 - 0.25 * Clamp01((d - 2.0) / 2.5));
      c = Mix(c, gold, fill);
      c = Mix(c, Colour{1.0, 0.95, 0.85}, subFill * 0.9);
      p = {Byte(c.r), Byte(c.g), Byte(c.b), 255};
    }
  return img;
}

// The bottom-right plate: "LOADING" with three dots over a dark band that fades
// out toward the left and the top.
media::Image Corner() {
  const int w = 256, h = 128;
  media::Image img(w, h, {0, 0, 0, 0});
  const double lh = 22, lw = 15, gap = 7;
  const char* text = "LOADING";
  double tw = TextWidth(text, lw, gap);
  // Works back from the right edge: a margin of 28, then 26 for the dots, then the text, giving tx
  // = 256 - 28 - 147 - 26 = 55. The dots then lie at x 210, 218 and 226.
  double tx = w - 28 - tw - 26, ty = h - 28 - lh;
  std::vector<Seg> segs = Lettering(text, tx, ty, lw, lh, gap);
  std::vector<std::pair<double, double>> dots;
  for (int i = 0; i < 3; ++i) dots.push_back({tx + tw + 8 + i * 8, ty + lh - 1.5});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double px0 = x + 0.5, py0 = y + 0.5;
      double d = Distance(segs, px0, py0);
      // Subtracting 0.6 makes the dots a little fatter than the strokes; joined into d, they share
      // the letters' fill and glow.
      for (auto& dot : dots) d = std::min(d, std::hypot(px0 - dot.first, py0 - dot.second) - 0.6);
      double fill = Clamp01(1.9 + 0.5 - d);
      double glow = std::exp(-std::max(0.0, d - 1.5) / 4.0) * 0.55;
      // Band behind the text.
      double band = Smooth(20, 150, x) * Smooth(h - 80, h - 30, y) * 0.55;
      // A thin rule under the text, fading at both ends.
      double rule = Clamp01(1.0 - std::fabs(py0 - (ty + lh + 10)) / 0.9) * Smooth(tx - 40, tx + 30, px0) *
                    Smooth(w - 4, w - 40, px0);
      // The strongest part sets the opacity, so overlapping band, glow and text do not add up.
      double alpha = std::max(std::max(band, fill), std::max(glow * 0.8, rule * 0.85));
      Colour warm{1.0, 0.86, 0.58};
      Colour c = Colour{0.02, 0.03, 0.06};
      if (alpha > 0) {
        double light = std::max(std::max(fill, glow * 0.6), rule);
        // The light's share of the opacity picks the colour: pure band stays dark blue, solid text
        // turns fully light. The division needs the test for alpha above 0, and the clamp catches
        // the rule, whose ratio alone is 1 / 0.85.
        c = Mix(c, fill > 0 ? Colour{1.0, 0.96, 0.86} : warm, Clamp01(light / alpha));
      }
      img.At(x, y) = {Byte(c.r), Byte(c.g), Byte(c.b), Byte(alpha)};
    }
  return img;
}

void Generate(const std::string& out) {
  media::WriteFile(media::Join(out, "loading_background.jpg"), media::EncodeJpeg(Background(), 92));
  media::WriteFile(media::Join(out, "loading_corner.tga"), media::EncodeTga(Corner(), 32));
  media::Image clear(1, 1, {0, 0, 0, 0});
  // Encoded once, since the three empty corners are identical.
  media::Bytes tga = media::EncodeTga(clear, 32);
  media::WriteFile(media::Join(out, "loading_corner_bl.tga"), tga);
  media::WriteFile(media::Join(out, "loading_corner_tl.tga"), tga);
  media::WriteFile(media::Join(out, "loading_corner_tr.tga"), tga);
}

media::Register reg("loading_screen", Generate);

}  // namespace
