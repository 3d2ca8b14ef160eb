// The frame time from the system's 32-bit millisecond clock.
#pragma once

#include <cstdint>

// Milliseconds from the reading last to the reading now. The difference is
// taken in unsigned 32-bit arithmetic before it becomes a float, so it stays
// exact however long the system has been up and across the clock's wrap.
inline float ElapsedMilliseconds(uint32_t now, uint32_t last) { return static_cast<float>(now - last); }
