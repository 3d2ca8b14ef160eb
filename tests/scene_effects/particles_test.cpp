// Particle emission, travel, growth and fade against values worked out from
// the particle rules, with the scene's random source seeded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "portable/ParticleSimulation.h"
#include "portable/SceneRandom.h"

namespace {

uint32_t Grey(uint32_t colour) { return colour & 0xFF; }

TEST(Particles, ConstructedSlotsAreFreeWhereverTheObjectLives) {
  alignas(ParticleSimulation) unsigned char storage[sizeof(ParticleSimulation)];
  std::memset(storage, 0xA5, sizeof storage);
  auto* sim = new (storage) ParticleSimulation;
  for (const Particle& p : sim->particles) ASSERT_EQ(p.alive, 0);
  sim->~ParticleSimulation();
}

TEST(Particles, EmitTakesTheFirstFreeSlotAndDropsWhenFull) {
  auto sim = std::make_unique<ParticleSimulation>();
  for (int i = 0; i < ParticleSimulation::kMaxParticles; ++i)
    ASSERT_TRUE(sim->Emit(float(i), 0, 0, 0, -1, 0, 1, 1, 1, 10, 255, 5));
  EXPECT_FALSE(sim->Emit(-1, 0, 0, 0, -1, 0, 1, 1, 1, 10, 255, 5));
  sim->particles[7].alive = 0;
  ASSERT_TRUE(sim->Emit(99, 1, 2, 0, -1, 0, 1, 1, 1, 10, 255, 5));
  EXPECT_EQ(sim->particles[7].position, Vec3(99, 1, 2));
  EXPECT_EQ(sim->particles[7].age, 0.0f);
  EXPECT_EQ(sim->particles[8].position.x, 8.0f);
}

TEST(Particles, EmitRefusesALifeThatIsNotPositive) {
  for (float life : {0.0f, -3.0f, std::nanf("")}) {
    auto sim = std::make_unique<ParticleSimulation>();
    EXPECT_FALSE(sim->Emit(0, 0, 0, 0, -1, 0, 1, 1, 1, life, 255, 0)) << life;
    for (const Particle& p : sim->particles) ASSERT_EQ(p.alive, 0);
  }
}

TEST(Particles, FallsAgesFadesAndDiesAtTheEndOfItsLife) {
  auto sim = std::make_unique<ParticleSimulation>();
  sim->WriteTemplate();
  // Life 8 steps, fading from age 6; opacity 200; half-size 2 shrinking to 1.
  ASSERT_TRUE(sim->Emit(10, 100, 30, 0.25f, -1, 0, 2, 2, 1, 8, 200, 6));
  LitVertexData v[6 * ParticleSimulation::kMaxParticles];
  struct Row {
    int updates;       // of 0.5 steps
    float size;        // half-size
    uint32_t grey;     // colour byte with alphaFactor 1
    uint32_t greyHalf; // with alphaFactor 0.5
  };
  const Row rows[] = {
      {0, 2.0f, 200, 100},   // fresh
      {8, 1.5f, 200, 100},   // age 4
      {12, 1.25f, 200, 100}, // age 6 = fadeStart: still full
      {14, 1.125f, 100, 50}, // age 7: 200 x 1/2
      {15, 1.0625f, 50, 25}, // age 7.5: 200 x 0.5/2
      {16, 1.0f, 0, 0},      // age 8 = life: alive, opacity 0
  };
  int done = 0;
  for (const Row& r : rows) {
    for (; done < r.updates; ++done) sim->Update(0.5f);
    const Particle& p = sim->particles[0];
    ASSERT_EQ(p.alive, 1) << r.updates;
    const float steps = 0.5f * r.updates;
    EXPECT_FLOAT_EQ(p.position.x, 10 + steps * 0.25f * 2);
    EXPECT_FLOAT_EQ(p.position.y, 100 - steps * 2);
    EXPECT_FLOAT_EQ(p.age, steps);
    ASSERT_EQ(sim->FillSprites(0, 0, 1, v, 3000), 1);
    EXPECT_FLOAT_EQ(p.size, r.size) << r.updates;
    EXPECT_EQ(v[0].colour, Grey(v[0].colour) * 0x01010101u);
    EXPECT_EQ(Grey(v[0].colour), r.grey) << r.updates;
    sim->FillSprites(0, 0, 0.5f, v, 3000);
    EXPECT_EQ(Grey(v[0].colour), r.greyHalf) << r.updates;
    sim->FillSprites(0, 0, 0, v, 3000);
    EXPECT_EQ(v[0].colour, 0u) << r.updates;
  }
  sim->Update(0.5f);
  EXPECT_EQ(sim->particles[0].alive, 0);
  EXPECT_EQ(sim->FillSprites(0, 0, 1, v, 3000), 0);
  EXPECT_EQ(sim->liveCount, 0);
}

TEST(Particles, SpritesFaceTheCamera) {
  auto sim = std::make_unique<ParticleSimulation>();
  sim->WriteTemplate();
  ASSERT_TRUE(sim->Emit(10, 20, 30, 0, 0, 0, 0, 1.5f, 1.5f, 10, 255, 5));
  LitVertexData v[6];
  // Yaw 0, pitch 0 looks along +x: the quad lies in the y-z plane, x across
  // the screen going to -z, its corner (-1, -1) at (0, -1.5, +1.5) from the centre.
  ASSERT_EQ(sim->FillSprites(0, 0, 1, v, 6), 1);
  EXPECT_NEAR(v[0].x, 10, 1e-5);
  EXPECT_NEAR(v[0].y, 18.5, 1e-5);
  EXPECT_NEAR(v[0].z, 31.5, 1e-5);
  EXPECT_NEAR(v[3].y, 21.5, 1e-5);
  EXPECT_NEAR(v[3].z, 28.5, 1e-5);
  EXPECT_EQ(v[0].u, 0.0f);
  EXPECT_EQ(v[0].v, 1.0f);
  EXPECT_EQ(v[3].u, 1.0f);
  EXPECT_EQ(v[3].v, 0.0f);

  // For any camera the quad's sides are perpendicular to the view direction
  // (cos yaw cos pitch, sin pitch, sin yaw cos pitch) and to each other, the
  // quad's x to the right of the screen and its y up (right x up = forward).
  const float yaws[] = {0, 37, 90, 181, 300}, pitches[] = {-60, -10, 0, 25, 80};
  for (float yaw : yaws)
    for (float pitch : pitches) {
      float m[16];
      CameraFacingRows(m, yaw, pitch, 1, 1);
      const double y = yaw * 0.017453292, p = pitch * 0.017453292;
      const Vec3 view(float(std::cos(y) * std::cos(p)), float(std::sin(p)), float(std::sin(y) * std::cos(p)));
      const Vec3 right(m[0], m[1], m[2]), up(m[4], m[5], m[6]);
      EXPECT_NEAR(Dot(right, view), 0, 1e-5);
      EXPECT_NEAR(Dot(up, view), 0, 1e-5);
      EXPECT_NEAR(Dot(right, up), 0, 1e-5);
      EXPECT_NEAR(Length(right), 1, 1e-5);
      EXPECT_NEAR(Length(up), 1, 1e-5);
      EXPECT_NEAR(Dot(Cross(right, up), view), 1, 1e-5) << yaw << " " << pitch;
      for (int i = 8; i < 15; ++i) EXPECT_EQ(m[i], 0.0f);
      EXPECT_EQ(m[15], 1.0f);
    }
}

// The scene's emission: one particle every 1.25 steps at most, on a ring of
// radius 15 round the beam axis at height 274.5, falling 1 unit per step.
TEST(Particles, TheScenesEmissionKeepsAboutTwoHundredAliveInTheBeam) {
  SceneSrand(12345);
  auto sim = std::make_unique<ParticleSimulation>();
  float accumulator = 0;
  const float step = 16.0f * 0.01f;
  for (int frame = 0; frame < 3000; ++frame) {
    accumulator += step;
    if (accumulator > 1.25f) {
      const float a = 360 * RandomUnit() * 0.017453292f;
      const float life = 260 + 32 * RandomUnit();
      const float w = 0.05f + 1.25f * RandomUnit();
      const float dx = (RandomUnit() - 0.5f) * 0.15f;
      const float dz = (RandomUnit() - 0.5f) * 0.15f;
      sim->Emit(225.4f + 15 * std::cos(a), 274.5f, 55.4f + 15 * std::sin(a), dx, -1, dz, 1, w, 0.5f * w, life, 255,
                0.75f * life);
      accumulator = 0;
    }
    sim->Update(step);
  }
  int alive = 0;
  for (const Particle& p : sim->particles) {
    if (!p.alive) continue;
    ++alive;
    const float r = std::hypot(p.position.x - 225.4f, p.position.z - 55.4f);
    EXPECT_LT(r, 15 + 0.075f * std::sqrt(2.0f) * 292 + 0.01f);
    EXPECT_LE(p.position.y, 274.5f);
    EXPECT_GT(p.position.y, 274.5f - 292.2f);
  }
  // One emission per 8 frames of 16 ms (1.28 steps), lives of 260 to 292 steps.
  EXPECT_GE(alive, 195);
  EXPECT_LE(alive, 230);
}

}  // namespace
