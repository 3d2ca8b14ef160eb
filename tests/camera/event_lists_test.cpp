// The horse and crow clip lists and the camera playlist, drawn from the
// scene's random source: the groups, the drops, the swaps and the twilight
// entries, and track files that are empty, short or partly unusable.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "portable/CameraTrackSet.h"
#include "portable/EventLists.h"
#include "portable/SceneRandom.h"
#include "track_bytes.h"

namespace {

// count tracks, all travellable, at different places.
std::unique_ptr<CameraTrackSet> Tracks(int count) {
  // Each track is one segment of four keys, and track i lies at z = 10 i. SetTrack raises
  // trackCount as it goes, so a count of 0 leaves the set empty.
  auto set = std::make_unique<CameraTrackSet>();
  for (int i = 0; i < count; ++i) camtest::SetTrack(*set, i, camtest::StraightLine(1, 0, 50, 10.0f * i));
  return set;
}

// Copies the global playlist as it stands, so it has to run after BuildCameraPlaylist. Every entry
// must also carry a skip of 0.
std::vector<int> Playlist() {
  std::vector<int> out;
  for (int i = 0; i < PlaylistCount; ++i) {
    EXPECT_EQ(CameraPlaylist[i].skip, 0);
    out.push_back(CameraPlaylist[i].track);
  }
  return out;
}

// Positions from up to but not including to must hold different values within lo and hi, both
// inclusive. An empty range passes, and v must have at least to entries, as the index is
// unchecked.
bool AllIn(const std::vector<int>& v, size_t from, size_t to, int lo, int hi) {
  std::set<int> seen;
  for (size_t i = from; i < to; ++i) {
    if (v[i] < lo || v[i] > hi || !seen.insert(v[i]).second) return false;
  }
  return true;
}

}  // namespace

TEST(CameraPlaylist, SeventeenTracksGiveTheDayDuskNightDawnOrder) {
  auto tracks = Tracks(17);
  std::map<int, int> firstTrack, duskTrack;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SceneSrand(seed);
    // A stale position, so that the check for 0 below shows the build rewinds it.
    PlaylistPosition = 4;
    BuildCameraPlaylist(*tracks);
    const std::vector<int> p = Playlist();
    // Stops the test on a wrong length, because the AllIn calls index up to entry 9.
    ASSERT_EQ(p.size(), 10u) << seed;
    EXPECT_EQ(PlaylistPosition, 0);
    EXPECT_TRUE(AllIn(p, 0, 5, 0, 6)) << seed;   // five different day tracks
    EXPECT_TRUE(AllIn(p, 5, 6, 7, 9)) << seed;   // dusk
    EXPECT_TRUE(AllIn(p, 6, 9, 10, 15)) << seed; // three different night tracks
    EXPECT_TRUE(AllIn(p, 9, 10, 7, 9)) << seed;  // dawn
    ++firstTrack[p[0]];
    ++duskTrack[p[5]];
  }
  // The shuffle reaches every day track at the start, the pick every twilight track.
  EXPECT_EQ(firstTrack.size(), 7u);
  EXPECT_EQ(duskTrack.size(), 3u);
}

TEST(CameraPlaylist, DrawsOnlyLoadedTravellableListedTracks) {
  struct Case {
    const char* name;
    int tracks;
    // Three keys are one short of the four a segment takes, so the track is loaded but cannot be
    // flown.
    std::vector<int> unusable;  // reduced to three keys
    std::vector<int> notListed;
    size_t count;
  };
  // The counts add day, dusk, night and dawn. With tracks 0 to 4 unlisted, days 5 and 6 drop to
  // one: 1 + 1 + 3 + 1 = 6. With only night track 10 left: 5 + 1 + 1 + 1 = 8.
  const Case cases[] = {
      {"no tracks", 0, {}, {}, 0},
      {"one track", 1, {}, {}, 1},               // group one keeps it; no twilight, no night
      {"eight tracks", 8, {}, {}, 7},            // 5 day, 7, no night tracks, 7
      {"two day tracks", 17, {}, {0, 1, 2, 3, 4}, 6},  // the drop of two keeps one
      {"one night track", 17, {11, 12, 13, 14, 15}, {}, 8},
      {"a broken twilight track", 17, {8}, {}, 10},
      {"no twilight tracks", 17, {7, 8, 9}, {}, 8},
      {"all unusable", 17, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}, 0},
  };
  for (const Case& c : cases) {
    auto tracks = Tracks(c.tracks);
    for (int t : c.unusable) camtest::SetTrack(*tracks, t, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    for (int t : c.notListed) tracks->tracks[t].notInPlaylist = 1;
    for (uint32_t seed = 1; seed <= 50; ++seed) {
      SceneSrand(seed);
      BuildCameraPlaylist(*tracks);
      const std::vector<int> p = Playlist();
      ASSERT_EQ(p.size(), c.count) << c.name << ", seed " << seed;
      for (int t : p) {
        EXPECT_TRUE(tracks->Travellable(t)) << c.name << ": track " << t;
        // The flag binds day and night tracks only; twilight tracks 7 to 9 pass whatever theirs
        // says.
        EXPECT_TRUE(t >= 7 && t <= 9 || !tracks->tracks[t].notInPlaylist) << c.name << ": track " << t;
      }
    }
  }
}

TEST(HorseEvents, TenShuffledGesturesThenTheGrazing) {
  // The ids are 10 plus the clip number, which lets the loop below check the sample of clips 1 to
  // 3 by arithmetic.
  HorseSampleA.id = 11;
  HorseSampleB.id = 12;
  HorseSampleC.id = 13;
  std::set<std::vector<int>> orders;
  int gestures = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SceneSrand(seed);
    HorseEventIndex = 5;
    HorseClipTime = 123;
    BuildHorseEvents();
    ASSERT_EQ(HorseEventCount, 17);
    EXPECT_EQ(HorseEventIndex, 0);
    EXPECT_EQ(HorseClipTime, 0);
    std::vector<int> clips;
    int perClip[4] = {};
    for (int i = 0; i < 10; ++i) {
      const AnimEvent& e = HorseEvents[i];
      // The clip indexes perClip and cue, both of four entries, so a bad one must end the test
      // here.
      ASSERT_GE(e.clip, 0);
      ASSERT_LE(e.clip, 3);
      ++perClip[e.clip];
      clips.push_back(e.clip);
      const float cue[4] = {-1, 0, 500, 1933.3334f};
      EXPECT_EQ(e.cueMs, cue[e.clip]);
      if (e.clip > 0) EXPECT_EQ(e.sample.id, 10 + e.clip);
    }
    // The 15 gesture entries are five of each clip, and a shuffle cannot deal one entry twice.
    EXPECT_LE(perClip[1], 5);
    EXPECT_LE(perClip[2], 5);
    EXPECT_LE(perClip[3], 5);
    // Everything but clip 0 counts as a gesture. The mean over 200 seeds strays by roughly 0.1, so
    // the tolerance of 0.6 below is wide.
    gestures += 10 - perClip[0];
    const int tail[7] = {4, 5, 5, 5, 5, 5, 6};
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(HorseEvents[10 + i].clip, tail[i]);
      EXPECT_EQ(HorseEvents[10 + i].cueMs, -1);
    }
    orders.insert(clips);
  }
  // Two seeds may give the same order by chance, but a shuffle that ignored the seed would leave a
  // single one.
  EXPECT_GT(orders.size(), 150u);
  // 15 of the 40 entries are gestures: about 3.75 of every ten.
  EXPECT_NEAR(gestures / 200.0, 3.75, 0.6);
}

TEST(CrowEvents, LandingFirstTakeOffLastPerchedBetween) {
  CrowSampleA.id = 21;
  CrowSampleB.id = 22;
  CrowSampleC.id = 23;
  std::set<std::vector<int>> orders;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SceneSrand(seed);
    // Cleared first, so that the 1 expected below can only come from the build.
    CrowsActive = 0;
    CrowEventIndex = 3;
    CrowClipTime = 50;
    BuildCrowEvents();
    ASSERT_EQ(CrowEventCount, 12);
    EXPECT_EQ(CrowsActive, 1);
    EXPECT_EQ(CrowEventIndex, 0);
    EXPECT_EQ(CrowClipTime, 0);
    EXPECT_EQ(CrowEvents[0].clip, 0);
    EXPECT_EQ(CrowEvents[0].sample.id, 21);
    EXPECT_EQ(CrowEvents[0].cueMs, 4666.6665f);
    EXPECT_EQ(CrowEvents[11].clip, 5);
    EXPECT_EQ(CrowEvents[11].sample.id, 23);
    EXPECT_EQ(CrowEvents[11].cueMs, 5266.6665f);
    std::vector<int> clips;
    int perClip[6] = {};
    // Entries 0 and 11 are fixed and checked above; just the ten between them are shuffled.
    for (int i = 1; i < 11; ++i) {
      const AnimEvent& e = CrowEvents[i];
      ASSERT_TRUE(e.clip >= 1 && e.clip <= 4) << e.clip;
      ++perClip[e.clip];
      clips.push_back(e.clip);
      // Of the perched clips only clip 1 has a sound; the others carry a cue of -1.
      EXPECT_EQ(e.cueMs, e.clip == 1 ? 1233.3334f : -1.0f);
      if (e.clip == 1) EXPECT_EQ(e.sample.id, 22);
    }
    // Ten places with at most five of a clip means at least two different clips in every list.
    for (int k = 1; k <= 4; ++k) EXPECT_LE(perClip[k], 5);
    orders.insert(clips);
  }
  EXPECT_GT(orders.size(), 150u);
}
