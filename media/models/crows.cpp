// The three crows: implicit bodies with feathered wing and tail sheets (alpha-cut
// feather edges), 13 bones each, and their six clips: glide in and land, caw,
// peck, hop, stretch, take off and leave.
#include <algorithm>
#include <cmath>

#include "common/images.h"
#include "common/media_gen.h"
#include "models/hair.h"
#include "models/model_kit.h"
#include "models/scene_layout.h"

namespace media {
namespace model {
namespace {

enum Tag { kFeather, kBeak, kEye, kLeg, kTagCount };
enum BirdBone { kBody, kNeck, kHead, kBeak2, kTail, kHumL, kForeL, kHandL, kHumR, kForeR, kHandR, kLegL, kLegR, kBirdBones };

// One bird, standing at the origin facing +z, wings spread (the bind pose).
Skeleton BirdSkeleton() {
  Skeleton s;
  s.Add("body", -1, V3(0, 6.0, 0));
  s.Add("neck", kBody, V3(0, 8.6, 3.4));
  s.Add("head", kNeck, V3(0, 10.0, 5.0));
  s.Add("beak", kHead, V3(0, 9.6, 7.2));
  s.Add("tail", kBody, V3(0, 6.0, -4.4));
  for (int side = 0; side < 2; ++side) {
    double sx = side ? -1 : 1;
    const char* n = side ? "_r" : "_l";
    int hum = s.Add(std::string("hum") + n, kBody, V3(1.9 * sx, 8.1, 1.4));
    int fore = s.Add(std::string("fore") + n, hum, V3(5.8 * sx, 8.1, 1.4));
    s.Add(std::string("hand") + n, fore, V3(11.2 * sx, 8.1, 1.2));
  }
  s.Add("leg_l", kBody, V3(1.2, 4.6, 0.5));
  s.Add("leg_r", kBody, V3(-1.2, 4.6, 0.5));
  return s;
}

Sdf BirdShape() {
  Sdf s;
  auto cone = [&](V3 a, double ra, V3 b, double rb, int bone, double blend, int tag = kFeather, double sq = 1) {
    s.prims.push_back(Sdf::Cone(a, ra, b, rb, bone, blend, tag, sq));
  };
  auto ell = [&](V3 c, V3 r, int bone, double blend, Quat q = Quat(), int tag = kFeather) {
    s.prims.push_back(Sdf::Ellipsoid(c, r, bone, blend, q, tag));
  };
  ell(V3(0, 6.6, -0.2), V3(3.0, 3.1, 5.4), kBody, 0, AxisAngle(V3(1, 0, 0), Rad(-16)));
  ell(V3(0, 6.5, 2.2), V3(2.7, 3.0, 3.0), kBody, 1.5);
  ell(V3(0, 5.5, -3.8), V3(1.9, 1.4, 2.6), kBody, 1.2);
  cone(V3(0, 8.2, 3.2), 2.0, V3(0, 9.6, 5.0), 1.75, kNeck, 1.4);
  ell(V3(0, 10.2, 5.7), V3(1.95, 1.95, 2.35), kHead, 1.0);
  cone(V3(0, 10.25, 7.3), 0.85, V3(0, 9.6, 11.0), 0.1, kHead, 0.5, kBeak, 0.85);
  cone(V3(0, 9.55, 7.3), 0.6, V3(0, 9.5, 10.3), 0.1, kBeak2, 0.3, kBeak, 0.85);
  for (int sx : {1, -1}) {
    ell(V3(1.58 * sx, 10.55, 6.5), V3(0.42, 0.42, 0.42), kHead, 0.2, Quat(), kEye);
    int leg = sx > 0 ? kLegL : kLegR;
    ell(V3(1.2 * sx, 4.5, 0.5), V3(1.0, 1.3, 1.2), leg, 1.0);
    cone(V3(1.2 * sx, 3.6, 0.7), 0.36, V3(1.2 * sx, 0.45, 1.0), 0.3, leg, 0.5, kLeg);
    for (int toe = -1; toe <= 1; ++toe)
      cone(V3(1.2 * sx, 0.38, 1.0), 0.26, V3(1.2 * sx + 0.8 * toe, 0.24, 1.0 + 2.0 - 0.2 * std::abs(toe)), 0.17, leg, 0.25,
           kLeg);
    cone(V3(1.2 * sx, 0.38, 1.0), 0.25, V3(1.2 * sx, 0.24, -0.9), 0.17, leg, 0.25, kLeg);
  }
  Sdf::Prim sole;
  sole.plane = true;
  sole.subtract = true;
  sole.blend = 0;
  sole.a = V3(0, 0.02, 0);
  s.prims.push_back(sole);
  return s;
}

// Texture layout (512 x 512): body side view top left, tail top right, wings in
// the bottom half (u along the span, v down the chord).
constexpr double kBz0 = -6.5, kBz1 = 11.5, kBy0 = 13.0, kBy1 = -0.5;
constexpr double kSpanX0 = 1.9, kSpanX1 = 22.6;
constexpr double kChordZ0 = 3.0, kChordZ1 = -6.0;  // leading and trailing edge of the sheet

// Wing outline in planform (x out from the shoulder, z forward): 1 inside.
double WingMask(double x, double z) {
  double zle, zte;
  if (x < 11.2) {
    zle = 2.6 - 0.03 * (x - kSpanX0);
    zte = -5.6 + 0.25 * std::fabs(std::sin((x - kSpanX0) * kPi / 1.25));  // secondaries' scallops
    if (x < 3.0) zte = -5.6 + (3.0 - x) * 1.8;
  } else {
    double h = x - 11.2;
    zle = 2.4 - 0.05 * h - 0.012 * h * h;
    zte = -5.6 + 0.35 * h;
    // Fingers: five outer primaries, separated toward the tip.
    if (h > 5.0) {
      double ang = std::atan2(z + 1.5, h);
      double a0 = std::atan2(zte + 1.5, h), a1 = std::atan2(zle + 1.5, h);
      double f = (ang - a0) / (a1 - a0) * 5.0;
      double fr = f - std::floor(f);
      int k = int(std::floor(f));
      double len = 11.4 - 0.7 * std::fabs(k - 2.6);
      if (fr > 0.78 && h > 5.6) return 0;
      if (h > len) return 0;
    }
  }
  if (x > kSpanX1 - 0.3) return 0;
  return (z < zle && z > zte) ? 1 : 0;
}

Image CrowTexture(const Sdf& sdf) {
  Image img(512, 512, Rgba{40, 42, 52, 0});
  Rgba black{50, 52, 64, 255}, sheen{92, 100, 128, 255}, beak{34, 33, 36, 255};
  // Body: side projection painted by the nearest primitive.
  for (int py = 0; py < 256; ++py)
    for (int px = 0; px < 256; ++px) {
      double z = kBz0 + (kBz1 - kBz0) * (px + 0.5) / 256, y = kBy0 + (kBy1 - kBy0) * (py + 0.5) / 256;
      double best[kTagCount];
      for (double& b : best) b = 1e9;
      for (const Sdf::Prim& pr : sdf.prims) {
        if (pr.subtract || pr.plane) continue;
        best[pr.tag] = std::min(best[pr.tag], sdf.PrimDist(pr, V3(pr.a.x, y, z)));
      }
      // Overlapping feather scallops with glossy edges.
      double fx = z * 1.6, fy = y * 2.2;
      double row = std::floor(fy), off = (int(row) & 1) * 0.5;
      double cx = fx + off - std::floor(fx + off) - 0.5, cy = fy - row;
      double scallop = Smooth(0.35, 0.5, std::sqrt(cx * cx * 1.2 + (cy - 0.1) * (cy - 0.1)));
      double n = TileFbm2(z * 0.7 + 20, y * 0.7 + 20, 4096, 3, 5) - 0.5;
      Rgba c = Mix(black, sheen, 0.15 + 0.35 * scallop + 0.3 * n);
      // Folded wing on the flank: long feathers toward the tail.
      if (y > 5.0 && y < 9.5 && z < 3.0) {
        double lines = 0.5 + 0.5 * std::sin((y * 3.2 + z * 0.25) * kPi);
        c = Mix(c, Mix(black, sheen, 0.2 + 0.35 * lines), 0.7);
      }
      if (best[kBeak] < 0.25) c = Mix(beak, Rgba{70, 68, 72, 255}, Smooth(10.3, 10.6, y) * 0.6);
      if (best[kLeg] < 0.2) c = Shade(Rgba{46, 44, 46, 255}, 0.85 + 0.3 * (Hash3(px / 3, py / 2, 0, 8) - 0.5));
      if (best[kEye] < 0.15) {
        c = Rgba{30, 20, 16, 255};
        if (best[kEye] < -0.25 && y > 10.6 && z > 6.5) c = Rgba{170, 170, 180, 255};
      }
      c.a = 255;
      img.At(px, py) = c;
    }
  // Tail (top right): u across, v along the tail from the base; rounded tip.
  for (int py = 0; py < 256; ++py)
    for (int px = 256; px < 512; ++px) {
      double w = (px - 256 + 0.5) / 256 - 0.5, l = (py + 0.5) / 256;  // w -0.5..0.5, l 0..1
      double half = 0.22 + 0.26 * l;
      double tip = 0.86 + 0.1 * std::cos(w / half * kPi * 0.5);
      bool in = std::fabs(w) < half && l < tip;
      double feather = std::fabs(std::sin((w / half) * 6 * kPi * 0.5));
      double shaft = Smooth(0.06, 0.0, std::fabs(std::fmod(w / half * 6 + 60.5, 1.0) - 0.5));
      Rgba c = Mix(black, sheen, 0.15 + 0.35 * feather * l);
      c = Mix(c, Rgba{30, 30, 38, 255}, shaft * 0.7);
      c.a = in ? 255 : 0;
      img.At(px, py) = c;
    }
  // Wings (bottom half): u along the span, v from the leading to the trailing edge.
  for (int py = 256; py < 512; ++py)
    for (int px = 0; px < 512; ++px) {
      double s = (px + 0.5) / 512, t = (py - 256 + 0.5) / 256;
      double x = kSpanX0 + (kSpanX1 - kSpanX0) * s, z = kChordZ0 + (kChordZ1 - kChordZ0) * t;
      double mask = WingMask(x, z);
      Rgba c = black;
      if (x < 11.2) {
        // Coverts near the leading edge, secondaries behind them.
        if (z > 0.0) {
          double sc = 0.5 + 0.5 * std::sin(x * 4.0) * std::sin(z * 4.0);
          c = Mix(black, sheen, 0.2 + 0.3 * sc);
        } else {
          double f = std::fmod(x - kSpanX0 + 100, 1.25) / 1.25;
          c = Mix(black, sheen, 0.12 + 0.4 * f);
          c = Mix(c, Rgba{28, 28, 34, 255}, Smooth(0.08, 0.0, std::fabs(f - 0.5)) * 0.8);
        }
      } else {
        double h = x - 11.2;
        double ang = std::atan2(z + 1.5, h + 0.01) * 9.0;
        double f = ang - std::floor(ang);
        c = Mix(black, sheen, 0.1 + 0.45 * f);
        c = Mix(c, Rgba{28, 28, 34, 255}, Smooth(0.07, 0.0, std::fabs(f - 0.5)) * 0.8);
      }
      c.a = mask > 0 ? 255 : 0;
      img.At(px, py) = c;
    }
  return img;
}

// ---- one bird's mesh -----------------------------------------------------

Mesh Sheet(const std::vector<double>& xs, int rows, std::function<V3(double x, double t)> f,
           std::function<std::pair<double, double>(double x, double t)> uv,
           std::function<std::vector<std::pair<int, double>>(double x, double t)> weights) {
  Mesh m;
  FaceGroup g{0, {}};
  for (int face = 0; face < 2; ++face) {
    int base = int(m.verts.size());
    for (int j = 0; j <= rows; ++j)
      for (double x : xs) {
        double t = double(j) / rows;
        const double h = 1e-3;
        V3 p = f(x, t);
        V3 dx = f(x + h, t) - f(x - h, t), dt = f(x, std::min(1.0, t + h)) - f(x, std::max(0.0, t - h));
        V3 n = Norm(Cross(dx, dt));
        Vertex v;
        v.normal = face ? -n : n;
        v.pos = p + v.normal * 0.03;
        auto q = uv(x, t);
        v.u = q.first;
        v.v = q.second;
        v.weights = weights(x, t);
        m.verts.push_back(v);
      }
    int row = int(xs.size());
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i + 1 < row; ++i) {
        int a = base + j * row + i, b = a + 1, c = a + row + 1, d = a + row;
        if (face == 0)
          g.tris.insert(g.tris.end(), {a, b, c, a, c, d});
        else
          g.tris.insert(g.tris.end(), {a, c, b, a, d, c});
      }
  }
  m.groups.push_back(g);
  return m;
}

Mesh BirdMesh(const Sdf& sdf) {
  Mesh body = Polygonise(sdf, V3(-3.8, -0.3, -6.5), V3(3.8, 12.6, 11.5), 0.17, 620);
  SkinFromSdf(body, sdf, 0.35);
  for (Vertex& v : body.verts) {
    v.u = 0.5 * (v.pos.z - kBz0) / (kBz1 - kBz0);
    v.v = 0.5 * (v.pos.y - kBy0) / (kBy1 - kBy0);
  }
  // Wings: flat sheets with a little camber, cut to shape by the texture.
  const std::vector<double> xs = {1.9, 3.2, 4.6, 5.6, 6.0, 7.4, 9.0, 10.6, 11.0, 11.4, 13.5, 15.5, 17.5, 19.5, 22.6};
  for (int side = 0; side < 2; ++side) {
    double sx = side ? -1 : 1;
    int hum = side ? kHumR : kHumL, fore = side ? kForeR : kForeL, hand = side ? kHandR : kHandL;
    Mesh w = Sheet(
        xs, 2,
        [sx](double x, double t) {
          double z = kChordZ0 + (kChordZ1 - kChordZ0) * t;
          return V3(sx * x, 8.1 + 0.25 * std::sin(kPi * t) + 0.02 * (x - 1.9), z);
        },
        [](double x, double t) {
          return std::make_pair((x - kSpanX0) / (kSpanX1 - kSpanX0) * 0.998 + 0.001, 0.5 + 0.5 * t * 0.996 + 0.002);
        },
        [=](double x, double) {
          std::vector<std::pair<int, double>> wv;
          if (x < 5.8) wv = {{hum, 1.0}};
          else if (x < 11.2) wv = {{fore, 1.0}};
          else wv = {{hand, 1.0}};
          if (x < 2.0) wv = {{hum, 0.7}, {kBody, 0.3}};
          return wv;
        });
    body.Append(w);
  }
  // Tail: a fan of feathers, widening to the tip.
  Mesh tail = Sheet(
      {-1.0, -0.5, 0.0, 0.5, 1.0}, 3,
      [](double x, double t) {
        double l = 8.8 * t, half = 1.3 + 2.0 * t;
        return V3(x * half, 6.0 - 0.6 * t * t * 8.8 / 8.8 - 0.15 * t * 8.8 * 0.1 - 0.3 * (1 - x * x) * t, -4.0 - l);
      },
      [](double x, double t) { return std::make_pair(0.5 + 0.5 * (0.5 + 0.5 * x * 0.99), t * 0.5 * 0.99 + 0.002); },
      [](double, double t) {
        return t < 0.1 ? std::vector<std::pair<int, double>>{{kTail, 0.6}, {kBody, 0.4}}
                       : std::vector<std::pair<int, double>>{{kTail, 1.0}};
      });
  body.Append(tail);
  return body;
}

// ---- poses ---------------------------------------------------------------

struct BirdPose {
  V3 pos;            // world position of the bird's feet point
  double heading = 0;  // degrees: local +z -> (sin, 0, cos)
  double pitch = 0, roll = 0;  // body tilt (degrees, about the body joint)
  double fold = 1;   // 0 spread, 1 folded (per side below scales it)
  double foldL = 1, foldR = 1;
  double flap = 0;   // wing up (+) / down (-), degrees
  double sweep = 0;  // wings forward (+) for braking
  double neckP = 0, headP = 0, headY = 0, headR = 0, beak = 0;
  double tailP = 0, tailY = 0;
  double legTuck = 0;  // 1: legs folded back for flight
  double crouch = 0;   // body lowered (units)
};

Quat Basis(const V3& x, const V3& y, const V3& z) {  // columns: images of the axes
  double m00 = x.x, m10 = x.y, m20 = x.z, m01 = y.x, m11 = y.y, m21 = y.z, m02 = z.x, m12 = z.y, m22 = z.z;
  double tr = m00 + m11 + m22;
  Quat q;
  if (tr > 0) {
    double s = std::sqrt(tr + 1.0) * 2;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25 * s};
  } else if (m00 > m11 && m00 > m22) {
    double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
    q = {0.25 * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
    q = {(m01 + m10) / s, 0.25 * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25 * s, (m10 - m01) / s};
  }
  return NormQ(q);
}

// Folded wing pieces in the body's frame: the arm back along the flank, the
// forearm forward over it, the hand back over the tail. sx is +1 left, -1 right.
Quat FoldedPiece(double sx, V3 span, V3 lead) {
  span = Norm(span);
  lead = Norm(lead - span * Dot(lead, span));
  V3 xImg = span * sx;  // the piece's own +x runs along -x on the right wing
  V3 zImg = lead;
  return Basis(xImg, Cross(zImg, xImg), zImg);
}
Quat FoldedHum(double sx) { return FoldedPiece(sx, V3(0.10 * sx, -0.12, -1), V3(0.55 * sx, 0.83, 0)); }
Quat FoldedFore(double sx) { return FoldedPiece(sx, V3(0.04 * sx, 0.02, 1), V3(0.6 * sx, 0.8, 0)); }
Quat FoldedHand(double sx) { return FoldedPiece(sx, V3(-0.07 * sx, -0.05, -1), V3(0.85 * sx, 0.5, 0)); }

std::vector<Xform> BirdBones(const Skeleton& sk, const BirdPose& b) {
  Skeleton::Pose p = sk.Rest();
  p.shift.assign(sk.joints.size(), V3());
  p.local[kBody] = Euler(b.pitch, 0, b.roll);
  p.rootOffset = V3(0, -b.crouch, 0);
  p.local[kNeck] = Euler(b.neckP, b.headY * 0.4, 0);
  p.local[kHead] = Euler(b.headP, b.headY * 0.6, b.headR);
  p.local[kBeak2] = Euler(b.beak, 0, 0);
  p.local[kTail] = Euler(b.tailP, b.tailY, 0);
  for (int side = 0; side < 2; ++side) {
    double sx = side ? -1 : 1;
    double f = Clamp01(b.fold * (side ? b.foldR : b.foldL));
    int hum = side ? kHumR : kHumL, fore = side ? kForeR : kForeL, hand = side ? kHandR : kHandL;
    Quat spread = AxisAngle(V3(0, 0, 1), Rad(b.flap * sx)) * AxisAngle(V3(0, 1, 0), Rad(-b.sweep * sx));
    p.local[hum] = Slerp(spread, FoldedHum(sx), f);
    // In-plane zigzag: forearm forward over the arm, hand back over both.
    Quat handFlap = AxisAngle(V3(0, 0, 1), Rad(0.35 * b.flap * sx));
    Quat h = FoldedHum(sx), fo = FoldedFore(sx), ha = FoldedHand(sx);
    p.local[fore] = Slerp(Quat(), Conj(h) * fo, f);
    p.local[hand] = Slerp(handFlap, Conj(fo) * ha, f);
    p.shift[hum] = V3(0.9 * sx, 0.6, -0.6) * f;
    p.shift[fore] = V3(0, 0.25, 0) * f;
    p.shift[hand] = V3(0, 0.25, 0) * f;
  }
  p.local[kLegL] = Euler(70 * b.legTuck, 0, 0);
  p.local[kLegR] = Euler(70 * b.legTuck, 0, 0);
  std::vector<Xform> local = sk.Solve(p);
  Xform outer{AxisAngle(V3(0, 1, 0), Rad(b.heading)), b.pos};
  for (Xform& x : local) x = outer.Then(x);
  return local;
}

double Bump(double t, double t0, double t1) {
  if (t <= t0 || t >= t1) return 0;
  double s = std::sin(kPi * (t - t0) / (t1 - t0));
  return s * s;
}

struct Perch {
  V3 pos;
  double heading;
};

// Pommel top, right arm of the guard, the ground beside the blade (world).
const Perch kPerch[3] = {
    {V3(kSwordAxis.x, 107.15, kSwordAxis.z), 90.0},
    {V3(kSwordAxis.x + 8.6, 84.85, kSwordAxis.z), 180.0},
    {V3(kSwordAxis.x + 15.5, kBladeGroundY, kSwordAxis.z - 13.5), 60.0},
};

BirdPose Perched(int b) {
  BirdPose p;
  p.pos = kPerch[b].pos;
  p.heading = kPerch[b].heading;
  p.pitch = -4;
  return p;
}

V3 Bezier(const V3& a, const V3& b, const V3& c, const V3& d, double t) {
  double u = 1 - t;
  return a * (u * u * u) + b * (3 * u * u * t) + c * (3 * u * t * t) + d * (t * t * t);
}

V3 HeadingDir(double deg) { return V3(std::sin(Rad(deg)), 0, std::cos(Rad(deg))); }

// Flight along a curve: position and heading from the path's direction.
struct Flight {
  V3 a, b, c, d;
  V3 At(double s) const { return Bezier(a, b, c, d, Clamp01(s)); }
  double Heading(double s) const {
    V3 v = At(std::min(1.0, s + 0.01)) - At(std::max(0.0, s - 0.01));
    return std::atan2(v.x, v.z) * 180 / kPi;
  }
};

double WrapDeg(double a) {
  while (a > 180) a -= 360;
  while (a < -180) a += 360;
  return a;
}

// Clip 0: glide in from afar and land; touch-downs around the cue.
const double kLand[3] = {4350, 4666, 4980};
BirdPose Arrive(int b, double t) {
  BirdPose p = Perched(b);
  double land = kLand[b];
  V3 P = kPerch[b].pos;
  V3 fwd = HeadingDir(kPerch[b].heading);
  // They come in low over the meadow from the middle of the land (world -x),
  // where there is room, and turn onto their perches at the end.
  const V3 from[3] = {V3(-430, 0, -120), V3(-400, 0, 150), V3(-440, 0, -40)};
  V3 start = P + from[b];
  start.y = 126;
  V3 approach = P - fwd * 60 + V3(0, 18, 0);
  Flight fl{start, Lerp(start, approach, 0.45) + V3(0, 6 - 0.3 * (126 - P.y), 0) + V3(0, 0, b == 1 ? 60 : -30),
            approach - fwd * 90 + V3(0, 6, 0), P};
  if (t < land) {
    double tau = t / land;
    double s = 1 - std::pow(1 - tau, 1.8);
    p.pos = fl.At(s);
    p.heading = fl.Heading(s);
    double turn = WrapDeg(fl.Heading(std::min(1.0, s + 0.05)) - p.heading);
    p.roll = std::clamp(-turn * 2.0, -30.0, 30.0);
    double toLand = land - t;
    p.fold = 0;
    p.legTuck = Smooth(0, 300, t) * Smooth(500, 1100, toLand);
    // Flapping bursts, glides, then the braking beats of the flare.
    double beat = std::sin(2 * kPi * t / 230.0 + b);
    double amp = 40 * (Bump(t, -600, 1500) + Bump(t, 1900, 2800)) + 8;
    double flare = Smooth(900, 150, toLand);
    amp = amp * (1 - flare) + 48 * flare;
    double beatFast = std::sin(2 * kPi * t / 170.0 + b);
    p.flap = (1 - flare) * (amp * beat + 4) + flare * (amp * beatFast + 12);
    p.sweep = 18 * flare;
    p.pitch = -2 + 34 * flare;
    p.tailP = 12 * flare;
    p.headP = -10 * flare;
    // Fold starts at touch-down.
    return p;
  }
  double dt = t - land;
  p.fold = Smooth(0, 600, dt);
  p.flap = (1 - p.fold) * 35 * std::sin(2 * kPi * dt / 260.0) * Smooth(600, 0, dt);
  p.pitch = -4 + 30 * Smooth(350, 0, dt) + 6 * Bump(dt, 200, 700);
  p.crouch = 0.8 * Bump(dt, 0, 450);
  p.tailP = 12 * Smooth(500, 0, dt) + 10 * Bump(dt, 450, 900);
  p.headY = (b == 0 ? 25 : -20) * Bump(t, land + 600, 6033);
  return p;
}

// Clip 5: look about, crouch, jump and fly off; the take-off cue at 5266 ms.
const double kLeave[3] = {5100, 5266, 5420};
BirdPose Leave(int b, double t, double T) {
  BirdPose p = Perched(b);
  double go = kLeave[b];
  p.headY = (b == 1 ? 30 : -25) * Bump(t, 400, 2200) + (b == 2 ? 35 : 20) * Bump(t, 2400, 4300);
  p.headP = -8 * Bump(t, 4300, go);
  if (t < go) {
    p.crouch = 1.2 * Bump(t, go - 450, go + 100);
    p.pitch = -4 + 12 * Bump(t, go - 450, go + 100);
    p.tailP = 10 * Bump(t, go - 450, go + 100);
    return p;
  }
  V3 P = kPerch[b].pos;
  // Off over the meadow again (world -x, -z), climbing.
  V3 fwd = HeadingDir(240 + 12 * (b - 1));
  V3 side(fwd.z, 0, -fwd.x);
  Flight fl{P, P + fwd * 40 + V3(0, 12, 0), P + fwd * 220 + side * (40 * (b - 1)) + V3(0, (126 - P.y) * 0.6, 0),
            P + fwd * 400 + side * (90 * (b - 1)) + V3(0, 126 - P.y, 0)};
  double dt = t - go;
  double tau = Clamp01(dt / (T - 40 - go));
  double s = std::pow(tau, 1.5);
  p.pos = fl.At(s);
  double h0 = kPerch[b].heading, h1 = fl.Heading(std::max(s, 0.02));
  p.heading = h0 + WrapDeg(h1 - h0) * Smooth(0, 500, dt);
  p.fold = Smooth(220, 0, dt);
  double beat = std::sin(2 * kPi * dt / 190.0 - kPi / 2);
  double amp = 52 * Smooth(0, 120, dt) * (1 - 0.5 * Smooth(2200, 3200, dt));
  p.flap = amp * beat + 6;
  p.pitch = 25 * Bump(dt, 0, 900) - 3;
  p.legTuck = Smooth(300, 900, dt);
  p.tailP = 10 * Bump(dt, 0, 800);
  p.crouch = 1.2 * Bump(t, go - 450, go + 100);
  return p;
}

// Clips 1 to 4: perched actions that start and end in the perched pose.
BirdPose Caw(int b, double t) {
  BirdPose p = Perched(b);
  if (b == 0) {
    double bow = Bump(t, 850, 1750);
    p.pitch += 18 * bow;
    p.neckP = 12 * bow;
    p.headP = -14 * bow;
    p.beak = 26 * Bump(t, 1150, 1480);
    p.tailP = 14 * Bump(t, 1150, 1550);
    p.fold = 1 - 0.12 * bow;
    p.crouch = 0.5 * bow;
  } else {
    p.headY = (b == 1 ? 35 : -40) * Bump(t, 500, 2300);
    p.headP = 6 * Bump(t, 900, 1900);
  }
  return p;
}

BirdPose Peck(int b, double t) {
  BirdPose p = Perched(b);
  if (b == 2) {
    for (double t0 : {350.0, 1150.0}) {
      double k = Bump(t, t0, t0 + 560);
      p.pitch += 38 * k;
      p.neckP += 30 * k;
      p.headP += 20 * k;
      p.crouch += 0.6 * k;
      p.beak += 10 * Bump(t, t0 + 200, t0 + 420);
    }
    p.tailP = -6 * Bump(t, 300, 1800);
  } else if (b == 0) {
    // Preening: the head turns back to the wing.
    double k = Bump(t, 300, 1900);
    p.headY = 120 * k;
    p.neckP = 25 * k;
    p.headR = 20 * k * std::sin(t / 90.0);
    p.foldL = 1 - 0.15 * k;
  } else {
    p.headY = 40 * Bump(t, 200, 1000) - 45 * Bump(t, 1100, 2000);
  }
  return p;
}

BirdPose Hop(int b, double t) {
  BirdPose p = Perched(b);
  if (b == 2) {
    // Two hops: forward and turned, then back again.
    V3 fwd = HeadingDir(kPerch[b].heading);
    double h1 = Smooth(250, 650, t), h2 = Smooth(1300, 1700, t);
    double out = h1 - h2;
    p.pos = kPerch[b].pos + fwd * (5.0 * out) + V3(0, 3.2 * (Bump(t, 250, 650) + Bump(t, 1300, 1700)), 0);
    p.heading = kPerch[b].heading + 55 * out;
    double air = Bump(t, 230, 670) + Bump(t, 1280, 1720);
    p.fold = 1 - 0.55 * air;
    p.flap = 25 * air * std::sin(t / 35.0);
    p.crouch = 0.9 * (Bump(t, 120, 330) + Bump(t, 580, 800) + Bump(t, 1170, 1380) + Bump(t, 1630, 1850));
    p.tailP = 10 * air;
    p.legTuck = 0.25 * air;
  } else if (b == 1) {
    // A side step along the guard and back.
    V3 side = V3(1, 0, 0);
    double k = Smooth(600, 900, t) - Smooth(1500, 1800, t);
    p.pos = kPerch[b].pos + side * (1.6 * k);
    p.crouch = 0.4 * (Bump(t, 550, 950) + Bump(t, 1450, 1850));
    p.headY = -30 * Bump(t, 300, 2200);
  } else {
    p.headP = 10 * std::sin(t / 120.0) * Bump(t, 300, 2100);
    p.headY = 20 * Bump(t, 900, 2200);
  }
  return p;
}

BirdPose Stretch(int b, double t) {
  BirdPose p = Perched(b);
  if (b == 0) {
    double k = Bump(t, 400, 2400);
    p.foldL = 1 - 0.75 * k;
    p.flap = 10 * k;
    p.roll = -8 * k;
    p.tailP = 8 * k;
    p.headY = -30 * k;
  } else if (b == 1) {
    p.headY = 45 * Bump(t, 200, 1300) - 40 * Bump(t, 1500, 2800);
    p.headP = -6 * Bump(t, 1500, 2800);
  } else {
    double k = Bump(t, 500, 2500);
    p.headY = -110 * k;
    p.neckP = 20 * k;
    p.foldR = 1 - 0.15 * k;
    p.headR = 15 * k * std::sin(t / 80.0);
  }
  return p;
}

void Generate(const std::string& out) {
  Skeleton sk = BirdSkeleton();
  Sdf sdf = BirdShape();
  Mesh bird = BirdMesh(sdf);
  const Placement pl = BladeFrame();
  const Quat toModel = AxisAngle(V3(0, 1, 0), -std::atan2(pl.s, pl.c));
  auto modelX = [&](const Xform& w) { return Xform{toModel * w.q, pl.ToModel(w.t)}; };
  Model m;
  Material mat;
  mat.ambient = V3(0.8, 0.8, 0.8);
  mat.specular = V3(0.3, 0.3, 0.3);
  mat.texture0 = "Crow1_01.tga";
  m.materials.push_back(mat);
  Mesh all;
  all.name = "crows";
  for (int b = 0; b < 3; ++b) {
    BirdPose bind = Perched(b);
    bind.fold = 0;
    Skeleton::Pose rest = sk.Rest();
    Xform outer{AxisAngle(V3(0, 1, 0), Rad(bind.heading)), bind.pos};
    for (size_t j = 0; j < sk.joints.size(); ++j) {
      Bone bn;
      bn.name = std::string(sk.joints[j].name) + "_" + char('a' + b);
      bn.parent = sk.joints[j].parent < 0 ? -1 : sk.joints[j].parent + b * kBirdBones;
      bn.bind = modelX(outer.Then(Xform{Quat(), sk.joints[j].pos}));
      m.bones.push_back(bn);
    }
    Mesh one = bird;
    for (Vertex& v : one.verts) {
      v.pos = pl.ToModel(outer.Apply(v.pos));
      v.normal = Rotate(toModel, Rotate(outer.q, v.normal));
      for (auto& w : v.weights) w.first += b * kBirdBones;
    }
    all.Append(one);
  }
  // The shared box's corners: the culling box covers every flight.
  Mesh box = BladeBox();
  for (Vertex v : box.verts) {
    v.normal = V3(0, 1, 0);
    all.verts.push_back(v);
  }
  m.bones.shrink_to_fit();
  for (Vertex& v : all.verts) {  // the birds use the texture's top left quarter
    v.u *= 0.5;
    v.v *= 0.5;
  }
  m.meshes.push_back(all);
  std::string dir = Join(out, "archive/453/Meshes/");
  WriteFile(dir + "crow.EMD", WriteEmd(m));
  Image atlas(kAtlasSize, kAtlasSize, Rgba{40, 42, 52, 0});
  Image birds = CrowTexture(sdf);
  for (int y = 0; y < birds.height; ++y)
    for (int x = 0; x < birds.width; ++x) atlas.At(x, y) = birds.At(x, y);
  PaintHair(atlas);
  WriteFile(Join(out, "archive/453/Texture/Crow1_01.tga"), EncodeTga(atlas));

  const size_t nb = m.bones.size();
  auto clip = [&](const char* name, int duration, std::function<BirdPose(int, double)> f) {
    WriteFile(dir + name, WriteEsa(duration, 50, nb, [&](double t) {
      std::vector<Xform> all;
      for (int b = 0; b < 3; ++b)
        for (const Xform& x : BirdBones(sk, f(b, t))) all.push_back(modelX(x));
      return all;
    }));
  };
  clip("crow1.ESA", 6033, Arrive);
  clip("crow2.ESA", 2533, Caw);
  clip("crow3.ESA", 2233, Peck);
  clip("crow4.ESA", 2433, Hop);
  clip("crow5.ESA", 3033, Stretch);
  clip("crow6.ESA", 9033, [](int b, double t) { return Leave(b, t, 9033); });
  // The unused clip file: the birds sitting still.
  clip("crow.ESA", 1033, [](int b, double) { return Perched(b); });
}

Register reg("models_crows", Generate);

}  // namespace
}  // namespace model
}  // namespace media
