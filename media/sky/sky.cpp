// The sky box's six face pictures, the environment cube map of the same sky,
// and the sun's corona glow.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/images.h"
#include "common/media_gen.h"
#include "common/paint.h"
#include "sky/sky_faces.h"
#include "sky/sky_look.h"
#include "world/terrain_shape.h"

namespace media {
namespace sky {

void FacePoint(int face, double u, double v, double* x, double* y, double* z) {
  const double X = 1000, Y = 750, e = 0.00075, E = 1 - e;
  const double a = (u - e) / (E - e), b = (v - e) / (E - e);
  switch (face) {
    case 0: *x = X * (2 * a - 1); *y = -Y; *z = X * (1 - 2 * b); break;     // down
    case 1: *x = X * (2 * b - 1); *y = Y; *z = X * (2 * a - 1); break;      // up
    case 2: *x = X * (1 - 2 * a); *y = Y * (1 - 2 * b); *z = X; break;      // front
    case 3: *x = -X; *y = Y * (1 - 2 * b); *z = X * (1 - 2 * a); break;     // left
    case 4: *x = X; *y = Y * (1 - 2 * b); *z = X * (2 * a - 1); break;      // right
    default: *x = X * (2 * a - 1); *y = Y * (1 - 2 * b); *z = -X; break;    // back
  }
}

namespace {

// A small ordered dither keeps the long gradients free of bands after the
// texture is compressed.
double Dither(int x, int y) { return (Hash01(x, y, 0xD17u) - 0.5) / 255.0; }

Rgba ToRgba(const Colour& c, int x, int y) {
  const double d = Dither(x, y);
  return Rgba{Byte(c.r + d), Byte(c.g + d), Byte(c.b + d), 255};
}

Image Face(int face, int n) {
  Image img(n, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double x, y, z;
      FacePoint(face, (i + 0.5) / n, (j + 0.5) / n, &x, &y, &z);
      // One detail scale for every face (a texel's angle at a side's centre),
      // so that the sky is one function of direction and the faces agree
      // along their edges.
      img.At(i, j) = ToRgba(SkyColour(x, y, z, 2.0 / n), i, j);
    }
  return img;
}

// What polished metal shows below the horizon: the ground round the sword,
// mirrored dark and dulled toward earth brown, with soft darker patches,
// darkest straight down; a narrow greyer band of far land just under the
// horizon, and the sky above it, give the steel its dark-to-light line.
Colour GroundReflection(const Colour& land, double x, double y, double z) {
  const double len = std::sqrt(x * x + y * y + z * z);
  const double down = -y / len;
  if (down <= 0) return land;
  const double flat = std::max(std::hypot(x, z), 1e-6);
  const double distance = 60.0 * flat / std::max(down, 1e-3);
  const double gx = x / flat * distance, gz = z / flat * distance;
  const double patches = Smooth(0.45, 0.7, Fbm2(gx / 45.0 + 3.0, gz / 45.0 - 6.0, 7100, 3));
  Colour near = Mix(world::kGroundDrawn, world::kEarthBrown, 0.15 + 0.45 * patches);
  near = near * ((0.85 + 0.3 * Fbm2(gx / 12.0, gz / 12.0, 7200, 2)) * (0.46 - 0.1 * Smooth(0.2, 0.9, down)));
  // Steel greys what it mirrors: the meadow out to well below the horizon,
  // which the blade's faces show, comes back nearly grey, and only the ground
  // round the blade keeps its green, so that the steel reads neutral.
  const double nearLuma = 0.3 * near.r + 0.59 * near.g + 0.11 * near.b;
  near = Mix(Colour{nearLuma, nearLuma, nearLuma}, near, 0.2 + 0.8 * Smooth(0.5, 0.75, down));
  const double farLuma = 0.3 * land.r + 0.59 * land.g + 0.11 * land.b;
  const Colour farLand = Mix(Colour{farLuma, farLuma, farLuma}, land, 0.3) * 0.58;
  const Colour ground = Mix(farLand, near, Smooth(0.015, 0.09, down));
  return Mix(land, ground, Smooth(0.0, 0.02, down));
}

// What polished steel shows above the horizon: not the sky box's clouds and
// blue, which would glare as daylight on the blade at night too (the same map
// is added then), but a dim, cloudless grey that turns blue overhead, a soft
// bright band along the horizon, and the sun as a small glint where the sky
// box has it.
Colour SteelSky(double x, double y, double z) {
  const double len = std::sqrt(x * x + y * y + z * z);
  const double up = std::max(0.0, y / len);
  // Neutral grey up to well above the horizon, where blades and fittings
  // mostly mirror it, turning blue only toward the zenith.
  Colour c = Mix(Colour{0.47, 0.48, 0.49}, Colour{0.33, 0.34, 0.36}, Smooth(0.0, 0.5, up));
  c = Mix(c, Colour{0.21, 0.27, 0.53}, Smooth(0.6, 0.95, up));
  c = c + Colour{0.09, 0.09, 0.085} * std::exp(-up / 0.05);
  const Dir sun = SunDirection();
  const double cosSun = (x * sun.x + y * sun.y + z * sun.z) / len;
  const double gamma = std::acos(std::clamp(cosSun, -1.0, 1.0));
  c = c + Colour{1.0, 0.96, 0.88} * (1.2 * Smooth(0.045, 0.03, gamma) + 0.12 * std::exp(-gamma / 0.08));
  return c;
}

// Cube map faces in the order +x, -x, +y, -y, +z, -z; texel (s, t) of a face
// looks along the standard cube-map direction. The scene looks the map up with
// the camera-space reflection turned back by the camera's heading, which
// leaves the map's +z along the world's +x and its -x along the world's +z:
// each texel holds the sky of that world direction.
Image CubeFace(int face, int n) {
  Image img(n, n);
  const int ss = 4;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      Colour sum;
      for (int sj = 0; sj < ss; ++sj)
        for (int si = 0; si < ss; ++si) {
          const double s = 2 * (i + (si + 0.5) / ss) / n - 1, t = 2 * (j + (sj + 0.5) / ss) / n - 1;
          double x, y, z;
          switch (face) {
            case 0: x = 1; y = -t; z = -s; break;
            case 1: x = -1; y = -t; z = s; break;
            case 2: x = s; y = 1; z = t; break;
            case 3: x = s; y = -1; z = -t; break;
            case 4: x = s; y = -t; z = 1; break;
            default: x = -s; y = -t; z = -1; break;
          }
          const double wx = z, wy = y, wz = -x;
          // The land below is darkened as steel mirrors it in GroundReflection,
          // the sky above replaced by SteelSky.
          const double above = Smooth(-0.06, 0.0, wy / std::sqrt(wx * wx + wy * wy + wz * wz));
          const Colour steelSky = SteelSky(wx, std::max(wy, 0.0), wz);
          Colour c = steelSky;
          if (above < 1) c = Mix(GroundReflection(SkyColour(wx, wy, wz, 4.0 / n), wx, wy, wz), steelSky, above);
          sum = sum + c;
        }
      img.At(i, j) = ToRgba(sum * (1.0 / (ss * ss)), i, j);
    }
  return img;
}

// The sun's glow: a bright core, a wide soft halo and faint rays, white so
// that the corona's colour tints it; colour and alpha are exactly 0 from 0.95
// of the half-width out, so no square edge can show.
Image CoronaTexture() {
  const int n = 256;
  Image img(n, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double dx = (i + 0.5) / (n / 2.0) - 1, dy = (j + 0.5) / (n / 2.0) - 1;
      const double r = std::sqrt(dx * dx + dy * dy);
      const double angle = std::atan2(dy, dx);
      double rays = 0;
      for (int k = 0; k < 3; ++k) {
        const double spoke = std::fabs(std::cos(angle * (5 + 2 * k) + 0.7 * k));
        rays += std::pow(spoke, 60.0 + 30 * k) * (0.5 - 0.12 * k);
      }
      rays *= std::exp(-r / 0.28) * Smooth(0.02, 0.12, r);
      double glow = 0.85 * std::exp(-r * r / 0.006) + 0.45 * std::exp(-r * r / 0.05) + 0.22 * std::exp(-r / 0.3);
      glow = (glow + 0.35 * rays) * (1 - Smooth(0.55, 0.95, r));
      const double a = Clamp01(glow);
      const double warm = Smooth(0.0, 0.5, r);
      const Colour c = Mix(Colour{1, 1, 1}, Colour{1.0, 0.93, 0.80}, warm) * std::sqrt(a);
      img.At(i, j) = Rgba{Byte(c.r), Byte(c.g), Byte(c.b), Byte(a)};
    }
  return img;
}

void Generate(const std::string& out) {
  const std::string t = "archive/453/Texture/";
  for (int face = 0; face < 6; ++face)
    WriteFile(Join(out, t + "dovezarize_" + kFaceTags[face] + ".jpg"), EncodeJpeg(Face(face, 1024), 92));
  std::vector<Image> cube;
  for (int face = 0; face < 6; ++face) cube.push_back(CubeFace(face, 128));
  WriteFile(Join(out, t + "Env_cubemap.dds"), EncodeDdsCube(cube));
  WriteFile(Join(out, t + "corona.tga"), EncodeTga(CoronaTexture()));
}

Register reg("sky", Generate);

}  // namespace
}  // namespace sky
}  // namespace media
