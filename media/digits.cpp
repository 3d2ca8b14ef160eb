// The fifteen clock glyphs of archive 452: bright strokes on pure black, 64 x 64,
// each kept inside the middle three quarters so that neighbours never touch.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/images.h"
#include "common/media_gen.h"

namespace {

// Used both for unit coordinates inside a glyph's ink box and for pixel positions; y grows
// downwards in both.
struct Pt {
  double x, y;
};
using Stroke = std::vector<Pt>;

// Strokes and dots are in unit coordinates, 0 to 1 across the ink box. Only the horizontal extent
// varies by glyph; the vertical one is kTop to kBottom.
struct Glyph {
  const char* name;
  double left, right;  // ink box in pixels, horizontally
  std::vector<Stroke> strokes;
  std::vector<Pt> dots;
};

constexpr int kSize = 64;
constexpr double kTop = 10, kBottom = 54;
// Ink reaches up to 3.7 pixels beyond a stroke's centre line, soft edge included. The widest box,
// 13 to 51, thus stays within 9.3 to 54.7, inside the middle three quarters, 8 to 56.
constexpr double kHalfStroke = 3.2;

Stroke Ellipse(double cx, double cy, double rx, double ry) {
  Stroke s;
  // The loop includes 32 so that the last point meets the first and closes the outline.
  for (int i = 0; i <= 32; ++i) {
    double a = i * 2 * 3.14159265358979 / 32;
    s.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return s;
}

// Half a turn about the centre (0.5, 0.5): (0.85, 0.05) becomes (0.15, 0.95). This makes the nine
// from the six.
Stroke Turned(const Stroke& s) {
  Stroke t;
  for (const Pt& p : s) t.push_back({1 - p.x, 1 - p.y});
  return t;
}

// The order matches the glyph numbers of the overlay, with the colon at 10 and the dot at 11, but
// the files are told apart by name.
std::vector<Glyph> Glyphs() {
  const Stroke six = {{0.85, 0.05}, {0.5, 0.0},  {0.2, 0.15}, {0.05, 0.5},  {0.05, 0.75}, {0.25, 0.98},
                      {0.7, 0.98},  {0.95, 0.75}, {0.9, 0.5},  {0.6, 0.4},   {0.3, 0.42},  {0.05, 0.6}};
  const double l = 19, r = 45;
  return {
      {"digit_0", l, r, {Ellipse(0.5, 0.5, 0.5, 0.5)}, {}},
      {"digit_1", l, r, {{{0.25, 0.2}, {0.6, 0.0}, {0.6, 1.0}}}, {}},
      {"digit_2", l, r, {{{0.05, 0.22}, {0.25, 0.02}, {0.75, 0.02}, {0.95, 0.22}, {0.95, 0.4}, {0.05, 1.0}, {0.95, 1.0}}}, {}},
      {"digit_3", l, r, {{{0.05, 0.03}, {0.95, 0.03}, {0.45, 0.43}, {0.8, 0.5}, {0.95, 0.7}, {0.85, 0.92}, {0.55, 1.0}, {0.2, 0.97}, {0.03, 0.85}}}, {}},
      {"digit_4", l, r, {{{0.72, 1.0}, {0.72, 0.0}, {0.03, 0.7}, {0.97, 0.7}}}, {}},
      {"digit_5", l, r, {{{0.9, 0.02}, {0.15, 0.02}, {0.08, 0.45}, {0.5, 0.38}, {0.9, 0.55}, {0.95, 0.75}, {0.8, 0.95}, {0.45, 1.0}, {0.05, 0.9}}}, {}},
      {"digit_6", l, r, {six}, {}},
      {"digit_7", l, r, {{{0.03, 0.02}, {0.97, 0.02}, {0.4, 1.0}}}, {}},
      {"digit_8", l, r, {Ellipse(0.5, 0.25, 0.38, 0.25), Ellipse(0.5, 0.74, 0.48, 0.26)}, {}},
      {"digit_9", l, r, {Turned(six)}, {}},
      {"digit_ddot", 26, 38, {}, {{0.5, 0.3}, {0.5, 0.78}}},
      {"digit_dot", 26, 38, {}, {{0.5, 0.95}}},
      {"digit_A", 13, 51, {{{0.02, 1.0}, {0.5, 0.0}, {0.98, 1.0}}, {{0.24, 0.62}, {0.76, 0.62}}}, {}},
      {"digit_M", 13, 51, {{{0.04, 1.0}, {0.04, 0.0}, {0.5, 0.62}, {0.96, 0.0}, {0.96, 1.0}}}, {}},
      {"digit_P", 17, 47, {{{0.08, 1.0}, {0.08, 0.0}, {0.65, 0.0}, {0.9, 0.12}, {0.96, 0.28}, {0.9, 0.42}, {0.65, 0.52}, {0.08, 0.52}}}, {}},
  };
}

double SegmentDistance(Pt p, Pt a, Pt b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double len2 = dx * dx + dy * dy;
  // Projects p onto the line through a and b; the clamp then holds the nearest point within the
  // segment, which rounds the stroke ends. A segment of zero length counts as the point a.
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

media::Image Paint(const Glyph& g) {
  // Points are mapped to pixels before distances are measured, so strokes are equally thick in
  // narrow and wide glyphs. For a digit, (0.5, 0.5) lands on (32, 32).
  auto map = [&g](Pt u) { return Pt{g.left + u.x * (g.right - g.left), kTop + u.y * (kBottom - kTop)}; };
  media::Image img(kSize, kSize, media::Rgba{0, 0, 0, 255});
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      Pt p{x + 0.5, y + 0.5};
      double d = 1e9;
      for (const Stroke& s : g.strokes)
        for (size_t i = 1; i < s.size(); ++i) d = std::min(d, SegmentDistance(p, map(s[i - 1]), map(s[i])));
      for (const Pt& dot : g.dots) {
        Pt c = map(dot);
        // Subtracting 1.3 makes a dot fatter than a stroke: its half-bright edge lies 4.5 pixels
        // from the centre instead of 3.2.
        d = std::min(d, std::hypot(p.x - c.x, p.y - c.y) - 1.3);
      }
      // Full brightness up to a distance of 2.7, black from 3.7 and a linear ramp between: a
      // distance of 3.2 gives 0.5, stored as 128.
      double v = std::clamp(kHalfStroke + 0.5 - d, 0.0, 1.0);
      uint8_t c = static_cast<uint8_t>(std::lround(v * 255));
      img.At(x, y) = media::Rgba{c, c, c, 255};
    }
  return img;
}

// Writes one JPEG per glyph, named after it, at a higher quality than the encoder's default of 90.
void Generate(const std::string& out) {
  for (const Glyph& g : Glyphs())
    media::WriteFile(media::Join(out, std::string("archive/452/Digits/") + g.name + ".jpg"),
                     media::EncodeJpeg(Paint(g), 95));
}

media::Register reg("digits", Generate);

}  // namespace
