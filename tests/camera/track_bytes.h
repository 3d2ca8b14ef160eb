// Track files and tracks built by hand for the camera tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "portable/CameraTrackSet.h"

namespace camtest {

// Little-endian bytes of a track file, appended field by field.
struct TrackBytes {
  std::vector<unsigned char> b;
  TrackBytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
  TrackBytes& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  TrackBytes& F(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
  }
  TrackBytes& Track(uint32_t keyField, uint8_t closed = 0, uint8_t notInPlaylist = 0, uint8_t eyeAtTarget = 0) {
    return U32(keyField).U8(closed).U8(notInPlaylist).U8(eyeAtTarget);
  }
  // A key record: 21 bytes, or 33 with a target (hasTarget 1).
  TrackBytes& Key(Vec3 p, float speed, float pause, uint8_t hasTarget = 0, Vec3 target = {}) {
    F(p.x).F(p.y).F(p.z).U8(hasTarget);
    if (hasTarget == 1) F(target.x).F(target.y).F(target.z);
    return F(speed).F(pause);
  }
};

// Sets track i to the given key positions (speed and pause for all) and builds
// its segments; raises trackCount to cover it.
inline void SetTrack(CameraTrackSet& set, int i, const std::vector<Vec3>& points, float speed = 1, float pause = 0) {
  CameraTrack& t = set.tracks[i];
  t.keyCount = static_cast<uint16_t>(points.size());
  for (size_t k = 0; k < points.size(); ++k) {
    t.keys[k] = CameraTrackKey();
    t.keys[k].position = points[k];
    t.keys[k].speed = speed;
    t.keys[k].pause = pause;
  }
  if (set.trackCount <= i) set.trackCount = i + 1;
  set.BuildCurveData(i);
}

// A straight line along +x from x0 in segments of length 30 (controls at
// thirds, so the parameter runs uniformly): 3 n + 1 keys at y, z.
inline std::vector<Vec3> StraightLine(int segments, float x0 = 0, float y = 50, float z = 0) {
  std::vector<Vec3> p;
  for (int k = 0; k <= 3 * segments; ++k) p.push_back({x0 + 10.0f * k, y, z});
  return p;
}

}  // namespace camtest
