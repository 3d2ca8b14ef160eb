// The frame time from the 32-bit millisecond clock: exact at any uptime and
// across the clock's wrap.
#include <gtest/gtest.h>

#include <cstdint>

#include "portable/FrameClock.h"

TEST(FrameClock, ElapsedIsExactAtAnyUptimeAndAcrossTheWrap) {
  struct Case {
    uint32_t last;
    uint32_t now;
    float elapsed;
  } cases[] = {
      {1000, 1017, 17},
      {1000, 1000, 0},
      {(1u << 24) + 1, (1u << 24) + 18, 17},     // 4.7 hours: a float holds only even counts
      {(1u << 27) + 3, (1u << 27) + 20, 17},     // 37 hours: steps of 16 ms in a float
      {0xFFFFFFF0u, 0x00000010u, 32},            // 49.7 days: the clock wraps
      {0xFFFFFFFFu, 0x00000000u, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ElapsedMilliseconds(c.now, c.last), c.elapsed) << c.last << " " << c.now;
}
