// The horse: an implicit body (round cones and ellipsoids blended smoothly),
// polygonised and decimated, skinned to 26 bones by the primitives' distances,
// painted as a bay with black points; and its seven clips.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/images.h"
#include "common/media_gen.h"
#include "models/model_kit.h"
#include "models/scene_layout.h"

namespace media {
namespace model {
namespace {

enum Tag { kCoat, kHair, kHoof, kMuzzle, kEar, kEye, kTail, kForelock, kTagCount };

// Skeleton, standing pose = bind pose. Model y 0 is the ground, the horse faces +z.
struct HorseRig {
  Skeleton sk;
  int pelvis, spine, neck1, neck2, head, earL, earR, tail1, tail2, tail3;
  int leg[4][4];  // front left, front right, hind left, hind right: upper .. pastern
};

const double kFrontX = 7.2, kHindX = 7.6;

HorseRig MakeRig() {
  HorseRig r;
  Skeleton& s = r.sk;
  r.pelvis = s.Add("pelvis", -1, V3(0, 60, -22));
  r.spine = s.Add("spine", r.pelvis, V3(0, 62, 8));
  r.neck1 = s.Add("neck1", r.spine, V3(0, 58, 25));
  r.neck2 = s.Add("neck2", r.neck1, V3(0, 70, 39));
  r.head = s.Add("head", r.neck2, V3(0, 84, 52.5));
  r.earL = s.Add("ear_l", r.head, V3(2.8, 86.5, 53.4));
  r.earR = s.Add("ear_r", r.head, V3(-2.8, 86.5, 53.4));
  r.tail1 = s.Add("tail1", r.pelvis, V3(0, 63, -37));
  r.tail2 = s.Add("tail2", r.tail1, V3(0, 56, -41.5));
  r.tail3 = s.Add("tail3", r.tail2, V3(0, 42, -43.5));
  const char* names[4] = {"fl", "fr", "hl", "hr"};
  for (int l = 0; l < 4; ++l) {
    double sx = (l % 2 == 0) ? 1 : -1;
    std::string n = names[l];
    if (l < 2) {
      double x = kFrontX * sx;
      r.leg[l][0] = s.Add(n + "_upper", r.spine, V3(x, 51, 26));
      r.leg[l][1] = s.Add(n + "_fore", r.leg[l][0], V3(x, 40, 19.5));
      r.leg[l][2] = s.Add(n + "_cannon", r.leg[l][1], V3(x, 22, 20.3));
      r.leg[l][3] = s.Add(n + "_pastern", r.leg[l][2], V3(x, 7.5, 20.5));
    } else {
      double x = kHindX * sx;
      r.leg[l][0] = s.Add(n + "_thigh", r.pelvis, V3(x, 57, -25));
      r.leg[l][1] = s.Add(n + "_gaskin", r.leg[l][0], V3(x * 1.08, 43, -17.5));
      r.leg[l][2] = s.Add(n + "_cannon", r.leg[l][1], V3(x, 25, -31));
      r.leg[l][3] = s.Add(n + "_pastern", r.leg[l][2], V3(x, 7.5, -29.8));
    }
  }
  return r;
}

Sdf::Prim Cone(V3 a, double ra, V3 b, double rb, int bone, double blend, int tag = kCoat, double squash = 1) {
  return Sdf::Cone(a, ra, b, rb, bone, blend, tag, squash);
}

Sdf::Prim Ell(V3 c, V3 r, int bone, double blend, Quat turn = Quat(), int tag = kCoat) {
  return Sdf::Ellipsoid(c, r, bone, blend, turn, tag);
}

Sdf HorseShape(const HorseRig& r) {
  Sdf s;
  auto& P = s.prims;
  // Body: chest and barrel, back, croup, breast.
  P.push_back(Ell(V3(0, 54, 9), V3(12.5, 15.0, 19), r.spine, 0));
  P.push_back(Ell(V3(0, 54.5, -13), V3(13.0, 14.2, 18), r.pelvis, 8));
  P.push_back(Cone(V3(0, 65.5, 19), 6.5, V3(0, 62.5, -6), 8.5, r.spine, 6));
  P.push_back(Ell(V3(0, 58.5, -27), V3(12.5, 11.5, 11.5), r.pelvis, 7));
  P.push_back(Cone(V3(0, 62.5, -20), 9, V3(0, 63.5, -30), 8, r.pelvis, 5));
  P.push_back(Ell(V3(0, 50, 22), V3(10.5, 11, 9), r.spine, 6));
  // Shoulders.
  for (int sx : {1, -1})
    P.push_back(Ell(V3(6.5 * sx, 55, 21), V3(5.5, 11, 7.5), r.leg[sx > 0 ? 0 : 1][0], 5, AxisAngle(V3(1, 0, 0), Rad(-25))));
  // Neck (flattened across), crest and mane.
  P.push_back(Cone(V3(0, 60, 19), 12.5, V3(0, 71, 34), 9.8, r.neck1, 6, kCoat, 0.72));
  P.push_back(Cone(V3(0, 71, 34), 9.8, V3(0, 81.5, 50.5), 7.2, r.neck2, 4, kCoat, 0.7));
  P.push_back(Cone(V3(0, 68, 38), 7.5, V3(0, 75.5, 50), 6.0, r.neck2, 4, kCoat, 0.66));  // throat
  P.push_back(Cone(V3(0, 72, 21), 2.6, V3(0, 80.5, 35.5), 2.6, r.neck1, 1.5, kHair, 0.55));
  P.push_back(Cone(V3(0, 80.5, 35.5), 2.6, V3(0, 87.8, 51), 2.1, r.neck2, 1.5, kHair, 0.55));
  // Head: cranium, face toward the muzzle, cheeks, muzzle, eye bulges.
  const V3 hd(0, 1.5, 6);  // head offset from the first layout
  V3 headDir = Norm(V3(0, 61.5, 61.5) - V3(0, 80, 50));
  Quat headTurn = FromTo(V3(0, 0, 1), headDir);
  P.push_back(Ell(V3(0, 80.5, 49.5) + hd, V3(5.6, 6.0, 6.5), r.head, 3));
  P.push_back(Cone(V3(0, 79, 51) + hd, 5.3, V3(0, 63.5, 60.2) + hd, 3.6, r.head, 2.5, kCoat, 0.82));
  // Jowl: the big round cheek at the back of the jaw, flat across.
  P.push_back(Ell(V3(0, 74.8, 49.8) + hd, V3(4.9, 6.0, 5.4), r.head, 2.5, headTurn));
  P.push_back(Ell(V3(0, 62.3, 61.0) + hd, V3(3.7, 3.3, 4.1), r.head, 2.2, headTurn, kMuzzle));
  P.push_back(Ell(V3(0, 59.6, 59.6) + hd, V3(2.6, 1.6, 2.8), r.head, 1.2, headTurn, kMuzzle));  // chin
  for (int sx : {1, -1}) {
    P.push_back(Ell(V3(4.5 * sx, 77.0, 53.4) + hd, V3(1.25, 1.35, 1.7), r.head, 1.0, Quat(), kEye));
    // Brow above the eye.
    P.push_back(Ell(V3(4.0 * sx, 78.6, 53.0) + hd, V3(1.4, 0.9, 2.0), r.head, 1.2));
    // Ears: flattened front to back, tips a little out.
    Sdf::Prim ear = Cone(V3(2.5 * sx, 85.8, 53.8), 1.55, V3(3.6 * sx, 91.6, 53.0), 0.35, sx > 0 ? r.earL : r.earR, 1.0, kEar);
    P.push_back(ear);
  }
  // Forelock.
  P.push_back(Cone(V3(0, 86.3, 47.8) + hd, 1.6, V3(0, 80.5, 51.8) + hd, 0.9, r.head, 1.0, kForelock, 0.8));
  // Tail: dock and hair.
  P.push_back(Cone(V3(0, 63.5, -35.5), 3.6, V3(0, 56, -41.5), 3.2, r.tail1, 2.5, kTail));
  P.push_back(Cone(V3(0, 56, -41.5), 3.3, V3(0, 42, -43.5), 4.4, r.tail2, 1.5, kTail, 0.75));
  P.push_back(Cone(V3(0, 42, -43.5), 4.4, V3(0, 23, -43), 1.6, r.tail3, 1.5, kTail, 0.7));
  // Legs.
  for (int l = 0; l < 4; ++l) {
    const int* b = r.leg[l];
    double sx = (l % 2 == 0) ? 1 : -1;
    if (l < 2) {
      double x = kFrontX * sx;
      P.push_back(Cone(V3(x, 52, 27), 6.5, V3(x, 41, 19.5), 5.3, b[0], 4));
      P.push_back(Cone(V3(x, 41, 19.8), 5.0, V3(x, 23, 20.3), 2.9, b[1], 2.5));
      P.push_back(Ell(V3(x, 21.8, 20.6), V3(2.9, 3.2, 3.3), b[2], 1.6));
      P.push_back(Cone(V3(x, 21, 20.3), 2.4, V3(x, 8.5, 20.3), 2.2, b[2], 1.2, kCoat, 0.82));
      P.push_back(Cone(V3(x, 19, 18.6), 1.2, V3(x, 9, 18.9), 1.4, b[2], 1.2));  // tendon
      P.push_back(Ell(V3(x, 7.0, 20.0), V3(2.75, 2.9, 3.3), b[3], 1.2));
      P.push_back(Cone(V3(x, 6.5, 20.6), 2.2, V3(x, 3.6, 21.9), 2.4, b[3], 1.0));
      P.push_back(Cone(V3(x, 3.9, 22.0), 2.8, V3(x, 0.3, 22.7), 3.45, b[3], 0.6, kHoof));
    } else {
      double x = kHindX * sx;
      P.push_back(Ell(V3(x * 1.05, 52, -24), V3(5.5, 12, 10.5), b[0], 5));
      P.push_back(Cone(V3(x * 1.08, 44, -18.5), 6.3, V3(x, 27, -30.3), 3.3, b[1], 3));
      P.push_back(Cone(V3(x, 51, -34), 5.5, V3(x, 29, -32.5), 3.2, b[1], 3));
      P.push_back(Ell(V3(x, 25, -31), V3(2.6, 3.6, 3.8), b[2], 1.5));
      P.push_back(Ell(V3(x, 26.5, -33.8), V3(1.6, 2.0, 1.6), b[2], 1.2));
      P.push_back(Cone(V3(x, 24, -30.6), 2.5, V3(x, 8.5, -29.9), 2.25, b[2], 1.2, kCoat, 0.82));
      P.push_back(Cone(V3(x, 22, -32.4), 1.2, V3(x, 9, -31.6), 1.4, b[2], 1.2));
      P.push_back(Ell(V3(x, 7.0, -30.2), V3(2.75, 2.9, 3.3), b[3], 1.2));
      P.push_back(Cone(V3(x, 6.5, -29.6), 2.2, V3(x, 3.6, -28.4), 2.4, b[3], 1.0));
      P.push_back(Cone(V3(x, 3.9, -28.3), 2.8, V3(x, 0.3, -27.7), 3.4, b[3], 0.6, kHoof));
    }
  }
  // Nostrils and a flat sole under every hoof.
  for (int sx : {1, -1}) {
    Sdf::Prim n = Ell(V3(2.0 * sx, 62.5, 70.6), V3(0.9, 1.1, 1.0), r.head, 0.6);
    n.subtract = true;
    P.push_back(n);
  }
  Sdf::Prim sole;
  sole.plane = true;
  sole.subtract = true;
  sole.blend = 0;
  sole.a = V3(0, 0, 0);
  P.push_back(sole);
  return s;
}

// Side projection: u along the body (z), v down (y).
constexpr double kUz0 = -50, kUz1 = 78, kVy0 = 94, kVy1 = -1;
void SideUv(Mesh& m) {
  for (Vertex& v : m.verts) {
    v.u = (v.pos.z - kUz0) / (kUz1 - kUz0);
    v.v = (v.pos.y - kVy0) / (kVy1 - kVy0);
  }
}

// Paints the coat from the side silhouettes of the primitives.
Image HorseTexture(const Sdf& sdf) {
  const int W = 512, H = 512;
  Image img(W, H);
  Rgba coat{176, 104, 58, 255}, dark{52, 38, 30, 255}, hoof{78, 68, 60, 255};
  for (int py = 0; py < H; ++py) {
    for (int px = 0; px < W; ++px) {
      double z = kUz0 + (kUz1 - kUz0) * (px + 0.5) / W;
      double y = kVy0 + (kVy1 - kVy0) * (py + 0.5) / H;
      // Nearest primitive in the side view, hair and hooves first.
      double best[kTagCount];
      for (double& b : best) b = 1e9;
      for (const Sdf::Prim& pr : sdf.prims) {
        if (pr.subtract || pr.plane) continue;
        double d = sdf.PrimDist(pr, V3(pr.a.x, y, z));
        best[pr.tag] = std::min(best[pr.tag], d);
      }
      double nz = TileFbm2(z * 0.6, y * 0.6, 4096, 3, 7) - 0.5;
      double hairStreak = TileNoise2(z * 0.3, y * 4.0, 4096, 9) - 0.5;
      double fine = Hash3(px, py, 1, 3) - 0.5;
      // Coat: a little darker on the top line and the upper legs' fronts, dapple noise.
      double top = Smooth(55, 75, y) * 0.12;
      Rgba c = Shade(coat, 1.0 - top + 0.16 * nz + 0.05 * fine + 0.04 * hairStreak);
      // Black points below knees and hocks.
      double pointLine = z > 0 ? 27 : 30;
      double legs = Smooth(pointLine + 4, pointLine - 5, y + 2.5 * nz);
      bool underBody = y < 40;
      if (underBody) c = Mix(c, Shade(dark, 1.0 + 0.2 * nz), legs);
      // Muzzle dark, with a soft edge.
      double m = Smooth(1.0, -2.0, best[kMuzzle]);
      c = Mix(c, Shade(Rgba{70, 50, 42, 255}, 1.0 + 0.2 * nz), m * 0.85);
      // Ears edged dark.
      if (best[kEar] < 0.2) c = Mix(c, dark, Smooth(88, 91, y) * 0.9 + 0.2);
      // Hair: mane, forelock, tail, with strands.
      // The mane only along the crest (outside the neck's own outline), the forelock whole.
      if (best[kForelock] < 0.4) {
        double strands = 0.8 + 0.4 * (TileNoise2(z * 3.0, y * 0.4, 4096, 15) - 0.5) + 0.25 * fine;
        c = Mix(c, Shade(dark, strands), Smooth(0.4, -0.4, best[kForelock]));
      }
      if (best[kHair] < 0.6 && best[kCoat] > -2.2) {
        double strands = 0.8 + 0.4 * (TileNoise2(z * 1.5, y * 0.25, 4096, 13) - 0.5) + 0.25 * fine;
        double edge = Smooth(0.6, -0.6, best[kHair]) * Smooth(-2.2, -0.8 - 0.6 * strands, best[kCoat]);
        c = Mix(c, Shade(dark, strands), edge);
      }
      // The tail's hair only where it leaves the rump's outline.
      if (best[kTail] < 0.6 && best[kCoat] > -0.6) {
        double strands = 0.8 + 0.4 * (TileNoise2(z * 1.5, y * 0.25, 4096, 13) - 0.5) + 0.25 * fine;
        double edge = Smooth(0.6, -0.6, best[kTail]) * Smooth(-0.6, 0.8, best[kCoat]);
        c = Mix(c, Shade(dark, strands), edge);
      }
      if (best[kHoof] < 0.3) {
        double stri = 0.9 + 0.2 * (TileNoise2(z * 3, y * 0.3, 4096, 17) - 0.5);
        c = Mix(Shade(hoof, stri), Rgba{40, 32, 28, 255}, Smooth(3.0, 4.2, y));
      }
      if (best[kEye] < 0.4) {
        double e = Smooth(0.4, -0.5, best[kEye]);
        c = Mix(c, Rgba{18, 12, 10, 255}, e);
        // A small catch light, up and forward in the eye.
        double hy = y - 79.1, hz = z - 60.0;
        if (hy * hy + hz * hz < 0.12) c = Mix(c, Rgba{190, 190, 200, 255}, 0.7);
      }
      img.At(px, py) = c;
    }
  }
  return img;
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
  a[r.earL].y = -12 * k;
  a[r.earR].y = 12 * k;
  // Front legs brace a little.
  a[r.leg[0][0]].p = -9 * k;
  a[r.leg[0][3]].p = 6 * k;
  a[r.leg[1][0]].p = 2 * k;
  a[r.neck1].sh = GrazeShift(k);
  return a;
}


V3 MuzzleAt(const HorseRig& r, const std::vector<Angles>& a) {
  Skeleton::Pose p = r.sk.Rest();
  p.shift.resize(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    p.local[i] = Euler(a[i].p, a[i].y, a[i].r);
    p.shift[i] = a[i].sh;
  }
  std::vector<Xform> x = r.sk.Solve(p);
  return x[r.head].Apply(V3(0, 60.5, 69.5) - r.sk.joints[r.head].pos);
}

void Generate(const std::string& out) {
  HorseRig rig = MakeRig();
  Sdf sdf = HorseShape(rig);
  Mesh body = Polygonise(sdf, V3(-17, -1.5, -50), V3(17, 93.5, 76), 0.85, 4600);
  body.name = "horse";
  SkinFromSdf(body, sdf, 1.1);
  SideUv(body);
  // Keep the box exactly 0..92 high: the ear tips must stay under it.
  for (Vertex& v : body.verts) v.pos.y = std::min(v.pos.y, kHorseHeight - 0.05);
  Model m;
  Material mat;
  mat.ambient = V3(0.8, 0.8, 0.8);
  mat.specular = V3(0.1, 0.1, 0.1);
  mat.texture0 = "Horse1_01.jpg";
  m.materials.push_back(mat);
  m.bones = rig.sk.Bones();
  m.meshes.push_back(BoundsMesh(V3(-24, 0, -86), V3(24, kHorseHeight, 86)));
  m.meshes.push_back(body);
  std::string dir = Join(out, "archive/453/Meshes/");
  WriteFile(dir + "horse.EMD", WriteEmd(m));
  WriteFile(Join(out, "archive/453/Texture/Horse1_01.jpg"), EncodeJpeg(HorseTexture(sdf), 90));

  const HorseRig& r = rig;
  const size_t nb = r.sk.joints.size();
  std::vector<Angles> stand(nb);
  // Scale the grazing pose so the muzzle reaches the grass.
  double lo = 0.5, hi = 1.3;
  for (int it = 0; it < 30; ++it) {
    double k = (lo + hi) / 2;
    if (MuzzleAt(r, GrazePose(r, k)).y > 3.0) lo = k;
    else hi = k;
  }
  const double grazeK = (lo + hi) / 2;
  const std::vector<Angles> graze = GrazePose(r, grazeK);
  std::printf("horse: grazing factor %.3f, muzzle at y %.2f\n", grazeK, MuzzleAt(r, graze).y);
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
    a[r.neck1].p += -11 * up + 8 * toss;
    a[r.neck2].p += -4 * up + 5 * toss;
    a[r.head].p += -5 * up + 12 * toss;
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
