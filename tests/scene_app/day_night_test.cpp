// The day/night timeline: the ramps every light, fade and level reads, the
// timer through a whole playlist's night, the ambient volume and the slides.
#include <gtest/gtest.h>

#include "portable/DayNight.h"

namespace {

TEST(DayNight, LevelsAlongTheTimeline) {
  struct Case {
    float t;
    float corona;
    int darkness, spotlight;
    float grass, beam, particles;
    int slide;
  } cases[] = {
      // Day: corona full, nothing of the night.
      {0, 1, 0, 0, 1, 0, 0, 0},
      {1000, 0.8f, 39, 0, 0.75f, 0.25f, 0.5f, 0},
      {1500, 0.7f, 58, 0, 0.625f, 0.375f, 0.75f, 0},
      {3000, 0.4f, 117, 127, 0.25f, 0.75f, 1, 0},
      {4500, 0.1f, 175, 255, 0, 1, 1, 0},
      // From 5000 on: full night.
      {5000, 0, 195, 255, 0, 1, 1, 0},
      {10500, 0, 195, 255, 0, 1, 1, 127},
      {13000, 0, 195, 255, 0, 1, 1, 255},
      {16500, 0, 195, 255, 0, 1, 1, 127},
      {18000, 0, 195, 255, 0, 1, 1, 0},
      {20000, 0, 195, 255, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    NightLevels l = NightLevelsAt(c.t);
    EXPECT_FLOAT_EQ(l.corona, c.corona);
    EXPECT_EQ(l.darknessAlpha, c.darkness);
    EXPECT_EQ(l.spotlightAlpha, c.spotlight);
    EXPECT_FLOAT_EQ(l.grass, c.grass);
    EXPECT_FLOAT_EQ(l.beam, c.beam);
    EXPECT_FLOAT_EQ(l.particles, c.particles);
    EXPECT_EQ(l.slideAlpha, c.slide);
  }
  // The ramp's bounds: 0 at a, 1 from b.
  EXPECT_EQ(CycleRamp(1500, 1500, 4500), 0);
  EXPECT_EQ(CycleRamp(4499.9f, 1500, 4500) < 1, true);
  EXPECT_EQ(CycleRamp(4500, 1500, 4500), 1);
}

TEST(DayNight, AmbientAndSlidesRiseAndFallInTheMiddleOfTheNight) {
  struct Case {
    float t;
    int volume;
    float slide;
  } cases[] = {
      {8999, 0, 0},   {9000, 0, 0},      {10500, 42, 0.5f}, {12000, 85, 1},    {13999, 85, 1},
      {14000, 85, 1}, {15000, 63, 1},    {16000, 42, 0.666666f}, {16500, 31, 0.5f}, {17999, 0, 0.000333f},
      {18000, 0, 0},  {20000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(AmbientVolume(c.t), c.volume);
    EXPECT_NEAR(SlideLevel(c.t), c.slide, 1e-4);
  }
}

TEST(DayNight, TimerSteps) {
  struct Case {
    float timer;
    int mode;
    float elapsed;
    float after;
  } cases[] = {
      {0, 0, 16, 0},           // day rests at 0
      {10, 0, 16, 0},          // dawn ends at 0, not below
      {5000, 0, 16, 4984},     // exactly 5000 in mode 0 counts down
      {5001, 0, 16, 5017},     // above it runs on to the end of the night
      {19990, 0, 20, 5000},    // past 20000: back to 5000 in mode 0
      {19990, 1, 20, 5100},    // 5100 in mode 1 (the night repeats)
      {19990, 2, 20, 20000},   // held in mode 2
      {20000, 1, 0, 20000},    // exactly 20000 is not brought back
      {0, 1, 16, 16},          // dusk starts
      {100, 2, 0, 100},        // a frame of 0 ms changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.timer << " mode " << c.mode << " +" << c.elapsed);
    EXPECT_FLOAT_EQ(AdvanceCycleTimer(c.timer, c.mode, c.elapsed), c.after);
  }
}

// One playlist's night in 20 ms frames, as the track switches set the modes:
// dusk at position 5 (mode 1) with the night repeating, full night held from
// position 8 (mode 2), the dawn from position 9 (mode 0).
TEST(DayNight, AWholeNight) {
  float t = 0;
  auto run = [&](int mode, int frames) {
    float low = 1e9f, high = -1;
    for (int i = 0; i < frames; ++i) {
      t = AdvanceCycleTimer(t, mode, 20);
      low = t < low ? t : low;
      high = t > high ? t : high;
    }
    return std::make_pair(low, high);
  };
  auto night = run(1, 2000);  // 40 s
  EXPECT_FLOAT_EQ(night.first, 20);
  EXPECT_FLOAT_EQ(night.second, 20000);
  // After the first pass the timer never drops below 5100 again.
  auto repeat = run(1, 1000);
  EXPECT_GE(repeat.first, 5100);
  auto held = run(2, 1000);
  EXPECT_FLOAT_EQ(t, 20000);
  EXPECT_FLOAT_EQ(held.second, 20000);
  // Dawn: the next frame brings it to 5000, then down 5 s to 0, where it rests.
  t = AdvanceCycleTimer(t, 0, 20);
  EXPECT_FLOAT_EQ(t, 5000);
  run(0, 249);
  EXPECT_FLOAT_EQ(t, 20);
  run(0, 100);
  EXPECT_FLOAT_EQ(t, 0);
}

}  // namespace
