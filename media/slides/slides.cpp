// The ten night slides of archive 453 (Texture\SL01.jpg to Texture\SL010.jpg),
// laid additively over the whole screen in the middle of each night: glowing
// line art on black of the landscape's own things (the horse, the crows, the
// oak, the blade with its ribbons, the moon, the beam), drawn in the sky's
// part of the frame. Each picture is 512 x 512 and stretched over a 4:3
// screen, so it is drawn in screen units (1024 x 768) and shapes keep their
// proportions there. Also Texture\KV Logo.bmp, which the saver never asks for.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/images.h"
#include "common/media_gen.h"
#include "common/paint.h"

namespace {

using media::Colour;

constexpr double kPi = 3.14159265358979323846;

struct Pt {
  double x, y;
};
Pt operator+(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
Pt operator-(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
Pt operator*(Pt a, double k) { return {a.x * k, a.y * k}; }
using Path = std::vector<Pt>;

// A picture of size w x h that shows a screen of screenW x screenH: every
// length is given in screen pixels.
class Glow {
 public:
  Glow(int w, int h, double screenW, double screenH)
      : w_(w), h_(h), sx_(screenW / w), sy_(screenH / h), sum_(size_t(w) * h) {}

  // A line along the path: a bright core of half-width `width` and a soft
  // glow about eight times as wide. Each pixel takes the path's nearest point
  // once, so joints do not brighten.
  void Line(const Path& path, double width, Colour colour, double strength = 1) {
    if (path.size() < 2) return;
    const double reach = width * 10;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Pt& p : path) {
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    int i0 = std::max(0, int((x0 - reach) / sx_)), i1 = std::min(w_ - 1, int((x1 + reach) / sx_) + 1);
    int j0 = std::max(0, int((y0 - reach) / sy_)), j1 = std::min(h_ - 1, int((y1 + reach) / sy_) + 1);
    if (i0 > i1 || j0 > j1) return;
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) {
        Pt q = {(i + 0.5) * sx_, (j + 0.5) * sy_};
        double best = 1e18;
        for (size_t k = 0; k + 1 < path.size(); ++k) best = std::min(best, SegmentDistance2(q, path[k], path[k + 1]));
        double d = std::sqrt(best);
        if (d > reach) continue;
        double core = std::exp(-(d / width) * (d / width));
        double halo = 0.28 * std::exp(-d / (2.6 * width));
        Add(i, j, colour * (strength * (core + halo)));
      }
  }

  // A star: a bright dot with a halo and, for the bigger ones, four short rays.
  void Star(Pt c, double radius, Colour colour, double strength = 1) {
    const double reach = radius * 12;
    int i0 = std::max(0, int((c.x - reach) / sx_)), i1 = std::min(w_ - 1, int((c.x + reach) / sx_) + 1);
    int j0 = std::max(0, int((c.y - reach) / sy_)), j1 = std::min(h_ - 1, int((c.y + reach) / sy_) + 1);
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) {
        double dx = (i + 0.5) * sx_ - c.x, dy = (j + 0.5) * sy_ - c.y, d = std::sqrt(dx * dx + dy * dy);
        if (d > reach) continue;
        double v = std::exp(-(d / radius) * (d / radius)) + 0.3 * std::exp(-d / (1.8 * radius));
        if (radius > 2.5) {
          double ray = std::exp(-std::min(std::fabs(dx), std::fabs(dy)) / 0.9) * std::exp(-d / (5 * radius));
          v += 0.6 * ray;
        }
        Add(i, j, colour * (strength * v));
      }
  }

  // The picture: light added up and brought softly into range, at most 80 % of
  // full scale, so that the slide stays a veil over the night scene it is
  // added to.
  media::Image Picture() const {
    media::Image img(w_, h_);
    for (int j = 0; j < h_; ++j)
      for (int i = 0; i < w_; ++i) {
        const Colour& c = sum_[size_t(j) * w_ + i];
        auto tone = [](double v) { return 0.8 * (1 - std::exp(-1.2 * v)); };
        img.At(i, j) = {media::Byte(tone(c.r)), media::Byte(tone(c.g)), media::Byte(tone(c.b)), 255};
      }
    return img;
  }

 private:
  static double SegmentDistance2(Pt q, Pt a, Pt b) {
    Pt ab = b - a, aq = q - a;
    double len2 = ab.x * ab.x + ab.y * ab.y;
    double t = len2 > 0 ? std::clamp((aq.x * ab.x + aq.y * ab.y) / len2, 0.0, 1.0) : 0;
    Pt d = q - (a + ab * t);
    return d.x * d.x + d.y * d.y;
  }
  void Add(int i, int j, Colour c) {
    Colour& s = sum_[size_t(j) * w_ + i];
    s = s + c;
  }

  int w_, h_;
  double sx_, sy_;
  std::vector<Colour> sum_;
};

// A smooth curve through the points (Catmull-Rom), open.
Path Curve(const Path& pts, int perSpan = 16) {
  if (pts.size() < 3) return pts;
  Path out;
  for (size_t k = 0; k + 1 < pts.size(); ++k) {
    Pt p0 = pts[k == 0 ? 0 : k - 1], p1 = pts[k], p2 = pts[k + 1], p3 = pts[std::min(k + 2, pts.size() - 1)];
    for (int s = 0; s < perSpan; ++s) {
      double t = double(s) / perSpan, t2 = t * t, t3 = t2 * t;
      out.push_back({0.5 * (2 * p1.x + (-p0.x + p2.x) * t + (2 * p0.x - 5 * p1.x + 4 * p2.x - p3.x) * t2 +
                            (-p0.x + 3 * p1.x - 3 * p2.x + p3.x) * t3),
                     0.5 * (2 * p1.y + (-p0.y + p2.y) * t + (2 * p0.y - 5 * p1.y + 4 * p2.y - p3.y) * t2 +
                            (-p0.y + 3 * p1.y - 3 * p2.y + p3.y) * t3)});
    }
  }
  out.push_back(pts.back());
  return out;
}

Path Arc(Pt c, double rx, double ry, double fromDeg, double toDeg, int n = 64) {
  Path p;
  for (int i = 0; i <= n; ++i) {
    double a = (fromDeg + (toDeg - fromDeg) * i / n) * kPi / 180;
    p.push_back({c.x + rx * std::cos(a), c.y + ry * std::sin(a)});
  }
  return p;
}

// A drawing made in its own unit box, placed on the screen at an origin with
// a scale (screen pixels per unit), optionally mirrored.
struct Place {
  Pt origin;
  double scale;
  bool mirror = false;
  Pt operator()(Pt p) const { return {origin.x + (mirror ? -p.x : p.x) * scale, origin.y + p.y * scale}; }
  Path operator()(const Path& path) const {
    Path out;
    for (const Pt& p : path) out.push_back((*this)(p));
    return out;
  }
};

// A scatter of faint stars over the sky half of the screen, away from `keep`.
void StarField(Glow& g, uint64_t seed, int count, Colour colour) {
  media::Rng rng(seed);
  for (int i = 0; i < count; ++i) {
    Pt p = {rng.Range(20, 1004), rng.Range(16, 420)};
    double size = rng.Uniform() < 0.15 ? rng.Range(2.2, 3.2) : rng.Range(0.9, 1.6);
    g.Star(p, size, colour, rng.Range(0.35, 0.9));
  }
}

const Colour kMoonlight = {0.55, 0.75, 1.0};
const Colour kGold = {1.0, 0.78, 0.42};
const Colour kPaleGreen = {0.55, 1.0, 0.78};
const Colour kRose = {1.0, 0.6, 0.7};
const Colour kWhite = {0.9, 0.92, 1.0};

// 1. A horse's head and neck in profile, facing left, with its mane.
void HorseHead(Glow& g) {
  Place at{{250, 36}, 340};
  Colour c = kGold;
  // The crest of the neck from the withers up to the poll, and the two ears.
  g.Line(at(Curve({{0.93, 1.02}, {0.87, 0.74}, {0.79, 0.49}, {0.69, 0.29}, {0.60, 0.18}})), 2.6, c);
  g.Line(at(Curve({{0.60, 0.18}, {0.605, 0.09}, {0.62, 0.005}, {0.645, 0.09}, {0.64, 0.17}}, 10)), 2.2, c);
  g.Line(at(Curve({{0.555, 0.18}, {0.555, 0.09}, {0.57, 0.01}, {0.595, 0.09}, {0.60, 0.17}}, 10)), 2.0, c, 0.8);
  // The forehead and the long face down the nose to the soft muzzle.
  g.Line(at(Curve({{0.555, 0.18}, {0.46, 0.25}, {0.36, 0.37}, {0.26, 0.50}, {0.17, 0.62}, {0.115, 0.69},
                   {0.09, 0.74}, {0.10, 0.785}, {0.13, 0.805}})),
         2.6, c);
  // Lips and chin, the underside of the jaw rising to its round, the throat,
  // and the neck's underside down to the chest.
  g.Line(at(Curve({{0.13, 0.805}, {0.16, 0.815}, {0.17, 0.835}, {0.20, 0.865}, {0.27, 0.86}, {0.36, 0.815},
                   {0.44, 0.76}, {0.50, 0.70}, {0.54, 0.665}, {0.575, 0.70}, {0.61, 0.80}, {0.65, 0.92},
                   {0.67, 1.02}})),
         2.6, c);
  // The round cheek of the jaw, the eye under its brow, the nostril, the mouth.
  g.Line(at(Curve({{0.505, 0.37}, {0.535, 0.47}, {0.525, 0.58}, {0.47, 0.67}, {0.40, 0.72}}, 12)), 1.7, c, 0.6);
  g.Line(at(Curve({{0.395, 0.30}, {0.42, 0.285}, {0.455, 0.295}, {0.435, 0.32}, {0.405, 0.315}, {0.395, 0.30}}, 8)),
         1.8, c);
  g.Line(at(Curve({{0.39, 0.275}, {0.425, 0.26}, {0.46, 0.27}}, 8)), 1.3, c, 0.6);
  g.Star(at(Pt{0.428, 0.302}), 2.0, kWhite, 0.9);
  g.Line(at(Curve({{0.145, 0.695}, {0.12, 0.71}, {0.115, 0.74}, {0.14, 0.75}}, 8)), 1.7, c, 0.9);
  g.Line(at(Curve({{0.135, 0.822}, {0.17, 0.826}, {0.19, 0.845}}, 8)), 1.4, c, 0.7);
  // The mane: strands falling from the crest over the far side of the neck.
  media::Rng rng(11);
  for (int k = 0; k < 16; ++k) {
    double t = 0.04 + k * 0.058;
    Pt root = {0.62 + 0.29 * t, 0.20 + 0.80 * t};
    double len = 0.10 + 0.06 * rng.Uniform();
    g.Line(at(Curve({root, root + Pt{0.035, 0.01 + len * 0.35}, root + Pt{0.05 + 0.02 * rng.Uniform(), len},
                     root + Pt{0.04, len * 1.3}},
                    10)),
           1.4, c, 0.6);
  }
  // The forelock between the ears, falling over the brow.
  g.Line(at(Curve({{0.575, 0.17}, {0.53, 0.20}, {0.50, 0.25}, {0.505, 0.29}}, 10)), 1.4, c, 0.6);
  g.Line(at(Curve({{0.585, 0.18}, {0.55, 0.22}, {0.535, 0.27}}, 10)), 1.2, c, 0.5);
  StarField(g, 101, 45, kWhite);
}

// 2. A crow gliding across a crescent moon.
void CrowAndMoon(Glow& g) {
  // The crescent: the moon's lit limb and the shadow's edge.
  Pt m = {700, 190};
  g.Line(Arc(m, 120, 120, 95, 265, 90), 2.8, kMoonlight);
  g.Line(Arc({m.x + 48, m.y - 6}, 100, 108, 112, 250, 90), 2.0, kMoonlight, 0.75);
  // The crow, wings spread, seen from below, flying left.
  Place at{{560, 245}, 300};
  Colour c = kWhite;
  // Body and head with the heavy bill, and the wedge of the tail.
  g.Line(at(Curve({{-0.40, 0.02}, {-0.33, -0.015}, {-0.25, -0.02}, {-0.12, -0.01}, {0.05, 0.0}, {0.20, 0.02}})), 2.4,
         c);
  g.Line(at(Curve({{-0.40, 0.02}, {-0.33, 0.04}, {-0.22, 0.05}, {-0.08, 0.05}, {0.05, 0.045}, {0.20, 0.03}})), 2.4,
         c);
  g.Line(at(Path{{-0.40, 0.02}, {-0.47, 0.028}, {-0.40, 0.04}}), 2.0, c);
  g.Line(at(Path{{0.20, 0.02}, {0.34, -0.02}, {0.36, 0.035}, {0.34, 0.085}, {0.20, 0.03}}), 2.2, c);
  // The wings: the leading edges sweep out to the fingered primaries.
  for (int side = -1; side <= 1; side += 2) {
    double s = side;
    Path lead = Curve({{-0.14, 0.0}, {-0.10, 0.14 * s}, {-0.06, 0.30 * s}, {-0.04, 0.44 * s}, {0.0, 0.56 * s}});
    g.Line(at(lead), 2.4, c);
    Path trail = Curve({{0.05, 0.02 * s}, {0.10, 0.16 * s}, {0.12, 0.30 * s}, {0.10, 0.42 * s}});
    g.Line(at(trail), 2.0, c, 0.85);
    // Five primaries spread like fingers at the tip.
    for (int f = 0; f < 5; ++f) {
      double a = (-30 + f * 17) * kPi / 180;
      Pt base = {-0.02 + 0.03 * f, (0.50 - 0.02 * f) * s};
      Pt tip = base + Pt{0.12 * std::sin(a) + 0.02, 0.14 * std::cos(a) * s};
      g.Line(at(Curve({base, base + (tip - base) * 0.55 + Pt{0, 0.008 * s}, tip}, 8)), 1.6, c, 0.8);
    }
    // Secondary feathers along the trailing edge.
    for (int f = 0; f < 6; ++f) {
      Pt a = {0.05 + 0.012 * f, (0.06 + 0.065 * f) * s};
      g.Line(at(Path{a, a + Pt{0.055, 0.012 * s}}), 1.2, c, 0.5);
    }
  }
  StarField(g, 202, 50, kWhite);
}

// 3. The oak: a broad trunk on its roots, branching into a wide crown.
void OakTree(Glow& g) {
  Colour c = kPaleGreen;
  media::Rng rng(33);
  struct Branch {
    Pt base;
    double angle, length, width;
    int depth;
  };
  std::vector<Branch> todo = {{{300, 560}, -90, 150, 3.6, 0}};
  while (!todo.empty()) {
    Branch b = todo.back();
    todo.pop_back();
    double a = b.angle * kPi / 180;
    Pt tip = b.base + Pt{std::cos(a), std::sin(a)} * b.length;
    Pt mid = b.base + (tip - b.base) * 0.5 + Pt{rng.Range(-0.08, 0.08), rng.Range(-0.05, 0.05)} * b.length;
    g.Line(Curve({b.base, mid, tip}, 10), b.width, c, 0.55 + 0.45 * std::exp(-0.35 * b.depth));
    if (b.depth == 5) {
      g.Star(tip, 1.4, kPaleGreen, 0.7);
      continue;
    }
    int n = b.depth == 0 ? 4 : rng.Uniform() < 0.3 ? 3 : 2;
    double spread = b.depth == 0 ? 110 : 62;
    for (int k = 0; k < n; ++k) {
      double f = n == 1 ? 0 : double(k) / (n - 1) - 0.5;
      double na = b.angle + f * spread + rng.Range(-9, 9);
      // The crown spreads wide rather than tall, as an old oak's does.
      if (b.depth < 3) na += (na + 90) * 0.25;
      todo.push_back({tip, na, b.length * rng.Range(0.62, 0.78), std::max(1.1, b.width * 0.72), b.depth + 1});
    }
  }
  // The flare of the roots and the ground line.
  for (double a : {-20.0, 10.0, 170.0, 200.0}) {
    double r = a * kPi / 180;
    g.Line(Curve({{300, 540}, {300 + 30 * std::cos(r), 552 + 6 * std::sin(r)}, {300 + 70 * std::cos(r), 566}}, 10),
           2.2, c, 0.8);
  }
  g.Line(Curve({{90, 578}, {200, 566}, {300, 562}, {420, 570}, {520, 582}}), 1.8, c, 0.6);
  StarField(g, 303, 40, kWhite);
}

// 4. The blade standing point down in its knoll, two ribbons flying from the grip.
void BladeAndRibbons(Glow& g) {
  Colour steel = kMoonlight, ribbon = kRose;
  double x = 760;
  // Blade: two edges to the point, and the fuller down the middle.
  g.Line(Path{{x - 11, 190}, {x - 9, 470}, {x, 505}}, 2.4, steel);
  g.Line(Path{{x + 11, 190}, {x + 9, 470}, {x, 505}}, 2.4, steel);
  g.Line(Path{{x, 196}, {x, 455}}, 1.2, steel, 0.6);
  // Cross-guard with its curled ends, the grip and the pommel ring.
  g.Line(Curve({{x - 70, 168}, {x - 58, 186}, {x - 30, 190}, {x, 186}, {x + 30, 190}, {x + 58, 186}, {x + 70, 168}}),
         2.6, steel);
  g.Line(Path{{x - 6, 182}, {x - 6, 108}}, 2.0, steel);
  g.Line(Path{{x + 6, 182}, {x + 6, 108}}, 2.0, steel);
  for (int k = 0; k < 6; ++k) g.Line(Path{{x - 6, 170.0 - k * 11}, {x + 6, 164.0 - k * 11}}, 1.1, steel, 0.6);
  g.Line(Arc({x, 92}, 15, 15, 0, 360, 48), 2.4, steel);
  g.Star({x, 92}, 3.2, kWhite, 0.8);
  // The ribbons: two long bands rippling in the wind from the grip.
  for (int r = 0; r < 2; ++r) {
    Path edgeA, edgeB;
    for (int i = 0; i <= 40; ++i) {
      double t = i / 40.0;
      double px = x - 8 - 300 * t - 30 * r * t;
      double py = 140 + 22 * r + 70 * t * t + (14 + 10 * r) * std::sin(t * 9 - r * 1.3) * t;
      double wdt = 9 + 6 * std::sin(t * 5 + r);
      edgeA.push_back({px, py - wdt});
      edgeB.push_back({px, py + wdt});
    }
    g.Line(edgeA, 1.8, ribbon, 0.85);
    g.Line(edgeB, 1.6, ribbon, 0.65);
  }
  // The knoll it stands in.
  g.Line(Curve({{560, 560}, {660, 515}, {760, 500}, {860, 515}, {960, 560}}), 2.0, kPaleGreen, 0.7);
  StarField(g, 404, 40, kWhite);
}

// 5. A constellation: bright stars joined into a running horse.
void HorseConstellation(Glow& g) {
  Place at{{200, 60}, 520};
  const Pt stars[] = {
      {0.00, 0.16}, {0.08, 0.10}, {0.14, 0.18}, {0.22, 0.28},   // nose, ears, poll, withers
      {0.50, 0.30}, {0.72, 0.26}, {0.86, 0.34},                  // back, croup, tail root
      {0.96, 0.48}, {0.70, 0.46}, {0.25, 0.46},                  // tail tip, flank, chest
      {0.16, 0.62}, {0.08, 0.54},                                // foreleg out, forehoof
      {0.34, 0.66}, {0.40, 0.80},                                // second foreleg
      {0.66, 0.68}, {0.58, 0.82}, {0.80, 0.64}, {0.92, 0.78},    // hind legs
  };
  const int lines[][2] = {{0, 1}, {1, 2}, {2, 3},  {3, 4},  {4, 5},   {5, 6},   {6, 7},   {5, 8},  {8, 9},
                          {9, 3}, {9, 10}, {10, 11}, {9, 12}, {12, 13}, {8, 14}, {14, 15}, {8, 16}, {16, 17},
                          {0, 3}};
  for (const auto& l : lines) g.Line(at(Path{stars[l[0]], stars[l[1]]}), 1.2, kMoonlight, 0.55);
  int k = 0;
  for (const Pt& s : stars) g.Star(at(s), k++ % 4 == 0 ? 3.6 : 2.6, kWhite, 1.0);
  StarField(g, 505, 70, kWhite);
}

// 6. The moon rising full over the hills, a thin cloud across it.
void MoonOverHills(Glow& g) {
  Pt m = {300, 250};
  g.Line(Arc(m, 95, 95, 0, 360, 120), 2.6, kGold);
  // The moon's seas as faint rings.
  g.Line(Arc(m + Pt{-25, -20}, 26, 20, 0, 360, 40), 1.3, kGold, 0.45);
  g.Line(Arc(m + Pt{30, 15}, 18, 15, 0, 360, 40), 1.3, kGold, 0.4);
  g.Line(Arc(m + Pt{-5, 40}, 14, 10, 0, 360, 40), 1.2, kGold, 0.35);
  // A drift of cloud across its lower half.
  g.Line(Curve({{120, 300}, {200, 285}, {270, 296}, {340, 282}, {420, 292}, {500, 280}}), 1.8, kMoonlight, 0.6);
  g.Line(Curve({{170, 318}, {250, 308}, {330, 318}, {410, 306}}), 1.4, kMoonlight, 0.45);
  // Rolling hills, one behind the other.
  g.Line(Curve({{0, 470}, {120, 430}, {260, 455}, {400, 410}, {560, 448}, {720, 400}, {880, 440}, {1024, 420}}), 2.0,
         kPaleGreen, 0.75);
  g.Line(Curve({{0, 520}, {160, 495}, {330, 515}, {500, 480}, {690, 508}, {860, 486}, {1024, 505}}), 1.6, kPaleGreen,
         0.5);
  StarField(g, 606, 60, kWhite);
}

// 7. A ring of runes round a star.
void RuneCircle(Glow& g) {
  Pt c = {740, 250};
  g.Line(Arc(c, 150, 150, 0, 360, 160), 2.2, kGold);
  g.Line(Arc(c, 118, 118, 0, 360, 140), 1.6, kGold, 0.7);
  g.Line(Arc(c, 40, 40, 0, 360, 60), 1.4, kGold, 0.55);
  for (int k = 0; k < 48; ++k) {
    double a = k * 7.5 * kPi / 180, r0 = 150, r1 = k % 4 == 0 ? 162 : 156;
    g.Line(Path{c + Pt{std::cos(a), std::sin(a)} * r0, c + Pt{std::cos(a), std::sin(a)} * r1}, 1.1, kGold, 0.6);
  }
  // Eight runes between the rings, each a few straight strokes.
  const Path runes[8] = {
      {{0, -1}, {0, 1}, {0.6, 0.3}},            {{0, -1}, {0, 1}, {0, 0}, {0.6, -0.6}},
      {{-0.5, 1}, {0, -1}, {0.5, 1}},            {{0, -1}, {0, 1}, {0, -0.2}, {0.6, -1}},
      {{-0.5, -1}, {0.5, 1}, {0.5, -1}, {-0.5, 1}}, {{0, -1}, {0, 1}, {0, -0.4}, {0.5, -0.8}, {0, -1}},
      {{-0.5, 1}, {-0.5, -1}, {0.5, 1}, {0.5, -1}}, {{0, 1}, {0, -1}, {-0.5, -0.4}, {0, 0.1}, {0.5, -0.4}, {0, -1}},
  };
  for (int k = 0; k < 8; ++k) {
    double a = (k * 45 - 90) * kPi / 180;
    Pt at = c + Pt{std::cos(a), std::sin(a)} * 134;
    Path p;
    for (const Pt& q : runes[k]) p.push_back(at + q * 9);
    g.Line(p, 1.4, kGold, 0.9);
  }
  // The star in the middle: eight points.
  Path star;
  for (int k = 0; k <= 16; ++k) {
    double a = (k * 22.5 - 90) * kPi / 180, r = k % 2 ? 14 : 34;
    star.push_back(c + Pt{std::cos(a), std::sin(a)} * r);
  }
  g.Line(star, 1.6, kWhite, 0.85);
  g.Star(c, 3.4, kWhite);
  StarField(g, 707, 45, kWhite);
}

// 8. A long crow's feather drifting down.
void Feather(Glow& g) {
  Place at{{250, 80}, 360};
  Colour c = kMoonlight;
  // The shaft, slightly curved, from the quill to the tip.
  auto shaft = [](double t) { return Pt{0.10 + 0.55 * t + 0.06 * std::sin(t * kPi), 0.95 - 0.85 * t}; };
  Path s;
  for (int i = 0; i <= 60; ++i) s.push_back(shaft(i / 60.0));
  g.Line(at(s), 2.2, c);
  // The vanes: barbs angled toward the tip, the inner vane wider, a few gaps.
  for (int i = 6; i <= 58; ++i) {
    double t = i / 60.0;
    if (i == 21 || i == 22 || i == 40) continue;
    Pt p = shaft(t), d = shaft(std::min(1.0, t + 0.02)) - p;
    double len = std::sqrt(d.x * d.x + d.y * d.y);
    d = d * (1 / len);
    Pt n = {-d.y, d.x};
    double widthIn = 0.13 * std::sin(std::min(1.0, t * 1.15) * kPi * 0.92) + 0.02;
    double widthOut = 0.08 * std::sin(std::min(1.0, t * 1.1) * kPi * 0.9) + 0.015;
    Pt a = p + n * widthIn + d * (widthIn * 0.9), b = p - n * widthOut + d * (widthOut * 0.9);
    g.Line(at(Curve({p, p + (a - p) * 0.5 + d * 0.01, a}, 6)), 1.0, c, 0.55);
    g.Line(at(Curve({p, p + (b - p) * 0.5 + d * 0.008, b}, 6)), 1.0, c, 0.5);
  }
  // The downy barbs at the quill.
  for (int k = 0; k < 6; ++k) {
    Pt p = shaft(0.04 + 0.015 * k);
    g.Line(at(Curve({p, p + Pt{-0.05 - 0.01 * k, -0.02}, p + Pt{-0.07, 0.02 + 0.01 * k}}, 6)), 1.0, c, 0.4);
  }
  StarField(g, 808, 50, kWhite);
}

// 9. A knot of three loops, like the ribbon's knot at the grip.
void Knot(Glow& g) {
  Pt c = {720, 240};
  double r = 62;
  // A trefoil knot, drawn as one line with a gap where it passes under itself.
  auto point = [&](double t) { return c + Pt{std::sin(t) + 2 * std::sin(2 * t), std::cos(t) - 2 * std::cos(2 * t)} * r; };
  auto height = [](double t) { return -std::sin(3 * t); };
  const int n = 720;
  std::vector<Pt> pts(n + 1);
  for (int i = 0; i <= n; ++i) pts[i] = point(2 * kPi * i / n);
  // Where the line crosses itself the lower strand is cut.
  std::vector<bool> cut(n + 1, false);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      if (std::abs(i - j) < 30 || std::abs(i - j) > n - 30) continue;
      Pt d = pts[i] - pts[j];
      if (d.x * d.x + d.y * d.y < 14 * 14 && height(2 * kPi * i / n) < height(2 * kPi * j / n)) cut[i] = true;
    }
  Path run;
  for (int i = 0; i <= n; ++i) {
    if (cut[i]) {
      g.Line(run, 2.6, kRose);
      run.clear();
    } else {
      run.push_back(pts[i]);
    }
  }
  g.Line(run, 2.6, kRose);
  g.Line(Arc(c, 4.2 * r, 4.2 * r, 0, 360, 200), 1.4, kGold, 0.5);
  StarField(g, 909, 45, kWhite);
}

// 10. The beam standing over the knoll with its lights falling through it.
void BeamAndLights(Glow& g) {
  double x = 512;
  g.Line(Path{{x - 26, 40}, {x - 12, 520}}, 1.8, kMoonlight, 0.7);
  g.Line(Path{{x + 26, 40}, {x + 12, 520}}, 1.8, kMoonlight, 0.7);
  g.Line(Path{{x, 60}, {x, 510}}, 3.0, kMoonlight, 0.35);
  media::Rng rng(1010);
  for (int k = 0; k < 26; ++k) {
    double y = rng.Range(60, 500), dx = rng.Range(-20, 20) * (y / 520);
    g.Star({x + dx, y}, rng.Range(1.4, 2.8), kGold, rng.Range(0.6, 1.0));
    g.Line(Path{{x + dx, y - rng.Range(8, 22)}, {x + dx, y - 3}}, 0.9, kGold, 0.35);
  }
  g.Line(Curve({{220, 560}, {360, 528}, {512, 516}, {660, 528}, {800, 560}}), 2.2, kPaleGreen, 0.75);
  g.Line(Arc({x, 520}, 70, 12, 0, 360, 80), 1.6, kMoonlight, 0.6);
  StarField(g, 1111, 55, kWhite);
}

void Generate(const std::string& out) {
  void (*const slides[10])(Glow&) = {HorseHead,          CrowAndMoon,   OakTree,     BladeAndRibbons, MoonOverHills,
                                     HorseConstellation, RuneCircle,    Feather,     Knot,            BeamAndLights};
  for (int i = 0; i < 10; ++i) {
    Glow g(512, 512, 1024, 768);
    slides[i](g);
    media::WriteFile(media::Join(out, "archive/453/Texture/SL0" + std::to_string(i + 1) + ".jpg"),
                     media::EncodeJpeg(g.Picture(), 92));
  }
  // The maker's mark: the letters K and V in gold on black.
  Glow logo(128, 64, 128, 64);
  logo.Line(Path{{30, 12}, {30, 52}}, 2.6, kGold);
  logo.Line(Path{{56, 12}, {31, 33}, {56, 52}}, 2.6, kGold);
  logo.Line(Path{{70, 12}, {84, 52}, {98, 12}}, 2.6, kGold);
  media::WriteFile(media::Join(out, "archive/453/Texture/KV Logo.bmp"), media::EncodeBmp24(logo.Picture()));
}

media::Register reg("slides", Generate);

}  // namespace
