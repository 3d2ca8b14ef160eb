// The oak: a trunk whose foot spreads into buttress roots that dive into the
// ground, limbs, branches and twigs that grow out of each other and taper to
// points, and sprays of lobed leaves on the twigs. Each spray is a card whose
// tone (sunlit, light, mid, shadow) and lighting normal follow where it sits
// in the crown, so the crown reads lit on top and dark beneath. Bark in
// "earth_three.jpg", leaves in the actors' shared texture.
#include <algorithm>
#include <cmath>

#include "common/images.h"
#include "common/media_gen.h"
#include "models/foliage.h"
#include "models/model_kit.h"
#include "models/scene_layout.h"
#include "world/terrain_shape.h"

namespace media {
namespace model {
namespace {

double Sq(double x) { return x * x; }

// Model y of the ground at the trunk: world 33.8, the height of the ground the
// horse stands on, inside a box whose bottom is world -46.85.
constexpr double kOakGround = 33.8 - (214.096 - kOakHeight / 2);

struct Branch {
  V3 p0, p1, p2, p3;  // cubic curve
  double r0, r1;
  int level;             // 0 trunk (with the leader), 1 limb, 2 branch, 3 twig
  double parentR = 0;    // the parent's radius where this one leaves it
  std::vector<Branch> parent;  // a copy of the parent (without its own), or none
};

V3 Curve(const Branch& b, double t) {
  double u = 1 - t;
  return b.p0 * (u * u * u) + b.p1 * (3 * u * u * t) + b.p2 * (3 * u * t * t) + b.p3 * (t * t * t);
}
V3 Tangent(const Branch& b, double t) {
  const double h = 1e-3;
  return Norm(Curve(b, std::min(1.0, t + h)) - Curve(b, std::max(0.0, t - h)));
}
double ArcTo(const Branch& b, double t) {
  double s = 0;
  V3 prev = b.p0;
  const int n = 24;
  for (int i = 1; i <= n; ++i) {
    V3 c = Curve(b, t * i / n);
    s += Len(c - prev);
    prev = c;
  }
  return s;
}

// Radius along the axis, before the trunk's root lobes.
double RadiusAt(const Branch& b, double t) {
  if (b.level == 0) {
    return b.r0 + (b.r1 - b.r0) * Smooth(0.0, 1.0, t);
  }
  double r = b.r0 + (b.r1 - b.r0) * std::pow(t, 0.8);
  // Swells where it leaves its parent, so the join reads as grown, not stuck in.
  double s = ArcTo(b, t);
  double out = std::max(0.0, s - 1.0 * b.parentR);
  return r * (1 + 0.2 * std::exp(-out / (1.2 * b.r0)));
}

// The trunk's foot: buttresses at fixed bearings that spread near the ground
// and keep spreading below it, so the roots run into the earth.
const double kRootBearing[6] = {0.3, 1.25, 2.35, 3.2, 4.3, 5.35};
const double kRootWeight[6] = {1.0, 0.75, 0.95, 0.7, 1.0, 0.8};
double RootLobes(double a, double y) {
  double h = y - kOakGround;
  double flare = h >= 0 ? std::exp(-h / 32.0) : 1 - h / 16.0;
  double lobe = 0;
  for (int i = 0; i < 6; ++i) {
    double d = std::remainder(a - kRootBearing[i], 2 * kPi);
    lobe = std::max(lobe, kRootWeight[i] * std::exp(-Sq(d / 0.3)));
  }
  return 1 + flare * (0.1 + 1.35 * lobe);
}

// A tube along the branch, closed to a point at its tip. Normals from the
// surface itself, so the root lobes and the swelling at the foot shade right.
Mesh Tube(const Branch& b, uint32_t seed) {
  static const int kSides[4] = {28, 8, 5, 3};
  static const double kRingStep[4] = {12, 18, 30, 40};
  const int sides = kSides[b.level];
  const double len = ArcTo(b, 1.0);
  const int rings = std::max(b.level == 3 ? 1 : 2, int(len / kRingStep[b.level]));
  // Bark tiles about every 100 units round and 140 along, whatever the radius.
  const double uRepeat = std::max(1.0, std::round(2 * kPi * b.r0 / 100.0));
  // Ring parameters: denser near the foot of the trunk, where the roots bend.
  std::vector<double> ts;
  for (int j = 0; j <= rings; ++j) {
    double t = double(j) / rings;
    ts.push_back(b.level == 0 ? std::pow(t, 1.5) : t);
  }
  // Frames carried along the curve so that the tube does not twist.
  std::vector<V3> Ns;
  V3 prevN = std::fabs(Tangent(b, 0).y) < 0.9 ? V3(0, 1, 0) : V3(1, 0, 0);
  for (double t : ts) {
    V3 T = Tangent(b, t);
    V3 N = prevN - T * Dot(prevN, T);
    if (Len(N) < 1e-3) N = Cross(T, V3(1, 0, 0));
    N = Norm(N);
    Ns.push_back(N);
    prevN = N;
  }
  auto surface = [&](size_t j, double a) {
    double t = ts[j];
    V3 c = Curve(b, t), T = Tangent(b, t);
    V3 N = Ns[j], B = Cross(T, N);
    double r = RadiusAt(b, t);
    if (j + 1 == ts.size()) {  // the tip: a short point (the trunk's a low dome, hidden in its limbs)
      return c + T * (r * (b.level == 0 ? 0.4 : 1.5));
    }
    V3 dir = N * std::cos(a) + B * std::sin(a);
    double wobble = 1 + 0.06 * (Fbm3(V3(std::cos(a) * 1.5, std::sin(a) * 1.5, t * len / 40) + V3(seed, 0, 0), 3, seed) - 0.5);
    double k = wobble;
    if (b.level == 0) {
      // The lobes by world bearing round the vertical axis.
      V3 p = c + dir * r;
      k *= RootLobes(std::atan2(p.z - c.z, p.x - c.x), c.y);
    }
    return c + dir * (r * k);
  };
  Mesh m;
  double along = 0;
  for (size_t j = 0; j < ts.size(); ++j) {
    if (j > 0) along += Len(Curve(b, ts[j]) - Curve(b, ts[j - 1]));
    for (int i = 0; i <= sides; ++i) {
      double a = 2 * kPi * i / sides;
      Vertex v;
      v.pos = surface(j, a);
      // Normal from neighbours round and along.
      const double da = 2 * kPi / sides * 0.5;
      V3 round = surface(j, a + da) - surface(j, a - da);
      size_t jn = std::min(j + 1, ts.size() - 2), jp = j == 0 ? 0 : std::min(j - 1, ts.size() - 2);
      if (jn == jp) jn = std::min(jp + 1, ts.size() - 1);
      V3 lengthwise = surface(jn, a) - surface(jp, a);
      V3 n = Norm(Cross(lengthwise, round));
      V3 outward = v.pos - Curve(b, ts[std::min(j, ts.size() - 2)]);
      if (Dot(n, outward) < 0) n = -n;
      if (j + 1 == ts.size()) n = Tangent(b, 1.0);
      if (!b.parent.empty() && j < 4) {
        // Just outside the parent's bark, shade as the parent does, so the
        // crease where they meet shows no seam of light.
        const Branch& pa = b.parent[0];
        double best = 1e18, bt = 0;
        for (int q = 0; q <= 64; ++q) {
          double d = Len(Curve(pa, q / 64.0) - v.pos);
          if (d < best) best = d, bt = q / 64.0;
        }
        V3 pc = Curve(pa, bt), pt = Tangent(pa, bt);
        V3 radial = v.pos - pc;
        radial = Norm(radial - pt * Dot(radial, pt));
        double w = Smooth(1.5, 1.0, best / RadiusAt(pa, bt));
        n = Norm(n * (1 - w) + radial * w);
      }
      v.normal = n;
      v.u = uRepeat * i / sides;
      v.v = along / 140.0;
      m.verts.push_back(v);
    }
  }
  FaceGroup g{0, {}};
  int row = sides + 1;
  for (size_t j = 0; j + 1 < ts.size(); ++j)
    for (int i = 0; i < sides; ++i) {
      int a = int(j) * row + i, bb = a + 1, c = a + row + 1, d = a + row;
      if (j + 2 == ts.size())
        g.tris.insert(g.tris.end(), {a, d, bb});  // the tip row meets in a point
      else
        g.tris.insert(g.tris.end(), {a, c, bb, a, d, c});
    }
  m.groups.push_back(g);
  // Face outward.
  double check = 0;
  for (size_t k = 0; k + 2 < g.tris.size(); k += 3) {
    const V3 &p0 = m.verts[g.tris[k]].pos, &p1 = m.verts[g.tris[k + 1]].pos, &p2 = m.verts[g.tris[k + 2]].pos;
    check += Dot(Cross(p1 - p0, p2 - p0), m.verts[g.tris[k]].normal);
  }
  if (check < 0)
    for (size_t k = 0; k + 2 < m.groups[0].tris.size(); k += 3) std::swap(m.groups[0].tris[k + 1], m.groups[0].tris[k + 2]);
  if (b.level == 1 || b.level == 2) {
    // Closed at the foot too (deep inside the parent), so no open end shows
    // where the parent thins.
    Vertex centre;
    centre.pos = Curve(b, 0);
    centre.normal = -Tangent(b, 0);
    int ci = int(m.verts.size());
    m.verts.push_back(centre);
    for (int i = 0; i < sides; ++i) {
      int a = i, c = i + 1;
      if (Dot(Cross(m.verts[a].pos - centre.pos, m.verts[c].pos - centre.pos), centre.normal) < 0) std::swap(a, c);
      m.groups[0].tris.insert(m.groups[0].tris.end(), {ci, a, c});
    }
  }
  return m;
}

// A leaf spray at a twig point: its stalk along the twig.
struct Spray {
  V3 at, dir;
};

struct Crown {
  std::vector<Branch> branches;
  std::vector<Spray> sprays;
  V3 centre, radii;  // the crown's ellipsoid, for the leaves' light
};

// A child branch from the parent at t, in direction dir, starting inside the
// parent so that its swollen foot grows out of the bark.
Branch Child(const Branch& parent, double t, const V3& dir, double len, double r0, double r1, int level, Rng& rng,
             double bend) {
  V3 base = Curve(parent, t);  // on the parent's axis, so its foot stays inside the parent
  V3 up(0, 1, 0);
  V3 wob(rng.Range(-1, 1), rng.Range(-0.6, 0.6), rng.Range(-1, 1));
  V3 p1 = base + dir * (len * 0.33) + wob * (len * 0.11);
  V3 p2 = base + dir * (len * 0.68) + up * (len * bend * 0.5) - wob * (len * 0.1);
  V3 p3 = base + dir * len + up * (len * bend);
  Branch b{base, p1, p2, p3, r0, r1, level};
  b.parentR = RadiusAt(parent, t);
  b.parent = {parent};
  b.parent[0].parent.clear();
  return b;
}

void AddTwigs(Crown& c, const Branch& br, Rng& rng) {
  const V3 up(0, 1, 0);
  const int count = 5;
  for (int k = 0; k < count; ++k) {
    double t = k + 1 == count ? 0.97 : 0.3 + 0.165 * k + rng.Range(-0.04, 0.04);
    V3 T = Tangent(br, t);
    V3 side = Norm(Cross(T, V3(rng.Range(-1, 1), rng.Range(-0.4, 0.6), rng.Range(-1, 1))));
    V3 dir = k + 1 == count ? Norm(T + up * 0.2) : Norm(T * 0.5 + side * 0.8 + up * 0.25);
    double len = rng.Range(26, 40);
    Branch tw = Child(br, t, dir, len, std::max(0.9, RadiusAt(br, t) * 0.6), 0.35, 3, rng, 0.15);
    c.branches.push_back(tw);
    for (double s : {0.45, 0.8, 1.0}) {
      V3 p = Curve(tw, s);
      V3 d = Norm(Tangent(tw, s) + V3(rng.Range(-0.6, 0.6), rng.Range(-0.2, 0.5), rng.Range(-0.6, 0.6)));
      c.sprays.push_back({p, d});
    }
  }
  // Leaves along the outer part of the branch itself.
  for (double s : {0.55, 0.8}) c.sprays.push_back({Curve(br, s), Norm(Tangent(br, s) + up * 0.3)});
}

// The crown's envelope: a low, wide dome the limbs grow out to.
struct Envelope {
  V3 centre, radii;
  V3 At(double azimuth, double elevation) const {
    return centre + V3(std::cos(elevation) * std::cos(azimuth) * radii.x, std::sin(elevation) * radii.y,
                       std::cos(elevation) * std::sin(azimuth) * radii.z);
  }
};

// A crooked branch from the parent at t to the target: its middle pushed aside
// at random, so it wanders instead of running straight.
Branch Toward(const Branch& parent, double t, const V3& target, double r0, double r1, int level, Rng& rng,
              double crook) {
  V3 from = Curve(parent, t);
  V3 d = target - from;
  double len = Len(d);
  V3 dir = d / len;
  V3 side = Norm(Cross(dir, V3(0, 1, 0)));
  if (Len(Cross(dir, V3(0, 1, 0))) < 1e-3) side = V3(1, 0, 0);
  V3 lift = Cross(side, dir);
  V3 base = from;  // on the parent's axis, so its foot stays inside the parent
  double a1 = rng.Range(-1, 1) * crook, b1 = rng.Range(-0.6, 0.6) * crook;
  double a2 = rng.Range(-1, 1) * crook, b2 = rng.Range(-0.6, 0.6) * crook;
  // Leaves its parent more across than toward the target, then turns.
  V3 T = Tangent(parent, t);
  V3 leave = Norm(dir - T * (0.5 * Dot(dir, T)));
  Branch b{base, base + leave * (len * 0.3) + side * (len * a1) + lift * (len * b1),
           base + dir * (len * 0.68) + side * (len * a2) + lift * (len * b2), target, r0, r1, level};
  b.parentR = RadiusAt(parent, t);
  b.parent = {parent};
  b.parent[0].parent.clear();
  return b;
}

Crown GrowCrown() {
  Crown c;
  Rng rng(0x0a4);
  const double g = kOakGround;
  const V3 up(0, 1, 0);
  const Envelope env{V3(0, 336, 0), V3(265, 138, 265)};
  // A short, stout trunk that divides into four great limbs.
  Branch trunk{V3(0, g - 26, 0), V3(5, g + 65, 3), V3(-6, g + 125, 6), V3(4, g + 185, 8), 29, 14, 0};
  c.branches.push_back(trunk);
  auto addBranches = [&](const Branch& limb, int count, double from, double to) {
    for (int k = 0; k < count; ++k) {
      double tk = from + (to - from) * (k + rng.Range(0.2, 0.8)) / count;
      V3 p = Curve(limb, tk);
      V3 rel = p - env.centre;
      double az = std::atan2(rel.z, rel.x) + rng.Range(-0.6, 0.6);
      double el = std::clamp(std::atan2(rel.y / env.radii.y, std::hypot(rel.x, rel.z) / env.radii.x), -0.2, 1.2) +
                  rng.Range(-0.25, 0.45);
      V3 target = env.At(az, std::min(el, 1.35)) * 1.0 + V3(0, 0, 0);
      target = p + (target - p) * rng.Range(0.75, 0.95);
      if (Len(target - p) < 50) target = p + Norm(target - p + up * 20) * 50;
      Branch br = Toward(limb, tk, target, RadiusAt(limb, tk) * 0.55, 0.5, 2, rng, 0.1);
      c.branches.push_back(br);
      AddTwigs(c, br, rng);
    }
  };
  const int limbs = 4;
  for (int i = 0; i < limbs; ++i) {
    double az = 2 * kPi * i / limbs + 0.5 + rng.Range(-0.25, 0.25);
    double t = 0.6 + 0.075 * i;
    // Out and up to the fork of each limb, inside the crown.
    double reach = rng.Range(0.42, 0.55) - 0.04 * i;
    V3 forkAt = env.At(az, Rad(-15 + 14 * i)) * 1.0;
    forkAt = V3(forkAt.x * reach, 0, forkAt.z * reach) + V3(0, g + 175 + 30 * i + rng.Range(-10, 10), 0);
    Branch limb = Toward(trunk, t, forkAt, RadiusAt(trunk, t) * (0.62 - 0.03 * i), 0, 1, rng, 0.14);
    limb.r1 = limb.r0 * 0.62;
    c.branches.push_back(limb);
    addBranches(limb, 2, 0.45, 0.9);
    // The limb forks in two (and a third, smaller, from its side), each out to the envelope.
    for (int f = 0; f < 3; ++f) {
      double faz = az + (f == 0 ? -0.45 : (f == 1 ? 0.45 : rng.Range(-1.2, 1.2)));
      double fel = f == 2 ? rng.Range(-0.1, 0.3) : Rad(rng.Range(8, 45)) + 0.12 * i;
      V3 target = env.At(faz, fel) * 0.86 + env.centre * 0.14;
      double tf = f == 2 ? 0.6 : 0.98;
      double r0 = RadiusAt(limb, tf) * (f == 2 ? 0.6 : 0.85);
      Branch sub = Toward(limb, tf, target, r0, 1.0, 1, rng, 0.16);
      c.branches.push_back(sub);
      addBranches(sub, f == 2 ? 3 : 5, 0.2, 0.98);
    }
  }
  // The trunk runs on, crooked, to the top of the dome and fills its middle.
  {
    V3 top = env.centre + V3(rng.Range(-20, 20), env.radii.y * 0.72, rng.Range(-20, 20));
    Branch leader = Toward(trunk, 0.97, top, RadiusAt(trunk, 0.97) * 0.55, 1.0, 1, rng, 0.1);
    c.branches.push_back(leader);
    addBranches(leader, 6, 0.15, 0.98);
  }
  // The crown's ellipsoid from the sprays, for the leaves' light.
  V3 lo(1e9, 1e9, 1e9), hi(-1e9, -1e9, -1e9);
  for (const Spray& s : c.sprays) {
    lo = V3(std::min(lo.x, s.at.x), std::min(lo.y, s.at.y), std::min(lo.z, s.at.z));
    hi = V3(std::max(hi.x, s.at.x), std::max(hi.y, s.at.y), std::max(hi.z, s.at.z));
  }
  c.centre = (lo + hi) * 0.5;
  c.radii = (hi - lo) * 0.5;
  return c;
}

// Leaf cards, one per spray: the card's u axis along the stalk, so the painted
// stalk runs on from the twig; the face tilted up toward the light. Drawn
// from the top of the crown down, since the camera mostly sees it from below.
Mesh LeafCards(const Crown& crown, int material, double top) {
  Rng rng(0x1eaf);
  const V3 up(0, 1, 0);
  struct Card {
    V3 c, a, b, n;
    double size;
    int cell;
  };
  std::vector<Card> cards;
  for (const Spray& s : crown.sprays) {
    V3 rel = s.at - crown.centre;
    V3 e(rel.x / crown.radii.x, rel.y / crown.radii.y, rel.z / crown.radii.z);
    double depth = std::min(1.0, Len(e));  // 0 at the crown's heart, 1 at its skin
    V3 outward = Norm(V3(e.x / crown.radii.x, e.y / crown.radii.y, e.z / crown.radii.z));
    // Two cards crossed along the stalk: one lying flat (read from below), one
    // standing and facing out of the crown (read from the side).
    V3 flatOut(outward.x, 0, outward.z);
    if (Len(flatOut) < 0.2) flatOut = V3(rng.Range(-1, 1), 0, rng.Range(-1, 1));
    const double size = rng.Range(50, 66) * (0.8 + 0.3 * depth);
    // Tone: lit toward the top and the skin of the crown, shadowed within and beneath.
    double light = 0.4 * (0.5 + 0.5 * outward.y) + 0.6 * depth * depth * depth + rng.Range(-0.12, 0.12);
    int tone = 3 - std::clamp(int(light * 4.2 - 0.4), 0, 3);
    for (int pass = 0; pass < 2; ++pass) {
      Card cd;
      cd.size = size * (pass ? 0.9 : 1.0);
      V3 jit(rng.Range(-1, 1), rng.Range(-1, 1), rng.Range(-1, 1));
      V3 face = pass == 0 ? Norm(up + jit * 0.45) : Norm(Norm(flatOut) + jit * 0.45);
      V3 a = s.dir - face * Dot(s.dir, face);
      if (Len(a) < 0.2) a = Cross(face, V3(jit.z, 0.3, jit.x));
      cd.a = Norm(a);
      cd.b = Cross(face, cd.a);
      cd.c = s.at + cd.a * (cd.size * 0.4);
      double reach = (std::fabs(cd.a.y) + std::fabs(cd.b.y)) * cd.size * 0.5;
      if (cd.c.y + reach > top) cd.c.y = top - reach;
      // Lighting normal: mostly the crown's own outward direction.
      cd.n = Norm(outward * 0.75 + face * 0.25);
      cd.cell = tone * 4 + int(rng.Uniform() * (tone == 3 ? 2 : 4)) % 4;  // the last two cells are no sprays
      cards.push_back(cd);
    }
  }
  std::sort(cards.begin(), cards.end(), [](const Card& x, const Card& y) { return x.c.y > y.c.y; });
  Mesh out;
  FaceGroup g{material, {}};
  for (const Card& cd : cards) {
    const UvRect uv = LeafClusterUv(cd.cell);
    int base = int(out.verts.size());
    const double s = cd.size * 0.5;
    const V3 corners[4] = {cd.c - cd.a * s - cd.b * s, cd.c + cd.a * s - cd.b * s, cd.c + cd.a * s + cd.b * s,
                           cd.c - cd.a * s + cd.b * s};
    const double us[4] = {uv.u0, uv.u1, uv.u1, uv.u0}, vs[4] = {uv.v1, uv.v1, uv.v0, uv.v0};
    for (int k = 0; k < 4; ++k) {
      Vertex v;
      v.pos = corners[k];
      v.normal = cd.n;
      v.u = us[k];
      v.v = vs[k];
      out.verts.push_back(v);
    }
    g.tris.insert(g.tris.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    g.tris.insert(g.tris.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
  }
  out.groups.push_back(g);
  return out;
}

// Value noise that tiles with periods px across and py along.
double TileNoise(double x, double y, int px, int py, uint32_t seed) {
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  double fx = x - x0, fy = y - y0;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  auto h = [&](int a, int b) { return Hash3(((a % px) + px) % px, ((b % py) + py) % py, 0, seed); };
  double a = h(x0, y0) * (1 - fx) + h(x0 + 1, y0) * fx;
  double b = h(x0, y0 + 1) * (1 - fx) + h(x0 + 1, y0 + 1) * fx;
  return a * (1 - fy) + b * fy;
}
double TileFbm(double u, double v, int px, int py, int octaves, uint32_t seed) {
  double s = 0, a = 0.5, n = 0;
  for (int i = 0; i < octaves; ++i) {
    s += a * TileNoise(u * px, v * py, px, py, seed + 31 * i);
    n += a;
    a *= 0.5;
    px *= 2;
    py *= 2;
  }
  return s / n;
}

// Oak bark: thick grey-brown plates split by deep dark furrows that run up the
// trunk, join and part, and are broken across by cracks; a little lichen on the
// plates. Lit from the upper left so the plates stand out. Tiles both ways.
Image BarkTexture() {
  const int N = 512;
  const int cu = 12, cv = 4;  // plates round and along one tile
  Rng rng(0xba4c);
  std::vector<V3> pts(size_t(cu) * cv);
  for (V3& p : pts) p = V3(rng.Uniform(), rng.Uniform(), rng.Uniform());
  std::vector<double> height(size_t(N) * N), plateTone(size_t(N) * N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      double u = double(x) / N, v = double(y) / N;
      // Wandering furrows: the lookup warped across, slowly along.
      double fu = u * cu + 0.9 * (TileFbm(u, v, 4, 3, 3, 301) - 0.5) + 0.25 * (TileNoise(u * 16, v * 8, 16, 8, 307) - 0.5);
      double fv = v * cv + 0.5 * (TileFbm(u, v, 3, 2, 3, 303) - 0.5);
      int iu = int(std::floor(fu)), iv = int(std::floor(fv));
      double f1 = 1e9, f2 = 1e9;
      double tone = 0;
      for (int dv = -1; dv <= 1; ++dv)
        for (int du = -1; du <= 1; ++du) {
          int cx = iu + du, cy = iv + dv;
          const V3& p = pts[size_t(((cy % cv) + cv) % cv) * cu + size_t(((cx % cu) + cu) % cu)];
          double dx = (cx + p.x - fu) * (double(N) / cu);
          double dy = (cy + p.y - fv) * (double(N) / cv) * 0.34;  // plates long along the trunk
          double d = std::sqrt(dx * dx + dy * dy);
          if (d < f1) {
            f2 = f1;
            f1 = d;
            tone = p.z;
          } else if (d < f2) {
            f2 = d;
          }
        }
      double edge = f2 - f1;  // 0 on a furrow
      double h = Smooth(1.0, 13.0, edge);
      // Fine vertical fibres and pits on the plates.
      h *= 0.7 + 0.3 * TileFbm(u, v, 64, 8, 2, 311);
      h *= 0.85 + 0.15 * TileFbm2(u * 48, v * 48, 48, 2, 315);
      h -= 0.12 * Smooth(0.6, 0.8, TileFbm2(u * 24, v * 24, 24, 2, 313));
      height[size_t(y) * N + x] = h;
      plateTone[size_t(y) * N + x] = tone;
    }
  Image img(N, N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      auto H = [&](int xx, int yy) { return height[size_t((yy + N) % N) * N + size_t((xx + N) % N)]; };
      double h = H(x, y);
      double slope = (H(x - 2, y - 2) - H(x + 2, y + 2)) * 1.6;  // light from the upper left
      double u = double(x) / N, v = double(y) / N;
      double tone = plateTone[size_t(y) * N + x];
      Rgba plate = Mix(Rgba{112, 102, 90, 255}, Rgba{146, 136, 120, 255}, tone);
      plate = Shade(plate, 0.78 + 0.4 * TileFbm(u, v, 40, 20, 3, 317));
      double lichen = Smooth(0.62, 0.78, TileFbm2(u * 5, v * 5, 5, 4, 319)) * Smooth(0.5, 0.9, h);
      plate = Mix(plate, Rgba{138, 146, 116, 255}, lichen * 0.5);
      double moss = Smooth(0.66, 0.8, TileFbm2(u * 3, v * 3, 3, 3, 321)) * (1 - h);
      Rgba furrow = Mix(Rgba{34, 27, 21, 255}, Rgba{46, 52, 30, 255}, moss);
      Rgba c = Mix(furrow, plate, Smooth(0.1, 0.8, h));
      c = Shade(c, std::clamp(1.0 + slope, 0.55, 1.35));
      img.At(x, y) = c;
    }
  return img;
}

// The bare earth round the trunk's foot: a disc laid over the ground as the
// saver draws it, a little above it. Drawn before the leaves.
Mesh GroundShade(int material) {
  constexpr double kRadius = 92;
  const Placement pl = OakFrame();
  ParamSurface ps;
  ps.n = 40;
  ps.m = 5;
  ps.f = [&pl](double s, double t) {
    double a = -2 * kPi * s, r = kRadius * (0.3 + 0.7 * t);
    V3 m(r * std::cos(a), 0, r * std::sin(a));
    V3 w = pl.ToWorld(V3(m.x, kOakGround, m.z));
    m.y = pl.ToModel(V3(w.x, world::LatticeHeight(w.x, w.z) + 0.4, w.z)).y;
    return m;
  };
  Mesh d = Tessellate(ps, material);
  const UvRect uv = GroundShadeUv();
  for (Vertex& v : d.verts) {
    v.u = uv.u0 + (uv.u1 - uv.u0) * (0.5 + 0.5 * v.pos.x / kRadius);
    v.v = uv.v0 + (uv.v1 - uv.v0) * (0.5 + 0.5 * v.pos.z / kRadius);
    v.normal = V3(0, 1, 0);
  }
  // Face up.
  for (FaceGroup& g : d.groups)
    for (size_t k = 0; k + 2 < g.tris.size(); k += 3) {
      const V3 &p0 = d.verts[g.tris[k]].pos, &p1 = d.verts[g.tris[k + 1]].pos, &p2 = d.verts[g.tris[k + 2]].pos;
      if (Cross(p1 - p0, p2 - p0).y < 0) std::swap(g.tris[k + 1], g.tris[k + 2]);
    }
  return d;
}

void Generate(const std::string& out) {
  Crown crown = GrowCrown();
  Mesh wood;
  wood.name = "oak_wood";
  uint32_t seed = 11;
  for (const Branch& b : crown.branches) wood.Append(Tube(b, seed++));
  Mesh foliage = GroundShade(1);
  foliage.Append(LeafCards(crown, 1, kOakHeight - 0.5));
  foliage.name = "oak_leaves";
  // Keep everything inside the height the scene fits; the box's sides follow the
  // crown, evenly about the trunk so that the trunk stays at the placed position.
  double reach = 0;
  for (Mesh* me : {&wood, &foliage})
    for (Vertex& v : me->verts) {
      v.pos.y = std::clamp(v.pos.y, 0.05, kOakHeight - 0.05);
      reach = std::max(reach, std::max(std::fabs(v.pos.x), std::fabs(v.pos.z)));
    }
  reach = std::ceil(reach + 1);
  Model m;
  Material bark;
  bark.ambient = V3(0.8, 0.8, 0.8);
  bark.texture0 = "earth_three.jpg";
  Material leaves = bark;
  leaves.texture0 = "Crow1_01.tga";  // the leaves share the actors' texture with alpha
  m.materials = {bark, leaves};
  m.meshes.push_back(BoundsMesh(V3(-reach, 0, -reach), V3(reach, kOakHeight, reach)));
  m.meshes.push_back(wood);
  m.meshes.push_back(foliage);
  WriteFile(Join(out, "archive/453/Meshes/oak.EMD"), WriteEmd(m));
  WriteFile(Join(out, "archive/453/Texture/earth_three.jpg"), EncodeJpeg(BarkTexture(), 90));
  std::printf("oak: %zu wood and %zu leaf triangles\n", wood.TriangleCount(), foliage.TriangleCount());
}

Register reg("models_oak", Generate);

}  // namespace

// ---- leaves in the shared texture -------------------------------------------

namespace {
constexpr int kCell = 256;
UvRect CellUv(int k) {
  const int cx = k % 4, cy = k / 4;
  const double m = 4.0;
  return {(cx * kCell + m) / kAtlasWidth, (1024 + cy * kCell + m) / kAtlasHeight, ((cx + 1) * kCell - m) / kAtlasWidth,
          (1024 + (cy + 1) * kCell - m) / kAtlasHeight};
}

// An oak leaf in its own frame (s from the stalk to the tip, w across): inside
// where |w| is under the lobed half width.
double LeafHalfWidth(double s) {
  if (s <= 0 || s >= 1) return 0;
  // Widest toward the tip, with four or five round lobes a side cut by deep bays.
  double body = std::pow(std::sin(kPi * std::pow(s, 0.65)), 0.7);
  double lobes = 0.45 + 0.55 * std::pow(std::fabs(std::sin(kPi * 4.5 * s + 0.3)), 0.45);
  return 0.44 * body * lobes * Smooth(0.0, 0.14, s);
}

struct Leaf {
  double x, y, ang, len, light;
};

// A spray: a stalk from the left edge across the cell with side stalks, and
// leaves along and at the ends of them. Row k / 4 of the grid sets the tone.
void PaintCell(Image& atlas, int k) {
  Rng rng(0x0a4 + 97 * k);
  const int x0 = (k % 4) * kCell, y0 = 1024 + (k / 4) * kCell;
  const int toneRow = k / 4;
  // Sunlit, light, mid and shadow greens (the shadow cooler).
  const Rgba base[4] = {{134, 160, 64, 255}, {96, 128, 48, 255}, {66, 96, 40, 255}, {36, 58, 34, 255}};
  const Rgba tip[4] = {{170, 182, 84, 255}, {122, 150, 60, 255}, {84, 114, 48, 255}, {48, 72, 42, 255}};
  struct Stalk {
    double ax, ay, bx, by;
  };
  std::vector<Stalk> stalks;
  double mainY = kCell / 2.0 + rng.Range(-14, 14);
  stalks.push_back({6, kCell / 2.0, kCell - 40.0, mainY});
  const int sideCount = 4;
  for (int i = 0; i < sideCount; ++i) {
    double t = 0.3 + 0.17 * i;
    double ax = 6 + (kCell - 46.0) * t, ay = kCell / 2.0 + (mainY - kCell / 2.0) * t;
    double ang = (i % 2 ? 1 : -1) * rng.Range(0.55, 0.95);
    double l = rng.Range(55, 85) * (1 - 0.2 * t);
    stalks.push_back({ax, ay, ax + std::cos(ang) * l, ay + std::sin(ang) * l});
  }
  std::vector<Leaf> leaves;
  for (size_t si = 0; si < stalks.size(); ++si) {
    const Stalk& st = stalks[si];
    double sa = std::atan2(st.by - st.ay, st.bx - st.ax);
    int per = si == 0 ? 5 : 4;
    for (int i = 0; i < per; ++i) {
      Leaf lf;
      double t = i + 1 == per ? 1.0 : (si == 0 ? 0.35 : 0.3) + 0.6 * i / per;
      lf.x = st.ax + (st.bx - st.ax) * t;
      lf.y = st.ay + (st.by - st.ay) * t;
      double side = i % 2 ? 1 : -1;
      lf.ang = i + 1 == per ? sa + rng.Range(-0.3, 0.3) : sa + side * rng.Range(0.5, 1.1);
      lf.len = rng.Range(50, 72);
      lf.light = rng.Range(0.82, 1.08);
      // Keep the spray inside the cell.
      double tipX = lf.x + std::cos(lf.ang) * lf.len, tipY = lf.y + std::sin(lf.ang) * lf.len;
      if (tipX < 6 || tipY < 6 || tipX > kCell - 6 || tipY > kCell - 6) {
        lf.len *= 0.6;
        tipX = lf.x + std::cos(lf.ang) * lf.len;
        tipY = lf.y + std::sin(lf.ang) * lf.len;
        if (tipX < 6 || tipY < 6 || tipX > kCell - 6 || tipY > kCell - 6) continue;
      }
      leaves.push_back(lf);
    }
  }
  // Leaves drawn later lie on top; those beneath are shaded by them.
  for (size_t i = 0; i < leaves.size(); ++i) leaves[i].light *= 0.82 + 0.18 * double(i) / leaves.size();
  const Rgba fill = Mix(base[toneRow], tip[toneRow], 0.4);
  for (int py = 0; py < kCell; ++py)
    for (int px = 0; px < kCell; ++px) {
      double cover = 0;
      double r = 0, gg = 0, bb = 0;
      for (int sy = 0; sy < 2; ++sy)
        for (int sx = 0; sx < 2; ++sx) {
          double X = px + 0.25 + 0.5 * sx, Y = py + 0.25 + 0.5 * sy;
          bool hit = false;
          Rgba c = fill;
          for (const Stalk& st : stalks) {  // under the leaves
            double dx = st.bx - st.ax, dy = st.by - st.ay;
            double h = std::clamp(((X - st.ax) * dx + (Y - st.ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            if (std::hypot(X - st.ax - dx * h, Y - st.ay - dy * h) < 2.2 - 1.2 * h) {
              hit = true;
              c = Rgba{78, 62, 44, 255};
            }
          }
          for (const Leaf& lf : leaves) {
            double dx = X - lf.x, dy = Y - lf.y;
            if (dx * dx + dy * dy > lf.len * lf.len) continue;
            double s = (dx * std::cos(lf.ang) + dy * std::sin(lf.ang)) / lf.len;
            double w = (-dx * std::sin(lf.ang) + dy * std::cos(lf.ang)) / lf.len;
            double hw = LeafHalfWidth(s);
            if (std::fabs(w) >= hw) continue;
            hit = true;
            double vein = Smooth(0.03, 0.0, std::fabs(w)) * Smooth(0.95, 0.5, s);
            double edge = Smooth(hw * 0.6, hw, std::fabs(w));
            double fold = w > 0 ? 1.0 : 0.88;  // the two halves catch the light apart
            c = Mix(base[toneRow], tip[toneRow], Smooth(0.1, 0.9, s));
            c = Shade(c, lf.light * fold * (1 - 0.18 * edge));
            c = Mix(c, Shade(tip[toneRow], 1.1), vein * 0.5);
          }
          if (hit) {
            cover += 0.25;
            r += c.r;
            gg += c.g;
            bb += c.b;
          }
        }
      Rgba col = fill;
      if (cover > 0) {
        double n = cover * 4;
        col = Rgba{uint8_t(r / n), uint8_t(gg / n), uint8_t(bb / n), 255};
      }
      // Nearly binary: the pass draws unsorted.
      col.a = uint8_t(std::lround(Smooth(0.3, 0.7, cover) * 255));
      atlas.At(x0 + px, y0 + py) = col;
    }
}

// Bare earth round the trunk's foot, seen from above: dark soil, moss and leaf
// litter, its rim ragged. The alpha is binary: the texture may be stored with
// one bit of it.
void PaintShade(Image& atlas, int k) {
  const int x0 = (k % 4) * kCell, y0 = 1024 + (k / 4) * kCell;
  const double c = kCell / 2.0, inner = kCell / 2.0 - 4;
  for (int py = 0; py < kCell; ++py)
    for (int px = 0; px < kCell; ++px) {
      double dx = (px + 0.5 - c) / inner, dy = (py + 0.5 - c) / inner;
      double r = std::hypot(dx, dy);  // distance from the trunk over the radius
      double ang = std::atan2(dy, dx);
      double n = Fbm3(V3(px / 10.0, py / 10.0, 3), 4, 91);
      double moss = Smooth(0.5, 0.7, Fbm3(V3(px / 18.0, py / 18.0, 5), 3, 93));
      double litter = Smooth(0.62, 0.72, Fbm3(V3(px / 4.0, py / 4.0, 7), 2, 95));
      Rgba col = Mix(Rgba{58, 48, 34, 255}, Rgba{96, 78, 56, 255}, n);
      col = Mix(col, Rgba{54, 70, 30, 255}, moss * 0.8);
      col = Mix(col, Rgba{104, 82, 50, 255}, litter * 0.6);
      double ragged = 0.16 * (Fbm3(V3(std::cos(ang) * 4, std::sin(ang) * 4, 1), 3, 97) - 0.5) + 0.1 * (n - 0.5);
      col.a = r + ragged < 0.8 ? 255 : 0;
      atlas.At(x0 + px, y0 + py) = col;
    }
}

// Disturbed earth, seen from above: dark crumbled soil heaped round a slit in
// the middle, clods and small stones, thinning out into the grass at the rim.
void PaintSoil(Image& atlas, int k) {
  const int x0 = (k % 4) * kCell, y0 = 1024 + (k / 4) * kCell;
  const double c = kCell / 2.0, inner = kCell / 2.0 - 4;
  for (int py = 0; py < kCell; ++py)
    for (int px = 0; px < kCell; ++px) {
      double dx = (px + 0.5 - c) / inner, dy = (py + 0.5 - c) / inner;
      double r = std::hypot(dx, dy);
      double ang = std::atan2(dy, dx);
      double ragged = 0.14 * (Fbm3(V3(std::cos(ang) * 3, std::sin(ang) * 3, 0), 3, 77) - 0.5);
      double n = Fbm3(V3(px / 9.0, py / 9.0, 1), 4, 79);
      double clod = Smooth(0.55, 0.7, Fbm3(V3(px / 5.0, py / 5.0, 2), 3, 83));
      Rgba soil = Mix(Rgba{52, 40, 30, 255}, Rgba{96, 78, 58, 255}, n);
      soil = Mix(soil, Rgba{122, 102, 78, 255}, clod * 0.7);
      if (Hash3(px / 3, py / 3, 5, 89) > 0.985) soil = Rgba{128, 124, 116, 255};  // a small stone
      soil = Shade(soil, 0.55 + 0.45 * Smooth(0.04, 0.3, r));  // the slit's shadow
      // Grass and turf creep in toward the rim.
      double turf = Smooth(0.45, 0.85, r + ragged + 0.2 * (n - 0.5));
      soil = Mix(soil, Rgba{58, 78, 34, 255}, turf * 0.7);
      double a = 1 - Smooth(0.62, 0.96, r + ragged);
      soil.a = uint8_t(std::lround(Clamp01(a) * 255));
      atlas.At(x0 + px, y0 + py) = soil;
    }
}
}  // namespace

UvRect LeafClusterUv(int k) { return CellUv(k); }
UvRect GroundShadeUv() { return CellUv(kLeafClusters); }
UvRect SoilPatchUv() { return CellUv(kLeafClusters + 1); }

void PaintLeaves(Image& atlas) {
  for (int k = 0; k < kLeafClusters; ++k) PaintCell(atlas, k);
  PaintShade(atlas, kLeafClusters);
  PaintSoil(atlas, kLeafClusters + 1);
}

}  // namespace model
}  // namespace media
