// The oak: a trunk whose foot spreads into buttress roots that dive into the
// ground, limbs, branches and twigs that grow out of each other and taper to
// points, and sprays of lobed leaves on the twigs. Each spray is a card whose
// tone (sunlit, light, mid, shadow) and lighting normal follow where it sits
// in the crown, so the crown reads lit on top and dark beneath. Bark in
// "earth_three.jpg", leaves in the actors' shared texture.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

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
  int level;             // 0 trunk and roots, 1 limb, 2 branch, 3 twig
  double parentR = 0;    // the parent's radius where this one leaves it
  std::vector<Branch> parent;  // a copy of the parent (without its own), or none
  V3 bow1, bow2;         // sideways bows along the curve, as sin(pi t) and sin(2 pi t)
  bool root = false;
  double parentT = 0;    // where on the parent it leaves
  double vStart = 0;     // the bark's v at its foot: the parent's there
  double repeat = 0;     // bark tiles round it, when it keeps its parent's
  int parentIdx = -1;    // the parent's place in the crown's list
  double uShift = 0, vShift = 0;  // the bark moved to meet the parent's at their join
};

V3 Curve(const Branch& b, double t) {
  double u = 1 - t;
  return b.p0 * (u * u * u) + b.p1 * (3 * u * u * t) + b.p2 * (3 * u * t * t) + b.p3 * (t * t * t) +
         b.bow1 * std::sin(kPi * t) + b.bow2 * std::sin(2 * kPi * t);
}
V3 Tangent(const Branch& b, double t) {
  const double h = 1e-3;
  return Norm(Curve(b, std::min(1.0, t + h)) - Curve(b, std::max(0.0, t - h)));
}
double ArcTo(const Branch& b, double t) {
  double s = 0;
  V3 prev = b.p0;
  const int n = 32;
  for (int i = 1; i <= n; ++i) {
    V3 c = Curve(b, t * i / n);
    s += Len(c - prev);
    prev = c;
  }
  return s;
}

// Radius along the axis: the trunk thick at its foot and thinning fast above
// it, the roots and branches tapering to their tips.
double AxisRadius(const Branch& b, double t) {
  if (b.level == 0 && !b.root) {
    double h = Curve(b, t).y - kOakGround;
    // Above the limbs it thins into the leader that runs on from it.
    return h > 0 ? (17.5 + 14.0 * std::exp(-h / 70.0)) * (1 - 0.35 * Smooth(120, 185, h)) : 31.5 - 0.15 * h;
  }
  if (b.root) return b.r1 + (b.r0 - b.r1) * (1 - t);
  return b.r1 + (b.r0 - b.r1) * std::pow(1 - t, 1.3);
}

// Branches of the solid core (the trunk, the roots, the limbs and the feet of
// the thicker branches) are one blended surface down to this radius; thinner
// wood is tubes.
constexpr double kCoreRadius = 3.2;
bool InCore(const Branch& b) { return b.level <= 1 || b.r0 >= 3.8; }
// Where the radius falls to r (1 if it never does).
double TAtRadius(const Branch& b, double r) {
  if (AxisRadius(b, 1.0) >= r) return 1.0;
  double lo = 0, hi = 1;
  for (int i = 0; i < 30; ++i) {
    double m = (lo + hi) / 2;
    (AxisRadius(b, m) > r ? lo : hi) = m;
  }
  return (lo + hi) / 2;
}

// Radius of a tube: thin wood swells a little where it leaves its parent.
double RadiusAt(const Branch& b, double t) {
  double r = AxisRadius(b, t);
  if (InCore(b) || b.parent.empty()) return r;
  double out = std::max(0.0, ArcTo(b, t) - b.parentR);
  return r * (1 + 0.25 * std::exp(-out / (1.2 * b.r0)));
}

// Frames carried along the curve without twisting, sampled at t = k / 64; the
// bark is laid round them on the core and the tubes alike.
constexpr int kFrameSteps = 64;
std::vector<V3> FrameTable(const Branch& b, V3 n) {
  std::vector<V3> ns;
  V3 T = Tangent(b, 0);
  if (Len(n - T * Dot(n, T)) < 1e-3) n = std::fabs(T.y) < 0.9 ? V3(0, 1, 0) : V3(1, 0, 0);
  for (int k = 0; k <= kFrameSteps; ++k) {
    T = Tangent(b, double(k) / kFrameSteps);
    n = n - T * Dot(n, T);
    if (Len(n) < 1e-6) n = Cross(T, V3(1, 0, 0));
    n = Norm(n);
    ns.push_back(n);
  }
  return ns;
}
V3 FrameN(const std::vector<V3>& table, const Branch& b, double t) {
  double f = std::clamp(t, 0.0, 1.0) * kFrameSteps;
  int k = std::min(kFrameSteps - 1, int(f));
  V3 n = Lerp(table[size_t(k)], table[size_t(k) + 1], f - k);
  V3 T = Tangent(b, t);
  return Norm(n - T * Dot(n, T));
}

// Bearings of the buttress roots (unit, level), for the bark's spread over them.
std::vector<V3> gRootBearings;

// Bark coordinates: round the branch in whole tiles, along it by length.
constexpr double kBarkRound = 60, kBarkAlong = 100;
double BarkRepeat(const Branch& b) {
  if (b.repeat > 0) return b.repeat;
  double r = b.level == 0 && !b.root ? 24.0 : b.r0;
  return std::max(1.0, std::round(2 * kPi * r / kBarkRound));
}
void BarkUv(const Branch& b, const std::vector<V3>& frames, double t, const V3& p, double& u, double& v) {
  V3 c = Curve(b, t), T = Tangent(b, t), N = FrameN(frames, b, t), B = Cross(T, N);
  V3 d = p - c;
  double a = std::atan2(Dot(d, B), Dot(d, N));
  if (a < 0) a += 2 * kPi;
  u = BarkRepeat(b) * a / (2 * kPi);
  u += b.uShift;
  v = b.vStart + b.vShift + ArcTo(b, t) / kBarkAlong;
  // Out along the roots the bark runs on down them.
  if (b.level == 0 && !b.root) {
    // Out along the roots the bark runs on down them and spreads round them
    // as they widen, so it keeps its size over the flare.
    V3 radial = d - T * Dot(d, T);
    double dist = Len(radial), r = AxisRadius(b, t), low = Smooth(kOakGround + 70, kOakGround + 30, p.y);
    v -= std::max(0.0, dist - r) / kBarkAlong * low;
    if (dist > r && low > 0) {
      V3 rn = radial / dist;
      for (const V3& o : gRootBearings) {
        V3 on = Norm(o - T * Dot(o, T));
        double ang = std::atan2(Dot(Cross(on, rn), T), Dot(on, rn));
        u += BarkRepeat(b) / (2 * kPi) * ang * (dist / r - 1) * low * std::exp(-Sq(ang / 0.35));
      }
    }
    v += std::max(0.0, p.y - Curve(b, 1).y) / kBarkAlong;  // over its rounded top
  }
}

double SMin(double a, double b, double k) {
  if (k <= 0) return std::min(a, b);
  double h = std::max(k - std::fabs(a - b), 0.0) / k;
  return std::min(a, b) - h * h * k * 0.25;
}

// The core as a field: round cones along each branch, the branches joined by
// smooth unions so that every limb grows out of its parent with a swelling
// collar and the roots merge into the trunk's foot. Cones are binned for speed.
struct CoreField {
  struct Cone {
    V3 a, b;
    double ra, rb, ta, tb;
    int branch;
  };
  std::vector<Cone> cones;
  std::vector<double> blend;  // per branch
  std::vector<char> rough;    // per branch: the trunk and roots are lumpy
  std::vector<int> barkOf;    // per branch: whose bark it wears (the roots the trunk's)
  std::function<double(double)> trunkY;  // the trunk's height at t
  V3 lo, hi;
  static constexpr double kBin = 12;
  int bx = 0, by = 0, bz = 0;
  std::vector<std::vector<int>> bins;

  static double ConeDist(const Cone& c, const V3& p, double& h) {
    V3 ba = c.b - c.a, pa = p - c.a;
    double l2 = Dot(ba, ba);
    h = l2 > 0 ? std::clamp(Dot(pa, ba) / l2, 0.0, 1.0) : 0.0;
    return Len(pa - ba * h) - (c.ra + (c.rb - c.ra) * h);
  }
  void Build() {
    lo = V3(1e9, 1e9, 1e9);
    hi = V3(-1e9, -1e9, -1e9);
    for (const Cone& c : cones) {
      double r = std::max(c.ra, c.rb) + blend[size_t(c.branch)] + 4;
      lo = V3(std::min(lo.x, std::min(c.a.x, c.b.x) - r), std::min(lo.y, std::min(c.a.y, c.b.y) - r),
              std::min(lo.z, std::min(c.a.z, c.b.z) - r));
      hi = V3(std::max(hi.x, std::max(c.a.x, c.b.x) + r), std::max(hi.y, std::max(c.a.y, c.b.y) + r),
              std::max(hi.z, std::max(c.a.z, c.b.z) + r));
    }
    bx = int((hi.x - lo.x) / kBin) + 1;
    by = int((hi.y - lo.y) / kBin) + 1;
    bz = int((hi.z - lo.z) / kBin) + 1;
    bins.assign(size_t(bx) * by * bz, {});
    for (int i = 0; i < int(cones.size()); ++i) {
      const Cone& c = cones[size_t(i)];
      double r = std::max(c.ra, c.rb) + blend[size_t(c.branch)] + 4;
      int x0 = int((std::min(c.a.x, c.b.x) - r - lo.x) / kBin), x1 = int((std::max(c.a.x, c.b.x) + r - lo.x) / kBin);
      int y0 = int((std::min(c.a.y, c.b.y) - r - lo.y) / kBin), y1 = int((std::max(c.a.y, c.b.y) + r - lo.y) / kBin);
      int z0 = int((std::min(c.a.z, c.b.z) - r - lo.z) / kBin), z1 = int((std::max(c.a.z, c.b.z) + r - lo.z) / kBin);
      for (int z = std::max(0, z0); z <= std::min(bz - 1, z1); ++z)
        for (int y = std::max(0, y0); y <= std::min(by - 1, y1); ++y)
          for (int x = std::max(0, x0); x <= std::min(bx - 1, x1); ++x)
            bins[(size_t(z) * by + y) * bx + x].push_back(i);
    }
  }
  const std::vector<int>* Bin(const V3& p) const {
    int x = int((p.x - lo.x) / kBin), y = int((p.y - lo.y) / kBin), z = int((p.z - lo.z) / kBin);
    if (x < 0 || y < 0 || z < 0 || x >= bx || y >= by || z >= bz) return nullptr;
    return &bins[(size_t(z) * by + y) * bx + x];
  }
  double Eval(const V3& p) const {
    const std::vector<int>* list = Bin(p);
    if (!list || list->empty()) return 8;
    double d = 1e9;
    int current = -1;
    double branchD = 1e9;
    auto flush = [&]() {
      if (current < 0) return;
      if (rough[size_t(current)]) branchD += 1.6 * (Fbm3(p * (1 / 22.0), 3, 41) - 0.5);
      d = SMin(d, branchD, blend[size_t(current)]);
    };
    for (int i : *list) {
      const Cone& c = cones[size_t(i)];
      if (c.branch != current) {
        flush();
        current = c.branch;
        branchD = 1e9;
      }
      double h;
      branchD = std::min(branchD, ConeDist(c, p, h));
    }
    flush();
    return d;
  }
  // The branch whose wood is nearest, and where along it.
  int Owner(const V3& p, double& t) const {
    int best = -1;
    double bd = 1e18;
    for (const Cone& c : cones) {
      double h, e = ConeDist(c, p, h);
      if (e < bd) {
        bd = e;
        best = barkOf[size_t(c.branch)];
        t = c.ta + (c.tb - c.ta) * h;
      }
    }
    return best;
  }
  double BranchDist(int branch, const V3& p) const {
    double bd = 1e18;
    for (const Cone& c : cones) {
      if (barkOf[size_t(c.branch)] != branch) continue;
      double h;
      bd = std::min(bd, ConeDist(c, p, h));
    }
    return bd;
  }
  double AlongBranch(int branch, const V3& p) const {
    double bd = 1e18, t = 0;
    if (branch == 0) {  // the trunk: by height, which it climbs steadily
      double lo = 0, hi = 1;
      for (int i = 0; i < 30; ++i) {
        double m = (lo + hi) / 2;
        (trunkY(m) < p.y ? lo : hi) = m;
      }
      return (lo + hi) / 2;
    }
    for (const Cone& c : cones) {
      if (c.branch != branch) continue;
      double h, e = ConeDist(c, p, h);
      if (e < bd) {
        bd = e;
        t = c.ta + (c.tb - c.ta) * h;
      }
    }
    return t;
  }
};

// The core's surface with bark laid on it branch by branch: each triangle takes
// the bark of the branch nearest its middle.
Mesh CoreMesh(std::vector<Branch>& branches, const std::vector<std::vector<V3>>& frames, size_t targetTris) {
  CoreField f;
  for (size_t i = 0; i < branches.size(); ++i) {
    const Branch& b = branches[i];
    f.blend.push_back(b.root ? 16 : (b.level == 0 ? 0 : std::min(14.0, 1.1 * b.r0)));
    f.rough.push_back(b.level == 0);
    f.barkOf.push_back(b.root ? 0 : int(i));
    if (!InCore(b)) continue;
    double tEnd = TAtRadius(b, kCoreRadius);
    int n = std::max(2, int(std::ceil(ArcTo(b, tEnd) / 7.0)));
    for (int k = 0; k < n; ++k) {
      double ta = tEnd * k / n, tb = tEnd * (k + 1) / n;
      f.cones.push_back({Curve(b, ta), Curve(b, tb), AxisRadius(b, ta), AxisRadius(b, tb), ta, tb, int(i)});
    }
    if (tEnd < 1) {
      // Where a tube runs on, the core ends in a short point inside it.
      double tb = std::min(1.0, tEnd + 2.0 * kCoreRadius / std::max(1.0, ArcTo(b, 1.0)));
      f.cones.push_back({Curve(b, tEnd), Curve(b, tb), kCoreRadius, 0.4 * kCoreRadius, tEnd, tb, int(i)});
    }
  }
  f.trunkY = [&branches](double t) { return Curve(branches[0], t).y; };
  f.Build();
  V3 lo = f.lo, hi = f.hi;
  lo.y = std::max(lo.y, kOakGround - 44);  // open below the ground
  Mesh raw = PolygoniseField([&f](const V3& p) { return f.Eval(p); }, lo, hi, 1.9, targetTris);
  // Each vertex belongs to the branch nearest it; a triangle across two
  // branches is cut where they are equally near (in the crease of their
  // join), so the bark of each ends on a smooth line.
  const size_t nv = raw.verts.size();
  std::vector<int> owner(nv);
  for (size_t i = 0; i < nv; ++i) {
    double t;
    owner[i] = f.Owner(raw.verts[i].pos, t);
  }
  Mesh out;
  FaceGroup g{0, {}};
  std::map<std::tuple<long, long, int, int>, int> made;
  struct Corner {
    long a, b;  // a raw vertex (b = -1) or the cut on edge a-b
    V3 pos, normal;
  };
  auto emit = [&](const std::vector<Corner>& poly, int own) {
    const Branch& b = branches[size_t(own)];
    const double rep = BarkRepeat(b);
    std::vector<double> us(poly.size()), vs(poly.size());
    for (size_t q = 0; q < poly.size(); ++q)
      BarkUv(b, frames[size_t(own)], f.AlongBranch(own, poly[q].pos), poly[q].pos, us[q], vs[q]);
    double umin = *std::min_element(us.begin(), us.end()), umax = *std::max_element(us.begin(), us.end());
    std::vector<int> idx;
    for (size_t q = 0; q < poly.size(); ++q) {
      int wrap = umax - umin > rep / 2 && us[q] - b.uShift < rep / 2 ? 1 : 0;
      auto key = std::make_tuple(poly[q].a, poly[q].b, own, wrap);
      auto it = made.find(key);
      if (it == made.end()) {
        Vertex v;
        v.pos = poly[q].pos;
        v.normal = poly[q].normal;
        v.u = us[q] + rep * wrap;
        v.v = vs[q];
        it = made.emplace(key, int(out.verts.size())).first;
        out.verts.push_back(v);
      }
      idx.push_back(it->second);
    }
    for (size_t q = 1; q + 1 < idx.size(); ++q) g.tris.insert(g.tris.end(), {idx[0], idx[q], idx[q + 1]});
  };
  const std::vector<int>& tris = raw.groups[0].tris;
  // Each branch's bark is moved round and along to meet its parent's on the
  // line where they join (on average: the two run different ways there).
  std::vector<double> cu(branches.size()), su(branches.size()), cv(branches.size()), sv(branches.size());
  auto seam = [&](int child, const V3& p) {
    const Branch& c = branches[size_t(child)];
    const Branch& pa = branches[size_t(c.parentIdx)];
    double u1, v1, u2, v2;
    BarkUv(c, frames[size_t(child)], f.AlongBranch(child, p), p, u1, v1);
    BarkUv(pa, frames[size_t(c.parentIdx)], f.AlongBranch(c.parentIdx, p), p, u2, v2);
    cu[size_t(child)] += std::cos(2 * kPi * (u2 - u1));
    su[size_t(child)] += std::sin(2 * kPi * (u2 - u1));
    cv[size_t(child)] += std::cos(2 * kPi * (v2 - v1));
    sv[size_t(child)] += std::sin(2 * kPi * (v2 - v1));
  };
  for (int pass = 0; pass < 2; ++pass) {
  for (size_t k = 0; k + 2 < tris.size(); k += 3) {
    int vi[3] = {tris[k], tris[k + 1], tris[k + 2]};
    Corner cs[3];
    for (int q = 0; q < 3; ++q)
      cs[q] = {vi[q], -1, raw.verts[size_t(vi[q])].pos, raw.verts[size_t(vi[q])].normal};
    int oa = owner[size_t(vi[0])], ob = -1;
    bool three = false;
    for (int q = 1; q < 3; ++q) {
      int o = owner[size_t(vi[q])];
      if (o == oa) continue;
      if (ob < 0 || o == ob) ob = o; else three = true;
    }
    if (ob < 0 || three) {
      double tm;
      int own = ob < 0 ? oa : f.Owner((cs[0].pos + cs[1].pos + cs[2].pos) / 3, tm);
      if (pass == 1) emit({cs[0], cs[1], cs[2]}, own);
      continue;
    }
    double sd[3];
    for (int q = 0; q < 3; ++q) sd[q] = f.BranchDist(oa, cs[q].pos) - f.BranchDist(ob, cs[q].pos);
    std::vector<Corner> pa, pb;
    for (int q = 0; q < 3; ++q) {
      int r = (q + 1) % 3;
      (sd[q] <= 0 ? pa : pb).push_back(cs[q]);
      if ((sd[q] <= 0) != (sd[r] <= 0)) {
        // The cut, computed from the edge's ends in one order so neighbours share it.
        int lo = vi[q] < vi[r] ? q : r, hi = lo == q ? r : q;
        double t = sd[lo] / (sd[lo] - sd[hi]);
        Corner c{vi[lo], vi[hi], Lerp(cs[lo].pos, cs[hi].pos, t), Norm(Lerp(cs[lo].normal, cs[hi].normal, t))};
        pa.push_back(c);
        pb.push_back(c);
        if (pass == 0 && branches[size_t(ob)].parentIdx == oa) seam(ob, c.pos);
        if (pass == 0 && branches[size_t(oa)].parentIdx == ob) seam(oa, c.pos);
      }
    }
    if (pass == 0) continue;
    if (pa.size() >= 3) emit(pa, oa);
    if (pb.size() >= 3) emit(pb, ob);
  }
  if (pass == 0)  // parents come first, so each shift adds to its parent's
    for (size_t i = 0; i < branches.size(); ++i) {
      Branch& b = branches[i];
      if (b.parentIdx < 0 || cu[i] * cu[i] + su[i] * su[i] < 1e-9) continue;
      b.uShift = branches[size_t(b.parentIdx)].uShift + std::atan2(su[i], cu[i]) / (2 * kPi);
      b.vShift = branches[size_t(b.parentIdx)].vShift + std::atan2(sv[i], cv[i]) / (2 * kPi);
    }
  }
  out.groups.push_back(g);
  return out;
}

// A tube along the branch from tFrom, closed to a point at its tip. Where it
// runs on from the core it starts inside it, a little thinner, and swells to
// its own radius as it leaves. Normals from the surface itself.
Mesh Tube(const Branch& b, const std::vector<V3>& frames, double tFrom, bool fromCore, uint32_t seed) {
  const double len = ArcTo(b, 1.0) - ArcTo(b, tFrom);
  const double rStart = RadiusAt(b, tFrom);
  const int sides = std::clamp(int(std::lround(rStart * 1.5)), 3, 6);
  const double step = b.level == 3 ? 14 : 28;
  const int rings = b.level == 3 && len < 20 ? 1 : std::max(2, int(len / step));
  const double tCore = fromCore ? TAtRadius(b, kCoreRadius) : 0;
  std::vector<double> ts;
  for (int j = 0; j <= rings; ++j) ts.push_back(tFrom + (1 - tFrom) * double(j) / rings);
  auto surface = [&](size_t j, double a) {
    double t = ts[j];
    V3 c = Curve(b, t), T = Tangent(b, t);
    if (j + 1 == ts.size()) return c + T * (RadiusAt(b, t) * 1.5);  // the tip: a short point
    V3 N = FrameN(frames, b, t), B = Cross(T, N);
    double r = RadiusAt(b, t);
    if (fromCore) r *= 0.86 + 0.17 * Smooth(tFrom, tCore, t);  // out of the core, just over its point
    double wobble = 1 + 0.08 * (Fbm3(V3(std::cos(a) * 1.5, std::sin(a) * 1.5, t * len / 30) + V3(seed, 0, 0), 2, seed) - 0.5);
    return c + (N * std::cos(a) + B * std::sin(a)) * (r * wobble);
  };
  Mesh m;
  const double rep = BarkRepeat(b);
  for (size_t j = 0; j < ts.size(); ++j) {
    const double v = b.vStart + ArcTo(b, ts[j]) / kBarkAlong;
    for (int i = 0; i <= sides; ++i) {
      double a = 2 * kPi * i / sides;
      Vertex vx;
      vx.pos = surface(j, a);
      const double da = kPi / sides;
      V3 round = surface(j, a + da) - surface(j, a - da);
      size_t jn = std::min(j + 1, ts.size() - 2), jp = j == 0 ? 0 : std::min(j - 1, ts.size() - 2);
      if (jn == jp) jn = std::min(jp + 1, ts.size() - 1);
      V3 n = Norm(Cross(surface(jn, a) - surface(jp, a), round));
      V3 outward = vx.pos - Curve(b, ts[std::min(j, ts.size() - 2)]);
      if (Dot(n, outward) < 0) n = -n;
      if (j + 1 == ts.size()) n = Tangent(b, 1.0);
      vx.normal = n;
      vx.u = rep * i / sides + b.uShift;
      vx.v = v + b.vShift;
      m.verts.push_back(vx);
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
    const V3 &p0 = m.verts[size_t(g.tris[k])].pos, &p1 = m.verts[size_t(g.tris[k + 1])].pos,
             &p2 = m.verts[size_t(g.tris[k + 2])].pos;
    check += Dot(Cross(p1 - p0, p2 - p0), m.verts[size_t(g.tris[k])].normal);
  }
  if (check < 0)
    for (size_t k = 0; k + 2 < m.groups[0].tris.size(); k += 3) std::swap(m.groups[0].tris[k + 1], m.groups[0].tris[k + 2]);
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

// Sideways bows for a branch from..to, so that it bends more than once.
void Bow(Branch& b, Rng& rng, double amount) {
  V3 d = b.p3 - b.p0;
  double len = Len(d);
  V3 dir = d / std::max(len, 1e-9);
  V3 side = Cross(dir, V3(0, 1, 0));
  side = Len(side) < 1e-3 ? V3(1, 0, 0) : Norm(side);
  V3 lift = Cross(side, dir);
  b.bow1 = (side * rng.Range(-1, 1) + lift * rng.Range(-0.5, 0.7)) * (len * amount);
  b.bow2 = (side * rng.Range(-1, 1) + lift * rng.Range(-0.6, 0.6)) * (len * amount * 0.6);
}

void SetParent(Branch& b, const Branch& parent, double t) {
  b.parentR = RadiusAt(parent, t);
  b.parentT = t;
  b.parent = {parent};
  b.parent[0].parent.clear();
}

// A child branch from the parent at t, in direction dir, starting on the
// parent's axis so that its swollen foot grows out of the bark.
Branch Child(const Branch& parent, double t, const V3& dir, double len, double r0, double r1, int level, Rng& rng,
             double bend) {
  V3 base = Curve(parent, t);
  V3 up(0, 1, 0);
  V3 p1 = base + dir * (len * 0.33);
  V3 p2 = base + dir * (len * 0.68) + up * (len * bend * 0.5);
  V3 p3 = base + dir * len + up * (len * bend);
  Branch b{base, p1, p2, p3, r0, r1, level};
  Bow(b, rng, 0.09);
  SetParent(b, parent, t);
  return b;
}

void AddTwigs(Crown& c, const Branch& br, Rng& rng) {
  const V3 up(0, 1, 0);
  const int count = 5;
  for (int k = 0; k < count; ++k) {
    double t = k + 1 == count ? 0.96 : 0.3 + 0.165 * k + rng.Range(-0.04, 0.04);
    V3 T = Tangent(br, t);
    V3 side = Norm(Cross(T, V3(rng.Range(-1, 1), rng.Range(-0.4, 0.6), rng.Range(-1, 1))));
    V3 dir = k + 1 == count ? Norm(T + up * 0.2) : Norm(T * 0.5 + side * 0.8 + up * 0.25);
    double len = rng.Range(15, 26);
    Branch tw = Child(br, t, dir, len, std::min(1.3, RadiusAt(br, t) * 0.65), 0.4, 3, rng, 0.2);
    c.branches.push_back(tw);
    for (double s : {0.4, 0.7, 1.0}) {
      V3 p = Curve(tw, s);
      V3 d = Norm(Tangent(tw, s) + V3(rng.Range(-0.6, 0.6), rng.Range(-0.2, 0.5), rng.Range(-0.6, 0.6)));
      c.sprays.push_back({p, d});
    }
  }
  // Leaves along the outer part of the branch itself and at its tip.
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

// A crooked branch from the parent at t to the target: it leaves its parent
// more across than toward the target, then turns, and bows on the way.
Branch Toward(const Branch& parent, double t, const V3& target, double r0, double r1, int level, Rng& rng,
              double crook) {
  V3 from = Curve(parent, t);
  V3 d = target - from;
  double len = Len(d);
  V3 dir = d / len;
  V3 T = Tangent(parent, t);
  V3 leave = Norm(dir - T * (0.5 * Dot(dir, T)));
  Branch b{from, from + leave * (len * 0.3), from + dir * (len * 0.68), target, r0, r1, level};
  Bow(b, rng, crook);
  SetParent(b, parent, t);
  return b;
}

Crown GrowCrown() {
  Crown c;
  Rng rng(0x0a4);
  const double g = kOakGround;
  const V3 up(0, 1, 0);
  const Envelope env{V3(0, 330, 0), V3(262, 160, 262)};
  // A short, stout trunk that divides into four great limbs.
  Branch trunk{V3(0, g - 50, 0), V3(4, g + 45, 3), V3(-6, g + 125, 6), V3(4, g + 185, 8), 0, 0, 0};
  c.branches.push_back(trunk);
  // Buttress roots: round ridges out of the foot that dive into the ground,
  // uneven in size and spacing.
  const double bearing[8] = {0.25, 1.05, 1.6, 2.45, 3.3, 3.85, 4.8, 5.6};
  const double weight[8] = {1.0, 0.6, 0.85, 0.95, 0.55, 0.9, 1.0, 0.65};
  gRootBearings.clear();
  for (int i = 0; i < 8; ++i) {
    double w = weight[i] * rng.Range(0.85, 1.0);
    double a = bearing[i] + rng.Range(-0.12, 0.12);
    V3 out(std::cos(a), 0, std::sin(a));
    gRootBearings.push_back(out);
    V3 p0 = out * 6 + V3(0, g + 34 * w, 0);
    Branch root{p0, out * 32 + V3(0, g + 16 * w, 0), out * (48 + 12 * w) + V3(0, g - 10, 0),
                out * (62 + 18 * w) + V3(0, g - 50, 0), 10 + 7 * w, 5, 0};
    root.root = true;
    Bow(root, rng, 0.04);
    c.branches.push_back(root);
  }
  auto addBranches = [&](const Branch& limb, int count, double from, double to) {
    for (int k = 0; k < count; ++k) {
      double tk = from + (to - from) * (k + rng.Range(0.2, 0.8)) / count;
      V3 p = Curve(limb, tk);
      V3 rel = p - env.centre;
      double az = std::atan2(rel.z, rel.x) + rng.Range(-0.6, 0.6);
      double el = std::clamp(std::atan2(rel.y / env.radii.y, std::hypot(rel.x, rel.z) / env.radii.x), -0.2, 1.2) +
                  rng.Range(-0.25, 0.45);
      V3 target = env.At(az, std::min(el, 1.35));
      target = p + (target - p) * rng.Range(0.75, 0.95);
      if (Len(target - p) < 50) target = p + Norm(target - p + up * 20) * 50;
      Branch br = Toward(limb, tk, target, std::min(5.5, AxisRadius(limb, tk) * 0.55), 0.5, 2, rng, 0.1);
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
    V3 forkAt = env.At(az, Rad(-15 + 14 * i));
    forkAt = V3(forkAt.x * reach, 0, forkAt.z * reach) + V3(0, g + 175 + 30 * i + rng.Range(-10, 10), 0);
    Branch limb = Toward(trunk, t, forkAt, AxisRadius(trunk, t) * (0.66 - 0.03 * i), 0, 1, rng, 0.07);
    limb.r1 = limb.r0 * 0.6;
    c.branches.push_back(limb);
    addBranches(limb, 2, 0.45, 0.9);
    // The limb forks in two (and a third, smaller, from its side), each out to the envelope.
    for (int f = 0; f < 3; ++f) {
      double faz = az + (f == 0 ? -0.45 : (f == 1 ? 0.45 : rng.Range(-1.2, 1.2)));
      double fel = f == 2 ? rng.Range(-0.1, 0.3) : Rad(rng.Range(8, 45)) + 0.12 * i;
      V3 target = env.At(faz, fel) * 0.86 + env.centre * 0.14;
      double tf = f == 2 ? 0.6 : 0.985;
      double r0 = AxisRadius(limb, tf) * (f == 2 ? 0.6 : 0.82);
      Branch sub = Toward(limb, tf, target, r0, 0.8, 1, rng, 0.08);
      c.branches.push_back(sub);
      addBranches(sub, f == 2 ? 3 : 5, 0.2, 0.98);
    }
  }
  // The trunk runs on, crooked, to the top of the dome and fills its middle.
  {
    V3 top = env.centre + V3(rng.Range(-20, 20), env.radii.y * 0.72, rng.Range(-20, 20));
    Branch leader = Toward(trunk, 0.97, top, AxisRadius(trunk, 0.97) * 0.85, 0.8, 1, rng, 0.1);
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
// stalk runs on from the twig, and the card folded along the stalk with its two
// halves drooping, as a spray's leaves hang. No view but one along the stalk
// (where the card shrinks to nothing) sees both halves edge on, so the cards
// do not smear into streaks. Drawn from the top of the crown down, since the
// camera mostly sees it from below.
Mesh LeafCards(const Crown& crown, int material, double top) {
  Rng rng(0x1eaf);
  const V3 up(0, 1, 0);
  struct Card {
    V3 c, a, b, n, lit;
    double size, droop;
    int cell;
  };
  std::vector<Card> cards;
  for (const Spray& s : crown.sprays) {
    V3 rel = s.at - crown.centre;
    V3 e(rel.x / crown.radii.x, rel.y / crown.radii.y, rel.z / crown.radii.z);
    double depth = std::min(1.0, Len(e));  // 0 at the crown's heart, 1 at its skin
    V3 outward = Norm(V3(e.x / crown.radii.x, e.y / crown.radii.y, e.z / crown.radii.z));
    Card cd;
    cd.size = rng.Range(68, 86) * (0.8 + 0.3 * depth);
    // Tone: lit toward the top and the skin of the crown, shadowed within and beneath.
    double high = std::clamp(rel.y / crown.radii.y, -1.0, 1.0);
    double light = 0.68 * (0.5 + 0.5 * high) + 0.32 * depth * depth + rng.Range(-0.08, 0.08);
    int tone = 3 - std::clamp(int(light * 4.4 - 0.5), 0, 3);
    V3 jit(rng.Range(-1, 1), rng.Range(-1, 1), rng.Range(-1, 1));
    // The spray's face: up and leaning out of the crown, or (every other one)
    // turned round the crown, so that some face whoever looks at its rim.
    V3 round = Cross(up, outward);
    round = Len(round) < 0.2 ? V3(1, 0, 0) : Norm(round) * (rng.Uniform() < 0.5 ? -1 : 1);
    bool turned = rng.Uniform() < 0.5 && outward.y < 0.6;  // not on top, where none looks at it edge on
    // Low in the crown the sprays lean further out, to face the meadow below.
    double lean = 0.45 + 0.5 * Smooth(0.1, -0.6, high);
    V3 face = turned ? Norm(round * 0.8 + up * 0.55 + jit * 0.3) : Norm(up * 0.8 + outward * lean + jit * 0.35);
    V3 a = s.dir - face * Dot(s.dir, face);
    if (Len(a) < 0.2) a = Cross(face, V3(jit.z, 0.3, jit.x));
    cd.a = Norm(a);
    cd.b = Cross(face, cd.a);
    cd.n = face;
    cd.droop = Rad(rng.Range(28, 42));
    cd.c = s.at + cd.a * (cd.size * 0.42);
    double reach = std::fabs(cd.a.y) * cd.size * 0.5 + cd.size * 0.5 * std::max(std::fabs(cd.b.y), 0.3);
    if (cd.c.y + reach > top) continue;  // no spray above the box: none left floating
    // Lighting normal: out of the crown and a little up, so that the crown is
    // lit as one mass (no spray turns black away from the lights); the tone
    // painted in its cell darkens it within and beneath.
    cd.lit = Norm(outward * 0.65 + up * 0.45);
    cd.cell = tone * 4 + int(rng.Uniform() * (tone == 3 ? 2 : 4)) % 4;  // the last two cells are no sprays
    cards.push_back(cd);
  }
  // No spray left alone out in the air: each keeps company with others.
  std::vector<Card> kept;
  for (const Card& cd : cards) {
    int near = 0;
    for (const Card& o : cards)
      if (&o != &cd && Len(o.c - cd.c) < 1.2 * cd.size) ++near;
    if (near >= 7) kept.push_back(cd);
  }
  cards.swap(kept);
  std::sort(cards.begin(), cards.end(), [](const Card& x, const Card& y) { return x.c.y > y.c.y; });
  Mesh out;
  FaceGroup g{material, {}};
  for (const Card& cd : cards) {
    const UvRect uv = LeafClusterUv(cd.cell);
    int base = int(out.verts.size());
    const double s = cd.size * 0.5;
    // The two halves hang from the stalk line: across and down from the face.
    const V3 w1 = cd.b * std::cos(cd.droop) - cd.n * std::sin(cd.droop);
    const V3 w2 = -cd.b * std::cos(cd.droop) - cd.n * std::sin(cd.droop);
    const double vm = (uv.v0 + uv.v1) / 2;
    const V3 corners[6] = {cd.c - cd.a * s, cd.c + cd.a * s, cd.c + cd.a * s + w1 * s,
                           cd.c - cd.a * s + w1 * s, cd.c + cd.a * s + w2 * s, cd.c - cd.a * s + w2 * s};
    const double us[6] = {uv.u0, uv.u1, uv.u1, uv.u0, uv.u1, uv.u0};
    const double vs[6] = {vm, vm, uv.v0, uv.v0, uv.v1, uv.v1};
    for (int k = 0; k < 6; ++k) {
      Vertex v;
      v.pos = corners[k];
      v.normal = cd.lit;
      v.u = us[k];
      v.v = vs[k];
      out.verts.push_back(v);
    }
    // Both halves, seen from either side.
    for (int h = 0; h < 2; ++h) {
      int p = base + (h ? 4 : 2), q = base + (h ? 5 : 3);
      g.tris.insert(g.tris.end(), {base, base + 1, p, base, p, q});
      g.tris.insert(g.tris.end(), {base, p, base + 1, base, q, p});
    }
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

// Oak bark: narrow grey-brown ridges split by deep dark furrows that run up the
// trunk, wander, join and part, each ridge broken across into blocks; fibres
// and pits on the ridges, a little lichen. Matte: only a soft side light on the
// ridges' flanks. Tiles both ways.
Image BarkTexture() {
  const int N = 512;
  const int cols = 20;  // ridges round one tile
  std::vector<double> height(size_t(N) * N), tone(size_t(N) * N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      double u = double(x) / N, v = double(y) / N;
      double fu0 = u * cols + 1.6 * (TileFbm(u, v, 3, 2, 3, 301) - 0.5) + 0.5 * (TileFbm(u, v, 9, 5, 2, 307) - 0.5);
      // The ridges come in blocks a few to a tile along; each block sits a
      // little aside from the one below, so the ridges break and part.
      int c0 = ((int(std::floor(fu0)) % cols) + cols) % cols;
      int blocks = 3 + int(Hash3(c0, 0, 0, 311) * 4);
      double fy = v * blocks + Hash3(c0, 1, 0, 311) + 0.06 * (TileFbm(u, v, 6, 4, 2, 313) - 0.5);
      int row = int(std::floor(fy));
      fy -= row;
      row = ((row % blocks) + blocks) % blocks;
      double fu = fu0 + 0.45 * (Hash3(c0, row, 2, 311) - 0.5);
      int i = int(std::floor(fu));
      double fx = fu - i + 0.22 * (TileFbm(u, v, 40, 20, 3, 327) - 0.5);  // ragged edges
      int col = ((i % cols) + cols) % cols;
      // Deep furrows of changing width; the ridge tops flat, their shoulders round.
      double wf = 0.26 + 0.18 * TileFbm(u, v, 12, 3, 2, 309) + 0.08 * (Hash3(col, row, 3, 311) - 0.5);
      double ridge = std::pow(Smooth(0.0, wf, fx) * Smooth(0.0, wf, 1 - fx), 1.3);
      double fb = fy + 0.12 * (fx - 0.5) * (Hash3(col, row, 5, 311) - 0.3) + 0.05 * (TileFbm(u, v, 32, 24, 2, 329) - 0.5);
      double brk = 1 - (0.5 + 0.5 * Hash3(col, row, 6, 311)) * (1 - Smooth(0.0, 0.06, fb) * Smooth(0.0, 0.05, 1 - fb));
      double h = ridge * brk;
      h *= 0.6 + 0.4 * TileFbm(u, v, 96, 8, 2, 315);                       // fibres along
      h *= 0.55 + 0.45 * TileFbm(u, v, 40, 28, 3, 331);                    // lumpy, flaking tops
      // Fine cracks part way across the ridges.
      double fine = std::fabs(TileFbm(u, v, 48, 60, 2, 333) - 0.5);
      h *= 0.55 + 0.45 * Smooth(0.0, 0.05, fine);
      h -= 0.14 * Smooth(0.6, 0.8, TileFbm2(u * 40, v * 40, 40, 2, 317));  // pits and flakes
      tone[size_t(y) * N + x] = Hash3(col, row, 4, 319);
      height[size_t(y) * N + x] = std::max(0.0, h);
    }
  Image img(N, N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      auto H = [&](int xx, int yy) { return height[size_t((yy + N) % N) * N + size_t((xx + N) % N)]; };
      double h = H(x, y);
      double u = double(x) / N, v = double(y) / N;
      double side = (H(x - 2, y) - H(x + 2, y)) * 0.6;  // light from one side, no gloss
      Rgba ridge = Mix(Rgba{100, 90, 78, 255}, Rgba{132, 120, 104, 255}, tone[size_t(y) * N + x]);
      ridge = Shade(ridge, 0.84 + 0.26 * TileFbm(u, v, 24, 12, 3, 321));
      ridge = Shade(ridge, 0.88 + 0.24 * Hash3(x, y, 0, 335));  // grain
      double lichen = Smooth(0.6, 0.75, TileFbm2(u * 4, v * 4, 4, 4, 323)) * Smooth(0.5, 0.9, h);
      ridge = Mix(ridge, Rgba{128, 134, 108, 255}, lichen * 0.45);
      double moss = Smooth(0.64, 0.8, TileFbm2(u * 3, v * 3, 3, 3, 325));
      Rgba furrow = Mix(Rgba{34, 27, 21, 255}, Rgba{40, 46, 28, 255}, moss);
      Rgba c = Mix(furrow, ridge, Smooth(0.05, 0.55, h));
      c = Shade(c, std::clamp(1.0 + side, 0.75, 1.15));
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
  // Each branch's bark starts as its parent's is where it leaves it (the same
  // frame and v), so a branch running on from its parent shows no seam.
  std::vector<std::vector<V3>> frames;
  for (Branch& b : crown.branches) {
    V3 n0(0, 1, 0);
    if (!b.parent.empty()) {
      const Branch& pa = b.parent[0];
      for (size_t j = 0; j < frames.size(); ++j) {
        const Branch& cand = crown.branches[j];
        if (Len(cand.p0 - pa.p0) + Len(cand.p3 - pa.p3) > 1e-9) continue;
        n0 = FrameN(frames[j], cand, b.parentT);
        b.parentIdx = int(j);
        b.vStart = cand.vStart + ArcTo(cand, b.parentT) / kBarkAlong;
        // One that runs straight on from its parent's end keeps its bark.
        if (b.parentT > 0.9 && Dot(Tangent(b, 0), Tangent(cand, b.parentT)) > 0.8) b.repeat = BarkRepeat(cand);
        break;
      }
    }
    frames.push_back(FrameTable(b, n0));
  }
  Mesh wood = CoreMesh(crown.branches, frames, 3000);
  wood.name = "oak_wood";
  uint32_t seed = 11;
  for (size_t i = 0; i < crown.branches.size(); ++i) {
    const Branch& b = crown.branches[i];
    if (!InCore(b)) {
      wood.Append(Tube(b, frames[i], 0, false, seed++));
    } else if (AxisRadius(b, 1.0) < kCoreRadius) {
      wood.Append(Tube(b, frames[i], TAtRadius(b, kCoreRadius * 1.25), true, seed++));
    }
  }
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
  const Rgba base[4] = {{146, 172, 68, 255}, {100, 132, 48, 255}, {64, 94, 40, 255}, {44, 66, 40, 255}};
  const Rgba tip[4] = {{188, 198, 94, 255}, {126, 154, 60, 255}, {82, 112, 48, 255}, {56, 80, 48, 255}};
  struct Stalk {
    double ax, ay, bx, by;
  };
  std::vector<Stalk> stalks;
  double mainY = kCell / 2.0 + rng.Range(-10, 10);
  stalks.push_back({6, kCell / 2.0, 138.0 + rng.Range(-8, 8), mainY});
  // Short shoots off the twig, alternate sides; each ends in a cluster.
  const int sideCount = 3;
  for (int i = 0; i < sideCount; ++i) {
    double t = 0.4 + 0.22 * i + rng.Range(-0.05, 0.05);
    const Stalk& m0 = stalks[0];
    double ax = m0.ax + (m0.bx - m0.ax) * t, ay = m0.ay + (m0.by - m0.ay) * t;
    double ang = (i % 2 ? 1 : -1) * rng.Range(0.8, 1.2);
    double l = rng.Range(44, 62);
    stalks.push_back({ax, ay, ax + std::cos(ang) * l, ay + std::sin(ang) * l});
  }
  // Oak leaves crowd at the ends of the shoots: a rosette of five to seven
  // at each tip, fanned round the way the shoot points.
  std::vector<Leaf> leaves;
  for (size_t si = 0; si < stalks.size(); ++si) {
    const Stalk& st = stalks[si];
    double sa = std::atan2(st.by - st.ay, st.bx - st.ax);
    int per = si == 0 ? 7 : 5 + int(rng.Uniform() * 2);
    for (int i = 0; i < per; ++i) {
      Leaf lf;
      lf.x = st.bx + rng.Range(-3, 3);
      lf.y = st.by + rng.Range(-3, 3);
      double f = per == 1 ? 0 : double(i) / (per - 1) - 0.5;  // -0.5 .. 0.5 across the fan
      lf.ang = sa + f * rng.Range(3.0, 3.6) + rng.Range(-0.15, 0.15);
      lf.len = rng.Range(42, 58) * (1 - 0.3 * std::fabs(f));
      lf.light = rng.Range(0.82, 1.08);
      // Keep every leaf whole inside the cell, so no card's edge cuts one.
      auto inside = [&](const Leaf& l) {
        double c = std::cos(l.ang), sn = std::sin(l.ang);
        for (double sx : {0.5, 0.75, 1.0})
          for (double w : {-0.45, 0.0, 0.45}) {
            double px = l.x + (c * sx - sn * w) * l.len, py = l.y + (sn * sx + c * w) * l.len;
            if (px < 8 || py < 8 || px > kCell - 8 || py > kCell - 8) return false;
          }
        return true;
      };
      if (!inside(lf)) {
        lf.len *= 0.7;
        if (!inside(lf)) continue;
      }
      leaves.push_back(lf);
    }
    // A few along the shoot itself, lower down.
    for (int i = 0; i < (si == 0 ? 3 : 1); ++i) {
      Leaf lf;
      double t = si == 0 ? 0.35 + 0.17 * i : 0.5;
      lf.x = st.ax + (st.bx - st.ax) * t;
      lf.y = st.ay + (st.by - st.ay) * t;
      lf.ang = sa + (i % 2 ? 1 : -1) * rng.Range(0.7, 1.2);
      lf.len = rng.Range(30, 40);
      lf.light = rng.Range(0.8, 1.0);
      double c = std::cos(lf.ang), sn = std::sin(lf.ang);
      double tx = lf.x + c * lf.len, ty = lf.y + sn * lf.len;
      if (tx < 10 || ty < 10 || tx > kCell - 10 || ty > kCell - 10) continue;
      leaves.insert(leaves.begin(), lf);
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
      // Deep in each cluster the gaps show leaves further back, in shade, so
      // the cluster stays a mass when the texture is seen small.
      double deep = 1e9;
      for (const Stalk& st : stalks) deep = std::min(deep, std::hypot(px - st.bx, py - st.by) / 46.0);
      double ragged = 0.25 * (Fbm3(V3(px / 6.0, py / 6.0, k), 2, 105) - 0.5);
      if (deep + ragged < 0.62 && cover < 1) {
        Rgba back = Shade(Mix(base[toneRow], tip[toneRow], 0.2), 0.62 + 0.12 * Fbm3(V3(px / 3.0, py / 3.0, k), 2, 107));
        col = Mix(back, col, cover);
        cover = 1;
      }
      // Nearly binary: the pass draws unsorted.
      col.a = uint8_t(std::lround(Smooth(0.3, 0.7, cover) * 255));
      atlas.At(x0 + px, y0 + py) = col;
    }
}

// Bare earth round the trunk's foot, seen from above: dark soil, moss and leaf
// litter, thinning out into the grass over a soft, ragged rim with a few
// fallen leaves beyond it.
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
      double litter = Smooth(0.6, 0.7, Fbm3(V3(px / 4.0, py / 4.0, 7), 2, 95));
      Rgba col = Mix(Rgba{58, 48, 34, 255}, Rgba{92, 76, 54, 255}, n);
      col = Mix(col, Rgba{56, 72, 32, 255}, moss * 0.7);
      col = Mix(col, Rgba{112, 88, 52, 255}, litter * 0.65);
      double ragged = 0.14 * (Fbm3(V3(std::cos(ang) * 4, std::sin(ang) * 4, 1), 3, 97) - 0.5) +
                      0.12 * (Fbm3(V3(px / 7.0, py / 7.0, 9), 3, 99) - 0.5);
      // Soft rim, broken up: the grass shows through in tufts before the soil ends.
      double a = 1 - Smooth(0.5, 0.86, r + ragged);
      a *= 0.55 + 0.45 * Smooth(0.35, 0.6, Fbm3(V3(px / 3.0, py / 3.0, 11), 2, 101) + 0.4 * (1 - r));
      // Fallen leaves out on the grass.
      if (r < 0.92 && litter > 0.5 && Hash3(px / 3, py / 3, 13, 103) > 0.9) a = std::max(a, 0.8 * litter);
      col.a = uint8_t(std::lround(Clamp01(a) * 255));
      atlas.At(x0 + px, y0 + py) = col;
    }
}

}  // namespace

UvRect LeafClusterUv(int k) { return CellUv(k); }
UvRect GroundShadeUv() { return CellUv(kLeafClusters); }

void PaintLeaves(Image& atlas) {
  for (int k = 0; k < kLeafClusters; ++k) PaintCell(atlas, k);
  PaintShade(atlas, kLeafClusters);
}

}  // namespace model
}  // namespace media
