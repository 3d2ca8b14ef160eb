// The track file reader: the fields as stored, the segments they give, and
// files that do not fit the tables or the data refused without a change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "portable/CameraTrackSet.h"
#include "track_bytes.h"

using camtest::TrackBytes;

namespace {

// Each test builds its own set on the heap, so no loaded track carries over from one test to
// another. A new set must report trackCount 0, which the missing-file check relies on.
std::unique_ptr<CameraTrackSet> NewSet() { return std::make_unique<CameraTrackSet>(); }

// Two tracks: four keys with every kind of key record, then seven plain keys.
TrackBytes TwoTracks() {
  // Arguments follow the stored order. Track takes the key count, then closed, notInPlaylist and
  // eyeAtTarget; Key takes position, speed and pause, then the hasTarget byte and the target if
  // there is one.
  TrackBytes f;
  f.U32(2);
  // Only the low 16 bits hold the count: 0xABCD0004 gives 4 keys. The flag byte 2 checks that only
  // a stored 1 counts as set.
  f.Track(0xABCD0004, 1, 2, 1);
  f.Key({1, 2, 3}, 4.5f, 0.25f);
  f.Key({10, 20, 30}, 5.5f, 1.5f, 1, {7, 8, 9});
  // The hasTarget byte is 2 and no target is written. A reader that took any non-zero byte as "has
  // target" would swallow 12 bytes of the next key and misread all that follows.
  f.Key({11, 21, 31}, 6.5f, 2.5f, 2);
  f.Key({40, 50, 60}, 7.5f, 3.5f);
  f.Track(7, 0, 1, 0);
  for (int k = 0; k < 7; ++k) f.Key({float(k) * 10, 0, 0}, 1, 0);
  return f;
}

// Compares raw memory, padding included, so it is stricter than comparing fields. It works because
// the reference set is made with memcpy, which copies the padding too.
bool SameBytes(const CameraTrackSet& a, const CameraTrackSet& b) {
  return std::memcmp(&a, &b, sizeof(CameraTrackSet)) == 0;
}

}  // namespace

TEST(TrackFile, ReadsEveryFieldAsStored) {
  TrackBytes f = TwoTracks();
  // 4 + (7 + 21 + 33 + 21 + 21) + (7 + 7 x 21) bytes: a target adds 12.
  ASSERT_EQ(f.b.size(), 4u + 103u + 154u);
  f.U32(0xDEADBEEF);  // behind the last record: not read
  auto set = NewSet();
  ASSERT_EQ(set->Load("Data/Cam_Tracks.evd", f.b.data(), f.b.size()), kTrackOk);
  EXPECT_EQ(set->trackCount, 2);
  EXPECT_EQ(set->currentTrack, 0);
  const CameraTrack& t = set->tracks[0];
  EXPECT_EQ(t.keyCount, 4);  // the high half of the key field is ignored
  EXPECT_EQ(t.closed, 1);
  EXPECT_EQ(t.notInPlaylist, 0);  // a flag byte of 2 reads as clear
  EXPECT_EQ(t.eyeAtTarget, 1);
  EXPECT_EQ(t.keys[0].position, Vec3(1, 2, 3));
  EXPECT_EQ(t.keys[0].speed, 4.5f);  // speed comes before pause
  EXPECT_EQ(t.keys[0].pause, 0.25f);
  EXPECT_EQ(t.keys[0].hasTarget, 0);
  EXPECT_EQ(t.keys[1].hasTarget, 1);
  EXPECT_EQ(t.keys[1].target, Vec3(7, 8, 9));
  EXPECT_EQ(t.keys[1].speed, 5.5f);
  EXPECT_EQ(t.keys[2].hasTarget, 0);  // hasTarget 2: no target follows
  EXPECT_EQ(t.keys[2].position, Vec3(11, 21, 31));
  EXPECT_EQ(t.keys[3].position, Vec3(40, 50, 60));
  EXPECT_EQ(t.keys[3].pause, 3.5f);
  // Four keys make one curve segment: (4 - 1) / 3 = 1.
  EXPECT_EQ(t.segmentCount, 1);
  EXPECT_EQ(t.curveBuffer.id, -1);
  EXPECT_GT(t.segmentLength[0], 0);
  const CameraTrack& u = set->tracks[1];
  EXPECT_EQ(u.keyCount, 7);
  EXPECT_EQ(u.notInPlaylist, 1);
  EXPECT_EQ(u.segmentCount, 2);
  // Keys 0 to 3 lie on a line at x = 0, 10, 20 and 30, so the curve is straight and its length is
  // the distance between its ends. The next segment starts at the shared key 3 and runs from 30 to
  // 60.
  EXPECT_NEAR(u.segmentLength[0], 30, 1e-3);
  EXPECT_NEAR(u.segmentLength[1], 30, 1e-3);
}

TEST(TrackFile, SegmentsFollowTheKeyCount) {
  // Neighbouring segments share an end key, so the count is (keys - 1) / 3 rounded down: 9 keys
  // give 8 / 3 = 2, 10 give 3, and 150 give 149 / 3 = 49. Left-over keys are still stored but form
  // no segment.
  const struct {
    int keys, segments;
  } cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 2}, {9, 2}, {10, 3}, {150, 49}};
  for (const auto& c : cases) {
    TrackBytes f;
    f.U32(1).Track(c.keys);
    for (int k = 0; k < c.keys; ++k) f.Key({float(k), 0, 0}, 1, 0);
    auto set = NewSet();
    ASSERT_EQ(set->Load(nullptr, f.b.data(), f.b.size()), kTrackOk) << c.keys;
    EXPECT_EQ(set->tracks[0].keyCount, c.keys);
    EXPECT_EQ(set->tracks[0].segmentCount, c.segments) << c.keys << " keys";
    EXPECT_EQ(set->Travellable(0), c.segments > 0) << c.keys << " keys";
  }
}

TEST(TrackFile, RefusesWhatDoesNotFitTheTablesOrTheData) {
  auto set = NewSet();
  const TrackBytes good = TwoTracks();
  // A good load comes first, so that a refused file has real tracks it could damage; the copy
  // below is the state that must survive.
  ASSERT_EQ(set->Load(nullptr, good.b.data(), good.b.size()), kTrackOk);
  auto before = NewSet();
  std::memcpy(before.get(), set.get(), sizeof(CameraTrackSet));

  std::vector<std::pair<std::string, std::vector<unsigned char>>> bad;
  bad.push_back({"51 tracks", TrackBytes().U32(51).b});
  // Read as a signed number this count is -1, so a check against the upper limit alone would let
  // it through.
  bad.push_back({"negative count", TrackBytes().U32(0xFFFFFFFF).b});
  {
    TrackBytes f;
    f.U32(1).Track(151);
    // All 151 keys are really present, so the key count is the only reason to refuse this file.
    for (int k = 0; k < 151; ++k) f.Key({0, 0, float(k)}, 1, 0);
    bad.push_back({"151 keys", f.b});
  }
  {
    TrackBytes f;
    f.U32(1).Track(4);
    f.Key({0, 0, 0}, std::numeric_limits<float>::quiet_NaN(), 0);
    for (int k = 1; k < 4; ++k) f.Key({float(k), 0, 0}, 1, 0);
    bad.push_back({"NaN speed", f.b});
  }
  {
    TrackBytes f;
    f.U32(1).Track(4);
    for (int k = 0; k < 4; ++k) f.Key({float(k), std::numeric_limits<float>::infinity(), 0}, 1, 0);
    bad.push_back({"infinite position", f.b});
  }
  {
    TrackBytes f;
    f.U32(1).Track(4);
    // The hasTarget byte is 1 here, so the target is read and its NaN is seen; the position, speed
    // and pause are all valid.
    f.Key({0, 0, 0}, 1, 0, 1, {0, std::numeric_limits<float>::quiet_NaN(), 0});
    for (int k = 1; k < 4; ++k) f.Key({float(k), 0, 0}, 1, 0);
    bad.push_back({"NaN target", f.b});
  }
  // Every file that ends inside a record (the first one declared more data).
  for (size_t n = 0; n < good.b.size(); ++n) {
    bad.push_back({"cut at " + std::to_string(n), std::vector<unsigned char>(good.b.begin(), good.b.begin() + n)});
  }
  // One set takes all the bad files in turn. A partial write by any of them would also show up in
  // the comparisons after it.
  for (const auto& c : bad) {
    EXPECT_EQ(set->Load(nullptr, c.second.data(), c.second.size()), kTrackFail) << c.first;
    EXPECT_TRUE(SameBytes(*set, *before)) << c.first << " changed the tracks";
  }
}

TEST(TrackFile, TracksBeyondTheCountKeepWhatTheyHeld) {
  auto set = NewSet();
  const TrackBytes two = TwoTracks();
  ASSERT_EQ(set->Load(nullptr, two.b.data(), two.b.size()), kTrackOk);
  TrackBytes one;
  one.U32(1).Track(4);
  for (int k = 0; k < 4; ++k) one.Key({0, float(k), 0}, 2, 0);
  // The second load replaces track 0 and lowers trackCount to 1. Slot 1 keeps its seven keys, but
  // Travellable must go by the count and not by what the slot holds.
  ASSERT_EQ(set->Load(nullptr, one.b.data(), one.b.size()), kTrackOk);
  EXPECT_EQ(set->trackCount, 1);
  EXPECT_EQ(set->tracks[0].keys[3].position, Vec3(0, 3, 0));
  EXPECT_EQ(set->tracks[1].keyCount, 7);
  EXPECT_FALSE(set->Travellable(1));  // kept, but not loaded
}

TEST(TrackFile, ReadsAFileFromDiskWithoutABuffer) {
  const TrackBytes good = TwoTracks();
  const std::string path = ::testing::TempDir() + "cam_tracks_test.evd";
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(good.b.data(), 1, good.b.size(), out);
  std::fclose(out);
  auto set = NewSet();
  // With a null buffer Load opens the path itself. The failed open comes first, on an unused set,
  // so the count of 0 shows that nothing was filled in.
  EXPECT_EQ(set->Load((path + ".missing").c_str(), nullptr, 0), kTrackFail);
  EXPECT_EQ(set->trackCount, 0);
  ASSERT_EQ(set->Load(path.c_str(), nullptr, 0), kTrackOk);
  EXPECT_EQ(set->trackCount, 2);
  EXPECT_EQ(set->tracks[0].keys[1].target, Vec3(7, 8, 9));
  std::remove(path.c_str());
}

TEST(TrackCurve, VerticesShowHandlesTargetAndCurve) {
  auto set = NewSet();
  // Seven keys give two segments that share key 3. The target set on key 3 belongs to the start of
  // segment 1, so only s == 1 may show a red line to it.
  camtest::SetTrack(*set, 0, {{0, 0, 0}, {10, 5, 0}, {20, 5, 0}, {30, 0, 0}, {40, -5, 0}, {50, -5, 0}, {60, 0, 0}});
  set->tracks[0].keys[3].hasTarget = 1;
  set->tracks[0].keys[3].target = {30, 0, 99};
  CurveVertex v[kCurveVerticesPerSegment];
  for (int s = 0; s < 2; ++s) {
    // The 58 vertices are laid out as 0-1 start key to its handle, 2-4 start key to target and
    // back, 5-54 fifty curve points, and 55-57 end key to its handle and back.
    set->CurveVertices(0, s, v);
    const CameraTrackKey* k = &set->tracks[0].keys[3 * s];
    const uint32_t lineColour = s == 1 ? 0xFFFF0000 : 0xFFFFFF00;
    EXPECT_EQ(v[0].position, k[0].position);
    EXPECT_EQ(v[1].position, k[1].position);
    EXPECT_EQ(v[2].position, k[0].position);
    // Without a target the vertex falls back on the key itself, so the line has no length and the
    // vertex count stays the same for each segment.
    EXPECT_EQ(v[3].position, s == 1 ? Vec3(30, 0, 99) : k[0].position);
    EXPECT_EQ(v[3].colour, lineColour);
    EXPECT_EQ(v[4].position, k[0].position);
    EXPECT_EQ(v[4].colour, lineColour);
    EXPECT_EQ(v[5].position, k[0].position);   // t = 1
    EXPECT_EQ(v[54].position, k[3].position);  // t = 0
    EXPECT_EQ(v[30].normal, v[30].position);
    EXPECT_EQ(v[30].colour, 0xFFFFFFFFu);
    const Vec3 p[4] = {k[0].position, k[1].position, k[2].position, k[3].position};
    // The curve is stored from its end to its start: vertex i has t = 1 - (i - 5) / 49, so vertex
    // 30 has t = 1 - 25 / 49.
    EXPECT_EQ(v[30].position, BezierPoint(1.0f - 25.0f / 49.0f, p));
    EXPECT_EQ(v[55].position, k[3].position);
    EXPECT_EQ(v[56].position, k[2].position);
    EXPECT_EQ(v[57].position, k[3].position);
    for (int i : {0, 1, 2, 55, 56, 57}) EXPECT_EQ(v[i].colour, 0xFFFFFF00u) << i;
  }
}
