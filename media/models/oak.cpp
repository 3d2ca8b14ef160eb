// The oak: a flared, furrowed trunk and a branching crown of lofted limbs, under
// a canopy of leaf clumps (blended spheres displaced by noise, polygonised and
// decimated). One texture: bark in its top half, foliage in the bottom half.
#include <algorithm>
#include <cmath>

#include "common/images.h"
#include "common/media_gen.h"
#include "models/model_kit.h"
#include "models/scene_layout.h"

namespace media {
namespace model {
namespace {

// Model y of the ground at the trunk: world 33.8, the height of the ground the
// horse stands on, inside a box whose bottom is world -46.85.
constexpr double kOakGround = 33.8 - (214.096 - kOakHeight / 2);

struct Branch {
  V3 p0, p1, p2, p3;  // cubic curve
  double r0, r1;
  int sides, rings;
  int level;
};

V3 Curve(const Branch& b, double t) {
  double u = 1 - t;
  return b.p0 * (u * u * u) + b.p1 * (3 * u * u * t) + b.p2 * (3 * u * t * t) + b.p3 * (t * t * t);
}

Mesh Tube(const Branch& b, uint32_t seed) {
  ParamSurface ps;
  ps.n = b.sides;
  ps.m = b.rings;
  ps.f = [b, seed](double s, double t) {
    const double h = 1e-3;
    V3 c = Curve(b, t);
    V3 T = Norm(Curve(b, std::min(1.0, t + h)) - Curve(b, std::max(0.0, t - h)));
    V3 ref = std::fabs(T.y) < 0.95 ? V3(0, 1, 0) : V3(1, 0, 0);
    V3 N = Norm(Cross(ref, T));
    V3 B = Cross(T, N);
    double a = 2 * kPi * s;
    double r = b.r0 + (b.r1 - b.r0) * t;
    // Bark lobes, and the root flare at the foot of the trunk.
    double lobes = 1 + 0.05 * (Fbm3(V3(std::cos(a) * 2, std::sin(a) * 2, t * 4) + V3(seed, 0, 0), 3, seed) - 0.5) * 2;
    if (b.level == 0) {
      double flare = std::exp(-t * 9.0);
      double roots = std::pow(std::max(0.0, std::cos(5 * a + 0.7 + 0.3 * std::sin(3 * a))), 3.0);
      r *= 1 + flare * (0.55 + 0.9 * roots);
    }
    r *= lobes;
    return c + (N * std::cos(a) + B * std::sin(a)) * r;
  };
  double len = Len(b.p3 - b.p0);
  ps.u0 = 0;
  ps.u1 = b.level == 0 ? 2 : 1;
  ps.v0 = 0.01;
  ps.v1 = 0.01 + std::min(0.48, 0.48 * len / 260.0);
  return Tessellate(ps, 0);
}

struct Crown {
  std::vector<Branch> branches;
  std::vector<std::pair<V3, double>> clumps;  // leaf clump centre, radius
};

Crown GrowCrown() {
  Crown c;
  Rng rng(0x0a4);
  const double g = kOakGround;
  // Trunk, leaning a little, with the fork at about 150 above the ground.
  Branch trunk{V3(0, g - 14, 0), V3(2, g + 40, 3), V3(-4, g + 85, 6), V3(3, g + 122, 10), 40, 27, 14, 9, 0};
  c.branches.push_back(trunk);
  V3 fork = trunk.p3;
  const int limbs = 5;
  for (int i = 0; i < limbs; ++i) {
    double az = 2 * kPi * i / limbs + rng.Range(-0.3, 0.3);
    V3 out(std::cos(az), 0, std::sin(az));
    double reach = rng.Range(190, 235), rise = rng.Range(80, 140);
    double r0 = rng.Range(15, 19);
    V3 base = fork + out * 6 + V3(0, rng.Range(-25, 5), 0);
    Branch limb{base, base + out * (reach * 0.25) + V3(0, rise * 0.6, 0), base + out * (reach * 0.7) + V3(0, rise * 0.95, 0),
                base + out * reach + V3(0, rise * 0.8, 0), r0, r0 * 0.4, 9, 6, 1};
    c.branches.push_back(limb);
    // Branches along the limb.
    for (int k = 0; k < 3; ++k) {
      double t = 0.45 + 0.25 * k + rng.Range(-0.05, 0.05);
      V3 p = Curve(limb, t);
      double baz = az + rng.Range(-1.0, 1.0);
      V3 dir = Norm(V3(std::cos(baz), rng.Range(0.2, 0.8), std::sin(baz)));
      double len = rng.Range(80, 130);
      double r = limb.r0 + (limb.r1 - limb.r0) * t;
      Branch br{p, p + dir * (len * 0.35), p + dir * (len * 0.7) + V3(0, len * 0.08, 0), p + dir * len + V3(0, len * 0.12, 0),
                r * 0.6, r * 0.22, 6, 3, 2};
      c.branches.push_back(br);
      // Twigs off the branch end.
      for (int q = 0; q < 2; ++q) {
        V3 tp = Curve(br, 0.7 + 0.2 * q);
        V3 td = Norm(dir + V3(rng.Range(-0.7, 0.7), rng.Range(0.1, 0.6), rng.Range(-0.7, 0.7)));
        double tl = rng.Range(40, 65);
        c.branches.push_back(Branch{tp, tp + td * (tl * 0.4), tp + td * (tl * 0.8), tp + td * tl, br.r1 * 0.9, 0.8, 4, 2, 3});
        c.clumps.push_back({tp + td * tl + V3(0, 10, 0), rng.Range(34, 48)});
      }
      c.clumps.push_back({br.p3 + V3(0, 18, 0), rng.Range(48, 62)});
    }
    c.clumps.push_back({limb.p3 + V3(0, 15, 0), rng.Range(62, 76)});
    // The crown hangs low at its rim.
    c.clumps.push_back({limb.p3 + out * 30 + V3(0, -45, 0), rng.Range(42, 52)});
    c.clumps.push_back({Curve(limb, 0.55) + V3(0, 30, 0), rng.Range(55, 65)});
  }
  // Fill the crown's top.
  c.clumps.push_back({fork + V3(0, 200, 0), 78});
  for (int i = 0; i < 5; ++i) {
    double az = 2 * kPi * (i + 0.5) / 5;
    c.clumps.push_back({fork + V3(std::cos(az) * 120, 170, std::sin(az) * 120), 68});
  }
  return c;
}

// The canopy: smooth union of the clumps, displaced by noise; hollow enough below
// for the limbs to show.
struct Canopy {
  const Crown* crown;
  double Eval(const V3& p) const {
    double d = 1e9;
    const double k = 28;
    for (auto& cl : crown->clumps) {
      double e = Len(p - cl.first) - cl.second;
      if (e > d + k) continue;
      double h = std::max(k - std::fabs(d - e), 0.0) / k;
      d = std::min(d, e) - h * h * k * 0.25;
    }
    // The noise moves the surface by at most 17: far from it only the sign matters.
    if (std::fabs(d) > 40) return d;
    double n = (Fbm3(p * (1.0 / 45.0), 3, 71) - 0.5) * 26 + (ValueNoise3(p * (1.0 / 13.0), 73) - 0.5) * 7;
    return d + n;
  }
};

Mesh CanopyMesh(const Crown& crown) {
  Canopy can{&crown};
  V3 lo(1e9, 1e9, 1e9), hi(-1e9, -1e9, -1e9);
  for (auto& cl : crown.clumps) {
    V3 r(cl.second + 30, cl.second + 30, cl.second + 30);
    lo = V3(std::min(lo.x, cl.first.x - r.x), std::min(lo.y, cl.first.y - r.y), std::min(lo.z, cl.first.z - r.z));
    hi = V3(std::max(hi.x, cl.first.x + r.x), std::max(hi.y, cl.first.y + r.y), std::max(hi.z, cl.first.z + r.z));
  }
  Mesh m = PolygoniseField([&can](const V3& p) { return can.Eval(p); }, lo, hi, 7.0, 3900);
  // Planar charts by the dominant normal axis; vertices split where charts meet.
  Mesh out;
  out.name = "canopy";
  FaceGroup g{1, {}};
  std::vector<int> remap(m.verts.size() * 3, -1);
  const double W = 740;
  for (size_t i = 0; i + 2 < m.groups[0].tris.size(); i += 3) {
    const int* t = &m.groups[0].tris[i];
    V3 n = Cross(m.verts[t[1]].pos - m.verts[t[0]].pos, m.verts[t[2]].pos - m.verts[t[0]].pos);
    int axis = std::fabs(n.x) > std::fabs(n.y) && std::fabs(n.x) > std::fabs(n.z) ? 0 : (std::fabs(n.y) > std::fabs(n.z) ? 1 : 2);
    for (int k = 0; k < 3; ++k) {
      int& slot = remap[size_t(t[k]) * 3 + axis];
      if (slot < 0) {
        Vertex v = m.verts[t[k]];
        double a, b;
        if (axis == 0) {
          a = v.pos.z;
          b = v.pos.y - 300;
        } else if (axis == 1) {
          a = v.pos.x;
          b = v.pos.z;
        } else {
          a = v.pos.x;
          b = v.pos.y - 300;
        }
        v.u = 0.5 + a / W;
        v.v = 0.75 + 0.47 * std::clamp(b / W, -0.5, 0.5);
        slot = int(out.verts.size());
        out.verts.push_back(v);
      }
      g.tris.push_back(slot);
    }
  }
  out.groups.push_back(g);
  return out;
}

Image OakTexture() {
  Image img(512, 512);
  // Bark (top half): deep vertical furrows broken by cracks, a little moss.
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 512; ++x) {
      double u = x / 512.0, v = y / 256.0;
      double warp = 0.22 * (TileFbm2(u * 6, v * 3, 6, 4, 201) - 0.5);
      double ridge = std::fabs(std::sin((u + warp) * kPi * 14 + 2.5 * (TileNoise2(u * 28, v * 6, 28, 209) - 0.5)));
      double crack = TileNoise2(u * 18, v * 40, 18, 203);
      double plate = Smooth(0.15, 0.45, ridge) * (crack > 0.2 ? 1.0 : 0.55);
      double n = TileFbm2(u * 32, v * 32, 32, 3, 205) - 0.5;
      Rgba bark = Mix(Rgba{58, 48, 40, 255}, Rgba{150, 136, 116, 255}, plate * (0.8 + 0.5 * n));
      double moss = Smooth(0.55, 0.75, TileFbm2(u * 3, v * 3, 3, 4, 207)) * Smooth(0.3, 0.9, v);
      bark = Mix(bark, Rgba{92, 118, 54, 255}, moss * 0.7 * plate);
      img.At(x, y) = bark;
    }
  // Foliage (bottom half): small lobed leaves in light and shade, dark gaps.
  for (int y = 256; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      double u = x / 512.0, v = (y - 256) / 256.0;
      double cl = TileFbm2(u * 6, v * 6, 6, 3, 301);
      double leaf = 0;
      // Layers of leaf cells.
      for (int layer = 0; layer < 3; ++layer) {
        double s = 70 + 25 * layer;
        double cx = u * s + layer * 0.37, cy = v * s + layer * 0.61;
        int ix = int(std::floor(cx)), iy = int(std::floor(cy));
        double best = 9;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            int gx = ix + dx, gy = iy + dy;
            int wx = ((gx % int(s)) + int(s)) % int(s), wy = ((gy % int(s)) + int(s)) % int(s);
            double px = gx + Hash3(wx, wy, layer, 303), py = gy + Hash3(wx, wy, layer, 305);
            double ddx = cx - px, ddy = cy - py;
            double ang = Hash3(wx, wy, layer, 307) * kPi;
            double rx = ddx * std::cos(ang) + ddy * std::sin(ang), ry = -ddx * std::sin(ang) + ddy * std::cos(ang);
            double lobe = 1 + 0.18 * std::cos(std::atan2(ry, rx) * 6);
            best = std::min(best, std::sqrt(rx * rx * 2.2 + ry * ry) / lobe);
          }
        leaf = std::max(leaf, Smooth(0.55, 0.35, best) * (0.6 + 0.4 * layer / 2.0));
      }
      Rgba gap{30, 44, 22, 255}, shade{70, 104, 42, 255}, lit{136, 168, 70, 255};
      Rgba c = Mix(gap, Mix(shade, lit, cl), leaf);
      double n = Hash3(x, y, 9, 309) - 0.5;
      img.At(x, y) = Shade(c, 1.0 + 0.12 * n);
    }
  return img;
}

void Generate(const std::string& out) {
  Crown crown = GrowCrown();
  Mesh wood;
  wood.name = "oak_wood";
  uint32_t seed = 11;
  for (const Branch& b : crown.branches) wood.Append(Tube(b, seed++));
  Mesh canopy = CanopyMesh(crown);
  // Keep everything inside the height the scene fits; the box's sides follow the
  // crown, evenly about the trunk so that the trunk stays at the placed position.
  double reach = 0;
  for (Mesh* me : {&wood, &canopy})
    for (Vertex& v : me->verts) {
      v.pos.y = std::clamp(v.pos.y, 0.05, kOakHeight - 0.05);
      reach = std::max(reach, std::max(std::fabs(v.pos.x), std::fabs(v.pos.z)));
    }
  reach = std::ceil(reach + 1);
  Model m;
  Material mat;
  mat.ambient = V3(0.8, 0.8, 0.8);
  mat.texture0 = "earth_three.jpg";
  m.materials = {mat, mat};
  m.meshes.push_back(BoundsMesh(V3(-reach, 0, -reach), V3(reach, kOakHeight, reach)));
  m.meshes.push_back(wood);
  m.meshes.push_back(canopy);
  WriteFile(Join(out, "archive/453/Meshes/oak.EMD"), WriteEmd(m));
  WriteFile(Join(out, "archive/453/Texture/earth_three.jpg"), EncodeJpeg(OakTexture(), 90));
}

Register reg("models_oak", Generate);

}  // namespace
}  // namespace model
}  // namespace media
