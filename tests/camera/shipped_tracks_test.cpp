// The camera tracks the media build ships: the playlist's tracks are all
// there and can be flown, each takes a fitting time and looks neither straight
// up nor down, and their text form and track file turn into each other
// without a change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "camera/track_text.h"
#include "portable/CameraTrackSet.h"

namespace {

std::unique_ptr<CameraTrackSet> Shipped() {
  auto set = std::make_unique<CameraTrackSet>();
  EXPECT_EQ(set->LoadTextData(media::camera::kTrackText, std::strlen(media::camera::kTrackText)), kTrackOk);
  return set;
}

}  // namespace

TEST(ShippedTracks, EveryTrackCanBeFlownInItsTime) {
  auto set = Shipped();
  ASSERT_GE(set->trackCount, 16);
  set->useTargets = 1;
  for (int t = 0; t < set->trackCount; ++t) {
    const CameraTrack& track = set->tracks[t];
    EXPECT_TRUE(set->Travellable(t)) << t;
    EXPECT_EQ((track.keyCount - 1) % 3, 0) << "keys behind the last segment on track " << t;
    EXPECT_EQ(track.notInPlaylist, 0) << t;
    if (track.eyeAtTarget) {
      for (int s = 0; s < track.segmentCount; ++s) EXPECT_TRUE(track.keys[3 * s].hasTarget) << t << " segment " << s;
    }
    // Flown in steps of 50 ms as the director does, until it wraps.
    set->StartTrack(t, 0);
    double seconds = 0;
    while (seconds < 120) {
      set->Advance(0.5f);
      if (set->finished) break;
      seconds += 0.05;
      ASSERT_TRUE(std::isfinite(set->position.x) && std::isfinite(set->yaw) && std::isfinite(set->pitch)) << t;
      if (!track.eyeAtTarget) EXPECT_LE(std::fabs(set->pitch), 30) << "track " << t << " at " << seconds << " s";
    }
    EXPECT_GE(seconds, 9) << "track " << t;
    EXPECT_LE(seconds, 60) << "track " << t;
  }
}

TEST(ShippedTracks, TextAndFileTurnIntoEachOther) {
  auto set = Shipped();
  const std::vector<unsigned char> file = set->FileBytes();
  auto fromFile = std::make_unique<CameraTrackSet>();
  ASSERT_EQ(fromFile->Load(nullptr, file.data(), file.size()), kTrackOk);
  const std::string text = fromFile->TextForm();
  auto again = std::make_unique<CameraTrackSet>();
  ASSERT_EQ(again->LoadTextData(text.data(), text.size()), kTrackOk);
  EXPECT_EQ(again->FileBytes(), file);
  EXPECT_EQ(again->TextForm(), text);
}
