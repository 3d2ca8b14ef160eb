// The director playing the horse's and the crows' event lists: clips run
// through one entry after another with the overshoot carried, cues fire once
// inside their 50 ms window, a list that runs out is rebuilt (horse) or ends
// the flight (crows).
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "portable/ClipEvents.h"

namespace {

struct Event {
  int clip = 0;
  struct {
    int id = -1;
  } sample;  // held like the scene's ResourceId
  float cueMs = -1;
};

class Model : public ClipPlayer {
 public:
  explicit Model(std::vector<float> durations) : durations_(std::move(durations)) {}
  float ClipDuration() override { return selected < int(durations_.size()) ? durations_[selected] : 0; }
  void SelectClip(int clip) override { selected = clip; }
  void SetAnimTime(float ms) override { time = ms; }
  int selected = 0;
  float time = -1;

 private:
  std::vector<float> durations_;
};

class Sound : public CuePlayer {
 public:
  void PlaySample(int sample) override { calls.push_back({sample, -1}); }
  void SetSampleVolume(int sample, int volume) override { calls.push_back({sample, volume}); }
  std::vector<std::pair<int, int>> calls;  // (sample, -1) plays, (sample, v) volume
};

// A horse list of three entries: idle (no cue), a tail swish with its cue at
// 0 ms and a stamp with its cue at 500 ms. The rebuild counts its calls.
Event gHorse[50];
int gCount = 0, gIndex = 0, gRebuilds = 0;
float gClipTime = 0;
void Rebuild() {
  gCount = 3;
  gHorse[0] = Event{};
  gHorse[1] = Event{1, {11}, 0};
  gHorse[2] = Event{2, {12}, 500};
  gIndex = 0;
  gClipTime = 0;
  ++gRebuilds;
}

class HorseEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    gRebuilds = 0;
    Rebuild();
  }
  void Frame(float ms) { PlayHorseEvents(gHorse, gCount, gIndex, gClipTime, ms, model, sound, Rebuild); }
  Model model{{1000, 300, 800}};
  Sound sound;
};

TEST_F(HorseEvents, CuesFireOnceInsideTheirWindowAtVolume22) {
  for (int i = 0; i < 62; ++i) Frame(16);  // 992 ms of the idle clip
  EXPECT_EQ(gIndex, 0);
  EXPECT_TRUE(sound.calls.empty());
  Frame(16);  // 1008: 8 ms into the tail swish, its cue at 0 fires
  EXPECT_EQ(gIndex, 1);
  EXPECT_EQ(model.selected, 1);
  EXPECT_FLOAT_EQ(model.time, 8);
  ASSERT_EQ(sound.calls.size(), 2u);
  EXPECT_EQ(sound.calls[0], std::make_pair(11, -1));
  EXPECT_EQ(sound.calls[1], std::make_pair(11, 22));
  EXPECT_EQ(gHorse[1].cueMs, -1);
  Frame(16);  // still inside the window: played once only
  EXPECT_EQ(sound.calls.size(), 2u);

  // The stamp: frames landing exactly on 500 and 550 pass the window without
  // firing (both bounds are strict); a later list's stamp, hit at 520, fires.
  Frame(300 - 24 + 500);  // into the stamp at exactly 500
  EXPECT_EQ(gIndex, 2);
  EXPECT_FLOAT_EQ(gClipTime, 500);
  Frame(50);  // exactly 550
  EXPECT_EQ(sound.calls.size(), 2u);
  EXPECT_EQ(gHorse[2].cueMs, 500);  // not played, still armed
}

TEST_F(HorseEvents, ALongFramePassesEntriesAndTheirCuesAndCarriesTheOvershoot) {
  Frame(1000 + 300 + 120);  // through idle and tail swish, 120 ms into the stamp
  EXPECT_EQ(gIndex, 2);
  EXPECT_EQ(model.selected, 2);
  EXPECT_FLOAT_EQ(gClipTime, 120);
  EXPECT_TRUE(sound.calls.empty());        // the swish's cue was passed by
  EXPECT_EQ(gHorse[1].cueMs, 0);
}

TEST_F(HorseEvents, ARunOutListIsRebuiltAndTheOvershootDropped) {
  Frame(1000 + 300 + 800 + 250);  // past the last entry
  EXPECT_EQ(gRebuilds, 2);
  EXPECT_EQ(gIndex, 0);
  EXPECT_EQ(model.selected, 0);
  EXPECT_FLOAT_EQ(gClipTime, 0);
  Frame(16);
  EXPECT_FLOAT_EQ(model.time, 16);
}

TEST_F(HorseEvents, AModelWithoutClipsStepsThroughToARebuild) {
  Model empty{{}};
  PlayHorseEvents(gHorse, gCount, gIndex, gClipTime, 16, empty, sound, Rebuild);
  EXPECT_EQ(gRebuilds, 2);
  EXPECT_FLOAT_EQ(gClipTime, 0);
  EXPECT_FLOAT_EQ(empty.time, 0);
  // A frame of 0 ms stays put.
  PlayHorseEvents(gHorse, gCount, gIndex, gClipTime, 0, empty, sound, Rebuild);
  EXPECT_EQ(gRebuilds, 2);
}

TEST(CrowEvents, PlayTheirListOnceWithCuesAtTheirOwnVolumeAndEnd) {
  Event crows[50];
  crows[0] = Event{0, {21}, 4666.6665f};
  crows[1] = Event{3, {}, -1};
  crows[2] = Event{5, {23}, 5266.6665f};
  int index = 0;
  float clipTime = 0;
  uint8_t active = 1;
  Model model{{6033, 2233, 2533, 2433, 3033, 9033}};
  Sound sound;
  auto frame = [&](float ms) { PlayCrowEvents(crows, 3, index, clipTime, active, ms, model, sound); };
  for (int i = 0; i < 292; ++i) frame(16);  // 4672 ms
  ASSERT_EQ(sound.calls.size(), 1u);
  EXPECT_EQ(sound.calls[0], std::make_pair(21, -1));  // no volume call for crows
  frame(6033 - 4672 + 2433 + 5270);  // into the take-off, past its cue's window start
  EXPECT_EQ(index, 2);
  EXPECT_EQ(sound.calls.size(), 2u);
  EXPECT_EQ(sound.calls[1], std::make_pair(23, -1));
  frame(9033);  // past the last entry: the flight ends
  EXPECT_EQ(active, 0);
  EXPECT_FLOAT_EQ(clipTime, 0);
  int selected = model.selected;
  frame(100);  // inactive crows are not played
  EXPECT_EQ(model.selected, selected);
  EXPECT_FLOAT_EQ(clipTime, 0);
}

}  // namespace
