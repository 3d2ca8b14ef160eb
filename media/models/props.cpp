// The scene's still models: the blade ("tarnvel"), the ribbon knot, the
// spotlight pool and cone, and the unused sphere, with their textures.
#include <algorithm>
#include <cmath>

#include "common/images.h"
#include "common/media_gen.h"
#include "models/model_kit.h"
#include "models/scene_layout.h"

namespace media {
namespace model {
namespace {

const char kMeshes[] = "archive/453/Meshes/";
const char kTextures[] = "archive/453/Texture/";

void ToFrame(Mesh& m, const Placement& pl) {
  for (Vertex& v : m.verts) {
    v.pos = pl.ToModel(v.pos);
    v.normal = Norm(pl.DirToModel(v.normal));
  }
}

// ---- blade ---------------------------------------------------------------

constexpr double kTipY = 18.0, kGuardY = 82.6, kGuardTop = 85.0, kGripTop = 100.5;

// Half width and half thickness of the blade at height y.
void BladeSection(double y, double& hw, double& ht) {
  double t = std::clamp((y - kTipY) / (kGuardY - kTipY), 0.0, 1.0);  // 0 tip .. 1 guard
  double point = Smooth(0.0, 0.22, t);                               // the point's taper
  hw = (3.7 + 1.0 * t) * std::sqrt(std::max(point, 0.0)) + 0.02;
  ht = (0.55 + 0.25 * t) * (0.25 + 0.75 * point) + 0.02;
}

Mesh BladeMesh(int mat) {
  ParamSurface ps;
  ps.n = 36;
  ps.m = 30;
  ps.f = [](double s, double t) {
    double y = kTipY + (kGuardY + 0.4 - kTipY) * t;
    double hw, ht;
    BladeSection(y, hw, ht);
    double a = -2 * kPi * s;  // clockwise seen from above keeps faces outward
    double c = std::cos(a), sn = std::sin(a);
    double x = hw * (c >= 0 ? 1 : -1) * std::pow(std::fabs(c), 0.8);
    // Lenticular section with a fuller down the middle of the upper blade.
    double edge = 1.0 - std::pow(std::fabs(x) / hw, 2.0);
    double z = ht * (sn >= 0 ? 1 : -1) * std::sqrt(std::max(edge, 0.0)) * std::pow(std::fabs(sn), 0.15);
    double fullerLen = Smooth(0.35, 0.5, (y - kTipY) / (kGuardY - kTipY));
    double fuller = fullerLen * 0.35 * ht * std::exp(-std::pow(x / (0.28 * hw + 1e-3), 2.0));
    z -= (z > 0 ? 1 : -1) * fuller;
    return V3(kSwordAxis.x + x, y, kSwordAxis.z + z);
  };
  ps.u0 = 0;
  ps.u1 = 1;
  ps.v0 = 1;
  ps.v1 = 0;
  return Tessellate(ps, mat);
}

// Crossguard: a bar along x that thickens at the centre and curls down at the tips.
Mesh GuardMesh(int mat) {
  ParamSurface ps;
  ps.n = 40;
  ps.m = 20;
  ps.f = [](double s, double t) {
    double x = -13.0 + 26.0 * t;
    double e = std::fabs(x) / 13.0;
    double cy = (kGuardY + kGuardTop) / 2 - 1.6 * e * e * e;
    double ry = 1.2 + 0.5 * (1 - e) + 0.9 * std::exp(-std::pow((e - 0.97) / 0.06, 2.0));
    double rz = 1.0 + 0.9 * (1 - e * e) + 0.8 * std::exp(-std::pow((e - 0.97) / 0.06, 2.0));
    double tipClose = std::sqrt(std::max(0.0, 1 - std::pow(std::max(0.0, (e - 0.985) / 0.015), 2.0)));
    double a = 2 * kPi * s;
    return V3(kSwordAxis.x + x, cy + ry * tipClose * std::sin(a), kSwordAxis.z + rz * tipClose * std::cos(a));
  };
  ps.flip = true;
  return Tessellate(ps, mat);
}

Mesh GripMesh(int mat) {
  ParamSurface ps;
  ps.n = 20;
  ps.m = 14;
  ps.f = [](double s, double t) {
    double y = kGuardTop - 0.2 + (kGripTop + 0.3 - kGuardTop + 0.2) * t;
    double r = 1.55 + 0.15 * std::sin(kPi * t) + 0.25 * std::exp(-std::pow(t / 0.06, 2.0)) +
               0.25 * std::exp(-std::pow((1 - t) / 0.06, 2.0));
    double a = -2 * kPi * s;
    return V3(kSwordAxis.x + r * std::cos(a), y, kSwordAxis.z + r * std::sin(a));
  };
  ps.u1 = 2;
  ps.v0 = 1;
  ps.v1 = 0;
  return Tessellate(ps, mat);
}

// Wheel pommel facing +-z, with a bolt through its centre.
Mesh PommelMesh(int mat) {
  ParamSurface ps;
  ps.n = 28;
  ps.m = 14;
  const double cy = kGripTop + 3.2;
  ps.f = [cy](double s, double t) {
    double a = 2 * kPi * s, b = kPi * (t - 0.5);
    double r = 3.3, d = 1.35;
    double ring = 1.0 + 0.06 * std::cos(8 * a);
    double x = r * ring * std::cos(b) * std::cos(a), y = r * ring * std::cos(b) * std::sin(a);
    double z = d * std::sin(b) * (1.0 - 0.25 * std::pow(std::cos(b), 8.0));
    return V3(kSwordAxis.x + x, cy + y, kSwordAxis.z + z);
  };
  ps.u1 = 1;
  return Tessellate(ps, mat);
}

Mesh BoltMesh(int mat, double side) {
  ParamSurface ps;
  ps.n = 14;
  ps.m = 6;
  const double cy = kGripTop + 3.2;
  ps.f = [cy, side](double s, double t) {
    double a = 2 * kPi * s * side, b = 0.5 * kPi * t;
    double r = 1.25 * std::cos(b);
    return V3(kSwordAxis.x + r * std::cos(a), cy + r * std::sin(a), kSwordAxis.z + side * (1.2 + 0.7 * std::sin(b)));
  };
  return Tessellate(ps, mat);
}

// ---- textures ------------------------------------------------------------

Image SteelTexture() {
  Image img(256, 512);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      double u = x / 256.0, v = y / 512.0;
      double brushed = TileFbm2(u * 64, v * 2, 64, 3, 11) - 0.5;
      double fine = Hash3(x, y / 3, 0, 5) - 0.5;
      double g = 150 + 22 * brushed + 6 * fine;
      // Scratches: short dark and bright streaks along the length.
      double sc = TileNoise2(u * 40, v * 3, 40, 21);
      if (sc > 0.86) g += 18 * (sc - 0.86) / 0.14;
      if (sc < 0.08) g -= 14 * (0.08 - sc) / 0.08;
      // The fuller sits at u = 0.25 and 0.75 (the middle of each face).
      for (double fc : {0.25, 0.75}) g -= 12 * std::exp(-std::pow((u - fc) / 0.02, 2.0)) * Smooth(0.5, 0.35, v);
      // Edge bevel a shade brighter.
      for (double ec : {0.0, 0.5, 1.0}) g += 14 * std::exp(-std::pow((u - ec) / 0.015, 2.0));
      // Etched runes below the guard (v near 0 is the guard end).
      if (v > 0.03 && v < 0.2) {
        for (double fc : {0.25, 0.75}) {
          double du = std::fabs(u - fc);
          if (du < 0.03) {
            int cell = int((v - 0.03) * 120);
            double cv = (v - 0.03) * 120 - cell;
            double r = Hash3(cell, int(fc * 4), 0, 77);
            bool stroke = (cell % 3 != 2) && ((r > 0.5 && std::fabs(cv - 0.5) < 0.12) ||
                                              (r < 0.7 && du < 0.006) || (r > 0.3 && std::fabs(du - (cv - 0.5) * 0.05) < 0.004));
            if (stroke) g -= 45;
          }
        }
      }
      // Slight warm patina near the tip end that goes into the ground.
      double soil = Smooth(0.55, 0.95, v) * (0.5 + 0.5 * TileFbm2(u * 8, v * 8, 8, 3, 3));
      Rgba c{uint8_t(std::clamp(g, 0.0, 255.0)), uint8_t(std::clamp(g + 2, 0.0, 255.0)),
             uint8_t(std::clamp(g + 6, 0.0, 255.0)), 255};
      c = Mix(c, Rgba{110, 92, 70, 255}, soil * 0.6);
      img.At(x, y) = c;
    }
  }
  return img;
}

// Dark engraved metal for the guard and the pommel.
Image OrnateMetal(Rgba base, uint32_t seed, int bands) {
  Image img(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      double u = x / 256.0, v = y / 256.0;
      double n = TileFbm2(u * 8, v * 8, 8, 4, seed) - 0.5;
      double f = 1.0 + 0.2 * n;
      // Scroll engraving: interlaced sine ribbons.
      double s1 = std::sin(2 * kPi * (u * bands + 0.15 * std::sin(2 * kPi * v * 2)));
      double s2 = std::sin(2 * kPi * (v * 2 + 0.2 * std::sin(2 * kPi * u * bands)));
      double groove = std::exp(-std::pow(s1 * s2 / 0.08, 2.0));
      double wear = Smooth(0.55, 0.8, TileFbm2(u * 4, v * 4, 4, 3, seed + 9));
      Rgba c = Shade(base, f);
      // Brass inlay in the engraved scrolls, worn bright in places.
      c = Mix(c, Rgba{196, 160, 86, 255}, groove * 0.85);
      c = Mix(c, Rgba{205, 202, 196, 255}, wear * 0.3);
      img.At(x, y) = c;
    }
  return img;
}

Image BoltTexture() {
  Image img(128, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      double u = x / 128.0, v = y / 128.0;
      double n = TileFbm2(u * 6, v * 6, 6, 4, 41);
      double ring = 0.5 + 0.5 * std::cos(v * 2 * kPi * 3);
      double g = 120 + 50 * (n - 0.5) + 25 * ring;
      img.At(x, y) = Rgba{uint8_t(g + 18), uint8_t(g + 8), uint8_t(g - 12), 255};
    }
  return img;
}

// Leather strips wound round the grip: u runs twice round it, v along it.
Image LeatherTexture() {
  Image img(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      double u = x / 256.0, v = y / 256.0;
      double wind = std::fmod(v * 9 + u * 1.0 + 10, 1.0);  // spiral strips
      double edge = Smooth(0.0, 0.1, wind) * Smooth(1.0, 0.85, wind);
      double grain = TileFbm2(u * 32, v * 32, 32, 3, 55) - 0.5;
      double f = 0.45 + 0.55 * edge + 0.25 * grain;
      // The ends of the grip are bound in thin wire.
      if (v < 0.05 || v > 0.95) f = 1.05 + 0.3 * std::sin(v * 600);
      Rgba base = (v < 0.05 || v > 0.95) ? Rgba{170, 150, 110, 255} : Rgba{118, 72, 42, 255};
      img.At(x, y) = Shade(base, f);
    }
  return img;
}

// Ribbon fabric: deep red weave with gold bands along both edges and a
// repeating embroidered lozenge; u runs along the cloth, v across it.
Image RibbonTexture() {
  Image img(256, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) {
      double u = x / 256.0, v = y / 64.0;
      double weave = ((x + y) % 2 ? 0.94 : 1.0) * (0.92 + 0.08 * TileNoise2(u * 64, v * 16, 64, 61));
      Rgba c{200, 36, 40, 255};
      double band = std::max(Smooth(0.16, 0.1, v), Smooth(0.84, 0.9, v));
      c = Mix(c, Rgba{235, 190, 90, 255}, band);
      double thin = std::max(std::exp(-std::pow((v - 0.05) / 0.015, 2.0)), std::exp(-std::pow((v - 0.95) / 0.015, 2.0)));
      c = Mix(c, Rgba{120, 20, 22, 255}, thin);
      // Lozenges, four along the texture.
      double lu = std::fmod(u * 8, 1.0) - 0.5, lv = v - 0.5;
      double dia = std::fabs(lu) * 1.4 + std::fabs(lv) * 2.4;
      if (dia < 0.62 && dia > 0.5) c = Mix(c, Rgba{240, 200, 100, 255}, 0.85);
      if (dia < 0.2) c = Mix(c, Rgba{240, 200, 100, 255}, 0.7);
      img.At(x, y) = Shade(c, weave);
    }
  return img;
}

// Left square: the light pool (radial); right square: the cone (fades upward).
Image SpotTexture() {
  Image img(256, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 256; ++x) {
      Rgba c{255, 244, 214, 0};
      if (x < 128) {
        double dx = (x + 0.5) / 64.0 - 1, dy = (y + 0.5) / 64.0 - 1;
        double r = std::sqrt(dx * dx + dy * dy);
        double core = Smooth(1.0, 0.15, r);
        double ripple = 0.9 + 0.1 * std::cos(r * 22) + 0.08 * (TileNoise2(dx * 6 + 6, dy * 6 + 6, 64, 81) - 0.5);
        double a = r >= 0.97 ? 0 : 210 * core * core * ripple;
        c.a = uint8_t(std::clamp(a, 0.0, 255.0));
      } else {
        double v = (y + 0.5) / 128.0;  // 0 top .. 1 bottom
        double a = 46 * std::pow(v, 1.6) * Smooth(0.0, 0.2, v) * Smooth(1.0, 0.96, v);
        c.a = uint8_t(std::clamp(a, 0.0, 255.0));
      }
      img.At(x, y) = c;
    }
  return img;
}

// ---- models --------------------------------------------------------------

Material Mat(const std::string& tex, V3 specular = V3(0.2, 0.2, 0.2)) {
  Material m;
  m.ambient = V3(0.8, 0.8, 0.8);
  m.diffuse = V3(1, 1, 1);
  m.specular = specular;
  m.texture0 = tex;
  return m;
}

Model BladeModel() {
  Model m;
  m.materials = {Mat("Blade1_01.jpg", V3(0.9, 0.9, 0.9)), Mat("Bolt.jpg", V3(0.6, 0.6, 0.6)),
                 Mat("handle1_01.jpg"), Mat("handle2_01.jpg", V3(0.6, 0.6, 0.6)),
                 Mat("handle3_01.jpg", V3(0.6, 0.6, 0.6))};
  Mesh sword;
  sword.name = "tarnvel";
  sword.Append(BladeMesh(0));
  sword.Append(GuardMesh(3));
  sword.Append(GripMesh(2));
  sword.Append(PommelMesh(4));
  sword.Append(BoltMesh(1, 1));
  sword.Append(BoltMesh(1, -1));
  ToFrame(sword, BladeFrame());
  m.meshes.push_back(BladeBox());
  m.meshes.push_back(sword);
  return m;
}

// A band round the grip with a knot on the cloth's side and a tab out to the
// cloth's pinned column.
Model RibbonModel() {
  Model m;
  m.materials = {Mat("Ribbon.tga")};
  const double cy = kRibbonPin.y - kRibbonPinHeight / 2;
  const V3 axis(kSwordAxis.x, cy, kSwordAxis.z);
  // Direction from the grip toward the pinned column (horizontal).
  V3 toPin = Norm(V3(kRibbonPin.x - axis.x, 0, kRibbonPin.z - axis.z));
  Mesh band;
  band.name = "ribbon";
  {
    ParamSurface ps;  // the band: a flattened torus hugging the grip
    ps.n = 32;
    ps.m = 8;
    ps.f = [axis, toPin](double s, double t) {
      double a = -2 * kPi * s;
      V3 dir(std::cos(a), 0, std::sin(a));
      double knot = std::exp(-std::pow(Len(dir - toPin) / 0.5, 2.0));
      double b = 2 * kPi * t;
      double R = 1.75 + 0.35 + 0.9 * knot;
      double rr = 0.3 + 0.5 * knot, hh = 1.25 + 0.4 * knot;
      return axis + dir * (R + rr * std::cos(b)) + V3(0, hh * std::sin(b), 0);
    };
    ps.u1 = 0.5;
    band.Append(Tessellate(ps, 0));
  }
  {
    // The tab: a flat strip from the knot to just past the pinned column, both sides.
    V3 side = Cross(toPin, V3(0, 1, 0));
    V3 start = axis + toPin * 2.6;
    V3 end = V3(kRibbonPin.x, cy, kRibbonPin.z) + toPin * 0.35;
    for (int face = 0; face < 2; ++face) {
      ParamSurface ps;
      ps.n = 6;
      ps.m = 2;
      ps.f = [start, end, side, face](double s, double t) {
        V3 p = Lerp(start, end, s);
        double h = (kRibbonPinHeight / 2 + 0.08) * (1.0 + 0.5 * (1 - s));
        double bulge = 0.12 * std::sin(kPi * t);
        return p + V3(0, (t - 0.5) * 2 * h, 0) + side * ((face ? -1 : 1) * (0.06 + bulge));
      };
      ps.flip = face == 1;
      ps.u0 = 0.0;
      ps.u1 = 0.05;
      band.Append(Tessellate(ps, 0));
    }
  }
  ToFrame(band, BladeFrame());
  m.meshes.push_back(BladeBox());
  m.meshes.push_back(band);
  return m;
}

Model SpotModel() {
  Model m;
  m.materials = {Mat("SpotLight.tga")};
  const Placement pl = SpotFrame();
  Mesh spot;
  spot.name = "spotlight";
  const double groundY = kBladeGroundY + 0.9;
  {
    ParamSurface ps;  // pool disc, lit as if facing up
    ps.n = 40;
    ps.m = 10;
    ps.flip = true;
    ps.f = [groundY](double s, double t) {
      double a = -2 * kPi * s, r = 52.0 * t;
      return V3(kBeamAxis.x + r * std::cos(a), groundY + 0.6 * (1 - t * t), kBeamAxis.z + r * std::sin(a));
    };
    Mesh d = Tessellate(ps, 0);
    for (size_t i = 0; i < d.verts.size(); ++i) {
      Vertex& v = d.verts[i];
      V3 rel = (v.pos - V3(kBeamAxis.x, 0, kBeamAxis.z)) / 52.0;
      v.u = 0.25 + 0.25 * rel.x;
      v.v = 0.5 + 0.5 * rel.z;
      v.normal = V3(0, 1, 0);
    }
    spot.Append(d);
  }
  for (int face = 0; face < 2; ++face) {
    ParamSurface ps;  // the cone round the beam, seen from outside and inside
    ps.n = 40;
    ps.m = 8;
    ps.f = [groundY, face](double s, double t) {
      double a = (face ? 2 : -2) * kPi * s;
      double y = groundY + (217.0 - groundY) * t;
      double r = 42.0 - 12.0 * (y - 50.5) / 324.0;
      return V3(kBeamAxis.x + r * std::cos(a), y, kBeamAxis.z + r * std::sin(a));
    };
    Mesh c = Tessellate(ps, 0);
    for (Vertex& v : c.verts) {
      v.u = 0.75;
      v.v = 1.0 - (v.pos.y - groundY) / (217.0 - groundY) * 0.98;
      v.normal = V3(0, 1, 0);
    }
    spot.Append(c);
  }
  for (Vertex& v : spot.verts) v.pos = pl.ToModel(v.pos);
  m.meshes.push_back(BoundsMesh(V3(-80, -kSpotBoxHalfY, -80), V3(80, kSpotBoxHalfY, 80)));
  m.meshes.push_back(spot);
  return m;
}

Model SphereModel() {
  Model m;
  m.materials = {Mat("Bolt.jpg")};
  ParamSurface ps;
  ps.n = 24;
  ps.m = 12;
  ps.f = [](double s, double t) {
    double a = -2 * kPi * s, b = kPi * (t - 0.5);
    return V3(10 * std::cos(b) * std::cos(a), 10 * std::sin(b), 10 * std::cos(b) * std::sin(a));
  };
  Mesh s = Tessellate(ps, 0);
  s.name = "sphere";
  m.meshes.push_back(s);
  return m;
}

void Generate(const std::string& out) {
  WriteFile(Join(out, std::string(kMeshes) + "tarnvel.EMD"), WriteEmd(BladeModel()));
  WriteFile(Join(out, std::string(kMeshes) + "ribbon.EMD"), WriteEmd(RibbonModel()));
  WriteFile(Join(out, std::string(kMeshes) + "spotlight.EMD"), WriteEmd(SpotModel()));
  WriteFile(Join(out, std::string(kMeshes) + "sphere.EMD"), WriteEmd(SphereModel()));
  std::string t = kTextures;
  WriteFile(Join(out, t + "Blade1_01.jpg"), EncodeJpeg(SteelTexture(), 92));
  WriteFile(Join(out, t + "Bolt.jpg"), EncodeJpeg(BoltTexture(), 90));
  WriteFile(Join(out, t + "handle1_01.jpg"), EncodeJpeg(LeatherTexture(), 90));
  WriteFile(Join(out, t + "handle2_01.jpg"), EncodeJpeg(OrnateMetal(Rgba{118, 118, 122, 255}, 91, 6), 90));
  WriteFile(Join(out, t + "handle3_01.jpg"), EncodeJpeg(OrnateMetal(Rgba{112, 112, 118, 255}, 93, 4), 90));
  WriteFile(Join(out, t + "Ribbon.tga"), EncodeTga(RibbonTexture()));
  WriteFile(Join(out, t + "SpotLight.tga"), EncodeTga(SpotTexture()));
}

Register reg("models_props", Generate);

}  // namespace
}  // namespace model
}  // namespace media
