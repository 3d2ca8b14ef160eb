// Per-frame cost of flying a track: the director's hand-over and one Advance
// of a 16 ms step, beside the 152 curve evaluations that the travel needs at
// the least (the chord walk through a whole segment's samples, the eye and
// the look point), in one run; and the cost of building the playlist and the
// two event lists, which happens when a list runs out.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "portable/CameraTrackSet.h"
#include "portable/EventLists.h"
#include "portable/SceneRandom.h"

namespace {

constexpr float kStep = 0.16f;  // a 16 ms frame in steps
constexpr int kFrames = 20000;
constexpr int kRounds = 9;

struct Figures {
  double min, median, max;  // microseconds per call
};

Figures Time(const std::function<void(int)>& call, int calls) {
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) call(i);
    const auto t1 = std::chrono::steady_clock::now();
    rounds.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / calls);
  }
  std::sort(rounds.begin(), rounds.end());
  return {rounds.front(), rounds[rounds.size() / 2], rounds.back()};
}

// Seventeen winding tracks of six segments with smooth joins, speeds 2 to 4
// and a target on every other segment, like the media's.
void MakeTracks(CameraTrackSet& set) {
  set.trackCount = 17;
  for (int t = 0; t < 17; ++t) {
    CameraTrack& track = set.tracks[t];
    track.keyCount = 19;
    for (int k = 0; k < 19; ++k) {
      const float a = 0.05f * k + 0.3f * t;
      CameraTrackKey& key = track.keys[k];
      key.position = {400 * std::cos(a) + 20 * std::sin(3.0f * k), 90 + 10 * std::sin(0.7f * k), 400 * std::sin(a)};
      key.speed = 2 + (k % 3);
      key.hasTarget = k % 6 == 0;
      key.target = {0, 60, 0};
    }
    set.BuildCurveData(t);
  }
  set.useTargets = 1;
}

}  // namespace

int main() {
  auto set = std::make_unique<CameraTrackSet>();
  MakeTracks(*set);
  SceneSrand(1);

  // The director's frame: its copies handed over, Advance, a switch when the
  // track has finished.
  float yaw = 0, pitch = 0, distance = 0;
  int segment = 0, track = 0;
  set->StartTrack(track, 0);
  const Figures travel = Time(
      [&](int) {
        set->currentTrack = track;
        set->yaw = yaw;
        set->pitch = pitch;
        set->distance = distance;
        set->currentSegment = segment;
        set->finished = 0;
        set->Advance(kStep);
        if (set->finished) {
          track = (track + 1) % 17;
          set->StartTrack(track, 0);
        }
        distance = set->distance;
        segment = set->currentSegment;
        yaw = set->yaw;
        pitch = set->pitch;
      },
      kFrames);

  Vec3 sink;
  const Figures curve = Time(
      [&](int i) {
        Vec3 p[4];
        for (int k = 0; k < 4; ++k) p[k] = set->tracks[i % 17].keys[k].position;
        for (int k = 0; k < 152; ++k) sink += BezierPoint(1.0f - k / 150.0f, p);
      },
      kFrames);

  const Figures playlist = Time([&](int) { BuildCameraPlaylist(*set); }, 2000);
  const Figures horse = Time([&](int) { BuildHorseEvents(); }, 2000);
  const Figures crows = Time([&](int) { BuildCrowEvents(); }, 2000);

  std::printf("travel frame (hand-over, Advance of 16 ms)   %7.3f us (min %.3f, max %.3f)  %.4f %% of 16 ms\n",
              travel.median, travel.min, travel.max, 100 * travel.median / 16000);
  std::printf("152 curve evaluations                        %7.3f us (min %.3f, max %.3f)\n", curve.median, curve.min,
              curve.max);
  std::printf("travel / curve evaluations                   %7.2f (%.2f..%.2f)\n", travel.median / curve.median,
              travel.min / curve.max, travel.max / curve.min);
  std::printf("BuildCameraPlaylist (17 tracks)              %7.3f us (min %.3f, max %.3f)\n", playlist.median,
              playlist.min, playlist.max);
  std::printf("BuildHorseEvents                             %7.3f us (min %.3f, max %.3f)\n", horse.median, horse.min,
              horse.max);
  std::printf("BuildCrowEvents                              %7.3f us (min %.3f, max %.3f)\n", crows.median, crows.min,
              crows.max);
  return sink.x == 12345.0f ? 1 : 0;
}
