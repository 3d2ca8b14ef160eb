// The sky box's lists of face-picture sets: a text list (the number of sets,
// then six names per set) and a packed list (an int32 count, then six
// NUL-terminated names per set). Names come in the order front, back, left,
// right, up, down. No Windows headers: the san tree tests and fuzzes them.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMaxSkySets = 10;
constexpr int kSkyFaces = 6;
constexpr int kSkyNameSize = 128;  // 127 characters and the NUL
// Face index (0 down, 1 up, 2 front, 3 left, 4 right, 5 back) of each name of a
// set, in list order.
constexpr int kSkyListFaceOrder[kSkyFaces] = {2, 5, 3, 4, 1, 0};

struct SkyListNames {
  int setCount = 0;
  char names[kMaxSkySets][kSkyFaces][kSkyNameSize] = {};  // [set][face index]
};

// Both readers refuse (false, out unchanged) a count below 0 or above 10, a
// missing name, and a name longer than 127 characters; the packed reader also
// an unterminated name, and never reads past size.
bool ParseSkyListText(const char* text, size_t size, SkyListNames* out);
bool ParseSkyListPacked(const uint8_t* bytes, size_t size, SkyListNames* out);
