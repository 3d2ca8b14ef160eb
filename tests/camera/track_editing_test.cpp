// The track editing operations: the index arithmetic of inserts and deletes,
// the mirror rule's four cases, closed tracks, attributes and their clamps,
// track operations, picking, and the text form and track file written back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "portable/CameraTrackSet.h"
#include "track_bytes.h"

using camtest::SetTrack;

namespace {

std::unique_ptr<CameraTrackSet> NewSet() { return std::make_unique<CameraTrackSet>(); }

// n keys on a zig-zag so that every key is distinct: key k at (10 k, 50 + 5 (k % 2), k % 3).
std::vector<Vec3> Keys(int n) {
  std::vector<Vec3> p;
  for (int k = 0; k < n; ++k) p.push_back({10.0f * k, 50.0f + 5 * (k % 2), float(k % 3)});
  return p;
}

std::vector<Vec3> Positions(const CameraTrack& t) {
  std::vector<Vec3> p;
  for (int k = 0; k < t.keyCount; ++k) p.push_back(t.keys[k].position);
  return p;
}

void ExpectNear(const Vec3& a, const Vec3& b, const std::string& what, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

Vec3 Unit(const Vec3& v) { return v * (1.0f / Length(v)); }

// p lies on the ray from a through b, beyond b.
void ExpectBeyond(const Vec3& a, const Vec3& b, const Vec3& p, const std::string& what) {
  const Vec3 dir = Unit(b - a), off = p - b;
  EXPECT_GT(Dot(off, dir), 0) << what;
  EXPECT_LT(Length(Cross(dir, off)), 1e-3f) << what;
}

bool Finite(const CameraTrack& t) {
  for (int k = 0; k < t.keyCount; ++k) {
    const Vec3& p = t.keys[k].position;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  }
  return true;
}

}  // namespace

TEST(TrackEditing, DeleteKeyRemovesTheAnchorWithItsHandles) {
  const struct {
    const char* name;
    int keys;
    bool closed;
    int anchor;
    std::vector<int> left;  // old indexes of the keys that remain, in order
  } cases[] = {
      {"last of an open four", 4, false, 3, {0}},
      {"first of an open seven", 7, false, 0, {3, 4, 5, 6}},
      {"middle of an open ten", 10, false, 3, {0, 1, 5, 6, 7, 8, 9}},
      {"last of an open ten", 10, false, 9, {0, 1, 2, 3, 4, 5, 6}},
      {"a closed seven", 7, true, 3, {0, 1, 2, 3, 4, 5, 6}},  // refused
      {"an open two", 2, false, 0, {0, 1}},                  // refused: fewer than three to take
      {"a handle", 7, false, 4, {0, 1, 2, 3, 4, 5, 6}},      // refused: not an anchor
  };
  for (const auto& c : cases) {
    auto set = NewSet();
    SetTrack(*set, 0, Keys(c.keys));
    set->tracks[0].closed = c.closed;
    set->tracks[0].selectedKey = c.anchor;
    const std::vector<Vec3> before = Positions(set->tracks[0]);
    set->DeleteKey();
    const CameraTrack& t = set->tracks[0];
    ASSERT_EQ(t.keyCount, c.left.size()) << c.name;
    for (size_t i = 0; i < c.left.size(); ++i) EXPECT_EQ(t.keys[i].position, before[c.left[i]]) << c.name << " " << i;
    EXPECT_LT(t.selectedKey, t.keyCount) << c.name;
  }
  // Deleting anchor 0 of a closed track keeps it closed.
  auto set = NewSet();
  SetTrack(*set, 0, Keys(10));
  set->tracks[0].selectedKey = 0;
  set->ToggleClosed();
  set->DeleteKey();
  const CameraTrack& t = set->tracks[0];
  ASSERT_EQ(t.keyCount, 7);
  EXPECT_EQ(t.keys[6].position, t.keys[0].position);
  ExpectBeyond(t.keys[1].position, t.keys[0].position, t.keys[5].position, "closing handle");
}

TEST(TrackEditing, InsertKeyAppendsOrSplitsWithHandlesAlongTheTrack) {
  // After the last anchor: speed 3.75, handles 7 units along the track.
  auto set = NewSet();
  SetTrack(*set, 0, Keys(4));
  set->tracks[0].selectedKey = 3;
  set->InsertKey(60, 50, 0);
  CameraTrack& t = set->tracks[0];
  ASSERT_EQ(t.keyCount, 7);
  EXPECT_EQ(t.selectedKey, 6);
  EXPECT_EQ(t.keys[6].position, Vec3(60, 50, 0));
  EXPECT_EQ(t.keys[6].speed, 3.75f);
  EXPECT_EQ(t.keys[6].hasTarget, 0);
  ExpectNear(t.keys[5].position, Vec3(60, 50, 0) + Unit(t.keys[3].position - Vec3(60, 50, 0)) * 7, "in-handle");
  ExpectNear(t.keys[4].position, t.keys[3].position + Unit(t.keys[3].position - t.keys[2].position) * 7,
             "out-handle");
  EXPECT_EQ(t.segmentCount, 1);  // the set leaves the rebuild to its owner
  set->BuildCurveData();
  EXPECT_EQ(t.segmentCount, 2);
  EXPECT_TRUE(set->Travellable(0));

  // Inside: speed 0.75, handles along the direction to the next anchor.
  set->tracks[0].selectedKey = 0;
  const Vec3 next = t.keys[3].position, old4 = t.keys[4].position;
  set->InsertKey(15, 60, 5);
  ASSERT_EQ(t.keyCount, 10);
  EXPECT_EQ(t.selectedKey, 3);
  EXPECT_EQ(t.keys[3].speed, 0.75f);
  const Vec3 a = Unit(next - t.keys[0].position);
  ExpectNear(t.keys[2].position, Vec3(15, 60, 5) - a * 7, "new in-handle");
  ExpectNear(t.keys[4].position, Vec3(15, 60, 5) + a * 7, "new out-handle");
  EXPECT_EQ(t.keys[6].position, next);  // the old anchor 3 moved up by three
  EXPECT_EQ(t.keys[7].position, old4);
}

TEST(TrackEditing, InsertKeyNeverReadsOutsideTheTrack) {
  // A new track's single key: the out-handle aims at the new anchor.
  auto set = NewSet();
  set->AddTrack(0, 50, 0);
  set->tracks[0].selectedKey = 0;
  set->InsertKey(30, 50, 0);
  const CameraTrack& t = set->tracks[0];
  ASSERT_EQ(t.keyCount, 4);
  ExpectNear(t.keys[1].position, Vec3(7, 50, 0), "out-handle of a one-key track");
  ExpectNear(t.keys[2].position, Vec3(23, 50, 0), "in-handle");
  // On the last anchor itself: the handles stay on the point, nothing is NaN.
  set->tracks[0].selectedKey = 3;
  set->InsertKey(30, 50, 0);
  EXPECT_TRUE(Finite(set->tracks[0]));
  EXPECT_EQ(set->tracks[0].keys[5].position, Vec3(30, 50, 0));
  // 150 keys at most.
  auto full = NewSet();
  SetTrack(*full, 0, Keys(148));
  full->tracks[0].selectedKey = 147;
  full->InsertKey(0, 0, 0);
  EXPECT_EQ(full->tracks[0].keyCount, 148);
  // Without a track nothing is inserted.
  auto none = NewSet();
  none->tracks[0].keyCount = 1;
  none->InsertKey(1, 2, 3);
  EXPECT_EQ(none->tracks[0].keyCount, 1);
}

TEST(TrackEditing, MovesKeepHandlesOnALineThroughTheirAnchor) {
  // Moving an anchor carries its two handles.
  auto set = NewSet();
  SetTrack(*set, 0, Keys(10));
  std::vector<Vec3> before = Positions(set->tracks[0]);
  set->tracks[0].selectedKey = 3;
  set->MoveKeyBy(1, 0, 0);
  for (int k = 0; k < 10; ++k) {
    const Vec3 expected = (k >= 2 && k <= 4) ? before[k] + Vec3(1, 0, 0) : before[k];
    EXPECT_EQ(set->tracks[0].keys[k].position, expected) << k;
  }
  const struct {
    const char* name;
    bool closed;
    int handle;
    int anchor, opposite;
  } mirror[] = {
      {"in-handle: the out-handle turns", false, 2, 3, 4},
      {"out-handle: the in-handle turns", false, 4, 3, 2},
      {"closed, in-handle of the last anchor: key 1 turns", true, 8, 9, 1},
      {"closed, key 1: the closing in-handle turns", true, 1, 0, 8},
  };
  for (const auto& c : mirror) {
    auto s = NewSet();
    SetTrack(*s, 0, Keys(10));
    if (c.closed) {
      s->tracks[0].selectedKey = 0;
      s->ToggleClosed();
    }
    CameraTrack& t = s->tracks[0];
    const Vec3 anchor = c.anchor == 9 ? t.keys[0].position : t.keys[c.anchor].position;
    const float length = Length(t.keys[c.opposite].position - anchor);
    t.selectedKey = c.handle;
    const Vec3 target = t.keys[c.handle].position + Vec3(3, -8, 4);
    s->MoveKeyTo(target.x, target.y, target.z);
    EXPECT_EQ(t.keys[c.handle].position, target) << c.name;
    EXPECT_EQ(t.keys[c.anchor].position, c.anchor == 9 ? t.keys[0].position : anchor) << c.name;
    ExpectNear(t.keys[c.opposite].position, anchor + Unit(anchor - target) * length, c.name);
  }
  // Key 1 of an open track has no opposite handle; a handle moved onto its
  // anchor gives no direction: the other handle stays.
  auto open = NewSet();
  SetTrack(*open, 0, Keys(10));
  before = Positions(open->tracks[0]);
  open->tracks[0].selectedKey = 1;
  open->MoveKeyBy(0, 9, 0);
  for (int k = 2; k < 10; ++k) EXPECT_EQ(open->tracks[0].keys[k].position, before[k]) << k;
  open->tracks[0].selectedKey = 2;
  open->MoveKeyTo(before[3].x, before[3].y, before[3].z);
  EXPECT_EQ(open->tracks[0].keys[4].position, before[4]);
  // Anchor 0 of a closed track drags its copy and both neighbours.
  auto closed = NewSet();
  SetTrack(*closed, 0, Keys(7));
  closed->tracks[0].selectedKey = 0;
  closed->ToggleClosed();
  before = Positions(closed->tracks[0]);
  closed->MoveKeyTo(-5, 40, 2);
  const Vec3 offset = Vec3(-5, 40, 2) - before[0];
  EXPECT_EQ(closed->tracks[0].keys[6].position, Vec3(-5, 40, 2));
  ExpectNear(closed->tracks[0].keys[1].position, before[1] + offset, "key 1");
  ExpectNear(closed->tracks[0].keys[5].position, before[5] + offset, "key 5");
  EXPECT_EQ(closed->tracks[0].keys[3].position, before[3]);
}

TEST(TrackEditing, ClosingATrackMakesItsLastKeyACopyOfTheFirst) {
  auto set = NewSet();
  SetTrack(*set, 0, Keys(7));
  CameraTrack& t = set->tracks[0];
  t.keys[0].speed = 2.5f;
  const float tail = Length(t.keys[5].position - t.keys[6].position);
  set->ToggleClosed();
  EXPECT_EQ(t.closed, 1);
  EXPECT_EQ(t.keys[6].position, t.keys[0].position);
  EXPECT_EQ(t.keys[6].speed, 2.5f);
  ExpectBeyond(t.keys[1].position, t.keys[0].position, t.keys[5].position, "key 5");
  EXPECT_NEAR(Length(t.keys[5].position - t.keys[6].position), tail, 1e-4);
  const std::vector<Vec3> closedKeys = Positions(t);
  set->ToggleClosed();  // opening changes no key
  EXPECT_EQ(t.closed, 0);
  EXPECT_EQ(Positions(t), closedKeys);
  auto four = NewSet();
  SetTrack(*four, 0, Keys(4));
  four->ToggleClosed();
  EXPECT_EQ(four->tracks[0].closed, 0);
  // Selection skips the copy of key 0.
  set->ToggleClosed();
  t.selectedKey = 5;
  set->SelectNextKey();
  EXPECT_EQ(t.selectedKey, 0);
  set->SelectPreviousKey();
  EXPECT_EQ(t.selectedKey, 5);
  set->ToggleClosed();
  t.selectedKey = 0;
  set->SelectPreviousKey();
  EXPECT_EQ(t.selectedKey, 6);
  set->SelectNextKey();
  EXPECT_EQ(t.selectedKey, 0);
}

TEST(TrackEditing, AttributesClampAndFollowTheClosedCopy) {
  auto set = NewSet();
  SetTrack(*set, 0, Keys(7));
  CameraTrack& t = set->tracks[0];
  t.selectedKey = 0;
  set->ToggleClosed();
  const struct {
    const char* name;
    void (CameraTrackSet::*op)(float);
    float value;
    float CameraTrackKey::*field;
    float expected;
  } cases[] = {
      {"pause up", &CameraTrackSet::AdjustPause, 150, &CameraTrackKey::pause, 100},
      {"pause down", &CameraTrackSet::AdjustPause, -500, &CameraTrackKey::pause, 0},
      {"pause by 2.5", &CameraTrackSet::AdjustPause, 2.5f, &CameraTrackKey::pause, 2.5f},
      {"speed up", &CameraTrackSet::AdjustSpeed, 100, &CameraTrackKey::speed, 35},
      {"speed down", &CameraTrackSet::AdjustSpeed, -100, &CameraTrackKey::speed, 0},
      {"speed set", &CameraTrackSet::SetSpeed, 4.5f, &CameraTrackKey::speed, 4.5f},
      {"speed set high", &CameraTrackSet::SetSpeed, 99, &CameraTrackKey::speed, 35},
      {"speed set NaN", &CameraTrackSet::SetSpeed, NAN, &CameraTrackKey::speed, 0},
  };
  for (const auto& c : cases) {
    (set.get()->*c.op)(c.value);
    EXPECT_EQ(t.keys[0].*c.field, c.expected) << c.name;
    EXPECT_EQ(t.keys[6].*c.field, c.expected) << c.name << ": the closing copy";
  }
  // Targets: toggled on the anchor, set only while it has one.
  set->SetKeyTarget(1, 2, 3);
  EXPECT_EQ(t.keys[0].target, Vec3());
  set->ToggleKeyTarget();
  EXPECT_EQ(t.keys[0].hasTarget, 1);
  set->SetKeyTarget(1, 2, 3);
  EXPECT_EQ(t.keys[0].target, Vec3(1, 2, 3));
  set->ToggleKeyTarget();
  EXPECT_EQ(t.keys[0].hasTarget, 0);
  // A handle selected: the anchor operations do nothing.
  t.selectedKey = 1;
  set->AdjustSpeed(1);
  set->ToggleKeyTarget();
  EXPECT_EQ(t.keys[1].speed, 1);
  EXPECT_EQ(t.keys[1].hasTarget, 0);
  set->ToggleNotInPlaylist();
  set->ToggleEyeAtTarget();
  EXPECT_EQ(t.notInPlaylist, 1);
  EXPECT_EQ(t.eyeAtTarget, 1);
}

TEST(TrackEditing, TrackOperationsKeepIndexesAndBuffersApart) {
  auto set = NewSet();
  for (int i = 0; i < 3; ++i) {
    SetTrack(*set, i, camtest::StraightLine(1, 0, 50, 10.0f * i));
    set->tracks[i].curveBuffer.id = 100 + i;
  }
  set->currentTrack = 2;
  set->NextTrack();
  EXPECT_EQ(set->currentTrack, 0);
  set->PreviousTrack();
  EXPECT_EQ(set->currentTrack, 2);
  // A new track: one key of speed 0.75 and nothing of what the slot held.
  set->tracks[3].notInPlaylist = 1;
  set->tracks[3].closed = 1;
  set->AddTrack(5, 6, 7);
  EXPECT_EQ(set->trackCount, 4);
  EXPECT_EQ(set->currentTrack, 3);
  EXPECT_EQ(set->tracks[3].keyCount, 1);
  EXPECT_EQ(set->tracks[3].keys[0].speed, 0.75f);
  EXPECT_EQ(set->tracks[3].keys[0].position, Vec3(5, 6, 7));
  EXPECT_EQ(set->tracks[3].notInPlaylist, 0);
  EXPECT_EQ(set->tracks[3].closed, 0);
  set->tracks[3].curveBuffer.id = 103;
  // Deleting track 1 moves 2 and 3 down; the freed slot keeps track 1's buffer,
  // which the next AddTrack takes: no two tracks share one.
  set->currentTrack = 1;
  EXPECT_EQ(set->DeleteTrack(), CurveUpdate::Build);
  EXPECT_EQ(set->trackCount, 3);
  EXPECT_EQ(set->tracks[1].curveBuffer.id, 102);
  EXPECT_EQ(set->tracks[2].curveBuffer.id, 103);
  EXPECT_EQ(set->tracks[1].keys[0].position.z, 20);
  EXPECT_EQ(set->tracks[3].keyCount, 0);
  set->AddTrack(0, 0, 0);
  EXPECT_EQ(set->tracks[3].curveBuffer.id, 101);
  // The last track goes: the current index stays in the table.
  while (set->trackCount > 0) set->DeleteTrack();
  EXPECT_EQ(set->currentTrack, 0);
  EXPECT_EQ(set->DeleteTrack(), CurveUpdate::None);
  set->PreviousTrack();
  EXPECT_EQ(set->currentTrack, 0);
  // 50 tracks at most.
  for (int i = 0; i < 60; ++i) set->AddTrack(0, 0, float(i));
  EXPECT_EQ(set->trackCount, kMaxCameraTracks);
  set->SetPlayState(4, 1, 2.5f, 30, -5);
  EXPECT_EQ(set->currentTrack, 4);
  EXPECT_EQ(set->currentSegment, 1);
  EXPECT_EQ(set->distance, 2.5f);
  EXPECT_EQ(set->yaw, 30);
  EXPECT_EQ(set->pitch, -5);
  const std::vector<unsigned char> bytes = set->FileBytes();
  set->WalkTracks();
  EXPECT_EQ(set->FileBytes(), bytes);
}

TEST(TrackEditing, PickKeyTakesTheNearestKeyUnderThePoint) {
  // Row-vector matrix: screen x = world x + 100, y = 100 - world y, depth z,
  // w 100, so each key's box is 4 pixels wide on a 200 x 200 viewport.
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 100}};
  auto set = NewSet();
  SetTrack(*set, 0, {{0, 0, 30}, {0, 0, 10}, {0, 0, -5}, {0, 0, 0}, {40, 40, 10}, {40, 40, 20}, {20, 0, 5}});
  const struct {
    float x, y;
    int key;
  } cases[] = {
      {100, 100, 1},   // keys 0 and 1 both hold the point: the nearer one (behind it: -5, 0)
      {101.5f, 99, 1},
      {102, 100, -1},  // box edges are outside
      {140, 60, 4},
      {120, 100, 6},
      {150, 150, -1},
  };
  for (const auto& c : cases) {
    set->PickKeyAt(m, 200, 200, c.x, c.y);
    EXPECT_EQ(set->tracks[0].selectedKey, c.key) << c.x << ", " << c.y;
  }
  set->tracks[0].closed = 1;  // the last key of a closed track is never taken
  set->PickKeyAt(m, 200, 200, 120, 100);
  EXPECT_EQ(set->tracks[0].selectedKey, -1);
}

TEST(TrackText, RoundTripsThroughTextAndFile) {
  // Tracks as the text form holds them (six significant digits).
  const std::string source =
      "2\r\n"
      "4\r\n1\r\n0\r\n1\r\n"
      "1.5 -2.25 300\r\n1\r\n10 20 30\r\n3.75\r\n0\r\n"
      "12345.7 0.001 -1e-05\r\n0\r\n0.75\r\n100\r\n"
      "2 3 4\r\n0\r\n35\r\n0.5\r\n"
      "5 6 7\r\n1\r\n1e+20 0 0\r\n2\r\n0\r\n"
      "1\r\n0\r\n1\r\n0\r\n"
      "-600 51 600\r\n0\r\n0.75\r\n0\r\n";
  auto set = NewSet();
  ASSERT_EQ(set->LoadTextData(source.data(), source.size()), kTrackOk);
  EXPECT_EQ(set->trackCount, 2);
  EXPECT_EQ(set->tracks[0].closed, 1);
  EXPECT_EQ(set->tracks[0].eyeAtTarget, 1);
  EXPECT_EQ(set->tracks[0].keys[1].position, Vec3(12345.7f, 0.001f, -1e-05f));
  EXPECT_EQ(set->tracks[0].keys[3].target, Vec3(1e20f, 0, 0));
  EXPECT_EQ(set->tracks[1].notInPlaylist, 1);
  EXPECT_EQ(set->tracks[0].segmentCount, 1);
  EXPECT_EQ(set->TextForm(), source);  // written back exactly

  // text -> file -> text -> file: the same bytes, and the file reads back.
  const std::vector<unsigned char> file = set->FileBytes();
  auto fromFile = NewSet();
  ASSERT_EQ(fromFile->Load(nullptr, file.data(), file.size()), kTrackOk);
  const std::string text = fromFile->TextForm();
  EXPECT_EQ(text, source);
  auto again = NewSet();
  ASSERT_EQ(again->LoadTextData(text.data(), text.size()), kTrackOk);
  EXPECT_EQ(again->FileBytes(), file);

  // Through files on disk.
  const std::string dir = ::testing::TempDir();
  ASSERT_EQ(set->SaveText((dir + "tracks.txt").c_str()), kTrackOk);
  ASSERT_EQ(set->Save((dir + "tracks.evd").c_str()), kTrackOk);
  auto disk = NewSet();
  ASSERT_EQ(disk->LoadText((dir + "tracks.txt").c_str()), kTrackOk);
  EXPECT_EQ(disk->FileBytes(), file);
  ASSERT_EQ(disk->Load((dir + "tracks.evd").c_str(), nullptr, 0), kTrackOk);
  EXPECT_EQ(disk->TextForm(), source);
  // Writes that cannot happen say so.
  EXPECT_EQ(set->Save((dir + "no/such/folder/tracks.evd").c_str()), kTrackFail);
  EXPECT_EQ(set->SaveText((dir + "no/such/folder/tracks.txt").c_str()), kTrackFail);
  EXPECT_EQ(disk->LoadText((dir + "missing.txt").c_str()), kTrackFail);
  std::remove((dir + "tracks.txt").c_str());
  std::remove((dir + "tracks.evd").c_str());
}

TEST(TrackText, MalformedTextIsRefusedWholeAndTheTracksStay) {
  const std::string good = "1\n4\n0\n0\n0\n0 0 0\n0\n1\n0\n10 0 0\n0\n1\n0\n20 0 0\n0\n1\n0\n30 0 0\n0\n1\n0\n";
  const std::string bad[] = {
      "",
      "x",
      "51\n",
      "-1\n",
      "1\n151\n0\n0\n0\n",
      "1\n4\n0\n0\n0\n0 0 0\n0\n1\n",                       // ends inside a key
      "1\n4\n0\n0\n0\n0 0 zero\n0\n1\n0\n",                 // a word for a number
      "1\n1\n0\n0\n0\nnan 0 0\n0\n1\n0\n",                  // not finite
      "1\n1\n0\n0\n0\n1e999 0 0\n0\n1\n0\n",                // out of range
      "1\n1\n0\n0\n0\n0 0 0\n1\n5 5\n1\n0\n",               // a target cut short
      "1\n1.5\n0\n0\n0\n0 0 0\n0\n1\n0\n",                  // a key count with a fraction
  };
  auto set = NewSet();
  ASSERT_EQ(set->LoadTextData(good.data(), good.size()), kTrackOk);
  const std::vector<unsigned char> before = set->FileBytes();
  for (const std::string& text : bad) {
    auto copy = NewSet();
    *copy = *set;
    EXPECT_EQ(copy->LoadTextData(text.data(), text.size()), kTrackFail) << text;
    EXPECT_EQ(copy->FileBytes(), before) << text;
    EXPECT_EQ(std::memcmp(copy.get(), set.get(), sizeof(CameraTrackSet)), 0) << text;
  }
}
