// The director's arithmetic: the fade's delay, the particle emission round
// the beam and the eye-at-target camera, with the scene's random source.
#include <gtest/gtest.h>

#include <cmath>

#include "portable/SceneRandom.h"
#include "portable/SceneScript.h"

namespace {

// The draws that follow a seed, in order.
std::vector<float> Draws(uint32_t seed, int n) {
  SceneSrand(seed);
  std::vector<float> r;
  for (int i = 0; i < n; ++i) r.push_back(RandomUnit());
  SceneSrand(seed);
  return r;
}

TEST(FadeDelay, TheFadeStandsStillForTwoStepsAfterEveryRestart) {
  std::vector<float> r = Draws(7, 2);
  float accumulator = 0, threshold = 2.0f;
  // The first threshold is 2: the third step restarts the count.
  EXPECT_FALSE(FadeDelayStep(accumulator, threshold, 1));
  EXPECT_FALSE(FadeDelayStep(accumulator, threshold, 1));
  EXPECT_FALSE(FadeDelayStep(accumulator, threshold, 1));
  EXPECT_FLOAT_EQ(accumulator, 0);
  EXPECT_FLOAT_EQ(threshold, 30 + 10 * r[0]);
  // Then two still steps (1 and 2 are not above 2) and moving ones up to the
  // threshold.
  int moving = 0, still = 0, steps = int(threshold);
  for (int i = 0; i < steps; ++i) (FadeDelayStep(accumulator, threshold, 1) ? moving : still)++;
  EXPECT_EQ(still, 2);
  EXPECT_EQ(moving, steps - 2);
  EXPECT_FALSE(FadeDelayStep(accumulator, threshold, 1));  // past the threshold: a restart
  EXPECT_FLOAT_EQ(threshold, 30 + 10 * r[1]);
}

TEST(ParticleEmission, OneParticleAboveAStepAndAQuarterOnTheBeamsRing) {
  std::vector<float> r = Draws(12345, 5);
  float accumulator = 0;
  ParticleEmission p = {};
  EXPECT_FALSE(EmissionStep(accumulator, 1.25f, &p));  // not above 1.25
  uint32_t before = SceneRandomState();
  EXPECT_TRUE(EmissionStep(accumulator, 5.0f, &p));   // one only, the rest dropped
  EXPECT_FLOAT_EQ(accumulator, 0);
  // The five draws, in order: angle, life, size, x drift, z drift.
  float a = 360 * r[0] * 0.017453292f;
  EXPECT_FLOAT_EQ(p.x, 225.4f + 15 * std::cos(a));
  EXPECT_FLOAT_EQ(p.y, 274.5f);
  EXPECT_FLOAT_EQ(p.z, 55.4f + 15 * std::sin(a));
  EXPECT_FLOAT_EQ(p.life, 260 + 32 * r[1]);
  EXPECT_FLOAT_EQ(p.startSize, 0.05f + 1.25f * r[2]);
  EXPECT_FLOAT_EQ(p.endSize, 0.5f * p.startSize);
  EXPECT_FLOAT_EQ(p.dirX, (r[3] - 0.5f) * 0.15f);
  EXPECT_FLOAT_EQ(p.dirY, -1);
  EXPECT_FLOAT_EQ(p.dirZ, (r[4] - 0.5f) * 0.15f);
  EXPECT_FLOAT_EQ(p.speed, 1);
  EXPECT_FLOAT_EQ(p.alpha, 255);
  EXPECT_FLOAT_EQ(p.fadeStart, 0.75f * p.life);
  EXPECT_NE(SceneRandomState(), before);
  // No particle, no draw.
  before = SceneRandomState();
  EXPECT_FALSE(EmissionStep(accumulator, 0.5f, &p));
  EXPECT_EQ(SceneRandomState(), before);
}

TEST(EyeAtTarget, TheEyeAtTheTargetTurnsTowardThePoint) {
  const Vec3 target(100, 50, -20);
  struct Case {
    Vec3 offset;
    float yaw, pitch;
  } cases[] = {
      {{10, 0, 0}, 0, 0},       {{0, 0, 10}, 90, 0},   {{-10, 0, 0}, 180, 0}, {{0, 0, -10}, 270, 0},
      {{10, 0, 10}, 45, 0},     {{-10, 0, -10}, 225, 0}, {{10, 0, -10}, 315, 0},
      {{10, 10, 0}, 0, 45},     {{0, -5, 0}, 0, -90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset.x << " " << c.offset.y << " " << c.offset.z);
    float yaw = -1, pitch = -1;
    ASSERT_TRUE(EyeAtTargetAngles(target + c.offset, target, &yaw, &pitch));
    EXPECT_NEAR(yaw, c.yaw, 1e-3);
    EXPECT_NEAR(pitch, c.pitch, 1e-3);
    // The view built from the angles looks at the point.
    Vec3 d = LookDirection(yaw, pitch), want = c.offset * (1 / Length(c.offset));
    EXPECT_NEAR(d.x, want.x, 1e-5);
    EXPECT_NEAR(d.y, want.y, 1e-5);
    EXPECT_NEAR(d.z, want.z, 1e-5);
  }
  // The point on the target: no direction, the angles stay.
  float yaw = 12, pitch = 3;
  EXPECT_FALSE(EyeAtTargetAngles(target, target, &yaw, &pitch));
  EXPECT_EQ(yaw, 12);
  EXPECT_EQ(pitch, 3);
}

}  // namespace
