// Reads the generated models and clips of the media archive with the model
// readers and checks what the scene relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "portable/ModelFile.h"
#include "wine_test.h"

namespace {

std::vector<uint8_t> ReadMedia(const std::string& name) {
  std::string path = wt::WinPath(std::string(TARNVEL_MEDIA_ARCHIVE) + "/" + name);
  std::vector<uint8_t> b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  std::fseek(f, 0, SEEK_END);
  b.resize(size_t(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  if (std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
  std::fclose(f);
  return b;
}

struct Box {
  Float3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
};

bool LoadModel(const std::string& name, ModelFileData* m, Box* box) {
  std::vector<uint8_t> b = ReadMedia("Meshes/" + name);
  if (b.empty() || !ReadModelFile(b.data(), b.size(), m)) return false;
  for (const ModelMesh& me : m->meshes)
    for (const MeshVertex& v : me.vertices) {
      box->lo = {std::min(box->lo.x, v.position.x), std::min(box->lo.y, v.position.y), std::min(box->lo.z, v.position.z)};
      box->hi = {std::max(box->hi.x, v.position.x), std::max(box->hi.y, v.position.y), std::max(box->hi.z, v.position.z)};
    }
  return true;
}

bool LoadClip(const std::string& name, int bones, AnimationClip* c) {
  std::vector<uint8_t> b = ReadMedia("Meshes/" + name);
  return !b.empty() && ReadClipFile(b.data(), b.size(), bones, c);
}

// Largest difference between two key poses (positions, and rotations up to sign).
double PoseGap(const AnimationClip& a, size_t ka, const AnimationClip& b, size_t kb) {
  double gap = 0;
  for (size_t i = 0; i < a.tracks.size(); ++i) {
    const PositionKey &p = a.tracks[i].positions[ka], &q = b.tracks[i].positions[kb];
    gap = std::max({gap, double(std::fabs(p.x - q.x)), double(std::fabs(p.y - q.y)), double(std::fabs(p.z - q.z))});
    const Float4 &r = a.tracks[i].rotations[ka].rotation, &s = b.tracks[i].rotations[kb].rotation;
    double d = std::fabs(r.x * s.x + r.y * s.y + r.z * s.z + r.w * s.w);
    gap = std::max(gap, (1 - std::min(1.0, d)) * 100);
  }
  return gap;
}
size_t Last(const AnimationClip& c) { return c.tracks[0].positions.size() - 1; }

// Where a vertex goes at key k of a clip: the sum over its weights of q o q* + t.
Float3 SkinAtKey(const MeshVertex& v, const AnimationClip& c, size_t k) {
  double p[3] = {0, 0, 0};
  for (const BoneWeight& w : v.weights) {
    const Float4& q = c.tracks[w.bone].rotations[k].rotation;
    const PositionKey& t = c.tracks[w.bone].positions[k];
    double ux = q.x, uy = q.y, uz = q.z, o[3] = {w.offset.x, w.offset.y, w.offset.z};
    double tx = 2 * (uy * o[2] - uz * o[1]), ty = 2 * (uz * o[0] - ux * o[2]), tz = 2 * (ux * o[1] - uy * o[0]);
    double r[3] = {o[0] + q.w * tx + (uy * tz - uz * ty), o[1] + q.w * ty + (uz * tx - ux * tz),
                   o[2] + q.w * tz + (ux * ty - uy * tx)};
    p[0] += w.weight * (r[0] + t.x);
    p[1] += w.weight * (r[1] + t.y);
    p[2] += w.weight * (r[2] + t.z);
  }
  return {float(p[0]), float(p[1]), float(p[2])};
}

// Keys every keyStep from 0, the last at the duration (not a whole multiple),
// rotations sign-aligned between neighbours.
void ExpectKeyLayout(const AnimationClip& c, const std::string& name) {
  ASSERT_GT(c.keyStep, 0) << name;
  EXPECT_NE(c.duration % c.keyStep, 0) << name;
  for (const BoneTrack& t : c.tracks) {
    ASSERT_EQ(t.positions.size(), size_t(c.duration / c.keyStep + 2)) << name;
    for (size_t k = 0; k + 1 < t.positions.size(); ++k) EXPECT_EQ(t.positions[k].time, int(k) * c.keyStep) << name;
    EXPECT_EQ(t.positions.back().time, c.duration) << name;
    for (size_t k = 1; k < t.rotations.size(); ++k) {
      const Float4 &a = t.rotations[k - 1].rotation, &b = t.rotations[k].rotation;
      EXPECT_GE(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w, 0) << name << " key " << k;
    }
  }
}

TEST(ModelMedia, ModelsLoadAndFitTheirPlacement) {
  struct Case {
    const char* name;
    double height;  // the height the scene fits
    size_t bones;
  } cases[] = {{"horse.EMD", 92, 29},     {"crow.EMD", 164.8, 118},   {"tarnvel.EMD", 164.8, 0},
               {"ribbon.EMD", 164.8, 0},  {"spotlight.EMD", 521.9, 0}, {"oak.EMD", 521.9, 0},
               {"sphere.EMD", 0, 0}};
  for (const Case& c : cases) {
    ModelFileData m;
    Box box;
    ASSERT_TRUE(LoadModel(c.name, &m, &box)) << c.name;
    EXPECT_EQ(m.bones.size(), c.bones) << c.name;
    // Authored in world units: the fit scale is 1.
    if (c.height > 0) EXPECT_NEAR(box.hi.y - box.lo.y, c.height, 0.01) << c.name;
    for (const ModelMesh& me : m.meshes) EXPECT_LE(me.renderVertexCount, 65536) << c.name;
  }
  // Crows, blade and ribbon mesh share one box, so one placement lines them up.
  Box a, b, c;
  ModelFileData ma, mb, mc;
  ASSERT_TRUE(LoadModel("crow.EMD", &ma, &a) && LoadModel("tarnvel.EMD", &mb, &b) && LoadModel("ribbon.EMD", &mc, &c));
  for (const Box* o : {&b, &c}) {
    EXPECT_EQ(o->lo.x, a.lo.x);
    EXPECT_EQ(o->lo.z, a.lo.z);
    EXPECT_EQ(o->hi.y, a.hi.y);
    EXPECT_EQ(o->hi.x, a.hi.x);
  }
}

TEST(ModelMedia, HorseClipsTimeTheirCuesAndJoin) {
  const char* names[] = {"horse_loop.ESA",    "horse_tail.ESA",        "horse_leg.ESA",        "horse_head.ESA",
                         "horse_tailhl_in.ESA", "horse_tailhl_loop.ESA", "horse_tailhl_out.ESA", "horse.ESA"};
  std::vector<AnimationClip> c(8);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(LoadClip(names[i], 29, &c[i])) << names[i];
    ExpectKeyLayout(c[i], names[i]);
  }
  // Cues (ms) must fall inside the clip with their 50 ms window.
  EXPECT_GT(c[2].duration, 550);
  EXPECT_GT(c[3].duration, 1933.3334 + 50);
  // Clips 0-3 and the ends of 4 and 6 stand; 4 ends, 5 starts and ends, 6 starts grazing.
  const double tol = 0.01;
  for (int i : {0, 1, 2, 3, 4}) EXPECT_LT(PoseGap(c[i], 0, c[0], 0), tol) << names[i];
  for (int i : {0, 1, 2, 3, 6}) EXPECT_LT(PoseGap(c[i], Last(c[i]), c[0], 0), tol) << names[i];
  EXPECT_LT(PoseGap(c[4], Last(c[4]), c[5], 0), tol);
  EXPECT_LT(PoseGap(c[5], Last(c[5]), c[5], 0), tol);
  EXPECT_LT(PoseGap(c[5], Last(c[5]), c[6], 0), tol);
  // Grazing really lowers the head: the head bone (4) drops by more than 40.
  EXPECT_LT(c[5].tracks[4].positions[0].y, c[0].tracks[4].positions[0].y - 40);
}

TEST(ModelMedia, HorseBindPoseIsTheStandingPose) {
  // The standing pose skins every vertex onto its stored position.
  ModelFileData m;
  Box box;
  AnimationClip c;
  ASSERT_TRUE(LoadModel("horse.EMD", &m, &box));
  ASSERT_TRUE(LoadClip("horse_loop.ESA", 29, &c));
  double worst = 0;
  for (const ModelMesh& me : m.meshes)
    for (const MeshVertex& v : me.vertices) {
      if (v.weights.empty()) continue;
      const Float3 p = SkinAtKey(v, c, 0);
      worst = std::max({worst, std::fabs(double(p.x) - v.position.x), std::fabs(double(p.y) - v.position.y),
                        std::fabs(double(p.z) - v.position.z)});
    }
  EXPECT_LT(worst, 0.01);
}

// The horse stands on its hooves and grazes with its lips on the ground
// (model y 0 is the ground).
TEST(ModelMedia, HorseHoovesAndLipsMeetTheGround) {
  ModelFileData m;
  Box box;
  AnimationClip stand, graze;
  ASSERT_TRUE(LoadModel("horse.EMD", &m, &box));
  ASSERT_TRUE(LoadClip("horse_loop.ESA", int(m.bones.size()), &stand));
  ASSERT_TRUE(LoadClip("horse_tailhl_loop.ESA", int(m.bones.size()), &graze));
  auto lowest = [&](const AnimationClip& c, size_t k, const std::string& boneSuffix) {
    double y = 1e30;
    for (const ModelMesh& me : m.meshes)
      for (const MeshVertex& v : me.vertices) {
        if (v.weights.empty()) continue;
        const std::string bone = m.bones[v.weights[0].bone].name;
        if (bone.size() < boneSuffix.size() || bone.compare(bone.size() - boneSuffix.size(), boneSuffix.size(), boneSuffix) != 0)
          continue;
        y = std::min(y, double(SkinAtKey(v, c, k).y));
      }
    return y;
  };
  for (const char* leg : {"fl_pastern", "fr_pastern", "hl_pastern", "hr_pastern"}) {
    EXPECT_NEAR(lowest(stand, 0, leg), 0.0, 0.15) << leg;
  }
  for (size_t k = 0; k < graze.tracks[0].positions.size(); k += 8) {
    double lips = lowest(graze, k, "head");
    EXPECT_GT(lips, -0.5) << "key " << k;
    EXPECT_LT(lips, 2.5) << "key " << k;
  }
}

TEST(ModelMedia, CrowClipsTimeTheirCuesJoinAndStayInTheirBox) {
  ModelFileData m;
  Box box;
  ASSERT_TRUE(LoadModel("crow.EMD", &m, &box));
  // The crows' own mesh carries the whole box, so culling never loses a flight.
  for (const ModelMesh& me : m.meshes) {
    float hiY = -1e30f, loX = 1e30f;
    for (const MeshVertex& v : me.vertices) {
      hiY = std::max(hiY, v.position.y);
      loX = std::min(loX, v.position.x);
    }
    EXPECT_EQ(hiY, box.hi.y);
    EXPECT_EQ(loX, box.lo.x);
  }
  const char* names[] = {"crow1.ESA", "crow2.ESA", "crow3.ESA", "crow4.ESA", "crow5.ESA", "crow6.ESA", "crow.ESA"};
  std::vector<AnimationClip> c(7);
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(LoadClip(names[i], 118, &c[i])) << names[i];
    ExpectKeyLayout(c[i], names[i]);
  }
  EXPECT_GT(c[0].duration, 4666.6665 + 50);
  EXPECT_GT(c[1].duration, 1233.3334 + 50);
  EXPECT_GT(c[5].duration, 5266.6665 + 50);
  // Clip 0 lands in the perched pose that clips 1-4 start and end in and clip 5 leaves.
  const double tol = 0.01;
  for (int i = 1; i <= 4; ++i) {
    EXPECT_LT(PoseGap(c[0], Last(c[0]), c[i], 0), tol) << names[i];
    EXPECT_LT(PoseGap(c[i], Last(c[i]), c[i], 0), tol) << names[i];
  }
  EXPECT_LT(PoseGap(c[0], Last(c[0]), c[5], 0), tol);
  // Every bone of every key stays inside the box (the box is 164.8 high).
  for (const AnimationClip& clip : c)
    for (const BoneTrack& t : clip.tracks)
      for (const PositionKey& k : t.positions) {
        EXPECT_GE(k.y, box.lo.y);
        EXPECT_LE(k.y, box.hi.y);
        EXPECT_GE(k.x, box.lo.x);
        EXPECT_LE(k.x, box.hi.x);
        EXPECT_GE(k.z, box.lo.z);
        EXPECT_LE(k.z, box.hi.z);
      }
  // The birds arrive from afar and leave again: the body bone travels far.
  double travel = std::fabs(c[0].tracks[0].positions.back().x - c[0].tracks[0].positions[0].x) +
                std::fabs(c[0].tracks[0].positions.back().z - c[0].tracks[0].positions[0].z);
  EXPECT_GT(travel, 200);
}

// The birds perch on the hilt and fly round it: no part of them may pass
// through the grip, the pommel, the blade or the guard, at any key of any clip.
TEST(ModelMedia, CrowsKeepClearOfTheHilt) {
  ModelFileData m;
  Box box;
  ASSERT_TRUE(LoadModel("crow.EMD", &m, &box));
  // The scene's placement of the crows (box centred on the model's origin, fit scale 1).
  const double c = -0.98643, s = 0.164187, px = 222.475, py = 60.8652, pz = 62.9201;
  const double ax = 228.3, az = 64.2;  // the sword's axis
  struct Solid {
    const char* name;
    std::function<bool(double x, double y, double z)> inside;
  } solids[] = {
      {"grip", [&](double x, double y, double z) { return std::hypot(x - ax, z - az) < 1.5 && y > 85.8 && y < 99.7; }},
      {"pommel", [&](double x, double y, double z) {
         return std::hypot(x - ax, y - 103.8) < 2.9 && std::fabs(z - az) < 1.1;
       }},
      {"blade", [&](double x, double y, double z) {
         return std::fabs(x - ax) < 4.2 && std::fabs(z - az) < 0.8 && y > 52 && y < 82.4;
       }},
      // The guard's bar along x, a little inside its surface (toes grip round it).
      {"guard", [&](double x, double y, double z) {
         const double e = std::fabs(x - ax) / 13.0;
         if (e > 0.96) return false;
         const double centre = 83.8 - 1.4 * std::pow(e, 2.5), halfHeight = 1.25 + 0.35 * (1 - e) * (1 - e) - 0.15,
                      halfDepth = 1.0 + 0.8 * (1 - e) * (1 - e) - 0.15;
         return std::fabs(y - centre) < halfHeight && std::fabs(z - az) < halfDepth;
       }},
  };
  const char* names[] = {"crow1.ESA", "crow2.ESA", "crow3.ESA", "crow4.ESA", "crow5.ESA", "crow6.ESA"};
  for (const char* name : names) {
    AnimationClip clip;
    ASSERT_TRUE(LoadClip(name, int(m.bones.size()), &clip)) << name;
    for (size_t k = 0; k < clip.tracks[0].positions.size(); ++k) {
      int hits[4] = {0, 0, 0, 0};
      for (const ModelMesh& me : m.meshes)
        for (const MeshVertex& v : me.vertices) {
          if (v.weights.empty()) continue;
          const Float3 p = SkinAtKey(v, clip, k);
          const double x = p.x * c + p.z * s + px, y = p.y + py, z = -p.x * s + p.z * c + pz;
          for (int i = 0; i < 4; ++i) hits[i] += solids[i].inside(x, y, z);
        }
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(hits[i], 0) << name << " at " << clip.tracks[0].positions[k].time << " ms: " << solids[i].name;
    }
  }
}

}  // namespace
