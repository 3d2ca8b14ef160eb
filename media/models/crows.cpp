// The three crows on a carrion crow's proportions: an implicit body with the
// folded wings shaped into its flanks, spread wings of a thick covert edge over
// layered flight-feather cards (folded away inside the body when the bird sits),
// a fanned tail of twelve feathers rooted under the coverts, slim scaled legs
// with jointed, clawed toes that grip the perches and tuck away in flight; 39 bones each (and one for the ground
// bird's shadow), and their six clips: glide in and land, caw, peck, hop,
// stretch, take off and leave.
#include <algorithm>
#include <cmath>

#include "common/images.h"
#include "common/media_gen.h"
#include "models/foliage.h"
#include "models/hair.h"
#include "models/model_kit.h"
#include "models/scene_layout.h"

namespace media {
namespace model {
namespace {

double Sq(double x) { return x * x; }

enum Tag { kFeather, kBeak, kEye, kLeg, kWingFold, kTagCount };
// Per wing: arm, forearm, hand; the tertials' and secondaries' tips; a bone
// for each primary.
enum WingPart { kHum, kFore, kHand, kTer, kSec, kPrim0 };
constexpr int kPrimaries = 10;
constexpr int kPrimaryGroups = kPrimaries;  // a bone each, so that they fold flat along the hand
constexpr int kWingBones = kPrim0 + kPrimaryGroups;
enum BirdBone { kBody, kNeck, kHead, kBeak2, kTail, kWingL, kWingR = kWingL + kWingBones,
                kLegL = kWingR + kWingBones, kLegR, kToeL, kToeR, kBirdBones };
int Wing(int side, int part) { return (side ? kWingR : kWingL) + part; }

// ---- one bird, in its bind frame ---------------------------------------------
//
// Body level and facing +z, left side toward +x, feet at y 0, wings spread
// level (the pose every clip starts from is computed by BirdBones).

constexpr double kShoulderY = 7.9;
constexpr double kWingAttack = 10;  // spread wings' leading edge raised (degrees)
const V3 kShoulder(1.7, kShoulderY, 2.2), kElbow(6.0, kShoulderY, 1.0), kWrist(11.0, kShoulderY, 1.9);
constexpr double kHandTip = 16.2;

Skeleton BirdSkeleton() {
  Skeleton s;
  s.Add("body", -1, V3(0, 6.4, 0));
  s.Add("neck", kBody, V3(0, 7.9, 3.8));
  s.Add("head", kNeck, V3(0, 8.8, 6.2));
  s.Add("beak", kHead, V3(0, 8.55, 8.0));
  s.Add("tail", kBody, V3(0, 6.3, -4.6));
  for (int side = 0; side < 2; ++side) {
    double sx = side ? -1 : 1;
    const char* n = side ? "_r" : "_l";
    auto m = [sx](V3 p) { return V3(p.x * sx, p.y, p.z); };
    int hum = s.Add(std::string("hum") + n, kBody, m(kShoulder));
    int fore = s.Add(std::string("fore") + n, hum, m(kElbow));
    int hand = s.Add(std::string("hand") + n, fore, m(kWrist));
    s.Add(std::string("ter") + n, hum, m(kShoulder));
    s.Add(std::string("sec") + n, fore, m(kElbow));
    for (int k = 0; k < kPrimaryGroups; ++k) s.Add("prim" + std::to_string(k) + n, hand, m(kWrist));
  }
  s.Add("leg_l", kBody, V3(1.25, 4.6, 0.6));
  s.Add("leg_r", kBody, V3(-1.25, 4.6, 0.6));
  s.Add("toe_l", kLegL, V3(1.25, 0.32, 1.0));
  s.Add("toe_r", kLegR, V3(-1.25, 0.32, 1.0));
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
  // Torso, the breast bulging forward and down, the mantle, and the rump
  // narrowing into the coverts above and below the tail's root.
  ell(V3(0, 6.35, -0.4), V3(2.3, 2.35, 4.5), kBody, 0);
  ell(V3(0, 5.9, 2.5), V3(2.6, 2.3, 2.35), kBody, 1.4);
  ell(V3(0, 7.55, 0.6), V3(1.85, 1.15, 3.4), kBody, 1.6);
  cone(V3(0, 6.2, -3.0), 2.0, V3(0, 6.35, -5.4), 0.95, kBody, 1.4);
  // The tail's coverts: above, short; below, longer and deep, so that the
  // tail leaves the body as a wedge.
  ell(V3(0, 6.45, -5.3), V3(1.25, 0.38, 2.5), kTail, 1.4);
  ell(V3(0, 5.8, -5.5), V3(1.3, 0.75, 2.6), kTail, 1.0);
  // The folded wings along the flanks in three layers: the lesser coverts at
  // the shoulder, the secondaries' block, the primaries narrowing back over
  // the tail's root; blended enough that in flight they read as the flank.
  for (int sx : {1, -1}) {
    ell(V3(2.15 * sx, 7.25, 1.3), V3(0.7, 1.3, 2.3), kBody, 0.75, AxisAngle(V3(1, 0, 0), Rad(-8)), kWingFold);
    // (its lower edge tucked in toward the belly, so that from the front the
    // body narrows below the shoulders)
    ell(V3(2.2 * sx, 6.8, -1.3), V3(0.6, 1.8, 4.0), kBody, 0.45,
        AxisAngle(V3(0, 0, 1), Rad(-10 * sx)) * AxisAngle(V3(1, 0, 0), Rad(-5)), kWingFold);
    ell(V3(1.85 * sx, 6.6, -4.1), V3(0.5, 1.1, 2.4), kBody, 1.0, AxisAngle(V3(1, 0, 0), Rad(-3)), kWingFold);
    // The primaries' tips, crossing over the tail's root (on the tail's bone,
    // which they lie on).
    cone(V3(1.45 * sx, 7.1, -3.4), 0.45, V3(-0.3 * sx, 6.8, -7.3), 0.2, kTail, 0.35, kWingFold, 1.3);
  }
  // Neck, narrower than the head; the head rounded with a flattish crown and a
  // steep forehead over the stout bill; the lower mandible on its own bone.
  cone(V3(0, 7.3, 3.3), 1.45, V3(0, 8.4, 5.5), 1.25, kNeck, 0.9);
  ell(V3(0, 8.95, 6.45), V3(1.62, 1.4, 1.72), kHead, 0.45);
  ell(V3(0, 9.7, 6.5), V3(1.0, 0.78, 1.45), kHead, 0.4);
  ell(V3(0, 9.25, 7.55), V3(1.1, 1.05, 0.85), kHead, 0.3);
  // Upper mandible: deep at the base, the culmen curving down over the tip.
  // Narrow across, so that from the front it is a tall wedge, the culmen a
  // sharp ridge along its top.
  // (tapering evenly over its length to a fine, slightly hooked point)
  cone(V3(0, 9.0, 7.9), 0.57, V3(0, 8.98, 9.5), 0.36, kHead, 0.3, kBeak, 0.72);
  cone(V3(0, 8.98, 9.5), 0.34, V3(0, 8.87, 10.6), 0.17, kHead, 0.2, kBeak, 0.62);
  cone(V3(0, 8.87, 10.6), 0.17, V3(0, 8.48, 11.55), 0.03, kHead, 0.1, kBeak, 0.66);
  cone(V3(0, 9.33, 7.95), 0.26, V3(0, 9.14, 10.0), 0.12, kHead, 0.25, kBeak, 0.5);
  cone(V3(0, 8.56, 7.9), 0.43, V3(0, 8.47, 9.8), 0.24, kBeak2, 0.25, kBeak, 0.78);
  cone(V3(0, 8.47, 9.8), 0.22, V3(0, 8.5, 11.1), 0.04, kBeak2, 0.15, kBeak, 0.7);
  // A slight brow over each eye.
  for (int sx : {1, -1}) ell(V3(0.72 * sx, 9.78, 7.15), V3(0.5, 0.28, 0.6), kHead, 0.35);
  for (int sx : {1, -1}) ell(V3(1.06 * sx, 9.25, 7.1), V3(0.3, 0.32, 0.32), kHead, 0.1, Quat(), kEye);
  // The belly rounded down between the thighs, so that from the front the body
  // ends in one curve rather than a flat edge.
  ell(V3(0, 4.55, 0.9), V3(1.45, 0.95, 1.9), kBody, 0.9);
  // Feathered thighs, the "trousers" reaching down over the top of the tarsus
  // (the bare legs and toes are tubes of their own, see LegMesh).
  for (int sx : {1, -1}) {
    int leg = sx > 0 ? kLegL : kLegR;
    ell(V3(1.2 * sx, 4.2, 0.55), V3(0.9, 1.5, 1.15), leg, 1.0);
    cone(V3(1.22 * sx, 3.55, 0.68), 0.55, V3(1.18 * sx, 2.2, 0.85), 0.36, leg, 0.8);
  }
  return s;
}

// ---- wings ---------------------------------------------------------------

// Leading edge, depth of the covert edge behind it, and thickness along the span.
// The leading edge bows forward toward the wrist.
double WingLe(double x) {
  const double wrist = 0.5 * std::exp(-Sq((x - 9.5) / 2.2));
  return wrist + (x < kWrist.x ? 3.3 - 0.06 * (x - 1.3) : 2.7 - 0.17 * (x - kWrist.x));
}
double WingChord(double x) { return x < kWrist.x ? 4.2 - 0.18 * (x - 1.3) : 2.4 - 0.22 * (x - kWrist.x); }
double WingThick(double x) { return x < kWrist.x ? 1.1 - 0.035 * (x - 1.3) : 0.76 - 0.085 * (x - kWrist.x); }
double WingY(double x) { return kShoulderY + 0.03 * (x - 1.3); }

// Weights along the arm: humerus, forearm, hand, the root shared with the body.
std::vector<std::pair<int, double>> ArmWeights(int side, double x) {
  double body = 1 - Smooth(1.4, 2.8, x);
  double fore = Smooth(4.8, 7.2, x) * (1 - Smooth(10.2, 11.8, x)), hand = Smooth(10.2, 11.8, x);
  double hum = std::max(0.0, 1 - fore - hand);
  std::vector<std::pair<int, double>> w = {{kBody, body}, {Wing(side, 0), hum * (1 - body)},
                                           {Wing(side, 1), fore * (1 - body)}, {Wing(side, 2), hand * (1 - body)}};
  std::sort(w.begin(), w.end(), [](auto& a, auto& b) { return a.second > b.second; });
  while (!w.empty() && w.back().second < 0.02) w.pop_back();
  if (w.size() > 3) w.resize(3);
  double s = 0;
  for (auto& q : w) s += q.second;
  for (auto& q : w) q.second /= s;
  return w;
}

// A feather card row between its root (on the arm) and its tip (on the tip's
// bone): the weights shift from one to the other along the feather.
std::vector<std::pair<int, double>> AlongFeather(std::vector<std::pair<int, double>> root, int tipBone, double t) {
  for (auto& w : root) w.second *= 1 - t;
  bool found = false;
  for (auto& w : root)
    if (w.first == tipBone) {
      w.second += t;
      found = true;
    }
  if (!found) root.push_back({tipBone, t});
  std::sort(root.begin(), root.end(), [](auto& a, auto& b) { return a.second > b.second; });
  while (root.size() > 1 && root.back().second < 0.02) root.pop_back();
  if (root.size() > 3) root.resize(3);
  double s = 0;
  for (auto& w : root) s += w.second;
  for (auto& w : root) w.second /= s;
  return root;
}

// Texture rectangles of the bird (pixels of the shared texture).
struct Rect {
  double x0, y0, x1, y1;
  double U(double f) const { return (x0 + (x1 - x0) * f) / kAtlasWidth; }
  double V(double f) const { return (y0 + (y1 - y0) * f) / kAtlasHeight; }
};
const Rect kBodyRect{8, 8, 504, 504};
const Rect kCovertRect{520, 8, 1016, 184};     // the wing's thick edge: top half, then underside
const Rect kGreaterRect{520, 196, 1016, 248};  // greater coverts over the secondaries
const Rect kSecRect{520, 264, 1016, 504};      // secondaries, root at the top
const Rect kPrimRect{8, 520, 504, 760};        // primaries, root at the top
const Rect kTailRect{8, 776, 504, 1016};       // tail feathers, root at the top

// Body side projection (bind frame): u along z, v down y (past the tail
// coverts' ends, so that no part of the body maps outside its rectangle).
constexpr double kBz0 = -8.6, kBz1 = 12.0, kBy0 = 12.5, kBy1 = -0.5;

// The back and rump seen from above, mapped into the body rectangle's empty
// corner over the back's outline in the side projection (which would smear
// them): u along z as there, v across x.
constexpr double kTopZ1 = 3.3, kTopHalfX = 2.7, kTopY0 = 12.5, kTopY1 = 9.05;
double TopV(double x) {
  const double ys = kTopY0 + (kTopY1 - kTopY0) * (kTopHalfX - x) / (2 * kTopHalfX);
  return kBodyRect.V((ys - kBy0) / (kBy1 - kBy0));
}

// Which of the body's triangles face up on the back and rump (the surface's
// own normal there, from the implicit shape).
std::vector<char> BackFaces(const Mesh& body, const Sdf& sdf) {
  std::vector<char> back;
  for (const FaceGroup& g : body.groups)
    for (size_t i = 0; i + 2 < g.tris.size(); i += 3) {
      const V3 c = (body.verts[g.tris[i]].pos + body.verts[g.tris[i + 1]].pos + body.verts[g.tris[i + 2]].pos) * (1.0 / 3);
      double zMax = -1e9, xMax = 0;
      for (int k = 0; k < 3; ++k) {
        zMax = std::max(zMax, body.verts[g.tris[i + k]].pos.z);
        xMax = std::max(xMax, std::fabs(body.verts[g.tris[i + k]].pos.x));
      }
      const V3 n = Norm(sdf.Gradient(c, 0.05));
      back.push_back(n.y > 0.5 && zMax < kTopZ1 && xMax < kTopHalfX && c.y > 5.0);
    }
  return back;
}

// The body's texture coordinates: the side projection, the back's triangles
// on vertices of their own mapped from above.
void MapBody(Mesh& body, const Sdf& sdf) {
  const std::vector<char> back = BackFaces(body, sdf);
  for (Vertex& v : body.verts) {
    v.u = kBodyRect.U((v.pos.z - kBz0) / (kBz1 - kBz0));
    v.v = kBodyRect.V((v.pos.y - kBy0) / (kBy1 - kBy0));
  }
  std::vector<int> topCopy(body.verts.size(), -1);
  size_t t = 0;
  for (FaceGroup& g : body.groups)
    for (size_t i = 0; i + 2 < g.tris.size(); i += 3, ++t) {
      if (!back[t]) continue;
      for (int k = 0; k < 3; ++k) {
        int& idx = g.tris[i + k];
        if (topCopy[idx] < 0) {
          Vertex v = body.verts[idx];
          v.v = TopV(v.pos.x);
          topCopy[idx] = int(body.verts.size());
          body.verts.push_back(v);
        }
        idx = topCopy[idx];
      }
    }
}

// The wing's thick edge over the arm: an airfoil of coverts from the shoulder
// to the hand's tip, closed, mapped top then underside.
Mesh ArmMesh(int side) {
  const double sx = side ? -1 : 1;
  ParamSurface ps;
  ps.n = 14;
  ps.m = 14;
  const double x0 = 0.9, x1 = kHandTip;  // the root deep in the body, so that no gap opens as it turns
  ps.f = [=](double s, double t) {
    double x = x0 + (x1 - x0) * t;
    bool top = s < 0.5;
    double xi = top ? 2 * s : 2 * (1 - s);
    double a = 2.6 * std::sqrt(xi) * (1 - xi);
    double th = std::max(0.25, WingThick(x));
    double y = WingY(x) + (top ? th * a : -0.7 * th * a);
    double z = WingLe(x) - xi * std::max(0.25, WingChord(x));
    return V3(sx * x, y, z);
  };
  ps.flip = side == 1;
  Mesh m = Tessellate(ps, 0);
  for (Vertex& v : m.verts) {
    double x = std::fabs(v.pos.x);
    double xi = Clamp01((WingLe(x) - v.pos.z) / std::max(0.25, WingChord(x)));
    bool top = v.pos.y >= WingY(x);
    v.u = kCovertRect.U((x - x0) / (x1 - x0));
    v.v = kCovertRect.V(top ? 0.5 * xi : 1 - 0.5 * xi);
    v.weights = ArmWeights(side, x);
  }
  return m;
}

// A feather card: a grid of columns (s) and rows (t, root to tip) placed by
// at(s, t), both faces, the lighting normal straight up, texture s across and t
// along the rectangle. The cards are opaque to their edges: their outline (the
// rounded tips, the notches between feathers) is in the geometry, so that no
// transparent texel hides what lies behind it.
Mesh FeatherCard(const std::vector<double>& cols, const std::vector<double>& rows,
                 const std::function<V3(double s, double t)>& at, const Rect& rect,
                 const std::function<std::vector<std::pair<int, double>>(double s, double t)>& weights) {
  Mesh m;
  for (double t : rows)
    for (double s : cols) {
      Vertex v;
      v.pos = at(s, t);
      v.normal = V3(0, 1, 0);
      v.u = rect.U(s);
      v.v = rect.V(t);
      v.weights = weights(s, t);
      m.verts.push_back(v);
    }
  FaceGroup g{0, {}};
  const int row = int(cols.size()), ns = row - 1, nt = int(rows.size()) - 1;
  for (int face = 0; face < 2; ++face)
    for (int j = 0; j < nt; ++j)
      for (int i = 0; i < ns; ++i) {
        int a = j * row + i, b = a + 1, c = a + row + 1, d = a + row;
        if (face == 0)
          g.tris.insert(g.tris.end(), {a, b, c, a, c, d});
        else
          g.tris.insert(g.tris.end(), {a, c, b, a, d, c});
      }
  m.groups.push_back(g);
  return m;
}

std::vector<double> Steps(int n) {
  std::vector<double> v(n + 1);
  for (int i = 0; i <= n; ++i) v[i] = double(i) / n;
  return v;
}

// Columns for a card covering the share f0..f1 of a row of count feathers: one
// at each feather's middle and one at each edge between two, so that the
// trailing edge can step in between the tips.
std::vector<double> FeatherColumns(double f0, double f1, int count) {
  std::vector<double> c;
  for (int h = int(std::ceil(f0 * count * 2 + 1e-6)); h < f1 * count * 2 - 1e-6; ++h) c.push_back(h / (2.0 * count));
  c.insert(c.begin(), f0);
  c.push_back(f1);
  for (double& x : c) x = (x - f0) / (f1 - f0);
  return c;
}
// How far a feather reaches at the share f of its row: the full length at its
// middle, a little less at the edge it shares with the next.
double TipStep(double f, int count, double notch) {
  const double a = f * count - std::floor(f * count);
  return 1 - notch * Sq(std::cos(kPi * a));
}

// A single feather's outline along it (share of its full width): the vane full
// to near the tip, then rounded; an emarginated primary narrows once to its
// finger.
const std::vector<double> kFeatherRows = {0, 0.45, 0.78, 0.92, 1.0};
double FeatherWidth(double t, double finger) {
  double w = 0.85 + 0.25 * t;
  if (finger > 0) w *= 1 - 0.28 * finger * Smooth(0.45, 0.72, t);
  if (t > 0.9) w *= t > 0.99 ? 0.5 : 0.88;
  return w;
}

constexpr double kSecX0 = 1.9, kSecX1 = 11.3, kSecSplit = 6.0;
// Shorter at the body, longest from mid-arm to the wrist, where the chord is widest.
double SecLength(double x) { return 7.0 + 1.8 * Smooth(2.0, 6.0, x) - 0.2 * Smooth(9.0, 11.3, x); }
double PrimRootX(double s) { return kWrist.x + (kHandTip - 0.4 - kWrist.x) * s; }
// The inner four primaries lie close, filling the chord behind the wrist; the
// outer six spread as the fingers. (s = (k + 0.5) / count for primary k.)
V3 PrimDir(double s) {
  static const double kAngle[kPrimaries] = {-80, -69, -58, -47, -36, -27, -19, -12, -5, 1};
  const int k = std::clamp(int(s * kPrimaries), 0, kPrimaries - 1);
  const double ang = Rad(kAngle[k]);
  return V3(std::cos(ang), 0, std::sin(ang));
}
// The outermost primary short, the next ones longest: a rounded wing tip.
double PrimLength(double s) {
  static const double kExtra[kPrimaries] = {0, 0, 0, 0, 0.2, 0.5, 0.4, 0.1, -0.5, -1.6};
  const int k = std::clamp(int(s * kPrimaries), 0, kPrimaries - 1);
  return 6.4 + 3.0 * std::sin(kPi * std::min(1.0, s * 0.8 + 0.15)) + kExtra[k];
}
// A point of the primaries' fan (left wing, bind frame).
V3 PrimAt(double s, double t) {
  double x = PrimRootX(s);
  V3 root(x, WingY(x) - 0.05, WingLe(x) - 0.6 * WingChord(x));
  return root + PrimDir(s) * (PrimLength(s) * t) + V3(0, -0.3 * t * t, 0);
}

// Tertials and secondaries under the covert edge, the greater coverts over their
// roots, and the primaries one by one; the tips ride on their own bones so
// that the wing can fold. The flight feathers curve down toward the trailing
// edge (the wing's camber) and their vanes down from the shaft.
constexpr int kSecCount = 13;
Mesh WingCards(int side) {
  const double sx = side ? -1 : 1;
  auto mirror = [sx](V3 p) { return V3(sx * p.x, p.y, p.z); };
  auto share = [](double x) { return (x - kSecX0) / (kSecX1 - kSecX0); };
  Mesh out;
  for (int part : {kTer, kSec}) {
    // The two blocks overlap at the elbow, so that no gap opens between them as the arm bends.
    const double x0 = part == kTer ? kSecX0 : kSecSplit - 0.7, x1 = part == kTer ? kSecSplit + 0.4 : kSecX1;
    const double f0 = share(x0), f1 = share(x1);
    Rect r{kSecRect.x0 + (kSecRect.x1 - kSecRect.x0) * f0, kSecRect.y0, kSecRect.x0 + (kSecRect.x1 - kSecRect.x0) * f1,
           kSecRect.y1};
    auto at = [=](double s, double t) {
      const double x = x0 + (x1 - x0) * s;
      const double zr = WingLe(x) - 0.55 * WingChord(x);
      // One smooth trailing edge, scalloped by the rounded tips.
      // (each feather a little longer or shorter than its neighbours)
      const int feather = std::clamp(int(std::floor(share(x) * kSecCount)), 0, kSecCount - 1);
      const double uneven = 0.95 + 0.07 * Hash3(feather, side, 0, 97);
      const double len = SecLength(x) * (t > 0.99 ? TipStep(share(x), kSecCount, 0.05) * uneven : 1);
      const double over = part == kTer ? 0.05 : 0;  // the tertials lie over the secondaries' first feathers
      return mirror(V3(x, WingY(x) - 0.06 + over - 1.35 * t * t, zr - len * t));
    };
    auto weights = [=](double s, double t) {
      return AlongFeather(ArmWeights(side, x0 + (x1 - x0) * s), Wing(side, part), t);
    };
    // The inner half, and the tips with columns at quarter feathers, which round them.
    out.Append(FeatherCard(FeatherColumns(f0, f1, kSecCount), {0, 0.55}, at, r, weights));
    out.Append(FeatherCard(FeatherColumns(f0, f1, 2 * kSecCount), {0.55, 1}, at, r, weights));
  }
  for (int part : {kTer, kSec}) {
    const double x0 = part == kTer ? kSecX0 + 0.3 : kSecSplit, x1 = part == kTer ? kSecSplit : kSecX1;
    const double f0 = share(x0), f1 = share(x1);
    Rect r{kGreaterRect.x0 + (kGreaterRect.x1 - kGreaterRect.x0) * f0, kGreaterRect.y0,
           kGreaterRect.x0 + (kGreaterRect.x1 - kGreaterRect.x0) * f1, kGreaterRect.y1};
    out.Append(FeatherCard(
        FeatherColumns(f0, f1, kSecCount), {0, 1},
        [=](double s, double t) {
          const double x = x0 + (x1 - x0) * s;
          const double zr = WingLe(x) - 0.8 * WingChord(x);
          const double len = 1.9 * (t > 0.5 ? TipStep(share(x), kSecCount, 0.18) : 1);
          return mirror(V3(x, WingY(x) + 0.1 - 0.16 * t, zr - len * t));
        },
        r, [=](double s, double t) { return AlongFeather(ArmWeights(side, x0 + (x1 - x0) * s), Wing(side, part), 0.3 * t); }));
  }
  // The primaries one by one, each a little above the one inside it and
  // turned on its shaft, so that the hand's fan has depth and the fingers part.
  for (int k = 0; k < kPrimaries; ++k) {
    const double sk = (k + 0.5) / kPrimaries;
    const int group = k * kPrimaryGroups / kPrimaries;
    const V3 dir = PrimDir(sk), root = PrimAt(sk, 0) + V3(0, 0.02 * k - 0.1, 0);
    // The inner primaries overlap their neighbours; the outer ones part as fingers.
    // (the outer five narrowed deeply to their tips, so that the slots between them show)
    const double len = PrimLength(sk), width = k < 4 ? 2.3 : 2.2 - 0.05 * (k - 4), finger = k >= 5 ? 1.7 : k == 4 ? 1 : 0;
    const V3 across = Norm(Cross(V3(0, 1, 0), dir) + V3(0, 0.04, 0));  // trailing vane a little lower
    Rect r{kPrimRect.x0 + (kPrimRect.x1 - kPrimRect.x0) * k / kPrimaries, kPrimRect.y0,
           kPrimRect.x0 + (kPrimRect.x1 - kPrimRect.x0) * (k + 1) / kPrimaries, kPrimRect.y1};
    out.Append(FeatherCard(
        {0, 0.45, 1}, kFeatherRows,
        [=](double s, double t) {
          const double w = width * FeatherWidth(t, finger), e = std::fabs(2 * s - 1);
          V3 p = root + dir * (len * t) + V3(0, -0.6 * t * t - 0.1 * t * k / kPrimaries - 0.1 * w * e, 0);
          return mirror(p + across * ((s - 0.45) * w));
        },
        r,
        [=](double, double t) {
          return AlongFeather(ArmWeights(side, PrimRootX(sk)), Wing(side, kPrim0 + group), t);
        }));
  }
  return out;
}

// The tail: twelve feathers rooted under the coverts, closed into a narrow
// fan that stacks in a shallow vee, the middle pair on top and the outer ones
// stepping down under them; the outer feathers shorter, which rounds the end.
Mesh TailCards() {
  Mesh out;
  const int n = 12;
  for (int i = 0; i < n; ++i) {
    // Draw order from the outside in: the middle pair lies on top.
    const int k = i % 2 ? n / 2 + i / 2 : n / 2 - 1 - i / 2;
    const double f = (k + 0.5) / n * 2 - 1;  // -1 right .. 1 left
    // (rooted well inside the coverts, so that no gap opens at the root)
    const double len = 7.4 - 1.8 * f * f, width = 1.55;
    const V3 root(0.36 * f, 6.5 - 0.3 * std::fabs(f), -3.7);
    const V3 dir = Norm(V3(0.05 * f, -0.03 - 0.03 * std::fabs(f), -1));
    const V3 across = Norm(V3(1, -0.3 * f, 0));
    Rect r{kTailRect.x0 + (kTailRect.x1 - kTailRect.x0) * k / n, kTailRect.y0,
           kTailRect.x0 + (kTailRect.x1 - kTailRect.x0) * (k + 1) / n, kTailRect.y1};
    out.Append(FeatherCard(
        {0, 0.5, 1}, {0, 0.5, 0.8, 0.92, 1.0},
        [=](double s, double t) {
          // Each feather's vanes curve down a little from the shaft; the tip rounded.
          const double e = std::fabs(2 * s - 1);
          const double w = width * (0.7 + 0.4 * t) * (t > 0.99 ? 0.42 : t > 0.9 ? 0.84 : t > 0.75 ? 0.97 : 1);
          V3 p = root + dir * (len * t) + V3(0, -0.22 * t * t - 0.12 * e * std::min(1.0, 3 * t), 0);
          return p + across * ((s - 0.5) * w);
        },
        r,
        [](double, double t) {
          return t < 0.01 ? std::vector<std::pair<int, double>>{{kTail, 0.7}, {kBody, 0.3}}
                          : std::vector<std::pair<int, double>>{{kTail, 1.0}};
        }));
  }
  return out;
}

// ---- legs and feet ---------------------------------------------------------

// The legs' strips of the body rectangle (bind-frame z of the side projection;
// everything below y 2.5 there belongs to them): around the tube across, along
// it down.
constexpr double kLegStripY0 = 2.4, kLegStripY1 = -0.3;
constexpr double kTarsusStrip = -7.0, kToeStrip = -4.5, kClawStrip = -2.0, kStripWidth = 2.0;

// A round tube along a path of points with radii, closed at its end by a point;
// its texture wraps around a strip of the legs' area. weight(f) gives the
// skin weights at the share f of the length.
Mesh Tube(const std::vector<V3>& path, const std::vector<double>& radius, int sides, double strip,
          const std::function<std::vector<std::pair<int, double>>(double f)>& weight,
          const std::vector<double>& texAlong = {}) {
  Mesh m;
  const int n = int(path.size());
  std::vector<double> along(n, 0);
  for (int i = 1; i < n; ++i) along[i] = along[i - 1] + Len(path[i] - path[i - 1]);
  auto texAt = [&](int i) { return texAlong.empty() ? along[i] / along[n - 1] : texAlong[i]; };
  // A frame carried along the path without twisting.
  V3 t0 = Norm(path[1] - path[0]);
  V3 side = Norm(Cross(t0, std::fabs(t0.y) < 0.9 ? V3(0, 1, 0) : V3(1, 0, 0)));
  int rings = 0;
  for (int i = 0; i < n - 1; ++i) {
    V3 t = Norm(path[std::min(i + 1, n - 1)] - path[std::max(i - 1, 0)]);
    side = Norm(side - t * Dot(side, t));
    V3 up = Cross(side, t);
    const double f = along[i] / along[n - 1];
    for (int k = 0; k <= sides; ++k) {
      const double a = 2 * kPi * k / sides;
      V3 dir = side * std::cos(a) + up * std::sin(a);
      Vertex v;
      v.pos = path[i] + dir * radius[i];
      v.normal = Norm(dir + V3(0, 0.35, 0));
      v.u = kBodyRect.U((strip + kStripWidth * k / sides - kBz0) / (kBz1 - kBz0));
      v.v = kBodyRect.V((kLegStripY0 + (kLegStripY1 - kLegStripY0) * texAt(i) - kBy0) / (kBy1 - kBy0));
      v.weights = weight(f);
      m.verts.push_back(v);
    }
    ++rings;
  }
  Vertex tip;
  tip.pos = path[n - 1];
  tip.normal = Norm(path[n - 1] - path[n - 2]);
  tip.u = kBodyRect.U((strip + 0.5 * kStripWidth - kBz0) / (kBz1 - kBz0));
  tip.v = kBodyRect.V((kLegStripY0 + (kLegStripY1 - kLegStripY0) * texAt(n - 1) - kBy0) / (kBy1 - kBy0));
  tip.weights = weight(1);
  const int tipIndex = int(m.verts.size());
  m.verts.push_back(tip);
  FaceGroup g{0, {}};
  const int row = sides + 1;
  for (int r = 0; r + 1 < rings; ++r)
    for (int k = 0; k < sides; ++k) {
      int a = r * row + k, b = a + 1, c = a + row + 1, d = a + row;
      g.tris.insert(g.tris.end(), {a, c, b, a, d, c});
    }
  for (int k = 0; k < sides; ++k) {
    int a = (rings - 1) * row + k;
    g.tris.insert(g.tris.end(), {a, tipIndex, a + 1});
  }
  // A closed start too, where it shows (the toes' roots are inside the foot).
  m.groups.push_back(g);
  return m;
}

// What a foot stands on, in the bird's frame (y up, z forward, the foot's own
// toe joint at y 0.32): the toes are shaped to it, so that perched they lie on
// it and curl round it. at(s, lateral) gives the centre line of a toe of
// radius kToeRadius at arc length s from the foot (negative: backward), xPos
// across the bird, and the way out of the surface there.
constexpr double kToeRadius = 0.18;
struct Footing {
  std::function<void(double s, double xPos, V3& centre, V3& out)> at;
};

// A flat ground.
Footing GroundFooting() {
  return {[](double s, double, V3& c, V3& out) {
    c = V3(0, kToeRadius + 0.05, 1.0 + s);
    out = V3(0, 1, 0);
  }};
}

// A bar across the bird's path, of squarish section (half height h, half
// depth d, its top at y top, its middle at z zc): the toes run along a
// squarer, slightly larger outline, which keeps them just off the steel, and
// hang straight down its faces.
// Crossed at an angle, the section along the toes is stretched (stretch), the
// middle line runs at a slant across the bird (zc grows by skew per unit of x
// from the foot's own line at xFoot), and the top falls along the toes (slope,
// per unit of z) and across them (slopeX).
Footing BarFooting(double top, double zc0, double h, double d, double stretch = 1, double slope = 0,
                   double skew = 0, double slopeX = 0, double xFoot = 0) {
  return {[=](double s, double xPos, V3& c, V3& out) {
    const double H = h + kToeRadius + 0.09, D = (d + kToeRadius + 0.14) * stretch, n = 4.5;
    const double zc = zc0 + skew * (xPos - xFoot), yc = top - h + slopeX * (xPos - xFoot);
    // Walk the outline from its top by arc length (numerically, fine steps).
    double theta = 0, walked = 0;
    const double z0 = 1.0 - zc;  // where the toes start, from the middle
    auto point = [&](double th) {
      const double cs = std::cos(th), sn = std::sin(th);
      return V3(0, yc + H * (cs >= 0 ? 1 : -1) * std::pow(std::fabs(cs), 2 / n),
                zc + D * (sn >= 0 ? 1 : -1) * std::pow(std::fabs(sn), 2 / n));
    };
    // The start: the angle whose point lies over the toes' root.
    double lo = -1.5, hi = 1.5;
    for (int i = 0; i < 40; ++i) {
      const double mid = 0.5 * (lo + hi);
      (point(mid).z - zc < z0 ? lo : hi) = mid;
    }
    theta = 0.5 * (lo + hi);
    const double dir = s >= 0 ? 1 : -1, goal = std::fabs(s), step = 0.004;
    V3 p = point(theta);
    // Round the top edge, then straight down the face (never back in under it).
    const double faceAt = kPi / 2;
    while (walked < goal && std::fabs(theta) < faceAt) {
      const V3 q = point(theta + dir * step);
      walked += Len(q - p);
      p = q;
      theta += dir * step;
    }
    if (walked < goal) {
      p.y -= goal - walked;
      c = p + V3(0, slope * (p.z - 1.0), 0);
      out = V3(0, 0, dir);
      return;
    }
    const V3 tangent = Norm(point(theta + 0.01) - point(theta - 0.01));
    out = V3(0, tangent.z, -tangent.y);  // the outward normal of the outline
    if (Dot(out, p - V3(0, yc, zc)) < 0) out = -out;
    c = p + V3(0, slope * (p.z - 1.0), 0);
  }};
}

// A rim curving away under the bird along its path (the pommel's, radius r at
// the foot, rounded across so that it stands higher toward its middle plane,
// which is the bird's own middle plane).
Footing RimFooting(double top, double r, double halfDepth) {
  return {[=](double s, double xPos, V3& c, V3& out) {
    const double across = std::fabs(xPos);  // from the middle plane
    const double rr = kPommelRadius - 0.22 * Sq(across / halfDepth) + kToeRadius + 0.03;
    const double phi = s / rr;
    const V3 centre(0, top - r, 1.0);
    out = V3(0, std::cos(phi), std::sin(phi));
    c = centre + out * rr;
  }};
}

// One leg: a slim scaled tarsus from under the trousers to a small pad, three
// jointed front toes spreading from it and a hind toe, each ending in a curved
// claw, all shaped to what the bird stands on. The front toes ride on the toe
// bone more toward their tips (so that they fold away in flight), the rest on
// the leg.
// stance: how far out the foot stands from the bird's middle plane (the
// tarsus leaning in under the thigh where it is less than the hip's 1.25).
constexpr double kToeHang = 0.85;  // how far a toe may reach down a perch's side
Mesh LegMesh(int side, const Footing& footing, double spread, double reach, double stance) {
  const double sx = side ? -1 : 1;
  const int leg = side ? kLegR : kLegL, toe = side ? kToeR : kToeL;
  const double x = stance * sx;
  auto lean = [&](double y) { return sx * (stance + (1.25 - stance) * Smooth(0.4, 3.3, y)); };
  Mesh m;
  auto onLeg = [leg](double) { return std::vector<std::pair<int, double>>{{leg, 1.0}}; };
  // The tarsus, thicker at the ankle and the heel of the foot.
  m.Append(Tube({V3(lean(3.3), 3.3, 0.7), V3(lean(2.2), 2.2, 0.8), V3(lean(1.0), 1.0, 0.9), V3(x, 0.42, 0.95), V3(x, 0.22, 1.0)},
                {0.26, 0.22, 0.21, 0.24, 0.19}, 6, kTarsusStrip, onLeg));
  // The pad under the ankle, where the toes meet.
  {
    V3 c, out;
    footing.at(0, x, c, out);
    const V3 base(x, c.y, 1.0);
    m.Append(Tube({base + V3(0, 0.12, -0.32), base + V3(0, 0.02, -0.12), base + V3(0, 0.0, 0.1),
                   base + V3(0, 0.03, 0.26)},
                  {0.06, 0.26, 0.24, 0.0}, 6, kToeStrip, onLeg));
  }
  // A toe with its claw: along the footing from the pad, the knuckles swelling
  // a little, the claw tapering to a point and hooking slightly in.
  auto toeMesh = [&](double yawDeg, double length, bool front) {
    const double yaw = Rad(yawDeg);
    std::vector<V3> path;
    std::vector<double> rad, tex;
    const double claw = 0.5;
    const int segs = 4, clawSegs = 2;
    auto place = [&](double along, double hookIn, double r, double t) {
      const double fwd = along * std::cos(yaw) * (front ? 1 : -1), lateral = along * std::sin(yaw);
      V3 c, out;
      footing.at(fwd, x + (front ? sx : 1.0) * lateral, c, out);
      V3 p(x + (front ? sx : 1.0) * lateral, c.y, c.z);
      p = p - out * hookIn;
      path.push_back(p);
      rad.push_back(r);
      tex.push_back(t);
    };
    // No toe reaches further down the perch's side than its claw would hook:
    // a long one ends there.
    double reachTo = length;
    {
      V3 c0, c, out;
      footing.at(0, x, c0, out);
      for (double a = 0.2; a <= length + claw; a += 0.05) {
        footing.at(a * std::cos(yaw) * (front ? 1 : -1), x + (front ? sx : 1.0) * a * std::sin(yaw), c, out);
        if (c0.y - c.y > kToeHang) {
          reachTo = std::max(0.5 * length, a - claw);
          break;
        }
      }
    }
    // Starts hidden inside the pad.
    place(-0.1, 0.0, 0.13, 0.0);
    for (int j = 0; j <= segs; ++j) {
      const double a = reachTo * j / segs;
      const double knuckle = (j == 1 || j == 3) ? 0.02 : 0.0;
      place(a, 0.0, kToeRadius - 0.04 * j / segs + knuckle, 0.75 * (j + 1) / (segs + 1));
    }
    for (int j = 1; j <= clawSegs; ++j) {
      const double u = double(j) / clawSegs;
      place(reachTo + claw * u, 0.08 * u * u, 0.13 * (1 - u), 0.78 + 0.22 * u);
    }
    m.Append(Tube(
        path, rad, 5, kToeStrip,
        [&, front](double f) {
          if (!front) return std::vector<std::pair<int, double>>{{leg, 1.0}};
          const double a = std::pow(Clamp01(f * 1.1), 1.1);
          return a < 0.02 ? std::vector<std::pair<int, double>>{{leg, 1.0}}
                          : std::vector<std::pair<int, double>>{{toe, a}, {leg, 1 - a}};
        },
        tex));
  };
  toeMesh(-16 * spread, 1.55 * reach, true);  // inner
  toeMesh(2, 2.0 * reach, true);              // middle, the longest
  toeMesh(22 * spread, 1.65 * reach, true);   // outer
  toeMesh(4, 1.55, false);   // hind, its claw hooked over the bar's far edge
  return m;
}

// Spreads the thighs' hold over a wider band of the belly: where the legs turn
// against the body, a narrow band of mixed weights shears into spikes.
void SmoothLegWeights(Mesh& body, int passes) {
  const size_t n = body.verts.size();
  std::vector<std::vector<int>> near(n);
  for (const FaceGroup& g : body.groups)
    for (size_t i = 0; i + 2 < g.tris.size(); i += 3)
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
          if (a != b) near[g.tris[i + a]].push_back(g.tris[i + b]);
  auto legged = [](const Vertex& v) {
    for (const auto& w : v.weights)
      if (w.first == kLegL || w.first == kLegR) return true;
    return false;
  };
  for (int pass = 0; pass < passes; ++pass) {
    std::vector<std::vector<std::pair<int, double>>> next(n);
    for (size_t i = 0; i < n; ++i) {
      const Vertex& v = body.verts[i];
      bool touch = legged(v);
      for (int j : near[i]) touch = touch || legged(body.verts[j]);
      if (!touch || v.pos.y > 5.6) {
        next[i] = v.weights;
        continue;
      }
      double acc[kBirdBones] = {};
      for (const auto& w : v.weights) acc[w.first] += w.second;
      for (int j : near[i])
        for (const auto& w : body.verts[j].weights) acc[w.first] += w.second / near[i].size();
      std::vector<std::pair<int, double>> w;
      for (int b = 0; b < kBirdBones; ++b)
        if (acc[b] > 0) w.push_back({b, acc[b]});
      std::sort(w.begin(), w.end(), [](auto& a, auto& b) { return a.second > b.second || (a.second == b.second && a.first < b.first); });
      if (w.size() > 3) w.resize(3);
      double sum = 0;
      for (auto& x : w) sum += x.second;
      for (auto& x : w) x.second /= sum;
      next[i] = w;
    }
    for (size_t i = 0; i < n; ++i) body.verts[i].weights = next[i];
  }
}

Mesh BirdMesh(const Sdf& sdf) {
  Mesh body = Polygonise(sdf, V3(-3.8, -0.5, -8.5), V3(3.8, 11.6, 12.3), 0.13, 1620);
  SkinFromSdf(body, sdf, 0.35);
  SmoothLegWeights(body, 4);
  // Normals bent a little toward the back, so that the dim lights from above
  // still model the belly and the underside of the head (as a sky's fill would).
  for (Vertex& v : body.verts) v.normal = Norm(v.normal + V3(0, 0.35, 0));
  for (Vertex& v : body.verts) {
    std::sort(v.weights.begin(), v.weights.end(), [](auto& a, auto& b) { return a.second > b.second; });
    while (v.weights.size() > 1 && v.weights.back().second < 0.01) v.weights.pop_back();
    if (v.weights.size() > 3) v.weights.resize(3);
    double sum = 0;
    for (auto& w : v.weights) sum += w.second;
    for (auto& w : v.weights) w.second /= sum;
  }
  MapBody(body, sdf);
  Mesh m;
  m.Append(body);
  m.Append(TailCards());
  for (int side = 0; side < 2; ++side) {
    m.Append(ArmMesh(side));
    m.Append(WingCards(side));
  }
  return m;
}

// ---- texture -------------------------------------------------------------

// Near-black plumage and its sheen: blue, drifting toward violet or green.
const Rgba kBlack{24, 24, 30, 255}, kGloss{140, 152, 218, 255}, kVioletGloss{156, 118, 218, 255},
    kGreenGloss{92, 164, 168, 255};
// Feather edges and bill horn worn toward grey-brown.
const Rgba kWorn{86, 78, 74, 255};
// The gloss of the neck and the wing coverts; the flight feathers' dull tips.
const Rgba kPurpleGloss{150, 134, 226, 255}, kBrownBlack{46, 38, 32, 255};
// 0 at both ends of 0..1, 1 in its middle.
double Bump01(double x) { return Sq(std::sin(kPi * Clamp01(x))); }

// Soft, irregular overlapping feathers: a cell pattern stretched along the
// feathers' lie, low contrast.
double FeatherCells(double a, double b, double scaleA, double scaleB, uint32_t seed) {
  double x = a * scaleA, y = b * scaleB;
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  double best = 9, second = 9;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      double px = ix + dx + Hash3(ix + dx, iy + dy, 0, seed), py = iy + dy + Hash3(ix + dx, iy + dy, 1, seed);
      double d = std::hypot(x - px, (y - py) * 0.8);
      if (d < best) {
        second = best;
        best = d;
      } else if (d < second) {
        second = d;
      }
    }
  return Clamp01((second - best) * 2.0);  // 0 on the feathers' edges
}

struct SideHit {
  bool hit = false;
  V3 pos, normal;
};

// Grows the hit texels of a w x h grid outward by passes texels: each empty
// texel takes the point of its first hit neighbour (left, right, up, down).
void GrowHits(std::vector<SideHit>& grid, int w, int h, int passes) {
  for (int pass = 0; pass < passes; ++pass) {
    std::vector<SideHit> next = grid;
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px) {
        if (grid[size_t(py) * w + px].hit) continue;
        const int nx[4] = {px - 1, px + 1, px, px}, ny[4] = {py, py, py - 1, py + 1};
        for (int k = 0; k < 4; ++k)
          if (nx[k] >= 0 && ny[k] >= 0 && nx[k] < w && ny[k] < h && grid[size_t(ny[k]) * w + nx[k]].hit) {
            next[size_t(py) * w + px] = grid[size_t(ny[k]) * w + nx[k]];
            break;
          }
      }
    grid.swap(next);
  }
}

// The body seen from its left, one sample per texel of the body rectangle.
std::vector<SideHit> SideView(const Mesh& body, int W, int H) {
  std::vector<SideHit> out(size_t(W) * H);
  std::vector<double> depth(size_t(W) * H, -1e9);
  for (const FaceGroup& g : body.groups)
    for (size_t i = 0; i + 2 < g.tris.size(); i += 3) {
      const Vertex* v[3] = {&body.verts[g.tris[i]], &body.verts[g.tris[i + 1]], &body.verts[g.tris[i + 2]]};
      double x[3], y[3];
      for (int k = 0; k < 3; ++k) {
        x[k] = (v[k]->pos.z - kBz0) / (kBz1 - kBz0) * W;
        y[k] = (v[k]->pos.y - kBy0) / (kBy1 - kBy0) * H;
      }
      double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
      if (std::fabs(area) < 1e-12) continue;
      int x0 = std::max(0, int(std::floor(std::min({x[0], x[1], x[2]}))));
      int x1 = std::min(W - 1, int(std::ceil(std::max({x[0], x[1], x[2]}))));
      int y0 = std::max(0, int(std::floor(std::min({y[0], y[1], y[2]}))));
      int y1 = std::min(H - 1, int(std::ceil(std::max({y[0], y[1], y[2]}))));
      for (int py = y0; py <= y1; ++py)
        for (int px = x0; px <= x1; ++px) {
          double cx = px + 0.5, cy = py + 0.5;
          double w0 = ((x[1] - cx) * (y[2] - cy) - (x[2] - cx) * (y[1] - cy)) / area;
          double w1 = ((x[2] - cx) * (y[0] - cy) - (x[0] - cx) * (y[2] - cy)) / area;
          double w2 = 1 - w0 - w1;
          if (w0 < -1e-6 || w1 < -1e-6 || w2 < -1e-6) continue;
          V3 p = v[0]->pos * w0 + v[1]->pos * w1 + v[2]->pos * w2;
          size_t idx = size_t(py) * W + px;
          if (p.x <= depth[idx]) continue;
          depth[idx] = p.x;
          out[idx] = {true, p, Norm(v[0]->normal * w0 + v[1]->normal * w1 + v[2]->normal * w2)};
        }
    }
  return out;
}

// The contour feathers' lattice: rows of uneven feathers on a jittered grid
// (a along their lie, root to tip; c across), each lying back over the ones
// behind it, the foremost root on top. share: along the visible feather (0 root
// .. 1 tip, -1 in a gap), edge: distance to its outline.
void ContourFeather(double fA, double fC, double& share, double& edge) {
  share = -1;
  edge = 1;
  const int ia = int(std::floor(fA)), ic = int(std::floor(fC));
  double top = 1e9;
  for (int dc = -1; dc <= 1; ++dc)
    for (int da = -2; da <= 0; ++da) {
      const int ca = ia + da, cc = ic + dc;
      const double ra = ca + 0.5 * (cc & 1) + 0.45 * Hash3(ca, cc, 0, 71);
      const double rc = cc + 0.5 + 0.35 * (Hash3(ca, cc, 1, 71) - 0.5);
      const double len = 1.25 + 0.9 * Hash3(ca, cc, 2, 71), half = 0.7 + 0.35 * Hash3(ca, cc, 3, 71);
      const double u = fA - ra, v = (fC - rc) / half;
      if (u < 0 || std::fabs(v) >= 1) continue;
      const double tip = len * (0.6 + 0.4 * std::sqrt(1 - v * v));
      if (u > tip || ra >= top) continue;
      top = ra;
      share = u / tip;
      edge = std::min(tip - u, (1 - std::fabs(v)) * half);
    }
}

// The gloss a crow's plumage shows in daylight, painted in (every model is lit
// with one plain material): broad along the crown, down the nape, on the
// shoulder, along the folded wing's leading edge and over the folded
// primaries' tops; breast, belly and flanks stay black. p, n: bind frame, the
// bird's left side; wingDist: distance to the folded wing's shape.
const Rgba kHighlight{140, 150, 224, 255};
double Glint(const V3& p, const V3& n, double wingDist, double head, double neck) {
  const double ax = std::fabs(p.x);
  const double up = Smooth(0.2, 0.9, n.y);
  const double crown = head * up * Smooth(8.9, 7.9, p.z);
  const double nape = neck * Smooth(0.1, 0.8, n.y - 0.35 * n.z) * Smooth(6.4, 7.4, p.y);
  const double shoulder = std::exp(-(Sq(ax - 2.0) + Sq(p.y - 7.8) + Sq(p.z - 1.2)) / Sq(1.3)) * Smooth(0.0, 0.7, n.y);
  const double onWing = Smooth(0.35, 0.05, wingDist);
  const double edge = onWing * Bump01((n.y - 0.1) / 0.7) * Smooth(-4.0, -1.5, p.z) * Smooth(3.4, 2.2, p.z);
  const double prims = onWing * Smooth(-2.2, -3.6, p.z) * up;
  return 0.78 * std::max({crown, 0.9 * nape, 0.85 * shoulder, 0.8 * edge, 0.65 * prims});
}

void PaintBody(Image& img, const Sdf& sdf, const Mesh& body) {
  const int W = int(kBodyRect.x1 - kBodyRect.x0), H = int(kBodyRect.y1 - kBodyRect.y0);
  std::vector<SideHit> side = SideView(body, W, H);
  // Texels just off the outline take the nearest surface point's paint: the
  // outline's triangles filter into them, and a plain sheen there would draw a
  // light rim round the bird.
  GrowHits(side, W, H, 10);
  for (int py = -8; py < H + 8; ++py)
    for (int px = -8; px < W + 8; ++px) {
      int qx = std::clamp(px, 0, W - 1), qy = std::clamp(py, 0, H - 1);
      const SideHit& h = side[size_t(qy) * W + qx];
      double z = kBz0 + (kBz1 - kBz0) * (qx + 0.5) / W, y = kBy0 + (kBy1 - kBy0) * (qy + 0.5) / H;
      V3 p = h.hit ? h.pos : V3(0, y, z);
      double best[kTagCount];
      for (double& b : best) b = 1e9;
      double nearest = 1e9;
      for (const Sdf::Prim& pr : sdf.prims) {
        if (pr.subtract || pr.plane) continue;
        double d = sdf.PrimDist(pr, p);
        best[pr.tag] = std::min(best[pr.tag], d);
        nearest = std::min(nearest, d);
      }
      auto near = [&](int tag, double margin) { return Smooth(margin, 0.0, best[tag] - nearest); };
      double open = 1;
      if (h.hit) {
        const double hs[4] = {0.25, 0.5, 1.0, 2.0}, ws[4] = {0.35, 0.3, 0.2, 0.15};
        double occ = 0;
        for (int i = 0; i < 4; ++i) occ += ws[i] * std::max(0.0, hs[i] - sdf.Eval(h.pos + h.normal * hs[i])) / hs[i];
        open = 1 - std::min(1.0, occ);
      }
      // Contour feathers of uneven size on a jittered grid, each lying back over
      // the ones behind it (the foremost root on top), their size following the
      // bird: tiny and nearly smooth on the head, small on the neck, broad on
      // the back, breast and belly.
      const double head = Smooth(4.4, 5.6, z + 0.3 * (y - 8.0)) * Smooth(6.9, 7.8, y);
      const double neck = Smooth(2.0, 3.6, z) * Smooth(5.6, 6.8, y) * (1 - head);
      const double size = 1.45 - 0.55 * neck - 0.9 * head;
      const double wob = 0.3 * (TileFbm2(z * 0.9 + 3, y * 0.9 + 7, 4096, 2, 72) - 0.5);
      const double fA = (-z + 0.25 * y) / (0.8 * size) + wob, fC = y / (0.6 * size) + 0.6 * wob;
      double fShare = -1, fEdge = 1;  // along the visible feather (0 root .. 1 tip), distance to its outline
      ContourFeather(fA, fC, fShare, fEdge);
      // Lit toward its free end, its root in the shade of the one over it, a
      // glossy, faintly worn rim. (The side projection smears whatever faces
      // front, up or back: the pattern fades there to the plain sheen.)
      const double sideOn = h.hit ? Smooth(0.25, 0.6, std::fabs(h.normal.x)) : 0;
      const double contrast = (1 - 0.55 * head) * sideOn;
      double cells = fShare >= 0 ? 0.52 + 0.48 * Smooth(0.0, 0.9, fShare) : 0.47;
      cells = 0.75 + (cells - 0.75) * contrast;
      // Each feather dark at its root under the one over it, lighter toward its free end.
      const double relief = 1 - 0.32 * contrast * (1 - (fShare >= 0 ? Smooth(0.0, 0.85, fShare) : 0.0));
      const double rim = (fShare >= 0 ? Smooth(0.3, 0.0, fEdge) * Smooth(0.45, 0.9, fShare) : 0) * contrast * 0.8;
      const double gloss = Smooth(0.2, 0.9, TileFbm2(z * 0.35 + 4, y * 0.35 + 4, 4096, 3, 73));
      // (Over the back, where the mapping from above takes the up-facing
      // triangles, only the flanks' triangles use these texels: no more sheen
      // than theirs, or a light rim would outline the back.)
      const double upN = h.hit ? (z < kTopZ1 ? std::min(h.normal.y, 0.5) : h.normal.y) : 0;
      const double up = h.hit ? Clamp01(0.5 + 0.5 * upN) : Smooth(4.0, 8.0, y);  // off the silhouette: its top or bottom
      // One blue-black over the whole bird; the sheen's hue wanders a little
      // between violet and blue-green, strongest where the plumage faces up.
      const double hue = Smooth(0.25, 0.75, TileFbm2(z * 0.25 + 9, y * 0.25 + 2, 4096, 2, 79));
      const Rgba sheen = Mix(kGloss, hue < 0.5 ? kVioletGloss : kGreenGloss, std::fabs(hue - 0.5) * 0.8);
      const double lift = Sq(up) * (0.55 + 0.45 * gloss);
      // The blue-purple gloss on the neck and nape (the folded wing's coverts below).
      const double zone = std::max(neck, 0.35 * head);
      const Rgba tone = Mix(sheen, kPurpleGloss, zone);
      Rgba c = Mix(kBlack, tone, 0.04 + 0.08 * zone + (0.36 + 0.3 * zone) * lift * std::sqrt(lift) + (0.12 + 0.22 * lift) * rim + 0.04 * cells);
      c = Mix(c, kWorn, 0.14 * rim);
      // Darker where the plumage lies in the shade of the body: under the belly,
      // round the thighs, under the folded wings.
      c = Shade(c, relief * (0.6 + 0.4 * open) * (0.72 + 0.28 * Smooth(3.0, 5.2, y)));
      // Folded wings: smooth and glossier than the flank, the coverts in front
      // blending into the contour feathers; behind them a few long edges of the
      // flight feathers run back over the tail. The wing's lower outline is a
      // soft shade on the flank. (Only where the surface faces sideways: the
      // side projection smears anything drawn where it faces up or back.)
      const double wingSide = h.hit ? Smooth(0.35, 0.75, h.normal.x) : 0;
      const double wingNear = near(kWingFold, 0.4);
      double wf = wingNear * Smooth(0.6, 0.1, best[kWingFold]) * wingSide;
      c = Shade(c, 1 - 0.34 * wingSide * Bump01(wingNear));
      if (wf > 0) {
        // Distance back from the wrist's line: coverts ahead, flight feathers behind.
        const double back = 1.6 - z - 0.35 * (y - 7.0);
        const double flight = Smooth(2.6, 4.6, back);
        // The coverts glossed blue-purple; the flight feathers duller, their tips brown-black.
        // (in broad tones, which still read where the texture is seen small)
        const Rgba coverts = Mix(kBlack, kPurpleGloss, 0.14 + 0.46 * lift + 0.1 * gloss);
        const Rgba quills = Mix(Mix(kBlack, sheen, 0.06 + 0.3 * lift + 0.05 * gloss), kBrownBlack, 0.65 * Smooth(-1.0, -4.5, z));
        Rgba wing = Mix(coverts, quills, flight);
        // The greater coverts' edge, a dark line where the flight feathers come out from under them.
        wing = Shade(wing, 1 - 0.6 * Bump01((back - 1.9) / 1.4));
        // The long edges: each a fine dark line under a faint glint, slightly
        // uneven in spacing, converging toward the wing's tip.
        const double across = (y - 0.3 * z + 0.25 * wob) / (0.95 + 0.04 * z);
        const int row = int(std::floor(across));
        const double fa = across - row + 0.25 * (Hash3(row, 0, 0, 75) - 0.5);
        const double line = Smooth(0.07, 0.0, std::fabs(fa - 0.5));
        const double glint = Smooth(0.3, 0.08, fa - 0.5) * Smooth(0.04, 0.08, fa - 0.5);
        // The tertials' and secondaries' tips end the block in a soft step.
        const double step = Smooth(0.25, 0.0, std::fabs(back - (6.4 + 0.5 * Hash3(row, 1, 0, 75))));
        wing = Mix(wing, Shade(kBlack, 0.7), (0.55 * line + 0.3 * step) * flight);
        wing = Mix(wing, sheen, 0.16 * glint * flight);
        c = Mix(c, wing, wf * (0.7 + 0.3 * flight));
      }
      if (h.hit) {
        const double nUp = z < kTopZ1 ? std::min(h.normal.y, 0.5) : h.normal.y;
        // (gathered on each feather's free end, so that the gloss breaks up into
        // the feathers)
        // (and in rows across the feathers' lie, which still show where the
        // side projection stretches over the crown and nape)
        const double rows = 0.55 + 0.45 * Smooth(0.3, 0.7, TileFbm2(z * 3.5 + 5, y * 1.2 + 1, 4096, 2, 94));
        c = Mix(c, kHighlight, Glint(h.pos, V3(h.normal.x, nUp, h.normal.z), best[kWingFold], head, neck) * rows *
                                   (0.35 + 0.65 * (fShare >= 0 ? Smooth(0.15, 0.9, fShare) : 0.2)));
      }
      // Beak: black horn with a duller sheen along the culmen; the nasal
      // bristles lie forward over the upper mandible's first third.
      double bk = near(kBeak, 0.2) * Smooth(0.3, 0.05, best[kBeak]);
      if (bk > 0) {
        double ridge = Smooth(8.9, 9.4, y + 0.25 * (z - 9.3));
        Rgba horn = Mix(Rgba{34, 33, 37, 255}, Rgba{100, 99, 108, 255}, ridge * ridge);
        // The culmen itself a narrow light edge over darker sides, so that seen
        // from the front the bill reads as a ridged wedge.
        if (h.hit) {
          const double crest = Smooth(0.55, 0.9, h.normal.y) * Smooth(11.0, 9.8, z);
          horn = Mix(Shade(horn, 0.85), Rgba{104, 103, 112, 255}, 0.6 * crest);
        }
        // Worn horn toward the base, a dull grey-brown that gives the bill its form.
        horn = Mix(horn, kWorn, 0.3 * Smooth(10.4, 8.6, z) * (1 - 0.5 * ridge));
        double gape = Smooth(0.1, 0.0, std::fabs(y - (8.64 - 0.05 * (z - 8.0))));
        // (faint toward the gape's corner, which from the front would read as a mouth)
        horn = Mix(horn, Rgba{6, 6, 8, 255}, gape * Smooth(10.7, 10.3, z) * Smooth(8.3, 9.2, z));
        // The bristles' front edge is ragged; the strands lie forward along the bill.
        double cover = Smooth(9.35, 9.0, z + 0.4 * (9.2 - y) + 0.12 * std::sin(y * 40)) * Smooth(8.7, 8.95, y);
        const double hair = TileFbm2(y * 60, z * 6, 4096, 2, 77);
        double strand = 0.5 + 0.5 * sideOn * Smooth(0.35, 0.75, hair);
        Rgba bristle = Mix(kBlack, Mix(kBlack, kGloss, 0.18), strand);
        c = Mix(c, Mix(horn, bristle, Clamp01(cover)), bk);
      }
      // (only where the legs' tubes map: the thighs' feathers below the belly
      // keep the plumage)
      if (y < kLegStripY0 + 0.1 && z < kClawStrip + kStripWidth + 0.3) {
        // The legs' strips: overlapping scutes down the tarsus, finer scales on
        // the toes, the claws dark horn with a gloss along their top.
        const double f = (kLegStripY0 - y) / (kLegStripY0 - kLegStripY1);
        const double rel = z - kTarsusStrip, around = (rel - 2.5 * std::floor(rel / 2.5)) / kStripWidth;
        const double top = Smooth(0.3, 0.0, std::fabs(around - 0.25));
        Rgba leg;
        if (z < kToeStrip - 0.25) {
          // The tarsus: a column of broad scutes down its front (around 0), each
          // lapping over the one below it, and fine scales behind.
          const double dFront = std::min(around, std::max(0.0, 1 - around));
          const double front = Smooth(0.32, 0.18, dFront);
          const double sc = std::fmod(f * 7, 1.0);
          const double plate = 0.66 + 0.5 * Smooth(0.1, 0.9, sc) - 0.4 * Smooth(0.1, 0.0, sc);
          const double fine = 0.8 + 0.16 * FeatherCells(around * 9, f * 26, 1, 1, 98);
          leg = Shade(Rgba{80, 78, 80, 255}, fine + (plate - fine) * front);
          leg = Shade(leg, 1 - 0.25 * Smooth(0.05, 0.0, std::fabs(dFront - 0.25)));
        } else if (z < kClawStrip - 0.25 && f < 0.765) {
          const double sc = std::fmod(f * 15, 1.0);
          leg = Shade(Rgba{80, 78, 80, 255}, 0.66 + 0.45 * Smooth(0.2, 0.9, sc) - 0.3 * Smooth(0.14, 0.0, sc));
        } else {
          leg = Mix(Rgba{16, 15, 16, 255}, Rgba{100, 98, 104, 255}, 0.6 * top);
        }
        c = Mix(leg, Mix(leg, Rgba{150, 150, 158, 255}, 0.25), top);
      }
      double eye = near(kEye, 0.12) * Smooth(0.2, 0.03, best[kEye]);
      if (eye > 0) {
        // A dark glossy eye: near-black, a faint dark-brown ring, and a bright
        // catch light up and forward that still shows from a distance.
        const double r = std::hypot(y - 9.25, z - 7.12);
        c = Mix(c, Rgba{12, 10, 10, 255}, eye);
        c = Mix(c, Rgba{30, 22, 20, 255}, Smooth(0.17, 0.24, r) * Smooth(0.33, 0.26, r) * eye);
        const double hl = Smooth(0.085, 0.04, std::hypot(y - 9.36, z - 7.22));
        c = Mix(c, Rgba{255, 255, 255, 255}, hl * eye);
      }
      c.a = 255;
      img.At(int(kBodyRect.x0) + px, int(kBodyRect.y0) + py) = c;
    }
}

// The back and rump from above (the corner MapBody maps them to): the contour
// feathers smaller than on the flanks, a duller sheen, and over the folded
// wings the long edges of the flight feathers running back.
void PaintBack(Image& img, const Sdf& sdf, const Mesh& body) {
  const int W = int(kBodyRect.x1 - kBodyRect.x0), H = int(kBodyRect.y1 - kBodyRect.y0);
  // (a margin round the mapped part, so that the smaller mip levels filter
  // nothing lighter into its edge)
  const int cols = int((kTopZ1 - kBz0) / (kBz1 - kBz0) * W) + 8, rows = int((kTopY1 - kBy0) / (kBy1 - kBy0) * H) + 8;
  const int gw = cols + 8, gh = rows + 8;  // the grid starts 8 texels before the rectangle
  auto gridX = [&](double z) { return (z - kBz0) / (kBz1 - kBz0) * W + 8; };
  auto gridY = [&](double x) {
    const double ys = kTopY0 + (kTopY1 - kTopY0) * (kTopHalfX - x) / (2 * kTopHalfX);
    return (ys - kBy0) / (kBy1 - kBy0) * H + 8;
  };
  std::vector<SideHit> top(size_t(gw) * gh);
  std::vector<double> depth(size_t(gw) * gh, -1e9);
  const std::vector<char> back = BackFaces(body, sdf);
  size_t t = 0;
  for (const FaceGroup& g : body.groups)
    for (size_t i = 0; i + 2 < g.tris.size(); i += 3, ++t) {
      if (!back[t]) continue;
      const Vertex* v[3] = {&body.verts[g.tris[i]], &body.verts[g.tris[i + 1]], &body.verts[g.tris[i + 2]]};
      double x[3], y[3];
      for (int k = 0; k < 3; ++k) {
        x[k] = gridX(v[k]->pos.z);
        y[k] = gridY(v[k]->pos.x);
      }
      const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
      if (std::fabs(area) < 1e-12) continue;
      const int x0 = std::max(0, int(std::floor(std::min({x[0], x[1], x[2]}))));
      const int x1 = std::min(gw - 1, int(std::ceil(std::max({x[0], x[1], x[2]}))));
      const int y0 = std::max(0, int(std::floor(std::min({y[0], y[1], y[2]}))));
      const int y1 = std::min(gh - 1, int(std::ceil(std::max({y[0], y[1], y[2]}))));
      for (int py = y0; py <= y1; ++py)
        for (int px = x0; px <= x1; ++px) {
          const double cx = px + 0.5, cy = py + 0.5;
          const double w0 = ((x[1] - cx) * (y[2] - cy) - (x[2] - cx) * (y[1] - cy)) / area;
          const double w1 = ((x[2] - cx) * (y[0] - cy) - (x[0] - cx) * (y[2] - cy)) / area;
          const double w2 = 1 - w0 - w1;
          if (w0 < -1e-6 || w1 < -1e-6 || w2 < -1e-6) continue;
          const V3 p = v[0]->pos * w0 + v[1]->pos * w1 + v[2]->pos * w2;
          const size_t idx = size_t(py) * gw + px;
          if (p.y <= depth[idx]) continue;
          depth[idx] = p.y;
          top[idx] = {true, p, Norm(sdf.Gradient(p, 0.05))};
        }
    }
  // Texels round the mapped triangles take their nearest neighbour's point.
  GrowHits(top, gw, gh, 24);
  const Rgba dull{92, 98, 116, 255};
  for (int py = 0; py < gh; ++py)
    for (int px = 0; px < gw; ++px) {
      const SideHit& h = top[size_t(py) * gw + px];
      if (!h.hit) continue;
      const V3 p = h.pos, n = h.normal;
      double best[kTagCount];
      for (double& b : best) b = 1e9;
      double nearest = 1e9;
      for (const Sdf::Prim& pr : sdf.prims) {
        if (pr.subtract || pr.plane) continue;
        const double d = sdf.PrimDist(pr, p);
        best[pr.tag] = std::min(best[pr.tag], d);
        nearest = std::min(nearest, d);
      }
      const double hs[4] = {0.25, 0.5, 1.0, 2.0}, ws[4] = {0.35, 0.3, 0.2, 0.15};
      double occ = 0;
      for (int i = 0; i < 4; ++i) occ += ws[i] * std::max(0.0, hs[i] - sdf.Eval(p + n * hs[i])) / hs[i];
      const double open = 1 - std::min(1.0, occ);
      // Small on the mantle, a little larger over the rump.
      const double size = 0.6 + 0.2 * Smooth(1.0, -4.0, p.z);
      // (warped more than on the flanks, so that no rows line up)
      const double wob = 0.6 * (TileFbm2(p.z * 0.9 + 3, p.x * 0.9 + 11, 4096, 2, 72) - 0.5);
      const double wob2 = 0.5 * (TileFbm2(p.z * 1.3 + 8, p.x * 1.3 + 2, 4096, 2, 76) - 0.5);
      double share, edge;
      ContourFeather(-p.z / (0.95 * size) + wob, p.x / (0.55 * size) + wob2, share, edge);
      // (fading toward the nape, where the side projection takes over)
      const double contrast = Smooth(0.4, 0.7, n.y) * Smooth(kTopZ1, kTopZ1 - 1.5, p.z);
      double cells = share >= 0 ? 0.55 + 0.45 * Smooth(0.0, 0.9, share) : 0.5;
      cells = 0.75 + (cells - 0.75) * contrast;
      const double rim = (share >= 0 ? Smooth(0.3, 0.0, edge) * Smooth(0.5, 0.9, share) : 0) * contrast;
      const double gloss = Smooth(0.2, 0.9, TileFbm2(p.z * 0.35 + 4, p.x * 0.35 + 14, 4096, 3, 73));
      const double hue = Smooth(0.25, 0.75, TileFbm2(p.z * 0.25 + 9, p.x * 0.25 + 5, 4096, 2, 79));
      const Rgba sheen = Mix(Mix(kGloss, hue < 0.5 ? kVioletGloss : kGreenGloss, std::fabs(hue - 0.5) * 0.8), dull, 0.45);
      // The sheen broken up finely, as loose feathers catch it.
      const double fine = TileFbm2(p.z * 2.2 + 1, p.x * 2.2 + 6, 4096, 2, 74);
      Rgba c = Mix(kBlack, sheen, 0.05 + 0.1 * gloss + 0.07 * fine + 0.1 * rim + 0.05 * cells);
      c = Mix(c, kWorn, 0.2 * rim);
      c = Shade(c, (1 - 0.12 * contrast * (1 - (share >= 0 ? Smooth(0.0, 0.85, share) : 0.0))) * (0.82 + 0.18 * open));
      // The folded wings: their long feather edges run back along the bird.
      const double wingNear = Smooth(0.4, 0.0, best[kWingFold] - nearest) * Smooth(0.6, 0.1, best[kWingFold]);
      // The folded wing's inner edge over the back, a soft dark line, so that
      // from behind the wings stand apart from the mantle and rump.
      c = Shade(c, 1 - 0.16 * Bump01(Smooth(0.6, 0.05, best[kWingFold] - nearest)) * Smooth(2.5, 0.5, p.z));
      if (wingNear > 0) {
        const double flight = Smooth(-0.5, -2.5, p.z);
        const double across = (std::fabs(p.x) - 0.6 + 0.2 * wob + 0.03 * p.z) / 0.32;
        const int row = int(std::floor(across));
        const double fa = across - row + 0.25 * (Hash3(row, 2, 0, 75) - 0.5);
        const double line = Smooth(0.09, 0.0, std::fabs(fa - 0.5));
        const double glint = Smooth(0.3, 0.08, fa - 0.5) * Smooth(0.04, 0.08, fa - 0.5);
        Rgba wing = Mix(Mix(kBlack, sheen, 0.12 + 0.12 * gloss), kBrownBlack, 0.55 * Smooth(-2.5, -5.5, p.z));
        wing = Mix(wing, Shade(kBlack, 0.7), 0.55 * line);
        wing = Mix(wing, sheen, 0.14 * glint);
        c = Mix(c, wing, wingNear * flight * 0.85);
      }
      const double neck = Smooth(2.0, 3.6, p.z) * Smooth(5.6, 6.8, p.y);
      // (the mantle glossed as well, softly, so that from above the back reads as
      // one with the nape and the shoulders)
      const double mantle = 0.16 * Smooth(0.5, 0.9, n.y) * Smooth(-3.0, 0.5, p.z);
      c = Mix(c, kHighlight, std::max((0.45 + 0.55 * Smooth(1.5, kTopZ1, p.z)) * Glint(p, n, best[kWingFold], 0, neck), mantle) *
                                 (0.35 + 0.65 * (share >= 0 ? Smooth(0.15, 0.9, share) : 0.2)));
      c.a = 255;
      const int ix = int(kBodyRect.x0) - 8 + px, iy = int(kBodyRect.y0) - 8 + py;
      if (ix >= 0 && iy >= 0 && ix < img.width && iy < img.height) img.At(ix, iy) = c;
    }
}

// A row of feathers across a rectangle (u across, v from root to tip), opaque
// (the cards' geometry gives the outline): each feather with a pale shaft at
// shaftAt of its width, the sheen gathering toward its outer vane, a shade
// where it tucks under its neighbour and a worn grey-brown fringe along its
// free edge and tip.
// structure scales how strongly each feather stands apart from the next,
// brown how far the tips fade to a dull brown-black, purple the coverts' gloss.
void PaintFeatherRow(Image& img, const Rect& r, int count, double shaftAt, uint32_t seed, double structure = 1,
                     double brown = 0, double purple = 0) {
  const int W = int(r.x1 - r.x0), H = int(r.y1 - r.y0);
  const Rgba worn{74, 68, 66, 255};
  for (int py = -6; py < H + 6; ++py)
    for (int px = -6; px < W + 6; ++px) {
      const double u = Clamp01((px + 0.5) / W), v = Clamp01((py + 0.5) / H);
      const double pos = u * count;
      const int k = std::min(count - 1, int(pos));
      const double a = pos - k;  // 0..1 across this feather
      const double g = Smooth(0.0, 1.0, TileFbm2(u * 6 + k, v * 3, 4096, 2, seed));
      const Rgba tint = Mix(kVioletGloss, kGreenGloss, Hash3(k, 0, 0, seed));
      const Rgba sheen = Mix(Mix(kGloss, tint, 0.2), kPurpleGloss, purple);
      // Sheen toward the outer vane's edge; barbs a soft sweep, no fine stripes.
      const double outer = a < shaftAt ? 1 - a / shaftAt : 0;
      const double inner = a > shaftAt ? (a - shaftAt) / (1 - shaftAt) : 0;
      const double barbs = 0.94 + 0.06 * std::sin((a * 2.5 + v * 7) * kPi + 1.7 * k);
      const double tone0 = 0.85 + 0.3 * Hash3(k, 2, 0, seed);  // no two feathers quite alike
      const double tone = 1 + structure * (tone0 - 1);
      Rgba c = Mix(kBlack, sheen, (0.15 + 0.24 * g + 0.14 * structure * Smooth(0.6, 1.0, outer)) * (1 - 0.15 * structure * inner) * tone);
      c = Shade(c, barbs * (1 - 0.22 * structure * Smooth(0.86, 1.0, inner)));  // under the next feather
      // The free edge and the tip, worn a little lighter and browner.
      const double fringe = std::max(Smooth(0.8, 1.0, outer), Smooth(0.9, 1.0, v));
      c = Mix(c, worn, 0.35 * structure * fringe * (0.6 + 0.4 * Hash3(k, 1, 0, seed)));
      // The shaft, pale from the root, fading toward the tip.
      const double shaft = Smooth(0.06, 0.015, std::fabs(a - shaftAt));
      c = Mix(c, Rgba{66, 68, 80, 255}, shaft * 0.3 * structure * Smooth(0.0, 0.12, v) * Smooth(1.0, 0.55, v));
      c = Mix(c, kBrownBlack, brown * Smooth(0.35, 0.95, v));
      c.a = 255;
      const int ix = int(r.x0) + px, iy = int(r.y0) + py;
      if (ix >= 0 && iy >= 0 && ix < img.width && iy < img.height) img.At(ix, iy) = c;
    }
}

// The wing's covert edge: rows of small feathers growing toward the trailing
// edge, top (first half of v) glossy, underside (second half) greyer.
void PaintCoverts(Image& img) {
  const Rect& r = kCovertRect;
  const int W = int(r.x1 - r.x0), H = int(r.y1 - r.y0);
  for (int py = -6; py < H + 6; ++py)
    for (int px = -6; px < W + 6; ++px) {
      double u = (px + 0.5) / W, v = Clamp01((py + 0.5) / H);
      bool top = v < 0.5;
      double xi = top ? v * 2 : (1 - v) * 2;  // 0 leading edge .. 1 covert edge
      double cells = FeatherCells(u * 14, xi * (3 + 4 * xi), 1.0, 1.0, top ? 81 : 83);
      double g = Smooth(0.0, 1.0, TileFbm2(u * 8, xi * 2, 4096, 2, 85));
      const Rgba above = Shade(Mix(kBlack, kPurpleGloss, 0.1 + 0.16 * g + 0.06 * cells), 0.86 + 0.14 * cells);
      // Toward the covert edge both faces alike and a little shaded where they
      // lie over the flight feathers, so that no light lip lines the edge.
      Rgba c = top ? above : Mix(Mix(Rgba{40, 40, 46, 255}, kBlack, 0.25 * cells), above, Smooth(0.6, 0.95, xi));
      c = Shade(c, 1 - 0.25 * Smooth(0.7, 1.0, xi));
      c = Shade(c, 0.85 + 0.15 * cells);
      c.a = 255;
      img.At(std::clamp(int(r.x0) + px, 0, img.width - 1), std::clamp(int(r.y0) + py, 0, img.height - 1)) = c;
    }
}

Image CrowTexture(const Sdf& sdf, const Mesh& body) {
  Image img(kAtlasWidth, kAtlasHeight, Rgba{50, 52, 62, 0});
  PaintBody(img, sdf, body);
  PaintBack(img, sdf, body);
  PaintCoverts(img);
  PaintFeatherRow(img, kGreaterRect, kSecCount, 0.4, 87, 0.5, 0, 0.6);
  PaintFeatherRow(img, kSecRect, kSecCount, 0.4, 89, 0.45, 0.45);
  PaintFeatherRow(img, kPrimRect, kPrimaries, 0.45, 91, 0.8, 0.6);
  PaintFeatherRow(img, kTailRect, 12, 0.5, 93, 1.0, 0.4);
  // The tail's roots, under the coverts, as dark as the rump round them.
  for (int py = int(kTailRect.y0) - 6; py < int(kTailRect.y1) + 6; ++py)
    for (int px = int(kTailRect.x0) - 6; px < int(kTailRect.x1) + 6; ++px) {
      if (px < 0 || py < 0 || px >= img.width || py >= img.height) continue;
      const double v = Clamp01((py + 0.5 - kTailRect.y0) / (kTailRect.y1 - kTailRect.y0));
      img.At(px, py) = Shade(img.At(px, py), 0.55 + 0.45 * Smooth(0.3, 0.6, v));
    }
  PaintHair(img);
  PaintLeaves(img);
  return img;
}

// ---- poses ---------------------------------------------------------------

struct BirdPose {
  V3 pos;              // world position of the point between the feet
  double heading = 0;  // degrees: local +z -> (sin, 0, cos)
  double upright = 1;  // 1 sits up as on a perch, 0 lies level as in flight
  double pitch = 0, roll = 0;  // body tilt on top of that (degrees; pitch > 0 tips the head down)
  double fold = 1;             // 0 spread, 1 folded (per side below scales it)
  double foldL = 1, foldR = 1;
  double flap = 0;   // wing up (+) / down (-), degrees
  double sweep = 0;  // wings forward (+) for braking
  double neckP = 0, headP = 0, headY = 0, headR = 0, beak = 0;
  double tailP = 0, tailY = 0;
  double legTuck = 0;  // 1: legs folded away for flight
  double crouch = 0;   // body lowered (units)
  double curl = 0;     // front toes bent down round the perch (degrees)
  double legLift = 0;  // left leg higher than the right (units), on a sloping perch
  double legReach = 0;  // legs swung forward (degrees), reaching for the perch
  double cup = 0;       // hands bent down and forward (degrees), braking
  double wrist = 0;     // hands flexed back and down at the wrist (degrees), on the upstroke
  double sitTilt = 26;  // how far the sitting bird leans back (degrees)
  double tailRest = 0;  // the sitting bird's tail raised (degrees)
  double reach = 0;     // 1: head and neck stretched forward, tail back, as in flight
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

// Folded wing pieces in the body's frame, Z-folded inside the flank: the arm
// back, the forearm forward, the hand back with the primaries laid along it
// over the tail.
Quat FoldedPiece(double sx, V3 span, V3 lead) {
  span = Norm(span);
  lead = Norm(lead - span * Dot(lead, span));
  V3 xImg = span * sx;
  V3 zImg = lead;
  return Basis(xImg, Cross(zImg, xImg), zImg);
}
Quat FoldedHum(double sx) { return FoldedPiece(sx, V3(0.06 * sx, -0.22, -1), V3(0.1 * sx, 1, 0)); }
Quat FoldedFore(double sx) { return FoldedPiece(sx, V3(0.05 * sx, 0.14, 1), V3(0.1 * sx, 1, 0)); }
Quat FoldedHand(double sx) { return FoldedPiece(sx, V3(-0.18 * sx, -0.11, -1), V3(sx, 0.45, 0)); }

const Skeleton& Bird() {
  static const Skeleton sk = BirdSkeleton();
  return sk;
}

// Model-space transforms of one bird's bones in a pose, the feet anchored at pos.
std::vector<Xform> BirdBones(const BirdPose& b) {
  const Skeleton& sk = Bird();
  Skeleton::Pose p = sk.Rest();
  p.shift.assign(sk.joints.size(), V3());
  const double bodyPitch = b.pitch - b.sitTilt * b.upright;
  p.local[kBody] = Euler(bodyPitch, 0, b.roll);
  p.local[kNeck] = Euler(b.neckP + 6 * b.upright, b.headY * 0.4, 0);
  p.local[kHead] = Euler(b.headP + 20 * b.upright, b.headY * 0.6, b.headR);
  p.local[kBeak2] = Euler(b.beak, 0, 0);
  p.local[kTail] = Euler(b.tailP + b.tailRest * b.upright, b.tailY, 0);
  // In flight the bird is long and slim: the head held forward on the
  // stretched neck, the tail drawn out behind.
  p.shift[kNeck] = V3(0, -0.35, 1.3) * b.reach;
  p.shift[kHead] = V3(0, -0.15, 0.6) * b.reach;
  p.shift[kTail] = V3(0, 0.15, -0.9) * b.reach;
  for (int side = 0; side < 2; ++side) {
    double sx = side ? -1 : 1;
    double f = Clamp01(b.fold * (side ? b.foldR : b.foldL));
    // (the leading edge a little raised, so that the wing shows its breadth
    // from behind and in front as well)
    Quat spread = AxisAngle(V3(0, 0, 1), Rad(b.flap * sx)) * AxisAngle(V3(0, 1, 0), Rad(-b.sweep * sx)) *
                  AxisAngle(V3(1, 0, 0), Rad(-kWingAttack));
    Quat handFlap = AxisAngle(V3(0, 0, 1), Rad((0.35 * b.flap - b.cup - 0.6 * b.wrist) * sx)) *
                    AxisAngle(V3(0, 1, 0), Rad((b.wrist - 0.7 * b.cup) * sx));
    Quat h = FoldedHum(sx), fo = FoldedFore(sx), ha = FoldedHand(sx);
    p.local[Wing(side, kHum)] = Slerp(spread, h, f);
    p.local[Wing(side, kFore)] = Slerp(Quat(), Conj(h) * fo, f);
    p.local[Wing(side, kHand)] = Slerp(handFlap, Conj(fo) * ha, f);
    // Spread, the wings sit a little lower on the body, so that in flight it
    // rides between them rather than hanging under them.
    p.shift[Wing(side, kHum)] = V3(-0.75 * sx, -0.2, 0.5) * f + V3(0, -0.7, 0) * (1 - f);
    // Folding, the tertials' and secondaries' tips slide up to their roots,
    // and the primaries close together along the hand.
    double k = Smooth(0.0, 0.8, f);
    // (lifted as well, so that the camber's droop stays inside the body).
    p.shift[Wing(side, kTer)] = V3(0, 1.2, 7.8) * k;
    p.shift[Wing(side, kSec)] = V3(0, 1.2, 7.8) * k;
    for (int g = 0; g < kPrimaryGroups; ++g) {
      V3 d = PrimDir((g + 0.5) / kPrimaryGroups);
      double a = std::atan2(d.z, d.x);
      // (tips lifted a little against the camber, so that none hangs below the folded wing)
      p.local[Wing(side, kPrim0 + g)] =
          Slerp(Quat(), AxisAngle(V3(0, 0, 1), Rad(1.0) * sx) * AxisAngle(V3(0, 1, 0), a * sx), k);
      p.shift[Wing(side, kPrim0 + g)] = V3(0, -0.055 * g, 0) * k;  // stacked close over each other
    }
  }
  // Legs kept upright under the tilted body, or folded back into the belly.
  // Standing, they undo the body's roll as well, so that both feet keep their hold.
  double legP = (-bodyPitch - b.legReach) * (1 - b.legTuck) + 85 * b.legTuck;
  Quat legs = Euler(legP, 0, -b.roll * (1 - b.legTuck));
  p.local[kLegL] = legs;
  p.local[kLegR] = legs;
  // Crouching, the body comes down onto the legs; the feet stay where they are.
  // (Tucked away in flight, the legs keep their place under the body.)
  const double crouch = b.crouch * (1 - b.legTuck);
  p.shift[kLegL] = V3(-0.25, 2.4, 0.2) * b.legTuck + V3(0, 0.5 * b.legLift + crouch, 0);
  p.shift[kLegR] = V3(0.25, 2.4, 0.2) * b.legTuck + V3(0, -0.5 * b.legLift + crouch, 0);
  // Tucked, the toes lie straight back along the legs.
  p.local[kToeL] = Euler(b.curl * (1 - b.legTuck) + 90 * b.legTuck, 0, 0);
  p.local[kToeR] = Euler(b.curl * (1 - b.legTuck) + 90 * b.legTuck, 0, 0);
  std::vector<Xform> x = sk.Solve(p);
  // Anchor: the point between the toes' roots, lifted by the toes' thickness.
  V3 feet = (x[kToeL].t + x[kToeR].t) * 0.5;
  V3 shift = V3(0, 0.3, 0) - feet;
  Xform outer{AxisAngle(V3(0, 1, 0), Rad(b.heading)), b.pos};
  for (Xform& q : x) {
    q.t += shift;
    q = outer.Then(q);
  }
  return x;
}

double Bump(double t, double t0, double t1) {
  if (t <= t0 || t >= t1) return 0;
  double s = std::sin(kPi * (t - t0) / (t1 - t0));
  return s * s;
}

struct Perch {
  V3 pos;
  double heading, curl, legLift;
};

// On the guard's arm, well clear of the grip, standing across the bar at an
// angle: the bird comes in facing -z (kGuardApproach) and turns as it drops
// onto the bar to face out along the arm, away from the grip, so that seen along the guard from
// beyond the grip its head and breast stand clear of it. The feet stand on the
// bar's sloping top where it is under each of them.
constexpr double kGuardHeading = 135.0, kGuardApproach = 170.0;
double GuardTop(double gx) { return GuardCentreY(gx) + GuardHalfHeight(gx); }
// How far out each bird's feet stand: closer together on the hilt's narrow perches.
double Stance(int b) { return b == 0 ? 1.0 : b == 1 ? 0.9 : 1.25; }
Perch GuardPerch(double x, double heading) {
  const double c = std::cos(Rad(heading));
  const double left = GuardTop(x + Stance(1) * c), right = GuardTop(x - Stance(1) * c);
  return {V3(kSwordAxis.x + x, 0.5 * (left + right) + 0.08, kSwordAxis.z - 0.1), heading, 0, left - right};
}

// The top of the pommel's rim (the bird faces along it), the guard's right arm
// (facing across it), the ground beside the blade.
Perch PerchOf(int b) {
  if (b == 0) {
    double rim = kPommelRadius - 0.22 * Sq(Stance(0) / kPommelRimHalfDepth);
    return {V3(kSwordAxis.x, kPommelCentreY + rim + 0.05, kSwordAxis.z), 90.0, 0, 0};
  }
  if (b == 1) return GuardPerch(11.5, kGuardHeading);
  return {V3(kSwordAxis.x + 24.0, kBladeGroundY, kSwordAxis.z - 20.0), 60.0, 0, 0};
}

// What each foot of each bird stands on, in the bird's frame.
Footing FootingOf(int b, int side) {
  const double sx = side ? -1 : 1;
  const Perch pr = PerchOf(b);
  if (b == 0) {
    const double rim = kPommelRadius - 0.22 * Sq(Stance(0) / kPommelRimHalfDepth);
    return RimFooting(-0.03, rim, kPommelRimHalfDepth);
  }
  if (b == 1) {
    // The bar's middle line along the foot's own forward line, and its top's
    // fall that way (from the top's slope along the arm).
    const double h = Rad(pr.heading), xf = sx * Stance(1);
    const double gx = pr.pos.x - kSwordAxis.x + xf * std::cos(h);
    const double zf = pr.pos.z - xf * std::sin(h);
    const double zc = 1.0 + (kSwordAxis.z - zf) / std::cos(h);
    const double fall = (GuardTop(gx + 0.05) - GuardTop(gx - 0.05)) / 0.1;
    return BarFooting(-0.06, zc, GuardHalfHeight(gx), GuardHalfDepth(gx), 1 / std::fabs(std::cos(h)),
                      fall * std::sin(h), std::tan(h), fall * std::cos(h), xf);
  }
  return GroundFooting();
}

BirdPose Perched(int b) {
  BirdPose p;
  Perch pr = PerchOf(b);
  p.pos = pr.pos;
  p.heading = pr.heading;
  p.curl = pr.curl;
  p.legLift = pr.legLift;
  // On the hilt the birds sit down onto their legs, the belly over the thighs
  // (the one on the guard less low, its belly clear of the bar; the one on the
  // ground at its full height in the grass).
  p.crouch = b == 0 ? 1.05 : b == 1 ? 0.7 : 0.0;
  // The bird on the guard turns its head a little away from the grip, so that
  // seen from behind its bill shows clear of it.
  if (b == 1) p.headY = -18;
  // On the ground the bird stands more level, its tail held clear of the grass.
  if (b == 2) {
    p.sitTilt = 18;
    p.tailRest = 6;
  }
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
const double kOpenToes[3] = {30, 60, 0};  // degrees
// The flare's pose: wings up, hands cupped, swept forward, body up, tail down, legs forward.
constexpr double kFlareFlap = 46, kFlareCup = 18, kFlareSweep = 26, kFlarePitch = -40, kFlareTail = -10,
                 kFlareReach = 38, kGlideCup = 8;
BirdPose Arrive(int b, double t) {
  BirdPose p = Perched(b);
  double land = kLand[b];
  V3 P = PerchOf(b).pos;
  V3 fwd = HeadingDir(b == 1 ? kGuardApproach : PerchOf(b).heading);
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
    p.roll = std::clamp(-turn * 2.0, -18.0, 18.0);
    double toLand = land - t;
    // Dropping onto the guard, the bird turns its body out along the arm.
    // (from a little above, so that its toes, open and shaped to the bar, come
    // down onto it rather than in across its edge)
    if (b == 1) {
      p.heading += (kGuardHeading - kGuardApproach) * Smooth(750, 280, toLand);
      p.pos.y += 1.6 * Smooth(0, 500, toLand);
    }
    // The bird on the guard closes its wings just before it drops onto the bar,
    // so that they do not sweep through the grip.
    p.fold = b == 1 ? Smooth(1050, 560, toLand) : 0;
    p.upright = 0;
    // The toes (shaped to the perch) held open and forward until they take hold.
    p.curl = -kOpenToes[b];
    p.legTuck = Smooth(0, 300, t) * Smooth(350, 800, toLand);
    p.reach = Smooth(0, 300, t) * Smooth(250, 900, toLand);
    // The legs at their full length as they reach for the perch; the body settles onto them at touch-down.
    p.crouch *= Smooth(700, 0, toLand);
    // Flapping bursts, glides, then the braking beats of the flare; each bird
    // at its own beat and with its own bursts, so that no two fly alike.
    const double phase = 2 * kPi * t / (205.0 + 25 * b) + 2.1 * b;
    double beat = std::sin(phase);
    double amp = 40 * (Bump(t, -600 + 260 * b, 1500 + 180 * b) + Bump(t, 1900 + 240 * b, 2800 + 120 * b)) + 8 + 3 * b;
    double flare = Smooth(900, 150, toLand);
    amp = amp * (1 - flare);
    // On each upstroke the wrists flex, the hands trailing back and down.
    p.wrist = 26 * std::min(1.0, amp / 40) * Sq(std::max(0.0, std::cos(phase - 0.7))) * (1 - p.fold);
    // The flare: body pitched up, wings raised high and cupped forward with
    // short braking strokes, the tail dropped, the legs reaching for the perch.
    double beatFast = std::sin(2 * kPi * t / 170.0 + b);
    // (the wings held in a shallow vee between the beats, so that seen level
    // from the side they still show spread)
    p.flap = ((1 - flare) * (amp * beat + 16 + 3 * b) + flare * (kFlareFlap + 12 * beatFast)) * (1 - p.fold);
    p.sweep = (b == 1 ? -8 : kFlareSweep) * flare;
    // Gliding, the arms a little raised and the hands bent down: a shallow gull shape.
    p.cup = (kGlideCup * (1 - flare) + kFlareCup * flare) * (1 - p.fold);
    p.pitch = kFlarePitch * flare;
    p.tailP = kFlareTail * flare;
    p.headP = 12 * flare;
    p.legReach = kFlareReach * Smooth(850, 450, toLand) * Smooth(150, 350, toLand);
    p.headY *= Smooth(700, 100, toLand);  // looking ahead in flight
    // Fold starts at touch-down.
    return p;
  }
  double dt = t - land;
  p.fold = b == 1 ? 1.0 : Smooth(0, 450, dt);
  // Down on the perch, the wings still raised from the flare close in a vee
  // above the back, the hands uncupping.
  const double flapAtLand = kFlareFlap + 12 * std::sin(2 * kPi * land / 170.0 + b);
  p.flap = (1 - p.fold) * Smooth(450, 0, dt) *
           (flapAtLand * Smooth(150, 0, dt) + 30 * Smooth(0, 150, dt) + 8 * std::sin(2 * kPi * dt / 260.0));
  p.cup = kFlareCup * (1 - p.fold) * Smooth(300, 0, dt);
  p.sweep = (b == 1 ? -8 : kFlareSweep) * Smooth(300, 0, dt);
  // From the flare's nose-up into the sitting posture, a bob as the weight comes on.
  p.upright = 1 - 0.15 * Smooth(350, 0, dt);
  p.pitch = (kFlarePitch + 0.85 * p.sitTilt) * Smooth(350, 0, dt) + 6 * Bump(dt, 200, 700);
  p.headP = 12 * Smooth(300, 0, dt);
  p.crouch += 0.8 * Bump(dt, 0, 450);
  p.curl = -kOpenToes[b] * Smooth(250, 0, dt);
  p.tailP = kFlareTail * Smooth(500, 0, dt) + 8 * Bump(dt, 450, 900);
  p.headY += (b == 0 ? 25 : -20) * Bump(t, land + 600, 6033);
  return p;
}

// Clip 5: look about, crouch, jump and fly off; the take-off cue at 5266 ms.
const double kLeave[3] = {5100, 5266, 5420};
// Where each bird flies off to (headings). The one on the guard leaps off
// away from the grip and the ribbons before it opens its wings, clear of the hilt.
const double kDepart[3] = {228, 95, 252};
BirdPose Leave(int b, double t, double T) {
  BirdPose p = Perched(b);
  double go = kLeave[b];
  // (The bird on the guard looks about away from the grip beside it.)
  p.headY += (b == 1 ? -30 : -25) * Bump(t, 400, 2200) + (b == 2 ? 35 : b == 1 ? -15 : 20) * Bump(t, 2400, 4300);
  p.headP = -8 * Bump(t, 4300, go);
  if (t < go) {
    p.crouch += 1.2 * Bump(t, go - 450, go + 100);
    p.pitch = 12 * Bump(t, go - 450, go + 100);
    p.tailP = 10 * Bump(t, go - 450, go + 100);
    // Gathering itself to spring, it loosens its grip.
    p.curl *= 1 - 0.3 * Bump(t, go - 450, go + 100);
    return p;
  }
  V3 P = PerchOf(b).pos;
  // Off over the meadow again, climbing.
  V3 fwd = HeadingDir(kDepart[b]);
  V3 side(fwd.z, 0, -fwd.x);
  // (The bird on the pommel, above the camera's eye, springs up steeply at once,
  // so that it never seems to sink back behind the pommel as it goes.)
  const V3 spring = b == 0 ? fwd * 22 + V3(0, 30, 0) : fwd * 40 + V3(0, 12, 0);
  Flight fl{P, P + spring, P + fwd * 220 + side * (40 * (b - 1)) + V3(0, (126 - P.y) * 0.6, 0),
            P + fwd * 400 + side * (90 * (b - 1)) + V3(0, 126 - P.y, 0)};
  double dt = t - go;
  double tau = Clamp01(dt / (T - 40 - go));
  double s = std::pow(tau, b == 2 ? 1.5 : 1.1);  // (off the hilt at once, not hanging over it)
  p.pos = fl.At(s);
  p.headY *= Smooth(500, 0, dt);  // looking ahead in flight
  double h0 = PerchOf(b).heading, h1 = fl.Heading(std::max(s, 0.02));
  p.heading = h0 + WrapDeg(h1 - h0) * (b == 1 ? Smooth(100, 600, dt) : Smooth(0, 500, dt));
  p.fold = b == 1 ? Smooth(300, 80, dt) : Smooth(220, 0, dt);
  p.upright = Smooth(500, 0, dt);
  p.curl = PerchOf(b).curl * Smooth(150, 0, dt) * (1 - 0.3 * Bump(t, go - 450, go + 100));
  const double phase = 2 * kPi * dt / (175.0 + 20 * b) - kPi / 2;
  double beat = std::sin(phase);
  double amp = (52 - 4 * b) * Smooth(0, 120, dt) * (1 - 0.5 * Smooth(2000 + 300 * b, 3200 + 300 * b, dt));
  // (The bird on the guard opens its wings raised high over its back, clear
  // of the grip beside it, and only then starts to beat.)
  const double raised = b == 1 ? Smooth(500, 300, dt) : 0;
  p.flap = (amp * beat + 12) * (1 - raised) + 62 * raised;
  // On each upstroke the wrists flex, the hands trailing back and down.
  p.wrist = 28 * (amp / 52) * Sq(std::max(0.0, std::cos(phase - 0.7))) * (1 - p.fold) * (1 - raised);
  p.cup = kGlideCup * Smooth(200, 900, dt) * (1 - p.fold);
  p.pitch = -18 * Bump(dt, 0, 900);
  if (b == 1) {
    // Climbing away from the guard, the first strokes high and swept forward
    // and the body pitched up, so that the opening wings show broad from the
    // side as well as from above and below.
    // (Swept well forward as they open, the wing on the grip's side passes
    // in front of it.)
    const double climb = Smooth(0, 250, dt) * Smooth(1600, 700, dt);
    p.flap += 26 * climb;
    p.sweep = 38 * climb;
    p.pitch -= 16 * climb;
  }
  // The legs tucked away early, the perch's lean of the feet let go at once.
  p.legTuck = Smooth(120, 550, dt);
  p.reach = Smooth(150, 650, dt);
  p.legLift *= Smooth(200, 0, dt);
  p.tailP = 10 * Bump(dt, 0, 800);
  // Springing off, the legs stretch out from under the body.
  p.crouch = p.crouch * Smooth(250, 0, dt) + 1.2 * Bump(t, go - 450, go + 100);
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
    p.crouch += 0.5 * bow;
  } else {
    p.headY += (b == 1 ? -35 : -40) * Bump(t, 500, 2300);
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
    p.headY += 120 * k;
    p.neckP = 25 * k;
    p.headR = 20 * k * std::sin(t / 90.0);
  } else {
    p.headY += -40 * Bump(t, 200, 1000) + 12 * Bump(t, 1100, 2000);
  }
  return p;
}

BirdPose Hop(int b, double t) {
  BirdPose p = Perched(b);
  if (b == 2) {
    // Two hops: forward and turned, then back again.
    V3 fwd = HeadingDir(PerchOf(b).heading);
    double h1 = Smooth(250, 650, t), h2 = Smooth(1300, 1700, t);
    double out = h1 - h2;
    p.pos = PerchOf(b).pos + fwd * (5.0 * out) + V3(0, 3.2 * (Bump(t, 250, 650) + Bump(t, 1300, 1700)), 0);
    p.heading = PerchOf(b).heading + 55 * out;
    double air = Bump(t, 230, 670) + Bump(t, 1280, 1720);
    p.fold = 1 - 0.55 * air;
    p.flap = 25 * air * std::sin(t / 35.0);
    p.crouch += 0.9 * (Bump(t, 120, 330) + Bump(t, 580, 800) + Bump(t, 1170, 1380) + Bump(t, 1630, 1850));
    p.tailP = 10 * air;
    p.legTuck = 0.25 * air;
  } else if (b == 1) {
    // A side step along the guard, away from the grip, and back.
    double k = Smooth(600, 900, t) - Smooth(1500, 1800, t);
    const Perch step = GuardPerch(p.pos.x - kSwordAxis.x + 0.8 * k, kGuardHeading);
    p.pos = step.pos;
    p.legLift = step.legLift;
    p.crouch += 0.4 * (Bump(t, 550, 950) + Bump(t, 1450, 1850));
    p.headY += -30 * Bump(t, 300, 2200);
  } else {
    p.headP = 10 * std::sin(t / 120.0) * Bump(t, 300, 2100);
    p.headY += 20 * Bump(t, 900, 2200);
  }
  return p;
}

BirdPose Stretch(int b, double t) {
  BirdPose p = Perched(b);
  if (b == 0) {
    double k = Bump(t, 400, 2400);
    // A lean and a look round, the tail lifted; the wings stay folded.
    p.roll = -8 * k;
    p.legLift = 0.42 * k;  // the leaning body lifts the left foot back onto the rim
    p.tailP = 8 * k;
    p.headY += -30 * k;
  } else if (b == 1) {
    p.headY += -45 * Bump(t, 200, 1300) + 12 * Bump(t, 1500, 2800);
    p.headP = -6 * Bump(t, 1500, 2800);
  } else {
    double k = Bump(t, 500, 2500);
    p.headY += -110 * k;
    p.neckP = 20 * k;
    p.headR = 15 * k * std::sin(t / 80.0);
  }
  return p;
}

// The bird on the ground casts a soft contact shadow: a patch on a bone of its
// own that follows the bird over the ground (world transform). It stays flat
// on the ground through the hops and sinks out of sight under the knoll once
// the bird is well up in the air, back over its perch.
constexpr int kShadowBone = 3 * kBirdBones;
Xform GroundShadow(const BirdPose& b) {
  const V3 perch = PerchOf(2).pos;
  const double away = Smooth(5.0, 8.0, b.pos.y - kBladeGroundY);
  V3 at = Lerp(V3(b.pos.x, kBladeGroundY, b.pos.z), V3(perch.x, kBladeGroundY, perch.z), away);
  at.y -= 8.0 * away;
  return {AxisAngle(V3(0, 1, 0), Rad(b.heading)), at};
}

Mesh GroundShadowMesh(const Placement& pl, const Quat& toModel) {
  const UvRect uv = ContactShadowUv();
  const Xform bind = GroundShadow(Perched(2));
  Mesh m;
  FaceGroup g{0, {}};
  const int rings = 2, spokes = 14;
  auto add = [&](double dx, double dz) {
    Vertex v;
    // Under the feet and the body, reaching a little back into the tail's shade.
    v.pos = pl.ToModel(bind.Apply(V3(dx * 4.6, 0.06, -0.8 + dz * 6.4)));
    v.normal = Rotate(toModel, V3(0, 1, 0));
    // Faint: every vertex samples the blob along one ray from its middle, out
    // from where it is under half dense to where it fades away, so that the
    // patch darkens the ground softly and the grass drawn over it keeps its
    // own edges.
    const double q = std::min(1.0, std::hypot(dx, dz));
    v.u = uv.u0 + (uv.u1 - uv.u0) * (0.5 + 0.5 * (0.42 + 0.38 * q));
    v.v = 0.5 * (uv.v0 + uv.v1);
    v.weights = {{kShadowBone, 1.0}};
    m.verts.push_back(v);
  };
  add(0, 0);
  for (int k = 1; k <= rings; ++k)
    for (int j = 0; j < spokes; ++j) {
      double a = 2 * kPi * j / spokes, q = double(k) / rings;
      add(q * std::cos(a), q * std::sin(a));
    }
  for (int k = 1; k <= rings; ++k)
    for (int j = 0; j < spokes; ++j) {
      int j1 = (j + 1) % spokes, o = 1 + (k - 1) * spokes;
      if (k == 1) {
        g.tris.insert(g.tris.end(), {0, o + j1, o + j});
      } else {
        int p = o - spokes;
        g.tris.insert(g.tris.end(), {p + j, p + j1, o + j1, p + j, o + j1, o + j});
      }
    }
  m.groups.push_back(g);
  return m;
}



void Generate(const std::string& out) {
  const Skeleton& sk = Bird();
  Sdf sdf = BirdShape();
  Mesh bird = BirdMesh(sdf);
  const Placement pl = BladeFrame();
  const Quat toModel = AxisAngle(V3(0, 1, 0), -std::atan2(pl.s, pl.c));
  auto modelX = [&](const Xform& w) { return Xform{toModel * w.q, pl.ToModel(w.t)}; };
  Model m;
  Material mat;
  mat.ambient = V3(0.8, 0.8, 0.8);
  mat.specular = V3(0.55, 0.58, 0.7);  // a cool sheen where specular lighting is on
  mat.texture0 = "Crow1_01.tga";
  m.materials.push_back(mat);
  Mesh all;
  all.name = "crows";
  // The shadow first: the birds' cards are drawn after it.
  all.Append(GroundShadowMesh(pl, toModel));
  for (int b = 0; b < 3; ++b) {
    for (size_t j = 0; j < sk.joints.size(); ++j) {
      Bone bn;
      bn.name = std::string(sk.joints[j].name) + "_" + char('a' + b);
      bn.parent = sk.joints[j].parent < 0 ? -1 : sk.joints[j].parent + b * kBirdBones;
      // Bind: the bird's own frame as built, placed at its perch.
      bn.bind = modelX(Xform{AxisAngle(V3(0, 1, 0), Rad(PerchOf(b).heading)), PerchOf(b).pos}.Then(Xform{Quat(), sk.joints[j].pos}));
      m.bones.push_back(bn);
    }
    Xform outer{AxisAngle(V3(0, 1, 0), Rad(PerchOf(b).heading)), PerchOf(b).pos};
    Mesh one = bird;
    // On the guard's bar the front toes fan wider and reach less far down its
    // face, so that they grip over its edge rather than hang down it; on the
    // pommel's narrow rim they close up along it, none reaching past its sides.
    for (int side = 0; side < 2; ++side)
      one.Append(LegMesh(side, FootingOf(b, side), b == 1 ? 1.2 : b == 0 ? 0.55 : 1.0, b == 1 ? 0.72 : 1.0, Stance(b)));
    for (Vertex& v : one.verts) {
      v.pos = pl.ToModel(outer.Apply(v.pos));
      v.normal = Rotate(toModel, Rotate(outer.q, v.normal));
      for (auto& w : v.weights) w.first += b * kBirdBones;
    }
    all.Append(one);
  }
  Bone shadow;
  shadow.name = "shadow_c";
  shadow.bind = modelX(GroundShadow(Perched(2)));
  m.bones.push_back(shadow);
  // The shared box's corners: the culling box covers every flight.
  Mesh box = BladeBox();
  for (Vertex v : box.verts) {
    v.normal = V3(0, 1, 0);
    all.verts.push_back(v);
  }
  m.meshes.push_back(all);
  std::string dir = Join(out, "archive/453/Meshes/");
  WriteFile(dir + "crow.EMD", WriteEmd(m));
  Mesh body = Polygonise(sdf, V3(-3.8, -0.5, -8.5), V3(3.8, 11.6, 12.3), 0.13, 1620);
  WriteFile(Join(out, "archive/453/Texture/Crow1_01.tga"), EncodeTga(CrowTexture(sdf, body)));

  const size_t nb = m.bones.size();
  auto clip = [&](const char* name, int duration, std::function<BirdPose(int, double)> f) {
    WriteFile(dir + name, WriteEsa(duration, 50, nb, [&](double t) {
      std::vector<Xform> all;
      for (int b = 0; b < 3; ++b)
        for (const Xform& x : BirdBones(f(b, t))) all.push_back(modelX(x));
      all.push_back(modelX(GroundShadow(f(2, t))));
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
