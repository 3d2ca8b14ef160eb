/*
 * Reads camera tracks from a little-endian byte stream and flies an eye along their Bezier
 * segments. Load fills the shared tracks table and has BuildCurveData derive the segment counts
 * and lengths, which must match the key positions before any travel. StartTrack then sets the play
 * state, and each Advance works from it: it uses up the pause, adds to the distance, crosses into
 * later segments, and turns the distance into an eye position and eased yaw and pitch. Lengths and
 * travel both go through Sample, so a distance measured by one means the same to the other.
 */
#include "portable/CameraTrackSet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr double kRadiansPerDegree = 0.017453292;
// The longest track file the tables can hold: the count, then 50 records of
// the key field, three flags and 150 keys with targets.
constexpr size_t kMaxTrackFileBytes = 4 + kMaxCameraTracks * (4 + 3 + kMaxTrackKeys * 33);
// Bounds of the travel loops. Consistent lengths never come near them; they
// only stop a distance that no float subtraction can bring down.
constexpr int kMaxSegmentPasses = 10000;
constexpr int kMaxWalkSamples = 8 * kSegmentSamples;
// Shorter segments count as length 0: the curve of keys on one point sums to
// rounding noise, not to 0.
constexpr float kMinSegmentLength = 0.001f;

Vec3 Scaled(const Vec3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

bool Finite(float v) { return std::isfinite(v); }
bool Finite(const Vec3& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

// NaN fails the comparison too, so it becomes 0 like a negative value.
float AtLeastZero(float v) { return v > 0 ? v : 0.0f; }

// Cursor over a borrowed buffer, which must outlive it. Multi-byte values are assembled byte by
// byte, so neither the host's byte order nor alignment matters.
class Reader {
 public:
  Reader(const unsigned char* data, size_t size) : data_(data), size_(size) {}
  bool Bytes(size_t n, const unsigned char** out) {
    // at_ never passes size_, so the unsigned subtraction cannot wrap; at_ + n could overflow for
    // a huge n.
    if (size_ - at_ < n) return false;
    *out = data_ + at_;
    at_ += n;
    return true;
  }
  bool U32(uint32_t* v) {
    const unsigned char* p;
    if (!Bytes(4, &p)) return false;
    *v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return true;
  }
  bool U8(uint8_t* v) {
    const unsigned char* p;
    if (!Bytes(1, &p)) return false;
    *v = p[0];
    return true;
  }
  // A float that must be finite.
  bool F32(float* v) {
    uint32_t bits;
    if (!U32(&bits)) return false;
    std::memcpy(v, &bits, 4);
    return Finite(*v);
  }
  bool Point(Vec3* v) { return F32(&v->x) && F32(&v->y) && F32(&v->z); }

 private:
  const unsigned char* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

// The weights run backwards from the usual form: p[0] is weighted by t cubed and p[3] by (1 - t)
// cubed. At t = 0.5 they are 0.125, 0.375, 0.375 and 0.125. A t slightly outside 0..1 extends the
// curve, which the travel relies on near a segment's end.
Vec3 BezierPoint(float t, const Vec3 p[4]) {
  const float s = 1.0f - t;
  const float t3 = static_cast<float>(std::pow(static_cast<double>(t), 3.0));
  const float t2 = static_cast<float>(std::pow(static_cast<double>(t), 2.0));
  const float s2 = static_cast<float>(std::pow(static_cast<double>(s), 2.0));
  const float s3 = static_cast<float>(std::pow(static_cast<double>(s), 3.0));
  const float fb = 3.0f * t2 * s;
  const float fc = 3.0f * t * s2;
  const Vec3 a = Scaled(p[0], t3);
  const Vec3 b = Scaled(p[1], fb);
  const Vec3 c = Scaled(p[2], fc);
  const Vec3 d = Scaled(p[3], s3);
  return a + (b + (c + d));
}

bool TrackHeading(const Vec3& d, float* degrees) {
  if (!Finite(d)) return false;
  if (d.x == 0) {
    if (d.z == 0) return false;
    *degrees = d.z > 0 ? 90.0f : -90.0f;
    return true;
  }
  // atan only covers -90..90, so the signs of x and z pick the quadrant: (-1, 0, 1) gives -45 +
  // 180 = 135, and (1, 0, -1) gives -45 + 360 = 315.
  float a = static_cast<float>(std::atan(static_cast<double>(d.z / d.x)) / kRadiansPerDegree);
  if (d.x < 0) {
    a += 180.0f;
  } else if (d.z < 0) {
    a += 360.0f;
  }
  *degrees = a;
  return true;
}

// The data is parsed twice, first only to check and then to store. Both passes see the same bytes,
// so the second cannot fail halfway and leave the table partly overwritten.
int CameraTrackSet::Load(const char* path, const unsigned char* data, size_t size) {
  std::vector<unsigned char> file;
  if (!data) {
    if (!path) return kTrackFail;
    FILE* f = std::fopen(path, "rb");
    if (!f) return kTrackFail;
    file.resize(kMaxTrackFileBytes);
    // At most kMaxTrackFileBytes are read; the parser needs no more and ignores whatever follows
    // the last record.
    size = std::fread(file.data(), 1, file.size(), f);
    std::fclose(f);
    data = file.data();
  }
  if (ParseTracks(data, size, false) != kTrackOk) return kTrackFail;
  ParseTracks(data, size, true);
  // The lengths come from the stored keys, so this has to follow the committing pass.
  for (int i = 0; i < trackCount; ++i) BuildCurveData(i);
  currentTrack = 0;
  return kTrackOk;
}

// With commit false nothing in the object changes. Every read and limit check comes before the
// store it protects, and the count check keeps tracks[i] inside the table.
int CameraTrackSet::ParseTracks(const unsigned char* data, size_t size, bool commit) {
  Reader in(data, size);
  uint32_t count;
  if (!in.U32(&count) || count > static_cast<uint32_t>(kMaxCameraTracks)) return kTrackFail;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t keyField;
    uint8_t flags[3];
    if (!in.U32(&keyField) || !in.U8(&flags[0]) || !in.U8(&flags[1]) || !in.U8(&flags[2])) return kTrackFail;
    // A field of 0x00010004 therefore means 4 keys.
    const uint32_t keyCount = keyField & 0xFFFF;  // the high half carries no meaning
    if (keyCount > static_cast<uint32_t>(kMaxTrackKeys)) return kTrackFail;
    CameraTrack& track = tracks[i];
    if (commit) {
      // Only the value 1 sets a flag; any other byte counts as off.
      track.closed = flags[0] == 1;
      track.notInPlaylist = flags[1] == 1;
      track.eyeAtTarget = flags[2] == 1;
      track.keyCount = static_cast<uint16_t>(keyCount);
      if (keyCount > 0) track.curveBuffer.id = -1;
    }
    for (uint32_t k = 0; k < keyCount; ++k) {
      Vec3 p, target;
      uint8_t hasTarget;
      float speedValue, pauseValue;
      if (!in.Point(&p) || !in.U8(&hasTarget)) return kTrackFail;
      // The target is present in the stream only when its flag is 1, so a key takes 21 or 33
      // bytes. Reading it unconditionally would shift everything after it.
      if (hasTarget == 1 && !in.Point(&target)) return kTrackFail;
      if (!in.F32(&speedValue) || !in.F32(&pauseValue)) return kTrackFail;
      if (commit) {
        CameraTrackKey& key = track.keys[k];
        key.position = p;
        key.hasTarget = hasTarget == 1;
        if (hasTarget == 1) key.target = target;
        key.speed = speedValue;
        key.pause = pauseValue;
      }
    }
  }
  if (commit) trackCount = static_cast<int32_t>(count);
  return kTrackOk;
}

void CameraTrackSet::SegmentPoints(int track, int segment, Vec3 out[4]) const {
  const CameraTrack& t = tracks[track];
  for (int i = 0; i < 4; ++i) out[i] = t.keys[3 * segment + i].position;
}

// k = 0 gives p[0] and k = kSegmentSamples gives p[3]; a larger k runs on past the segment's end.
Vec3 CameraTrackSet::Sample(const Vec3 p[4], int k) const {
  return BezierPoint(1.0f - static_cast<float>(k) / static_cast<float>(kSegmentSamples), p);
}

Vec3 CameraTrackSet::CurvePoint(int track, int segment, float t) const {
  Vec3 p[4];
  SegmentPoints(track, segment, p);
  return BezierPoint(t, p);
}

void CameraTrackSet::BuildCurveData(int track) {
  if (track < 0) track = currentTrack;
  if (track < 0 || track >= kMaxCameraTracks) return;
  CameraTrack& t = tracks[track];
  if (t.keyCount < 2) return;
  // Neighbouring segments share an anchor, so 4 keys make 1 segment and 7 make 2. Leftover keys
  // are ignored: 9 keys still make 2, and 2 or 3 keys make none.
  t.segmentCount = (t.keyCount - 1) / 3;
  FillCurveData(track);
}

void CameraTrackSet::FillCurveData(int track) {
  if (track < 0) track = currentTrack;
  if (track < 0 || track >= kMaxCameraTracks) return;
  CameraTrack& t = tracks[track];
  if (t.keyCount < 2) return;
  // The stored segment count may be older than the key count; taking the smaller keeps
  // SegmentPoints within the keys in use.
  const int segments = std::min<int>(t.segmentCount, (t.keyCount - 1) / 3);
  for (int s = 0; s < segments; ++s) {
    Vec3 p[4];
    SegmentPoints(track, s, p);
    float length = 0;
    Vec3 previous = Sample(p, 0);
    // The length is the sum of the chords, not the true arc length. Advance walks the same chords,
    // so changing the sampling here alone would make segment ends miss their keys.
    for (int k = 1; k <= kSegmentSamples; ++k) {
      const Vec3 point = Sample(p, k);
      length += Length(point - previous);
      previous = point;
    }
    t.segmentLength[s] = length;
  }
}

// The vertices form one continuous path: out to the first handle and back, out to the target and
// back, along the curve, then out to the second handle and back. The segment must have all four of
// its keys.
void CameraTrackSet::CurveVertices(int track, int segment, CurveVertex out[kCurveVerticesPerSegment]) const {
  const CameraTrack& t = tracks[track];
  const CameraTrackKey* k = &t.keys[3 * segment];
  constexpr uint32_t kHandle = 0xFFFFFF00, kTarget = 0xFFFF0000, kCurve = 0xFFFFFFFF;
  for (int i = 0; i < kCurveVerticesPerSegment; ++i) out[i] = CurveVertex();
  const uint32_t targetColour = k[0].hasTarget ? kTarget : kHandle;
  out[0] = {k[0].position, {}, kHandle};
  out[1] = {k[1].position, {}, kHandle};
  out[2] = {k[0].position, {}, kHandle};
  // Without a target, vertices 2 to 4 fall on the anchor, which keeps the vertex count fixed.
  out[3] = {k[0].hasTarget ? k[0].target : k[0].position, {}, targetColour};
  out[4] = {k[0].position, {}, targetColour};
  Vec3 p[4];
  SegmentPoints(track, segment, p);
  for (int j = 0; j < 50; ++j) {
    // Dividing by 49 puts the first of the 50 points on key 0 of the segment and the last on key
    // 3.
    const Vec3 point = BezierPoint(1.0f - static_cast<float>(j) / 49.0f, p);
    out[5 + j] = {point, point, kCurve};
  }
  out[55] = {k[3].position, {}, kHandle};
  out[56] = {k[2].position, {}, kHandle};
  out[57] = {k[3].position, {}, kHandle};
}

// Advance divides by the segment length and subtracts it in a loop, so every length must be finite
// and above zero.
bool CameraTrackSet::Travellable(int track) const {
  if (track < 0 || track >= trackCount || track >= kMaxCameraTracks) return false;
  const CameraTrack& t = tracks[track];
  if (t.keyCount < 4 || t.keyCount > kMaxTrackKeys) return false;
  if (t.segmentCount < 1 || 3 * t.segmentCount + 1 > t.keyCount) return false;
  for (int s = 0; s < t.segmentCount; ++s) {
    // Written as a negated comparison so that NaN is rejected as well.
    if (!(t.segmentLength[s] >= kMinSegmentLength) || !Finite(t.segmentLength[s])) return false;
  }
  return true;
}

void CameraTrackSet::Look(Vec3 d, float ease, bool eased) {
  const float length = Length(d);
  if (!(length > 0) || !Finite(length)) return;  // no direction: keep the angles
  d = {d.x / length, d.y / length, d.z / length};
  // Rounding can leave a normalised component just outside -1..1, where asin would return NaN.
  const float sine = std::fmax(-1.0f, std::fmin(1.0f, d.y));
  const float pitchGoal = static_cast<float>(std::asin(static_cast<double>(sine)) / kRadiansPerDegree);
  if (!eased || ease >= 1) {
    pitch = pitchGoal;
  } else {
    pitch += ease * (pitchGoal - pitch);
  }
  float yawGoal;
  if (!TrackHeading(d, &yawGoal)) return;  // vertical: the heading stays
  if (!eased) {
    yaw = yawGoal;
    return;
  }
  // The stored yaw is brought near 0..360 first, so that the difference to the goal needs few
  // corrections.
  float current = yaw;
  if (current > 360) current -= 360;
  if (current < 0) current += 360;
  float diff = yawGoal - current;
  // Picks the shorter way round. From 350 to a goal of 10 the difference is -340, which becomes
  // 20; with ease 0.25 the yaw moves to 355 instead of swinging back through 180.
  for (int i = 0; i < 10; ++i) {
    if (diff > 180) {
      diff -= 360;
    } else if (diff < -180) {
      diff += 360;
    } else {
      break;
    }
  }
  yaw += ease >= 1 ? diff : ease * diff;
  if (yaw >= 360) yaw -= 360;
  if (yaw < 0) yaw += 360;
}

// Puts the eye on the segment's first key and sets the angles at once, without easing. The play
// state is reset before the Travellable check, so a track that cannot be flown still becomes the
// current one, while the position and angles stay.
void CameraTrackSet::StartTrack(int track, int segment) {
  if (track < 0 || track >= kMaxCameraTracks) return;
  currentTrack = track;
  finished = 0;
  distance = 0;
  currentSegment = 0;
  pauseLeft = 0;
  if (!Travellable(track)) return;
  const CameraTrack& t = tracks[track];
  if (segment < 0 || segment >= t.segmentCount) segment = 0;
  currentSegment = segment;
  const CameraTrackKey& key = t.keys[3 * segment];
  pauseLeft = AtLeastZero(key.pause);
  Vec3 p[4];
  SegmentPoints(track, segment, p);
  const Vec3 eye = BezierPoint(1.0f, p);
  // Without a target in use, the view aims at a point a little further along the curve, since the
  // parameter falls from 1 as travel goes on.
  const Vec3 look = key.hasTarget && useTargets ? key.target : BezierPoint(0.965f, p);
  position = eye;
  Look(look - eye, 1.0f, false);
}

int CameraTrackSet::Advance(float dt) {
  // Cleared on each call, so it is 1 only after the call in which travel passed the last segment.
  finished = 0;
  if (dt == 0) dt = 0.0001f;
  if (!Finite(dt) || !Travellable(currentTrack)) return 0;
  const CameraTrack& t = tracks[currentTrack];
  int s = currentSegment;
  if (s < 0 || s >= t.segmentCount) s = currentSegment = 0;
  // These fields are public and may hold anything; the negated tests also catch NaN, which would
  // otherwise spread into the position.
  if (!(distance >= 0) || !Finite(distance)) distance = 0;
  if (!(pauseLeft >= 0) || !Finite(pauseLeft)) pauseLeft = 0;

  // Pause, then travel with the speed interpolated between the segment's ends.
  if (pauseLeft > 0) {
    pauseLeft -= dt;
    if (pauseLeft < 0) {
      // The time beyond the pause is spent travelling: with 2 steps of pause left and dt = 5, the
      // eye moves for 3.
      dt = -pauseLeft;
      pauseLeft = 0;
    }
  }
  if (pauseLeft == 0) {
    const float v0 = t.keys[3 * s].speed, v3 = t.keys[3 * s + 3].speed;
    // With end speeds 2 and 4, halfway along the segment gives 3. The floor below keeps a track
    // with zero speeds moving.
    speed = v0 + (v3 - v0) * distance / t.segmentLength[s];
    if (!(speed >= 0.01f)) speed = 0.01f;
    distance += dt * speed;
    // The overshoot carries over: with lengths 4 and 6, a distance of 5 becomes 1 in the second
    // segment. One call may cross several segments, and then only the pause of the last one
    // entered remains.
    for (int passes = 0; distance > t.segmentLength[s]; ++passes) {
      if (passes == kMaxSegmentPasses) {
        distance = t.segmentLength[s];
        break;
      }
      distance -= t.segmentLength[s];
      if (++s >= t.segmentCount) {
        s = 0;
        finished = 1;
      }
      pauseLeft = AtLeastZero(t.keys[3 * s].pause);
    }
    currentSegment = s;
  }

  // The eye: walk the chords of the segment's samples to the distance and go
  // linearly within the last one.
  Vec3 p[4];
  SegmentPoints(currentTrack, s, p);
  float walked = 0, chord = 0;
  int last = -1;
  Vec3 previous = Sample(p, 0);
  // The pass with k = 0 adds no chord. Segment lengths sum these same chords, so the walk normally
  // ends by sample 150; the larger limit matters when the stored length no longer fits the keys.
  for (int k = 0; walked < distance && k <= kMaxWalkSamples; ++k) {
    chord = 0;
    if (k > 0) {
      const Vec3 point = Sample(p, k);
      chord = Length(point - previous);
      previous = point;
    }
    walked += chord;
    last = k;
  }
  if (last < 0) {  // nothing walked: the segment's first key
    position = Sample(p, 0);
    return 0;
  }
  // The walk never reached the distance, so the eye takes the last sample visited.
  if (chord == 0 || walked < distance) {
    position = previous;
    return 0;
  }
  // u is the position in samples, fraction included. With chords of 2 and a distance of 5, the
  // walk stops at sample 3 with 6 walked, so u = 2 + (5 - 4) / 2 = 2.5.
  const float u = static_cast<float>(last - 1) + (distance - (walked - chord)) / chord;
  position = BezierPoint(1.0f - u / static_cast<float>(kSegmentSamples), p);
  // Exactly on a sample, the eye has moved but the angles keep their values for this call.
  if (walked == distance) return 0;

  // The look direction: along the curve, or at the segment key's target.
  const CameraTrackKey& key = t.keys[3 * s];
  Vec3 d = BezierPoint(1.0f - (u + 0.035f) / static_cast<float>(kSegmentSamples), p) - position;
  if (key.hasTarget && useTargets) d = key.target - position;
  // dt is what the pause left over. At a turnRate of 0.125, 2 steps close a quarter of the
  // remaining angle and 8 or more close all of it.
  Look(d, dt * turnRate, true);
  return 0;
}
