// The two billboard trees (broad-leaf, upright, foot at the bottom, inside the
// quad's 7/256 inset) and the billboard vertex shader.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/images.h"
#include "common/media_gen.h"
#include "common/paint.h"

namespace media {
namespace trees {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSize = 512;
constexpr double kMargin = kSize * 7.0 / 256.0;  // the template's texture inset

struct P2 {
  double x, y;
};

// The picture being painted: colour and coverage per texel.
struct Canvas {
  std::vector<Colour> colour = std::vector<Colour>(size_t(kSize) * kSize);
  std::vector<double> cover = std::vector<double>(size_t(kSize) * kSize, 0.0);
  void Paint(int x, int y, const Colour& c, double a) {
    if (a <= 0) return;
    size_t i = size_t(y) * kSize + x;
    colour[i] = Mix(colour[i], c, a);
    cover[i] = std::max(cover[i], a);
  }
};

struct TreeStyle {
  uint32_t seed;
  Colour leafDark, leafLight, bark;
  // Crown: a union of ellipses (centre, radii), in pixels.
  std::vector<std::pair<P2, P2>> lobes;
  P2 foot;             // where the trunk meets the ground
  double trunkWidth;   // at the base, above the root flare
  double trunkTop;     // y where the trunk splits into limbs
  int limbs;
  int clusters;
  double clusterMin, clusterMax;  // cluster radii
  double gappiness;               // how ragged the crown's edge is
  double haze = 0;                // blend toward the air's colour, for trees seen far off
  double crownBottom = kSize;     // no clump reaches below this y
};

// Inside the crown: the largest of the lobes' normalised distances below 1.
double CrownDepth(const TreeStyle& s, double x, double y) {
  double best = -1;
  for (const auto& l : s.lobes) {
    const double dx = (x - l.first.x) / l.second.x, dy = (y - l.first.y) / l.second.y;
    best = std::max(best, 1 - std::sqrt(dx * dx + dy * dy));
  }
  // Big bumps and bays in the outline.
  return best - 0.22 * (Fbm2(x / 75.0, y / 75.0, s.seed + 9, 3) - 0.5);  // > 0 inside
}

// A tapered branch from a to b, radii ra to rb, shaded as a lit cylinder.
void Limb(Canvas& cv, const TreeStyle& s, P2 a, P2 b, double ra, double rb, double flare = 0) {
  const int x0 = std::max(0, int(std::min(a.x, b.x) - ra - flare - 2));
  const int x1 = std::min(kSize - 1, int(std::max(a.x, b.x) + ra + flare + 2));
  const int y0 = std::max(0, int(std::min(a.y, b.y) - ra - 2)), y1 = std::min(kSize - 1, int(std::max(a.y, b.y) + ra + 2));
  const double lx = b.x - a.x, ly = b.y - a.y, len2 = lx * lx + ly * ly;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double px = x + 0.5 - a.x, py = y + 0.5 - a.y;
      const double t = std::clamp((px * lx + py * ly) / len2, 0.0, 1.0);
      double r = ra + (rb - ra) * t + flare * std::exp(-t * 9.0);
      const double ex = px - lx * t, ey = py - ly * t;
      const double d = std::sqrt(ex * ex + ey * ey);
      const double cov = Clamp01(r - d + 0.5);
      if (cov <= 0) continue;
      // Across the branch: -1 on the left (lit) side, +1 on the right.
      const double len = std::sqrt(len2);
      const double side = std::clamp((ex * ly - ey * lx) / (len * std::max(r, 0.5)), -1.0, 1.0);
      const double light = 0.55 + 0.45 * (-0.75 * side + 0.35 * std::sqrt(1 - side * side));
      const double grain = 0.8 + 0.4 * Fbm2((x + 0.5) / 2.5, (y + 0.5) / 14.0, s.seed + 11, 3);
      cv.Paint(x, y, s.bark * (light * grain), cov);
    }
}

// A clump of leaves: a disc with a ragged edge, shaded as a lit dome, mottled by
// single leaves.
void Cluster(Canvas& cv, const TreeStyle& s, P2 c, double r, double z, double tint, uint32_t seed) {
  const int x0 = std::max(0, int(c.x - r * 1.3)), x1 = std::min(kSize - 1, int(c.x + r * 1.3));
  const int y0 = std::max(0, int(c.y - r * 1.3)), y1 = std::min(kSize - 1, int(c.y + r * 1.3));
  // Light from the upper left, a little from the front.
  const double lx = -0.55, ly = -0.62, lz = 0.56;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double dx = x + 0.5 - c.x, dy = y + 0.5 - c.y;
      const double d = std::sqrt(dx * dx + dy * dy);
      const double ang = std::atan2(dy, dx);
      const double edge = r * (1 + s.gappiness * (Fbm1(ang * 2.2 + seed * 0.37, seed, 3) - 0.5));
      // Single leaves: small holes and bumps along the edge.
      const double leaves = Fbm2((x + 0.5) / 3.2, (y + 0.5) / 3.2, s.seed + 3, 3);
      const double sprays = Fbm2((x + 0.5) / 6.5, (y + 0.5) / 6.5, s.seed + 4, 2);
      const double outline = edge - (sprays - 0.45) * 11.0 * Smooth(0.55 * r, edge, d);
      const double cov = Clamp01(outline - d + 0.5);
      if (cov <= 0) continue;
      const double nx = dx / (r * 1.1), ny = dy / (r * 1.1);
      const double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
      const double dome = std::max(0.0, nx * lx + ny * ly + nz * lz);
      // The crown as a whole is lit like a big ball: bright upper left, dark
      // underneath.
      const auto& main = s.lobes[0];
      const double qx = (x + 0.5 - main.first.x) / (main.second.x * 1.15);
      const double qy = (y + 0.5 - main.first.y) / (main.second.y * 1.15);
      const double qz = std::sqrt(std::max(0.0, 1 - qx * qx - qy * qy));
      const double ball = Clamp01(qx * lx + qy * ly + qz * lz);
      const double under = Smooth(0.2, 1.0, qy);
      const double light = Clamp01(0.35 * dome + 0.65 * ball) * (1 - 0.45 * under);
      // Deeper clumps sit in shade; single leaves mottle the rest.
      const double shade = (0.55 + 0.45 * z) * (0.25 + 0.95 * light);
      const double mottle = 0.7 + 0.6 * leaves;
      Colour col = Mix(s.leafDark, s.leafLight, Clamp01(shade * mottle)) * (1 + tint);
      col = col * (0.6 + 0.5 * Clamp01(shade * mottle));
      cv.Paint(x, y, col, cov);
    }
}

Image PaintTree(const TreeStyle& s) {
  Canvas cv;
  Rng rng(s.seed);
  // Clumps inside the crown, each with a depth: 0 far side, 1 near side.
  struct Clump {
    P2 c;
    double r, z, tint;
  };
  std::vector<Clump> clumps;
  while (int(clumps.size()) < s.clusters) {
    double x = rng.Range(0, kSize), y = rng.Range(0, kSize);
    double depth = CrownDepth(s, x, y);
    if (depth <= 0.04) continue;
    // Open pockets inside the crown, where limbs and sky show through, most
    // of all in its lower part.
    const double low = Smooth(0.2, 0.8, (y - s.lobes[0].first.y) / s.lobes[0].second.y);
    if (depth > 0.15 && Fbm2(x / 55.0, y / 55.0, s.seed + 5, 3) < 0.40 + 0.14 * low) continue;
    double r = rng.Range(s.clusterMin, s.clusterMax);
    // Smaller clumps toward the rim make a ragged outline.
    r *= 0.6 + 0.4 * Smooth(0.0, 0.4, depth);
    // Keep clumps inside the margin.
    if (x - r * 1.2 < kMargin + 2 || x + r * 1.2 > kSize - kMargin - 2 || y - r * 1.2 < kMargin + 2) continue;
    if (y + r * 1.2 > s.crownBottom) continue;
    double z = Clamp01(rng.Range(0.0, 1.0) * 0.7 + (1 - depth) * 0.3);
    // Clumps higher up and to the left catch more light.
    double lift = 0.15 * Clamp01((s.lobes[0].first.y - y) / s.lobes[0].second.y + 0.5);
    clumps.push_back({{x, y}, r, Clamp01(z + lift), rng.Range(-0.08, 0.08)});
  }
  std::sort(clumps.begin(), clumps.end(), [](const Clump& a, const Clump& b) { return a.z < b.z; });

  // Far-side clumps, then trunk and limbs, then the rest in front.
  size_t i = 0;
  for (; i < clumps.size() && clumps[i].z < 0.3; ++i)
    Cluster(cv, s, clumps[i].c, clumps[i].r, clumps[i].z * 0.6, clumps[i].tint, s.seed + uint32_t(i));
  const P2 top{s.foot.x + rng.Range(-6, 6), s.trunkTop};
  Limb(cv, s, s.foot, top, s.trunkWidth / 2, s.trunkWidth * 0.34, s.trunkWidth * 0.7);
  for (int k = 0; k < s.limbs; ++k) {
    const double spread = (k + 0.5) / s.limbs * 2 - 1;
    const auto& lobe = s.lobes[size_t(k) % s.lobes.size()];
    P2 end{lobe.first.x + spread * lobe.second.x * 0.75, lobe.first.y - rng.Range(0.1, 0.6) * lobe.second.y};
    P2 mid{(top.x + end.x) / 2 + rng.Range(-15, 15), (top.y + end.y) / 2 + rng.Range(-10, 10)};
    Limb(cv, s, top, mid, s.trunkWidth * 0.3, s.trunkWidth * 0.2);
    Limb(cv, s, mid, end, s.trunkWidth * 0.2, s.trunkWidth * 0.08);
    // A few twigs off each limb.
    for (int t = 0; t < 3; ++t) {
      P2 from{mid.x + (end.x - mid.x) * 0.3 * t, mid.y + (end.y - mid.y) * 0.3 * t};
      P2 to{from.x + rng.Range(-45, 45), from.y - rng.Range(15, 50)};
      Limb(cv, s, from, to, s.trunkWidth * 0.08, 1.0);
    }
  }
  for (; i < clumps.size(); ++i)
    Cluster(cv, s, clumps[i].c, clumps[i].r, clumps[i].z, clumps[i].tint, s.seed + uint32_t(i));

  // Alpha for the alpha test (a texel shows from about 175): the outline sits
  // where half a texel is covered, and alpha ramps across it over about two
  // texels, so that the filtered texture cuts a smooth outline when magnified
  // instead of a texel staircase.
  std::vector<double> soft(cv.cover.size(), 0.0);
  for (int y = 1; y < kSize - 1; ++y)
    for (int x = 1; x < kSize - 1; ++x) {
      double sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          sum += cv.cover[size_t(y + dy) * kSize + x + dx] * (dx ? 1 : 2) * (dy ? 1 : 2);
      soft[size_t(y) * kSize + x] = sum / 16;
    }
  const Colour air{0.62, 0.68, 0.74};
  Image img(kSize, kSize);
  Colour sum;
  double weight = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      size_t k = size_t(y) * kSize + x;
      cv.colour[k] = Mix(cv.colour[k], air, s.haze);
      double a = std::clamp(175.0 + (soft[k] - 0.5) * 340.0, 0.0, 255.0);
      // Nothing reaches into the inset.
      if (x < kMargin || x >= kSize - kMargin || y < kMargin || y >= kSize - kMargin) a = 0;
      const Colour& c = cv.colour[k];
      img.At(x, y) = Rgba{Byte(c.r), Byte(c.g), Byte(c.b), uint8_t(std::lround(a))};
      if (a > 0) {
        sum = sum + c;
        weight += 1;
      }
    }
  // Transparent texels take the colour of the foliage next to them, so that
  // filtering and the smaller mip levels show no dark fringe.
  const Colour mean = sum * (1.0 / std::max(weight, 1.0));
  std::vector<uint8_t> known(size_t(kSize) * kSize);
  for (size_t k = 0; k < known.size(); ++k) known[k] = img.px[k].a > 0;
  for (int pass = 0; pass < 24; ++pass) {
    std::vector<uint8_t> next = known;
    std::vector<Rgba> px = img.px;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        size_t k = size_t(y) * kSize + x;
        if (known[k]) continue;
        int r = 0, g = 0, b = 0, n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            int xx = x + dx, yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= kSize || yy >= kSize) continue;
            size_t kk = size_t(yy) * kSize + xx;
            if (!known[kk]) continue;
            r += img.px[kk].r;
            g += img.px[kk].g;
            b += img.px[kk].b;
            ++n;
          }
        if (n == 0) continue;
        px[k] = Rgba{uint8_t(r / n), uint8_t(g / n), uint8_t(b / n), 0};
        next[k] = 1;
      }
    img.px = px;
    known = next;
  }
  for (size_t k = 0; k < known.size(); ++k)
    if (!known[k]) img.px[k] = Rgba{Byte(mean.r), Byte(mean.g), Byte(mean.b), 0};
  return img;
}

// A broad, spreading crown of several heads on a short stout trunk, like a
// field oak: warm greens, deep shade in the bays between the heads.
TreeStyle BroadTree() {
  TreeStyle s;
  s.seed = 0x7EE0001u;
  s.leafDark = {0.07, 0.13, 0.04};
  s.leafLight = {0.46, 0.56, 0.20};
  s.bark = {0.30, 0.25, 0.20};
  s.lobes = {{{250, 230}, {200, 150}}, {{132, 300}, {100, 78}},  {{378, 292}, {104, 82}},
             {{205, 125}, {120, 92}},  {{330, 150}, {112, 86}}, {{262, 330}, {120, 70}}};
  s.foot = {256, kSize - kMargin - 1};
  s.trunkWidth = 46;
  s.trunkTop = 405;
  s.limbs = 6;
  s.clusters = 520;
  s.clusterMin = 16;
  s.clusterMax = 36;
  s.gappiness = 0.45;
  return s;
}

// A tall, domed crown on a slimmer grey trunk, like a lime or beech: cooler
// greens with a touch of the air's haze, for the trees further off.
TreeStyle TallTree() {
  TreeStyle s;
  s.seed = 0x7EE0002u;
  s.leafDark = {0.09, 0.16, 0.08};
  s.leafLight = {0.42, 0.58, 0.24};
  s.bark = {0.33, 0.30, 0.27};
  s.lobes = {{{256, 215}, {158, 178}}, {{250, 112}, {112, 88}}, {{178, 305}, {96, 70}}, {{336, 298}, {96, 74}},
             {{300, 185}, {110, 105}}};
  s.foot = {254, kSize - kMargin - 1};
  s.trunkWidth = 34;
  s.trunkTop = 400;
  s.crownBottom = 392;
  s.limbs = 5;
  s.clusters = 540;
  s.clusterMin = 14;
  s.clusterMax = 30;
  s.gappiness = 0.5;
  s.haze = 0.10;
  return s;
}

// The billboard vertex shader. Inputs: v0 corner of the unit quad, v3 centre,
// v5 colour, v7 texture coordinates, v8 (size, sway). Constants: c0 (0, 0.5, 1,
// 2), c1.x the wind phase, c4-c7 the transposed view x projection, c20 and c24
// the cosine and sine series, c21 (pi, 1/(2 pi), 2 pi), c23.x the sway
// amplitude, c26-c28 the rows of the view's rotation.
const char kBillboardShader[] =
    "vs.1.0\n"
    "; angle of the rocking: wind phase plus the centre's x, brought into [-pi, pi)\n"
    "add r0.x, v3.x, c1.x\n"
    "add r0.x, r0.x, c21.x\n"
    "mul r0.x, r0.x, c21.y\n"
    "frc r1.xy, r0.x\n"
    "mad r0.x, r1.x, c21.z, -c21.x\n"
    "; k = cosine series of the angle (1, t^2, t^4, t^6) . c20\n"
    "mul r1.y, r0.x, r0.x\n"
    "mul r1.z, r1.y, r1.y\n"
    "mul r1.w, r1.z, r1.y\n"
    "mov r1.x, c0.z\n"
    "dp4 r2.x, r1, c20\n"
    "; phi = k x amplitude x sway\n"
    "mul r2.x, r2.x, c23.x\n"
    "mul r2.x, r2.x, v8.y\n"
    "; cos phi and sin phi by the series\n"
    "mul r3.y, r2.x, r2.x\n"
    "mul r3.z, r3.y, r3.y\n"
    "mul r3.w, r3.z, r3.y\n"
    "mov r3.x, c0.z\n"
    "dp4 r4.x, r3, c20\n"
    "dp4 r4.y, r3, c24\n"
    "mul r4.y, r4.y, r2.x\n"
    "; the corner turned by phi in the quad's plane\n"
    "mul r5.x, v0.x, r4.x\n"
    "mad r5.x, v0.y, r4.y, r5.x\n"
    "mul r5.y, v0.y, r4.x\n"
    "mad r5.y, -v0.x, r4.y, r5.y\n"
    "mov r5.z, v0.z\n"
    "; turned by the inverse view rotation, so the quad faces the viewer\n"
    "dp3 r6.x, r5, c26\n"
    "dp3 r6.y, r5, c27\n"
    "dp3 r6.z, r5, c28\n"
    "; scaled by the size and moved to the centre\n"
    "mul r6.xyz, r6.xyz, v8.x\n"
    "add r7.xyz, r6.xyz, v3.xyz\n"
    "mov r7.w, c0.z\n"
    "m4x4 oPos, r7, c4\n"
    "mov oT0.xy, v7\n"
    "mov oT1.xy, v8\n"
    "mov oD0, v5\n";

void Generate(const std::string& out) {
  const std::string t = "archive/453/Texture/";
  WriteFile(Join(out, t + "tree00.tga"), EncodeTga(PaintTree(BroadTree())));
  WriteFile(Join(out, t + "tree01.tga"), EncodeTga(PaintTree(TallTree())));
  WriteFile(Join(out, "archive/453/shaders/BillBoard.vsh"), std::string(kBillboardShader));
}

Register reg("trees", Generate);

}  // namespace
}  // namespace trees
}  // namespace media
