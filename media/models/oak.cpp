// The oak: a trunk whose foot spreads into buttress roots that dive into the
// ground, limbs, branches and twigs that grow out of each other and taper to
// points, and sprays of lobed leaves on the twigs. Each spray is a card whose
// tone (sunlit, light, mid, shadow) and lighting normal follow where it sits
// in the crown, so the crown reads lit on top and dark beneath. Bark in
// "earth_three.jpg", leaves in the actors' shared texture.
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

#include "common/images.h"
#include "camera/track_text.h"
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
  double repeat = 0;     // bark tiles round it (a branch: its parent's over the same girth)
  int parentIdx = -1;    // the parent's place in the crown's list
  double uShift = 0, vShift = 0;  // the bark moved to meet the parent's at their join
  double coreEnd = 1;    // where its wood ends (a limb: in the forks it divides into)
  bool bare = false;     // a side branch with no wood drawn at all, only its leaves
};

// The limbs leave the trunk one above another, at these heights over the
// ground, and the trunk loses this share of its girth to each.
constexpr int kTrunkLimbs = 3;
constexpr double kLimbHeight[kTrunkLimbs] = {58, 104, 150};
constexpr double kLimbLoss[kTrunkLimbs] = {0.1, 0.12, 0.13};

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
    // Thinner above each limb that leaves it, into the leader that runs on.
    double lose = 0;
    for (int i = 0; i < kTrunkLimbs; ++i) lose += kLimbLoss[i] * Smooth(kLimbHeight[i] - 5, kLimbHeight[i] + 25, h);
    return h > 0 ? (17.5 + 14.0 * std::exp(-h / 70.0)) * (1 - lose) : 31.5 - 0.15 * h;
  }
  if (b.root) return b.r1 + (b.r0 - b.r1) * (1 - t);
  // Branches thin fast out of their collars, limbs more slowly.
  return b.r1 + (b.r0 - b.r1) * std::pow(1 - t, b.level >= 2 ? 1.9 : 1.3);
}

// Branches of the solid core (the trunk, the roots, the limbs and the feet of
// the thicker branches) are one blended surface down to this radius; thinner
// wood is tubes.
constexpr double kCoreRadius = 3.2;
// A branch thick enough to be seen where it leaves its parent grows out of
// it in the core's smooth collar.
bool InCore(const Branch& b) { return b.level <= 1 || b.r0 >= 2.2; }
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
// One tile spans twice the bark's plates each way, so that its repeat is not seen.
constexpr double kBarkRound = 90, kBarkAlong = 150;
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
  // Past its foot (where it grows out of its parent's wood) the bark runs on
  // at its own scale instead of stretching from one ring.
  if (b.level > 0) v += Dot(d, T) / kBarkAlong;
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
    f.blend.push_back(b.root ? 6 : (b.level == 0 ? 0 : std::min(14.0, 1.1 * b.r0)));
    f.rough.push_back(b.level == 0);
    f.barkOf.push_back(b.root ? 0 : int(i));
    if (!InCore(b) || b.bare) continue;
    double tEnd = std::min(b.coreEnd, TAtRadius(b, kCoreRadius));
    int n = std::max(2, int(std::ceil(ArcTo(b, tEnd) / 7.0)));
    for (int k = 0; k < n; ++k) {
      double ta = tEnd * k / n, tb = tEnd * (k + 1) / n;
      f.cones.push_back({Curve(b, ta), Curve(b, tb), AxisRadius(b, ta), AxisRadius(b, tb), ta, tb, int(i)});
    }
    if (tEnd < 1) {
      // Where a tube runs on, the core ends in a short point inside it.
      double tb = std::min(1.0, tEnd + 2.0 * kCoreRadius / std::max(1.0, ArcTo(b, 1.0)));
      const double rc = std::min(kCoreRadius, AxisRadius(b, tEnd));
      f.cones.push_back({Curve(b, tEnd), Curve(b, tb), rc, 0.4 * rc, tEnd, tb, int(i)});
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
    for (size_t q = 0; q < poly.size(); ++q) {
      const V3& p = poly[q].pos;
      const double t = f.AlongBranch(own, p);
      BarkUv(b, frames[size_t(own)], t, p, us[q], vs[q]);
      // A thick branch wears its parent's bark where it leaves it, going over
      // to its own further out, so that no line shows across their join.
      if (b.parentIdx >= 0 && b.r0 >= 0.3 * b.parentR) {
        const double out = ArcTo(b, t) + Dot(p - Curve(b, t), Tangent(b, t));
        const double w = Smooth(b.parentR, b.parentR + 1.6 * b.r0, out);
        if (w < 1) {
          const Branch& pa = branches[size_t(b.parentIdx)];
          double pu, pv;
          BarkUv(pa, frames[size_t(b.parentIdx)], f.AlongBranch(b.parentIdx, p), p, pu, pv);
          us[q] += (1 - w) * (pu - us[q] - std::round(pu - us[q]));
          vs[q] += (1 - w) * (pv - vs[q] - std::round(pv - vs[q]));
        }
      }
    }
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

// A tube along the branch from tFrom to tTo, closed to a point at its end.
// Where it runs on from the core it starts inside it, a little thinner, and
// swells to its own radius as it leaves. Normals from the surface itself.
Mesh Tube(const Branch& b, const std::vector<V3>& frames, double tFrom, double tTo, bool fromCore, uint32_t seed) {
  const double len = ArcTo(b, tTo) - ArcTo(b, tFrom);
  const double rStart = RadiusAt(b, tFrom);
  const int sides = std::clamp(int(std::lround(rStart * 1.5)), 5, 7);
  const double step = b.level == 3 ? 14 : 21;  // close enough that bends stay round
  const int rings = b.level == 3 && len < 20 ? 1 : std::max(2, int(len / step));
  const double tCore = fromCore ? TAtRadius(b, kCoreRadius) : 0;
  std::vector<double> ts;
  for (int j = 0; j <= rings; ++j) ts.push_back(tFrom + (tTo - tFrom) * double(j) / rings);
  auto surface = [&](size_t j, double a) {
    double t = ts[j];
    V3 c = Curve(b, t), T = Tangent(b, t);
    if (j + 1 == ts.size()) return c + T * (RadiusAt(b, t) * 3.0);  // the tip: a fine point
    V3 N = FrameN(frames, b, t), B = Cross(T, N);
    double r = RadiusAt(b, t);
    if (fromCore) r *= 0.86 + 0.17 * Smooth(tFrom, std::max(tCore, tFrom + 0.05), t);  // out of the core, just over its point
    if (tTo < 1) r *= 1 - 0.75 * Smooth(tTo - 0.4 * (tTo - tFrom), tTo, t);  // thinning fast to its end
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
      if (j + 1 == ts.size()) n = Tangent(b, tTo);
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
  bool tip = false;  // at a branch's end, which it hides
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
    // The twig itself is not drawn: too thin to hold together on screen, it
    // only places its leaves, which hide where it would be.
    Branch tw = Child(br, t, dir, len, std::min(1.3, RadiusAt(br, t) * 0.65), 0.4, 3, rng, 0.2);
    for (double s : {0.4, 0.7, 1.0}) {
      V3 p = Curve(tw, s);
      V3 d = Norm(Tangent(tw, s) + V3(rng.Range(-0.6, 0.6), rng.Range(-0.2, 0.5), rng.Range(-0.6, 0.6)));
      c.sprays.push_back({p, d});
    }
  }
  // Leaves along the outer part of the branch itself and at its tip.
  for (double s : {0.35, 0.55, 0.8}) c.sprays.push_back({Curve(br, s), Norm(Tangent(br, s) + up * 0.3)});
  c.sprays.push_back({Curve(br, 0.97), Norm(Tangent(br, 0.97) + up * 0.2), true});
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

// One of the two forks a limb divides into at its end: it leaves along the
// limb, so that the two split smoothly from it, and turns toward the target.
Branch Fork(const Branch& parent, double t, const V3& target, double r0, double r1, Rng& rng, double crook) {
  const V3 from = Curve(parent, t), T = Tangent(parent, t);
  const V3 d = target - from;
  const double len = Len(d);
  const V3 dir = d / len;
  Branch b{from, from + Norm(T + dir * 0.7) * (len * 0.28), from + dir * (len * 0.66), target, r0, r1, 1};
  Bow(b, rng, crook);
  SetParent(b, parent, t);
  return b;
}

// How far a new branch keeps clear of the wood already grown (the gap between
// the surfaces; negative where they pass through each other), leaving out its
// parent and its own foot on it.
double Clearance(const Crown& c, const Branch& b) {
  const Branch& pa = b.parent[0];
  const double len = ArcTo(b, 1.0), skip = b.parentR + 2 * b.r0;
  double gap = 1e9;
  for (const Branch& o : c.branches) {
    if (o.root || o.level == 3 || (Len(o.p0 - pa.p0) + Len(o.p3 - pa.p3) < 1e-9)) continue;
    const double olen = ArcTo(o, 1.0);
    const int n = std::max(4, int(len / 6)), m = std::max(4, int(olen / 6));
    for (int i = 0; i <= n; ++i) {
      double t = double(i) / n;
      if (t * len < skip) continue;
      V3 p = Curve(b, t);
      double rb = AxisRadius(b, t);
      for (int j = 0; j <= m; ++j) {
        double u = double(j) / m;
        gap = std::min(gap, Len(p - Curve(o, u)) - rb - AxisRadius(o, u));
      }
    }
  }
  return gap;
}

double DrawnGroundTop(double x, double z, bool lowest);
std::vector<V3> CameraPoints();
// The lowest the saver draws the ground at a point of the oak's frame, in its y.
double GroundBelow(const V3& m) {
  const Placement pl = OakFrame();
  const V3 w = pl.ToWorld(V3(m.x, kOakGround, m.z));
  return pl.ToModel(V3(w.x, DrawnGroundTop(w.x, w.z, true), w.z)).y;
}

Crown GrowCrown() {
  Crown c;
  Rng rng(0x0a4), retry(0x0a5);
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
    // Each runs out a little way along the ground, round and thick, and dives in.
    // Mostly sunk in the ground as drawn there, its axis near it, so that
    // no shadowed underside shows as a gap beneath it.
    // Each runs out along the ground, its back above it, before it dives in.
    V3 p0 = out * 6 + V3(0, g + 30 * w, 0);
    V3 p1 = out * 36, p2 = out * (62 + 12 * w), p3 = out * (80 + 12 * w);
    p1.y = std::min(g, GroundBelow(p1)) + 3 * w - 3;
    p2.y = std::min(g, GroundBelow(p2)) + 1;
    p3.y = std::min(g, GroundBelow(p3)) - 40;
    Branch root{p0, p1, p2, p3, 11 + 7 * w, 7, 0};
    root.root = true;
    Bow(root, rng, 0.04);
    c.branches.push_back(root);
  }
  auto addBranches = [&](const Branch& limb, int count, double from, double to) {
    for (int k = 0; k < count; ++k) {
      double tk = from + (to - from) * (k + rng.Range(0.2, 0.8)) / count;
      V3 p = Curve(limb, tk);
      V3 rel = p - env.centre;
      // Alternate sides, at uneven angles and lengths, so that no two run
      // alike; tried again another way where it would run through other wood,
      // and left out if it finds no clear way.
      for (int attempt = 0; attempt < 6; ++attempt) {
        double az = std::atan2(rel.z, rel.x) + (k % 2 ? 1 : -1) * rng.Range(0.3, 1.0 + 0.25 * attempt);
        // Never down much below where it leaves, so that none hangs like a vine.
        double el = std::clamp(std::atan2(rel.y / env.radii.y, std::hypot(rel.x, rel.z) / env.radii.x), 0.0, 1.2) +
                    rng.Range(-0.1, 0.45);
        V3 target = env.At(az, std::min(el, 1.35));
        target = p + (target - p) * rng.Range(0.62, 0.97);
        if (Len(target - p) < 50) target = p + Norm(target - p + up * 20) * 50;
        // Clearly thinner than what it grows from.
        Branch br = Toward(limb, tk, target, std::min(4.6, AxisRadius(limb, tk) * 0.45), 1.1, 2, rng, 0.15);
        if (Clearance(c, br) < 4) continue;
        c.branches.push_back(br);
        AddTwigs(c, br, rng);
        break;
      }
    }
  };
  // The trunk runs on, crooked, to the top of the dome and fills its middle; as
  // thick as the trunk it runs on from.
  const V3 top = env.centre + V3(rng.Range(-20, 20), env.radii.y * 0.72, rng.Range(-20, 20));
  const Branch leader = Toward(trunk, 0.97, top, AxisRadius(trunk, 0.97), 0.8, 1, rng, 0.1);
  c.branches.push_back(leader);
  // The limbs leave one above another, each turned about 140 degrees round
  // from the one below: three from the trunk and the highest from the leader.
  // The lowest reaches furthest, out to the side as the cameras see it.
  V3 seen(0, 0, 0);
  for (const V3& p : CameraPoints()) seen = seen + p;
  const double azCameras = std::atan2(seen.z, seen.x);
  const double limbReach[4] = {0.6, 0.54, 0.48, 0.42}, forkRise[4] = {172, 198, 225, 258};
  const int limbs = 4;
  for (int i = 0; i < limbs; ++i) {
    double az = azCameras + 1.6 + 2.45 * i + rng.Range(-0.2, 0.2);
    const Branch& from = i < kTrunkLimbs ? trunk : leader;
    double t = 0.3;
    if (i < kTrunkLimbs) {
      double lo = 0, hi = 1;
      for (int k = 0; k < 30; ++k) {
        double m = (lo + hi) / 2;
        (Curve(trunk, m).y < g + kLimbHeight[i] ? lo : hi) = m;
      }
      t = (lo + hi) / 2;
    }
    // Out and up to the fork of each limb, inside the crown.
    double reach = limbReach[i] + rng.Range(-0.04, 0.04);
    V3 forkAt = env.At(az, 0);
    forkAt = V3(forkAt.x * reach, 0, forkAt.z * reach) + V3(0, g + forkRise[i] + rng.Range(-10, 10), 0);
    Branch limb = Toward(from, t, forkAt, AxisRadius(from, t) * (i < kTrunkLimbs ? 0.64 : 0.8), 0, 1, rng, 0.07);
    limb.r1 = limb.r0 * 0.52;
    limb.coreEnd = 0.97;  // its end rounded off inside the forks' feet
    c.branches.push_back(limb);
    addBranches(limb, 2, 0.45, 0.9);
    // The limb forks in two (and a third, smaller, from its side), each out to the envelope.
    // The two forks together about as thick as the limb they divide.
    // Each tried again another way where it would run through other wood:
    // the two forks kept in their clearest way, the third left out if it
    // finds none.
    for (int f = 0; f < 3; ++f) {
      Branch best;
      double bestGap = -1e9;
      for (int attempt = 0; attempt < 6; ++attempt) {
        // The forks' further tries draw from their own sequence, so that the
        // rest of the crown grows as it would without them.
        Rng& r = f == 2 || attempt == 0 ? rng : retry;
        const double swing = attempt == 0 ? 0 : r.Range(-0.25, 0.25) * (1 + 0.3 * attempt);
        double tf = f == 2 ? 0.6 : 0.955;
        double r0 = AxisRadius(limb, tf) * (f == 2 ? 0.6 : 0.74);
        Branch sub;
        if (f == 2) {
          double faz = az + r.Range(-1.2, 1.2), fel = r.Range(0.15, 0.55);
          sub = Toward(limb, tf, env.At(faz, fel) * 0.86 + env.centre * 0.14, r0, 0.8, 1, r, 0.12);
        } else {
          double faz = az + (f == 0 ? -0.45 : 0.45) + swing, fel = Rad(r.Range(8, 45)) + 0.12 * i;
          sub = Fork(limb, tf, env.At(faz, fel) * 0.86 + env.centre * 0.14, r0, 0.8, r, 0.07);
        }
        const double gap = Clearance(c, sub);
        if (gap > bestGap) {
          bestGap = gap;
          best = sub;
        }
        if (gap >= 4) break;
      }
      if (f == 2 && bestGap < 4) continue;
      c.branches.push_back(best);
      addBranches(best, f == 2 ? 3 : 5, 0.2, 0.98);
    }
  }
  // The leader's branches last, once the limbs' are there to keep clear of.
  addBranches(leader, 6, 0.15, 0.98);
  // Leaves round each end of the drawn wood, which stops short of the tips.
  for (const Branch& b : c.branches) {
    if (b.root || b.level < 1 || b.level > 2) continue;
    const double t = TAtRadius(b, 1.6);
    if (t < 1) c.sprays.push_back({Curve(b, t), Norm(Tangent(b, t) + up * 0.2), true});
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
// Where the saver's cameras stand and look, in the oak's frame: the points of
// its camera tracks. They all lie to one side of the oak.
std::vector<V3> CameraPoints() {
  std::vector<V3> pts;
  const Placement pl = OakFrame();
  std::istringstream in(camera::kTrackText);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    double x, y, z;
    std::string rest;
    if (ls >> x >> y >> z && !(ls >> rest)) pts.push_back(pl.ToModel(V3(x, y, z)));
  }
  return pts;
}

// Directions spread evenly over the sphere.
std::vector<V3> FaceChoices(int n) {
  std::vector<V3> out;
  for (int i = 0; i < n; ++i) {
    double y = 1 - 2 * (i + 0.5) / n, r = std::sqrt(1 - y * y), a = i * kPi * (3 - std::sqrt(5.0));
    out.push_back(V3(r * std::cos(a), y, r * std::sin(a)));
  }
  return out;
}

// A card's face at a point: one at random of the directions that every
// camera sees well (near the best there is), so that no camera sees the card
// edge on and neighbouring cards do not lie parallel.
V3 FaceCameras(const V3& at, const std::vector<V3>& cams, const std::vector<V3>& choices, Rng& rng) {
  std::vector<V3> dirs;
  for (const V3& c : cams) dirs.push_back(Norm(c - at));
  std::vector<double> worst(choices.size(), 1.0);
  double best = 0;
  for (size_t i = 0; i < choices.size(); ++i) {
    for (const V3& d : dirs) worst[i] = std::min(worst[i], std::fabs(Dot(choices[i], d)));
    best = std::max(best, worst[i]);
  }
  const double floor = std::max(best - 0.2, std::min(best, 0.55));
  std::vector<size_t> ok;
  for (size_t i = 0; i < choices.size(); ++i)
    if (worst[i] >= floor) ok.push_back(i);
  return choices[ok[std::min(ok.size() - 1, size_t(rng.Uniform() * ok.size()))]];
}

// Leaf clusters: a few small cards round each spray, one on the twig's end
// and the others beside it, so that every twig ends inside a mass of leaves.
// Each card faces the cameras (all on one side of the oak), so that none of
// them sees one edge on; each is a lobed mass with a soft rim. The cards'
// tone (sunlit, light, mid, shadow) and lighting normal follow where they
// sit: lit on top and outside, dark within and beneath.
Mesh LeafCards(const Crown& crown, int material, double top, std::vector<V3>& centres, std::vector<double>& reaches) {
  Rng rng(0x1eaf);
  const V3 up(0, 1, 0);
  struct Card {
    V3 c, a, b, lit;  // centre, across and up the card (half sizes), lighting normal
    double order;
    int cell;
    bool tip = false;
  };
  std::vector<Card> cards;
  const std::vector<V3> cams = CameraPoints();
  const std::vector<V3> choices = FaceChoices(400);
  // Where the scene's two model lights come from (world azimuths 225 and 25
  // degrees, 20 degrees up), in the oak's frame.
  const Placement pl = OakFrame();
  V3 lights[2];
  for (int i = 0; i < 2; ++i) {
    const double az = Rad(i == 0 ? 225 : 25), el = Rad(20);
    lights[i] = pl.DirToModel(V3(std::cos(az) * std::cos(el), std::sin(el), std::sin(az) * std::cos(el)));
  }
  V3 seen(0, 0, 0);
  for (const V3& p : cams) seen = seen + p;
  const V3 away = Norm(crown.centre - seen / double(std::max<size_t>(1, cams.size())));
  const V3 seenAcross = Norm(Cross(up, away));
  // Near drawn wood, which a gap would show as a stick in the air.
  auto nearWood = [&crown](const V3& p) {
    for (const Branch& b : crown.branches) {
      if (b.root || b.level > 2 || AxisRadius(b, 0) < 1.6) continue;
      const double end = b.level == 0 ? 1.0 : TAtRadius(b, 1.6);
      for (int k = 0; k <= 24; ++k)
        if (Len(Curve(b, end * k / 24) - p) < 45) return true;
    }
    return false;
  };
  constexpr double kGap = 0.36;
  for (const Spray& s : crown.sprays) {
    // On the crown's upper and side skin, where clusters stand against the
    // sky, each is two, one behind the other; elsewhere a second cluster
    // beside the first, now and then.
    V3 rs = s.at - crown.centre;
    const bool skin = Len(V3(rs.x / crown.radii.x, rs.y / crown.radii.y, rs.z / crown.radii.z)) > 0.8 &&
                      rs.y > -0.15 * crown.radii.y;
    const int per = skin || rng.Uniform() < 0.36 ? 2 : 1;
    for (int k = 0; k < per; ++k) {
      if (k == 1 && skin) {
        // A second cluster just within the first, turned another way and kept
        // clear of its plane, so that the two never cut through each other.
        Card& first = cards.back();
        const V3 rel = first.c - crown.centre;
        const V3 out = Norm(V3(rel.x / Sq(crown.radii.x), rel.y / Sq(crown.radii.y), rel.z / Sq(crown.radii.z)));
        const V3 n1 = Norm(Cross(first.a, first.b));
        const double side = Dot(n1, away) < 0 ? -1 : 1;
        const V3 n2 = FaceCameras(first.c, cams, choices, rng);
        const double angle = std::acos(std::min(1.0, std::fabs(Dot(n1, n2))));
        const V3 tilt = n2 - n1 * Dot(n2, n1);
        Card second = first;
        V3 b = up - n2 * Dot(up, n2);
        b = Len(b) < 0.2 ? (Len(tilt) > 1e-3 ? Norm(tilt) : Norm(Cross(n2, V3(1, 0, 0)))) : Norm(b);
        const double spin = rng.Range(-0.4, 0.4);
        b = Norm(b * std::cos(spin) + Cross(n2, b) * std::sin(spin));
        const double half = Len(first.a) * rng.Range(0.85, 1.0);
        second.a = Cross(b, n2) * half;
        second.b = b * half;
        // Behind it as the cameras see it, clear of its plane by more than it
        // leans toward it.
        const V3 inward = out - n1 * Dot(out, n1);
        second.c = first.c + n1 * (side * (half * std::sin(angle) + 2)) - inward * (0.3 * half);
        double reach = std::fabs(second.a.y) + std::fabs(second.b.y);
        if (second.c.y + reach > top) second.c.y = top - reach;
        int row = second.cell / 4;
        second.cell = row * 4 + (second.cell % 4 + 1 + int(rng.Uniform() * (row == 3 ? 1 : 3))) % (row == 3 ? 2 : 4);
        second.tip = false;
        cards.push_back(second);
        continue;
      }
      // Large masses, with middling and small ones between them.
      const double pick = rng.Uniform();
      double size = pick < 0.3 ? rng.Range(62, 80) : pick < 0.75 ? rng.Range(42, 54) : rng.Range(26, 36);
      V3 jit(rng.Range(-1, 1), rng.Range(-1, 1), rng.Range(-1, 1));
      V3 at = s.at + s.dir * (0.12 * size);
      if (k > 0) {
        V3 rel0 = s.at - crown.centre;
        V3 out0 = Norm(V3(rel0.x / Sq(crown.radii.x), rel0.y / Sq(crown.radii.y), rel0.z / Sq(crown.radii.z)));
        at = s.at + Norm(jit + out0 * 0.5 + s.dir * 0.4) * (size * rng.Range(0.35, 0.6));
      }
      // Under the crown the clusters sit on their twigs by uneven amounts,
      // above or a little below, so that its underside is not one flat shelf
      // and none hangs below the wood it grows on.
      at.y += (rng.Range(0, 26) - 16) * 0.5 * Smooth(-0.05, -0.5, (at.y - crown.centre.y) / crown.radii.y);
      // and rises and falls in broad lobes along it, so that it is no flat skirt.
      at.y += 38 * (Fbm3(at * (1 / 85.0), 2, 171) - 0.5) * Smooth(-0.1, -0.5, (at.y - crown.centre.y) / crown.radii.y);
      // A little in front of its twig as the cameras see it, so that the leaves
      // hide the wood they grow on.
      at = at - away * (0.15 * size);
      V3 rel = at - crown.centre;
      V3 e(rel.x / crown.radii.x, rel.y / crown.radii.y, rel.z / crown.radii.z);
      double depth = std::min(1.0, Len(e));  // 0 at the crown's heart, 1 at its skin
      V3 outward = Norm(V3(e.x / crown.radii.x, e.y / crown.radii.y, e.z / crown.radii.z));
      double high = std::clamp(rel.y / crown.radii.y, -1.0, 1.0);
      // Gaps through the upper and outer crown as the cameras see it, where
      // the sky shows; never where a cluster hides a branch's end, nor low
      // down, where they would bare the limbs' forks.
      if (!s.tip && depth > 0.45 && high > -0.1 && !nearWood(at) && Fbm3(V3(Dot(at, seenAcross) / 70.0, at.y / 55.0, 0), 2, 151) < kGap) {
        if (k == 0) break;
        continue;
      }
      // Smaller toward the skin, so that none on the outline stands out larger than the rest.
      size *= 1.05 - 0.2 * depth;
      // Tone: lit toward the top and the skin of the crown, shadowed within and
      // beneath, the underside in shadow to its rim.
      double light = 0.62 * (0.5 + 0.5 * high) * (0.7 + 0.3 * depth) + 0.38 * depth * depth * Smooth(-0.75, -0.2, high) +
                     rng.Range(-0.1, 0.1);
      light *= 0.6 + 0.4 * Smooth(0.45, 0.9, depth);  // deep within, in the crown's own shade
      int tone = 3 - std::clamp(int(light * 4.4 - 0.5), 0, 3);
      // The cluster faces the cameras, turned at random within what they all
      // see well; its top (its lit side) toward the sky, turned a little.
      const V3 face = FaceCameras(at, cams, choices, rng);
      V3 vUp = up - face * Dot(up, face);
      if (Len(vUp) < 0.3) vUp = V3(jit.x, 0, jit.z) - face * Dot(V3(jit.x, 0, jit.z), face);
      vUp = Norm(vUp);
      V3 across = Cross(face, vUp);
      double spin = Rad(rng.Range(-30, 30));
      V3 b = vUp * std::cos(spin) + across * std::sin(spin);
      V3 a = Cross(b, face);
      Card cd;
      // Mirrored now and then and a little wider or taller, so that no two
      // clusters of a kind look alike.
      const double aspect = rng.Range(0.85, 1.2);
      cd.a = a * (size * 0.5 * aspect * (rng.Uniform() < 0.5 ? -1 : 1));
      cd.b = b * (size * 0.5 / aspect);
      cd.c = at;
      double reach = std::fabs(cd.a.y) + std::fabs(cd.b.y);
      if (cd.c.y + reach > top) cd.c.y = top - reach;  // inside the box
      // Lighting normal: out of the crown and up, so that the crown is lit as
      // one mass, and toward the lights as much as the cluster is sunlit;
      // beneath the crown it turns down, away from them.
      const double sunny = std::clamp(light, 0.0, 1.0) * Smooth(-0.6, -0.1, high) * Smooth(0.4, 0.9, depth);
      cd.lit = Norm(outward * 0.5 + up * (0.15 + 0.3 * Smooth(-0.75, -0.1, high)) + (lights[1] * 0.7 + lights[0] * 0.35) * sunny);
      cd.cell = tone * 4 + int(rng.Uniform() * (tone == 3 ? 2 : 4)) % 4;  // the last two cells are no clusters
      cd.tip = s.tip && k == 0;
      cards.push_back(cd);
    }
  }
  // No cluster left alone out in the air: each keeps company with others, or
  // hides a branch's end.
  std::vector<Card> kept;
  for (const Card& cd : cards) {
    int near = 0;
    for (const Card& o : cards)
      if (&o != &cd && Len(o.c - cd.c) < 75) ++near;
    if (cd.tip || near >= 6) kept.push_back(cd);
  }
  cards.swap(kept);
  // Only the crown's one mass: clusters that touch no other of it, however
  // many touch each other, would float apart from it.
  {
    std::vector<int> root(cards.size());
    for (size_t i = 0; i < cards.size(); ++i) root[i] = int(i);
    std::function<int(int)> find = [&](int i) { return root[size_t(i)] == i ? i : root[size_t(i)] = find(root[size_t(i)]); };
    for (size_t i = 0; i < cards.size(); ++i)
      for (size_t j = i + 1; j < cards.size(); ++j)
        if (Len(cards[i].c - cards[j].c) < Len(cards[i].a) + Len(cards[j].a) + 8) root[size_t(find(int(i)))] = find(int(j));
    std::map<int, int> count;
    for (size_t i = 0; i < cards.size(); ++i) ++count[find(int(i))];
    int main = -1, most = 0;
    for (const auto& kv : count)
      if (kv.second > most) {
        most = kv.second;
        main = kv.first;
      }
    kept.clear();
    for (size_t i = 0; i < cards.size(); ++i)
      if (find(int(i)) == main) kept.push_back(cards[i]);
    cards.swap(kept);
  }
  // Drawn from the far side of the crown to the near, as the cameras see it:
  // a nearer cluster drawn later is never cut by the clear corners of one
  // behind it.
  for (Card& cd : cards) {
    cd.order = Dot(cd.c, away);
    centres.push_back(cd.c);
    reaches.push_back(0.7 * std::min(Len(cd.a), Len(cd.b)));
  }
  std::stable_sort(cards.begin(), cards.end(), [](const Card& x, const Card& y) { return x.order > y.order; });
  std::vector<std::vector<ClusterCorner>> outlines;
  for (int k = 0; k < kLeafClusters; ++k) outlines.push_back(LeafClusterOutline(k));
  Mesh out;
  FaceGroup g{material, {}};
  for (const Card& cd : cards) {
    const std::vector<ClusterCorner>& ol = outlines[size_t(cd.cell)];
    int base = int(out.verts.size());
    for (const ClusterCorner& k : ol) {
      Vertex v;
      v.pos = cd.c + cd.a * k.x + cd.b * k.y;
      v.normal = cd.lit;
      v.u = k.u;
      v.v = k.v;
      out.verts.push_back(v);
    }
    // Facing the cameras, all of which see its one side; seen from either
    // side where they do not.
    const V3 n = Cross(cd.a, cd.b);
    double lo = 1, hi = -1;
    for (const V3& cam : cams) {
      const double d = Dot(n, Norm(cam - cd.c)) / Len(n);
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    const bool front = lo > 0.05, back = hi < -0.05;
    for (size_t i = 1; i < ol.size(); ++i) {
      int p = base + int(i), q = base + int(i + 1 < ol.size() ? i + 1 : 1);
      const V3& o = out.verts[size_t(base)].pos;
      if (Dot(Cross(out.verts[size_t(p)].pos - o, out.verts[size_t(q)].pos - o), n) < 0) std::swap(p, q);
      if (!back) g.tris.insert(g.tris.end(), {base, p, q});  // its face toward n
      if (!front) g.tris.insert(g.tris.end(), {base, q, p});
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

// Oak bark: long, narrow, deep fissures between grey-brown ridges. Each
// fissure is a lens, widest in its middle and running out to nothing at its
// ends; they lean a little and overlap their neighbours' ends, so that the
// ridges between them split and join. The ridges rounded, broken across here
// and there, rough and flaking on top, greener with lichen in broad patches.
// The fissures dark brown but not black, so the bark stays soft beside the
// scene's other models. Matte: only a soft side light on the ridges' flanks.
// Tiles both ways.
Image BarkTexture() {
  const int N = 1024;
  const int gx = 15, gy = 6;  // fissure columns round one tile, and fissures along it in each
  // A fissure of a layer of gx x gy cells (up to two a cell), and how deep a
  // point lies in the layer's fissures and how far from their rims.
  struct Fissure {
    double x, y, half, width, lean;
  };
  auto fissure = [](int gx, int gy, uint32_t seed, int cx, int cy, int k, Fissure& f) {
    int wx = ((cx % gx) + gx) % gx, wy = ((cy % gy) + gy) % gy;
    if (k == 1 && Hash3(wx, wy, 60, seed) < 0.35) return false;
    f.x = cx + 0.5 + 0.6 * (Hash3(wx, wy, 10 + k, seed) - 0.5);
    f.y = cy + 0.5 * k + 0.25 * (wx & 1) + 0.5 * (Hash3(wx, wy, 20 + k, seed) - 0.5);
    f.half = 0.35 + 0.35 * Hash3(wx, wy, 30 + k, seed);
    f.width = 0.16 + 0.16 * Hash3(wx, wy, 40 + k, seed);
    f.lean = 0.35 * (Hash3(wx, wy, 50 + k, seed) - 0.5);
    return true;
  };
  auto layer = [&](double wu, double wv, int gx, int gy, uint32_t seed, double& depth, double& gap) {
    double px = wu * gx, py = wv * gy;
    int cx = int(std::floor(px)), cy = int(std::floor(py));
    depth = 0;
    gap = 1e9;
    for (int dy = -2; dy <= 1; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        for (int k = 0; k < 2; ++k) {
          Fissure f;
          if (!fissure(gx, gy, seed, cx + dx, cy + dy, k, f)) continue;
          double t = (py - f.y) / f.half;
          if (std::fabs(t) >= 1) {  // beyond its end: how far from its point
            double ty = f.y + (t > 0 ? f.half : -f.half);
            gap = std::min(gap, std::hypot(px - f.x - f.lean * (ty - f.y), 3 * (py - ty)));
            continue;
          }
          double w = f.width * std::pow(1 - t * t, 0.6);
          double d = std::fabs(px - f.x - f.lean * (py - f.y));
          gap = std::min(gap, d - w);
          double in = 1 - Smooth(0.25 * w, w, d);
          depth = std::max(depth, in);
        }
  };
  std::vector<double> height(size_t(N) * N), deep(size_t(N) * N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      double u = double(x) / N, v = double(y) / N;
      // Warped so that the fissures wander.
      double wu = u + 0.025 * (TileFbm(u, v, 4, 3, 3, 301) - 0.5) + 0.01 * (TileFbm(u, v, 14, 10, 2, 307) - 0.5);
      double wv = v + 0.02 * (TileFbm(u, v, 6, 4, 2, 303) - 0.5);
      double depth, gap, fine, fineGap;
      layer(wu, wv, gx, gy, 351, depth, gap);
      // Finer, shallower fissures splitting the broad ridges.
      layer(wu + 0.5 / gx, wv, 2 * gx, 2 * gy, 353, fine, fineGap);
      depth = std::max(depth, 0.4 * fine);
      // Rounded ridges falling steeply into V-shaped fissures.
      double crown = Smooth(0.0, 0.35, gap);
      double h = (0.62 + 0.38 * crown) * (1 - 0.9 * depth);
      // Each ridge broken across into plates, on ragged, leaning lines of its
      // own (not in step with its neighbours'); the plates' ends rounded.
      const int bands = 12;
      const double rx = wu * gx;
      const int ridgeNo = int(std::floor(rx + 0.5));
      const int wr = ((ridgeNo % gx) + gx) % gx;
      const double across = rx - ridgeNo;  // -0.5..0.5 over the ridge
      double along = wv * bands + Hash3(wr, 0, 70, 311) + 0.6 * (Hash3(wr, 0, 71, 311) - 0.5) * across +
                     0.25 * (TileFbm(u, v, 40, 20, 2, 313) - 0.5);
      int band = int(std::floor(along + 0.5));
      const int wb = ((band % bands) + bands) % bands;
      double crack = std::fabs(along - band);
      if (Hash3(wr, wb, 72, 311) < 0.65) {
        const double on = Smooth(0.5, 0.4, std::fabs(across));
        h *= 1 - on * (0.7 * (1 - Smooth(0.02, 0.06, crack)) + 0.25 * (1 - Smooth(0.04, 0.16, crack)));
      }
      h *= 0.72 + 0.28 * TileFbm(u, v, 160, 24, 2, 315);   // fibres along
      h *= 0.5 + 0.5 * TileFbm(u, v, 48, 56, 3, 331);  // lumpy, craggy tops
      h *= 0.75 + 0.25 * TileFbm(u, v, 96, 48, 2, 337);  // pitted
      h *= 0.8 + 0.2 * TileFbm(u, v, 192, 96, 2, 333);  // rough grain
      h -= 0.1 * Smooth(0.64, 0.8, TileFbm2(u * 64, v * 64, 64, 2, 317)) * (1 - depth);  // flakes off the ridges
      deep[size_t(y) * N + x] = depth;
      height[size_t(y) * N + x] = std::max(0.0, h);
    }
  Image img(N, N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      auto H = [&](int xx, int yy) { return height[size_t((yy + N) % N) * N + size_t((xx + N) % N)]; };
      const size_t i = size_t(y) * N + x;
      double h = H(x, y);
      double u = double(x) / N, v = double(y) / N;
      double side = (H(x - 3, y) - H(x + 3, y) + 0.5 * (H(x, y - 3) - H(x, y + 3))) * 0.4;  // light from one side, no gloss
      Rgba ridge = Mix(Rgba{138, 128, 112, 255}, Rgba{164, 152, 132, 255}, TileFbm(u, v, 10, 3, 2, 343));
      ridge = Shade(ridge, 0.88 + 0.24 * TileFbm(u, v, 3, 2, 2, 341));   // broad patches, lighter and darker
      ridge = Shade(ridge, 0.86 + 0.26 * TileFbm(u, v, 60, 10, 3, 345));  // streaks along the ridges
      ridge = Shade(ridge, 0.93 + 0.14 * Hash3(x, y, 0, 335));           // grain
      ridge = Shade(ridge, 0.86 + 0.2 * TileFbm(u, v, 128, 64, 2, 347));  // rough, dull crests
      // Lichen in broad patches, over the crests more than down the flanks.
      double lichen = Smooth(0.5, 0.72, TileFbm2(u * 6, v * 6, 6, 4, 323)) * Smooth(0.35, 0.8, h);
      ridge = Mix(ridge, Rgba{134, 146, 104, 255}, lichen * 0.45);
      double moss = Smooth(0.62, 0.8, TileFbm2(u * 5, v * 5, 5, 3, 325));
      Rgba dark = Mix(Rgba{78, 64, 50, 255}, Rgba{44, 35, 27, 255}, deep[i]);
      dark = Mix(dark, Rgba{50, 58, 34, 255}, moss * 0.6);
      Rgba c = Mix(dark, ridge, Smooth(0.2, 0.5, h));
      c = Shade(c, (0.88 + 0.1 * Smooth(0.3, 0.9, h)) * std::clamp(1.0 + side, 0.8, 1.08));
      img.At(x, y) = c;
    }
  return img;
}

// The ground as the saver draws it, at its highest: its mesh splits cells
// along either diagonal, so the higher of the two.
double DrawnGroundTop(double x, double z, bool lowest) {
  using namespace world;
  double fc = (x + kSize / 2) / kCell, fr = (kSize / 2 - z) / kCell;
  int c = std::clamp(int(std::floor(fc)), 0, kColumns - 2);
  int r = std::clamp(int(std::floor(fr)), 0, kRows - 2);
  double u = std::clamp(fc - c, 0.0, 1.0), v = std::clamp(fr - r, 0.0, 1.0);
  auto y = [](int cc, int rr) { return double(float(TerrainHeight(ColumnX(cc), RowZ(rr)))); };
  double h00 = y(c, r), h10 = y(c + 1, r), h01 = y(c, r + 1), h11 = y(c + 1, r + 1);
  double a = u < v ? h00 + (h01 - h00) * v + (h11 - h01) * u : h00 + (h10 - h00) * u + (h11 - h10) * v;
  double b = u + v < 1 ? h00 + (h10 - h00) * u + (h01 - h00) * v : h11 + (h01 - h11) * (1 - u) + (h10 - h11) * (1 - v);
  return lowest ? std::min(a, b) : std::max(a, b);
}

// A disc laid over the ground as the saver draws it, a little above it (and
// below the grass's tops): the bare earth round the trunk's foot, or the
// crown's shade. Drawn before the leaves.
// With a heap, the disc's rings run evenly out from a hole and it rises by
// heap(x, z) over the ground.
Mesh GroundDisc(int material, V3 centre, double radius, double lift, const UvRect& uv, int around, int rings,
                const std::function<double(double, double)>& heap = nullptr, double hole = 0) {
  const Placement pl = OakFrame();
  ParamSurface ps;
  ps.n = around;
  ps.m = rings;
  ps.f = [&](double s, double t) {
    double a = -2 * kPi * s;
    double r = heap ? (t < 1e-9 ? 0.02 * radius : hole + (radius - hole) * t)
                    : radius * (t < 1e-9 ? 0.02 : 0.02 + 0.98 * std::sqrt(t));
    V3 m(centre.x + r * std::cos(a), 0, centre.z + r * std::sin(a));
    V3 w = pl.ToWorld(V3(m.x, kOakGround, m.z));
    m.y = pl.ToModel(V3(w.x, DrawnGroundTop(w.x, w.z, false) + lift, w.z)).y + (heap ? heap(m.x, m.z) : 0);
    return m;
  };
  Mesh d = Tessellate(ps, material);
  for (Vertex& v : d.verts) {
    v.u = uv.u0 + (uv.u1 - uv.u0) * (0.5 + 0.5 * (v.pos.x - centre.x) / radius);
    v.v = uv.v0 + (uv.v1 - uv.v0) * (0.5 + 0.5 * (v.pos.z - centre.z) / radius);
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
        // As many tiles round it as its parent has round the same girth where
        // it leaves, so that the bark does not change scale across their join.
        b.repeat = std::max(1.0, std::round(BarkRepeat(cand) * b.r0 / AxisRadius(cand, b.parentT)));
        break;
      }
    }
    frames.push_back(FrameTable(b, n0));
  }
  std::vector<V3> clusters;
  std::vector<double> clusterReach;
  Mesh cards = LeafCards(crown, 1, kOakHeight - 0.5, clusters, clusterReach);
  // Drawn wood other than branch i itself, its parent and its own branches
  // (roots and branches too thin for wood left out), and where its wood ends.
  auto otherWood = [&crown](size_t i, size_t j) {
    const Branch &b = crown.branches[i], &o = crown.branches[j];
    return !(j == i || o.root || int(j) == b.parentIdx || o.parentIdx == int(i) ||
             (o.level >= 1 && AxisRadius(o, 0) < 1.6));
  };
  auto woodEnd = [](const Branch& o) { return o.level == 0 ? 1.0 : TAtRadius(o, 1.6); };
  // How far a branch's axis over t0..t1 keeps clear of other drawn wood.
  auto gapFrom = [&crown, &otherWood, &woodEnd](size_t i, double t0, double t1) {
    const Branch& b = crown.branches[i];
    double gap = 1e9;
    for (size_t j = 0; j < crown.branches.size(); ++j) {
      const Branch& o = crown.branches[j];
      if (!otherWood(i, j)) continue;
      const double oEnd = woodEnd(o);
      for (int k = 0; k <= 12; ++k) {
        const double t = t0 + (t1 - t0) * k / 12;
        const V3 p = Curve(b, t);
        for (int m = 0; m <= 24; ++m) {
          const double u = oEnd * m / 24;
          gap = std::min(gap, Len(p - Curve(o, u)) - AxisRadius(b, t) - AxisRadius(o, u));
        }
      }
    }
    return gap;
  };
  // Where (from 0 up) a side branch first seems to cross other drawn wood
  // as some camera sees it, its own foot left out; 1 if it never does.
  std::vector<V3> views;
  {
    const std::vector<V3> cams = CameraPoints();
    for (size_t k = 0; k < cams.size(); k += std::max<size_t>(1, cams.size() / 16)) views.push_back(cams[k]);
  }
  auto seenCrossing = [&](size_t i, double t0, double t1) {
    const Branch& b = crown.branches[i];
    double first = 1;
    for (const V3& eye : views) {
      const V3 f = Norm(crown.centre - eye), r = Norm(Cross(V3(0, 1, 0), f)), u = Cross(f, r);
      auto at = [&](const V3& p, double& x, double& y) {
        const V3 d = p - eye;
        const double z = std::max(1.0, Dot(d, f));
        x = Dot(d, r) / z;
        y = Dot(d, u) / z;
        return z;
      };
      for (size_t j = 0; j < crown.branches.size(); ++j) {
        const Branch& o = crown.branches[j];
        if (!otherWood(i, j)) continue;
        const double oEnd = woodEnd(o);
        for (int k = 0; k <= 16; ++k) {
          const double t = t0 + (t1 - t0) * k / 16;
          if (t >= first) break;
          double bx, by;
          const double bz = at(Curve(b, t), bx, by);
          for (int m = 0; m <= 24; ++m) {
            const double uo = oEnd * m / 24;
            double ox, oy;
            const double oz = at(Curve(o, uo), ox, oy);
            if (std::hypot(bx - ox, by - oy) < AxisRadius(b, t) / bz + AxisRadius(o, uo) / oz) {
              first = std::min(first, t);
              break;
            }
          }
        }
      }
    }
    return first;
  };
  // Inside a cluster's mass, as its size goes.
  auto nearLeaves = [&clusters, &clusterReach](const V3& p) {
    for (size_t k = 0; k < clusters.size(); ++k)
      if (Len(clusters[k] - p) < clusterReach[k]) return true;
    return false;
  };
  uint32_t seed = 11;
  Rng twigRng(0x7a1);
  Mesh tubes;
  for (size_t i = 0; i < crown.branches.size(); ++i) {
    Branch& b = crown.branches[i];
    // The wood ends inside the leaves, before it grows too thin to show as
    // more than a hairline: the leaves hide where it would run on.
    // One too thin to show from its foot on (one that leaves its parent
    // beyond the parent's drawn wood) has no wood, only its leaves.
    if (b.level >= 1 && AxisRadius(b, 0) < 1.6) continue;
    const double tFrom = InCore(b) ? TAtRadius(b, kCoreRadius * 1.25) : 0;
    double tTo = b.level >= 1 ? std::min(1.0, std::max({tFrom + 0.1, TAtRadius(b, 1.6)})) : 1.0;
    const bool tube = !InCore(b) || AxisRadius(b, 1.0) < kCoreRadius;
    if (!tube) continue;
    if (b.level == 2) {
      // A side branch cut back to where it ends among leaves and runs clear
      // of other limbs; none is left that would reach across to another.
      const double skip = std::min(tTo, tFrom + (b.parentR + 2 * b.r0) / std::max(1.0, ArcTo(b, 1.0)));
      const double full = tTo;
      tTo = std::min(tTo, seenCrossing(i, skip, tTo) - 0.06);
      while (tTo > skip + 0.05 && (!nearLeaves(Curve(b, tTo)) || gapFrom(i, skip, tTo) < 1.5)) tTo -= 0.04;
      // Cut back by much, it would end thick, as a stub, and a short one
      // would stand out of its parent like a peg: none drawn then.
      if (tTo <= skip + 0.05 || tTo < tFrom + 0.7 * (full - tFrom) || ArcTo(b, tTo) - ArcTo(b, skip) < 30) {
        b.bare = true;
        continue;
      }
    }
    if (b.level == 1) {
      // A limb's fork ends inside the leaves at its end, cut back a little
      // where they do not reach so far.
      const double full = tTo;
      while (tTo > full - 0.15 && tTo > tFrom + 0.1 && !nearLeaves(Curve(b, tTo))) tTo -= 0.02;
      if (!nearLeaves(Curve(b, tTo))) tTo = full;
    }
    tubes.Append(Tube(b, frames[i], tFrom, tTo, InCore(b), seed++));
    if (b.level == 0) continue;
    // Near its end the wood divides into twigs that fan out into the leaves
    // round it, so that it ends in no single point; each kept only where it
    // ends among leaves.
    const double tw0 = tTo - 0.14 * (tTo - tFrom), rEnd = 0.5 * RadiusAt(b, tw0);
    const V3 T = Tangent(b, tw0);
    V3 side = Norm(Cross(T, V3(twigRng.Range(-1, 1), 1, twigRng.Range(-1, 1))));
    for (int k = 0; k < 3; ++k) {
      for (int attempt = 0; attempt < 3; ++attempt) {
        const double turn = 2 * kPi * (k + twigRng.Range(-0.2, 0.2)) / 3, spread = twigRng.Range(0.35, 0.65);
        const V3 out = side * std::cos(turn) + Cross(T, side) * std::sin(turn);
        const V3 dir = Norm(T * std::cos(spread) + out * std::sin(spread) + V3(0, 0.15, 0));
        Branch tw = Child(b, tw0, dir, twigRng.Range(16, 24), std::max(0.45, 0.75 * rEnd), 0.25, 3, twigRng, 0.1);
        if (!nearLeaves(Curve(tw, 1))) continue;
        tw.vStart = b.vStart + ArcTo(b, tw0) / kBarkAlong;
        tw.repeat = 1;
        tubes.Append(Tube(tw, FrameTable(tw, out), 0, 1, false, seed++));
        break;
      }
    }
  }
  Mesh wood = CoreMesh(crown.branches, frames, 3600);
  // A triangle that the surface's simplification folded over faces in: turned
  // to face out again, it shows no hole.
  for (FaceGroup& g : wood.groups)
    for (size_t k = 0; k + 2 < g.tris.size(); k += 3) {
      const Vertex &a = wood.verts[size_t(g.tris[k])], &b = wood.verts[size_t(g.tris[k + 1])], &c = wood.verts[size_t(g.tris[k + 2])];
      if (Dot(Cross(b.pos - a.pos, c.pos - a.pos), a.normal + b.normal + c.normal) < 0) std::swap(g.tris[k + 1], g.tris[k + 2]);
    }
  // The wood darker toward the ground, as if damp: its normals turned down.
  for (Vertex& v : wood.verts) {
    const double w = 0.45 * Smooth(kOakGround + 28, kOakGround - 2, v.pos.y);
    if (w > 0) v.normal = Norm(v.normal * (1 - w) + V3(0, -w, 0));
  }
  wood.Append(tubes);
  wood.name = "oak_wood";
  // The crown's shade first, the bare earth over it, then the leaves.
  const double shadeR = 0.92 * std::max(crown.radii.x, crown.radii.z);
  Mesh foliage = GroundDisc(1, V3(crown.centre.x, 0, crown.centre.z), shadeR, 0.8, CrownShadeUv(), 32, 6);
  // The soil heaped a little against the trunk's foot and the roots, so
  // that the wood goes down into it.
  auto heap = [&crown](double x, double z) {
    double d = 1e9;
    for (const Branch& b : crown.branches) {
      if (b.level != 0) continue;
      for (int k = 0; k <= 40; ++k) {
        const double t = k / 40.0;
        const V3 c = Curve(b, t);
        const double r = AxisRadius(b, t), ground = GroundBelow(c), dy = c.y - ground;
        if (std::fabs(dy) >= r) continue;
        d = std::min(d, std::hypot(x - c.x, z - c.z) - std::sqrt(r * r - dy * dy));
      }
    }
    const double rise = 2.4 * (0.4 + 1.2 * Fbm3(V3(x / 12.0, z / 12.0, 5), 2, 131));
    return rise * std::exp(-std::max(0.0, d) / 3.5);
  };
  foliage.Append(GroundDisc(1, V3(0, 0, 0), 128, 1.5, GroundShadeUv(), 56, 18, heap, 18));
  foliage.Append(cards);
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
  double glow = 0;  // the sun through it: yellower and lighter
};
struct Lobe {
  double x, y, r;
};
struct Cluster {
  std::vector<Lobe> lobes;   // the mass: a union of round lobes about the middle
  std::vector<Leaf> leaves;  // drawn in order, lower ones first
};
double Mass(const Cluster& c, double x, double y) {  // > 0 inside, 1 at a lobe's middle
  double m = -1;
  for (const Lobe& l : c.lobes) m = std::max(m, 1 - std::hypot(x - l.x, y - l.y) / l.r);
  return m;
}
// Where the gaps in the mass are filled with leaves further back.
constexpr double kBackFill = 0.12, kBackRagged = 0.18;

// Four kinds of mass, so that neighbouring clusters do not look alike: a
// round heap, a wide flat spray, a lopsided mass trailing off to one side and
// a loose group of small clumps with gaps between them.
Cluster LayCluster(int k) {
  Rng rng(0x0a4 + 97 * k);
  Cluster c;
  auto lobe = [&c](double x, double y, double r) {
    double over = std::max({30 - (x - r), (x + r) - 226, 30 - (y - r), (y + r) - 226, 0.0});
    c.lobes.push_back({x, y, r - over});
  };
  const double flip = k % 8 < 4 ? 1 : -1;  // the lopsided ones lean either way
  switch (k % 4) {
    case 0:
      lobe(128 + rng.Range(-6, 6), 132 + rng.Range(-6, 6), rng.Range(56, 64));
      for (int i = 0; i < 6; ++i) {
        double a = 2 * kPi * (i + rng.Range(0.0, 0.6)) / 6, d = rng.Range(40, 60);
        lobe(128 + std::cos(a) * d, 128 + std::sin(a) * d * 0.9, rng.Range(30, 46));
      }
      break;
    case 1:
      for (int i = 0; i < 5; ++i) {
        double x = 52 + 38 * i + rng.Range(-6, 6), mid = 1 - std::fabs(i - 2) / 2.5;
        lobe(x, 140 - 22 * mid + rng.Range(-8, 8), rng.Range(26, 34) + 14 * mid);
      }
      lobe(128 + rng.Range(-20, 20), 108, rng.Range(26, 32));
      break;
    case 2:
      lobe(128 - 32 * flip, 110 + rng.Range(-6, 6), rng.Range(54, 62));
      for (int i = 0; i < 3; ++i)
        lobe(128 - 32 * flip + flip * (48 + 36 * i), 130 + 22 * i + rng.Range(-6, 6), 40 - 8 * i + rng.Range(-3, 3));
      lobe(128 + 40 * flip, 74 + rng.Range(-6, 6), rng.Range(20, 26));
      break;
    default:
      for (int i = 0; i < 4; ++i) {
        double a = 2 * kPi * (i + rng.Range(-0.15, 0.15)) / 4 + 0.6, d = rng.Range(50, 64);
        double x = 128 + std::cos(a) * d, y = 128 + std::sin(a) * d * 0.85, r = rng.Range(28, 36);
        lobe(x, y, r);
        lobe(x + rng.Range(-1, 1) * r * 0.7, y + rng.Range(-1, 1) * r * 0.7, r * rng.Range(0.5, 0.7));
      }
      lobe(128, 128, rng.Range(16, 22));
      break;
  }
  // Small leaves all through the mass, pointing out of it; those near the
  // rim stand out past it and make its outline leafy.
  for (int tries = 0; tries < 6000 && c.leaves.size() < 240; ++tries) {
    double x = rng.Range(26, 230), y = rng.Range(26, 230);
    double m = Mass(c, x, y);
    if (m < 0.02) continue;
    Leaf lf;
    lf.x = x;
    lf.y = y;
    // Out of the mass near its rim, any way within it; short, so that seen
    // at a slant the mass does not pull out into long spikes.
    lf.ang = std::atan2(y - 128, x - 128) + rng.Range(-1, 1) * (1.0 + 1.2 * Smooth(0.1, 0.5, m));
    lf.len = rng.Range(15, 22);
    double tx = x + std::cos(lf.ang) * lf.len, ty = y + std::sin(lf.ang) * lf.len;
    // Well inside the cell, so that the card round the cluster never cuts a leaf.
    if (tx < 24 || ty < 24 || tx > kCell - 24 || ty > kCell - 24) continue;
    // Lit from above: the top of the mass bright, its underside dark, and each
    // lobe of it lit on its own top, so that the mass reads as clumps.
    const Lobe* own = &c.lobes[0];
    for (const Lobe& l : c.lobes)
      if (1 - std::hypot(x - l.x, y - l.y) / l.r > 1 - std::hypot(x - own->x, y - own->y) / own->r) own = &l;
    double lobeTop = std::clamp((own->y - y) / own->r, -1.0, 1.0);
    double inLobe = 1 - std::hypot(x - own->x, y - own->y) / own->r;  // low in the creases between lobes
    lf.light = rng.Range(0.87, 1.06) * (0.76 + 0.36 * Smooth(220, 40, y)) * (0.86 + 0.22 * lobeTop) *
               (0.8 + 0.2 * Smooth(0.0, 0.45, inLobe));
    // Here and there, more on the lobes' tops, a leaf with the sun through it.
    if (Hash3(int(x * 8), int(y * 8), k, 377) < 0.12 + 0.14 * Smooth(-0.2, 0.8, lobeTop))
      lf.glow = 0.3 + 0.35 * Hash3(int(x * 8), int(y * 8), k, 379);
    c.leaves.push_back(lf);
  }
  std::stable_sort(c.leaves.begin(), c.leaves.end(), [](const Leaf& a, const Leaf& b) { return a.y > b.y; });
  return c;
}

// A cluster: a lobed mass of small oak leaves, the lit top of it up the cell,
// the gaps deep within it filled with leaves further back in shade, its rim
// soft (alpha rising from the alpha test's threshold over a few texels, so it
// blends). Row k / 4 of the grid sets the tone.
void PaintCell(Image& atlas, int k) {
  const int x0 = (k % 4) * kCell, y0 = 1024 + (k / 4) * kCell;
  const int toneRow = k / 4;
  // Sunlit, light, mid and shadow greens (the shadow a little cooler). Bright, as the
  // scene lights its models dimly (about half their texture's tone): lit, the
  // crown comes near the tone of the meadow's round trees.
  const Rgba base[4] = {{168, 204, 70, 255}, {142, 182, 62, 255}, {116, 156, 62, 255}, {80, 114, 60, 255}};
  const Rgba tip[4] = {{214, 234, 104, 255}, {184, 214, 86, 255}, {148, 186, 80, 255}, {102, 136, 72, 255}};
  const Rgba glow[4] = {{236, 240, 120, 255}, {210, 228, 100, 255}, {176, 204, 84, 255}, {116, 148, 72, 255}};
  const Cluster cl = LayCluster(k);
  const std::vector<Leaf>& leaves = cl.leaves;
  auto mass = [&](double x, double y) { return Mass(cl, x, y); };
  std::vector<double> cover(size_t(kCell) * kCell, 0);
  std::vector<Rgba> col(size_t(kCell) * kCell, Rgba{0, 0, 0, 0});
  for (int py = 0; py < kCell; ++py)
    for (int px = 0; px < kCell; ++px) {
      double cv = 0, r = 0, gg = 0, bb = 0;
      for (int sy = 0; sy < 2; ++sy)
        for (int sx = 0; sx < 2; ++sx) {
          double X = px + 0.25 + 0.5 * sx, Y = py + 0.25 + 0.5 * sy;
          bool hit = false;
          Rgba c{};
          for (const Leaf& lf : leaves) {
            double dx = X - lf.x, dy = Y - lf.y;
            if (dx * dx + dy * dy > lf.len * lf.len) continue;
            double s = (dx * std::cos(lf.ang) + dy * std::sin(lf.ang)) / lf.len;
            double w = (-dx * std::sin(lf.ang) + dy * std::cos(lf.ang)) / lf.len;
            double hw = LeafHalfWidth(s);
            if (std::fabs(w) >= hw) continue;
            hit = true;
            double vein = Smooth(0.04, 0.0, std::fabs(w)) * Smooth(0.95, 0.5, s);
            double edge = Smooth(hw * 0.5, hw, std::fabs(w));
            double fold = w > 0 ? 1.0 : 0.9;  // the two halves catch the light apart
            c = Mix(base[toneRow], tip[toneRow], Smooth(0.1, 0.9, s));
            c = Shade(c, lf.light * fold * (1 - 0.2 * edge));
            c = Mix(c, Shade(tip[toneRow], 1.05), vein * 0.35);
            c = Mix(c, glow[toneRow], lf.glow * (1 - 0.5 * vein));
          }
          if (!hit) {
            // Leaves further back in the gaps of the mass, in shade.
            double m = mass(X, Y) + kBackRagged * (Fbm3(V3(X / 7.0, Y / 7.0, k), 2, 105) - 0.5);
            if (m > kBackFill) {
              hit = true;
              double f = 0.55 + 0.18 * Fbm3(V3(X / 3.0, Y / 3.0, k), 2, 107) + 0.12 * Smooth(200, 60, Y);
              c = Shade(Mix(base[toneRow], tip[toneRow], 0.25), f);
            }
          }
          if (hit) {
            cv += 0.25;
            r += c.r;
            gg += c.g;
            bb += c.b;
          }
        }
      size_t i = size_t(py) * kCell + px;
      cover[i] = cv;
      if (cv > 0) col[i] = Rgba{uint8_t(r / (cv * 4)), uint8_t(gg / (cv * 4)), uint8_t(bb / (cv * 4)), 255};
    }
  // The soft rim: alpha from the cover blurred over a few texels, starting at
  // the alpha test's threshold; texels just outside take their neighbours'
  // colour, so the rim blends into what lies behind without a dark line.
  const int R = 2;
  for (int py = 0; py < kCell; ++py)
    for (int px = 0; px < kCell; ++px) {
      double sum = 0, w = 0, r = 0, gg = 0, bb = 0, cw = 0;
      for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx) {
          int x = px + dx, y = py + dy;
          double kw = 1.0 / (1 + dx * dx + dy * dy);
          w += kw;
          if (x < 0 || y < 0 || x >= kCell || y >= kCell) continue;
          size_t j = size_t(y) * kCell + x;
          sum += kw * cover[j];
          if (cover[j] > 0) {
            r += kw * cover[j] * col[j].r;
            gg += kw * cover[j] * col[j].g;
            bb += kw * cover[j] * col[j].b;
            cw += kw * cover[j];
          }
        }
      double blur = sum / w;
      size_t i = size_t(py) * kCell + px;
      double own = blur;
      Rgba c = cover[i] >= 1 ? col[i] : (cw > 0 ? Rgba{uint8_t(r / cw), uint8_t(gg / cw), uint8_t(bb / cw), 255} : Rgba{});
      double a = own < 0.35 ? 0 : (48 + 207 * Smooth(0.35, 0.75, own)) / 255;
      // Darker toward the rim, so that where it blends with the sky it does
      // not draw a pale line.
      if (a > 0 && a < 1) c = Shade(c, 0.8 + 0.2 * a);
      c.a = uint8_t(std::lround(a * 255));
      if (c.a == 0) c = Shade(Rgba{base[toneRow].r, base[toneRow].g, base[toneRow].b, 0}, 0.5);  // dark where filtering blends it in
      atlas.At(x0 + px, y0 + py) = c;
    }
}

// A star-shaped outline round everything a cluster's cell paints (its
// leaves, its filled mass and the soft rim round them), so that the card
// carries little that is clear: the clear parts of a card still hide what is
// drawn behind it later. Its middle first, then its corners round it.
std::vector<ClusterCorner> Outline(int k) {
  const Cluster cl = LayCluster(k);
  std::vector<std::pair<double, double>> pts;
  for (const Leaf& lf : cl.leaves)
    for (double s : {0.2, 0.4, 0.55, 0.7, 0.85, 1.0})
      for (int side : {-1, 1}) {
        double w = side * LeafHalfWidth(std::min(s, 0.999));
        double c = std::cos(lf.ang), sn = std::sin(lf.ang);
        pts.push_back({lf.x + (c * s - sn * w) * lf.len, lf.y + (sn * s + c * w) * lf.len});
      }
  for (const Lobe& l : cl.lobes) {
    double r = l.r * (1 - kBackFill + kBackRagged / 2);
    for (int i = 0; i < 32; ++i)
      pts.push_back({l.x + r * std::cos(2 * kPi * i / 32), l.y + r * std::sin(2 * kPi * i / 32)});
  }
  const double margin = 2;  // the soft rim
  // The farthest the content reaches in each of n sectors round its middle;
  // each corner far enough out that the edge between two corners clears
  // the content of the sector between them.
  double cx = 0, cy = 0;
  for (auto& p : pts) {
    cx += p.first;
    cy += p.second;
  }
  cx /= double(pts.size());
  cy /= double(pts.size());
  const int n = 10;
  std::vector<double> reach(n, 8.0);
  for (auto& p : pts) {
    double a = std::atan2(p.second - cy, p.first - cx);
    if (a < 0) a += 2 * kPi;
    int j = std::min(n - 1, int(a / (2 * kPi) * n));
    reach[size_t(j)] = std::max(reach[size_t(j)], std::hypot(p.first - cx, p.second - cy));
  }
  const int x0 = (k % 4) * kCell, y0 = 1024 + (k / 4) * kCell;
  auto corner = [&](double x, double y) {
    return ClusterCorner{(x - 128) / 128, (128 - y) / 128, (x0 + x) / kAtlasWidth, (y0 + y) / kAtlasHeight};
  };
  std::vector<ClusterCorner> out = {corner(cx, cy)};
  for (int i = 0; i < n; ++i) {
    double r = std::max(reach[size_t(i)], reach[size_t((i + n - 1) % n)]) / std::cos(kPi / n) + margin;
    double a = 2 * kPi * i / n;
    out.push_back(corner(std::clamp(cx + r * std::cos(a), 4.0, kCell - 4.0), std::clamp(cy + r * std::sin(a), 4.0, kCell - 4.0)));
  }
  return out;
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
      // Moss thickest against the wood (the soil heaped at the trunk's foot).
      double moss = Smooth(0.5, 0.7, Fbm3(V3(px / 18.0, py / 18.0, 5), 3, 93) + 0.12 * Smooth(0.45, 0.2, r));
      double litter = Smooth(0.6, 0.7, Fbm3(V3(px / 4.0, py / 4.0, 7), 2, 95)) * Smooth(0.2, 0.4, r);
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

// The crown's shade on the ground, seen from above: dark over most of the
// disc, dappled where the sun comes through the gaps, fading out softly
// toward its rim, where the patches of light grow.
void PaintCrownShade(Image& atlas, int k) {
  const int x0 = (k % 4) * kCell, y0 = 1024 + (k / 4) * kCell;
  const double c = kCell / 2.0, inner = kCell / 2.0 - 6;
  for (int py = 0; py < kCell; ++py)
    for (int px = 0; px < kCell; ++px) {
      double dx = (px + 0.5 - c) / inner, dy = (py + 0.5 - c) / inner;
      double r = std::hypot(dx, dy);
      double ang = std::atan2(dy, dx);
      double ragged = 0.12 * (Fbm3(V3(std::cos(ang) * 3, std::sin(ang) * 3, 2), 3, 111) - 0.5);
      double dapple = Fbm3(V3(px / 9.0, py / 9.0, 4), 3, 113);
      double body = 1 - Smooth(0.55, 0.97, r + ragged);
      double a = 0.68 * body * (0.78 + 0.3 * Smooth(0.35, 0.7, dapple));
      // Sun flecks: soft holes through the shade, more toward the rim.
      const double fleck = 0.74 - 0.12 * r;
      a *= 1 - 0.65 * Smooth(fleck - 0.05, fleck + 0.05, dapple);
      Rgba col{18, 26, 22, uint8_t(std::lround(Clamp01(a) * 255))};
      atlas.At(x0 + px, y0 + py) = col;
    }
}

}  // namespace

UvRect LeafClusterUv(int k) { return CellUv(k); }
std::vector<ClusterCorner> LeafClusterOutline(int k) { return Outline(k); }
UvRect GroundShadeUv() { return CellUv(kLeafClusters); }
UvRect CrownShadeUv() { return CellUv(kLeafClusters + 1); }

void PaintLeaves(Image& atlas) {
  for (int k = 0; k < kLeafClusters; ++k) PaintCell(atlas, k);
  PaintShade(atlas, kLeafClusters);
  PaintCrownShade(atlas, kLeafClusters + 1);
}

}  // namespace model
}  // namespace media
