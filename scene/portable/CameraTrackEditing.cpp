// The editing operations of the camera tracks, their text form and the
// track file writer.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "portable/CameraTrackSet.h"

namespace {

// The distance from an anchor at which InsertKey places the handles it creates.
constexpr float kHandleLength = 7.0f;
constexpr float kEndSpeed = 3.75f;     // a key appended after the last anchor
constexpr float kInsideSpeed = 0.75f;  // a key inserted inside, and a new track's key

bool Finite(float v) { return std::isfinite(v); }

// v divided by its length; false (and out unchanged) when it has none.
bool Unit(const Vec3& v, Vec3* out) {
  const float length = Length(v);
  // The negated test refuses NaN as well as zero, and an infinite length is refused too, so
  // callers never divide by any of these.
  if (!(length > 0) || !Finite(length)) return false;
  *out = {v.x / length, v.y / length, v.z / length};
  return true;
}

float Clamp(float v, float hi) {
  if (!(v >= 0)) return 0;  // NaN too
  return v > hi ? hi : v;
}

// Floats as the stream's default notation writes them: six significant
// digits, the shorter of fixed and exponent forms, exponents of at least two
// digits on every runtime.
std::string FloatText(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
  std::string s = buffer;
  const size_t e = s.find('e');
  // Some runtimes write three exponent digits. For "1e+010" the part from the e is five characters
  // long with a leading zero, which is removed to give "1e+10".
  if (e != std::string::npos && s.size() - e == 5 && s[e + 2] == '0') s.erase(e + 2, 1);
  return s;
}

// Reads tokens separated by white space from a buffer that need not end in a zero byte. Each
// reader returns false at the end of the input or on a malformed token.
class TextReader {
 public:
  TextReader(const char* text, size_t size) : at_(text), end_(text + size) {}
  bool Int(long* v) {
    std::string t;
    if (!Token(&t)) return false;
    char* stop = nullptr;
    // strtol reports a number too large for long only through errno, so errno is cleared first.
    errno = 0;
    *v = std::strtol(t.c_str(), &stop, 10);
    return errno == 0 && stop && *stop == '\0';
  }
  bool Float(float* v) {
    std::string t;
    if (!Token(&t)) return false;
    char* stop = nullptr;
    const double d = std::strtod(t.c_str(), &stop);
    // Parsing as double lets a value beyond the float range be refused before it is narrowed.
    // strtod also accepts "inf" and "nan", which isfinite turns away.
    if (!stop || *stop != '\0' || !std::isfinite(d) || std::fabs(d) > 3.4e38) return false;
    *v = static_cast<float>(d);
    return true;
  }
  bool Point(Vec3* p) { return Float(&p->x) && Float(&p->y) && Float(&p->z); }

 private:
  // strchr also matches the terminating zero of its list, hence the separate tests for it. A zero
  // byte ends a token and is not skipped, so a token that would start there is empty and fails.
  bool Token(std::string* t) {
    while (at_ < end_ && std::strchr(" \t\r\n\v\f", *at_) && *at_ != '\0') ++at_;
    const char* start = at_;
    while (at_ < end_ && *at_ != '\0' && !std::strchr(" \t\r\n\v\f", *at_)) ++at_;
    if (at_ == start || at_ - start > 64) return false;
    t->assign(start, at_);
    return true;
  }
  const char* at_;
  const char* end_;
};

void PutU32(std::vector<unsigned char>* out, uint32_t v) {
  // The lowest byte goes first on any host: 3 is written as 03 00 00 00.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void PutF32(std::vector<unsigned char>* out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  PutU32(out, bits);
}

bool WriteWhole(const char* path, const char* mode, const void* data, size_t size) {
  if (!path) return false;
  FILE* f = std::fopen(path, mode);
  if (!f) return false;
  const bool written = std::fwrite(data, 1, size, f) == size;
  // fclose stands first in the condition so that it runs even after a short write.
  return std::fclose(f) == 0 && written;
}

}  // namespace

// Returns -1 for a track or key index out of range. Editing methods go through this or
// SelectedAnchor, so a stale selection does nothing.
int CameraTrackSet::SelectedKey() const {
  if (currentTrack < 0 || currentTrack >= kMaxCameraTracks) return -1;
  const CameraTrack& t = tracks[currentTrack];
  return t.selectedKey >= 0 && t.selectedKey < t.keyCount ? t.selectedKey : -1;
}

// Keys 0, 3, 6 and so on are anchors the track passes through. The two keys between are handles:
// 3i + 1 leaves anchor 3i, and 3i + 2 leads into anchor 3i + 3. For a selected handle the result
// is -1.
int CameraTrackSet::SelectedAnchor() const {
  const int k = SelectedKey();
  return k >= 0 && k % 3 == 0 ? k : -1;
}

void CameraTrackSet::SelectNextKey() {
  if (currentTrack < 0 || currentTrack >= kMaxCameraTracks) return;
  CameraTrack& t = tracks[currentTrack];
  const int n = t.keyCount;
  if (n == 0) return;
  int k = t.selectedKey + 1;
  // On a closed track the last key stands on key 0, so it is passed over. With 7 keys, key 5 is
  // followed by key 0.
  if (k >= n || (t.closed && k >= n - 1) || k < 0) k = 0;
  t.selectedKey = k;
}

void CameraTrackSet::SelectPreviousKey() {
  if (currentTrack < 0 || currentTrack >= kMaxCameraTracks) return;
  CameraTrack& t = tracks[currentTrack];
  const int n = t.keyCount;
  if (n == 0) return;
  int k = t.selectedKey - 1;
  if (k < 0 || k >= n) k = n - 1;
  // The same rule going backwards: on a closed track of 7 keys, key 0 steps to 6 and then on to 5.
  if (t.closed && k == n - 1 && n > 1) k = n - 2;
  t.selectedKey = k;
}

void CameraTrackSet::PickKeyAt(const float m[4][4], int width, int height, float x, float y) {
  if (currentTrack < 0 || currentTrack >= kMaxCameraTracks) return;
  CameraTrack& t = tracks[currentTrack];
  const float halfW = static_cast<float>(width / 2), halfH = static_cast<float>(height / 2);
  t.selectedKey = -1;
  // Holds the depth of the best key so far, so the nearest one wins. The starting value also acts
  // as a far limit for picking.
  float nearest = 500000;
  // The last key of a closed track lies on key 0 and is left out, so a pick there gives key 0.
  const int last = t.closed ? t.keyCount - 1 : t.keyCount;
  for (int i = 0; i < last; ++i) {
    const Vec3& p = t.keys[i].position;
    const float cx = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
    const float cy = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
    const float cz = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2];
    const float cw = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    if (!(cz > 0 && cz < nearest && cw > 0)) continue;
    const float left = ((cx - 2) / cw + 1) * halfW, right = ((cx + 2) / cw + 1) * halfW;
    const float top = (1 - (cy + 2) / cw) * halfH, bottom = (1 - (cy - 2) / cw) * halfH;
    if (left < x && x < right && top < y && y < bottom) {
      t.selectedKey = i;
      nearest = cz;
    }
  }
}

// Keeps the curve smooth at an anchor: when handle h has moved, the handle on the other side is
// turned onto the line through both, keeping its own length. Anchors match no branch and change
// nothing. currentTrack is not checked here, so callers must have done so.
void CameraTrackSet::MirrorHandle(int h) {
  CameraTrack& t = tracks[currentTrack];
  const int n = t.keyCount;
  if (n < 2 || h < 0 || h >= n) return;
  auto K = [&](int i) -> Vec3& { return t.keys[i].position; };
  Vec3 dir;
  // An in-handle with a segment after it: for h = 2 the anchor is 3 and the opposite handle 4.
  if (h % 3 == 2 && h + 1 < n - 1) {
    if (Unit(K(h + 1) - K(h), &dir)) K(h + 2) = K(h + 1) + dir * Length(K(h + 2) - K(h + 1));
  } else if (h % 3 == 2 && n == h + 2) {
    // The last in-handle has an opposite only on a closed track, where the last anchor is also key
    // 0. With 7 keys, h = 5 turns key 1.
    if (t.closed && Unit(K(h + 1) - K(h), &dir)) K(1) = K(0) + dir * Length(K(0) - K(1));
  } else if (h % 3 == 1 && h != 1) {
    // An out-handle past the first: for h = 4 the anchor is 3 and the opposite handle 2.
    if (Unit(K(h - 1) - K(h), &dir)) K(h - 2) = K(h - 1) + dir * Length(K(h - 2) - K(h - 1));
  } else if (h == 1 && t.closed) {
    // The first out-handle of a closed track turns the last in-handle, n - 2.
    if (Unit(K(0) - K(1), &dir)) K(n - 2) = K(n - 1) + dir * Length(K(n - 2) - K(n - 1));
  }
}

// Adds an anchor after the selected one together with two handles, so the count grows by 3 and
// anchors stay on multiples of 3. With no anchor selected or no room nothing changes and the
// result is None.
CurveUpdate CameraTrackSet::InsertKey(float x, float y, float z) {
  const int s = SelectedAnchor();
  if (s < 0 || trackCount < 1) return CurveUpdate::None;
  CameraTrack& t = tracks[currentTrack];
  const int n = t.keyCount;
  if (n + 3 > kMaxTrackKeys) return CurveUpdate::None;
  auto K = [&](int i) -> Vec3& { return t.keys[i].position; };
  const Vec3 p(x, y, z);
  // g is the first new slot. After the last anchor the keys are appended; otherwise the gap opens
  // behind the selected anchor's out-handle. With 7 keys and anchor 3 selected, g is 5, keys 5 and
  // 6 move to 8 and 9, and the new anchor is key 6.
  const int g = s == n - 1 ? n : s + 2;
  // Runs from the end because source and target overlap; going forwards would overwrite keys not
  // yet moved.
  for (int i = n - 1; i >= g; --i) t.keys[i + 3] = t.keys[i];
  t.keyCount = static_cast<uint16_t>(n + 3);
  Vec3 dir;
  // For 4 keys, g is 4: key 4 becomes the old last anchor's out-handle, key 5 the new in-handle
  // and key 6 the new anchor.
  if (g == n) {
    CameraTrackKey& anchor = t.keys[g + 2];
    anchor.position = p;
    anchor.pause = 0;
    anchor.speed = kEndSpeed;
    anchor.hasTarget = 0;
    // The in-handle points from the new anchor back towards the old last one. If both are at the
    // same place there is no direction, and the handle sits on the anchor.
    K(g + 1) = Unit(K(g - 1) - p, &dir) ? p + dir * kHandleLength : p;
    // The old last anchor's out-handle continues its in-handle; a track of one
    // key has none and aims it at the new anchor.
    const bool along = g >= 2 ? Unit(K(g - 1) - K(g - 2), &dir) : Unit(p - K(g - 1), &dir);
    K(g) = along ? K(g - 1) + dir * kHandleLength : K(g - 1);
    t.selectedKey = g + 2;
  } else {
    // The direction from the selected anchor to the next one (none when keys
    // behind the last whole segment took the gap).
    const bool along = g + 4 < t.keyCount && Unit(K(g + 4) - K(s), &dir);
    CameraTrackKey& anchor = t.keys[g + 1];
    anchor.position = p;
    anchor.pause = 0;
    anchor.speed = kInsideSpeed;
    anchor.hasTarget = 0;
    // The two handles lie on opposite sides of the new anchor, parallel to the line between its
    // neighbours, so the curve passes through it smoothly.
    K(g) = along ? p - dir * kHandleLength : p;
    K(g + 2) = along ? p + dir * kHandleLength : p;
    t.selectedKey = g + 1;
  }
  return CurveUpdate::Build;
}

CurveUpdate CameraTrackSet::DeleteKey() {
  const int s = SelectedAnchor();
  if (s < 0) return CurveUpdate::None;
  CameraTrack& t = tracks[currentTrack];
  int n = t.keyCount;
  // An open track keeps at least one key. A closed one keeps at least 7, two whole segments, which
  // is also the least ToggleClosed accepts among whole-segment counts.
  if (t.closed ? n <= 7 : n <= 1) return CurveUpdate::None;
  // c is the first of the three keys to drop. An inner anchor goes with its two handles: s = 3
  // drops keys 2 to 4. The first anchor takes keys 0 to 2, and the last of 10 keys takes 7 to 9.
  int c = s - 1;
  if (s == 0) c = 0;
  if (s == n - 1) c = n - 3;
  if (c < 0 || c + 3 > n) return CurveUpdate::None;
  for (int i = c; i + 3 < n; ++i) t.keys[i] = t.keys[i + 3];
  n -= 3;
  t.keyCount = static_cast<uint16_t>(n);
  // After the last anchor is deleted the new last one is selected. Otherwise the index stays and
  // now names the anchor that followed.
  if (t.selectedKey >= n) t.selectedKey = n - 1;
  // Key 0 is now a different anchor, so the closing key has to be put on it again.
  if (c == 0 && t.closed) {
    auto K = [&](int i) -> Vec3& { return t.keys[i].position; };
    // Both lengths are measured before the last key moves, so that the last in-handle keeps its
    // length when it is turned opposite key 1.
    const float d = Length(K(0) - K(1)), w = Length(K(n - 2) - K(n - 1));
    K(n - 1) = K(0);
    if (d > 0) K(n - 2) = K(n - 1) + (K(0) - K(1)) * (w / d);
  }
  return CurveUpdate::Build;
}

// A moved handle turns its opposite one. A moved anchor takes its handles along by the same
// offset, so the curve keeps its shape around it.
CurveUpdate CameraTrackSet::MoveKeyTo(float x, float y, float z) {
  const int k = SelectedKey();
  if (k < 0) return CurveUpdate::None;
  CameraTrack& t = tracks[currentTrack];
  const int n = t.keyCount;
  auto K = [&](int i) -> Vec3& { return t.keys[i].position; };
  const Vec3 p(x, y, z);
  if (k % 3 != 0) {
    K(k) = p;
    MirrorHandle(k);
  } else {
    // Taken before the key is overwritten, since the handles need the distance moved.
    const Vec3 offset = p - K(k);
    K(k) = p;
    if (n > 1) {
      if (k > 0) K(k - 1) += offset;
      if (k < n - 1) K(k + 1) += offset;
      // Key 0 and the last key are one point on a closed track, so the last key and its in-handle
      // must follow.
      if (t.closed && k == 0) {
        K(n - 2) += offset;
        K(n - 1) = p;
      }
    }
  }
  return CurveUpdate::Fill;
}

CurveUpdate CameraTrackSet::MoveKeyBy(float dx, float dy, float dz) {
  const int k = SelectedKey();
  if (k < 0) return CurveUpdate::None;
  CameraTrack& t = tracks[currentTrack];
  const int n = t.keyCount;
  auto K = [&](int i) -> Vec3& { return t.keys[i].position; };
  const Vec3 offset(dx, dy, dz);
  K(k) += offset;
  if (k % 3 == 0 && n > 1) {
    if (k > 0) K(k - 1) += offset;
    // The anchor that ends the last segment has no out-handle to move: with two segments that is
    // key 6.
    if (k / 3 != t.segmentCount && k + 1 < n) K(k + 1) += offset;
    if (t.closed && k == 0) {
      K(n - 1) += offset;
      K(n - 2) += offset;
    }
  }
  // Needs no test for the kind of key, because MirrorHandle ignores anchors.
  MirrorHandle(k);
  return CurveUpdate::Fill;
}

CurveUpdate CameraTrackSet::ToggleKeyTarget() {
  const int s = SelectedAnchor();
  if (s < 0) return CurveUpdate::None;
  CameraTrackKey& key = tracks[currentTrack].keys[s];
  // The target position is kept while the flag is off, so switching it on again brings the old
  // target back. Both saved forms leave it out while it is off.
  key.hasTarget = !key.hasTarget;
  return CurveUpdate::Fill;
}

CurveUpdate CameraTrackSet::SetKeyTarget(float x, float y, float z) {
  const int s = SelectedAnchor();
  // A target can be set only after ToggleKeyTarget has switched it on for that anchor.
  if (s < 0 || !tracks[currentTrack].keys[s].hasTarget) return CurveUpdate::None;
  tracks[currentTrack].keys[s].target = {x, y, z};
  return CurveUpdate::Fill;
}

void CameraTrackSet::AdjustPause(float delta) {
  const int s = SelectedAnchor();
  if (s < 0) return;
  CameraTrack& t = tracks[currentTrack];
  // Limited to 0..100, so 98 plus 5 gives 100. On a closed track the copy at the end takes the
  // same value.
  t.keys[s].pause = Clamp(t.keys[s].pause + delta, 100);
  if (t.closed && s == 0) t.keys[t.keyCount - 1].pause = t.keys[0].pause;
}

void CameraTrackSet::AdjustSpeed(float delta) {
  const int s = SelectedAnchor();
  if (s < 0) return;
  // Goes through SetSpeed so that the limits and the copy to the closing key are applied in one
  // place.
  SetSpeed(tracks[currentTrack].keys[s].speed + delta);
}

void CameraTrackSet::SetSpeed(float value) {
  const int s = SelectedAnchor();
  if (s < 0) return;
  CameraTrack& t = tracks[currentTrack];
  t.keys[s].speed = Clamp(value, 35);
  // The last key of a closed track stands for the same anchor as key 0, so the two must carry the
  // same speed.
  if (t.closed && s == 0) t.keys[t.keyCount - 1].speed = t.keys[0].speed;
}

CurveUpdate CameraTrackSet::ToggleClosed() {
  if (currentTrack < 0 || currentTrack >= kMaxCameraTracks) return CurveUpdate::None;
  CameraTrack& t = tracks[currentTrack];
  const int n = t.keyCount;
  // Four keys make a single segment; closing needs at least two.
  if (n <= 4) return CurveUpdate::None;
  t.closed = !t.closed;
  // Opening only clears the flag and leaves the keys where they are, so the curve needs no update.
  if (!t.closed) return CurveUpdate::None;
  auto K = [&](int i) -> Vec3& { return t.keys[i].position; };
  // w is the last in-handle's length and has to be measured before the last key moves onto key 0.
  const float d = Length(K(0) - K(1)), w = Length(K(n - 2) - K(n - 1));
  K(n - 1) = K(0);
  t.keys[n - 1].speed = t.keys[0].speed;
  // Turns the last in-handle opposite key 1 at its old length: with d = 2 and w = 6 the difference
  // is scaled by 3. When key 1 lies on key 0 there is no direction, and the handle stays where it
  // is.
  if (d > 0) K(n - 2) = K(n - 1) + (K(0) - K(1)) * (w / d);
  return CurveUpdate::Fill;
}

void CameraTrackSet::ToggleNotInPlaylist() {
  if (currentTrack < 0 || currentTrack >= kMaxCameraTracks) return;
  tracks[currentTrack].notInPlaylist = !tracks[currentTrack].notInPlaylist;
}

void CameraTrackSet::ToggleEyeAtTarget() {
  if (currentTrack < 0 || currentTrack >= kMaxCameraTracks) return;
  tracks[currentTrack].eyeAtTarget = !tracks[currentTrack].eyeAtTarget;
}

CurveUpdate CameraTrackSet::NextTrack() {
  ++currentTrack;
  // Wraps from the last track to the first, and an empty list gives 0.
  if (currentTrack > trackCount - 1 || currentTrack < 0) currentTrack = 0;
  return CurveUpdate::Build;
}

CurveUpdate CameraTrackSet::PreviousTrack() {
  --currentTrack;
  if (currentTrack < 0 || currentTrack >= trackCount) currentTrack = trackCount > 0 ? trackCount - 1 : 0;
  return CurveUpdate::Build;
}

CurveUpdate CameraTrackSet::AddTrack(float x, float y, float z) {
  if (trackCount < 0 || trackCount >= kMaxCameraTracks) return CurveUpdate::None;
  CameraTrack& t = tracks[trackCount];
  // The slot's curve buffer id is saved across the reset, which would otherwise lose it, so the
  // new track reuses that buffer.
  const ResourceId buffer = t.curveBuffer;
  t = CameraTrack();
  t.curveBuffer = buffer;
  t.keyCount = 1;
  t.keys[0].position = {x, y, z};
  t.keys[0].speed = kInsideSpeed;
  currentTrack = trackCount++;
  return CurveUpdate::Build;
}

CurveUpdate CameraTrackSet::DeleteTrack() {
  if (trackCount <= 0 || currentTrack < 0 || currentTrack >= trackCount) return CurveUpdate::None;
  // The shift below moves each buffer id along with its track. The deleted track's id is therefore
  // put into the slot that falls free, so that it is neither lost nor held twice, and AddTrack
  // finds it there.
  const ResourceId freed = tracks[currentTrack].curveBuffer;
  for (int i = currentTrack; i + 1 < trackCount; ++i) tracks[i] = tracks[i + 1];
  --trackCount;
  tracks[trackCount] = CameraTrack();
  tracks[trackCount].curveBuffer = freed;
  if (currentTrack >= trackCount) currentTrack = trackCount - 1;
  // The last remaining track was deleted: the index goes back to 0 and there is no curve to build.
  if (currentTrack < 0) {
    currentTrack = 0;
    return CurveUpdate::None;
  }
  return CurveUpdate::Build;
}

// Stores the values unchecked, so currentTrack may be out of range afterwards. That is one reason
// the editing methods test it before they index tracks.
void CameraTrackSet::SetPlayState(int track, int segment, float distanceValue, float yawValue, float pitchValue) {
  currentTrack = track;
  currentSegment = segment;
  distance = distanceValue;
  yaw = yawValue;
  pitch = pitchValue;
}

void CameraTrackSet::WalkTracks() const {
  for (int i = 0; i < trackCount && i < kMaxCameraTracks; ++i) {
  }
}

// Writes one item per line in the order ParseText reads them, so the two have to change together.
std::string CameraTrackSet::TextForm() const {
  std::string out;
  auto line = [&](const std::string& s) { out += s + "\r\n"; };
  const int count = trackCount < 0 ? 0 : (trackCount > kMaxCameraTracks ? kMaxCameraTracks : trackCount);
  line(std::to_string(count));
  for (int i = 0; i < count; ++i) {
    const CameraTrack& t = tracks[i];
    line(std::to_string(t.keyCount));
    line(t.closed ? "1" : "0");
    line(t.notInPlaylist ? "1" : "0");
    line(t.eyeAtTarget ? "1" : "0");
    for (int k = 0; k < t.keyCount && k < kMaxTrackKeys; ++k) {
      const CameraTrackKey& key = t.keys[k];
      line(FloatText(key.position.x) + " " + FloatText(key.position.y) + " " + FloatText(key.position.z));
      line(key.hasTarget ? "1" : "0");
      // The target line is present only when the flag line before it is 1, and ParseText relies on
      // the same rule.
      if (key.hasTarget) line(FloatText(key.target.x) + " " + FloatText(key.target.y) + " " + FloatText(key.target.z));
      line(FloatText(key.speed));
      line(FloatText(key.pause));
    }
  }
  return out;
}

// The packed form: a track count, then for each track 7 bytes of key count and flags, then its
// keys at 21 bytes each, or 33 with a target. One track with one key and no target takes 4 + 7 +
// 21 = 32 bytes.
std::vector<unsigned char> CameraTrackSet::FileBytes() const {
  std::vector<unsigned char> out;
  const int count = trackCount < 0 ? 0 : (trackCount > kMaxCameraTracks ? kMaxCameraTracks : trackCount);
  PutU32(&out, static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    const CameraTrack& t = tracks[i];
    // The limited number is used for both the stored count and the loop, so the count always
    // matches the keys that follow.
    const int keys = t.keyCount > kMaxTrackKeys ? kMaxTrackKeys : t.keyCount;
    PutU32(&out, static_cast<uint32_t>(keys));
    out.push_back(t.closed ? 1 : 0);
    out.push_back(t.notInPlaylist ? 1 : 0);
    out.push_back(t.eyeAtTarget ? 1 : 0);
    for (int k = 0; k < keys; ++k) {
      const CameraTrackKey& key = t.keys[k];
      PutF32(&out, key.position.x);
      PutF32(&out, key.position.y);
      PutF32(&out, key.position.z);
      out.push_back(key.hasTarget ? 1 : 0);
      if (key.hasTarget) {
        PutF32(&out, key.target.x);
        PutF32(&out, key.target.y);
        PutF32(&out, key.target.z);
      }
      PutF32(&out, key.speed);
      PutF32(&out, key.pause);
    }
  }
  return out;
}

// Reads the same tokens whether or not commit is set. Without it the text is only checked and the
// set stays unchanged; with it the values are stored as they are read, so a failure would leave
// the set half replaced.
int CameraTrackSet::ParseText(const char* text, size_t size, bool commit) {
  TextReader in(text, size);
  long count;
  if (!in.Int(&count) || count < 0 || count > kMaxCameraTracks) return kTrackFail;
  for (long i = 0; i < count; ++i) {
    long keyCount, flags[3];
    if (!in.Int(&keyCount) || keyCount < 0 || keyCount > kMaxTrackKeys) return kTrackFail;
    for (long& f : flags) {
      if (!in.Int(&f)) return kTrackFail;
    }
    CameraTrack& t = tracks[i];
    if (commit) {
      t.keyCount = static_cast<uint16_t>(keyCount);
      // Only 1 switches a flag on; any other whole number is accepted and read as off.
      t.closed = flags[0] == 1;
      t.notInPlaylist = flags[1] == 1;
      t.eyeAtTarget = flags[2] == 1;
      t.curveBuffer.id = -1;
    }
    for (long k = 0; k < keyCount; ++k) {
      Vec3 p, target;
      long hasTarget;
      float speedValue, pauseValue;
      if (!in.Point(&p) || !in.Int(&hasTarget)) return kTrackFail;
      if (hasTarget == 1 && !in.Point(&target)) return kTrackFail;
      if (!in.Float(&speedValue) || !in.Float(&pauseValue)) return kTrackFail;
      if (commit) {
        CameraTrackKey& key = t.keys[k];
        key.position = p;
        key.hasTarget = hasTarget == 1;
        // Without a target the key keeps whatever position its slot held before, which has no
        // effect while the flag is off.
        if (hasTarget == 1) key.target = target;
        key.speed = speedValue;
        key.pause = pauseValue;
      }
    }
  }
  if (commit) trackCount = static_cast<int32_t>(count);
  return kTrackOk;
}

int CameraTrackSet::LoadTextData(const char* text, size_t size) {
  // The first pass proves the whole text good without changing a track, so the second pass over
  // the same text cannot fail halfway.
  if (!text || ParseText(text, size, false) != kTrackOk) return kTrackFail;
  ParseText(text, size, true);
  // The curves are built from the stored keys, so this has to come after the committing pass.
  for (int i = 0; i < trackCount; ++i) BuildCurveData(i);
  currentTrack = 0;
  return kTrackOk;
}

int CameraTrackSet::LoadText(const char* path) {
  if (!path) return kTrackFail;
  FILE* f = std::fopen(path, "rb");
  if (!f) return kTrackFail;
  std::string text;
  char buffer[4096];
  size_t got;
  // The longest text the tables can hold is far below this bound.
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (16u << 20)) text.append(buffer, got);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return kTrackFail;
  return LoadTextData(text.data(), text.size());
}

int CameraTrackSet::SaveText(const char* path) const {
  const std::string text = TextForm();
  // Binary mode matters here: the text already has CR LF line ends, and text mode on Windows would
  // add a second CR.
  return WriteWhole(path, "wb", text.data(), text.size()) ? kTrackOk : kTrackFail;
}

int CameraTrackSet::Save(const char* path) const {
  // The bytes are complete in memory before the file is opened, which truncates any old file at
  // path.
  const std::vector<unsigned char> bytes = FileBytes();
  return WriteWhole(path, "wb", bytes.data(), bytes.size()) ? kTrackOk : kTrackFail;
}
