// What the shipped defaults text gives every setting.
#pragma once

#include <gtest/gtest.h>

#include "portable/DefaultSettings.h"

// FireEnabled is a global and not part of s, so the defaults text must have been applied before
// the call, whichever record is passed in.
inline void ExpectShippedDefaults(const SaverSettings& s) {
  EXPECT_EQ(s.showFps, 0);
  EXPECT_EQ(s.exitOnMouseMove, 0);
  EXPECT_EQ(s.showTime, 1);
  EXPECT_EQ(s.music, 1);
  EXPECT_EQ(s.sfx, 1);
  EXPECT_EQ(s.musicVolume, 70);
  EXPECT_EQ(s.width, 800);
  EXPECT_EQ(s.height, 600);
  EXPECT_EQ(s.bitCount, 32);
  EXPECT_EQ(s.fsaa, 0);
  EXPECT_EQ(s.useDesktopSettings, 1);
  EXPECT_EQ(s.digClock24h, 0);
  EXPECT_EQ(s.gammaPercent, 100);
  EXPECT_EQ(FireEnabled, 1);
}
