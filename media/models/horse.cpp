// The horse: an implicit body (round cones and ellipsoids laid out on a horse's
// proportions and blended smoothly), polygonised and decimated, skinned to 26
// bones by the primitives' distances and painted as a bay with black points;
// the mane as a thin mat of hair on the skin under locks of loose hair (cards)
// lying down the neck's off side, the forelock as a few such locks, the tail's
// top as a solid mass of hair, the tail's loose hair as layered cards; and its
// seven clips.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/images.h"
#include "common/media_gen.h"
#include "models/hair.h"
#include "models/model_kit.h"
#include "models/scene_layout.h"

namespace media {
namespace model {
namespace {

enum Tag { kCoat, kHoof, kMuzzle, kEar, kEye, kDock, kTagCount };

// Skeleton, standing pose = bind pose. Model y 0 is the ground, the horse faces
// +z, its right side toward +x (the scene's axes are left-handed).
struct HorseRig {
  Skeleton sk;
  int pelvis, spine, neck1, neck2, head, earL, earR, tail1, tail2, tail3, tail4, tail5;
  int ground;  // never moves: carries the contact shadow
  int leg[4][4];  // front left, front right, hind left, hind right: upper .. pastern
};

const double kFrontX = 6.1, kHindX = 6.4;

// The layout below is drawn short in the body and the neck: this stretches
// everything behind the shoulder (so that the body, point of shoulder to point
// of buttock, is about as long as the horse is high at the withers), moves the
// forehand back a little, and draws the neck out toward the poll, carrying the
// head with it; then it lowers the neck forward about its base (the head
// carried in front of the chest), bending it more toward the poll and moving
// the head with the poll without turning it.
constexpr double kShoulderZ = 20.0, kRearStretch = 1.07, kFrontShift = -2.6;
const V3 kNeckBase(0, 56, 20), kNeckPoll(0, 82, 41), kNeckReach(0, 1.0, 9.0);
constexpr double kNeckLower = 12.0;  // degrees
V3 Squeeze(V3 p) {
  const V3 p0 = p;
  const V3 axis = kNeckPoll - kNeckBase;
  const double s = Dot(p - kNeckBase, axis) / Dot(axis, axis);
  p += kNeckReach * Smooth(0.15, 1.0, s);
  p.z = p.z >= kShoulderZ ? p.z + kFrontShift : kShoulderZ + kFrontShift + (p.z - kShoulderZ) * kRearStretch;
  const V3 base(kNeckBase.x, kNeckBase.y, kNeckBase.z + kFrontShift);
  auto lower = [&](V3 q, double w) {
    const double a = Rad(kNeckLower) * w, c = std::cos(a), sn = std::sin(a);
    const V3 d = q - base;
    return base + V3(d.x, d.y * c - d.z * sn, d.z * c + d.y * sn);
  };
  const double w = Smooth(0.05, 0.6, s);
  if (w <= 0) return p;
  const V3 poll = kNeckPoll + kNeckReach + V3(0, 0, kFrontShift);
  // The head: in front of the poll across the head's axis, high on the neck.
  const double along = Dot(p0 - kNeckPoll, Norm(V3(0, -0.71, 0.70)));
  const double head = Smooth(-3.5, -0.5, along) * Smooth(0.45, 0.6, s);
  return lower(p, w) * (1 - head) + (p + lower(poll, 1.0) - poll) * head;
}

// Landmarks of one leg in the side view (y, z) and the leg's x.
struct LegJoints {
  double x;
  V3 top, mid, low, fetlock;  // shoulder/hip, elbow/stifle, knee/hock, fetlock
};
LegJoints FrontLeg(double sx) {
  double x = kFrontX * sx;
  return {x, V3(x, 47, 28), V3(x, 37.4, 21.5), V3(x, 19, 22.4), V3(x, 10.2, 21.0)};
}
LegJoints HindLeg(double sx) {
  double x = kHindX * sx;
  return {x, V3(x * 1.1, 53, -21), V3(x * 1.12, 43.5, -17.5), V3(x * 0.92, 24.5, -30.6), V3(x * 0.95, 10.2, -31.4)};
}

HorseRig MakeRig() {
  HorseRig r;
  Skeleton& s = r.sk;
  r.pelvis = s.Add("pelvis", -1, V3(0, 56, -20));
  r.spine = s.Add("spine", r.pelvis, V3(0, 57, 6));
  r.neck1 = s.Add("neck1", r.spine, V3(0, 54, 24));
  r.neck2 = s.Add("neck2", r.neck1, V3(0, 66, 31.5));
  r.head = s.Add("head", r.neck2, V3(0, 78.5, 40.5));
  r.earL = s.Add("ear_l", r.head, V3(2.2, 81.8, 41.5));
  r.earR = s.Add("ear_r", r.head, V3(-2.2, 81.8, 41.5));
  r.tail1 = s.Add("tail1", r.pelvis, V3(0, 61, -33.5));
  r.tail2 = s.Add("tail2", r.tail1, V3(0, 56.5, -37.5));
  r.tail3 = s.Add("tail3", r.tail2, V3(0, 48.5, -40));
  const char* names[4] = {"fl", "fr", "hl", "hr"};
  for (int l = 0; l < 4; ++l) {
    double sx = (l % 2 == 0) ? 1 : -1;
    std::string n = names[l];
    if (l < 2) {
      LegJoints j = FrontLeg(sx);
      r.leg[l][0] = s.Add(n + "_upper", r.spine, j.top);
      r.leg[l][1] = s.Add(n + "_fore", r.leg[l][0], j.mid);
      r.leg[l][2] = s.Add(n + "_cannon", r.leg[l][1], j.low);
      r.leg[l][3] = s.Add(n + "_pastern", r.leg[l][2], j.fetlock);
    } else {
      LegJoints j = HindLeg(sx);
      r.leg[l][0] = s.Add(n + "_thigh", r.pelvis, j.top);
      r.leg[l][1] = s.Add(n + "_gaskin", r.leg[l][0], j.mid);
      r.leg[l][2] = s.Add(n + "_cannon", r.leg[l][1], j.low);
      r.leg[l][3] = s.Add(n + "_pastern", r.leg[l][2], j.fetlock);
    }
  }
  // The hanging tail hair, so that it bends as it swings.
  r.tail4 = s.Add("tail4", r.tail3, V3(0, 37, -41.8));
  r.tail5 = s.Add("tail5", r.tail4, V3(0, 25, -42.8));
  r.ground = s.Add("ground", -1, V3(0, 0, 0));
  for (Skeleton::Joint& j : s.joints) j.pos = Squeeze(j.pos);
  return r;
}

Sdf::Prim Cone(V3 a, double ra, V3 b, double rb, int bone, double blend, int tag = kCoat, double squash = 1) {
  return Sdf::Cone(a, ra, b, rb, bone, blend, tag, squash);
}

Sdf::Prim Ell(V3 c, V3 r, int bone, double blend, Quat turn = Quat(), int tag = kCoat) {
  return Sdf::Ellipsoid(c, r, bone, blend, turn, tag);
}

// Turn about x by degrees (positive tips +z toward +y... i.e. nose up).
Quat TiltX(double deg) { return AxisAngle(V3(1, 0, 0), Rad(deg)); }

// Head frame: along = from the poll toward the muzzle, face = across the head
// toward the forehead and nose (negative toward the jaw), x to the left.
const V3 kPoll(0, 82.0, 41.0);
const V3 kHeadDir = Norm(V3(0, -0.71, 0.70));
const V3 kHeadFace = Norm(V3(0, 0.70, 0.71));
const double kHeadScale = 1.18;
// The face in front of the eye drawn out along the head (a long face).
const double kEyeAlong = 8.6, kFaceLength = 1.1;
V3 HeadPoint(double along, double face, double x = 0) {
  if (along > kEyeAlong) along = kEyeAlong + (along - kEyeAlong) * kFaceLength;
  return kPoll + (kHeadDir * along + kHeadFace * face + V3(x, 0, 0)) * kHeadScale;
}
const Quat kHeadTurn = FromTo(V3(0, 0, 1), kHeadDir);  // local x, face, along

// The eye: the opening between the lids (half length along the head, half
// height), where it lies, and the eyeball behind it (radii x, face, along).
const double kEyeOpen[2] = {1.45, 1.0};
const double kEyeFace = -1.9;
V3 EyeSocket(double sx) { return Squeeze(HeadPoint(kEyeAlong, kEyeFace, 4.55 * sx)); }
V3 EyeballCentre(double sx) { return Squeeze(HeadPoint(kEyeAlong, kEyeFace, 3.72 * sx)); }
const V3 kEyeballRadii(0.8, 1.0, 1.42);
// The nostrils' openings (along, face) and radii (x, face, along).
const double kNostril[2] = {23.4, -2.8};
// A point in the head's frame (along, face, x as HeadPoint takes them).
V3 HeadLocal(const V3& p) {
  V3 h = Rotate(Conj(kHeadTurn), p - Squeeze(kPoll)) / kHeadScale;
  if (h.z > kEyeAlong) h.z = kEyeAlong + (h.z - kEyeAlong) / kFaceLength;
  return h;
}
const V3 kNostrilRadii(0.62, 1.0, 0.68);

// The lower leg from the cannon down, in the side view (y up, z forward) at x:
// a flat cannon with the tendon behind it, the fetlock joint, the pastern
// sloping forward to the coronet and the hoof, a cone cut flat by the ground,
// flaring to it.
void AddLowerLeg(std::vector<Sdf::Prim>& P, const int* b, double x, double xFoot, double top, double z, double toeZ,
                 double thick = 1) {
  const double fy = 10.2, cy = 4.4;  // fetlock and coronet
  P.push_back(Cone(V3(x, top, z + 0.45), 1.8 * thick, V3(xFoot, fy + 1.8, z + 0.35), 1.65 * thick, b[2], 0.9, kCoat, 0.8));  // bone
  P.push_back(Cone(V3(x, top - 1, z - 1.55 * thick), 0.95 * thick, V3(xFoot, fy + 1.6, z - 1.7 * thick), 1.05 * thick, b[2], 0.5,
                    kCoat, 0.75));  // tendon
  P.push_back(Ell(V3(xFoot, fy, z - 0.3), V3(2.05, 2.2, 2.55), b[3], 0.8));                                   // fetlock
  P.push_back(Ell(V3(xFoot, fy - 0.9, z - 2.0), V3(1.15, 1.2, 1.1), b[3], 1.3));                            // ergot
  P.push_back(Cone(V3(xFoot, fy - 0.6, z + 0.3), 1.65, V3(xFoot, cy + 0.6, toeZ - 2.1), 1.7, b[3], 1.4));     // pastern
  P.push_back(Ell(V3(xFoot, cy + 0.3, toeZ - 2.2), V3(2.3, 0.75, 2.35), b[3], 0.9));                         // coronet
  for (int side : {1, -1})  // the bulbs of the heel
    P.push_back(Ell(V3(xFoot + 0.9 * side, cy - 0.4, toeZ - 4.1), V3(0.9, 1.1, 0.9), b[3], 1.0));
  // The hoof: a slanted cone, the toe lower and forward, wider at the ground.
  P.push_back(Cone(V3(xFoot, cy, toeZ - 2.6), 2.1, V3(xFoot, 0.3, toeZ - 1.2), 2.95, b[3], 0.5, kHoof, 0.92));
}

void AddLeg(Sdf& s, const HorseRig& r, int l) {
  auto& P = s.prims;
  const int* b = r.leg[l];
  const double sx = (l % 2 == 0) ? 1 : -1;
  if (l < 2) {
    const double x = FrontLeg(sx).x;
    // Upper arm and the triceps mass behind it, down to the elbow.
    P.push_back(Cone(V3(x * 1.0, 46.5, 25.6), 2.7, V3(x * 1.02, 40, 22.5), 3.0, b[0], 4.0));
    P.push_back(Ell(V3(x * 1.02, 42.0, 19.8), V3(2.0, 4.2, 2.7), b[0], 3.5, TiltX(-20)));  // triceps
    P.push_back(Ell(V3(x, 37.7, 18.2), V3(2.0, 2.4, 2.0), b[1], 2.0));  // point of the elbow
    // Forearm: muscular above, tapering to the knee.
    P.push_back(Cone(V3(x, 36.5, 21.6), 3.9, V3(x, 21.5, 22.2), 2.1, b[1], 3.4, kCoat, 0.78));
    P.push_back(Cone(V3(x, 35.0, 24.0), 2.0, V3(x, 26, 23.3), 1.1, b[1], 2.2));  // front muscle
    P.push_back(Ell(V3(x * 1.05, 33.5, 20.3), V3(2.6, 4.4, 2.3), b[1], 1.8));      // flexors behind
    // Knee: a flat bony block, the accessory bone behind.
    P.push_back(Ell(V3(x, 19.4, 22.3), V3(1.7, 2.8, 2.0), b[2], 2.6));
    P.push_back(Ell(V3(x, 19.6, 24.0), V3(2.0, 2.1, 0.9), b[2], 0.6));  // the knee's flat bony front
    P.push_back(Ell(V3(x, 19.8, 20.2), V3(1.2, 1.5, 1.0), b[2], 0.8));
    AddLowerLeg(P, b, x, x, 17.2, 21.3, 26.6);
  } else {
    const double x = HindLeg(sx).x, xh = x * 0.92;
    // Stifle and gaskin, with the hamstring running down to the point of hock.
    P.push_back(Cone(V3(x * 1.1, 44.5, -18.5), 4.5, V3(xh * 1.02, 29, -29.0), 2.8, b[1], 3.4, kCoat, 0.8));
    P.push_back(Ell(V3(x * 1.02, 37.0, -25.3), V3(2.2, 5.3, 2.9), b[1], 3.6, TiltX(-35)));  // gaskin muscle
    // The hamstring: a cord from the back of the gaskin down to the point of hock.
    P.push_back(Cone(V3(x * 1.05, 37.5, -28.0), 1.7, V3(xh, 27.8, -34.0), 1.0, b[1], 2.2, kCoat, 0.8));
    // Hock: broad and flat from the side, narrow from behind, its front a
    // straight slope; the point of hock behind and above, running down into a
    // straight line at the back of the cannon.
    P.push_back(Cone(V3(xh, 26.6, -30.6), 2.5, V3(xh, 21.6, -31.4), 2.1, b[2], 1.4, kCoat, 0.62));
    P.push_back(Cone(V3(xh, 27.6, -35.2), 1.2, V3(xh, 20.0, -32.9), 0.95, b[2], 1.5, kCoat, 0.72));  // point of hock
    P.push_back(Cone(V3(xh, 22.5, -31.1), 1.8, V3(xh, 19.0, -31.3), 1.65, b[2], 1.2, kCoat, 0.78));
    AddLowerLeg(P, b, xh, x * 0.95, 20.0, -31.6, -26.0, 1.14);
  }
}

Sdf HorseShape(const HorseRig& r) {
  Sdf s;
  auto& P = s.prims;
  // Trunk: rib cage, chest, hindquarters, the top line and the belly. Narrow
  // for its depth (a riding horse, not a barrel), the quarters no wider than
  // the shoulders.
  // The rib cage deepest at the girth, flattening and drawn up behind it.
  P.push_back(Ell(V3(0, 49.8, 5), V3(8.9, 14.3, 18.0), r.spine, 0, TiltX(-9)));
  P.push_back(Ell(V3(0, 48.4, 15.0), V3(6.6, 14.2, 9.3), r.spine, 6));
  P.push_back(Ell(V3(0, 53.6, -20), V3(8.6, 10.2, 13.0), r.pelvis, 7, TiltX(10)));
  P.push_back(Cone(V3(0, 63.6, 16.0), 3.0, V3(0, 58.6, 2), 4.6, r.spine, 4.5));    // withers to saddle
  P.push_back(Ell(V3(0, 65.2, 13.0), V3(2.0, 4.3, 7.2), r.spine, 2.2, TiltX(-16)));  // the withers' ridge
  P.push_back(Cone(V3(0, 58.6, 2), 4.6, V3(0, 59.4, -12), 5.6, r.pelvis, 4.5));    // back to loin
  P.push_back(Cone(V3(0, 59.4, -12), 5.6, V3(0, 57.0, -25), 6.2, r.pelvis, 4.5));  // croup, sloping
  P.push_back(Ell(V3(0, 54.6, -30.0), V3(4.8, 5.0, 4.8), r.pelvis, 3.8));         // the croup's fall to the tail
  P.push_back(Ell(V3(0, 57.0, -17.5), V3(7.8, 4.4, 8.5), r.pelvis, 4.0, TiltX(8)));  // across the hips
  // Belly: lowest behind the elbows, drawn up toward the flank.
  P.push_back(Ell(V3(0, 44.0, 9.5), V3(7.0, 6.0, 10.6), r.spine, 5, TiltX(-15)));
  // Hindquarters: the buttock and thigh of each side with a groove between the
  // buttocks, the stifle, and the points of hip standing out.
  for (int sx : {1, -1}) {
    int thigh = r.leg[sx > 0 ? 2 : 3][0];
    P.push_back(Ell(V3(4.3 * sx, 50.0, -29.0), V3(3.8, 7.6, 5.4), thigh, 3.8, TiltX(16)));  // buttock
    P.push_back(Ell(V3(5.3 * sx, 47.0, -24.5), V3(2.8, 7.8, 6.0), thigh, 5.8, TiltX(12)));  // thigh
    P.push_back(Ell(V3(6.1 * sx, 44.5, -19.5), V3(2.1, 4.6, 3.8), thigh, 4.5));            // stifle mass
    P.push_back(Ell(V3(7.2 * sx, 57.0, -12.5), V3(1.2, 1.5, 2.6), r.pelvis, 3.8, TiltX(-20)));  // point of hip
  }
  {
    // The groove down between the buttocks, under the tail.
    Sdf::Prim g = Cone(V3(0, 53.0, -36.4), 1.1, V3(0, 39.0, -31.0), 1.4, r.pelvis, 1.6);
    g.subtract = true;
    P.push_back(g);
  }
  // Shoulders: the blade sloping from the withers to the point of shoulder.
  for (int sx : {1, -1}) {
    int up = r.leg[sx > 0 ? 0 : 1][0];
    P.push_back(Ell(V3(6.4 * sx, 54.5, 21.5), V3(2.5, 10.8, 5.6), up, 3.2, TiltX(-38)));  // shoulder blade
    P.push_back(Ell(V3(5.4 * sx, 47.5, 24.8), V3(0.9, 1.6, 1.0), up, 3.2));                // point of shoulder
  }
  // Breast between the forelegs: a V of muscle running down from the points
  // of the shoulder to the point of the breastbone low between the legs.
  for (int sx : {1, -1})
    P.push_back(Cone(V3(4.2 * sx, 46.5, 24.4), 1.8, V3(1.4 * sx, 40.8, 23.6), 1.4, r.spine, 3.0));  // pectoral
  P.push_back(Ell(V3(0, 41.0, 23.9), V3(1.6, 2.2, 1.6), r.spine, 1.8));  // point of the breastbone
  // Neck: deep and wide at its root where it joins the shoulders, flat from
  // side to side higher up, with the crest on top and the throat below.
  P.push_back(Ell(V3(0, 56.0, 21.0), V3(7.8, 9.0, 8.0), r.neck1, 5.5, TiltX(-30)));  // root
  P.push_back(Cone(V3(0, 55, 22.5), 9.0, V3(0, 73.5, 36.5), 5.1, r.neck1, 5, kCoat, 0.7));
  P.push_back(Cone(V3(0, 62.5, 17), 4.2, V3(0, 73.5, 25.5), 4.3, r.neck1, 4, kCoat, 0.72));  // crest
  P.push_back(Cone(V3(0, 73.5, 25.5), 4.3, V3(0, 80.5, 37.5), 3.3, r.neck2, 3.5, kCoat, 0.68));
  P.push_back(Cone(V3(0, 52.5, 25.5), 4.2, V3(0, 72.5, 39.4), 2.3, r.neck2, 3.5, kCoat, 0.62));  // throat
  {
    // The jugular groove down each side of the neck above the throat, from the
    // throatlatch toward the point of the shoulder.
    Sdf neck;
    neck.prims = P;
    auto sideX = [&neck](double y, double z) {
      double x = 0;
      while (x < 14 && neck.Eval(V3(x, y, z)) < 0) x += 0.02;
      return x;
    };
    const double ya = 67.0, za = 36.0, yb = 57.0, zb = 31.0;  // from under the throatlatch, fading out above the shoulder
    const double xa = sideX(ya, za), xb = sideX(yb, zb);
    for (int sx : {1, -1}) {
      Sdf::Prim g = Cone(V3((xa + 0.5) * sx, ya, za), 0.7, V3((xb + 0.75) * sx, yb, zb), 0.45, r.neck1, 1.8);
      g.subtract = true;
      P.push_back(g);
    }
  }
  // Head, a long wedge along its own axis (head frame: along, face, x): a flat
  // broad forehead, a straight nasal line, the big flat cheek plates with the
  // jaw's edge under them, the muzzle narrowing and rounding off, nostrils on
  // its front sides, parted lips and a chin.
  const Quat hq = kHeadTurn;
  auto H = [](double x, double f, double a) { return V3(x, f, a) * kHeadScale; };
  auto HE = [&](double a, double f, double x, V3 radii, double blend, int tag = kCoat, Quat turn = Quat()) {
    return Ell(HeadPoint(a, f, x), H(radii.x, radii.y, radii.z), r.head, blend, hq * turn, tag);
  };
  auto HC = [&](double a0, double f0, double x0, double r0, double a1, double f1, double x1, double r1, double blend,
                double squash = 1, int tag = kCoat) {
    return Cone(HeadPoint(a0, f0, x0), r0 * kHeadScale, HeadPoint(a1, f1, x1), r1 * kHeadScale, r.head, blend, tag,
                squash);
  };
  P.push_back(HE(3.8, -2.6, 0, V3(4.3, 3.6, 4.6), 2.5));                       // cranium
  P.push_back(HE(1.2, -9.8, 0, V3(2.0, 2.5, 3.0), 2.4));                       // the throatlatch, sweeping into the neck
  P.push_back(HC(2.5, -1.9, 0, 2.9, 10.5, -2.2, 0, 2.9, 2.2, 1.2));             // flat forehead
  P.push_back(HC(8.0, -2.3, 0, 3.0, 23.0, -3.1, 0, 2.2, 1.6, 0.92));            // nasal bones
  P.push_back(HC(9.0, -6.6, 0, 3.4, 22.0, -5.6, 0, 1.9, 1.8, 0.78));            // the lower jaw's flat sides
  for (int sx : {1, -1}) {
    P.push_back(HE(6.8, -7.4, 2.8 * sx, V3(2.1, 4.4, 5.0), 2.2));               // cheek plate
    P.push_back(HC(8.5, -9.4, 2.0 * sx, 1.95, 21.5, -7.0, 0.8 * sx, 1.0, 1.8, 0.85));  // jaw edge
    P.push_back(HC(9.2, -3.6, 3.05 * sx, 0.8, 16.5, -3.7, 2.4 * sx, 0.45, 1.6));     // facial crest
    P.push_back(HC(5.2, -0.1, 3.3 * sx, 0.95, 10.2, -0.6, 2.9 * sx, 0.7, 1.5));       // brow ridge
    P.push_back(HE(5.6, -9.5, 2.9 * sx, V3(2.3, 3.9, 4.5), 1.9));                    // the round of the jowl
    P.push_back(HE(kEyeAlong, kEyeFace, 3.1 * sx, V3(1.5, 1.9, 2.3), 1.4));         // the eye's mound
    P.push_back(HE(kEyeAlong - 0.1, kEyeFace + 1.05, 3.75 * sx, V3(0.65, 0.6, 1.55), 0.8));  // the upper lid
    P.push_back(HE(14.5, -4.6, 1.9 * sx, V3(1.6, 2.3, 5.5), 2.0));                     // the face's flat side
    P.push_back(HE(0.3, 0.2, 2.0 * sx, V3(1.3, 1.2, 1.5), 1.6));                      // the ear's base
  }
  P.push_back(HE(23.0, -3.7, 0, V3(2.3, 2.3, 2.7), 1.6, kMuzzle));                 // muzzle
  for (int sx : {1, -1}) P.push_back(HE(23.6, -2.6, 1.7 * sx, V3(1.3, 1.55, 1.6), 0.8, kMuzzle));  // nostril wing
  P.push_back(HE(25.0, -5.0, 0, V3(2.2, 1.3, 1.8), 1.0, kMuzzle));                 // upper lip
  P.push_back(HE(24.7, -6.5, 0, V3(1.9, 1.0, 1.7), 0.6, kMuzzle));                 // lower lip
  P.push_back(HE(22.4, -7.2, 0, V3(1.6, 1.15, 2.1), 1.3, kMuzzle));                // chin
  P.push_back(HC(9.5, -8.4, 0, 1.5, 20.5, -6.9, 0, 0.9, 1.4));                      // between the jaw's edges
  // Where the muzzle's side lies, for sinking the nostrils into it.
  Sdf sofar;
  sofar.prims = P;
  auto surfaceX = [&](double a, double f) {
    double x = 0;
    while (x < 8 && sofar.Eval(HeadPoint(a, f, x)) < 0) x += 0.02;
    return x;
  };
  for (int sx : {1, -1}) {
    // The nostril: a large comma, round below, running up and back into a slit.
    const double nx = surfaceX(kNostril[0], kNostril[1]) - 0.25;
    Sdf::Prim n = HE(kNostril[0], kNostril[1], nx * sx, V3(kNostrilRadii.x, kNostrilRadii.y, kNostrilRadii.z), 0.35,
                     kMuzzle, TiltX(-25));
    n.subtract = true;
    P.push_back(n);
    const double sxx = surfaceX(23.5, -1.2) - 0.15;
    Sdf::Prim s = HC(kNostril[0] - 0.2, kNostril[1] + 0.6, (nx - 0.1) * sx, 0.42, 23.5, -1.2, sxx * sx, 0.22, 0.25, 1,
                     kMuzzle);
    s.subtract = true;
    P.push_back(s);
    // The eye's socket between the lids; the eyeball is a mesh of its own.
    Sdf::Prim e = HE(kEyeAlong, kEyeFace, 4.55 * sx, V3(0.9, kEyeOpen[1], kEyeOpen[0]), 0.25, kEye);
    e.subtract = true;
    P.push_back(e);
  }
  // The tail's root, under the hair of the tail's top.
  P.push_back(Cone(V3(0, 59.8, -30.9), 1.9, V3(0, 57.4, -35.0), 1.4, r.tail1, 2.0, kDock));
  for (int l = 0; l < 4; ++l) AddLeg(s, r, l);
  // A flat sole under every hoof.
  Sdf::Prim sole;
  sole.plane = true;
  sole.subtract = true;
  sole.blend = 0;
  sole.a = V3(0, 0, 0);
  P.push_back(sole);
  for (Sdf::Prim& pr : P) {
    if (pr.plane) continue;
    if (pr.ellipsoid && pr.a.z < kShoulderZ) pr.radii.z *= kRearStretch;
    pr.a = Squeeze(pr.a);
    pr.b = Squeeze(pr.b);
  }
  return s;
}

// Texture rectangle of the ears (a corner the side projection leaves free).
constexpr double kEarU0 = 0.01, kEarU1 = 0.09, kEarV0 = 0.01, kEarV1 = 0.16;

// One ear: a leaf, convex behind and cupped in front, its base sunk into the
// poll; skinned to its bone with the base shared with the head.
Mesh EarMesh(const HorseRig& r, double sx) {
  const int bone = sx > 0 ? r.earL : r.earR;
  const V3 base = r.sk.joints[bone].pos - V3(0, 0.7, 0);  // (sunk into its mound)
  const V3 axis = Norm(V3(0.14 * sx, 1, 0.16));
  V3 front = Norm(V3(0.4 * sx, 0, 1));
  front = Norm(front - axis * Dot(front, axis));
  const V3 side = Cross(axis, front) * sx;
  const double len = 8.0;
  const V3 inward(-sx, 0, 0);
  ParamSurface ps;
  ps.n = 20;
  ps.m = 11;
  ps.f = [=](double s, double t) {
    double th = 2 * kPi * s;
    // Broad at the base, widest a third of the way up, drawn to a point.
    double w = 1.0 * (2.05 + 0.8 * std::sin(kPi * t * 0.8) - 2.2 * std::pow(t, 1.8) - 0.4 * std::pow(t, 6));
    w = std::max(w, 0.05);
    double d = 2.1 * w / 2.2;
    double c = std::cos(th), sn = std::sin(th);
    // Behind, the round outer shell; in front, the cup hollowed back into it
    // behind rims (thick enough that seen edge-on the ear is no thin line).
    double y = sn < 0 ? d * sn : -0.5 * d * std::pow(sn, 0.6);
    // The tip curves in toward the other ear and a little forward.
    return base + axis * (len * t) + inward * (1.3 * t * t) + front * (0.6 * t * t) + side * (w * c) + front * y;
  };
  ps.u0 = kEarU0;
  ps.u1 = kEarU1;
  ps.v0 = kEarV1;
  ps.v1 = kEarV0;
  Mesh m = Tessellate(ps, 0);
  // Face the outer shell outward (the cup is open to the front).
  double check = 0;
  for (const Vertex& v : m.verts) check += Dot(v.normal, v.pos - (base + axis * Dot(v.pos - base, axis)));
  if (check < 0) {
    ps.flip = true;
    m = Tessellate(ps, 0);
  }
  for (Vertex& v : m.verts) {
    double t = Clamp01(Dot(v.pos - base, axis) / len);
    double k = Smooth(0.0, 0.3, t);
    v.weights = k > 0.999 ? std::vector<std::pair<int, double>>{{bone, 1.0}}
                          : std::vector<std::pair<int, double>>{{bone, k}, {r.head, 1 - k}};
    if (v.weights[0].second < v.weights[1].second) std::swap(v.weights[0], v.weights[1]);
  }
  return m;
}

// Texture square of the eyeball (another free corner), seen straight on.
constexpr double kEyeU0 = 0.11, kEyeU1 = 0.19, kEyeV0 = 0.01, kEyeV1 = 0.09;

// One eyeball: the outer part of an ellipsoid filling the socket, mapped flat
// onto its square (u forward along the head, v down), on the head bone.
Mesh EyeMesh(const HorseRig& r, double sx) {
  const V3 c = EyeballCentre(sx), rad = kEyeballRadii * kHeadScale;
  ParamSurface ps;
  ps.n = 16;
  ps.m = 6;
  auto at = [=](double s, double t) {
    double th = Rad(84) * t, ph = 2 * kPi * s;
    V3 local(sx * rad.x * std::cos(th), rad.y * std::sin(th) * std::sin(ph), rad.z * std::sin(th) * std::cos(ph));
    return c + Rotate(kHeadTurn, local);
  };
  ps.f = at;
  Mesh m = Tessellate(ps, 0);
  double check = 0;
  for (const Vertex& v : m.verts) check += Dot(v.normal, v.pos - c);
  if (check < 0) {
    ps.flip = true;
    m = Tessellate(ps, 0);
  }
  for (Vertex& v : m.verts) {
    V3 d = Rotate(Conj(kHeadTurn), v.pos - c);
    // The ellipsoid's own normal, so that the eye shades as one smooth ball.
    v.normal = Norm(Rotate(kHeadTurn, V3(d.x / (rad.x * rad.x), d.y / (rad.y * rad.y), d.z / (rad.z * rad.z))));
    v.u = (kEyeU0 + kEyeU1) / 2 + (kEyeU1 - kEyeU0) / 2 * std::clamp(d.z / rad.z, -1.0, 1.0);
    v.v = (kEyeV0 + kEyeV1) / 2 - (kEyeV1 - kEyeV0) / 2 * std::clamp(d.y / rad.y, -1.0, 1.0);
    v.weights = {{r.head, 1.0}};
  }
  return m;
}

// The eye in its square: a dark glossy brown iris, the long pupil across it,
// the lid's shadow at the rim and the sky caught in it.
void PaintEye(Image& img) {
  const int W = img.width, H = img.height;
  int x0 = int(kEyeU0 * W), x1 = int(kEyeU1 * W), y0 = int(kEyeV0 * H), y1 = int(kEyeV1 * H);
  for (int py = y0 - 2; py <= y1 + 2; ++py)
    for (int px = x0 - 2; px <= x1 + 2; ++px) {
      double u = ((px + 0.5) - x0) / (x1 - x0) * 2 - 1, v = ((py + 0.5) - y0) / (y1 - y0) * 2 - 1;  // v down
      double rr = std::hypot(u, v);
      Rgba c = Mix(Rgba{118, 72, 38, 255}, Rgba{48, 30, 17, 255}, Smooth(0.2, 0.85, rr));
      double fib = Hash3(int(std::atan2(v, u) * 40), 0, 0, 61) - 0.5;
      c = Shade(c, 1.0 + 0.25 * fib * Smooth(0.3, 0.6, rr));
      double pupil = std::hypot(u / 0.46, (v - 0.05) / 0.24);
      c = Mix(c, Rgba{10, 8, 8, 255}, Smooth(1.05, 0.9, pupil));
      c = Mix(c, Rgba{14, 10, 9, 255}, Smooth(0.72, 0.98, rr));  // under the lids
      double hl = std::hypot((u - 0.28) / 0.2, (v + 0.36) / 0.14);
      c = Mix(c, Rgba{236, 238, 244, 255}, Smooth(1.0, 0.55, hl));
      double sky = std::hypot((u + 0.25) / 0.4, (v - 0.45) / 0.16);
      c = Mix(c, Rgba{120, 132, 150, 255}, 0.3 * Smooth(1.0, 0.3, sky));
      img.At(std::clamp(px, 0, W - 1), std::clamp(py, 0, H - 1)) = c;
    }
}

// Side projection: u along the body (z), v down (y).
constexpr double kUz0 = -52, kUz1 = 80, kVy0 = 94, kVy1 = -1;
void SideUv(Mesh& m) {
  for (Vertex& v : m.verts) {
    v.u = (v.pos.z - kUz0) / (kUz1 - kUz0);
    v.v = (v.pos.y - kVy0) / (kVy1 - kVy0);
  }
}

// The body seen from its +x side, one texel per side-projection texel: the
// surface point nearest the viewer and its normal (the horse is symmetric).
struct SideSample {
  bool hit = false;
  V3 pos, normal;
};
std::vector<SideSample> RasteriseSide(const Mesh& m, int W, int H) {
  std::vector<SideSample> out(size_t(W) * H);
  std::vector<double> depth(size_t(W) * H, -1e9);
  auto toTex = [&](const V3& p, double& x, double& y) {
    x = (p.z - kUz0) / (kUz1 - kUz0) * W;
    y = (p.y - kVy0) / (kVy1 - kVy0) * H;
  };
  for (const FaceGroup& g : m.groups)
    for (size_t i = 0; i + 2 < g.tris.size(); i += 3) {
      const Vertex* v[3] = {&m.verts[g.tris[i]], &m.verts[g.tris[i + 1]], &m.verts[g.tris[i + 2]]};
      double x[3], y[3];
      for (int k = 0; k < 3; ++k) toTex(v[k]->pos, x[k], y[k]);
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
          out[idx].hit = true;
          out[idx].pos = p;
          out[idx].normal = Norm(v[0]->normal * w0 + v[1]->normal * w1 + v[2]->normal * w2);
        }
    }
  return out;
}

// How much of the open sky a surface point sees, from the distance field
// along its normal: 1 open, lower in creases and under overhangs.
double Openness(const Sdf& sdf, const V3& p, const V3& n) {
  const double h[5] = {0.7, 1.5, 3.0, 6.0, 10.0}, w[5] = {0.3, 0.3, 0.2, 0.12, 0.08};
  double occ = 0;
  for (int i = 0; i < 5; ++i) occ += w[i] * std::max(0.0, h[i] - sdf.Eval(p + n * h[i])) / h[i];
  return 1 - std::min(1.0, occ);
}

V3 CrestAt(const Sdf& sdf, double s);

// Openness at the scale of the big masses: low in the hollows between them
// (behind the shoulder, in the flank, between the quarters and the belly).
double WideOpenness(const Sdf& sdf, const V3& p, const V3& n) {
  const double h[3] = {4.0, 8.0, 13.0}, w[3] = {0.4, 0.35, 0.25};
  double occ = 0;
  for (int i = 0; i < 3; ++i) occ += w[i] * std::max(0.0, h[i] - sdf.Eval(p + n * h[i])) / h[i];
  return 1 - std::min(1.0, 1.6 * occ);
}

// Muscle seams and veins in the side projection: (z0, y0) to (z1, y1), depth
// and half width.
const double kSeams[][6] = {
    {-27.2, 53.0, -25.0, 35.0, 0.05, 1.3},  // between the muscles of the buttock and the thigh
    {-16.0, 49.5, -20.0, 40.0, 0.03, 1.3},  // in front of the stifle
    {14.0, 50.0, 17.5, 40.0, 0.05, 1.3},    // behind the shoulder, over the elbow
    {12.0, 41.5, -14.0, 43.5, 0.06, 0.5},   // the vein along the belly
    {42.6, 69.7, 50.0, 59.6, 0.07, 0.4},    // the vein down the face
};
double SeamDistance(const double* s, double z, double y, double* along) {
  double dz = s[2] - s[0], dy = s[3] - s[1];
  double t = Clamp01(((z - s[0]) * dz + (y - s[1]) * dy) / (dz * dz + dy * dy));
  *along = t;
  // A gentle bow toward the back.
  double bow = 0.9 * s[5] * std::sin(kPi * t);
  return std::hypot(z - (s[0] + dz * t - bow), y - (s[1] + dy * t));
}

// Paints the coat on the side projection from the surface itself: a bay,
// darker along the top line and in the creases, with black points, a dark
// muzzle, eyes and ear rims; the ears in their own corner.
Image HorseTexture(const Sdf& sdf, const Mesh& body) {
  const int W = 1024, H = 1024;
  Image img(W, H);
  const Rgba coat{152, 78, 40, 255}, dark{58, 44, 37, 255}, hoof{62, 56, 51, 255};
  std::vector<SideSample> side = RasteriseSide(body, W, H);
  std::vector<double> edgeOn(size_t(W) * H, 0.0);  // how far a texel's surface turns from the side
  std::vector<double> maneRoot(size_t(W) * H, 0.0);
  std::vector<V3> crest;  // the top of the neck, where the mane grows
  for (int i = 0; i <= 40; ++i) crest.push_back(CrestAt(sdf, i / 40.0));
  auto crestY = [&crest](double z) {
    for (size_t i = 0; i + 1 < crest.size(); ++i) {
      const V3 &a = crest[i], &b = crest[i + 1];
      if ((z - a.z) * (z - b.z) <= 0 && a.z != b.z) return a.y + (b.y - a.y) * (z - a.z) / (b.z - a.z);
    }
    return -1e9;
  };
  for (int py = 0; py < H; ++py) {
    for (int px = 0; px < W; ++px) {
      double z = kUz0 + (kUz1 - kUz0) * (px + 0.5) / W;
      double y = kVy0 + (kVy1 - kVy0) * (py + 0.5) / H;
      const SideSample& ss = side[size_t(py) * W + px];
      V3 p = ss.hit ? ss.pos : V3(0, y, z);
      double best[kTagCount];
      for (double& b : best) b = 1e9;
      for (const Sdf::Prim& pr : sdf.prims) {
        if (pr.subtract || pr.plane) continue;
        double d = sdf.PrimDist(pr, p);
        best[pr.tag] = std::min(best[pr.tag], d);
      }
      double open = ss.hit ? Openness(sdf, ss.pos, ss.normal) : 1.0;
      double wide = ss.hit ? WideOpenness(sdf, ss.pos, ss.normal) : 1.0;
      double nz = TileFbm2(z * 0.25, y * 0.25, 4096, 3, 7) - 0.5;
      double hairDir = TileNoise2(z * 1.6 + y * 0.3, y * 5.0, 4096, 23) - 0.5;  // fine lie of the coat
      double hairFine = TileNoise2(z * 3.5 + y * 0.8, y * 14.0, 4096, 27) - 0.5;
      // The hair's flow in coarser streaks that still read from afar: back
      // along the body, down the neck's sides and the legs.
      double legFlow = Smooth(42, 34, y);
      double flowA = (z * 0.45 + y * 0.15) * (1 - legFlow) + y * 0.45 * legFlow;
      double flowB = (y * 1.7 - z * 0.3) * (1 - legFlow) + z * 1.9 * legFlow;
      double hairFlow = TileFbm2(flowA, flowB, 4096, 2, 33) - 0.5;
      // The field's own normal: smooth where the mesh's facets would streak.
      const V3 n = ss.hit ? Norm(sdf.Gradient(ss.pos, 0.15)) : V3(1, 0, 0);
      // Coat: the light from above baked in (lit tops, shaded undersides), each
      // mass rounded off toward its edges, hollows and creases darker; a sheen
      // on the big convex masses and the fine lie of the hair.
      double sky = 0.5 + 0.5 * n.y;
      double edge = 0.55 + 0.45 * std::pow(std::fabs(n.x), 0.7);
      double f = (0.58 + 0.52 * sky) * (0.8 + 0.2 * edge);
      f *= (0.68 + 0.32 * open) * (0.85 + 0.15 * wide);
      // The tops of the muscle masses catch more light than the flats between
      // them: the field's curvature at the scale of a muscle.
      double convex = 0;
      if (ss.hit) {
        const double h = 2.2;
        double lap = -6 * sdf.Eval(ss.pos);
        for (int a = 0; a < 3; ++a) {
          V3 e(a == 0 ? h : 0, a == 1 ? h : 0, a == 2 ? h : 0);
          lap += sdf.Eval(ss.pos + e) + sdf.Eval(ss.pos - e);
        }
        convex = Smooth(0.35, 1.6, lap / h) - Smooth(0.0, -0.8, lap / h);
      }
      f *= 1.0 + 0.3 * convex * Smooth(24, 34, y);  // (no lit rings round the joints over the points)
      double sheen = Smooth(0.55, 1.0, wide) * Smooth(0.2, 0.8, n.x) * Smooth(-0.3, 0.5, n.y);
      // (The side projection stretches texels where the surface faces front or
      // back: keep fine detail off those.)
      double sideOn = Smooth(0.25, 0.7, std::fabs(n.x));
      edgeOn[size_t(py) * W + px] = ss.hit ? 1 - sideOn : 0;
      f *= 1.0 + 0.3 * sheen + (0.15 * hairDir + 0.18 * hairFine + 0.1 * hairFlow) * sideOn + 0.03 * nz;
      // A bay darkens a little along the top line and the belly.
      f *= 1.0 - 0.16 * Smooth(54, 66, y) * Smooth(0.3, 0.9, n.y) - 0.1 * Smooth(40, 35, y) * Smooth(26, 34, y);
      if (ss.hit) {
        // The seams between the big muscles: down the back of the quarters,
        // behind the shoulder and along the forearm, each lit on its front.
        for (const auto& seam : kSeams) {
          double along = 0, d = SeamDistance(seam, z, y, &along);
          f *= 1.0 - 1.2 * seam[4] * Smooth(seam[5], 0.0, d) * std::sin(kPi * along) * sideOn;
        }
      }
      Rgba c = Shade(coat, f);
      c = Mix(c, Rgba{226, 150, 92, 255}, 0.4 * sheen * sky);
      // A narrow band of gloss along each big mass where it turns up toward a
      // high sun, broken by the lie of the hair.
      double band = std::exp(-std::pow((n.y - 0.45) / 0.22, 2)) * Smooth(0.15, 0.5, std::fabs(n.x)) * Smooth(38, 46, y);
      c = Mix(c, Rgba{226, 162, 112, 255}, 0.5 * band * (0.75 + 1.2 * hairFine) * (0.6 + 0.4 * open) * (0.7 + 0.3 * convex));
      // Black points below knees and hocks: short smooth hair fading up into
      // the bay over a few units, lit on the front of the cannon and darker
      // behind, with a faint sheen down the leg.
      double pointLine = z > 0 ? 16.8 : 20.2;  // just under the knees and the hocks
      // (A long fade, from the fetlock up to under the joint, higher behind
      // the leg than in front, so that the points do not end in a line.)
      double legs = Smooth(pointLine + 3.5, pointLine - 4, y + 1.2 * nz - 1.5 * n.z) * (y < 40 ? 1 : 0);
      double legLight = (0.82 + 0.22 * sky) * (0.8 + 0.2 * open) * (1.0 + 0.1 * Smooth(-0.2, 0.7, n.z)) *
                        (1.0 + 0.03 * hairFine * sideOn);
      // (The bay deepening toward them, so that no bright band lies over their top.)
      c = Shade(c, 1.0 - 0.18 * Smooth(pointLine + 9, pointLine + 2, y) * (y < 40 ? 1 : 0));
      c = Mix(c, Mix(Shade(dark, legLight), Rgba{96, 80, 70, 255}, 0.12 * Smooth(0.3, 0.9, n.z) * sky), legs);
      // Muzzle a softer, lighter brown, darker round the nostrils and lips.
      // (Changing along the head toward the nose, rather than round the
      // muzzle's own shape.)
      const V3 hd = HeadLocal(p);
      double m = Smooth(18.5, 23.5, hd.z + 0.25 * hd.y + 1.5 * nz) * Smooth(6.5, 4.5, std::fabs(hd.x)) *
                 Smooth(-11.0, -9.0, hd.y);
      c = Mix(c, Shade(Rgba{122, 86, 62, 255}, (1.0 + 0.2 * nz) * (0.7 + 0.3 * open)), m * m * (3 - 2 * m) * 0.8);
      if (ss.hit) {
        // Inside the nostrils and between the lips: dark.
        V3 d = HeadLocal(p);
        // A comma: round below, drawn up and back into a slit, under a lit rim.
        const double ny = d.y - kNostril[1];
        double nost = std::hypot((d.z - kNostril[0] + 0.45 * std::max(0.0, ny)) / (0.95 - 0.25 * Smooth(0.0, 1.6, ny)),
                                 ny / 1.5);
        // (On the muzzle's sides only: the texels at its front are the same.)
        double deep = Smooth(3.6, 2.4, std::fabs(d.x)) * Smooth(0.3, 0.55, std::fabs(n.x));
        c = Mix(c, Rgba{128, 100, 82, 255}, 0.55 * Smooth(0.85, 1.1, nost) * Smooth(1.7, 1.2, nost) * Smooth(-0.6, 0.6, ny) * Smooth(0.3, 0.55, std::fabs(n.x)));  // its rim
        c = Mix(c, Rgba{22, 15, 13, 255}, Smooth(1.0, 0.6, nost) * deep);
        double mouth = Smooth(0.5, 0.15, std::fabs(d.y + 6.0)) * Smooth(20.5, 22.0, d.z);
        c = Mix(c, Rgba{30, 20, 18, 255}, 0.8 * mouth);
      }
      // The dock: short dark hair lying along it.
      double dockHair = 0.8 + 0.45 * (TileNoise2(z * 2.5 + y * 1.2, y * 0.35, 4096, 41) - 0.5);
      c = Mix(c, Shade(Rgba{44, 32, 25, 255}, dockHair), Smooth(2.2, -0.6, best[kDock]));  // (fading out round the root)
      // The mane's roots along the crest (laid on after the smoothing below).
      if (ss.hit) {
        double below = crestY(z) - p.y;
        maneRoot[size_t(py) * W + px] = Smooth(-0.8, 0.0, below) * Smooth(0.0, 0.8, z - 15.5) *
                                        Smooth(2.4, 0.8, below + 1.0 * (TileNoise2(z * 1.7, 3.0, 4096, 43) - 0.5) + 0.6 * hairDir);
      }
      if (best[kHoof] < 0.35) {
        // The hoof wall: dark horn striated down its length, as dark as the
        // leg where the hair of the coronet meets it, paler at the ground.
        double stri = 0.88 + 0.28 * (TileNoise2(z * 4, y * 0.25, 4096, 17) - 0.5);
        Rgba wall = Shade(hoof, stri * (0.9 + 0.12 * Smooth(-0.2, 0.6, n.z)) * (1 + 0.08 * Smooth(1.6, 0.2, y)));  // (worn paler at the ground)
        // The coronet: a thin dark band of short hair over the top of the wall.
        wall = Mix(wall, Shade(dark, 0.75), Smooth(3.2, 4.1, y));
        c = Mix(wall, c, Smooth(4.6, 5.2, y));
      }
      if (ss.hit && p.x > 0) {
        // Round the eye: the lids' dark skin, the upper lid heavier, and the
        // lashes standing out from its rim.
        V3 d = Rotate(Conj(kHeadTurn), p - EyeSocket(1)) / kHeadScale;
        double q = std::hypot(d.z / kEyeOpen[0], d.y / kEyeOpen[1]);
        double upper = Smooth(-0.2, 0.4, d.y / kEyeOpen[1]);
        double lidRim = Smooth(0.75, 0.95, q) * Smooth(1.35 + 0.3 * upper, 1.05 + 0.2 * upper, q);
        c = Mix(c, Rgba{40, 28, 22, 255}, 0.85 * lidRim);
        double ang = std::atan2(d.y, d.z);
        double lash = upper * Smooth(1.12, 1.25, q) * Smooth(1.6, 1.35, q) *
                      Smooth(0.5, 0.95, 0.5 + 0.5 * std::cos(ang * 30.0)) * Smooth(0.3, 0.7, d.y / kEyeOpen[1]);
        c = Mix(c, Rgba{34, 25, 20, 255}, 0.3 * lash);
        c = Mix(c, Shade(c, 0.9), Smooth(1.8, 1.2, q) * (1 - lidRim) * 0.25);  // the hollow above and round it
      }
      img.At(px, py) = c;
    }
  }
  // Where the surface turns away from the side, neighbouring texels sample
  // surface points far apart: smooth the coat there (over the surface's own
  // texels) so it shows no streaks.
  {
    const int R = 9;
    Image soft = img;
    for (int py = 0; py < H; ++py)
      for (int px = 0; px < W; ++px) {
        double k = edgeOn[size_t(py) * W + px];
        if (k <= 0) continue;
        double acc[3] = {0, 0, 0};
        int n = 0;
        for (int dy = -R; dy <= R; ++dy)
          for (int dx = -R; dx <= R; ++dx) {
            int x = std::clamp(px + dx, 0, W - 1), y = std::clamp(py + dy, 0, H - 1);
            if (!side[size_t(y) * W + x].hit) continue;  // only the surface's own texels
            const Rgba& q = img.At(x, y);
            acc[0] += q.r;
            acc[1] += q.g;
            acc[2] += q.b;
            ++n;
          }
        Rgba b{uint8_t(acc[0] / n), uint8_t(acc[1] / n), uint8_t(acc[2] / n), 255};
        soft.At(px, py) = Mix(img.At(px, py), b, k);
      }
    img = soft;
  }
  // Dark hair lying on the skin along the crest (before the fill below, so that
  // the texels over the crest take it too).
  for (int py = 0; py < H; ++py)
    for (int px = 0; px < W; ++px) {
      double k = maneRoot[size_t(py) * W + px];
      if (k <= 0) continue;
      double n = Hash3(px / 2, py, 0, 37) - 0.5;
      img.At(px, py) = Mix(img.At(px, py), Shade(Rgba{40, 29, 22, 255}, 0.9 + 0.5 * n), 0.92 * k);
    }
  // Texels off the surface take the colour of the surface next to them, so that
  // filtering at the outline (where the front and back of the body sample) does
  // not mix in a different colour row by row.
  {
    std::vector<uint8_t> filled(size_t(W) * H, 0);
    for (size_t i = 0; i < filled.size(); ++i) filled[i] = side[i].hit;
    for (int pass = 0; pass < 20; ++pass) {
      std::vector<uint8_t> next = filled;
      Image grown = img;
      for (int py = 0; py < H; ++py)
        for (int px = 0; px < W; ++px) {
          if (filled[size_t(py) * W + px]) continue;
          double acc[3] = {0, 0, 0};
          int n = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              int x = px + dx, y = py + dy;
              if (x < 0 || y < 0 || x >= W || y >= H || !filled[size_t(y) * W + x]) continue;
              const Rgba& q = img.At(x, y);
              acc[0] += q.r;
              acc[1] += q.g;
              acc[2] += q.b;
              ++n;
            }
          if (!n) continue;
          grown.At(px, py) = Rgba{uint8_t(acc[0] / n), uint8_t(acc[1] / n), uint8_t(acc[2] / n), 255};
          next[size_t(py) * W + px] = 1;
        }
      img = grown;
      filled = next;
    }
  }
  // Ears: u round the leaf (the cup in front in the first half), v tip to base.
  int ex0 = int(kEarU0 * W), ex1 = int(kEarU1 * W), ey0 = int(kEarV0 * H), ey1 = int(kEarV1 * H);
  for (int py = ey0 - 2; py <= ey1 + 2; ++py)
    for (int px = ex0 - 2; px <= ex1 + 2; ++px) {
      double f = Clamp01((px + 0.5 - ex0) / (ex1 - ex0)), t = Clamp01((ey1 - py - 0.5) / double(ey1 - ey0));
      double cup = std::sin(2 * kPi * f);  // > 0 in the cup
      double rim = 1 - std::fabs(cup);
      double n = Hash3(px, py, 3, 29) - 0.5;
      Rgba outer = Shade(coat, 0.85 + 0.1 * n);
      // Inside: dark skin deep in the cup behind pale tufts of hair that grow
      // from the rims toward the middle.
      double tuft = Smooth(0.45, 0.85, TileNoise2(f * 40.0, t * 6.0, 4096, 31)) * Smooth(0.95, 0.35, cup) *
                    Smooth(0.9, 0.3, t);
      Rgba inner = Mix(Shade(Rgba{92, 68, 52, 255}, 0.9 + 0.2 * n), Rgba{176, 150, 122, 255}, 0.9 * tuft);
      Rgba c = cup > 0 ? Mix(outer, inner, Smooth(0.08, 0.35, cup)) : outer;
      c = Mix(c, dark, Smooth(0.8, 0.98, t) * 0.6 + Smooth(0.8, 0.98, rim) * 0.5 * (1 - Smooth(0.8, 0.98, t)));
      img.At(std::clamp(px, 0, W - 1), std::clamp(py, 0, H - 1)) = c;
    }
  return img;
}


// ---- hair ----------------------------------------------------------------

// The top of the neck at a point between the poll and the withers.
V3 CrestAt(const Sdf& sdf, double s) {
  const V3 a(0, 83, 37.5), b(0, 66, 15.0);
  V3 p = Squeeze(Lerp(a, b, s) + V3(0, 8, 0));
  for (int i = 0; i < 200 && sdf.Eval(p) > 0.05; ++i) p.y -= std::max(0.05, sdf.Eval(p) * 0.8);
  return p;
}

V3 FieldNormal(const Sdf& sdf, const V3& p) { return Norm(sdf.Gradient(p, 0.1)); }

// Weights of a hair vertex along a chain of bones, blending between the joints
// below which the vertex hangs.
std::vector<std::pair<int, double>> ChainWeights(const HorseRig& r, const std::vector<int>& chain, double y) {
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    double y0 = r.sk.joints[chain[i]].pos.y, y1 = r.sk.joints[chain[i + 1]].pos.y;
    if (y >= y1) {
      double k = Smooth(y0, y1, y);
      if (k < 0.02) return {{chain[i], 1.0}};
      if (k > 0.98) return {{chain[i + 1], 1.0}};
      return k > 0.5 ? std::vector<std::pair<int, double>>{{chain[i + 1], k}, {chain[i], 1 - k}}
                     : std::vector<std::pair<int, double>>{{chain[i], 1 - k}, {chain[i + 1], k}};
    }
  }
  return {{chain.back(), 1.0}};
}

// ---- mane ----------------------------------------------------------------

// The mane lies down over the off (right, +x) side of the neck: a thin mat of
// hair on the skin from just over the crest's top down the side, and over it
// locks of loose hair (cards) that start at the crest and hang down the side,
// following the skin to tapering ends below the mat. Crest coordinates: su,
// the distance along the crest from behind the ears; drop, the distance round
// the neck from the crest's top (negative toward the near side, growing down
// the off side).
struct Mane {
  std::vector<V3> crest, up, off;
  std::vector<double> su;  // distance along the crest at each crest point
  double length = 0;
  static constexpr double kRound = 3.0;   // the crest's radius, for drop over the top
  static constexpr double kTuck = -0.8;   // thickness outside the mat (under the skin)
  static constexpr double kDrop[2] = {-3.0, 10.0};  // drop over the texture's rows
};

Mane MakeMane(const Sdf& sdf) {
  Mane m;
  const int n = 60;
  for (int i = 0; i <= n; ++i) {
    V3 c = CrestAt(sdf, i / double(n));
    m.crest.push_back(c);
    m.su.push_back(i ? m.su.back() + Len(c - m.crest[i - 1]) : 0.0);
  }
  for (int i = 0; i <= n; ++i) {
    V3 along = Norm(m.crest[std::min(n, i + 1)] - m.crest[std::max(0, i - 1)]);
    V3 nrm = FieldNormal(sdf, m.crest[i]);
    nrm = Norm(nrm - along * Dot(nrm, along));
    m.up.push_back(nrm);
    V3 side = Norm(Cross(nrm, along));
    m.off.push_back(side.x > 0 ? side : side * -1.0);
  }
  m.length = m.su.back();
  return m;
}

// The crest's point, its up, off-side and along (toward the withers)
// directions at su.
void CrestFrame(const Mane& m, double su, V3* c, V3* up, V3* off, V3* along) {
  size_t i = 0;
  while (i + 2 < m.su.size() && m.su[i + 1] < su) ++i;
  const double k = std::clamp((su - m.su[i]) / (m.su[i + 1] - m.su[i]), 0.0, 1.0);
  *c = Lerp(m.crest[i], m.crest[i + 1], k);
  *up = Norm(Lerp(m.up[i], m.up[i + 1], k));
  *off = Norm(Lerp(m.off[i], m.off[i + 1], k));
  *along = Norm(m.crest[i + 1] - m.crest[i]);
}

// Crest coordinates of a point: distance along the crest (running on past the
// ends) and the drop round it.
void ManeCoords(const Mane& m, const V3& p, double* su, double* drop, double* side = nullptr, double* above = nullptr) {
  double best = 1e18;
  size_t seg = 0;
  double segT = 0;
  for (size_t i = 0; i + 1 < m.crest.size(); ++i) {
    V3 a = m.crest[i], d = m.crest[i + 1] - a;
    double t = Dot(p - a, d) / Dot(d, d);
    double tc = std::clamp(t, 0.0, 1.0);
    double dist = Len(p - (a + d * tc));
    if (dist < best) best = dist, seg = i, segT = t;
  }
  const size_t last = m.crest.size() - 2;
  if (!((seg == 0 && segT < 0) || (seg == last && segT > 1))) segT = std::clamp(segT, 0.0, 1.0);
  const V3 c = Lerp(m.crest[seg], m.crest[seg + 1], segT);
  *su = m.su[seg] + (m.su[seg + 1] - m.su[seg]) * segT;
  const double k = std::clamp(segT, 0.0, 1.0);
  const V3 up = Norm(Lerp(m.up[seg], m.up[seg + 1], k)), off = Norm(Lerp(m.off[seg], m.off[seg + 1], k));
  const double a = Dot(p - c, off), b = Dot(p - c, up);
  const double th = std::atan2(a, b);
  *drop = th <= 0.5 * kPi ? Mane::kRound * th : Mane::kRound * 0.5 * kPi - b;
  if (side) *side = a, *above = b;
}

// The mat's lower edge on the off side (the loose locks hang on below it).
double MatEdge(const Mane& m, double su) {
  const double s = su / m.length;
  return (4.2 + 3.0 * std::sin(kPi * std::min(1.0, 0.1 + s * 1.1))) * (1 - 0.45 * Smooth(0.75, 1.0, s)) +
         0.9 * (TileNoise2(su * 0.5, 0.5, 4096, 213) - 0.5);
}

// The mat's thickness over the skin at (su, drop), kTuck where there is none:
// barely a finger over the crest, thinning down the side and toward the
// withers.
double MatAt(const Mane& m, double su, double drop) {
  if (su < -2 || su > m.length + 2) return Mane::kTuck;
  const double edge = MatEdge(m, su);
  const double ends = Smooth(-0.8, 1.2, su) * Smooth(m.length + 0.5, m.length - 6.0, su);
  const double cover = ends * Smooth(-2.3, -1.1, drop) * Smooth(edge + 0.3, edge - 0.7, drop);
  if (cover <= 0) return Mane::kTuck;
  const double thick = (0.38 + 0.22 * Smooth(3.0, 0.0, drop)) * (1 - 0.4 * Smooth(0.7, 1.0, su / m.length));
  return Mane::kTuck + (thick - Mane::kTuck) * std::sqrt(cover);
}

// The mat's thickness over the skin at p (kTuck where there is none).
double ManeThickness(const Mane& m, const V3& p) {
  double su, drop, a, b;
  ManeCoords(m, p, &su, &drop, &a, &b);
  double t = MatAt(m, su, drop);
  if (b < 0 && std::fabs(a) < 0.8) {
    // Under the crest's middle the drop jumps from the near side to the off
    // side: fade the off side's hair out across it, so that the mat has no
    // sheet standing in the middle.
    const double off = MatAt(m, su, Mane::kRound * 0.5 * kPi - b);
    t = Mane::kTuck + (off - Mane::kTuck) * Smooth(-0.8, 0.8, a);
  }
  return t;
}


// Texture rectangle of the mat (u along the crest, v down the drop), in a
// part of the coat's texture that the side projection leaves free (above the
// back, below the eye's rectangle).
constexpr int kManeTex[4] = {112, 114, 360, 282};

// Triangles of the skin facing into the body (where the surface turns
// sharply within a cell of the grid), seen from outside as holes.
using Field = std::function<double(const V3&)>;
V3 FieldGradient(const Field& f, const V3& p, double h) {
  return V3(f(p + V3(h, 0, 0)) - f(p - V3(h, 0, 0)), f(p + V3(0, h, 0)) - f(p - V3(0, h, 0)),
            f(p + V3(0, 0, h)) - f(p - V3(0, 0, h))) /
         (2 * h);
}

std::vector<size_t> FoldedTriangles(const Mesh& m, const Field& sdf) {
  std::vector<size_t> out;
  const FaceGroup& g = m.groups[0];
  for (size_t i = 0; i + 2 < g.tris.size(); i += 3) {
    const V3 &a = m.verts[g.tris[i]].pos, &b = m.verts[g.tris[i + 1]].pos, &c = m.verts[g.tris[i + 2]].pos;
    if (Dot(Cross(b - a, c - a), FieldGradient(sdf, (a + b + c) / 3, 0.1)) <= 0) out.push_back(i);
  }
  return out;
}

// Edges of a closed surface used by one triangle only (or by an odd number).
int OpenEdges(const FaceGroup& g) {
  std::vector<std::pair<int, int>> e;
  for (size_t i = 0; i + 2 < g.tris.size(); i += 3)
    for (int k = 0; k < 3; ++k) {
      int u = g.tris[i + k], v = g.tris[i + (k + 1) % 3];
      e.push_back({std::min(u, v), std::max(u, v)});
    }
  std::sort(e.begin(), e.end());
  int open = 0;
  for (size_t i = 0; i < e.size();) {
    size_t j = i;
    while (j < e.size() && e[j] == e[i]) ++j;
    open += (j - i) % 2;
    i = j;
  }
  return open;
}

// Unfolds them: the corners of each folded triangle and their neighbours move
// to the middle of their neighbours and back onto the surface, a few times
// over. Returns how many stay folded.
int UnfoldSkin(Mesh& m, const Field& sdf) {
  const FaceGroup& g = m.groups[0];
  std::vector<std::vector<int>> ring(m.verts.size());
  for (size_t i = 0; i + 2 < g.tris.size(); i += 3)
    for (int k = 0; k < 3; ++k) {
      int u = g.tris[i + k], v = g.tris[i + (k + 1) % 3];
      ring[u].push_back(v);
      ring[v].push_back(u);
    }
  for (int pass = 0; pass < 30; ++pass) {
    std::vector<size_t> folded = FoldedTriangles(m, sdf);
    if (folded.empty()) return 0;
    std::vector<int> move;
    for (size_t t : folded)
      for (int k = 0; k < 3; ++k) {
        int v = g.tris[t + k];
        move.push_back(v);
        for (int n : ring[v]) {
          move.push_back(n);
          move.insert(move.end(), ring[n].begin(), ring[n].end());
        }
      }
    std::sort(move.begin(), move.end());
    move.erase(std::unique(move.begin(), move.end()), move.end());
    std::vector<V3> next;
    for (int v : move) {
      V3 p;
      for (int n : ring[v]) p += m.verts[n].pos;
      p = p / double(ring[v].size());
      for (int it = 0; it < 4; ++it) {
        V3 gr = FieldGradient(sdf, p, 0.05);
        double g2 = Dot(gr, gr);
        if (g2 < 1e-12) break;
        p -= gr * (sdf(p) / g2);
      }
      next.push_back(p);
    }
    for (size_t i = 0; i < move.size(); ++i) {
      m.verts[move[i]].pos = next[i];
      m.verts[move[i]].normal = Norm(FieldGradient(sdf, next[i], 0.1));
    }
  }
  // What smoothing leaves (a fan folded over itself): collapse each folded
  // triangle's shortest edge, which takes it and its neighbour across that
  // edge away and leaves the surface closed.
  FaceGroup& tg = m.groups[0];
  for (int pass = 0; pass < 6; ++pass) {
    std::vector<size_t> folded = FoldedTriangles(m, sdf);
    if (folded.empty()) return 0;
    std::vector<int> to(m.verts.size());
    for (size_t i = 0; i < to.size(); ++i) to[i] = int(i);
    std::vector<uint8_t> touched(m.verts.size(), 0);
    for (size_t t : folded) {
      int best = -1;
      double len = 1e18;
      for (int k = 0; k < 3; ++k) {
        int u = tg.tris[t + k], v = tg.tris[t + (k + 1) % 3];
        double l = Len(m.verts[u].pos - m.verts[v].pos);
        if (l < len) len = l, best = k;
      }
      int u = tg.tris[t + best], v = tg.tris[t + (best + 1) % 3];
      if (touched[u] || touched[v]) continue;
      touched[u] = touched[v] = 1;
      to[v] = u;
      V3 p = (m.verts[u].pos + m.verts[v].pos) / 2;
      for (int it = 0; it < 4; ++it) {
        V3 gr = FieldGradient(sdf, p, 0.05);
        if (Dot(gr, gr) < 1e-12) break;
        p -= gr * (sdf(p) / Dot(gr, gr));
      }
      m.verts[u].pos = p;
      m.verts[u].normal = Norm(FieldGradient(sdf, p, 0.1));
    }
    std::vector<int> kept;
    for (size_t i = 0; i + 2 < tg.tris.size(); i += 3) {
      int a = to[tg.tris[i]], b = to[tg.tris[i + 1]], c = to[tg.tris[i + 2]];
      if (a != b && b != c && a != c) kept.insert(kept.end(), {a, b, c});
    }
    tg.tris = kept;
  }
  return int(FoldedTriangles(m, sdf).size());
}

// Drops the triangles of g whose three corners lie deeper than depth under
// the body's skin.
void DropUnderSkin(FaceGroup& g, const Mesh& mesh, const Sdf& sdf, double depth = 0.45) {
  std::vector<int> keep;
  for (size_t i = 0; i + 2 < g.tris.size(); i += 3) {
    bool hidden = true;
    for (int k = 0; k < 3; ++k) hidden = hidden && sdf.Eval(mesh.verts[g.tris[i + k]].pos) < -depth;
    if (!hidden) keep.insert(keep.end(), {g.tris[i], g.tris[i + 1], g.tris[i + 2]});
  }
  g.tris = keep;
}

Mesh ManeMesh(const Sdf& sdf, const Mane& m, int material) {
  auto field = [&](const V3& p) {
    double t = ManeThickness(m, p);
    // Only where there is hair: the rest of the body is left out.
    return std::max(sdf.Eval(p) - t, -(t + 0.6));
  };
  Mesh mesh = PolygoniseField(field, V3(-9, 60, 8), V3(9, 92, 62), 0.25, 2200);
  // (Its field turns sharply along the lower edge and over the crest's
  // middle: a few triangles there may stay folded, lying flat within it.)
  for (int round = 0; round < 2; ++round) UnfoldSkin(mesh, field);
  for (FaceGroup& g : mesh.groups) g.material = material;
  // Drop what lies wholly under the skin (the sides of the mat within the
  // neck), keeping a margin that the skin still covers where the neck bends.
  DropUnderSkin(mesh.groups[0], mesh, sdf, 1.0);
  // (Weighted as the skin under it, so that it stays on the crest in every pose.)
  SkinFromSdf(mesh, sdf, 1.1);
  for (Vertex& v : mesh.verts) {
    double su, drop;
    ManeCoords(m, v.pos, &su, &drop);
    v.u = (kManeTex[0] + (kManeTex[2] - kManeTex[0]) * Clamp01(su / m.length)) / 1024.0;
    v.v = (kManeTex[1] + (kManeTex[3] - kManeTex[1]) * Clamp01((drop - Mane::kDrop[0]) / (Mane::kDrop[1] - Mane::kDrop[0]))) / 1024.0;
  }
  return mesh;
}

// The loose locks: cards rooted over the crest's top, a little on the near
// side, lying over the mat and hanging down the off side on the skin to
// uneven tapering ends; two layers, the inner first in the triangle order and
// each lock a hair further out than the one before, so that no card's clear
// texels hide one drawn after it. The forelock: a few short locks from
// between the ears falling forward onto the forehead.
Mesh ManeLocksMesh(const HorseRig& r, const Sdf& sdf, const Mane& m, int material) {
  auto surface = [&](const V3& p) { return sdf.Eval(p) - std::max(0.0, ManeThickness(m, p)); };
  auto skinNormal = [&](const V3& p) { return Norm(sdf.Gradient(p, 0.3)); };
  Mesh out;
  int order = 0;
  for (int layer = 0; layer < 2; ++layer) {
    double at = 1.3 + 0.6 * layer;
    for (int k = 0; at < m.length - 1.5; ++k, ++order) {
      const double s = at / m.length;
      V3 c, up, off, along;
      CrestFrame(m, at, &c, &up, &off, &along);
      // Shorter behind the ears and toward the withers.
      double len = (7.0 + 6.5 * Smooth(0.0, 0.22, s) * Smooth(1.05, 0.7, s)) * (0.8 + 0.4 * Hash3(k, layer, 1, 301));
      if (layer) len *= 0.8;
      const double offset = 0.1 + 0.14 * layer + 0.0015 * order;
      // Rooted in the mat just over the crest's top, on the near side.
      const V3 root = c + up * 0.3 - off * (0.3 + 0.4 * Hash3(k, layer, 2, 301));
      const V3 pull = off + along * (0.15 + 0.3 * (Hash3(k, layer, 3, 301) - 0.5));
      Lock lk;
      lk.path = DrapePath(surface, root, pull, offset, len, 11);
      lk.texture = (k * 3 + layer) % kHairLocks;
      lk.rootWidth = (2.2 + 0.8 * Hash3(k, layer, 4, 301)) * (1 - 0.3 * Smooth(0.8, 1.0, s));
      lk.tipWidth = 0.35 + 0.3 * Hash3(k, layer, 5, 301);
      lk.texStart = 0.04;
      lk.texSpan = 0.96;
      const V3 a = along;
      lk.across = [a, skinNormal](const V3& p) {
        V3 n = skinNormal(p);
        return Norm(a - n * Dot(a, n));
      };
      lk.normal = skinNormal;
      out.Append(LockMesh(lk, material));
      at += 0.8 + 0.6 * Hash3(k, layer, 6, 301);
    }
  }
  SkinFromSdf(out, sdf, 1.1);
  // The forelock: the outer locks first, the middle (longest) last.
  Mesh fore;
  const double xs[6] = {-1.6, 1.5, -0.8, 0.75, -0.1, 0.2}, lens[6] = {6.3, 5.9, 7.7, 7.3, 8.8, 7.9};
  for (int i = 0; i < 6; ++i) {
    const V3 root = Squeeze(HeadPoint(0.1 + 0.3 * std::fabs(xs[i]), 1.8, xs[i]));
    const V3 pull = kHeadDir + V3(0.15 * xs[i], 0, 0);
    Lock lk;
    lk.path = DrapePath([&](const V3& p) { return sdf.Eval(p); }, root, pull, 0.2 + 0.05 * i, lens[i] * kHeadScale, 8);
    lk.texture = (i + 1) % kHairLocks;
    lk.rootWidth = 2.0 + 0.08 * i;
    lk.tipWidth = 0.45;
    lk.texStart = 0.04;
    lk.texSpan = 0.96;
    const V3 across(1, 0, 0);
    lk.across = [across, skinNormal](const V3& p) {
      V3 n = skinNormal(p);
      return Norm(across - n * Dot(across, n));
    };
    lk.normal = skinNormal;
    fore.Append(LockMesh(lk, material));
  }
  for (Vertex& v : fore.verts) v.weights = {{r.head, 1.0}};
  out.Append(fore);
  return out;
}

// The mat: fine strands running down the side from the crest, in partings
// between locks, dull sheen over the crest, darker toward the edge.
void PaintMane(Image& img, const Mane& m) {
  const Rgba hair{38, 28, 22, 255};
  for (int py = kManeTex[1] - 6; py < kManeTex[3] + 6; ++py)
    for (int px = kManeTex[0] - 6; px < kManeTex[2] + 6; ++px) {
      const double fu = Clamp01((px + 0.5 - kManeTex[0]) / (kManeTex[2] - kManeTex[0]));
      const double fv = Clamp01((py + 0.5 - kManeTex[1]) / (kManeTex[3] - kManeTex[1]));
      const double su = m.length * fu, drop = Mane::kDrop[0] + (Mane::kDrop[1] - Mane::kDrop[0]) * fv;
      const double s = fu * 160 + 0.8 * std::sin(drop * 0.6);
      const double strands = TileNoise2(s, drop * 0.35, 4096, 61) - 0.5;
      const double fine = TileNoise2(s * 2.7, drop * 0.9, 4096, 63) - 0.5;
      const double parting = TileNoise2(su * 0.8, 0.5, 4096, 65);
      const double edgeward = Smooth(0.4 * MatEdge(m, su), MatEdge(m, su), drop);
      double f = 0.8 + 0.5 * strands + 0.25 * fine;
      f *= 0.8 + 0.3 * Smooth(0.25, 0.6, parting);
      f *= 1.0 + 0.35 * Smooth(2.5, -1.0, drop);  // lit over the crest
      f *= 1.0 - 0.25 * edgeward;
      img.At(std::clamp(px, 0, img.width - 1), std::clamp(py, 0, img.height - 1)) = Shade(hair, std::max(0.3, f));
    }
}
// ---- tail's top ----------------------------------------------------------

// The tail's axis: from the top of the dock on along it, then falling close
// behind the quarters; t runs 0 .. 1 over a Bezier the hanging hair follows.
V3 TailAxis(double t) {
  const V3 a = Squeeze(V3(0, 60.0, -31.8)), e = Squeeze(V3(0, 50.5, -40.0));
  const V3 b = a + Norm(e - a) * 6.0, c = Squeeze(V3(0, a.y - 15, -42.0)), d = Squeeze(V3(0, 16.0, -41.4));
  const double u = 1 - t;
  return a * (u * u * u) + b * (3 * u * u * t) + c * (3 * u * t * t) + d * (t * t * t);
}

// Texture rectangle of the tail's top in the coat's texture (u round the tail
// from its back to its front, v down it), behind the hind legs.
constexpr int kTailTex[4] = {6, 496, 60, 1012};
constexpr double kTailSolid = 0.5;  // how far down the axis the solid part reaches, on average

// The top of the tail as a solid mass of hair: the hair lying over the dock
// and falling in a round bundle, a little flattened from side to side, in
// locks of uneven length whose ends part round the bundle's lower edge, where
// the cards of loose hair hang on below.
struct TailTop {
  std::vector<V3> axis;
  std::vector<double> at;  // axis parameter of each point
};

TailTop MakeTailTop() {
  TailTop t;
  for (int i = 0; i <= 60; ++i) {
    t.at.push_back(kTailSolid * 1.3 * i / 60.0);
    t.axis.push_back(TailAxis(t.at.back()));
  }
  return t;
}

// The axis parameter of p, the angle round the axis (0 behind, pi in front,
// the same on both sides) and the distance from the axis, the bundle's sides
// counting a little further (it is flattened).
void TailCoords(const TailTop& tt, const V3& p, double* t, double* angle, double* dist) {
  double best = 1e18;
  size_t seg = 0;
  double segT = 0;
  for (size_t i = 0; i + 1 < tt.axis.size(); ++i) {
    V3 a = tt.axis[i], d = tt.axis[i + 1] - a;
    double s = std::clamp(Dot(p - a, d) / Dot(d, d), 0.0, 1.0);
    double dd = Len(p - (a + d * s));
    if (dd < best) best = dd, seg = i, segT = s;
  }
  *t = tt.at[seg] + (tt.at[seg + 1] - tt.at[seg]) * segT;
  const V3 c = Lerp(tt.axis[seg], tt.axis[seg + 1], segT);
  const V3 along = Norm(tt.axis[seg + 1] - tt.axis[seg]);
  const V3 back = Norm(Cross(V3(1, 0, 0), along));  // away from the quarters
  const V3 r = p - c;
  const double x = r.x, y = Dot(r, back);
  *angle = std::atan2(std::fabs(x), y);
  *dist = std::hypot(x * 0.88, y);
}

// The bundle's radius at (t, angle): lying close over the dock, fullest a
// third of the way down; each lock's end at its own length.
double TailRadius(double t, double angle, double* tipward = nullptr) {
  const double locks = 7.0 / kPi;  // locks round the half bundle
  const double k = angle * locks;
  const int lock = int(std::floor(k));
  const double across = k - lock - 0.5;  // -0.5 .. 0.5 across the lock
  const double end = kTailSolid * (0.78 + 0.5 * Hash3(lock, 0, 0, 223));
  const double tip = Smooth(end * 0.45, end, t);
  if (tipward) *tipward = tip;
  const double body = 2.0 + 1.4 * Smooth(0.0, 0.3, t);  // the hair lying close over the dock, then spreading
  const double lump = 1.0 + 0.05 * (Hash3(lock, 1, 0, 223) - 0.5) - 0.06 * across * across * 4;
  if (t > end) return -1;
  // Narrowing to nothing within the loose locks, which take over its outline.
  return body * lump * std::max(0.05, 1 - tip * (0.9 + 0.4 * across * across));
}

Mesh TailTopMesh(const HorseRig& r, const Sdf& sdf, const TailTop& tt, int material) {
  auto field = [&](const V3& p) {
    double t, angle, dist;
    TailCoords(tt, p, &t, &angle, &dist);
    // Capped round over the top of the dock.
    if (t <= 0) return Len(p - tt.axis[0]) - 2.0;
    return dist - TailRadius(t, angle);
  };
  Mesh m = PolygoniseField(field, V3(-7, 22, -57), V3(7, 64, -27), 0.3, 1500);
  for (FaceGroup& g : m.groups) {
    g.material = material;
    DropUnderSkin(g, m, sdf);
  }
  const std::vector<int> chain = {r.tail1, r.tail2, r.tail3, r.tail4, r.tail5};
  for (Vertex& v : m.verts) {
    double t, angle, dist;
    TailCoords(tt, v.pos, &t, &angle, &dist);
    v.u = (kTailTex[0] + (kTailTex[2] - kTailTex[0]) * Clamp01(angle / kPi)) / 1024.0;
    v.v = (kTailTex[1] + (kTailTex[3] - kTailTex[1]) * Clamp01(t / (kTailSolid * 1.3))) / 1024.0;
    v.weights = ChainWeights(r, chain, v.pos.y);
  }
  return m;
}

// Strands down the tail's top, parted between the locks, darker toward the
// ends and round the bundle's front, lit over the dock.
void PaintTailTop(Image& img) {
  const Rgba hair{44, 32, 25, 255};
  for (int py = kTailTex[1] - 6; py < kTailTex[3] + 6; ++py)
    for (int px = kTailTex[0] - 6; px < kTailTex[2] + 6; ++px) {
      const double fu = Clamp01((px + 0.5 - kTailTex[0]) / (kTailTex[2] - kTailTex[0]));
      const double fv = Clamp01((py + 0.5 - kTailTex[1]) / (kTailTex[3] - kTailTex[1]));
      const double angle = fu * kPi, t = fv * kTailSolid * 1.3;
      double tip;
      TailRadius(t, angle, &tip);
      const double k = angle * 7.0 / kPi;
      const double across = k - std::floor(k) - 0.5;
      const double strands = TileNoise2(fu * 56 + across * 2, t * 2.5, 4096, 225) - 0.5;
      const double fine = TileNoise2(fu * 150, t * 6.0, 4096, 227) - 0.5;
      double f = 0.9 + 1.0 * strands + 0.45 * fine;  // strands as coarse as the loose locks' below
      f *= 1.0 + 0.25 * std::exp(-across * across / 0.04);
      f *= 0.7 + 0.3 * Smooth(0.5, 0.2, std::fabs(across));  // parting between the locks
      f *= 1.0 + 0.3 * Smooth(0.2, 0.0, t) - 0.2 * tip - 0.15 * Smooth(0.5, 1.0, fu);
      img.At(std::clamp(px, 0, img.width - 1), std::clamp(py, 0, img.height - 1)) = Shade(hair, std::max(0.3, f));
    }
}

// The tail's loose hair as locks of the shared texture, inner layers first in
// the triangle order.
Mesh TailLocksMesh(const HorseRig& r, int material) {
  Mesh tail;
  // Tail: a core of crossed locks and two shells round it, rooted all along
  // the dock and falling close behind the quarters in a bundle that spreads a
  // little and tapers to uneven, thinning ends.
  const V3 dockTop = Squeeze(V3(0, 60.0, -31.8)), dockEnd = Squeeze(V3(0, 50.5, -40.0));
  const V3 dockDir = Norm(dockEnd - dockTop);
  // Across the dock: to the left, and up and back over it.
  const V3 dockUp = Norm(Cross(V3(1, 0, 0), dockDir));
  auto tailPath = [&](double q, V3 radial, double r0, double r1, double bottom) {
    // Rooted all round the dock, on top of it too; hanging, the hair spreads
    // round the tail's axis.
    V3 rootDir = Len(radial) > 0 ? Norm(V3(1, 0, 0) * radial.x - dockUp * radial.z) : dockUp;
    V3 root = Lerp(dockTop, dockEnd, q) + rootDir * r0;
    // The axis runs on along the dock, then falls.
    V3 a = Lerp(dockTop, dockEnd, q), b = a + dockDir * (6.0 - 4.0 * q), c = Squeeze(V3(0, a.y - 15, -42.0)),
       d = Squeeze(V3(0, bottom, -41.4));
    std::vector<V3> path;
    const int n = 12;
    for (int i = 0; i < n; ++i) {
      double t = double(i) / (n - 1), u = 1 - t;
      V3 p = a * (u * u * u) + b * (3 * u * u * t) + c * (3 * u * t * t) + d * (t * t * t);
      // Widest a third of the way down, drawn in again toward the ends.
      double spread = r0 + (r1 - r0) * std::sin(0.5 * kPi * std::min(1.0, t / 0.4)) * (1 - 0.55 * Smooth(0.4, 1.0, t));
      // Near the root the hair lies over the dock before it hangs.
      double k = Smooth(0.05, 0.45, t);
      path.push_back(p + Norm(rootDir * (1 - k) + radial * k) * std::max(spread, r0 * (1 - k)));
    }
    path[0] = root;
    return path;
  };
  for (int k = 0; k < 3; ++k) {  // core
    double ang = kPi * k / 3;
    Lock lk;
    lk.texture = k % kHairLocks;
    lk.path = tailPath(0.15 + 0.1 * k, V3(0, 0, 0), 0, 0, 13.0 + 3.0 * k);  // rooted inside the dock
    lk.rootWidth = 2.0;
    lk.tipWidth = 4.6;
    lk.texSpan = 0.9;  // a dense core that hides what lies behind the tail, ending in the lock's own tips
    V3 across(std::cos(ang), 0, std::sin(ang) * 0.6);
    lk.across = [across](const V3&) { return across; };
    lk.normal = [](const V3&) { return V3(0, 0, -1); };
    tail.Append(LockMesh(lk, material));
  }
  for (int layer = 0; layer < 2; ++layer) {
    const int count = layer == 0 ? 14 : 20;
    for (int k = 0; k < count; ++k) {
      double ang = 2 * kPi * (k + 0.5 * layer + 0.5) / count;
      // (Round the bundle, no wider across than along the horse.)
      V3 radial = Norm(V3(std::cos(ang) * 0.72, 0, std::sin(ang) - 0.15));
      Lock lk;
      lk.texture = (k + layer + 1) % kHairLocks;
      // Rooted along the dock's length, the outer layer from its very top over
      // it and further down at its sides, so that the tail's top is rounded.
      double q = layer == 0 ? 0.2 + 0.5 * Hash3(k, layer, 2, 91)
                            : 0.02 + 0.32 * std::fabs(radial.x) + 0.1 * Hash3(k, layer, 2, 91);
      double bottom = 5.0 + 11.0 * Hash3(k, layer, 3, 95) + 4.0 * q;
      // (Rooted on the solid top, which narrows away under them.)
      double r0 = layer == 0 ? 1.8 : 2.2, r1 = (layer == 0 ? 2.7 : 3.5) + 0.6 * Hash3(k, layer, 2, 93);
      lk.path = tailPath(q, radial, r0 * (1 - 0.45 * q), r1, bottom);
      lk.rootWidth = layer == 0 ? 1.6 : 1.3;
      lk.tipWidth = layer == 0 ? 4.4 : 3.8;
      lk.texSpan = 1.0;
      V3 across = Norm(Cross(V3(0, 1, 0), radial));
      lk.across = [across](const V3&) { return across; };
      lk.normal = [radial](const V3&) { return radial; };
      tail.Append(LockMesh(lk, material));
    }
  }
  const std::vector<int> chain = {r.tail1, r.tail2, r.tail3, r.tail4, r.tail5};
  for (Vertex& v : tail.verts) v.weights = ChainWeights(r, chain, v.pos.y);
  Mesh out;
  out.Append(tail);
  return out;
}

// The contact shadow: the horse's footprint seen from above, one soft patch
// laid above the ground on the bone that never moves. The scene's depth
// buffer cannot part surfaces half a unit apart at the distances the horse is
// seen from, so the patch lies a unit up (inside the grass, where only its
// darkening shows). Drawn before the hair, in the same texture.
Mesh ShadowMesh(const HorseRig& r, int material) {
  const UvRect uv = FootprintUv();
  Mesh m;
  FaceGroup g{material, {}};
  const int nx = 5, nz = 13;
  for (int j = 0; j < nz; ++j)
    for (int i = 0; i < nx; ++i) {
      double s = double(i) / (nx - 1), t = double(j) / (nz - 1);
      Vertex v;
      v.pos = V3(-kFootprintX + 2 * kFootprintX * s, 1.1, kFootprintZ[0] + (kFootprintZ[1] - kFootprintZ[0]) * t);
      v.normal = V3(0, 1, 0);
      v.u = uv.u0 + (uv.u1 - uv.u0) * t;
      v.v = uv.v0 + (uv.v1 - uv.v0) * s;
      v.weights = {{r.ground, 1.0}};
      m.verts.push_back(v);
    }
  for (int j = 0; j + 1 < nz; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      int a = j * nx + i, b = a + 1, c = a + nx + 1, d = a + nx;
      g.tris.insert(g.tris.end(), {a, c, b, a, d, c});
    }
  m.groups.push_back(g);
  return m;
}

// ---- clips ---------------------------------------------------------------

double Bump(double t, double t0, double t1) {  // smooth 0 -> 1 -> 0 over [t0, t1]
  if (t <= t0 || t >= t1) return 0;
  double s = std::sin(kPi * (t - t0) / (t1 - t0));
  return s * s;
}
double Ramp(double t, double t0, double t1) { return Smooth(t0, t1, t); }
double Wave(double t, double T, double k, double phase = 0) {  // whole cycles: 0 at both ends
  return std::sin(2 * kPi * k * t / T + phase) - std::sin(phase) * std::cos(2 * kPi * k * t / T);
}

struct Angles {
  double p = 0, y = 0, r = 0;
  V3 sh;  // joint moved in its parent's frame
};
using AnglesFn = std::function<void(double t, std::vector<Angles>& a)>;

PoseFn MakePose(const HorseRig& rig, const std::vector<Angles>& base, AnglesFn motion) {
  return [&rig, base, motion](double t) {
    std::vector<Angles> a = base;
    motion(t, a);
    Skeleton::Pose p = rig.sk.Rest();
    p.shift.resize(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      p.local[i] = Euler(a[i].p, a[i].y, a[i].r);
      p.shift[i] = a[i].sh;
    }
    return rig.sk.Solve(p);
  };
}

// The neck's base drops and reaches forward while grazing.
V3 GrazeShift(double k) { return V3(0, -8.5, 4) * k; }

// Grazing: neck and head down to the grass.
std::vector<Angles> GrazePose(const HorseRig& r, double k) {
  std::vector<Angles> a(r.sk.joints.size());
  a[r.spine].p = 5 * k;
  a[r.neck1].p = 55 * k;
  a[r.neck2].p = 33 * k;
  a[r.head].p = -46 * k;
  a[r.earL].y = -5 * k;
  a[r.earR].y = 5 * k;
  a[r.earL].p = -16 * k;
  a[r.earR].p = -16 * k;
  // The legs stay as they stand, the hooves (and their shadows) where they are.
  a[r.neck1].sh = GrazeShift(k);
  return a;
}


std::vector<Xform> PoseBones(const HorseRig& r, const std::vector<Angles>& a) {
  Skeleton::Pose p = r.sk.Rest();
  p.shift.resize(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    p.local[i] = Euler(a[i].p, a[i].y, a[i].r);
    p.shift[i] = a[i].sh;
  }
  return r.sk.Solve(p);
}

// Lowest point of the skinned head in a pose (the lips when grazing).
double LowestHeadY(const HorseRig& r, const Mesh& body, const std::vector<Angles>& a) {
  std::vector<Xform> x = PoseBones(r, a);
  double lowest = 1e9;
  for (const Vertex& v : body.verts) {
    if (v.weights.empty() || v.weights[0].first != r.head) continue;
    V3 p;
    for (auto& w : v.weights) p += x[w.first].Apply(v.pos - r.sk.joints[w.first].pos) * w.second;
    lowest = std::min(lowest, p.y);
  }
  return lowest;
}

void Generate(const std::string& out) {
  HorseRig rig = MakeRig();
  Sdf sdf = HorseShape(rig);
  Mesh body = Polygonise(sdf, V3(-17, -1.5, -48), V3(17, 93.5, 72), 0.55, 7000);
  body.name = "horse";
  SkinFromSdf(body, sdf, 1.1);
  if (int folded = UnfoldSkin(body, [&sdf](const V3& p) { return sdf.Eval(p); })) {
    std::fprintf(stderr, "horse: %d triangles of the skin face inward\n", folded);
    std::exit(1);
  }
  if (int open = OpenEdges(body.groups[0])) {
    std::fprintf(stderr, "horse: the skin has %d open edges\n", open);
    std::exit(1);
  }
  {
    // Proportions: the body's length (point of shoulder to point of buttock)
    // against the height at the withers, and where the hooves stand.
    auto extent = [&sdf](V3 p, V3 dir) {
      double t = 0;
      while (t < 120 && sdf.Eval(p + dir * (t + 0.05)) < 0) t += 0.05;
      return p + dir * t;
    };
    double front = 0, back = 0, withers = 0;
    for (double y = 44; y <= 54; y += 0.5)
      for (double x = 0; x <= 8; x += 1) {
        if (y <= 48) front = std::max(front, extent(V3(x, y, 0), V3(0, 0, 1)).z);
        back = std::min(back, extent(V3(x, y, 0), V3(0, 0, -1)).z);
      }
    for (double z = 0; z <= 14; z += 0.5) withers = std::max(withers, extent(V3(0, 50, z), V3(0, 1, 0)).y);
    std::printf("horse: body %.1f long, %.1f high at the withers (%.2f)\n", front - back, withers,
                (front - back) / withers);
    for (int l = 0; l < 4; ++l) {
      V3 sum;
      int n = 0;
      for (const Vertex& v : body.verts)
        if (v.weights[0].first == rig.leg[l][3] && v.pos.y < 0.3) sum += v.pos, ++n;
      if (n) std::printf("horse: hoof %d at x %.2f z %.2f\n", l, sum.x / n, sum.z / n);
    }
  }
  SideUv(body);
  for (double sx : {1.0, -1.0}) {
    body.Append(EarMesh(rig, sx));
    body.Append(EyeMesh(rig, sx));
  }
  // Keep the box exactly 0..92 high: the ear tips must stay under it.
  for (Vertex& v : body.verts) v.pos.y = std::min(v.pos.y, kHorseHeight - 0.05);
  Model m;
  Material mat;
  mat.ambient = V3(0.8, 0.8, 0.8);
  mat.specular = V3(0.1, 0.1, 0.1);
  mat.texture0 = "Horse1_01.jpg";
  m.materials.push_back(mat);
  Material hair = mat;
  hair.specular = V3(0, 0, 0);  // (the strands carry their own sheen; lit edge-on they would glint white)
  hair.texture0 = "Crow1_01.tga";  // the hair's strands share the crows' texture
  m.materials.push_back(hair);
  m.bones = rig.sk.Bones();
  Image coat = HorseTexture(sdf, body);
  PaintEye(coat);
  const Mane mane = MakeMane(sdf);
  // The hair's texels must lie where the body's own do not.
  for (const Vertex& v : body.verts) {
    const double x = v.u * coat.width, y = v.v * coat.height;
    if ((x > kManeTex[0] - 8 && x < kManeTex[2] + 8 && y > kManeTex[1] - 8 && y < kManeTex[3] + 8) ||
        (x > kTailTex[0] - 8 && x < kTailTex[2] + 8 && y > kTailTex[1] - 8 && y < kTailTex[3] + 8)) {
      std::fprintf(stderr, "horse: the hair's texture rectangles overlap the body's at (%.0f, %.0f)\n", x, y);
      std::exit(1);
    }
  }
  PaintMane(coat, mane);
  body.Append(ManeMesh(sdf, mane, 0));
  PaintTailTop(coat);
  body.Append(TailTopMesh(rig, sdf, MakeTailTop(), 0));
  body.Append(ShadowMesh(rig, 1));
  body.Append(TailLocksMesh(rig, 1));
  body.Append(ManeLocksMesh(rig, sdf, mane, 1));
  m.meshes.push_back(BoundsMesh(V3(-24, 0, -86), V3(24, kHorseHeight, 86)));
  m.meshes.push_back(body);
  std::string dir = Join(out, "archive/453/Meshes/");
  WriteFile(dir + "horse.EMD", WriteEmd(m));
  WriteFile(Join(out, "archive/453/Texture/Horse1_01.jpg"), EncodeJpeg(coat, 92));

  const HorseRig& r = rig;
  const size_t nb = r.sk.joints.size();
  std::vector<Angles> stand(nb);
  // Scale the grazing pose so the muzzle reaches the grass.
  double lo = 0.5, hi = 1.3;
  for (int it = 0; it < 30; ++it) {
    double k = (lo + hi) / 2;
    if (LowestHeadY(r, body, GrazePose(r, k)) > 0.8) lo = k;
    else hi = k;
  }
  const double grazeK = (lo + hi) / 2;
  const std::vector<Angles> graze = GrazePose(r, grazeK);
  std::printf("horse: grazing factor %.3f, lips at y %.2f\n", grazeK, LowestHeadY(r, body, graze));
  auto tailSway = [&r](double t, double T, double k, double amp, std::vector<Angles>& a) {
    a[r.tail1].y += amp * 0.35 * Wave(t, T, k);
    a[r.tail2].y += amp * 0.7 * Wave(t, T, k, -0.6);
    a[r.tail3].y += amp * Wave(t, T, k, -1.2);
  };
  const int step = 50;

  // 0 idle: breathing, small head and ear movements, tail sway.
  const double T0 = 6033;
  WriteFile(dir + "horse_loop.ESA", WriteEsa(int(T0), step, nb, MakePose(r, stand, [&](double t, std::vector<Angles>& a) {
    a[r.spine].p += 0.5 * Wave(t, T0, 2);
    a[r.neck1].p += 2.5 * Wave(t, T0, 1) + 1.0 * Wave(t, T0, 3);
    a[r.neck1].y += 3.0 * Wave(t, T0, 1, 1.0);
    a[r.head].p += -2.0 * Wave(t, T0, 2, 0.5);
    a[r.head].y += 2.5 * Wave(t, T0, 1, 2.0);
    a[r.earL].y += -20 * Bump(t, 1400, 2100) + 10 * Bump(t, 4000, 4700);
    a[r.earR].y += 15 * Bump(t, 2600, 3300);
    a[r.earL].p += -8 * Bump(t, 1400, 2100);
    tailSway(t, T0, 2, 6, a);
    // Resting a hind leg: the hip drops, the hoof tips.
    double rest = Bump(t, 800, 5200);
    a[r.leg[3][1]].p += -6 * rest;
    a[r.leg[3][2]].p += 9 * rest;
    a[r.leg[3][3]].p += 14 * rest;
  })));

  // 1 tail swish (the snort plays as it starts).
  const double T1 = 2533;
  WriteFile(dir + "horse_tail.ESA", WriteEsa(int(T1), step, nb, MakePose(r, stand, [&](double t, std::vector<Angles>& a) {
    double env = Bump(t, 0, T1);
    double sw = std::sin(2 * kPi * 2 * t / T1);
    a[r.tail1].y += 22 * env * sw;
    a[r.tail1].p += -12 * env;
    a[r.tail2].y += 32 * env * std::sin(2 * kPi * 2 * t / T1 - 0.7);
    a[r.tail3].y += 40 * env * std::sin(2 * kPi * 2 * t / T1 - 1.4);
    a[r.tail3].r += 10 * env * sw;
    a[r.head].p += -5 * Bump(t, 0, 900) + 3 * Bump(t, 900, 1700);
    a[r.head].r += 4 * Bump(t, 100, 800) * std::sin(t / 40.0);
    a[r.neck2].y += -4 * Bump(t, 300, 2200);
    a[r.earL].y += -15 * Bump(t, 200, 1500);
    a[r.earR].y += 15 * Bump(t, 200, 1500);
  })));

  // 2 stamp: the front left hoof lifts and strikes the ground at 500 ms.
  const double T2 = 1833;
  auto lift = [](double t) {
    if (t < 60 || t >= 500) return 0.0;
    if (t < 280) return Smooth(60, 280, t);
    double s = (t - 280) / 220;
    return 1 - s * s;
  };
  WriteFile(dir + "horse_leg.ESA", WriteEsa(int(T2), step, nb, MakePose(r, stand, [&](double t, std::vector<Angles>& a) {
    double l = lift(t);
    double paw = 0.35 * Bump(t, 950, 1400);
    a[r.leg[0][0]].p += -18 * (l + paw);
    a[r.leg[0][1]].p += -12 * (l + paw);
    a[r.leg[0][2]].p += 78 * (l + paw);
    a[r.leg[0][3]].p += 35 * (l + paw);
    a[r.spine].r += -1.5 * (l + paw);
    double jolt = Bump(t, 480, 800);
    a[r.neck1].p += 4 * jolt - 3 * l;
    a[r.head].p += 5 * jolt;
    a[r.head].y += 6 * Bump(t, 100, 1600);
    a[r.earL].y += -10 * Bump(t, 0, 1200);
    tailSway(t, T2, 1, 7, a);
  })));

  // 3 head toss; the whinny plays at 1933 ms, head high.
  const double T3 = 3433;
  WriteFile(dir + "horse_head.ESA", WriteEsa(int(T3), step, nb, MakePose(r, stand, [&](double t, std::vector<Angles>& a) {
    double up = Bump(t, 900, 3100);
    double toss = Bump(t, 1000, 1650);
    a[r.neck1].p += -1 * up + 8 * toss;
    a[r.neck2].p += -5 * up + 5 * toss;
    a[r.head].p += -9 * up + 12 * toss;
    a[r.head].y += 9 * Bump(t, 1800, 2900) * std::sin(2 * kPi * (t - 1800) / 550);
    a[r.head].r += 8 * Bump(t, 1850, 2700) * std::sin(2 * kPi * (t - 1850) / 420);
    a[r.neck2].y += 5 * Bump(t, 1800, 2900);
    a[r.earL].y += -18 * up;
    a[r.earR].y += 18 * up;
    a[r.earL].p += -10 * up;
    a[r.earR].p += -10 * up;
    a[r.spine].p += -1.5 * up;
    a[r.leg[0][0]].p += -6 * Bump(t, 1700, 2400);
    a[r.leg[0][2]].p += 18 * Bump(t, 1700, 2400);
    tailSway(t, T3, 2, 12, a);
    a[r.tail1].p += -10 * up;
  })));

  // 4 head lowers to graze; 5 grazing (played five times); 6 head rises.
  auto blendPose = [](const std::vector<Angles>& a, const std::vector<Angles>& b, double k) {
    std::vector<Angles> o(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      o[i].p = a[i].p + (b[i].p - a[i].p) * k;
      o[i].y = a[i].y + (b[i].y - a[i].y) * k;
      o[i].r = a[i].r + (b[i].r - a[i].r) * k;
      o[i].sh = Lerp(a[i].sh, b[i].sh, k);
    }
    return o;
  };
  const double T4 = 2133;
  WriteFile(dir + "horse_tailhl_in.ESA", WriteEsa(int(T4), step, nb, MakePose(r, stand, [&](double t, std::vector<Angles>& a) {
    a = blendPose(stand, graze, Ramp(t, 100, T4 - 150));
    a[r.head].y += 5 * Bump(t, 300, T4 - 150);
    tailSway(t, T4, 1, 5, a);
  })));
  const double T5 = 3233;
  WriteFile(dir + "horse_tailhl_loop.ESA", WriteEsa(int(T5), step, nb, MakePose(r, graze, [&](double t, std::vector<Angles>& a) {
    // Tearing grass: two tugs, a slow sweep to the side and back, chewing.
    double tug = Bump(t, 500, 850) + Bump(t, 1900, 2250);
    a[r.head].p += -9 * tug;
    a[r.neck2].p += -3 * tug;
    a[r.neck1].y += 7 * Wave(t, T5, 1);
    a[r.head].y += -5 * Wave(t, T5, 1);
    a[r.head].r += 2 * Wave(t, T5, 3);
    a[r.earL].y += -8 * Wave(t, T5, 1, 0.8);
    a[r.earR].y += 10 * Bump(t, 1200, 2000);
    tailSway(t, T5, 2, 9, a);
    a[r.leg[0][0]].p += -3 * Bump(t, 1300, 2600);
  })));
  const double T6 = 1933;
  WriteFile(dir + "horse_tailhl_out.ESA", WriteEsa(int(T6), step, nb, MakePose(r, stand, [&](double t, std::vector<Angles>& a) {
    a = blendPose(graze, stand, Ramp(t, 0, T6 - 200));
    a[r.head].p += -6 * Bump(t, 600, T6);
    tailSway(t, T6, 1, 5, a);
  })));
  // The unused clip file: a copy of the idle clip.
  WriteFile(dir + "horse.ESA", WriteEsa(int(T0), step, nb, MakePose(r, stand, [&](double t, std::vector<Angles>& a) {
    a[r.neck1].p += 2.5 * Wave(t, T0, 1);
    tailSway(t, T0, 2, 6, a);
  })));
}

Register reg("models_horse", Generate);

}  // namespace
}  // namespace model
}  // namespace media
