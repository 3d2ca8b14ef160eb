// The oak: a flared trunk on buttress roots, limbs and branches that grow out
// of each other and taper to their tips, and a crown of leaf clusters: cards
// of lobed leaves over a shadowed inner leaf mass (so that the unsorted cards
// show leaves, not sky, through each other). Bark in "earth_three.jpg", leaves
// in the actors' shared texture.
#include <algorithm>
#include <cmath>

#include "common/images.h"
#include "common/media_gen.h"
#include "models/foliage.h"
#include "models/model_kit.h"
#include "models/scene_layout.h"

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
  int level;  // 0 trunk, 1 limb, 2 branch, 3 twig, 4 root
};

V3 Curve(const Branch& b, double t) {
  double u = 1 - t;
  return b.p0 * (u * u * u) + b.p1 * (3 * u * u * t) + b.p2 * (3 * u * t * t) + b.p3 * (t * t * t);
}
V3 Tangent(const Branch& b, double t) {
  const double h = 1e-3;
  return Norm(Curve(b, std::min(1.0, t + h)) - Curve(b, std::max(0.0, t - h)));
}
double RadiusAt(const Branch& b, double t) {
  double r = b.r0 + (b.r1 - b.r0) * std::pow(t, 0.85);
  if (b.level == 0) r *= 1 + 0.5 * std::exp(-t * 11.0);           // the foot of the trunk flares
  if (b.level == 1 || b.level == 2) r *= 1 + 0.35 * std::exp(-t * 14.0);  // a collar where it leaves its parent
  return r;
}

// A tube along the branch, closed in a short cone at its tip.
Mesh Tube(const Branch& b, uint32_t seed) {
  const int sides = b.level == 0 ? 14 : (b.level == 1 ? 9 : (b.level == 4 ? 7 : (b.level == 2 ? 6 : 4)));
  const double len = Len(b.p3 - b.p0) + Len(b.p2 - b.p1) * 0.3;
  const int rings = std::max(3, int(len / (b.level == 0 ? 16 : (b.level == 1 ? 20 : 28))));
  const double uRepeat = b.level == 0 ? 3 : (b.level == 1 ? 2 : 1);
  Mesh m;
  V3 prevN(0, 0, 1);
  double along = 0;
  V3 prevC = Curve(b, 0);
  for (int j = 0; j <= rings + 1; ++j) {
    bool tip = j == rings + 1;
    double t = tip ? 1.0 : double(j) / rings;
    V3 c = Curve(b, t), T = Tangent(b, t);
    if (tip) c = c + T * (RadiusAt(b, 1.0) * 2.5);
    along += Len(c - prevC);
    prevC = c;
    // A frame carried along the curve so that the tube does not twist.
    V3 N = Norm(prevN - T * Dot(prevN, T));
    if (Len(prevN - T * Dot(prevN, T)) < 1e-3) N = Norm(Cross(T, V3(1, 0, 0)));
    prevN = N;
    V3 B = Cross(T, N);
    double r = tip ? 0.0 : RadiusAt(b, t);
    for (int i = 0; i <= sides; ++i) {
      double a = 2 * kPi * i / sides;
      double lobes = 1 + 0.05 * (Fbm3(V3(std::cos(a) * 2, std::sin(a) * 2, t * 5) + V3(seed, 0, 0), 3, seed) - 0.5) * 2;
      V3 dir = N * std::cos(a) + B * std::sin(a);
      Vertex v;
      v.pos = c + dir * (r * lobes);
      v.normal = tip ? T : dir;
      v.u = uRepeat * i / sides;
      v.v = along / 130.0;
      m.verts.push_back(v);
    }
  }
  FaceGroup g{0, {}};
  int row = sides + 1;
  for (int j = 0; j <= rings; ++j)
    for (int i = 0; i < sides; ++i) {
      int a = j * row + i, bb = a + 1, c = a + row + 1, d = a + row;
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
  return m;
}

struct Crown {
  std::vector<Branch> branches;
  std::vector<std::pair<V3, double>> clumps;  // leaf mass centre, radius
};

Crown GrowCrown() {
  Crown c;
  Rng rng(0x0a4);
  const double g = kOakGround;
  const V3 up(0, 1, 0);
  Branch trunk{V3(0, g - 14, 0), V3(3, g + 45, 4), V3(-6, g + 92, 8), V3(2, g + 132, 11), 35, 24, 0};
  c.branches.push_back(trunk);
  // Buttress roots: from inside the trunk's foot, out and down into the ground.
  for (int k = 0; k < 6; ++k) {
    double az = 2 * kPi * k / 6 + 0.4 + rng.Range(-0.25, 0.25);
    V3 out(std::cos(az), 0, std::sin(az));
    V3 p0 = V3(0, g + 16, 0) + out * 10;
    double reach = rng.Range(60, 85);
    c.branches.push_back(Branch{p0, p0 + out * (reach * 0.4) + V3(0, -10, 0), p0 + out * (reach * 0.75) + V3(0, -26, 0),
                                p0 + out * reach + V3(0, -44, 0), rng.Range(14, 18), 3, 4});
  }
  const int limbs = 5;
  for (int i = 0; i <= limbs; ++i) {
    bool leader = i == limbs;
    double az = 2 * kPi * i / limbs + 0.3 + rng.Range(-0.22, 0.22);
    V3 out(std::cos(az), 0, std::sin(az));
    double tb = leader ? 1.0 : rng.Range(0.8, 0.97);
    V3 base = Curve(trunk, tb) - out * 4;
    double L = leader ? 150 : rng.Range(195, 240);
    double rise = leader ? 195 : rng.Range(90, 135);
    double e0 = leader ? 0.95 : rng.Range(0.55, 0.8);
    V3 dir0 = Norm(out * std::sqrt(1 - e0 * e0) + up * e0);
    Branch limb{base, base + dir0 * (L * 0.35), base + out * (L * (leader ? 0.15 : 0.68)) + up * (rise * 0.95),
                base + out * (L * (leader ? 0.2 : 1.0)) + up * (rise * (leader ? 1.0 : 0.78)),
                RadiusAt(trunk, tb) * (leader ? 0.55 : 0.66), 3.5, 1};
    c.branches.push_back(limb);
    // Branches off the limb, alternating sides, leaning outward and up.
    const int count = leader ? 3 : 4;
    for (int k = 0; k < count; ++k) {
      double t = 0.34 + 0.19 * k + rng.Range(-0.04, 0.04);
      V3 p = Curve(limb, t), T = Tangent(limb, t);
      V3 side = Norm(Cross(T, up)) * ((k + i) % 2 ? 1.0 : -1.0);
      V3 dir = Norm(T * 0.6 + side * 0.5 + up * 0.35 + out * 0.2);
      double len = rng.Range(75, 125) * (leader ? 0.8 : 1.0);
      double r = RadiusAt(limb, t) * 0.62;
      Branch br{p, p + dir * (len * 0.35), p + dir * (len * 0.72) + up * (len * 0.12), p + dir * len + up * (len * 0.2), r,
                1.3, 2};
      c.branches.push_back(br);
      for (int q = 0; q < 2; ++q) {
        double tq = 0.55 + 0.3 * q;
        V3 tp = Curve(br, tq), tt = Tangent(br, tq);
        V3 perp = Norm(Cross(tt, V3(rng.Range(-1, 1), rng.Range(-0.3, 0.3), rng.Range(-1, 1))));
        V3 td = Norm(tt * 0.5 + perp * 0.7 + up * 0.3);
        double tl = rng.Range(38, 58);
        c.branches.push_back(Branch{tp, tp + td * (tl * 0.4), tp + td * (tl * 0.75), tp + td * tl,
                                    RadiusAt(br, tq) * 0.7, 0.6, 3});
        c.clumps.push_back({tp + td * tl, rng.Range(36, 46)});
      }
      c.clumps.push_back({br.p3 + up * 8, rng.Range(44, 54)});
    }
    c.clumps.push_back({limb.p3 + up * 10, rng.Range(52, 62)});
    if (!leader) c.clumps.push_back({Curve(limb, 0.6) + up * 40, rng.Range(46, 56)});
    if (leader) {  // the dome of the crown round the leader's top
      for (int q = 0; q < 5; ++q) {
        double a = 2 * kPi * q / 5 + 0.5;
        c.clumps.push_back({limb.p3 + V3(std::cos(a) * 85, -35, std::sin(a) * 85), rng.Range(58, 68)});
      }
    }
  }
  return c;
}

// The inner leaf mass: the clumps blended, a little shrunk, with a slow swell.
struct Mass {
  const Crown* crown;
  double Eval(const V3& p) const {
    double d = 1e9;
    const double k = 30;
    for (auto& cl : crown->clumps) {
      double e = Len(p - cl.first) - cl.second * 0.74;
      if (e > d + k) continue;
      double h = std::max(k - std::fabs(d - e), 0.0) / k;
      d = std::min(d, e) - h * h * k * 0.25;
    }
    if (std::fabs(d) > 30) return d;
    return d + (Fbm3(p * (1.0 / 60.0), 3, 71) - 0.5) * 16;
  }
};

Mesh MassMesh(const Crown& crown, int material) {
  Mass mass{&crown};
  V3 lo(1e9, 1e9, 1e9), hi(-1e9, -1e9, -1e9);
  for (auto& cl : crown.clumps) {
    double r = cl.second + 25;
    lo = V3(std::min(lo.x, cl.first.x - r), std::min(lo.y, cl.first.y - r), std::min(lo.z, cl.first.z - r));
    hi = V3(std::max(hi.x, cl.first.x + r), std::max(hi.y, cl.first.y + r), std::max(hi.z, cl.first.z + r));
  }
  Mesh m = PolygoniseField([&mass](const V3& p) { return mass.Eval(p); }, lo, hi, 9.0, 1800);
  m.groups[0].material = material;
  const UvRect uv = LeafMassUv();
  const double W = 140;
  for (Vertex& v : m.verts) {
    // Flat charts by the dominant axis; the mass is shadow, so its texture is soft.
    double a, b;
    V3 n = v.normal;
    if (std::fabs(n.y) > std::fabs(n.x) && std::fabs(n.y) > std::fabs(n.z)) {
      a = v.pos.x;
      b = v.pos.z;
    } else if (std::fabs(n.x) > std::fabs(n.z)) {
      a = v.pos.z;
      b = v.pos.y;
    } else {
      a = v.pos.x;
      b = v.pos.y;
    }
    double fu = a / W - std::floor(a / W), fv = b / W - std::floor(b / W);
    fu = 1 - std::fabs(2 * fu - 1);  // mirrored, so that neighbouring repeats meet
    fv = 1 - std::fabs(2 * fv - 1);
    v.u = uv.u0 + (uv.u1 - uv.u0) * fu;
    v.v = uv.v0 + (uv.v1 - uv.v0) * fv;
  }
  return m;
}

// Leaf cards over the mass: clusters facing roughly outward, some crossed,
// inner ones first in the drawing order.
Mesh LeafCards(const Mesh& mass, int material, double top) {
  Rng rng(0x1eaf);
  V3 centre;
  for (const Vertex& v : mass.verts) centre += v.pos;
  centre = centre / double(mass.verts.size());
  std::vector<size_t> order(mass.verts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[size_t(rng.Uniform() * i) % i]);
  std::vector<V3> placed;
  struct Card {
    V3 c, n, a, b;
    double size;
    int cell;
    double dist;
  };
  std::vector<Card> cards;
  for (size_t idx : order) {
    const Vertex& v = mass.verts[idx];
    bool crowded = false;
    for (const V3& q : placed)
      if (Len(q - v.pos) < 24) {
        crowded = true;
        break;
      }
    if (crowded) continue;
    placed.push_back(v.pos);
    for (int layer = 0; layer < 2; ++layer) {
      if (layer == 1 && v.normal.y > -0.3 && rng.Uniform() > 0.2) break;  // the underside gets two
      Card cd;
      V3 n = v.normal;
      double off = layer ? rng.Range(-4, 6) : rng.Range(8, 26);
      cd.size = rng.Range(72, 100);
      cd.c = v.pos + n * off;
      V3 jit(rng.Range(-1, 1), rng.Range(-1, 1), rng.Range(-1, 1));
      V3 m = Norm(n * 0.7 + jit * 0.75);
      if (layer == 1 && v.normal.y > -0.3) m = Norm(Cross(m, Norm(jit + V3(0.1, 0.2, 0.3))));  // crossed through the first
      V3 ref = std::fabs(m.y) < 0.9 ? V3(0, 1, 0) : V3(1, 0, 0);
      V3 a = Norm(Cross(ref, m)), b = Cross(m, a);
      double phi = rng.Range(0, 2 * kPi);
      cd.a = a * std::cos(phi) + b * std::sin(phi);
      cd.b = Cross(m, cd.a);
      // Keep inside the model's box height.
      double reach = (std::fabs(cd.a.y) + std::fabs(cd.b.y)) * cd.size * 0.5;
      if (cd.c.y + reach > top) cd.c.y = top - reach;
      cd.n = n;
      cd.cell = int(rng.Uniform() * kLeafClusters) % kLeafClusters;
      cd.dist = Len(cd.c - centre);
      cards.push_back(cd);
    }
  }
  std::sort(cards.begin(), cards.end(), [](const Card& x, const Card& y) { return x.dist < y.dist; });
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

// Oak bark: deep furrows between long plates, broken by cross cracks, a little
// moss and lichen; tiles both ways.
Image BarkTexture() {
  Image img(512, 512);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      double u = x / 512.0, v = y / 512.0;
      double warp = 0.22 * (TileFbm2(u * 6, v * 3, 6, 4, 201) - 0.5);
      double ridge = std::fabs(std::sin((u + warp) * kPi * 14 + 2.5 * (TileNoise2(u * 28, v * 6, 28, 209) - 0.5)));
      double crack = TileNoise2(u * 18, v * 22, 18, 203);
      double plate = Smooth(0.15, 0.5, ridge) * (crack > 0.22 ? 1.0 : 0.5);
      double n = TileFbm2(u * 32, v * 32, 32, 3, 205) - 0.5;
      Rgba bark = Mix(Rgba{56, 46, 38, 255}, Rgba{148, 134, 114, 255}, plate * (0.8 + 0.5 * n));
      double moss = Smooth(0.58, 0.78, TileFbm2(u * 3, v * 3, 3, 4, 207));
      bark = Mix(bark, Rgba{88, 112, 52, 255}, moss * 0.6 * plate);
      double lichen = Smooth(0.8, 0.9, TileFbm2(u * 8, v * 8, 8, 3, 211));
      bark = Mix(bark, Rgba{160, 166, 140, 255}, lichen * 0.4 * plate);
      img.At(x, y) = bark;
    }
  return img;
}

void Generate(const std::string& out) {
  Crown crown = GrowCrown();
  Mesh wood;
  wood.name = "oak_wood";
  uint32_t seed = 11;
  for (const Branch& b : crown.branches) wood.Append(Tube(b, seed++));
  Mesh foliage;
  foliage.name = "oak_leaves";
  Mesh mass = MassMesh(crown, 1);
  foliage.Append(mass);
  foliage.Append(LeafCards(mass, 1, kOakHeight - 0.5));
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
  double body = std::pow(std::sin(kPi * std::pow(s, 0.75)), 0.85);
  double lobes = 0.72 + 0.28 * std::cos(2 * kPi * 4.5 * s);
  return 0.45 * body * lobes * Smooth(0.0, 0.12, s);
}

struct Leaf {
  double x, y, ang, len, light;
  int tone;
};

void PaintCell(Image& atlas, int k, bool mass) {
  Rng rng(0x0a4 + 97 * k);
  const int x0 = (k % 4) * kCell, y0 = 1024 + (k / 4) * kCell;
  const double cx = kCell / 2.0, cy = kCell / 2.0;
  const Rgba tones[4] = {{50, 76, 32, 255}, {78, 110, 44, 255}, {118, 148, 62, 255}, {138, 150, 66, 255}};
  std::vector<Leaf> leaves;
  const int n = mass ? 170 : 80;
  // Twigs: a few stalks from the middle; leaves sit along and at their ends.
  std::vector<std::pair<V3, V3>> twigs;
  for (int t = 0; t < (mass ? 0 : 5); ++t) {
    double a = 2 * kPi * t / 5 + rng.Range(-0.4, 0.4), l = rng.Range(60, 100);
    twigs.push_back({V3(cx, cy, 0), V3(cx + std::cos(a) * l, cy + std::sin(a) * l, 0)});
  }
  for (int i = 0; i < n; ++i) {
    Leaf lf;
    if (mass) {
      lf.x = rng.Range(-20, kCell + 20);
      lf.y = rng.Range(-20, kCell + 20);
    } else {
      const auto& tw = twigs[i % twigs.size()];
      double t = rng.Range(0.2, 1.0);
      lf.x = tw.first.x + (tw.second.x - tw.first.x) * t + rng.Range(-16, 16);
      lf.y = tw.first.y + (tw.second.y - tw.first.y) * t + rng.Range(-16, 16);
    }
    double outward = std::atan2(lf.y - cy, lf.x - cx);
    lf.ang = mass ? rng.Range(0, 2 * kPi) : outward + rng.Range(-0.9, 0.9);
    lf.len = rng.Range(30, 52);
    lf.light = rng.Range(0.72, 1.12) * (mass ? 0.45 : 1.0);
    lf.tone = int(rng.Uniform() * 4) % 4;
    // Keep the cluster's leaves inside the cell.
    if (!mass) {
      double tipX = lf.x + std::cos(lf.ang) * lf.len, tipY = lf.y + std::sin(lf.ang) * lf.len;
      if (tipX < 8 || tipY < 8 || tipX > kCell - 8 || tipY > kCell - 8 || lf.x < 8 || lf.y < 8 || lf.x > kCell - 8 ||
          lf.y > kCell - 8)
        continue;
    }
    leaves.push_back(lf);
  }
  const Rgba fill = mass ? Rgba{20, 32, 16, 255} : Rgba{54, 78, 34, 0};
  for (int py = 0; py < kCell; ++py)
    for (int px = 0; px < kCell; ++px) {
      double cover = 0;
      Rgba col = fill;
      for (int sy = 0; sy < 2; ++sy)
        for (int sx = 0; sx < 2; ++sx) {
          double X = px + 0.25 + 0.5 * sx, Y = py + 0.25 + 0.5 * sy;
          bool hit = false;
          Rgba c = fill;
          for (const auto& tw : twigs) {  // drawn under the leaves
            double dx = tw.second.x - tw.first.x, dy = tw.second.y - tw.first.y;
            double h = std::clamp(((X - tw.first.x) * dx + (Y - tw.first.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            if (std::hypot(X - tw.first.x - dx * h, Y - tw.first.y - dy * h) < 1.6 - 0.8 * h) {
              hit = true;
              c = Rgba{84, 66, 48, 255};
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
            double vein = Smooth(0.035, 0.0, std::fabs(w)) * Smooth(0.95, 0.6, s);
            double edge = Smooth(hw - 0.05, hw, std::fabs(w));
            double f = lf.light * (0.82 + 0.25 * s) * (1 - 0.25 * edge);
            c = Shade(tones[lf.tone], f);
            c = Mix(c, Shade(tones[std::min(3, lf.tone + 1)], f * 1.05), vein * 0.6);
          }
          if (hit) {
            cover += 0.25;
            col = Mix(col, c, sx == 0 && sy == 0 ? 1.0 : 0.5);
          }
        }
      col.a = mass ? 255 : uint8_t(std::lround(Smooth(0.2, 0.8, cover) * 255));
      if (!mass && col.a == 0) col = fill;
      atlas.At(x0 + px, y0 + py) = col;
    }
}
}  // namespace

UvRect LeafClusterUv(int k) { return CellUv(k); }
UvRect LeafMassUv() { return CellUv(15); }

void PaintLeaves(Image& atlas) {
  for (int k = 0; k < 16; ++k) PaintCell(atlas, k, k == 15);
}

}  // namespace model
}  // namespace media
