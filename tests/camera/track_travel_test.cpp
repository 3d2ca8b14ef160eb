// Travel along hand-made tracks: speeds, segment crossings and the end of the
// track, pauses, eased turning, targets, and tracks that cannot be flown.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "portable/CameraTrackSet.h"
#include "track_bytes.h"

using camtest::SetTrack;
using camtest::StraightLine;

namespace {

constexpr float kDeg = 0.017453292f;

std::unique_ptr<CameraTrackSet> NewSet() {
  auto set = std::make_unique<CameraTrackSet>();
  set->useTargets = 1;
  return set;
}

std::unique_ptr<CameraTrackSet> Copy(const CameraTrackSet& s) { return std::make_unique<CameraTrackSet>(s); }

// Keys along direction (heading h, elevation p in degrees) from (0, 50, 0).
std::vector<Vec3> LineAt(float h, float p, int segments = 1) {
  const Vec3 dir(std::cos(p * kDeg) * std::cos(h * kDeg), std::sin(p * kDeg), std::cos(p * kDeg) * std::sin(h * kDeg));
  std::vector<Vec3> keys;
  for (int k = 0; k <= 3 * segments; ++k) keys.push_back(Vec3(0, 50, 0) + dir * (10.0f * k));
  return keys;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

TEST(TrackTravel, SpeedFollowsTheSegmentEnds) {
  const struct {
    const char* name;
    float v0, v3, start, dt, speed, moved;
  } cases[] = {
      {"half way from 1 to 3", 1, 3, 15, 0.5f, 2, 1},
      {"both ends 0", 0, 0, 0, 1, 0.01f, 0.01f},
      {"a step of 0", 2, 2, 5, 0, 2, 0.0002f},
  };
  for (const auto& c : cases) {
    auto set = NewSet();
    SetTrack(*set, 0, StraightLine(1));
    set->tracks[0].keys[0].speed = c.v0;
    set->tracks[0].keys[3].speed = c.v3;
    set->StartTrack(0, 0);
    set->distance = c.start * set->tracks[0].segmentLength[0] / 30;
    const float before = set->distance;
    set->Advance(c.dt);
    EXPECT_NEAR(set->speed, c.speed, 1e-4) << c.name;
    EXPECT_NEAR(set->distance - before, c.moved, 1e-5) << c.name;
    // A straight segment with its controls at thirds: the eye is at x = distance.
    EXPECT_NEAR(set->position.x, set->distance, 1e-3) << c.name;
    EXPECT_EQ(set->position.y, 50) << c.name;
  }
}

TEST(TrackTravel, CrossesSegmentsAndWrapsAtTheEnd) {
  auto set = NewSet();
  SetTrack(*set, 0, StraightLine(3), 10);
  set->StartTrack(0, 0);
  set->tracks[0].keys[0].pause = 4;  // read when travel wraps into segment 0
  set->Advance(7.5f);                // 75 units: through segment 1 into segment 2
  EXPECT_EQ(set->currentSegment, 2);
  EXPECT_NEAR(set->distance, 15, 1e-3);
  EXPECT_NEAR(set->position.x, 75, 1e-3);
  EXPECT_EQ(set->finished, 0);
  set->Advance(2);  // 20 more: past the end, 5 into segment 0
  EXPECT_EQ(set->finished, 1);
  EXPECT_EQ(set->currentSegment, 0);
  EXPECT_NEAR(set->distance, 5, 1e-3);
  EXPECT_NEAR(set->position.x, 5, 1e-3);
  EXPECT_EQ(set->pauseLeft, 4);
  const Vec3 standing = set->position;
  set->Advance(1);
  EXPECT_EQ(set->finished, 0);  // only the call that wrapped
  EXPECT_EQ(set->pauseLeft, 3);
  EXPECT_EQ(set->position, standing);
}

TEST(TrackTravel, PausesHoldTheEyeWhileTheViewEases) {
  // A straight segment, then one that bends toward +z; its first key pauses.
  auto set = NewSet();
  SetTrack(*set, 0, {{0, 50, 0}, {10, 50, 0}, {20, 50, 0}, {30, 50, 0}, {40, 50, 0}, {50, 50, 10}, {50, 50, 30}}, 10);
  set->tracks[0].keys[3].pause = 20;
  set->StartTrack(0, 0);
  set->distance = set->tracks[0].segmentLength[0] - 0.5f;
  set->Advance(0.1f);  // one unit: into segment 1, where the pause begins
  ASSERT_EQ(set->currentSegment, 1);
  EXPECT_EQ(set->pauseLeft, 20);
  const Vec3 eye = set->position;
  const float yaw0 = set->yaw, distance0 = set->distance;

  auto atOnce = Copy(*set);
  atOnce->Advance(8);  // still pausing; a step of 8 turns all the way
  const float goal = atOnce->yaw;
  ASSERT_GT(goal, yaw0 + 1);

  set->Advance(2);
  EXPECT_EQ(set->pauseLeft, 18);
  EXPECT_EQ(set->position, eye);
  EXPECT_EQ(set->distance, distance0);
  EXPECT_NEAR(set->yaw, yaw0 + 0.25f * (goal - yaw0), 1e-3);

  set->pauseLeft = 1;
  set->Advance(2.5f);  // the pause takes 1 step, travel the other 1.5
  EXPECT_EQ(set->pauseLeft, 0);
  EXPECT_NEAR(set->distance, distance0 + 15, 1e-3);
}

TEST(TrackTravel, APauseAtTheStartKeepsTheEyeOnTheKey) {
  auto set = NewSet();
  SetTrack(*set, 0, LineAt(30, 10), 1, 3);
  set->StartTrack(0, 0);
  EXPECT_EQ(set->pauseLeft, 3);
  EXPECT_NEAR(set->yaw, 30, 1e-3);
  EXPECT_NEAR(set->pitch, 10, 1e-3);
  set->yaw = 100;  // the director writes its own copies back
  set->pitch = -5;
  set->Advance(1);
  EXPECT_EQ(set->pauseLeft, 2);
  EXPECT_EQ(set->position, set->tracks[0].keys[0].position);
  EXPECT_EQ(set->yaw, 100);
  EXPECT_EQ(set->pitch, -5);
}

TEST(TrackTravel, TurnsEaseByTheStepAndTakeTheShortWay) {
  const struct {
    float heading, elevation, yaw0, pitch0, dt, yaw, pitch;
  } cases[] = {
      {90, 0, 0, 0, 8.5f, 90, 0},      // a step of 8 or more: at once
      {90, 0, 0, 0, 2, 22.5f, 0},      // a quarter of the way
      {10, 0, 350, 0, 2, 355, 0},      // +20, not -340
      {10, 0, 350, 0, 8.5f, 10, 0},    // and past 360 to small values
      {350, 0, 10, 0, 2, 5, 0},        // -20 the other way round
      {200, 0, 10, 0, 2, 327.5f, 0},   // +190 is -170: wraps below 0
      {0, 30, 0, 0, 2, 0, 7.5f},       // pitch eases the same way
      {0, -20, 0, 10, 8.5f, 0, -20},
      {45, 0, 370, 0, 8.5f, 45, 0},    // a yaw above 360 is taken as 10
  };
  for (const auto& c : cases) {
    auto set = NewSet();
    SetTrack(*set, 0, LineAt(c.heading, c.elevation));
    set->StartTrack(0, 0);
    set->yaw = c.yaw0;
    set->pitch = c.pitch0;
    set->Advance(c.dt);
    // The look point is only 0.035 of a sample step ahead: its direction
    // carries the rounding of positions near 50 (a few hundredths of a degree).
    EXPECT_NEAR(set->yaw, c.yaw, 0.05) << c.heading << " from " << c.yaw0 << " by " << c.dt;
    EXPECT_NEAR(set->pitch, c.pitch, 0.05) << c.elevation << " from " << c.pitch0 << " by " << c.dt;
    EXPECT_GE(set->yaw, 0);
    EXPECT_LT(set->yaw, 360);
  }
}

TEST(TrackTravel, KeyTargetsSteerTheLookUnlessSwitchedOff) {
  for (uint8_t use : {1, 0}) {
    auto set = NewSet();
    set->useTargets = use;
    SetTrack(*set, 0, StraightLine(1));
    set->tracks[0].keys[0].hasTarget = 1;
    set->tracks[0].keys[0].target = {15, 50, 100};
    set->StartTrack(0, 0);
    EXPECT_NEAR(set->yaw, use ? std::atan(100.0 / 15) / kDeg : 0, 1e-3) << int(use);
    set->Advance(8);  // the eye moves to x = 8 and turns at once
    EXPECT_NEAR(set->position.x, 8, 1e-3);
    EXPECT_NEAR(set->yaw, use ? std::atan(100.0 / 7) / kDeg : 0, 1e-3) << int(use);
    EXPECT_NEAR(set->pitch, 0, 1e-3);
  }
}

TEST(TrackTravel, TracksThatCannotBeFlownHoldTheCamera) {
  const struct {
    const char* name;
    std::vector<Vec3> keys;
    int trackCount;
  } cases[] = {
      {"three keys", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 1},
      {"all keys on one point", std::vector<Vec3>(4, Vec3(5, 5, 5)), 1},
      {"a second segment of length 0",
       {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {30, 0, 0}, {30, 0, 0}, {30, 0, 0}},
       1},
      {"not loaded", StraightLine(1), 0},
  };
  for (const auto& c : cases) {
    auto set = NewSet();
    SetTrack(*set, 0, c.keys);
    set->trackCount = c.trackCount;
    EXPECT_FALSE(set->Travellable(0)) << c.name;
    set->position = {1, 2, 3};
    set->yaw = 12;
    set->pitch = 34;
    set->StartTrack(0, 0);
    for (float dt : {1.0f, 1000.0f, 0.0f}) set->Advance(dt);
    EXPECT_EQ(set->position, Vec3(1, 2, 3)) << c.name;
    EXPECT_EQ(set->yaw, 12) << c.name;
    EXPECT_EQ(set->pitch, 34) << c.name;
    EXPECT_EQ(set->finished, 0) << c.name;
  }
  // Indexes outside the table change nothing.
  auto set = NewSet();
  SetTrack(*set, 0, StraightLine(1));
  set->StartTrack(0, 0);
  for (int bad : {-1, kMaxCameraTracks}) {
    set->StartTrack(bad, 0);
    EXPECT_EQ(set->currentTrack, 0);
  }
  set->currentTrack = 77;
  set->currentSegment = -3;
  EXPECT_EQ(set->Advance(1), 0);
}

TEST(TrackTravel, DirectionsWithoutAnAngleKeepIt) {
  // A target on the eye gives no direction: both angles stay.
  auto set = NewSet();
  SetTrack(*set, 0, StraightLine(1));
  set->tracks[0].keys[0].hasTarget = 1;
  set->tracks[0].keys[0].target = set->tracks[0].keys[0].position;
  set->yaw = 12;
  set->pitch = 34;
  set->StartTrack(0, 0);
  EXPECT_EQ(set->yaw, 12);
  EXPECT_EQ(set->pitch, 34);
  // Straight up: the pitch is 90, the heading stays.
  auto up = NewSet();
  SetTrack(*up, 0, {{0, 50, 0}, {0, 60, 0}, {0, 70, 0}, {0, 80, 0}});
  up->yaw = 12;
  up->StartTrack(0, 0);
  EXPECT_NEAR(up->pitch, 90, 1e-3);
  EXPECT_EQ(up->yaw, 12);
  up->Advance(8);
  EXPECT_NEAR(up->pitch, 90, 1e-3);
  EXPECT_EQ(up->yaw, 12);
}

TEST(TrackTravel, RunawayValuesEndTheCall) {
  auto set = NewSet();
  SetTrack(*set, 0, StraightLine(2), 1e30f);
  set->StartTrack(0, 0);
  set->Advance(1);  // far more than a lap in one step
  EXPECT_TRUE(Finite(set->position));
  EXPECT_GE(set->currentSegment, 0);
  EXPECT_LT(set->currentSegment, 2);

  auto far = NewSet();
  SetTrack(*far, 0, StraightLine(2));
  far->StartTrack(0, 0);
  far->distance = 1e9f;  // a copy written back by the director
  far->Advance(1);
  EXPECT_TRUE(Finite(far->position));
  far->distance = -5;
  far->Advance(1);
  EXPECT_GE(far->distance, 0);
  const Vec3 before = far->position;
  far->Advance(INFINITY);
  EXPECT_EQ(far->position, before);
}

TEST(TrackHeading, MeasuresFromXTowardZ) {
  const struct {
    Vec3 d;
    bool defined;
    float degrees;
  } cases[] = {
      {{1, 0, 0}, true, 0},      {{0, 0, 1}, true, 90},     {{-1, 0, 0}, true, 180},
      {{0, 0, -1}, true, -90},   {{1, 0, -1}, true, 315},   {{-1, 0, 1}, true, 135},
      {{-1, 0, -1}, true, 225},  {{-0.0f, 0, 1}, true, 90}, {{0, 1, 0}, false, 0},
      {{NAN, 0, 1}, false, 0},
  };
  for (const auto& c : cases) {
    float deg = -1;
    EXPECT_EQ(TrackHeading(c.d, &deg), c.defined) << c.d.x << " " << c.d.z;
    if (c.defined) EXPECT_NEAR(deg, c.degrees, 1e-4) << c.d.x << " " << c.d.z;
  }
}
