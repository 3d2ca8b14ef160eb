// The scene's still models: the blade ("tarnvel"), the ribbon knot with the
// leather grip, the spotlight pool and beam haze, and the unused sphere, with
// their textures.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "common/images.h"
#include "common/media_gen.h"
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

// An older, hand-finished surface: the normals wander a little with the
// position (scale in world units), so the mirrored sky breaks into soft,
// uneven patches instead of a glassy sweep, and lean a little down, so the
// fitting mirrors more of the dark ground than the polished blade does.
void Weather(Mesh& m, double amount, double scale, uint32_t seed) {
  for (Vertex& v : m.verts) {
    const V3 p = v.pos / scale;
    const V3 w(Fbm3(p, 2, seed) - 0.5, Fbm3(p, 2, seed + 1) - 0.5, Fbm3(p, 2, seed + 2) - 0.5);
    v.normal = Norm(v.normal + w * (2 * amount) + V3(0, -0.5 * amount, 0));
  }
}

// ---- blade ---------------------------------------------------------------
//
// The blade stands along world y at the sword axis, its edges along world x and
// its faces toward +z and -z. Everything is authored in world units and moved
// into the shared frame at the end.

constexpr double kBladeTop = kGuardBottomY + 0.6;  // hidden inside the guard
constexpr double kCollarBottomY = kGuardBottomY - 1.7;

struct BladeSection {
  double hw;  // half width, centre to edge
  double ht;  // half thickness at the shoulders of the fuller
  double te;  // half thickness where the edge bevel starts
  double fd;  // depth of the fuller
};

// Shares of the half width: the fuller's lip, the bevel line and the line
// where the bevel steepens into the honed edge.
constexpr double kFullerEdge = 0.2, kBevelLine = 0.7, kEdgeLine = 0.886;

// A steady taper from the shoulders down to the point, which lies well below
// the ground, as a long blade driven deep does; the section thins with it,
// faster toward the point, and the fuller runs out a little under the ground.
BladeSection SectionAt(double y) {
  const double t = std::clamp((y - kBladeTipY) / (kGuardBottomY - kBladeTipY), 0.0, 1.0);  // 0 tip, 1 guard
  BladeSection s;
  s.hw = 0.25 + 2.75 * t;
  s.ht = 0.05 + 0.62 * std::pow(t, 1.2);
  s.te = s.ht * 0.55;
  s.fd = 0.42 * s.ht * Smooth(0.3, 0.45, t);
  return s;
}
double FullerAt(double y) { return Smooth(46.0, 52.0, y); }

// Height of a face above the middle plane at the share f of the half width:
// a flat lens out to the bevel line with the fuller sunk down its middle, then
// the bevel down to a steeper honed edge.
double FaceZ(const BladeSection& s, double f) {
  const double a = std::min(std::fabs(f), 1.0);
  if (a >= kEdgeLine) return 0.5 * s.te * (1 - a) / (1 - kEdgeLine);
  if (a >= kBevelLine) return s.te * (1 - 0.5 * (a - kBevelLine) / (kEdgeLine - kBevelLine));
  const double q = a / kBevelLine;
  double z = s.te + (s.ht - s.te) * (1 - q * q);
  if (a < kFullerEdge) z -= s.fd * (0.5 + 0.5 * std::cos(kPi * a / kFullerEdge));
  return z;
}

// The parts of the section, each with normals of its own.
enum BladePart { kMiddle, kBevel, kEdge };

// The normal the steel mirrors with at share f of the half width (signed),
// height y, on the face toward sz. Not the section's own: each part of the
// section is turned to mirror its own band of the surroundings. The flats and
// the fuller lean a little down, to the dark grey land just below the
// horizon (not the green ground under the blade), so that they stay a dark
// neutral mid-tone from every height of view, and wave a little
// along the blade, as hand polishing leaves them. The bevel starts from the
// flat's normal at its crease (no step in what is mirrored there), turns up
// to the sky across its middle and back down toward the honed edge, which
// mirrors the ground again: a soft bright line along each bevel and a dark
// line at the edge.
V3 BladeNormal(double f, double y, int sz, BladePart part) {
  const double a = std::min(std::fabs(f), 1.0), sx = f < 0 ? -1 : 1;
  // Under the collar the steel mirrors the dark ground: the shadowed corner
  // where blade and guard meet.
  const double shade = 0.22 * Smooth(kCollarBottomY - 3.5, kCollarBottomY + 0.2, y);
  const double lean = -0.12 - 0.05 * Smooth(80.0, 52.0, y) - shade;
  const double full = FullerAt(y);
  auto wave = [y, sz](uint32_t seed, double scale) { return Fbm3(V3(y / scale, 40.0 * sz, 0.5), 3, seed) - 0.5; };
  double nx = 0.2 * wave(71, 6.0), ny = lean + 0.2 * wave(73, 4.5);
  // How far up the bevel's middle turns: the two faces' toward different
  // heights, so that the blade seen edge-on shows two different flats.
  const double up = 0.35 + 0.2 * sz + 0.15 * wave(79, 5.0) - shade;
  if (part == kBevel) {
    const double e = (a - kBevelLine) / (kEdgeLine - kBevelLine);
    const double bump = std::sin(kPi * e);
    nx = nx * (1 - e) + sx * 0.7 * e;
    ny = ny + (up - ny) * bump * bump;
  } else if (part == kEdge) {
    const double e = (a - kEdgeLine) / (1 - kEdgeLine);
    nx = sx * (0.7 + 0.8 * e);
    ny = ny - 0.2 * e;
  } else if (a < kFullerEdge) {
    const double q = a / kFullerEdge, wall = std::sin(kPi * q) * full;
    nx += -sx * 0.4 * wall;
    ny += -0.15 * wall;
  }
  return Norm(V3(nx, ny, sz));
}

// Blade texture v: the visible part above the ground gets most of the height.
double BladeV(double y) {
  return y >= 48 ? (kBladeTop - y) / (kBladeTop - 48) * 0.94 : 0.94 + (48 - y) / (48 - kBladeTipY) * 0.06;
}

// The blade: per face the middle between the bevel lines as one surface
// (columns close together over the fuller) and the two edge bevels as strips
// of their own, so that the bevel line stays a crisp crease; rows close
// together over the part above the ground.
Mesh BladeMesh(int mat) {
  Mesh out;
  const int rows = 30;
  auto yAt = [](double t) {
    return t < 0.1 ? kBladeTipY + (47.0 - kBladeTipY) * t / 0.1 : 47.0 + (kBladeTop - 47.0) * (t - 0.1) / 0.9;
  };
  auto inside = [](const V3& p) { return V3(kSwordAxis.x, p.y, kSwordAxis.z); };
  static const double kInner[] = {0, 0.05, 0.1, 0.14, 0.17, 0.2, 0.23, 0.3, 0.4, 0.5, 0.6, 0.7};
  const int half = int(sizeof kInner / sizeof kInner[0]) - 1;
  auto innerAt = [=](double s) {  // s 0..1 across -> signed share
    const double k = (s * 2 - 1) * half, ak = std::fabs(k);
    const int i = std::min(half - 1, int(ak));
    const double a = kInner[i] + (kInner[i + 1] - kInner[i]) * (ak - i);
    return k < 0 ? -a : a;
  };
  for (int sz : {1, -1}) {
    struct Strip {
      std::function<double(double)> share;
      int n;
      BladePart part;
    };
    std::vector<Strip> strips = {{innerAt, 2 * half, kMiddle}};
    for (int sx : {1, -1}) {
      strips.push_back({[sx](double s) { return sx * (kBevelLine + (kEdgeLine - kBevelLine) * s); }, 6, kBevel});
      strips.push_back({[sx](double s) { return sx * (kEdgeLine + (1 - kEdgeLine) * s); }, 3, kEdge});
    }
    for (const Strip& st : strips) {
      ParamSurface ps;
      ps.n = st.n;
      ps.m = rows;
      ps.f = [=](double s, double t) {
        const double y = yAt(t), f = st.share(s);
        const BladeSection sec = SectionAt(y);
        return V3(kSwordAxis.x + f * sec.hw, y, kSwordAxis.z + sz * FaceZ(sec, f));
      };
      Mesh m = Outward(ps, mat, inside);
      for (Vertex& v : m.verts) {
        const double f = (v.pos.x - kSwordAxis.x) / SectionAt(v.pos.y).hw;
        v.normal = BladeNormal(f, v.pos.y, sz, st.part);
        // u across (the edges at 0 and 1; turned on the back so that the
        // etching reads the same way from both sides), v down the blade.
        v.u = std::clamp(0.5 + 0.5 * f * sz, 0.002, 0.998);
        v.v = std::clamp(BladeV(v.pos.y), 0.002, 0.998);
      }
      out.Append(m);
    }
  }
  return out;
}

// A steel collar round the blade's shoulders under the guard, its lower edge
// drawn down into a point on each face and bevelled in to the blade; mapped on
// the guard texture's ferrule strip (plain steel with a gilt ring).
Mesh CollarMesh(int mat) {
  const BladeSection top = SectionAt(kGuardBottomY);
  const double W = top.hw + 0.3, D = top.ht + 0.38;
  ParamSurface ps;
  ps.n = 64;
  ps.m = 8;
  ps.f = [=](double s, double t) {
    const double a = 2 * kPi * s;
    const double c = std::cos(a), sn = std::sin(a);
    const double p = 0.35;  // a rounded rectangle
    double x = W * (c >= 0 ? 1 : -1) * std::pow(std::fabs(c), p);
    double z = D * (sn >= 0 ? 1 : -1) * std::pow(std::fabs(sn), p);
    // The lower edge: lowest in the middle of each face.
    const double q = std::fabs(x) / W;
    const double yb = kCollarBottomY + 0.25 - 0.9 * Sq(1 - q) * Smooth(0.2, 0.6, std::fabs(sn));
    const double y = yb + (kGuardBottomY + 0.4 - yb) * t;
    // Bevelled in to the blade over the lowest part.
    const BladeSection sec = SectionAt(y);
    const double in = Smooth(0.0, 0.3, t);
    x *= (sec.hw + 0.03 + (W - sec.hw - 0.03) * in) / W;
    z *= (sec.ht + 0.03 + (D - sec.ht - 0.03) * in) / D;
    return V3(kSwordAxis.x + x, y, kSwordAxis.z + z);
  };
  Mesh m = Outward(ps, mat, [](const V3& p) { return V3(kSwordAxis.x, p.y, kSwordAxis.z); });
  for (Vertex& v : m.verts) {
    double a = std::atan2(v.pos.z - kSwordAxis.z, v.pos.x - kSwordAxis.x);
    v.u = 0.04 + 0.92 * (a / (2 * kPi) + 0.5);
    v.v = 0.92 + 0.06 * Clamp01((v.pos.y - kCollarBottomY + 0.8) / (kGuardBottomY - kCollarBottomY + 1.0));
  }
  return m;
}

// The langets: a pointed steel tongue down each face of the blade from under
// the collar, with a low ridge down its middle, bridging the fuller; mapped
// on the guard texture's plain steel strip.
Mesh LangetMesh(int mat) {
  const double yTop = kCollarBottomY + 0.5, yTip = kCollarBottomY - 3.2;
  Mesh out;
  for (int sz : {1, -1}) {
    ParamSurface ps;
    ps.n = 6;
    ps.m = 8;
    ps.f = [=](double s, double t) {
      const double y = yTop + (yTip - yTop) * t, w = 1.05 - 0.85 * std::pow(t, 1.3);
      const double across = 2 * s - 1, x = across * w;
      const BladeSection sec = SectionAt(y);
      const double rest = std::max(FaceZ(sec, x / sec.hw), FaceZ(sec, w / sec.hw));
      return V3(kSwordAxis.x + x, y, kSwordAxis.z + sz * (rest + 0.02 + 0.13 * (1 - across * across)));
    };
    Mesh m = Outward(ps, mat, [](const V3& p) { return V3(kSwordAxis.x, p.y, kSwordAxis.z); });
    for (Vertex& v : m.verts) {
      v.u = 0.45 + 0.1 * (v.pos.x - kSwordAxis.x);
      v.v = 0.935 + 0.006 * Clamp01((v.pos.y - yTip) / (yTop - yTip));
    }
    out.Append(m);
  }
  return out;
}

// Crossguard: an octagonal bar along x, its faces flat facets with crisp
// edges, drooping toward its ends as the layout has it (the crows' perch), the
// quillons running on past it, tapering and closing in rounded ends. u along the bar (kGuardTip at 0 and 1), v round it.
constexpr double kGuardTip = 13.6, kGuardArm = 12.0;
double GuardTipScale(double ax) {
  if (ax <= kGuardArm) return 1;
  const double cap = 13.0, close = kGuardTip - cap;
  const double taper = 1 - 0.2 * Smooth(kGuardArm, cap, ax);
  if (ax > cap) return 0.8 * std::sqrt(std::max(0.0, 1 - Sq((ax - cap) / close)));
  return taper;
}
double GuardTipY(double x) {
  const double ax = std::fabs(x);
  return GuardCentreY(x) - 0.15 * Sq(Clamp01((ax - kGuardArm) / (kGuardTip - kGuardArm)));
}
Mesh GuardMesh(int mat) {
  // The section's corners (z, y) in units of the half depth and height.
  const double k = 0.6;
  const double corners[8][2] = {{k, 1}, {1, k}, {1, -k}, {k, -1}, {-k, -1}, {-1, -k}, {-1, k}, {-k, 1}};
  auto xAt = [](double t) {  // more rows over the quillons' tips
    const double a = 0.2;
    if (t < a) return -kGuardTip + (kGuardTip - kGuardArm) * t / a;
    if (t > 1 - a) return kGuardArm + (kGuardTip - kGuardArm) * (t - 1 + a) / a;
    return -kGuardArm + 2 * kGuardArm * (t - a) / (1 - 2 * a);
  };
  Mesh out;
  for (int i = 0; i < 8; ++i) {
    const double* p0 = corners[i];
    const double* p1 = corners[(i + 1) % 8];
    ParamSurface ps;
    ps.n = 2;
    ps.m = 96;
    ps.f = [=](double s, double t) {
      const double x = xAt(t), ax = std::min(std::fabs(x), 13.0), sc = GuardTipScale(std::fabs(x));
      const double z = p0[0] + (p1[0] - p0[0]) * s, y = p0[1] + (p1[1] - p0[1]) * s;
      return V3(kSwordAxis.x + x, GuardTipY(x) + sc * y * GuardHalfHeight(ax),
                kSwordAxis.z + sc * z * GuardHalfDepth(ax));
    };
    Mesh m = Outward(ps, mat, [](const V3& p) { return V3(p.x, GuardTipY(p.x - kSwordAxis.x), kSwordAxis.z); });
    for (Vertex& v : m.verts) {
      const double x = v.pos.x - kSwordAxis.x;
      const double a = std::atan2(v.pos.z - kSwordAxis.z, v.pos.y - GuardTipY(x));  // 0 on top
      // The facets' edges softened: the normal leans toward the round of the
      // section, so that the bar shades as a rounded bar with crisp flats.
      const double ax = std::min(std::fabs(x), 13.0), sc = GuardTipScale(std::fabs(x));
      const V3 round(0, (v.pos.y - GuardTipY(x)) / Sq(GuardHalfHeight(ax)),
                     (v.pos.z - kSwordAxis.z) / Sq(GuardHalfDepth(ax)));
      if (sc > 0.3 && Len(round) > 1e-6) v.normal = Norm(v.normal + Norm(round) * 1.4);
      // The quillons' ends turned to mirror the ground, so that an end seen
      // head-on is a dull round, not a blown-out highlight.
      v.normal = Norm(v.normal + V3(0, -0.6 * Smooth(kGuardArm - 0.5, kGuardTip, std::fabs(x)), 0));
      v.u = 0.5 + 0.5 * x / kGuardTip;
      // The facet under the bar, across the seam of the mapping, takes the
      // plain steel strip.
      v.v = i == 3 ? 0.935 : std::fmod(a / (2 * kPi) + 1.5, 1.0);
    }
    out.Append(m);
  }
  return out;
}

// Steel ferrules at both ends of the grip.
Mesh Ferrule(int mat, double y0, double y1, double r) {
  ParamSurface ps;
  ps.n = 40;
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

// A shallow cap closing the top of the upper ferrule, so that no open lip
// shows where the ferrule meets the round of the pommel.
Mesh FerruleCap(int mat, double y, double r) {
  ParamSurface ps;
  ps.n = 20;
  ps.m = 2;
  ps.f = [=](double s, double t) {
    double a = -2 * kPi * s, rr = (r - 0.25) * (1 - t) + 0.05 * t;
    return V3(kSwordAxis.x + rr * std::cos(a), y + 0.25 * t, kSwordAxis.z + rr * std::sin(a));
  };
  Mesh m = Outward(ps, mat, [y](const V3&) { return V3(kSwordAxis.x, y - 1.0, kSwordAxis.z); });
  for (Vertex& v : m.verts) {
    double a = std::atan2(v.pos.z - kSwordAxis.z, v.pos.x - kSwordAxis.x);
    v.u = 0.04 + 0.92 * (a / (2 * kPi) + 0.5);
    v.v = 0.975;
  }
  return m;
}

// Wheel pommel facing +-z: a flat disc whose edge is a band, nearly straight
// across its top (the perch) and rolling round into each face, and on each
// face a flat raised lip round a bevel down into a sunk field with a brass
// boss in the middle (PommelBoss). The faces are mapped flat, the band round
// the circumference.
constexpr double kPommelUvRadius = 3.6;
void PommelFaceUv(Vertex& v) {
  v.u = 0.5 + (v.pos.x - kSwordAxis.x) / (2 * kPommelUvRadius);
  v.v = 0.5 - (v.pos.y - kPommelCentreY) / (2 * kPommelUvRadius);
}

// The face's profile: the lip from the band's edge in to kPommelLipIn, the bevel
// down to the field at kPommelFieldOut, kPommelSink below the lip.
constexpr double kPommelRoll = 0.7;  // how far the band rolls in toward the faces
constexpr double kPommelChamferIn = kPommelRoll, kPommelLipIn = kPommelRadius - 1.05, kPommelFieldOut = kPommelRadius - 1.35;
constexpr double kPommelSink = 0.25, kPommelFieldDome = 0.08;
double PommelFieldZ(double r) {
  return kPommelRimHalfDepth - kPommelSink + kPommelFieldDome * (1 - Sq(r / kPommelFieldOut));
}

Mesh PommelMesh(int mat, int bandMat) {
  const V3 c(kSwordAxis.x, kPommelCentreY, kSwordAxis.z);
  auto inside = [c](const V3&) { return c; };
  const double h = kPommelRimHalfDepth;
  // A ring swept round the axis from (r0, z0) to (r1, z1), z toward sz.
  auto ring = [&](double sz, double r0, double z0, double r1, double z1, int rows,
                  const std::function<double(double)>& bend, int mat) {
    ParamSurface ps;
    ps.n = 40;
    ps.m = rows;
    ps.f = [=](double s, double t) {
      const double a = 2 * kPi * s, r = r0 + (r1 - r0) * t, z = bend ? bend(r) : z0 + (z1 - z0) * t;
      return c + V3(r * std::cos(a), r * std::sin(a), sz * z);
    };
    return Outward(ps, mat, inside);
  };
  // The band on the plain part of the guard texture's
  // ferrule strip (mat bandMat): u round, v across, darker toward the edges.
  auto roundUv = [&](Mesh& m) {
    for (Vertex& v : m.verts) {
      const double a = std::atan2(v.pos.y - c.y, v.pos.x - c.x);
      v.u = 0.04 + 0.92 * (a / (2 * kPi) + 0.5);
      v.v = 0.9335 - 0.0085 * Clamp01(std::fabs(v.pos.z - c.z) / h);
    }
  };
  Mesh out;
  {
    // The band: nearly straight across the top, where the crows stand, and
    // rolling in round toward both faces, so that the disc seen edge-on is a
    // rounded wheel rather than a flat-topped drum.
    ParamSurface band;
    band.n = 40;
    band.m = 10;
    band.f = [c, h](double s, double t) {
      // Rows close together toward the faces, where the band turns fastest.
      const double a = 2 * kPi * s, q = std::sin(0.5 * kPi * (2 * t - 1)), z = q * h;
      const double r = kPommelRadius - kPommelRoll * (1 - std::sqrt(std::max(0.0, 1 - q * q)));
      return c + V3(r * std::cos(a), r * std::sin(a), z);
    };
    Mesh m = Outward(band, bandMat, inside);
    roundUv(m);
    // Worn unevenly by hands, and its sides turned to mirror the dark
    // ground, so that it mirrors in broken patches rather than as a glassy
    // sweep of sky over land.
    Weather(m, 0.15, 0.9, 421);
    for (Vertex& v : m.verts) v.normal = Norm(v.normal + V3(0, -0.35, 0));
    out.Append(m);
  }
  for (int sz : {1, -1}) {
    Mesh face = ring(sz, kPommelRadius - kPommelChamferIn, h, kPommelLipIn, h, 1, nullptr, mat);
    face.Append(ring(sz, kPommelLipIn, h, kPommelFieldOut, PommelFieldZ(kPommelFieldOut), 1, nullptr, mat));
    face.Append(ring(sz, kPommelFieldOut, 0, 0.7, 0, 4, PommelFieldZ, mat));
    for (Vertex& v : face.verts) PommelFaceUv(v);
    out.Append(face);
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
    double r = 0.9 * std::cos(b);
    const double foot = PommelFieldZ(0.85) - 0.05;
    double z = foot + 0.8 * std::sin(b);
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
constexpr double kGripTurns = 9;
constexpr double kSoilRadius = 14.5;  // the earth's square: world units from the sword axis to its edge
// The earth's square in the spotlight texture: its bottom right quarter, kept
// clear of the pool's quarter beside it.
constexpr int kSpotSize = 512, kSoilX0 = 264, kSoilTexels = 240;
constexpr double kSoilU = double(kSoilX0) / kSpotSize, kSoilV = kSoilU, kSoilSize = double(kSoilTexels) / kSpotSize;
// Where a point of the grip (s once round, t up) lies across the strip's turn:
// the cord under the leather at 0 and 1, the strip's middle at 0.5.
double GripWind(double s, double t) { return std::fmod(t * kGripTurns + s + 10, 1.0); }
Mesh GripMesh(int mat) {
  ParamSurface ps;
  ps.n = 32;
  ps.m = 90;  // ten rows to a turn of the cord
  ps.f = [](double s, double t) {
    double a = -2 * kPi * s;
    double y = kGripLow - 0.1 + (kGripHigh - kGripLow + 0.2) * t;
    // Each turn of the strip swells between the cords, which stand proud
    // under the leather, so the outline steps at every turn.
    double wind = GripWind(s, t);
    double cord = 0.24 * std::exp(-Sq(std::min(wind, 1 - wind) / 0.1));
    double strip = 0.08 * std::sin(kPi * wind);
    double r = 1.4 + 0.13 * std::sin(kPi * t) + cord + strip;
    return V3(kSwordAxis.x + r * std::cos(a), y, kSwordAxis.z + r * std::sin(a));
  };
  ps.v0 = 1;  // the ends lie under the ferrules
  ps.v1 = 0;
  return Outward(ps, mat, [](const V3& p) { return V3(kSwordAxis.x, p.y, kSwordAxis.z); });
}

// Disturbed earth round the blade's foot: a low, uneven spill of soil round
// the slit, lips pushed up against the blade's faces, clods and a few
// stones; its ragged rim breaks into lobes and settles onto the plateau,
// where the texture's alpha fades it out into the meadow. Mapped flat from
// above (the spotlight texture's free quarter, kSoilU/kSoilV).
struct Stone {
  double x, z, r;
};
const std::vector<Stone>& Stones() {
  static const std::vector<Stone> s = {{4.2, 2.4, 0.6}, {-5.0, -1.5, 0.52}, {1.3, -4.4, 0.42}, {-2.6, 4.8, 0.46},
                                       {6.7, -3.0, 0.4}, {-7.0, 3.1, 0.42}, {0.5, 6.6, 0.34}};
  return s;
}
// The rim's radius toward angle a: lobed and torn.
double MoundRim(double a) {
  return 8.6 * (1 + 0.5 * (Fbm3(V3(std::cos(a) * 1.6, std::sin(a) * 1.6, 4), 4, 101) - 0.5)) +
         0.6 * (Fbm3(V3(std::cos(a) * 6, std::sin(a) * 6, 7), 2, 107) - 0.5);
}
// How much torn turf lies at (x, z): tufts over the outer soil, closing into
// the meadow toward the rim.
double TurfAt(double x, double z) {
  const double k = std::hypot(x, z) / MoundRim(std::atan2(z, x));
  const double tufts = Smooth(0.55, 0.68, Fbm3(V3(x * 1.8, z * 1.8, 3), 3, 87) + 0.6 * (k - 0.5));
  return Clamp01(std::max(tufts, Smooth(0.62, 0.8, k)));
}
double MoundHeight(double x, double z) {
  const double r = std::hypot(x, z), a = std::atan2(z, x);
  const double rim = MoundRim(a);
  // Heaped round the slit, with lips pushed up along the blade's faces.
  double h = 2.3 * std::exp(-Sq((r - 1.0) / 3.8)) +
             1.0 * std::exp(-Sq((std::fabs(z) - 0.8) / 0.7)) * Smooth(4.8, 2.4, std::fabs(x));
  // Clods and crumbs, raised tufts of turf, and the stones.
  const double inner = Smooth(rim, rim * 0.4, r);
  h += (0.8 * (Fbm3(V3(x * 0.9, z * 0.9, 5), 3, 103) - 0.5) + 0.35 * (Fbm3(V3(x * 2.4, z * 2.4, 6), 2, 105) - 0.5)) * inner;
  h += 0.3 * Smooth(0.3, 0.7, TurfAt(x, z)) * Smooth(rim * 0.85, rim * 0.6, r);
  for (const Stone& st : Stones()) {
    const double d = std::hypot(x - st.x, z - st.z) / st.r;
    if (d < 1.3) h += 0.7 * st.r * std::sqrt(std::max(0.0, 1 - Sq(std::min(d, 1.0)))) * inner;
  }
  // Settling onto the ground at the rim, just above it, where it fades out.
  const double out = Smooth(rim * 0.7, rim * 1.05, r);
  return h * (1 - out) + 0.06 * out;
}

Mesh SoilPatch(int mat) {
  ParamSurface ps;
  ps.n = 72;
  ps.m = 18;
  ps.f = [](double s, double t) {
    double a = -2 * kPi * s, r = kSoilRadius * 0.98 * std::pow(t, 0.8);
    double x = r * std::cos(a), z = r * std::sin(a);
    return V3(kSwordAxis.x + x, kBladeGroundY + MoundHeight(x, z), kSwordAxis.z + z);
  };
  Mesh m = Outward(ps, mat, [](const V3& p) { return p - V3(0, 1, 0); });
  FaceNormals(m);
  for (Vertex& v : m.verts) {
    double x = (v.pos.x - kSwordAxis.x) / kSoilRadius, z = (v.pos.z - kSwordAxis.z) / kSoilRadius;
    v.u = kSoilU + kSoilSize * (0.5 + 0.5 * x);
    v.v = kSoilV + kSoilSize * (0.5 + 0.5 * z);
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

// Fine scratches in the blade's polish, mostly along it: a few lighter ones
// that catch the light and darker ones, a texel wide (added to the grey).
const std::vector<float>& Scratches() {
  static const std::vector<float> marks = [] {
    const int W = 256, H = 1024;
    std::vector<float> m(size_t(W) * H, 0.0f);
    for (int i = 0; i < 140; ++i) {
      auto r = [i](int k) { return Hash3(i, k, 0, 611); };
      const double x0 = 8 + (W - 16) * r(0), y0 = H * 0.94 * r(1), len = 30 + 170 * r(2) * r(2);
      const double slant = 0.06 * (r(3) - 0.5), depth = (r(4) < 0.6 ? 10.0 : -8.0) * (0.5 + r(5));
      for (int k = 0; k < int(len); ++k) {
        const double y = y0 + k, x = x0 + slant * k;
        if (y >= H) break;
        const int xi = int(std::floor(x));
        const double fx = x - xi, fade = std::sin(kPi * k / len);
        for (int d = 0; d < 2; ++d) {
          const int px = xi + d;
          if (px < 0 || px >= W) continue;
          m[size_t(y) * W + size_t(px)] += float(depth * fade * (d ? fx : 1 - fx));
        }
      }
    }
    return m;
  }();
  return marks;
}

// Brushed steel, dark of itself under the reflections added over it, with a
// soft bright line down the middle of each bevel and a dark honed edge, a
// fuller darker than the flats with faint light lips, and the name etched down
// the fuller in gold; a little earth where the blade goes into the ground.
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
  const double gh = 1.3, gw = 0.9, gap = 0.5;
  double yc = kCollarBottomY - 1.6;
  glyphs.push_back({&Knot(), yc});
  yc -= gh + gap;
  for (const Rune& r : NameRunes()) {
    glyphs.push_back({&r, yc});
    yc -= gh + gap;
  }
  glyphs.push_back({&Knot(), yc});
  const double stroke = 0.07;  // a fine gold fill in a wider dark cut
  for (int py = 0; py < H; ++py) {
    const double v = (py + 0.5) / H;
    const double y = yOfV(v);
    const BladeSection sec = SectionAt(y);
    for (int px = 0; px < W; ++px) {
      const double u = (px + 0.5) / W;
      const double xr = (u - 0.5) * 2;  // -1 .. 1 across
      const double x = xr * sec.hw;     // blade units from the middle
      const double a = std::fabs(xr);
      // Brushed steel: a fine grain along the blade from the polishing, a
      // slow cloud, and a few longer marks.
      double g = 84 + 8 * (TileFbm2(u * 96, v * 6, 96, 3, 11) - 0.5) + 4 * (Hash3(px, py / 4, 0, 5) - 0.5);
      g += 12 * (TileFbm2(u * 160, v * 2, 160, 2, 17) - 0.5);
      const double sc = TileNoise2(u * 60, v * 5, 60, 21);
      if (sc > 0.86) g += 16 * (sc - 0.86) / 0.14;
      // Hairline polishing marks along the blade, one texel wide, and the
      // slow clouding of a blade polished by hand: lighter and darker
      // stretches down its length.
      g += 5 * (TileNoise2(px, v * 7, W, 23) - 0.5) + 3 * (TileNoise2(px * 0.5, v * 19, W / 2, 25) - 0.5);
      g += 14 * (TileFbm2(u * 2, v * 11, 2, 3, 27) - 0.5);
      g += Scratches()[size_t(py) * W + size_t(px)];
      // Lighter toward the guard, darker toward the foot.
      g += 18 * (Smooth(52.0, 80.0, y) - 0.5);
      // Dark steel on the flats; across each bevel a soft bright line that
      // rises from the flat's tone at the crease and falls again before the
      // honed edge, which is a dark line. No step anywhere across, so that
      // the slanting lines of the tapering blade show no stair steps.
      g -= 18;
      const double e = Clamp01((a - kBevelLine) / (kEdgeLine - kBevelLine));
      const double shine = Sq(std::sin(kPi * e));
      g += (176 - g) * shine * (0.92 + 0.08 * TileFbm2(u * 160, v * 3, 160, 2, 19));
      // A broad, faint sheen down the middle of each flat, so that the section
      // reads as one blade from fuller to edge.
      g += 12 * std::exp(-Sq((a - 0.45) / 0.14));
      g -= 16 * Smooth(kEdgeLine, 1.0, a) + 6 * Smooth(kBevelLine + 0.1, kEdgeLine, a);
      // The fuller darker than the flats, a little lighter down its floor,
      // with a faint light line along each lip.
      const double full = FullerAt(y);
      if (a < kFullerEdge + 0.05) {
        const double q = a / kFullerEdge;
        const double inF = 1 - Smooth(0.85, 1.1, q);
        g -= full * inF * (30 - 14 * std::exp(-Sq(q / 0.3)));
      }
      g += 26 * full * std::exp(-Sq((a - kFullerEdge - 0.01) / 0.03));
      // Neutral steel grey.
      Rgba c = Rgba{uint8_t(std::clamp(g * 0.99, 0.0, 255.0)), uint8_t(std::clamp(g, 0.0, 255.0)),
                    uint8_t(std::clamp(g * 1.01 + 1, 0.0, 255.0)), 255};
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
            cut += (d < stroke + 0.045 ? 1.0 : 0.0) / 9;
          }
      }
      if (cut > 0) c = Mix(c, Rgba{30, 28, 26, 255}, cut);
      if (gold > 0) {
        double sh = 0.9 + 0.2 * (Hash3(px / 2, py / 2, 7, 13) - 0.5);
        c = Mix(c, Shade(Rgba{168, 128, 58, 255}, sh), 0.85 * gold);
      }
      // Old grime and dull, darkened steel where the blade meets the collar,
      // creeping a ragged way down the fuller.
      const double rag = 0.9 * (TileFbm2(u * 12, v * 40, 12, 3, 29) - 0.5);
      const double grime = std::max(Smooth(kCollarBottomY - 2.4, kCollarBottomY + 0.2, y + rag),
                                    0.7 * Smooth(kCollarBottomY - 8.0, kCollarBottomY - 1.0, y + 3 * rag) *
                                        Smooth(kFullerEdge + 0.04, kFullerEdge - 0.04, a));
      c = Mix(c, Rgba{40, 36, 31, 255}, 0.72 * grime);
      // Earth smeared up from the mound (which reaches about y 54).
      double soil = Smooth(56.0, 53.5, y + 1.5 * (TileFbm2(u * 6, v * 20, 6, 3, 3) - 0.5));
      c = Mix(c, Rgba{96, 80, 60, 255}, soil * 0.8);
      img.At(px, py) = c;
    }
  }
  return img;
}

const Rgba kGilt{214, 156, 52, 255};

// Guard and ferrules: darker, older steel than the blade, engraved lines gilded along the bar's
// faces, gilt bands before the quillons' tips, a gilt lozenge over the blade
// and grime where the bar meets grip and collar.
Image GuardTexture() {
  const int N = 256;
  Image img(N, N);
  for (int py = 0; py < N; ++py)
    for (int px = 0; px < N; ++px) {
      double u = (px + 0.5) / N, v = (py + 0.5) / N;
      double x = (u - 0.5) * 2 * kGuardTip;                         // along the bar
      double a = (v - 0.5) * 2 * kPi;                                  // 0 on top, +-pi/2 on the faces
      // Older, darker steel than the blade: clouded, with fine pits.
      double g = 84 + 8 * (TileFbm2(u * 64, v * 4, 64, 3, 91) - 0.5) + 3 * (Hash3(px, py, 1, 3) - 0.5);
      const double cloud = TileFbm2(u * 10, v * 3, 10, 3, 97);
      g += 16 * (cloud - 0.5);
      if (Hash3(px, py, 6, 99) > 0.985) g -= 22;
      const double warmth = 2 + 5 * Smooth(0.55, 0.8, cloud);
      double gold = 0;
      // Two lines along each face, a little in from its edges (a face is
      // where the bar's side looks along z).
      double onFace = std::fabs(std::fabs(a) - kPi / 2);
      gold = std::max(gold, Smooth(0.07, 0.03, std::fabs(onFace - 0.55)));
      // Bands where the quillons begin to taper.
      gold = std::max(gold, Smooth(0.25, 0.12, std::fabs(std::fabs(x) - kGuardArm + 0.3)));
      // Grime where the bar meets the grip's ferrule above and the collar
      // below.
      const double crevice = Smooth(2.9, 1.7, std::fabs(x)) * std::max(Smooth(0.9, 0.2, std::fabs(a)),
                                                                        Smooth(2.2, 2.9, std::fabs(a)));
      g -= 30 * crevice * (0.7 + 0.6 * cloud);
      // Lozenge over the blade on both faces.
      if (onFace < 0.5) {
        double d = std::fabs(x) / 2.4 + onFace / 0.42;
        gold = std::max(gold, Smooth(0.09, 0.04, std::fabs(d - 0.8)) * (std::fabs(std::fabs(a) - kPi / 2) < 0.6 ? 1 : 0));
        gold = std::max(gold, Smooth(0.3, 0.22, d));
      }
      Rgba c = Grey(g, warmth + 4 * crevice);
      if (v > 0.9) {  // ferrule strip: plain worn steel with one gilt ring, dark at both ends
        double k = (v - 0.92) / 0.06;
        const double worn = TileFbm2(u * 24, v * 24, 24, 3, 61);
        const double ends = std::max(Smooth(0.22, 0.0, k), Smooth(0.78, 1.0, k));
        c = Grey(86 + 22 * (worn - 0.5) + 6 * (Hash3(px, py, 4, 7) - 0.5) - 18 * Smooth(0.72, 0.8, worn) -
                     26 * ends * (0.7 + 0.6 * worn),
                 2.5 + 4 * ends);
        gold = Smooth(0.12, 0.05, std::fabs(k - 0.5));
      }
      c = Mix(c, Rgba{34, 28, 22, 255}, Smooth(0.0, 0.35, gold) * 0.7);
      c = Mix(c, Shade(kGilt, 0.9 + 0.2 * (Hash3(px, py, 2, 5) - 0.5)), Smooth(0.35, 0.8, gold));
      img.At(px, py) = c;
    }
  return img;
}

// Pommel, mapped flat on its faces: steel, the raised lip rubbed lighter, a
// gilt ring down the bevel, a rosette of engraved leaves round the boss on the
// sunk field, grime in its corners.
Image PommelTexture() {
  const int N = 256;
  Image img(N, N);
  for (int py = 0; py < N; ++py)
    for (int px = 0; px < N; ++px) {
      double u = (px + 0.5) / N, v = (py + 0.5) / N;
      double x = (u - 0.5) * 2 * kPommelUvRadius, y = (0.5 - v) * 2 * kPommelUvRadius;
      double r = std::hypot(x, y), ang = std::atan2(y, x);
      double g = 84 + 7 * (TileFbm2(u * 32, v * 32, 32, 3, 93) - 0.5) + 3 * (Hash3(px, py, 1, 4) - 0.5);
      g += 14 * (TileFbm2(u * 8, v * 8, 8, 3, 94) - 0.5);
      if (Hash3(px, py, 6, 98) > 0.985) g -= 20;
      // Circular polishing marks.
      g += 4 * std::sin(r * 40 + 3 * TileNoise2(u * 16, v * 16, 16, 95));
      // The raised lip rubbed lighter and smoother than the sunk field, which
      // darkens into grime at the foot of the bevel and round the boss.
      const double lip = Smooth(kPommelLipIn - 0.1, kPommelLipIn + 0.05, r);
      const double worn = TileFbm2(u * 20, v * 20, 20, 3, 92);
      g += lip * (3 + 12 * (worn - 0.5));
      g -= (1 - lip) * (30 * std::exp(-Sq((r - kPommelFieldOut + 0.04) / 0.1)) + 26 * std::exp(-Sq((r - 0.8) / 0.12))) *
           (0.7 + 0.6 * worn);
      Rgba c = Grey(g, 1.5 + 3 * (1 - lip));
      double gold = Smooth(0.07, 0.03, std::fabs(r - 0.5 * (kPommelLipIn + kPommelFieldOut)));
      // A rosette of leaves round the boss.
      if (r > 0.9 && r < 1.84) {
        double k = std::fmod(ang / (2 * kPi) * 12 + 12.5, 1.0) - 0.5;  // -0.5..0.5 round each leaf
        double rr = (r - 0.9) / 0.94;
        double half = 0.32 * std::sin(kPi * rr);
        double edge = std::fabs(std::fabs(k) - half);
        gold = std::max(gold, Smooth(0.06, 0.02, edge) * (rr > 0.05 && rr < 0.95 ? 1 : 0));
        gold = std::max(gold, Smooth(0.05, 0.015, std::fabs(k)) * Smooth(0.1, 0.3, rr) * Smooth(0.9, 0.7, rr));
      }
      c = Mix(c, Rgba{34, 28, 22, 255}, Smooth(0.0, 0.35, gold) * 0.7);
      c = Mix(c, Shade(kGilt, 0.95), Smooth(0.35, 0.8, gold));
      img.At(px, py) = c;
    }
  return img;
}

// Brass for the pommel's bosses: turned rings round the middle.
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

// The grip's leather, u once round it and v down it: strips wound over a
// twisted cord, which shows in the gap between them; each strip is stitched
// along both edges, has a fine pebbled grain and is worn lighter along its
// crown.
void PaintLeather(Image& img) {
  const int W = img.width, H = img.height;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double u = (x + 0.5) / W, v = (y + 0.5) / H;
      const double wind = GripWind(u, 1 - v);
      const double edge = std::min(wind, 1 - wind);  // 0 over the cord
      const double mid = std::sin(kPi * wind);
      const double grain = 0.6 * (Hash3(x / 2, y / 2, 0, 53) - 0.5) + 0.4 * (TileFbm2(u * 96, v * 96, 96, 2, 55) - 0.5);
      const double wear = Smooth(0.7, 1.0, mid) * TileFbm2(u * 8, v * 12, 8, 2, 57);
      double f = 0.62 + 0.16 * mid + 0.22 * grain + 0.22 * wear;
      // The strip's edges turn down into the gap.
      f -= 0.3 * Smooth(0.16, 0.09, edge);
      Rgba c = Shade(Rgba{118, 68, 36, 255}, f);
      // Stitches along both edges: short pale dashes, each sunk in a
      // darker hole at its ends.
      const double along = std::fmod(u * 44 + 10, 1.0);
      const double onRow = Smooth(0.018, 0.008, std::fabs(edge - 0.2));
      const double dash = Smooth(0.12, 0.2, along) * Smooth(0.62, 0.54, along);
      c = Mix(c, Rgba{70, 40, 22, 255}, onRow * 0.5);
      c = Mix(c, Rgba{196, 168, 120, 255}, onRow * dash * 0.85);
      // The cord in the gap: dark, twisted.
      if (edge < 0.09) {
        const double twist = 0.5 + 0.5 * std::sin(2 * kPi * (u * 90 + wind * 3));
        const double round = std::cos(kPi * 0.5 * edge / 0.09);
        const Rgba cord = Shade(Rgba{92, 58, 34, 255}, 0.5 + 0.35 * twist * round + 0.1 * grain);
        c = Mix(c, cord, Smooth(0.09, 0.07, edge));
      }
      img.At(x, y) = c;
    }
}

// Disturbed earth round the slit where the blade goes in, seen from above (the
// mound's x and z across the square): crumbled brown soil, lighter dry clods,
// grey stones, torn turf in tufts creeping in from the rim, where it darkens
// into the meadow's grey-green and fades out in a ragged rim.
void PaintSoil(Image& img) {
  const int W = kSoilTexels, H = kSoilTexels, x0 = kSoilX0, y0 = kSoilX0;
  for (int py = 0; py < H; ++py)
    for (int px = 0; px < W; ++px) {
      const double x = ((px + 0.5) / W * 2 - 1) * kSoilRadius, z = ((py + 0.5) / H * 2 - 1) * kSoilRadius;
      const double n = Fbm3(V3(x * 1.4, z * 1.4, 1), 4, 79);
      const double clod = Smooth(0.56, 0.68, Fbm3(V3(x * 2.6, z * 2.6, 2), 3, 83));
      Rgba c = Mix(Rgba{70, 55, 40, 255}, Rgba{120, 98, 72, 255}, n);
      c = Mix(c, Rgba{138, 114, 84, 255}, clod * 0.7);
      c = Shade(c, 0.9 + 0.2 * Hash3(px / 2, py / 2, 4, 85));  // crumbs
      for (const Stone& st : Stones()) {
        const double d = std::hypot(x - st.x, z - st.z) / st.r;
        if (d < 1.15) {
          const double lit = 0.8 + 0.3 * Clamp01(0.5 - (x - st.x + z - st.z) / st.r);
          const Rgba stone = Shade(Rgba{128, 124, 114, 255}, lit * (0.9 + 0.15 * Fbm3(V3(x * 5, z * 5, 8), 2, 109)));
          c = Mix(c, Rgba{40, 30, 22, 255}, Smooth(1.15, 1.0, d) * 0.6);
          c = Mix(c, stone, Smooth(1.0, 0.85, d));
        }
      }
      // Cracks in the earth, split open by the blade, running out from the
      // slit and narrowing to nothing.
      {
        const double r = std::hypot(x, z), th = std::atan2(z, x);
        for (int i = 0; i < 7; ++i) {
          const double len = 4.5 + 3.5 * Hash3(i, 1, 0, 131);
          if (r < 1.2 || r > len) continue;
          const double a = (i < 2 ? kPi * i : 2 * kPi * Hash3(i, 2, 0, 131)) + 0.18 * std::sin(r * 1.4 + 3 * i) +
                           0.08 * std::sin(r * 4.1 + i);
          const double d = std::fabs(std::remainder(th - a, 2 * kPi)) * r;  // across the crack
          const double w = 0.2 * (1 - r / len) + 0.04;
          c = Shade(c, 1 - 0.55 * Smooth(w, w * 0.3, d) * Smooth(len, len * 0.7, r));
          c = Shade(c, 1 + 0.12 * Smooth(w * 2.2, w * 1.3, d) * Smooth(w * 0.9, w * 1.3, d));
        }
      }
      // The slit along the blade's line, in shadow.
      const double slit = std::exp(-Sq(z / 0.8)) * Smooth(2.7, 1.9, std::fabs(x));
      c = Shade(c, 1 - 0.4 * slit);
      // Turf: torn tufts scattered over the outer soil, closing into the
      // meadow's shaded green toward the rim.
      const double blades = 0.8 + 0.35 * Hash3(px, py / 3, 7, 91);
      const Rgba turf = Shade(Mix(Rgba{70, 96, 34, 255}, Rgba{88, 104, 42, 255}, Hash3(px / 5, py / 5, 2, 93)), blades);
      c = Mix(c, turf, TurfAt(x, z));
      // Toward the rim the turf turns a dull grey-green near the ground's own
      // colour, and the earth fades out over the ground in a ragged band, so
      // that it draws no outline of its own.
      const double k = std::hypot(x, z) / MoundRim(std::atan2(z, x));
      c = Mix(c, Rgba{112, 116, 90, 255}, 0.75 * Smooth(0.6, 1.0, k));
      const double ragged = k + 0.35 * (Fbm3(V3(x * 1.2, z * 1.2, 9), 3, 111) - 0.5);
      c.a = uint8_t(std::lround(255 * Smooth(1.08, 0.7, ragged)));
      img.At(x0 + px, y0 + py) = c;
    }
}

Image LeatherTexture() {
  Image img(512, 512);
  PaintLeather(img);
  return img;
}

// ---- spotlight -------------------------------------------------------------
//
// The texture's top half is the haze round the beam (u across a haze plane,
// v from the top of the haze down to the ground); the bottom left quarter is
// the pool of light on the ground, the bottom right one the earth at the
// blade's foot (PaintSoil), which the ribbon model draws. Haze and pool are
// a cool white; the alpha pass blends them over the night toward their lit
// colour, so their alpha sets how much light they add. The haze's planes
// overlap a dozen deep round the axis: each is faint, so that their sum stays
// short of the haze's colour and grows gradually toward the axis instead of
// filling a flat-topped shaft with a hard outline. It falls off smoothly to
// exactly 0, with a fine dither against steps in the slow gradients.

constexpr double kPoolRadius = 66.0;
constexpr double kHazeTop = 212.0;  // the model box ends at 217
constexpr int kHazePlanes = 12;
// The haze planes' half width over the beam's radius: their glow falls to
// nothing well inside their ends (a plane seen at a slant squeezes its end
// into a few pixels), and narrow enough that from the side the haze is a
// shaft round the blade, not a curtain across the trees.
constexpr double kHazeWidth = 0.95;
const Rgba kLightColour{242, 246, 255, 0};
const Rgba kHazeColour{212, 216, 226, 0};

// Outer radius of the haze at height y: a cone that opens from well above the
// sword down to the pool.
double BeamRadius(double y) { return 38.0 - 24.0 * Clamp01((y - kBladeGroundY) / (kHazeTop - kBladeGroundY)); }

Image SpotTexture() {
  const int N = kSpotSize;
  Image img(N, N, kLightColour);
  // Triangular noise of about one step of alpha.
  auto dither = [](int x, int y, double step) { return (Hash3(x, y, 0, 311) + Hash3(x, y, 1, 313) - 1.0) * step; };
  for (int y = 0; y < N / 2; ++y)
    for (int x = 0; x < N; ++x) {
      const double u = (x + 0.5) / N, v = (y + 0.5) / (N / 2);  // v 0 top .. 1 ground
      Rgba& c = img.At(x, y);
      c = kHazeColour;
      if (y < 2 || y >= N / 2 - 2) continue;
      // Across the plane a bell that falls off gradually to exactly 0 at the
      // plane's edges, so that the planes' sum has a soft outline and no
      // plane's shoulders show as a stripe. Along it a slow rise from the
      // top, strongest above the hilt and dimming toward the ground (the pool
      // carries the light there, and the blade's foot stays clear of a
      // glare), fading out to nothing just above the ground so that the
      // planes' feet leave no line across it.
      // Dimmer at the axis itself, where every plane crosses and those seen
      // edge-on squeeze their whole bell: the sum seen from any side stays a
      // soft glow with no bright line down its middle.
      const double across = std::fabs(u - 0.5) * 2;
      const double profile = std::exp(-across * across / 0.13) * Smooth(1.0, 0.45, across) *
                             (1 - 0.55 * std::exp(-across * across / 0.02));
      const double height = std::pow(Smooth(0.0, 0.6, v), 1.4) * (1 - 0.4 * Smooth(0.6, 0.95, v)) * Smooth(1.0, 0.93, v);
      const double a = 24 * height * profile;
      if (a <= 0) continue;
      // The dither strongest where the alpha is faintest, so that the first
      // steps of the fade at the top leave no contour round the planes.
      const double noise = 0.9 + 1.6 * Smooth(8.0, 1.0, a);
      c.a = uint8_t(std::clamp(std::lround(a + dither(x, y, noise) * std::sqrt(profile)), 0L, 255L));
    }
  const int P = N / 2;
  for (int y = 0; y < P; ++y)
    for (int x = 0; x < P; ++x) {
      const double dx = (x + 0.5) / (P / 2) - 1, dy = (y + 0.5) / (P / 2) - 1;
      const double r = std::hypot(dx, dy);  // 1 at kPoolRadius
      // A bright middle round the blade's foot fading out gradually all the
      // way to the rim, so that the pool has no edge of its own.
      const double core = std::exp(-Sq(r / 0.3));
      const double glow = std::exp(-Sq(r / 0.6));
      const double a = r >= 0.99 ? 0 : 120 * (0.8 * core + 0.7 * glow) * Smooth(0.99, 0.3, r);
      if (a <= 0) continue;
      Rgba& c = img.At(x, N / 2 + y);
      c.a = uint8_t(std::clamp(std::lround(a + dither(x + 1000, y, 0.6)), 0L, 255L));
    }
  PaintSoil(img);
  return img;
}

Mesh SpotPool(int mat) {
  const double groundY = kBladeGroundY + 0.9;
  ParamSurface ps;
  ps.n = 48;
  ps.m = 12;
  ps.f = [groundY](double s, double t) {
    double a = -2 * kPi * s, r = kPoolRadius * t;
    return V3(kSwordAxis.x + r * std::cos(a), groundY + 0.4 * (1 - t * t), kSwordAxis.z + r * std::sin(a));
  };
  Mesh d = Outward(ps, mat, [](const V3& p) { return p - V3(0, 1, 0); });
  for (Vertex& v : d.verts) {
    V3 rel = (v.pos - V3(kSwordAxis.x, 0, kSwordAxis.z)) / kPoolRadius;
    v.u = 0.25 + 0.2480 * rel.x;
    v.v = 0.75 + 0.2480 * rel.z;
    v.normal = V3(0, 1, 0);
  }
  return d;
}

// The haze's axis at height y: the beam's at the top, leaning over to the
// blade at the ground, so that the glow low down, where the haze alone
// carries the light, stands on the blade.
V3 HazeAxis(double y) {
  const double t = Clamp01((y - kBladeGroundY) / (kHazeTop - kBladeGroundY));
  return Lerp(V3(kSwordAxis.x, y, kSwordAxis.z), V3(kBeamAxis.x, y, kBeamAxis.z), t);
}

// Haze round the beam: vertical planes through its axis at even turns, each a
// soft band that fades to nothing at its edges and carries no detail of its
// own, so that from any side their sum is a glow that falls off smoothly from
// the axis, with no outline and no streaks. Each blend over the frame rounds
// to whole steps, and the roundings of faint planes add up into flat tinted
// patches: a dozen planes is about as many as keeps that below sight.
Mesh SpotHaze(int mat) {
  Mesh out;
  const double groundY = kBladeGroundY + 0.5;
  for (int i = 0; i < kHazePlanes; ++i) {
    const double a = kPi * (i + 0.5) / kHazePlanes;
    const V3 across(std::cos(a), 0, std::sin(a));
    for (int side = 0; side < 2; ++side) {
      ParamSurface ps;
      ps.n = 2;
      ps.m = 3;
      ps.f = [=](double s, double t) {
        double y = groundY + (kHazeTop - groundY) * t;
        double x = (side ? 1 - s : s) * 2 - 1;
        return HazeAxis(y) + across * (x * BeamRadius(y) * kHazeWidth);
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
  // The polished blade takes a sharp highlight; the older fittings a dimmer one.
  m.materials = {Mat("Blade1_01.jpg", V3(0.4, 0.4, 0.4)), Mat("Bolt.jpg", V3(0.35, 0.32, 0.25)),
                 Mat("handle2_01.jpg", V3(0.3, 0.3, 0.3)), Mat("handle3_01.jpg", V3(0.3, 0.3, 0.3))};
  Mesh sword;
  sword.name = "tarnvel";
  sword.Append(BladeMesh(0));
  // The guard and collar dulled a little, their surface barely uneven, so
  // that the highlight runs cleanly along the bar.
  Mesh fittings;
  fittings.Append(GuardMesh(2));
  fittings.Append(CollarMesh(2));
  fittings.Append(LangetMesh(2));
  for (Vertex& v : fittings.verts) v.normal = Norm(v.normal + V3(0, -0.12, 0));
  Weather(fittings, 0.035, 1.6, 401);
  // The pommel and the ferrules, handled most, dulled: they mirror more of
  // the dark ground and less of the sky than the guard.
  Mesh handled;
  handled.Append(Ferrule(2, kGripBottomY - 0.1, kGripLow + 0.15, 1.95));
  handled.Append(Ferrule(2, kGripHigh - 0.15, kGripTopY + 0.35, 1.9));
  handled.Append(FerruleCap(2, kGripTopY + 0.35, 1.9));
  handled.Append(PommelMesh(3, 2));
  for (Vertex& v : handled.verts) v.normal = Norm(v.normal + V3(0, -0.3, 0));
  Weather(handled, 0.09, 1.6, 403);
  fittings.Append(handled);
  // The bosses turned to mirror less sky, so that each shows as one brass
  // dome rather than a white top over a gilt bottom.
  Mesh bosses;
  bosses.Append(PommelBoss(1, 1));
  bosses.Append(PommelBoss(1, -1));
  for (Vertex& v : bosses.verts) v.normal = Norm(v.normal + V3(0, -0.25, 0));
  fittings.Append(bosses);
  sword.Append(fittings);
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
  m.materials = {Mat("Ribbon.tga"), Mat("handle1_01.jpg", V3(0.1, 0.1, 0.1)), Mat("SpotLight.tga", V3(0.1, 0.1, 0.1))};
  const double cy = kRibbonPin.y - kRibbonPinHeight / 2;
  const V3 axis(kSwordAxis.x, cy, kSwordAxis.z);
  // Direction from the grip toward the pinned column (horizontal).
  V3 toPin = Norm(V3(kRibbonPin.x - axis.x, 0, kRibbonPin.z - axis.z));
  Mesh band;
  band.name = "ribbon";
  band.Append(GripMesh(1));
  // The band: two turns of the cloth wound tight round the grip, parting
  // toward the far side, each a thin flat strip whose edges run slantwise;
  // the knot gathers on the cloth's side of the first.
  for (int turn = 0; turn < 2; ++turn) {
    ParamSurface ps;
    ps.n = 36;
    ps.m = 8;
    ps.f = [axis, toPin, turn](double s, double t) {
      double a = -2 * kPi * s;
      V3 dir(std::cos(a), 0, std::sin(a));
      double knot = turn == 0 ? std::exp(-std::pow(Len(dir - toPin) / 0.5, 2.0)) : 0.0;
      // Height of the strip's middle: tilted one way for each turn, both
      // meeting at the knot.
      double tilt = (turn == 0 ? 0.3 : -0.3) * (1 - Dot(dir, toPin)) * 0.5;
      double b = 2 * kPi * t;
      double cb = std::cos(b), sb = std::sin(b);
      // A flat strip with rounded edges (a squashed superellipse), gathered
      // into a round lump at the knot.
      const double p = 0.45 + 0.45 * knot;
      double fx = (cb >= 0 ? 1 : -1) * std::pow(std::fabs(cb), p);
      double fy = (sb >= 0 ? 1 : -1) * std::pow(std::fabs(sb), p);
      double R = 1.74 + 0.06 * turn + 0.55 * knot;
      double rr = 0.07 + 0.5 * knot, hh = 0.52 + 0.3 * knot;
      return axis + dir * (R + rr * fx) + V3(0, tilt + hh * fy, 0);
    };
    ps.u1 = 0.5;
    band.Append(Tessellate(ps, 0));
  }
  {
    // The tab: a flat strip from the knot to just past the pinned column,
    // both sides, hardly wider at the knot than the cloth it runs into, and
    // mapped as the cloth's pinned edge is (u 0 there, v 0 at the top), so
    // that its stripes run on into the cloth's.
    V3 side = Cross(toPin, V3(0, 1, 0));
    V3 start = axis + toPin * 2.6;
    V3 end = V3(kRibbonPin.x, cy, kRibbonPin.z) + toPin * 0.35;
    for (int face = 0; face < 2; ++face) {
      ParamSurface ps;
      ps.n = 6;
      ps.m = 2;
      ps.f = [start, end, side, face](double s, double t) {
        V3 p = Lerp(start, end, s);
        double h = (kRibbonPinHeight / 2 + 0.04) * (1.0 + 0.12 * (1 - s));
        double bulge = 0.12 * std::sin(kPi * t);
        return p + V3(0, (t - 0.5) * 2 * h, 0) + side * ((face ? -1 : 1) * (0.06 + bulge));
      };
      ps.flip = face == 1;
      ps.u0 = 0.05;
      ps.u1 = 0.0;
      ps.v0 = 0.94;
      ps.v1 = 0.0;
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
