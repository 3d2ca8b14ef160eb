// The grass: a tuft of blades (foot on the bottom row, alpha cut out) and the
// vertex shader that sways and tints the blades.
#include <algorithm>
#include <cmath>

#include "common/images.h"
#include "common/media_gen.h"
#include "common/paint.h"

namespace media {
namespace world {
namespace {

// A tuft: blades rise from a narrow crown in the middle of the bottom row,
// taper to a point and fan out, the outer ones leaning and drooping further.
// The grass is drawn unsorted, so whatever a quad paints must read as blades
// from any order: no solid band along the foot (it would show each quad's
// straight lower edge over the blades behind it) and nothing near the quad's
// sides or top. Alpha is binary (the edge texel is in or out); the top row and
// the left column stay transparent, since the quads sample right at the
// opposite edges. Transparent texels carry the grass colour, so filtering adds
// no dark fringe.
Image GrassTuft() {
  constexpr int kSize = 256;
  const Colour fill{0.46, 0.66, 0.22};
  Image img(kSize, kSize, Rgba{Byte(fill.r), Byte(fill.g), Byte(fill.b), 0});
  std::vector<double> cover(size_t(kSize) * kSize, 0.0);
  Rng rng(5005);
  struct Blade {
    double foot, lift, height, width, lean, droop, shade;
  };
  std::vector<Blade> blades;
  // Three crowns of unequal size off the middle, so that neither the quad's
  // middle nor its foot line is marked and the tufts of neighbouring quads
  // run into each other: (foot x, spread, height, share of the blades).
  struct Crown {
    double x, spread, height, share;
  };
  const Crown crowns[3] = {{112, 20, 1.0, 0.5}, {172, 14, 0.78, 0.32}, {58, 10, 0.6, 0.18}};
  for (int i = 0; i < 110; ++i) {
    Blade b;
    const double pick = rng.Uniform();
    const Crown& cr = pick < crowns[0].share ? crowns[0] : (pick < crowns[0].share + crowns[1].share ? crowns[1] : crowns[2]);
    double spread = 0;
    for (int k = 0; k < 4; ++k) spread += rng.Uniform() - 0.5;  // about normal, sd 0.58
    b.foot = cr.x + spread * cr.spread * 1.7;
    // A ragged foot line: many blades start above the bottom row.
    b.lift = rng.Uniform() < 0.35 ? 0.0 : rng.Range(0, 18);
    // Fan: the lean grows with the foot's offset, plus a random part; the
    // outer blades are the shorter ones.
    const double lean = std::clamp(spread * 0.9 + rng.Range(-0.45, 0.45), -0.9, 0.9);
    b.lean = lean;
    b.height = (rng.Range(0.45, 0.62) + 0.33 * (1.0 - std::fabs(lean))) * kSize * cr.height;
    b.height = std::min(b.height, kSize - 14.0);
    b.width = rng.Range(4.0, 6.5);
    b.droop = rng.Range(0.05, 0.25) * std::fabs(lean);
    // The tip stays well inside the quad's sides.
    const double reach = b.lean * b.height * 0.6;
    const double room = reach < 0 ? b.foot - 14.0 : kSize - 14.0 - b.foot;
    if (std::fabs(reach) > room) b.lean *= std::max(0.0, room) / std::fabs(reach);
    b.shade = rng.Uniform();
    blades.push_back(b);
  }
  // Taller blades behind, shorter in front.
  std::sort(blades.begin(), blades.end(), [](const Blade& a, const Blade& b) { return a.height > b.height; });
  const double bottom = kSize - 1;
  for (const Blade& b : blades) {
    // The foot in the tuft's own shade, near the ground's colour, so that the
    // quad's lower edge does not stand out against the ground.
    const Colour base = Mix(Colour{0.24, 0.36, 0.11}, Colour{0.32, 0.44, 0.14}, b.shade);
    const Colour tip = Mix(Colour{0.62, 0.78, 0.30}, Colour{0.74, 0.80, 0.38}, b.shade);
    // Along the blade: x from the foot out with the lean, y down a little with
    // the droop near the tip.
    const int steps = int(b.height * 2);
    for (int st = 0; st <= steps; ++st) {
      const double t = double(st) / steps;  // 0 foot .. 1 tip
      const double cx = b.foot + b.lean * b.height * 0.6 * t * (0.6 + 0.4 * t);
      const double cy = bottom - b.lift - b.height * t + b.droop * b.height * t * t * t;
      // At least a texel wide to the tip, so that the cut-out keeps every blade
      // whole instead of dotting its tip.
      const double half = 0.5 * b.width * (1.0 - t) * (0.4 + 0.6 * std::sqrt(1.0 - t)) + 0.6;
      const int x0 = std::max(2, int(std::floor(cx - half - 1))), x1 = std::min(kSize - 3, int(cx + half + 1));
      const int y = int(std::lround(cy));
      if (y < 14 || y >= kSize) continue;
      for (int x = x0; x <= x1; ++x) {
        const double d = std::fabs(x + 0.5 - cx);
        const double a = Clamp01(half + 0.5 - d);  // about one texel of edge
        if (a <= 0) continue;
        // Light down the middle of the blade, darker at its rims and its foot.
        const double rim = Clamp01(d / std::max(half, 0.5));
        const Colour c = Mix(base, tip, Smooth(0.0, 0.7, t)) * (1.0 - 0.22 * rim);
        double& cv = cover[size_t(y) * kSize + x];
        if (a >= cv || a >= 0.5) {
          Rgba& p = img.At(x, y);
          p.r = Byte(c.r);
          p.g = Byte(c.g);
          p.b = Byte(c.b);
        }
        cv = std::max(cv, a);
      }
    }
  }
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      img.At(x, y).a = (y == 0 || x == 0 || cover[size_t(y) * kSize + x] < 0.5) ? 0 : 255;
  return img;
}

// Vertex shader 1.0. Inputs: v0 the position (four times world, w 1), v7 (u,
// v, blade scale). Constants: c0 (0, 0.5, 1, 2), c1.x the wind phase, c4-c7
// the position transform, c8 the sine series, c10.x the phase stretch, c11 to
// c13 the waves' weights on x, y and z, c14 to c16 the waves' phase per unit
// of x, of y and of time, c17.w 2 pi, c18 the waves' weights on the colour,
// c19 the colour's scale and bias, c20.x the field's alpha. Each instruction
// reads at most one constant and one input register.
const char kGrassShader[] =
    "vs.1.0\n"
    "; four waves: phase from the position's x and y and the time\n"
    "mul r0, c14, v0.x\n"
    "mad r0, c15, v0.y, r0\n"
    "mov r1, c1.x\n"
    "mad r0, c16, r1.x, r0\n"
    "; fractional part, two components at a time\n"
    "frc r1.xy, r0\n"
    "frc r2.xy, r0.zwzw\n"
    "mov r1.zw, r2.xxxy\n"
    "; angle in -pi..pi\n"
    "mul r1, r1, c10.x\n"
    "sub r1, r1, c0.y\n"
    "mul r1, r1, c17.w\n"
    "; sines by the series a + c8.x a^3 + c8.y a^5 + c8.z a^7 + c8.w a^9\n"
    "mul r2, r1, r1\n"
    "mul r3, r2, r1\n"
    "mad r4, r3, c8.x, r1\n"
    "mul r3, r3, r2\n"
    "mad r4, r3, c8.y, r4\n"
    "mul r3, r3, r2\n"
    "mad r4, r3, c8.z, r4\n"
    "mul r3, r3, r2\n"
    "mad r4, r3, c8.w, r4\n"
    "; the sway grows with the square of the height on the blade (v 1 at the foot)\n"
    "sub r5.x, c0.z, v7.y\n"
    "mul r5.x, r5.x, r5.x\n"
    "dp4 r6.x, r4, c11\n"
    "dp4 r6.y, r4, c12\n"
    "dp4 r6.z, r4, c13\n"
    "mov r7, v0\n"
    "mad r7.xyz, r6.xyz, r5.x, r7.xyz\n"
    "m4x4 oPos, r7, c4\n"
    "; tint: c19.y - k (c19.x, c19.z, c19.x) with k the waves' colour sum\n"
    "dp4 r8.x, r4, c18\n"
    "mul r9.xyz, c19.xzx, r8.x\n"
    "sub oD0.xyz, c19.y, r9.xyz\n"
    "mul oD0.w, v7.z, c20.x\n"
    "mov oT0, v7\n";

void Generate(const std::string& out) {
  WriteFile(Join(out, "archive/453/Texture/Grass5.tga"), EncodeTga(GrassTuft(), 32));
  WriteFile(Join(out, "archive/453/shaders/grass.vsh"), std::string(kGrassShader));
}

Register reg("grass", Generate);

}  // namespace
}  // namespace world
}  // namespace media
