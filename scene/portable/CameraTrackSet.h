// Camera tracks: chains of cubic Bezier segments through keys, read from the
// track file, and the play state of the one track being travelled. This is the
// part of the camera tracks that needs no device: the file reader, the segment
// lengths, the travel with eased turning and the curve's vertex table. The
// scene's CameraTracks (CameraTracks.h) adds the curve buffer and the editor
// view on top of it.
//
// Segment s of a track runs through keys 3s..3s+3 (anchors 3s and 3s+3, control
// points between); its parameter runs from 1 at key 3s down to 0 at key 3s+3.
// Units: world units, steps of 100 ms, degrees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "portable/ResourceId.h"
#include "portable/Vec3.h"

constexpr int kMaxCameraTracks = 50;
constexpr int kMaxTrackKeys = 150;
// Samples per segment for its arc length and for the travel's chord walk.
constexpr int kSegmentSamples = 150;
// Vertices of one segment in the drawn curve.
constexpr int kCurveVerticesPerSegment = 58;
// HRESULT-style results of the loaders and writers.
constexpr int kTrackOk = 0;
constexpr int kTrackFail = static_cast<int>(0x80004005);

struct CameraTrackKey {
  Vec3 position;
  float pause = 0;      // steps to wait when travel enters the segment starting here
  uint8_t hasTarget = 0;
  Vec3 target;          // look point of the segment starting here
  float speed = 0;      // world units per step
};

struct CameraTrack {
  int32_t selectedKey = 0;
  uint8_t closed = 0;
  uint16_t keyCount = 0;
  CameraTrackKey keys[kMaxTrackKeys];
  float segmentLength[kMaxTrackKeys] = {};
  ResourceId curveBuffer;
  int32_t segmentCount = 0;
  uint8_t notInPlaylist = 0;
  uint8_t eyeAtTarget = 0;
};

// One vertex of the drawn curve (position, normal, ARGB colour).
struct CurveVertex {
  Vec3 position;
  Vec3 normal;
  uint32_t colour = 0;
};

// What an edit asks of the current track's drawn curve.
enum class CurveUpdate { None, Fill, Build };

// The curve point at parameter t of the cubic through p[0..3] (t = 1 at p[0]),
// computed as the framework's CubicBezier does.
Vec3 BezierPoint(float t, const Vec3 p[4]);

class CameraTrackSet {
 public:
  // Reads the track file: data of size bytes, or, when data is null, the file
  // at path. The whole file is checked first; a file that cannot be opened,
  // declares more than 50 tracks or 150 keys in a track, ends inside a record
  // or holds a value that is not finite changes nothing and gives kTrackFail.
  // Each track read gets its segment count and lengths; tracks beyond the
  // count keep what they held.
  int Load(const char* path, const unsigned char* data, size_t size);

  // Segment count and segment lengths of track (the current one by default).
  // A track of fewer than 2 keys is left as it is.
  void BuildCurveData(int track = -1);
  // Segment lengths only (positions changed, key count not).
  void FillCurveData(int track = -1);
  // The 58 curve vertices of segment s of track, in drawing order.
  void CurveVertices(int track, int segment, CurveVertex out[kCurveVerticesPerSegment]) const;

  // True when track is loaded and can be flown: at least one segment, every
  // segment of finite length of at least 0.001. Advance and StartTrack leave the
  // camera where it is on any other track.
  bool Travellable(int track) const;

  void StartTrack(int track, int segment);
  // Moves the eye dt steps along the current track; always 0.
  int Advance(float dt);

  // Curve point at parameter t of segment s of track.
  Vec3 CurvePoint(int track, int segment, float t) const;

  // Editing. Key 3k is an anchor, 3k+1 its out-handle, 3k+2 the in-handle of
  // anchor 3k+3; a closed track's last key is a copy of key 0. Operations on
  // the selected anchor do nothing unless selectedKey is an anchor of the
  // current track, and nothing indexes outside the tables: inserts stop at
  // 150 keys, AddTrack at 50 tracks, deletes that would leave a closed track
  // below 7 keys or take more keys than there are do nothing, and a handle
  // whose direction has no length stays where it is.
  void SelectNextKey();
  void SelectPreviousKey();
  // The key whose 4 x 4-pixel box on screen holds (x, y), the nearest first;
  // m is WORLD x VIEW x PROJECTION (row vectors), width x height the viewport.
  void PickKeyAt(const float m[4][4], int width, int height, float x, float y);
  CurveUpdate InsertKey(float x, float y, float z);
  CurveUpdate DeleteKey();
  CurveUpdate MoveKeyTo(float x, float y, float z);
  CurveUpdate MoveKeyBy(float dx, float dy, float dz);
  CurveUpdate ToggleKeyTarget();
  CurveUpdate SetKeyTarget(float x, float y, float z);
  void AdjustPause(float delta);  // within 0..100
  void AdjustSpeed(float delta);  // within 0..35
  void SetSpeed(float value);     // within 0..35
  CurveUpdate ToggleClosed();
  void ToggleNotInPlaylist();
  void ToggleEyeAtTarget();
  CurveUpdate NextTrack();
  CurveUpdate PreviousTrack();
  CurveUpdate AddTrack(float x, float y, float z);
  // Removes the current track; the ones behind it move down one place and the
  // freed last slot keeps the removed track's curve buffer for the next
  // AddTrack. Build when a current track remains.
  CurveUpdate DeleteTrack();
  void SetPlayState(int track, int segment, float distance, float yaw, float pitch);
  void WalkTracks() const;

  // The text form of the track list (one value a line, CR LF) and the track
  // file's bytes.
  std::string TextForm() const;
  std::vector<unsigned char> FileBytes() const;
  // Reads the text form; malformed text, more than 50 tracks or 150 keys, or a
  // value that is not finite changes nothing and gives kTrackFail.
  int LoadTextData(const char* text, size_t size);
  // The same with files: LoadText reads path, SaveText and Save write it;
  // kTrackFail when the file cannot be opened, read or written.
  int LoadText(const char* path);
  int SaveText(const char* path) const;
  int Save(const char* path) const;

  uint8_t useTargets = 0;
  float speed = 3.75f;
  float distance = 0;
  float turnRate = 0.125f;
  uint8_t showKeyMarkers = 1;
  int32_t currentSegment = 0;
  int32_t trackCount = 0;
  int32_t currentTrack = 0;
  CameraTrack tracks[kMaxCameraTracks];
  float yaw = 0;
  float pitch = 0;
  int32_t selectedAxis = 0;
  int32_t highlightCurve = 0;
  Vec3 position;
  float pauseLeft = 0;
  int32_t finished = 0;

 private:
  int ParseTracks(const unsigned char* data, size_t size, bool commit);
  // The sample point S(k) of the chord walk: the curve point at 1 - k/150.
  Vec3 Sample(const Vec3 p[4], int k) const;
  void SegmentPoints(int track, int segment, Vec3 out[4]) const;
  int ParseText(const char* text, size_t size, bool commit);
  // The selected key of the current track (-1 for none) and, for the
  // operations on anchors, the selected anchor.
  int SelectedKey() const;
  int SelectedAnchor() const;
  // Keeps the opposite handle on the line through the anchor after handle h moved.
  void MirrorHandle(int h);
  // Turns the look direction toward d: at once when ease is at least 1, else
  // by that fraction of the remaining angle. Undefined angles are kept.
  void Look(Vec3 d, float ease, bool eased);
};

// The heading of direction d in degrees, measured in the x-z plane from +x
// toward +z, as the tracks compute it: atan(z / x), plus 180 for x < 0, plus
// 360 for x > 0 and z < 0; +90 or -90 by the sign of z when x is 0. False
// (heading undefined) when x and z are both 0 or d is not finite.
bool TrackHeading(const Vec3& d, float* degrees);
