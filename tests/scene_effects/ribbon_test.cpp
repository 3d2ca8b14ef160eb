// The cloth ribbons: springs of the grid, one explicit step, the wind's gusts
// and kicks and the capped cloth step, against values worked out from the
// cloth rules, with the scene's random source seeded.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "portable/RibbonCloth.h"
#include "portable/SceneRandom.h"

namespace {

const Vec3 kOrigin(228.3f, 88.55f, 60.87f), kStep(0, -0.125f, -0.8f);

// A scene ribbon: 32 x 16, pinned along column 0.
std::unique_ptr<RibbonCloth> SceneRibbon() {
  auto r = std::make_unique<RibbonCloth>();
  EXPECT_TRUE(r->Build(32, 16, kOrigin, kStep));
  for (int i = 0; i < 16; ++i) r->particles[i * 32].fixed = 1;
  return r;
}

TEST(Ribbon, SpringsReachEveryNeighbourAtDistanceOneAndTwo) {
  auto r = SceneRibbon();
  EXPECT_EQ(r->particleCount, 512);
  int total = 0;
  for (int index = 0; index < r->particleCount; ++index) {
    const RibbonParticle& p = r->particles[index];
    total += p.springCount;
    for (int s = 0; s < p.springCount; ++s) {
      const RibbonSpring& spring = p.springs[s];
      ASSERT_GE(spring.neighbour, 0);
      ASSERT_LT(spring.neighbour, r->particleCount);
      const int dr = spring.neighbour / 32 - index / 32, dc = spring.neighbour % 32 - index % 32;
      // Eight directions at distance 1 or 2: offsets that are 0 or equal in size.
      ASSERT_TRUE((dr == 0 || dc == 0 || std::abs(dr) == std::abs(dc)) && std::max(std::abs(dr), std::abs(dc)) <= 2 &&
                  (dr != 0 || dc != 0));
      EXPECT_FLOAT_EQ(spring.restLength, Length(r->particles[spring.neighbour].position - p.position));
      // Every spring has its twin on the neighbour.
      const RibbonParticle& n = r->particles[spring.neighbour];
      bool twin = false;
      for (int t = 0; t < n.springCount; ++t) twin |= n.springs[t].neighbour == index;
      EXPECT_TRUE(twin) << index << " -> " << spring.neighbour;
    }
  }
  EXPECT_EQ(total, 7348);
  EXPECT_EQ(r->particles[0].springCount, 6);            // corner
  EXPECT_EQ(r->particles[5 * 32 + 10].springCount, 16);  // interior
  EXPECT_EQ(r->particles[5 * 32 + 1].springCount, 13);   // column 1: 8 + 5
  EXPECT_EQ(r->particles[15 * 32 + 31].springCount, 6);  // far corner
  EXPECT_EQ(r->VertexCount(), 31 * 15 * 6);
}

TEST(Ribbon, GridsBelowFourByFourAreRefused) {
  const int sizes[][2] = {{3, 16}, {32, 3}, {0, 0}, {-4, 8}, {1, 1}};
  for (const auto& s : sizes) {
    RibbonCloth r;
    EXPECT_FALSE(r.Build(s[0], s[1], kOrigin, kStep)) << s[0] << " x " << s[1];
    EXPECT_EQ(r.particleCount, 0);
    EXPECT_EQ(r.VertexCount(), 0);
    r.Step(0.0125f);  // an empty ribbon steps and writes nothing
  }
  RibbonCloth smallest;
  ASSERT_TRUE(smallest.Build(4, 4, kOrigin, kStep));
  for (const RibbonParticle& p : smallest.particles)
    for (int s = 0; s < p.springCount; ++s) ASSERT_LT(p.springs[s].neighbour, 16);
  // The wind's kicks reach up to index 290: on a ribbon of 16 they are skipped.
  RibbonCloth other;
  ASSERT_TRUE(other.Build(4, 4, kOrigin, kStep));
  GustActive = 1;
  GustTimer = 50;
  SceneSrand(3);
  ApplyRibbonWind(smallest, other, 0.16f);
}

TEST(Ribbon, AtRestOnlyGravityMovesTheFreeParticles) {
  auto r = SceneRibbon();
  const float dt = 0.0125f;
  r->Step(dt);
  for (int index = 0; index < 512; ++index) {
    const RibbonParticle& p = r->particles[index];
    const Vec3 start(kOrigin.x, kOrigin.y + (index / 32) * kStep.y, kOrigin.z + (index % 32) * kStep.z);
    if (p.fixed) {
      EXPECT_EQ(p.position, start);
      EXPECT_EQ(p.velocity, Vec3());
      continue;
    }
    EXPECT_NEAR(p.velocity.x, 0, 1e-6);
    EXPECT_NEAR(p.velocity.y, -5 * dt, 1e-5);
    EXPECT_NEAR(p.velocity.z, 0, 1e-6);
    EXPECT_NEAR(p.position.y - start.y, -5 * dt * dt, 1e-5);
  }
}

TEST(Ribbon, ASpringStepPullsAStretchedParticleBack) {
  // 4 x 4 grid on a unit lattice (row i at y = i, column j at z = j), every
  // particle fixed but the corner (0, 0), which is moved to z = -0.5 and has
  // velocity (1, 0, 0).
  RibbonCloth r;
  ASSERT_TRUE(r.Build(4, 4, Vec3(0, 0, 0), Vec3(0, 1, 1)));
  for (RibbonParticle& p : r.particles) p.fixed = 1;
  RibbonParticle& corner = r.particles[0];
  corner.fixed = 0;
  corner.position = Vec3(0, 0, -0.5f);
  corner.velocity = Vec3(1, 0, 0);
  const double dt = 0.25;
  // Neighbours (y, z) and rest lengths: (0, 1) 1, (1, 1) sqrt 2, (1, 0) 1,
  // (0, 2) 2, (2, 2) sqrt 8, (2, 0) 2.
  const double nb[6][3] = {{0, 1, 1}, {1, 1, std::sqrt(2.0)}, {1, 0, 1}, {0, 2, 2}, {2, 2, std::sqrt(8.0)}, {2, 0, 2}};
  double v[3] = {std::pow(0.5, dt), 0, 0};
  for (const auto& n : nb) {
    const double d[3] = {0, n[0], n[1] + 0.5};
    const double len = std::sqrt(d[1] * d[1] + d[2] * d[2]);
    for (int c = 0; c < 3; ++c) v[c] += dt * 350 * 3.0 * ((len - n[2]) / len) * d[c];
  }
  v[1] += dt * -5;
  r.Step(float(dt));
  EXPECT_NEAR(corner.velocity.x, v[0], 1e-4);
  EXPECT_NEAR(corner.velocity.y, v[1], 1e-3);
  EXPECT_NEAR(corner.velocity.z, v[2], 1e-3);
  EXPECT_NEAR(corner.position.x, dt * v[0], 1e-4);
  EXPECT_NEAR(corner.position.y, dt * v[1], 1e-3);
  EXPECT_NEAR(corner.position.z, -0.5 + dt * v[2], 1e-3);
  EXPECT_GT(corner.velocity.z, 0);  // pulled back toward the grid
}

TEST(Ribbon, ParticlesInOnePlacePullInNoDirection) {
  RibbonCloth r;
  ASSERT_TRUE(r.Build(4, 4, Vec3(1, 2, 3), Vec3(0, 0, 0)));
  r.Step(0.0125f);
  for (const RibbonParticle& p : r.particles) {
    EXPECT_EQ(p.velocity, Vec3(0, -5 * 0.0125f, 0));
    ASSERT_TRUE(std::isfinite(p.position.y));
  }
}

TEST(Ribbon, GustsToggleWithNewTimers) {
  struct Row {
    unsigned char active;
    float timer, step;
  };
  for (const Row& row : {Row{1, 0.5f, 1.0f}, Row{0, 0.5f, 1.0f}, Row{1, 3.0f, 1.0f}}) {
    auto a = SceneRibbon(), b = SceneRibbon();
    SceneSrand(99);
    const float r1 = RandomUnit(), r2 = RandomUnit();
    SceneSrand(99);
    GustActive = row.active;
    GustTimer = row.timer;
    ApplyRibbonWind(*a, *b, row.step);
    if (row.timer - row.step >= 0) {
      EXPECT_EQ(GustActive, row.active);
      EXPECT_FLOAT_EQ(GustTimer, row.timer - row.step);
    } else if (row.active) {  // turns off: 40 to 100, the remainder dropped
      EXPECT_EQ(GustActive, 0);
      EXPECT_FLOAT_EQ(GustTimer, 35 + 35 * r1 + 5 + 25 * r2);
    } else {  // turns on: 35 to 70
      EXPECT_EQ(GustActive, 1);
      EXPECT_FLOAT_EQ(GustTimer, 35 + 35 * r1);
    }
  }
}

// The kicks of one ribbon as the wind rules give them: n = trunc(30 + 20 r)
// kicks, each a = 2 + trunc(30 r), b = trunc(14 r), q = 0.5 + r, onto the
// nine particles (a + j) + 16 (b + k).
std::vector<Vec3> ExpectedKicks(float step, float direction, bool weak, const RibbonCloth& ribbon) {
  std::vector<Vec3> v(512);
  const int n = int(30 + 20 * RandomUnit());
  for (int i = 0; i < n; ++i) {
    const int a = 2 + int(30 * RandomUnit());
    const int b = int(14 * RandomUnit());
    float q = 0.5f + RandomUnit();
    if (weak) q *= 0.05f;
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) {
        const int index = a + j + 16 * (b + k);
        if (!ribbon.particles[index].fixed)
          v[index] += Vec3(std::sin(direction) * step * q, 0.5f * step * q, std::cos(direction) * step * q);
      }
  }
  return v;
}

TEST(Ribbon, KicksPushBothRibbonsApartAndAreWeakBetweenGusts) {
  struct Row {
    unsigned char active;
    float timer;
    bool weakA, weakB;
  };
  for (const Row& row : {Row{1, 50, false, false}, Row{1, 4.5f, false, true}, Row{0, 50, true, true}}) {
    auto a = SceneRibbon(), b = SceneRibbon();
    const float step = 0.16f;
    SceneSrand(4242);
    const std::vector<Vec3> ka = ExpectedKicks(step, 2.7052603f, row.weakA, *a);
    const std::vector<Vec3> kb = ExpectedKicks(step, 3.4033920f, row.weakB, *b);
    SceneSrand(4242);
    GustActive = row.active;
    GustTimer = row.timer + step;
    EXPECT_FLOAT_EQ(ApplyRibbonWind(*a, *b, step), 0.0125f);
    float highest = 0;
    for (int i = 0; i < 512; ++i) {
      EXPECT_NEAR(a->particles[i].velocity.x, ka[i].x, 1e-5) << i;
      EXPECT_NEAR(a->particles[i].velocity.y, ka[i].y, 1e-5) << i;
      EXPECT_NEAR(a->particles[i].velocity.z, ka[i].z, 1e-5) << i;
      EXPECT_NEAR(b->particles[i].velocity.x, kb[i].x, 1e-5) << i;
      EXPECT_NEAR(b->particles[i].velocity.z, kb[i].z, 1e-5) << i;
      if (i > 290) EXPECT_EQ(a->particles[i].velocity, Vec3());
      if (i % 32 == 0) EXPECT_EQ(a->particles[i].velocity, Vec3());
      highest = std::max(highest, a->particles[i].velocity.y);
    }
    // A pushes toward +x, B toward -x; a strong kick's q is 0.5 to 1.5.
    EXPECT_GT(highest, 0);
    if (!row.weakA) EXPECT_GT(highest, 0.5f * step * 0.5f);
    else EXPECT_LE(highest, 0.5f * step * 1.5f * 0.05f * 9);
  }
}

TEST(Ribbon, TheClothStepIsThreeFrameStepsCappedAtAnEightieth) {
  auto a = SceneRibbon(), b = SceneRibbon();
  for (const auto& c : {std::pair<float, float>{0.001f, 0.003f}, {0.004f, 0.012f}, {0.16f, 0.0125f}, {5.0f, 0.0125f}}) {
    GustActive = 1;
    GustTimer = 50;
    EXPECT_FLOAT_EQ(ApplyRibbonWind(*a, *b, c.first), c.second) << c.first;
  }
}

TEST(Ribbon, TheScenesRibbonsStayWholeAndKeepMovingInTheWind) {
  // Three minutes of 16 ms frames: the cloth stays finite and near its pin,
  // its springs within a few times their rest length, and it keeps moving.
  auto a = SceneRibbon(), b = SceneRibbon();
  SceneSrand(5);
  GustActive = 1;
  GustTimer = 50;
  const float step = 0.16f;
  Vec3 last[2];
  float moved = 0;
  for (int frame = 0; frame < 11250; ++frame) {
    const float s = ApplyRibbonWind(*a, *b, step);
    a->Step(s);
    b->Step(s);
    if (frame % 1000 == 999) {
      const Vec3 tip[2] = {a->particles[8 * 32 + 31].position, b->particles[8 * 32 + 31].position};
      if (frame > 999) moved = std::max({moved, Length(tip[0] - last[0]), Length(tip[1] - last[1])});
      last[0] = tip[0];
      last[1] = tip[1];
    }
  }
  for (const RibbonCloth* r : {a.get(), b.get()}) {
    for (const RibbonParticle& p : r->particles) {
      ASSERT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.position.z));
      EXPECT_LT(Length(p.position - kOrigin), 40.0f);
      for (int s = 0; s < p.springCount; ++s) {
        const float len = Length(r->particles[p.springs[s].neighbour].position - p.position);
        EXPECT_LT(len, 3 * p.springs[s].restLength);
      }
    }
  }
  EXPECT_GT(moved, 0.5f);
}

}  // namespace
