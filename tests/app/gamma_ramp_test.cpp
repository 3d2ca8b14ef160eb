// Gamma ramps of the gamma setting: the step s and entries 0, 128 and 255.
#include <gtest/gtest.h>

#include "portable/GammaRamp.h"

namespace {

TEST(GammaRamp, Examples) {
  struct Case {
    int percent, step, e0, e128, e255;
  };
  const Case cases[] = {
      {10, 76, 0, 9728, 19380},      {50, 156, 0, 19968, 39780},     {100, 256, 0, 32768, 65280},
      {101, 254, 585, 33097, 65355}, {150, 181, 19200, 42368, 65355}, {200, 106, 38325, 51893, 65355},
  };
  for (const Case& c : cases) {
    uint16_t e[256];
    BuildGammaChannel(c.percent, e);
    EXPECT_EQ(e[0], c.e0) << c.percent;
    EXPECT_EQ(e[128], c.e128) << c.percent;
    EXPECT_EQ(e[255], c.e255) << c.percent;
    EXPECT_EQ(e[1] - e[0], c.step) << c.percent;
    for (int i = 1; i < 256; ++i) ASSERT_EQ(e[i] - e[i - 1], c.step) << c.percent << " entry " << i;
  }
}

TEST(GammaRamp, WholeByteRangeStaysMonotonic) {
  // Every value the byte-wide setting can hold, beyond the dialog's 10..200.
  for (int g = 0; g < 256; ++g) {
    uint16_t e[256];
    BuildGammaChannel(g, e);
    for (int i = 1; i < 256; ++i) ASSERT_GT(e[i], e[i - 1]) << g << " entry " << i;
  }
}

}  // namespace
