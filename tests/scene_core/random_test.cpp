// The scene's random source draws the runtime's sequence, and a pick never
// reaches its count.
#include <gtest/gtest.h>

#include "portable/SceneRandom.h"

TEST(SceneRandom, DrawsTheRuntimeSequence) {
  // The first draws of the Windows runtime's rand() after srand(1).
  SceneSrand(1);
  for (int expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(SceneRand(), expected);
}

TEST(SceneRandom, UnitAndPickStayInRange) {
  // A draw of 32767 gives r = 1 exactly, which a pick takes as the last item.
  uint32_t seed = 0;
  for (;; ++seed) {
    SceneSrand(seed);
    if (SceneRand() == 32767) break;
  }
  SceneSrand(seed);
  EXPECT_EQ(RandomUnit(), 1.0f);
  SceneSrand(seed);
  EXPECT_EQ(RandomPick(3), 2);
  SceneSrand(7);
  for (int i = 0; i < 20000; ++i) {
    int n = 1 + i % 17;
    int p = RandomPick(n);
    ASSERT_GE(p, 0);
    ASSERT_LT(p, n);
  }
  EXPECT_EQ(RandomPick(0), 0);
}
