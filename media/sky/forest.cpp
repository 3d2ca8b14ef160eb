// The billboard list "Data/Billboard.ebl": a belt of trees toward the
// terrain's rim, in two staggered rows that hide the ground's hard edge against
// the sky, and a few copses near it; the interior with the grass fields, the
// horse, the oak, the blade and the camera's paths stays open. Each tree's
// foot stands on the ground the saver draws, sunk in a little.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "camera/track_text.h"
#include "common/little_endian.h"
#include "common/media_gen.h"
#include "portable/CameraTrackSet.h"
#include "world/terrain_shape.h"

namespace media {
namespace forest {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Tree {
  double x, y, z, size;
  int type;
};

struct Keep {
  double x, z, radius;
  double westEdge;  // nothing of it lies west of this x
};

// Ground the trees keep clear of: the grass fields (their discs on the
// terrain's grid with the blades' scatter; the western one is cut at the
// grid's third column), the horse, the oak's crown, the blade with the beam
// and its light pool.
const Keep kClear[] = {
    {230.8, 107.7, 285.0, -1e9},
    {-323.1, 169.2, 345.0, -555.0},
    {world::kHorseX, world::kHorseZ, 130.0, -1e9},
    {world::kOakX, world::kOakZ, 190.0, -1e9},
    {225.4, 55.4, 160.0, -1e9},
};

// Where the camera's eye goes: points along every segment of every track,
// and the targets of the tracks that put the eye there.
std::vector<Vec3> EyePath() {
  static std::vector<Vec3> path;
  if (!path.empty()) return path;
  auto tracks = std::make_unique<CameraTrackSet>();
  if (tracks->LoadTextData(camera::kTrackText, std::strlen(camera::kTrackText)) != kTrackOk) return path;
  for (int t = 0; t < tracks->trackCount; ++t) {
    const CameraTrack& track = tracks->tracks[t];
    for (int s = 0; s < track.segmentCount; ++s)
      for (int k = 0; k <= 40; ++k) path.push_back(tracks->CurvePoint(t, s, k / 40.0f));
    if (track.eyeAtTarget)
      for (int k = 0; k < track.keyCount; ++k)
        if (track.keys[k].hasTarget) path.push_back(track.keys[k].target);
  }
  return path;
}

bool Clear(double x, double z, double size) {
  for (const Keep& k : kClear)
    if (x > k.westEdge && std::hypot(x - k.x, z - k.z) < k.radius + 0.4 * size) return false;
  // The eye never comes nearer than the tree's width and a margin, or it would
  // fly through the picture.
  for (const Vec3& p : EyePath())
    if (std::hypot(x - p.x, z - p.z) < 1.1 * size + 25) return false;
  return true;
}

// A point at distance d inward from the border of the terrain square, at
// position t (0..1) along the border's whole loop.
void OnRing(double t, double inset, double* x, double* z) {
  const double half = world::kSize / 2 - inset;
  const double s = std::fmod(t, 1.0) * 4;
  const int side = int(s);
  const double f = (s - side) * 2 - 1;
  switch (side) {
    case 0: *x = f * half; *z = half; break;
    case 1: *x = half; *z = -f * half; break;
    case 2: *x = -f * half; *z = -half; break;
    default: *x = -half; *z = f * half; break;
  }
}

bool FarEnough(const std::vector<Tree>& trees, double x, double z, double gap) {
  for (const Tree& t : trees)
    if (std::hypot(t.x - x, t.z - z) < gap * std::min(t.size, 90.0) / 70.0) return false;
  return true;
}

std::vector<Tree> Plant() {
  Rng rng(0xF0E57ull);
  std::vector<Tree> trees;
  // farKind: the share of the hazier tall kind (type 1), most of the far row
  // and few of the nearer ones, so that the rows stand apart in the air.
  auto add = [&](double x, double z, double size, double farKind) {
    // The centre stands 1.5 sizes above the foot; the foot sinks a little in.
    const double ground = world::LatticeHeight(x, z);
    trees.push_back({x, ground + 1.5 * size - 0.05 * size - 2.0, z, size, rng.Uniform() < farKind ? 1 : 0});
  };
  // Outer row: the largest trees, close to the border.
  const int outer = 92;
  for (int i = 0; i < outer; ++i) {
    const double t = (i + rng.Range(-0.3, 0.3)) / outer;
    double x, z;
    OnRing(t, rng.Range(14, 40), &x, &z);
    const double size = rng.Range(70, 130);
    if (!Clear(x, z, size)) continue;
    add(x, z, size, 0.8);
  }
  // Inner row, staggered, somewhat smaller.
  const int inner = 72;
  for (int i = 0; i < inner; ++i) {
    const double t = (i + 0.5 + rng.Range(-0.3, 0.3)) / inner;
    double x, z;
    OnRing(t, rng.Range(60, 105), &x, &z);
    const double size = rng.Range(50, 100);
    if (!Clear(x, z, size) || !FarEnough(trees, x, z, 45)) continue;
    add(x, z, size, 0.35);
  }
  // A third, looser row of younger trees in front.
  const int front = 64;
  for (int i = 0; i < front; ++i) {
    const double t = (i + rng.Range(-0.4, 0.4)) / front;
    double x, z;
    OnRing(t, rng.Range(125, 165), &x, &z);
    const double size = rng.Range(30, 64);
    if (!Clear(x, z, size) || !FarEnough(trees, x, z, 34)) continue;
    add(x, z, size, 0.15);
  }
  // Copses: small groups toward the rim, off the open middle.
  int copses = 0;
  for (int attempt = 0; attempt < 600 && copses < 24; ++attempt) {
    double x, z;
    OnRing(rng.Uniform(), rng.Range(110, 230), &x, &z);
    if (!Clear(x, z, 120)) continue;
    const int n = 3 + int(rng.Uniform() * 3);
    for (int k = 0; k < n; ++k) {
      const double a = rng.Range(0, 2 * kPi), r = rng.Range(0, 45);
      const double tx = x + r * std::cos(a), tz = z + r * std::sin(a);
      const double size = rng.Range(42, 80);
      if (std::max(std::fabs(tx), std::fabs(tz)) > world::kSize / 2 - 10) continue;
      if (!Clear(tx, tz, size) || !FarEnough(trees, tx, tz, 38)) continue;
      add(tx, tz, size, 0.45);
    }
    ++copses;
  }
  return trees;
}

void Generate(const std::string& out) {
  const std::vector<Tree> trees = Plant();
  Bytes b;
  Put32(b, uint32_t(trees.size()));
  for (const Tree& t : trees) {
    for (double v : {t.x, t.y, t.z, t.size}) {
      const float f = float(v);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      Put32(b, bits);
    }
    Put32(b, uint32_t(t.type));
  }
  WriteFile(Join(out, "archive/453/Data/Billboard.ebl"), b);
}

Register reg("forest", Generate);

}  // namespace
}  // namespace forest
}  // namespace media
