// The beam's slabs: lives, respawns, texture columns, geometry and brightness
// against values worked out from the beam's rules, with the scene's random
// source seeded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>

#include "portable/LightBeamSimulation.h"
#include "portable/SceneRandom.h"

namespace {

struct Columns {
  float uA, uB;
};
Columns ColumnsOf(int pick) {
  static const Columns kColumns[3] = {{0.01f, 0.5f}, {0.5f, 0.99f}, {0.01f, 0.99f}};
  return kColumns[pick];
}

TEST(LightBeam, ConstructedSlabsAreDeadWhereverTheObjectLives) {
  alignas(LightBeamSimulation) unsigned char storage[sizeof(LightBeamSimulation)];
  std::memset(storage, 0xA5, sizeof storage);
  auto* beam = new (storage) LightBeamSimulation;
  for (const LightBeamSlab& s : beam->slabs) {
    EXPECT_EQ(s.alive, 0);
    EXPECT_EQ(s.vertexBufferId, -1);
  }
  EXPECT_EQ(beam->respawn, 0);
  beam->~LightBeamSimulation();
}

TEST(LightBeam, SpawnAllDrawsALifeThenTheColumnsForEachSlab) {
  SceneSrand(2024);
  float lives[10];
  Columns columns[10];
  for (int i = 0; i < 10; ++i) {
    lives[i] = 50 * RandomUnit();
    columns[i] = ColumnsOf(RandomPick(3));
  }
  SceneSrand(2024);
  LightBeamSimulation beam;
  beam.SpawnAll();
  EXPECT_EQ(beam.respawn, 1);
  EXPECT_EQ(beam.liveCount, 10);
  for (int i = 0; i < 10; ++i) {
    const LightBeamSlab& s = beam.slabs[i];
    EXPECT_EQ(s.alive, 1);
    EXPECT_EQ(s.angle, 36.0f * i);
    EXPECT_EQ(s.life, lives[i]);
    EXPECT_EQ(s.remaining, lives[i]);
    EXPECT_EQ(s.uA, columns[i].uA);
    EXPECT_EQ(s.uB, columns[i].uB);
    EXPECT_EQ(s.top, 374.5f);
  }
}

TEST(LightBeam, GreyRisesToThePeakAtHalfLifeAndFalls) {
  struct Row {
    float life, remaining, factor;
    int grey;
  };
  const Row rows[] = {
      {40, 40, 1, 0},   {40, 30, 1, 27},  {40, 20.5f, 1, 53}, {40, 20, 1, 55},  // half: falling side, peak
      {40, 10, 1, 27},  {40, 0, 1, 0},    {40, 20, 0.5f, 27}, {40, 20, 0, 0},
      {0, 0, 1, 0},     {-2, -1, 1, 0},  // a life of 0 or less draws black
  };
  for (const Row& r : rows) {
    LightBeamSlab s;
    s.life = r.life;
    s.remaining = r.remaining;
    EXPECT_EQ(LightBeamSimulation::GreyLevel(s, r.factor), r.grey) << r.life << " " << r.remaining << " " << r.factor;
  }
}

TEST(LightBeam, ASlabIsSpawnedAgainOnlyBelowZeroAndDropsTheOvershoot) {
  SceneSrand(7);
  LightBeamSimulation beam;
  beam.SpawnAll();
  for (LightBeamSlab& s : beam.slabs) {
    s.life = 10;
    s.remaining = 10;
    s.geometryPending = 0;
  }
  beam.slabs[3].remaining = 4;
  beam.Age(4);  // slab 3 reaches exactly 0
  EXPECT_EQ(beam.slabs[3].remaining, 0.0f);
  EXPECT_EQ(beam.slabs[3].geometryPending, 0);

  // A step longer than any remaining life takes every slab below 0: each is
  // spawned once, in index order, with a life draw and then a column draw.
  const uint32_t state = SceneRandomState();
  float lives[10];
  Columns columns[10];
  for (int i = 0; i < 10; ++i) {
    lives[i] = 30 + 20 * RandomUnit();
    columns[i] = ColumnsOf(RandomPick(3));
  }
  SceneSrand(state);
  beam.Age(25);
  for (int i = 0; i < 10; ++i) {
    const LightBeamSlab& s = beam.slabs[i];
    EXPECT_EQ(s.life, lives[i]) << i;
    EXPECT_EQ(s.remaining, lives[i]) << i;  // the overshoot is not carried
    EXPECT_EQ(s.uA, columns[i].uA) << i;
    EXPECT_EQ(s.uB, columns[i].uB) << i;
    EXPECT_EQ(s.top, 370.5f) << i;
    EXPECT_EQ(s.angle, 36.0f * i) << i;
    EXPECT_EQ(s.geometryPending, 1) << i;
  }
  EXPECT_EQ(beam.liveCount, 10);

  // Without respawn a slab dies instead.
  beam.respawn = 0;
  beam.slabs[5].remaining = 0.5f;
  beam.Age(1);
  EXPECT_EQ(beam.slabs[5].alive, 0);
  EXPECT_EQ(beam.liveCount, 9);
}

TEST(LightBeam, SlabGeometryIsATrapezoidTurnedByTheDividedAngle) {
  for (int i : {0, 1, 7}) {
    LightBeamSlab s;
    s.angle = 36.0f * i;
    s.top = 374.5f;
    s.uA = 0.5f;
    s.uB = 0.99f;
    LitVertexData v[4];
    LightBeamSimulation::SlabVertices(s, v);
    const double t = (36.0 * i + 90.0) / 0.017453292;
    const double ex = std::cos(t), ez = std::sin(t);
    const double half[4] = {30, -30, 42, -42};
    for (int k = 0; k < 4; ++k) {
      // Float trigonometry of an angle of some 5000 to 20000 radians.
      EXPECT_NEAR(v[k].x, 225.4 + half[k] * ex, 0.2) << i << " " << k;
      EXPECT_NEAR(v[k].z, 55.4 + half[k] * ez, 0.2) << i << " " << k;
      EXPECT_EQ(v[k].y, k < 2 ? 374.5f : 50.5f);
      EXPECT_EQ(v[k].u, k % 2 ? 0.99f : 0.5f);
      EXPECT_EQ(v[k].v, k < 2 ? 0.01f : 0.99f);
      EXPECT_EQ(v[k].colour, 0xFFFFFFFFu);
    }
    // Width 60 at the top, 84 at the foot, centred on the axis.
    EXPECT_NEAR(std::hypot(v[0].x - v[1].x, v[0].z - v[1].z), 60, 1e-3);
    EXPECT_NEAR(std::hypot(v[2].x - v[3].x, v[2].z - v[3].z), 84, 1e-3);
    EXPECT_NEAR((v[2].x + v[3].x) / 2, 225.4, 1e-4);
  }
}

}  // namespace
