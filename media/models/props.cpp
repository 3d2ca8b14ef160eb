// The scene's still models: the blade ("tarnvel"), the ribbon knot with the
// leather grip, the spotlight pool and beam haze, and the unused sphere, with
// their textures.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "common/images.h"
#include "common/media_gen.h"
#include "models/foliage.h"
#include "models/model_kit.h"
#include "models/scene_layout.h"

namespace media {
namespace model {
namespace {

const char kMeshes[] = "archive/453/Meshes/";
const char kTextures[] = "archive/453/Texture/";

void ToFrame(Mesh& m, const Placement& pl) {
  for (Vertex& v : m.verts) {
    v.pos = pl.ToModel(v.pos);
    v.normal = Norm(pl.DirToModel(v.normal));
  }
}

// Tessellates ps with its faces turned away from inside(p), a point inside the
// solid near p.
Mesh Outward(ParamSurface ps, int mat, const std::function<V3(const V3&)>& inside) {
  ps.flip = false;
  Mesh m = Tessellate(ps, mat);
  double s = 0;
  for (const Vertex& v : m.verts) s += Dot(v.normal, v.pos - inside(v.pos));
  if (s < 0) {
    ps.flip = true;
    m = Tessellate(ps, mat);
  }
  return m;
}

double Sq(double x) { return x * x; }

// ---- blade ---------------------------------------------------------------
//
// The blade stands along world y at the sword axis, its edges along world x and
// its faces toward +z and -z. Everything is authored in world units and moved
// into the shared frame at the end.

constexpr double kBladeTop = kGuardBottomY + 0.6;  // hidden inside the guard

struct BladeSection {
  double hw;     // half width, centre to edge
  double ht;     // half thickness at the middle
  double bevel;  // width of the edge bevel
  double te;     // half thickness where the bevel starts
  double fw, fd; // fuller half width and depth
};

BladeSection SectionAt(double y) {
  const double t = std::clamp((y - kBladeTipY) / (kGuardBottomY - kBladeTipY), 0.0, 1.0);  // 0 tip, 1 guard
  const double point = t < 0.22 ? std::sqrt(std::max(0.0, 1 - Sq((0.22 - t) / 0.22))) : 1.0;
  BladeSection s;
  s.hw = (3.35 + 1.25 * t) * point + 0.01;
  s.ht = (0.5 + 0.32 * t) * (0.35 + 0.65 * point) + 0.01;
  s.bevel = std::min(s.hw * 0.45, 0.5 + 0.3 * t);
  s.te = s.ht * 0.4;
  const double full = Smooth(0.42, 0.62, t);
  s.fw = 0.95 * full * (0.8 + 0.2 * t);
  s.fd = 0.2 * full;
  return s;
}

// Height of a main face above the middle plane at x (|x| up to the bevel line).
double FaceZ(const BladeSection& s, double x) {
  const double w = s.hw - s.bevel;
  const double q = std::min(1.0, std::fabs(x) / w);
  double z = s.te + (s.ht - s.te) * (1 - q * q);
  if (s.fw > 1e-3) z -= s.fd * (1 - Smooth(s.fw * 0.55, s.fw * 1.15, std::fabs(x)));
  return z;
}

// Blade texture v: the visible part above the ground gets most of the height.
double BladeV(double y) {
  return y >= 48 ? (kBladeTop - y) / (kBladeTop - 48) * 0.94 : 0.94 + (48 - y) / (48 - kBladeTipY) * 0.06;
}

// The blade: two main faces (fuller down the middle of the upper blade) and
// four edge bevels, each its own strip so that the bevel lines stay crisp.
Mesh BladeMesh(int mat) {
  Mesh out;
  const int rows = 26;
  auto yAt = [](double t) { return kBladeTipY + (kBladeTop - kBladeTipY) * t; };
  auto inside = [](const V3& p) { return V3(kSwordAxis.x, p.y, kSwordAxis.z); };
  for (int sz : {1, -1}) {
    ParamSurface face;
    face.n = 32;
    face.m = rows;
    face.f = [=](double s, double t) {
      double y = yAt(t);
      BladeSection sec = SectionAt(y);
      double x = (-1 + 2 * s) * (sec.hw - sec.bevel);
      return V3(kSwordAxis.x + x, y, kSwordAxis.z + sz * FaceZ(sec, x));
    };
    // The faces' normals lean down and the bevels' up, so the reflection of
    // the faces shows the darker land and the edges the bright sky: dark
    // steel with bright edges, as a polished blade looks outdoors.
    Mesh faceMesh = Outward(face, mat, inside);
    for (Vertex& v : faceMesh.verts) v.normal = Norm(v.normal + V3(0, -0.4, 0));
    out.Append(faceMesh);
    for (int sx : {1, -1}) {
      ParamSurface bev;
      bev.n = 2;
      bev.m = rows;
      bev.f = [=](double s, double t) {
        double y = yAt(t);
        BladeSection sec = SectionAt(y);
        double x = sx * (sec.hw - sec.bevel + s * sec.bevel);
        return V3(kSwordAxis.x + x, y, kSwordAxis.z + sz * sec.te * (1 - s));
      };
      Mesh bevMesh = Outward(bev, mat, inside);
      for (Vertex& v : bevMesh.verts) v.normal = Norm(v.normal + V3(0, 0.55, 0));
      out.Append(bevMesh);
    }
  }
  // Texture: u across the local width (the edges at 0 and 1; turned on the back
  // so that the etching reads the same way from both sides), v down the blade.
  for (Vertex& v : out.verts) {
    BladeSection sec = SectionAt(v.pos.y);
    double x = (v.pos.x - kSwordAxis.x) / sec.hw;
    double side = v.pos.z >= kSwordAxis.z ? 1 : -1;
    if (std::fabs(v.pos.z - kSwordAxis.z) < 1e-6) side = v.normal.z >= 0 ? 1 : -1;
    v.u = std::clamp(0.5 + 0.5 * x * side, 0.002, 0.998);
    v.v = std::clamp(BladeV(v.pos.y), 0.002, 0.998);
  }
  return out;
}

// Crossguard: a bar of rounded-square section along x that droops toward its
// ends; brass knobs (GuardKnob) cover the ends.
Mesh GuardMesh(int mat) {
  ParamSurface ps;
  ps.n = 20;
  ps.m = 30;
  const double end = kGuardHalfLength - 1.4;
  ps.f = [end](double s, double t) {
    double x = -end + 2 * end * t;
    double a = kPi + 2 * kPi * s;  // starts under the bar, so the seam is out of sight
    double c = std::cos(a), sn = std::sin(a);
    const double p = 2.0 / 3.2;
    double y = GuardHalfHeight(x) * (c >= 0 ? 1 : -1) * std::pow(std::fabs(c), p);
    double z = GuardHalfDepth(x) * (sn >= 0 ? 1 : -1) * std::pow(std::fabs(sn), p);
    return V3(kSwordAxis.x + x, GuardCentreY(x) + y, kSwordAxis.z + z);
  };
  ps.u0 = 0.0;
  ps.u1 = 1.0;
  Mesh m = Outward(ps, mat, [](const V3& p) { return V3(p.x, GuardCentreY(p.x - kSwordAxis.x), kSwordAxis.z); });
  // u along the bar, v round it.
  for (Vertex& v : m.verts) {
    double x = v.pos.x - kSwordAxis.x;
    double a = std::atan2(v.pos.z - kSwordAxis.z, v.pos.y - GuardCentreY(x));  // 0 on top
    v.u = 0.5 + 0.5 * x / kGuardHalfLength;
    v.v = std::fmod(a / (2 * kPi) + 1.5, 1.0);
  }
  return m;
}

// A brass knob at one end of the guard, mapped flat along the bar so that its
// rings sit round the tip.
Mesh GuardKnob(int mat, double sx) {
  const double cx = sx * (kGuardHalfLength - 1.2);
  const V3 c(kSwordAxis.x + cx, GuardCentreY(cx) - 0.1, kSwordAxis.z);
  ParamSurface ps;
  ps.n = 16;
  ps.m = 10;
  ps.f = [c, sx](double s, double t) {
    double a = 2 * kPi * s, b = kPi * (t - 0.5);
    // An egg along x, fuller toward the tip, with a collar ring toward the bar.
    double along = std::sin(b);
    double r = std::cos(b) * (1.0 + 0.22 * along) * (1.0 + 0.08 * std::exp(-Sq((along + 0.55) / 0.12)));
    return c + V3(sx * 1.3 * along, 1.45 * r * std::cos(a), 1.35 * r * std::sin(a));
  };
  Mesh m = Outward(ps, mat, [c](const V3&) { return c; });
  for (Vertex& v : m.verts) {
    v.u = 0.5 + (v.pos.z - c.z) / 3.4;
    v.v = 0.5 - (v.pos.y - c.y) / 3.4;
  }
  return m;
}

// Steel ferrules at both ends of the grip.
Mesh Ferrule(int mat, double y0, double y1, double r) {
  ParamSurface ps;
  ps.n = 20;
  ps.m = 6;
  ps.f = [=](double s, double t) {
    double a = -2 * kPi * s;
    double y = y0 + (y1 - y0) * t;
    double chamfer = Sq(std::max(0.0, std::fabs(2 * t - 1) - 0.7) / 0.3);
    double rr = r * (1.0 + 0.05 * std::sin(kPi * t)) - 0.25 * chamfer;
    return V3(kSwordAxis.x + rr * std::cos(a), y, kSwordAxis.z + rr * std::sin(a));
  };
  Mesh m = Outward(ps, mat, [](const V3& p) { return V3(kSwordAxis.x, p.y, kSwordAxis.z); });
  for (Vertex& v : m.verts) {
    double a = std::atan2(v.pos.z - kSwordAxis.z, v.pos.x - kSwordAxis.x);
    v.u = 0.04 + 0.92 * (a / (2 * kPi) + 0.5);
    v.v = 0.92 + 0.06 * (v.pos.y - y0) / (y1 - y0);
  }
  return m;
}

// Wheel pommel facing +-z: a barrelled rim, bevelled faces and a brass boss
// in the middle of each face (PommelBoss). The faces are mapped flat, the rim
// round its circumference.
constexpr double kPommelUvRadius = 3.6;
void PommelFaceUv(Vertex& v) {
  v.u = 0.5 + (v.pos.x - kSwordAxis.x) / (2 * kPommelUvRadius);
  v.v = 0.5 - (v.pos.y - kPommelCentreY) / (2 * kPommelUvRadius);
}

Mesh PommelMesh(int mat) {
  const V3 c(kSwordAxis.x, kPommelCentreY, kSwordAxis.z);
  auto inside = [c](const V3&) { return c; };
  Mesh out;
  {
    ParamSurface rim;
    rim.n = 32;
    rim.m = 6;
    rim.f = [c](double s, double t) {
      double a = 2 * kPi * s;
      double z = (-1 + 2 * t) * kPommelRimHalfDepth;
      double r = kPommelRadius - 0.22 * Sq(z / kPommelRimHalfDepth);
      return c + V3(r * std::cos(a), r * std::sin(a), z);
    };
    Mesh m = Outward(rim, mat, inside);
    for (Vertex& v : m.verts) {
      double a = std::atan2(v.pos.y - c.y, v.pos.x - c.x);
      v.u = 0.006 + 0.03 * (v.pos.z - c.z + kPommelRimHalfDepth) / (2 * kPommelRimHalfDepth);
      v.v = a / (2 * kPi) + 0.5;
    }
    out.Append(m);
  }
  for (int sz : {1, -1}) {
    // A low dome over each face, from the rim's edge to the boss.
    ParamSurface face;
    face.n = 32;
    face.m = 7;
    face.f = [c, sz](double s, double t) {
      double a = 2 * kPi * s;
      const double r0 = kPommelRadius - 0.22, r1 = 0.9;
      double r = r0 + (r1 - r0) * t;
      double q = r / r0;
      double z = kPommelRimHalfDepth + 0.5 * (1 - q * q) + 0.06 * std::sin(kPi * Smooth(0.0, 0.25, t));
      return c + V3(r * std::cos(a), r * std::sin(a), sz * z);
    };
    Mesh m = Outward(face, mat, inside);
    for (Vertex& v : m.verts) PommelFaceUv(v);
    out.Append(m);
  }
  return out;
}

Mesh PommelBoss(int mat, double sz) {
  const V3 c(kSwordAxis.x, kPommelCentreY, kSwordAxis.z);
  ParamSurface ps;
  ps.n = 20;
  ps.m = 6;
  ps.f = [c, sz](double s, double t) {
    double a = 2 * kPi * s, b = 0.5 * kPi * t;
    double r = 1.0 * std::cos(b);
    const double foot = kPommelRimHalfDepth + 0.5 * (1 - Sq(0.95 / (kPommelRadius - 0.22))) - 0.05;
    double z = foot + 0.42 * std::sin(b);
    return c + V3(r * std::cos(a), r * std::sin(a), sz * z);
  };
  Mesh m = Outward(ps, mat, [c](const V3&) { return c; });
  for (Vertex& v : m.verts) {
    v.u = 0.5 + (v.pos.x - c.x) / 2.2;
    v.v = 0.5 - (v.pos.y - c.y) / 2.2;
  }
  return m;
}

// The leather grip between the ferrules, with the raised spiral of the binding
// cord under it. It belongs to the ribbon model, which is drawn without the
// blade's reflection stage.
constexpr double kGripLow = kGripBottomY + 0.6, kGripHigh = kGripTopY - 0.6;
Mesh GripMesh(int mat) {
  ParamSurface ps;
  ps.n = 24;
  ps.m = 36;
  ps.f = [](double s, double t) {
    double a = -2 * kPi * s;
    double y = kGripLow - 0.1 + (kGripHigh - kGripLow + 0.2) * t;
    double wind = std::fmod(t * 9 + s * 1.0 + 10, 1.0);
    double cord = 0.07 * std::exp(-Sq((wind - 0.5) / 0.12));
    double r = 1.5 + 0.13 * std::sin(kPi * t) + cord;
    return V3(kSwordAxis.x + r * std::cos(a), y, kSwordAxis.z + r * std::sin(a));
  };
  ps.u1 = 2;
  ps.v0 = 1;
  ps.v1 = 0;
  return Outward(ps, mat, [](const V3& p) { return V3(kSwordAxis.x, p.y, kSwordAxis.z); });
}

// Disturbed earth round the blade's foot: a patch heaped up round the slit,
// lying on the plateau and fading into the grass at its rim (alpha).
Mesh SoilPatch(int mat) {
  constexpr double kRadius = 9.0;
  ParamSurface ps;
  ps.n = 36;
  ps.m = 8;
  ps.f = [](double s, double t) {
    double a = -2 * kPi * s, r = kRadius * t;
    double heap = 0.9 * std::exp(-Sq((t - 0.14) / 0.16)) * (0.7 + 0.6 * Fbm3(V3(std::cos(a), std::sin(a), 0) * 2.0, 3, 41));
    return V3(kSwordAxis.x + r * std::cos(a), kBladeGroundY + 0.12 + heap, kSwordAxis.z + r * std::sin(a));
  };
  Mesh m = Outward(ps, mat, [](const V3& p) { return p - V3(0, 1, 0); });
  const UvRect uv = SoilPatchUv();
  for (Vertex& v : m.verts) {
    double x = (v.pos.x - kSwordAxis.x) / kRadius, z = (v.pos.z - kSwordAxis.z) / kRadius;
    v.u = uv.u0 + (uv.u1 - uv.u0) * (0.5 + 0.5 * x);
    v.v = uv.v0 + (uv.v1 - uv.v0) * (0.5 + 0.5 * z);
  }
  return m;
}

// ---- textures ------------------------------------------------------------

Rgba Grey(double g, double warm = 0) {
  auto b = [](double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); };
  return {b(g + warm), b(g + 1), b(g + 5 - warm), 255};
}

double SegDist(double px, double py, double ax, double ay, double bx, double by) {
  double dx = bx - ax, dy = by - ay;
  double l2 = dx * dx + dy * dy;
  double h = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(px - ax - dx * h, py - ay - dy * h);
}

// Angular runes spelling the blade's name, strokes in a unit box (x right, y down).
struct Rune {
  std::vector<std::array<double, 4>> strokes;
};
const std::vector<Rune>& NameRunes() {
  static const std::vector<Rune> runes = {
      {{{0.5, 0.05, 0.5, 0.95}, {0.5, 0.05, 0.15, 0.38}, {0.5, 0.05, 0.85, 0.38}}},                       // t
      {{{0.3, 0.05, 0.3, 0.95}, {0.3, 0.08, 0.8, 0.36}, {0.3, 0.36, 0.8, 0.64}}},                         // a
      {{{0.3, 0.05, 0.3, 0.95}, {0.3, 0.05, 0.75, 0.27}, {0.75, 0.27, 0.3, 0.5}, {0.3, 0.5, 0.78, 0.95}}},  // r
      {{{0.5, 0.05, 0.5, 0.95}, {0.22, 0.34, 0.78, 0.62}}},                                               // n
      {{{0.3, 0.05, 0.3, 0.95}, {0.3, 0.05, 0.76, 0.25}, {0.76, 0.25, 0.3, 0.46}}},                       // v
      {{{0.2, 0.05, 0.2, 0.95}, {0.8, 0.05, 0.8, 0.95}, {0.2, 0.05, 0.5, 0.36}, {0.5, 0.36, 0.8, 0.05}}},  // e
      {{{0.35, 0.05, 0.35, 0.95}, {0.35, 0.05, 0.78, 0.34}}},                                             // l
  };
  return runes;
}
const Rune& Knot() {  // a small lozenge that closes the inscription at both ends
  static const Rune r = {{{0.5, 0.1, 0.82, 0.5}, {0.82, 0.5, 0.5, 0.9}, {0.5, 0.9, 0.18, 0.5}, {0.18, 0.5, 0.5, 0.1},
                          {0.5, 0.35, 0.5, 0.65}}};
  return r;
}

// Polished steel, dark of itself so that the reflections added over it carry
// the brightness, with a lighter honed edge bevel, a darker fuller and the name
// etched down the fuller in gold; a little earth where the blade goes into the
// ground.
Image SteelTexture() {
  const int W = 256, H = 1024;
  Image img(W, H);
  // Blade units per texel: across the local width and along the blade.
  auto yOfV = [](double v) {
    return v <= 0.94 ? kBladeTop - v / 0.94 * (kBladeTop - 48) : 48 - (v - 0.94) / 0.06 * (48 - kBladeTipY);
  };
  // The inscription: glyph boxes in blade units (x across from the middle, y down from the top).
  struct Glyph {
    const Rune* rune;
    double yTop;
  };
  std::vector<Glyph> glyphs;
  const double gh = 1.45, gw = 1.05, gap = 0.55;
  double yc = kGuardBottomY - 2.6;
  glyphs.push_back({&Knot(), yc});
  yc -= gh + gap;
  for (const Rune& r : NameRunes()) {
    glyphs.push_back({&r, yc});
    yc -= gh + gap;
  }
  glyphs.push_back({&Knot(), yc});
  const double stroke = 0.085;
  for (int py = 0; py < H; ++py) {
    const double v = (py + 0.5) / H;
    const double y = yOfV(v);
    const BladeSection sec = SectionAt(y);
    for (int px = 0; px < W; ++px) {
      const double u = (px + 0.5) / W;
      const double xr = (u - 0.5) * 2;  // -1 .. 1 across
      const double x = xr * sec.hw;     // blade units from the middle
      const double ax = std::fabs(x);
      double g = 66 + 8 * (TileFbm2(u * 96, v * 6, 96, 3, 11) - 0.5) + 3 * (Hash3(px, py / 4, 0, 5) - 0.5);
      // Long polishing marks.
      double sc = TileNoise2(u * 60, v * 5, 60, 21);
      if (sc > 0.88) g += 12 * (sc - 0.88) / 0.12;
      // Honed bevel: brighter and finer, a dark line where it starts.
      const double bl = sec.hw - sec.bevel;
      double bev = Smooth(bl - 0.03, bl + 0.06, ax);
      g = g * (1 - bev) + (128 + 8 * Smooth(0.6, 1.0, ax / sec.hw) + 6 * (Hash3(px, py / 2, 3, 9) - 0.5)) * bev;
      g -= 30 * std::exp(-Sq((ax - bl) / 0.05));
      // Fuller darker, with a bright line along each shoulder.
      if (sec.fw > 1e-3) {
        double inF = 1 - Smooth(sec.fw * 0.55, sec.fw * 1.15, ax);
        g -= 18 * inF;
        g += 22 * std::exp(-Sq((ax - sec.fw * 1.2) / 0.07));
        g -= 12 * std::exp(-Sq((ax - sec.fw * 0.8) / 0.07));
      }
      Rgba c = Grey(g, -2.5);  // a cool steel grey
      // The inscription, supersampled.
      double gold = 0, cut = 0;
      for (const Glyph& gl : glyphs) {
        if (y > gl.yTop + 0.2 || y < gl.yTop - gh - 0.2) continue;
        for (int sy = 0; sy < 3; ++sy)
          for (int sxs = 0; sxs < 3; ++sxs) {
            double xs = x + (sxs - 1) / 3.0 * sec.hw * 2 / W;
            double ys = y - (sy - 1) / 3.0 * (kBladeTop - 48) / 0.94 / H;
            double gx = xs / gw + 0.5, gy = (gl.yTop - ys) / gh;
            double d = 1e9;
            for (const auto& st : gl.rune->strokes)
              d = std::min(d, SegDist(gx * gw, gy * gh, st[0] * gw, st[1] * gh, st[2] * gw, st[3] * gh));
            gold += (d < stroke ? 1.0 : 0.0) / 9;
            cut += (d < stroke + 0.05 ? 1.0 : 0.0) / 9;
          }
      }
      if (cut > 0) c = Mix(c, Rgba{52, 46, 40, 255}, cut);
      if (gold > 0) {
        double sh = 0.9 + 0.2 * (Hash3(px / 2, py / 2, 7, 13) - 0.5);
        c = Mix(c, Shade(Rgba{214, 168, 76, 255}, sh), gold);
      }
      // Earth toward the ground line (y 51), a few scratches of rust above it.
      double soil = Smooth(53.5, 50.0, y + 2.5 * (TileFbm2(u * 6, v * 20, 6, 3, 3) - 0.5));
      c = Mix(c, Rgba{96, 80, 60, 255}, soil * 0.8);
      img.At(px, py) = c;
    }
  }
  return img;
}

// Guard and ferrules: polished steel, engraved lines gilded along the bar's
// faces, gilt bands before the knobs and a gilt lozenge over the blade.
Image GuardTexture() {
  const int N = 256;
  Image img(N, N);
  for (int py = 0; py < N; ++py)
    for (int px = 0; px < N; ++px) {
      double u = (px + 0.5) / N, v = (py + 0.5) / N;
      double x = (u - 0.5) * 2 * kGuardHalfLength;                  // along the bar
      double a = (v - 0.5) * 2 * kPi;                                  // 0 on top, +-pi/2 on the faces
      double g = 108 + 8 * (TileFbm2(u * 64, v * 4, 64, 3, 91) - 0.5) + 3 * (Hash3(px, py, 1, 3) - 0.5);
      Rgba c = Grey(g, 1.5);
      double gold = 0;
      // Two lines along each face, a little in from its edges.
      double onFace = std::fabs(std::fabs(a) - kPi / 2);
      gold = std::max(gold, Smooth(0.07, 0.03, std::fabs(onFace - 0.55)));
      // Bands before the knobs.
      double end = kGuardHalfLength - 2.6;
      gold = std::max(gold, Smooth(0.25, 0.12, std::fabs(std::fabs(x) - end)));
      // Lozenge over the blade on both faces.
      if (onFace < 0.5) {
        double d = std::fabs(x) / 2.4 + onFace / 0.42;
        gold = std::max(gold, Smooth(0.09, 0.04, std::fabs(d - 0.8)) * (std::fabs(std::fabs(a) - kPi / 2) < 0.6 ? 1 : 0));
        gold = std::max(gold, Smooth(0.3, 0.22, d));
      }
      if (v > 0.9) {  // ferrule strip: plain steel with one gilt ring
        double k = (v - 0.92) / 0.06;
        c = Grey(112 + 6 * (Hash3(px, py, 4, 7) - 0.5), 1.5);
        gold = Smooth(0.12, 0.05, std::fabs(k - 0.5));
      }
      c = Mix(c, Rgba{50, 44, 38, 255}, Smooth(0.0, 0.35, gold) * 0.6);
      c = Mix(c, Shade(Rgba{206, 164, 80, 255}, 0.9 + 0.2 * (Hash3(px, py, 2, 5) - 0.5)), Smooth(0.35, 0.8, gold));
      img.At(px, py) = c;
    }
  return img;
}

// Pommel, mapped flat on its faces: steel, a gilt ring where the bevel meets the
// face, a ring of engraved leaves on the face; the left column is the rim.
Image PommelTexture() {
  const int N = 256;
  Image img(N, N);
  for (int py = 0; py < N; ++py)
    for (int px = 0; px < N; ++px) {
      double u = (px + 0.5) / N, v = (py + 0.5) / N;
      double x = (u - 0.5) * 2 * kPommelUvRadius, y = (0.5 - v) * 2 * kPommelUvRadius;
      double r = std::hypot(x, y), ang = std::atan2(y, x);
      double g = 110 + 7 * (TileFbm2(u * 32, v * 32, 32, 3, 93) - 0.5) + 3 * (Hash3(px, py, 1, 4) - 0.5);
      // Circular polishing marks.
      g += 4 * std::sin(r * 40 + 3 * TileNoise2(u * 16, v * 16, 16, 95));
      Rgba c = Grey(g, 1.5);
      double gold = std::max(Smooth(0.09, 0.04, std::fabs(r - 2.55)), Smooth(0.07, 0.03, std::fabs(r - 1.05)));
      // Leaves between the rings.
      if (r > 1.15 && r < 2.45) {
        double k = std::fmod(ang / (2 * kPi) * 12 + 12.5, 1.0) - 0.5;  // -0.5..0.5 round each leaf
        double rr = (r - 1.15) / 1.3;
        double half = 0.32 * std::sin(kPi * rr);
        double edge = std::fabs(std::fabs(k) - half);
        gold = std::max(gold, Smooth(0.06, 0.02, edge) * (rr > 0.05 && rr < 0.95 ? 1 : 0));
        gold = std::max(gold, Smooth(0.05, 0.015, std::fabs(k)) * Smooth(0.1, 0.3, rr) * Smooth(0.9, 0.7, rr));
      }
      if (u < 0.04) c = Grey(114 + 5 * (Hash3(px, py, 3, 6) - 0.5), 1.5);  // the rim
      else {
        c = Mix(c, Rgba{50, 44, 38, 255}, Smooth(0.0, 0.35, gold) * 0.6);
        c = Mix(c, Shade(Rgba{206, 164, 80, 255}, 0.95), Smooth(0.35, 0.8, gold));
      }
      img.At(px, py) = c;
    }
  return img;
}

// Brass for the bosses and the guard's knobs: turned rings round the middle.
Image BrassTexture() {
  const int N = 128;
  Image img(N, N);
  for (int py = 0; py < N; ++py)
    for (int px = 0; px < N; ++px) {
      double u = (px + 0.5) / N - 0.5, v = (py + 0.5) / N - 0.5;
      double r = std::hypot(u, v);
      double rings = 0.5 + 0.5 * std::cos(r * 2 * kPi * 9);
      double n = TileFbm2(px / 16.0, py / 16.0, 8, 3, 41) - 0.5;
      double f = 0.88 + 0.1 * rings + 0.12 * n;
      img.At(px, py) = Shade(Rgba{196, 150, 72, 255}, f);
    }
  return img;
}

// Leather strips wound round the grip: u runs twice round it, v along it.
Image LeatherTexture() {
  Image img(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      double u = x / 256.0, v = y / 256.0;
      double wind = std::fmod(v * 9 + u * 1.0 + 10, 1.0);  // spiral strips over the cord
      double edge = Smooth(0.0, 0.12, wind) * Smooth(1.0, 0.82, wind);
      double grain = TileFbm2(u * 32, v * 32, 32, 3, 55) - 0.5;
      double crease = Smooth(0.07, 0.0, std::fabs(wind - 0.5)) * 0.25;
      double f = 0.55 + 0.45 * edge + 0.22 * grain + crease;
      img.At(x, y) = Shade(Rgba{112, 66, 38, 255}, f);
    }
  return img;
}

// ---- spotlight -------------------------------------------------------------
//
// The texture's top half is the haze round the beam (u across a haze plane,
// v from the top of the haze down to the ground); the bottom left quarter is
// the pool of light on the ground. Both fall off smoothly to exactly 0 and carry
// a fine dither so that the faint gradients show no steps.

constexpr double kPoolRadius = 58.0;
constexpr double kHazeTop = 212.0;
constexpr int kHazePlanes = 8;

// Outer radius of the beam at height y (the light beam's slabs: 42 at 50.5, 30 at 374.5).
double BeamRadius(double y) { return 42.0 - 12.0 * (y - 50.5) / 324.0; }

Image SpotTexture() {
  const int N = 512;
  Image img(N, N, Rgba{255, 246, 224, 0});
  auto dither = [](int x, int y) { return (Hash3(x, y, 0, 311) + Hash3(x, y, 1, 313) - 1.0) * 1.2; };
  for (int y = 0; y < N / 2; ++y)
    for (int x = 0; x < N; ++x) {
      double u = (x + 0.5) / N, v = (y + 0.5) / (N / 2);  // v 0 top .. 1 ground
      if (y < 2 || y >= N / 2 - 2) continue;
      // Across the plane a Gaussian from the axis that reaches exactly 0 at
      // the plane's edges; faint slow shafts drifting with height.
      double across = (u - 0.5) * 2;
      double profile = std::exp(-Sq(across / 0.6)) * Smooth(1.0, 0.8, std::fabs(across));
      double shaft = 0.88 + 0.24 * (TileFbm2(u * 4 + 0.3 * v, v * 1.2, 4, 2, 317) - 0.5);
      double height = std::pow(v, 1.3) * Smooth(0.0, 0.35, v);
      double a = 7.0 * height * profile * shaft + dither(x, y) * profile;
      img.At(x, y).a = uint8_t(std::clamp(std::lround(a), 0L, 255L));
    }
  const int P = N / 2;
  for (int y = 0; y < P; ++y)
    for (int x = 0; x < P; ++x) {
      double dx = (x + 0.5) / (P / 2) - 1, dy = (y + 0.5) / (P / 2) - 1;
      double r = std::hypot(dx, dy);  // 1 at kPoolRadius
      double core = std::exp(-Sq(r / 0.5));
      double soft = Sq(std::max(0.0, 1 - r * r)) * std::exp(-Sq(r / 0.75));
      double mottle = 1 + 0.06 * (TileFbm2(dx * 4 + 8, dy * 4 + 8, 64, 3, 321) - 0.5);
      double a = r >= 0.985 ? 0 : 150 * (0.55 * core + 0.45 * soft) * mottle * Smooth(0.985, 0.9, r);
      if (a > 0) a += dither(x + 1000, y);
      Rgba& c = img.At(x, N / 2 + y);
      c.a = uint8_t(std::clamp(std::lround(a), 0L, 255L));
    }
  return img;
}

Mesh SpotPool(int mat) {
  const double groundY = kBladeGroundY + 0.9;
  ParamSurface ps;
  ps.n = 48;
  ps.m = 12;
  ps.f = [groundY](double s, double t) {
    double a = -2 * kPi * s, r = kPoolRadius * t;
    return V3(kBeamAxis.x + r * std::cos(a), groundY + 0.4 * (1 - t * t), kBeamAxis.z + r * std::sin(a));
  };
  Mesh d = Outward(ps, mat, [](const V3& p) { return p - V3(0, 1, 0); });
  for (Vertex& v : d.verts) {
    V3 rel = (v.pos - V3(kBeamAxis.x, 0, kBeamAxis.z)) / kPoolRadius;
    v.u = 0.25 + 0.2480 * rel.x;
    v.v = 0.75 + 0.2480 * rel.z;
    v.normal = V3(0, 1, 0);
  }
  return d;
}

// Haze round the beam: vertical planes through its axis at even turns, each a
// soft band that fades to nothing at its edges, so that from any side their
// sum is a glow that falls off smoothly from the axis, with no outline.
Mesh SpotHaze(int mat) {
  Mesh out;
  const double groundY = kBladeGroundY + 0.5;
  for (int i = 0; i < kHazePlanes; ++i) {
    const double a = kPi * (i + 0.5) / kHazePlanes;
    const V3 across(std::cos(a), 0, std::sin(a));
    for (int side = 0; side < 2; ++side) {
      ParamSurface ps;
      ps.n = 4;
      ps.m = 6;
      ps.f = [=](double s, double t) {
        double y = groundY + (kHazeTop - groundY) * t;
        double x = (side ? 1 - s : s) * 2 - 1;
        return V3(kBeamAxis.x, y, kBeamAxis.z) + across * (x * BeamRadius(y) * 1.15);
      };
      ps.u0 = side ? 1 : 0;
      ps.u1 = side ? 0 : 1;
      ps.v0 = 0.494;
      ps.v1 = 0.006;
      Mesh m = Tessellate(ps, mat);
      for (Vertex& v : m.verts) v.normal = V3(0, 1, 0);
      out.Append(m);
    }
  }
  return out;
}

// ---- models --------------------------------------------------------------

Material Mat(const std::string& tex, V3 specular = V3(0.2, 0.2, 0.2)) {
  Material m;
  m.ambient = V3(0.8, 0.8, 0.8);
  m.diffuse = V3(1, 1, 1);
  m.specular = specular;
  m.texture0 = tex;
  return m;
}

Model BladeModel() {
  Model m;
  m.materials = {Mat("Blade1_01.jpg", V3(0.9, 0.9, 0.9)), Mat("Bolt.jpg", V3(0.6, 0.6, 0.6)),
                 Mat("handle2_01.jpg", V3(0.6, 0.6, 0.6)), Mat("handle3_01.jpg", V3(0.6, 0.6, 0.6))};
  Mesh sword;
  sword.name = "tarnvel";
  sword.Append(BladeMesh(0));
  sword.Append(GuardMesh(2));
  sword.Append(GuardKnob(1, 1));
  sword.Append(GuardKnob(1, -1));
  sword.Append(Ferrule(2, kGripBottomY - 0.1, kGripLow + 0.15, 1.95));
  sword.Append(Ferrule(2, kGripHigh - 0.15, kGripTopY + 0.35, 1.9));
  sword.Append(PommelMesh(3));
  sword.Append(PommelBoss(1, 1));
  sword.Append(PommelBoss(1, -1));
  ToFrame(sword, BladeFrame());
  m.meshes.push_back(BladeBox());
  m.meshes.push_back(sword);
  return m;
}

// The leather grip, and a band round it with a knot on the cloth's side and a
// tab out to the cloth's pinned column; and the disturbed earth at the blade's
// foot, which like the grip must not take the blade's reflections.
Model RibbonModel() {
  Model m;
  m.materials = {Mat("Ribbon.tga"), Mat("handle1_01.jpg", V3(0.1, 0.1, 0.1)), Mat("Crow1_01.tga", V3(0, 0, 0))};
  const double cy = kRibbonPin.y - kRibbonPinHeight / 2;
  const V3 axis(kSwordAxis.x, cy, kSwordAxis.z);
  // Direction from the grip toward the pinned column (horizontal).
  V3 toPin = Norm(V3(kRibbonPin.x - axis.x, 0, kRibbonPin.z - axis.z));
  Mesh band;
  band.name = "ribbon";
  band.Append(GripMesh(1));
  {
    ParamSurface ps;  // the band: a flattened torus hugging the grip
    ps.n = 32;
    ps.m = 8;
    ps.f = [axis, toPin](double s, double t) {
      double a = -2 * kPi * s;
      V3 dir(std::cos(a), 0, std::sin(a));
      double knot = std::exp(-std::pow(Len(dir - toPin) / 0.5, 2.0));
      double b = 2 * kPi * t;
      double R = 1.75 + 0.35 + 0.9 * knot;
      double rr = 0.3 + 0.5 * knot, hh = 1.25 + 0.4 * knot;
      return axis + dir * (R + rr * std::cos(b)) + V3(0, hh * std::sin(b), 0);
    };
    ps.u1 = 0.5;
    band.Append(Tessellate(ps, 0));
  }
  {
    // The tab: a flat strip from the knot to just past the pinned column, both sides.
    V3 side = Cross(toPin, V3(0, 1, 0));
    V3 start = axis + toPin * 2.6;
    V3 end = V3(kRibbonPin.x, cy, kRibbonPin.z) + toPin * 0.35;
    for (int face = 0; face < 2; ++face) {
      ParamSurface ps;
      ps.n = 6;
      ps.m = 2;
      ps.f = [start, end, side, face](double s, double t) {
        V3 p = Lerp(start, end, s);
        double h = (kRibbonPinHeight / 2 + 0.08) * (1.0 + 0.5 * (1 - s));
        double bulge = 0.12 * std::sin(kPi * t);
        return p + V3(0, (t - 0.5) * 2 * h, 0) + side * ((face ? -1 : 1) * (0.06 + bulge));
      };
      ps.flip = face == 1;
      ps.u0 = 0.0;
      ps.u1 = 0.05;
      band.Append(Tessellate(ps, 0));
    }
  }
  band.Append(SoilPatch(2));
  ToFrame(band, BladeFrame());
  m.meshes.push_back(BladeBox());
  m.meshes.push_back(band);
  return m;
}

Model SpotModel() {
  Model m;
  m.materials = {Mat("SpotLight.tga")};
  const Placement pl = SpotFrame();
  Mesh spot;
  spot.name = "spotlight";
  spot.Append(SpotPool(0));
  spot.Append(SpotHaze(0));
  for (Vertex& v : spot.verts) v.pos = pl.ToModel(v.pos);
  m.meshes.push_back(BoundsMesh(V3(-80, -kSpotBoxHalfY, -80), V3(80, kSpotBoxHalfY, 80)));
  m.meshes.push_back(spot);
  return m;
}

Model SphereModel() {
  Model m;
  m.materials = {Mat("Bolt.jpg")};
  ParamSurface ps;
  ps.n = 24;
  ps.m = 12;
  ps.f = [](double s, double t) {
    double a = -2 * kPi * s, b = kPi * (t - 0.5);
    return V3(10 * std::cos(b) * std::cos(a), 10 * std::sin(b), 10 * std::cos(b) * std::sin(a));
  };
  Mesh s = Tessellate(ps, 0);
  s.name = "sphere";
  m.meshes.push_back(s);
  return m;
}

void Generate(const std::string& out) {
  WriteFile(Join(out, std::string(kMeshes) + "tarnvel.EMD"), WriteEmd(BladeModel()));
  WriteFile(Join(out, std::string(kMeshes) + "ribbon.EMD"), WriteEmd(RibbonModel()));
  WriteFile(Join(out, std::string(kMeshes) + "spotlight.EMD"), WriteEmd(SpotModel()));
  WriteFile(Join(out, std::string(kMeshes) + "sphere.EMD"), WriteEmd(SphereModel()));
  std::string t = kTextures;
  WriteFile(Join(out, t + "Blade1_01.jpg"), EncodeJpeg(SteelTexture(), 94));
  WriteFile(Join(out, t + "Bolt.jpg"), EncodeJpeg(BrassTexture(), 92));
  WriteFile(Join(out, t + "handle1_01.jpg"), EncodeJpeg(LeatherTexture(), 90));
  WriteFile(Join(out, t + "handle2_01.jpg"), EncodeJpeg(GuardTexture(), 92));
  WriteFile(Join(out, t + "handle3_01.jpg"), EncodeJpeg(PommelTexture(), 92));
  WriteFile(Join(out, t + "SpotLight.tga"), EncodeTga(SpotTexture()));
}

Register reg("models_props", Generate);

}  // namespace
}  // namespace model
}  // namespace media
