/*
 * Fills the fixed global arrays that hold the clip sequences and the camera playlist. Each builder
 * resets its count, appends groups of entries, shuffles them with random swaps, shortens the list
 * by lowering the count, and rewinds the play position. Append and AppendTrack do not test the
 * array size, so the builders' totals must stay within the limits in the header.
 */
#include "portable/EventLists.h"

#include <utility>

#include "portable/CameraTrackSet.h"
#include "portable/SceneRandom.h"

AnimEvent HorseEvents[kMaxAnimEvents];
AnimEvent CrowEvents[kMaxAnimEvents];
int HorseEventCount = 0;
int HorseEventIndex = 0;
float HorseClipTime = 0;
int CrowEventCount = 0;
int CrowEventIndex = 0;
float CrowClipTime = 0;
uint8_t CrowsActive = 0;
PlaylistEntry CameraPlaylist[kMaxPlaylistEntries];
int PlaylistCount = 0;
int PlaylistPosition = 0;

ResourceId HorseSampleA;
ResourceId HorseSampleB;
ResourceId HorseSampleC;
ResourceId CrowSampleA;
ResourceId CrowSampleB;
ResourceId CrowSampleC;

namespace {

constexpr float kNoCue = -1.0f;

// Appends n entries of clip; with a cue, sample and cueMs are written, without
// one only cueMs (the slot keeps its sample).
void Append(AnimEvent* list, int* count, int n, int clip, const ResourceId* sample, float cueMs) {
  for (int i = 0; i < n; ++i) {
    AnimEvent& e = list[(*count)++];
    e.clip = clip;
    if (sample) e.sample = *sample;
    e.cueMs = sample ? cueMs : kNoCue;
  }
}

// 300 swaps of two entries picked among the first count.
void Shuffle(AnimEvent* list, int count) {
  for (int n = 0; n < 300; ++n) {
    // Both picks may name the same entry; that swap changes nothing but still uses up two random
    // numbers.
    const int i = RandomPick(count);
    const int j = RandomPick(count);
    std::swap(list[i], list[j]);
  }
}

void AppendTrack(int track) {
  CameraPlaylist[PlaylistCount].track = track;
  CameraPlaylist[PlaylistCount].skip = 0;
  ++PlaylistCount;
}

bool Usable(const CameraTrackSet& tracks, int track) { return tracks.Travellable(track); }

// Appends the usable tracks first..last that the playlist may take, shuffles
// them with 25 to 125 swaps and drops up to drop of them (never the last one).
void AppendGroup(const CameraTrackSet& tracks, int first, int last, int drop) {
  // The group starts behind what is already in the playlist, so the shuffle and the drop below
  // touch only its own entries.
  const int start = PlaylistCount;
  for (int t = first; t <= last; ++t) {
    if (Usable(tracks, t) && !tracks.tracks[t].notInPlaylist) AppendTrack(t);
  }
  const int n = PlaylistCount - start;
  // Drawn before the size is tested, so a group of one entry or none still takes this one random
  // number.
  const int swaps = static_cast<int>(25.0f + 100.0f * RandomUnit());
  if (n >= 2) {
    for (int k = 0; k < swaps; ++k) {
      const int i = start + RandomPick(n);
      const int j = start + RandomPick(n);
      std::swap(CameraPlaylist[i], CameraPlaylist[j]);
    }
  }
  // The drop cuts from the shuffled end, so the tracks lost are random. With 7 tracks and drop 2,
  // 5 stay; with 2 tracks and drop 2, n - 1 = 1 is cut and one stays.
  if (n > 0) PlaylistCount -= drop < n ? drop : n - 1;
}

// One of the dusk and dawn tracks 7, 8, 9 that are usable.
void AppendTwilight(const CameraTrackSet& tracks) {
  int usable[3];
  int n = 0;
  for (int t = 7; t <= 9; ++t) {
    if (Usable(tracks, t)) usable[n++] = t;
  }
  const int pick = RandomPick(n);
  // The usable tracks are packed at the front of the array, so the pick indexes them without gaps.
  // Without any, the playlist gets no entry here.
  if (n > 0) AppendTrack(usable[pick]);
}

}  // namespace

void BuildHorseEvents() {
  HorseEventCount = 0;
  Append(HorseEvents, &HorseEventCount, 25, 0, nullptr, 0);
  Append(HorseEvents, &HorseEventCount, 5, 1, &HorseSampleA, 0.0f);
  Append(HorseEvents, &HorseEventCount, 5, 2, &HorseSampleB, 500.0f);
  Append(HorseEvents, &HorseEventCount, 5, 3, &HorseSampleC, 1933.3334f);
  Shuffle(HorseEvents, HorseEventCount);
  // The list peaks at 40 of its 50 slots. Cutting 30 after the shuffle keeps a random ten, and the
  // sequence appended next overwrites cut slots in fixed order.
  HorseEventCount -= 30;
  Append(HorseEvents, &HorseEventCount, 1, 4, nullptr, 0);
  Append(HorseEvents, &HorseEventCount, 5, 5, nullptr, 0);
  Append(HorseEvents, &HorseEventCount, 1, 6, nullptr, 0);
  HorseEventIndex = 0;
  HorseClipTime = 0;
}

void BuildCrowEvents() {
  CrowEventCount = 0;
  Append(CrowEvents, &CrowEventCount, 5, 3, nullptr, 0);
  Append(CrowEvents, &CrowEventCount, 5, 1, &CrowSampleB, 1233.3334f);
  Append(CrowEvents, &CrowEventCount, 5, 2, nullptr, 0);
  Append(CrowEvents, &CrowEventCount, 5, 4, nullptr, 0);
  Shuffle(CrowEvents, CrowEventCount);
  // 20 shuffled entries become 12. The first and last are then overwritten, which must come after
  // the shuffle so that they hold their places; ten random ones stay between.
  CrowEventCount -= 8;
  CrowEvents[0].clip = 0;
  CrowEvents[0].sample = CrowSampleA;
  CrowEvents[0].cueMs = 4666.6665f;
  CrowEvents[CrowEventCount - 1].clip = 5;
  CrowEvents[CrowEventCount - 1].sample = CrowSampleC;
  CrowEvents[CrowEventCount - 1].cueMs = 5266.6665f;
  CrowEventIndex = 0;
  CrowClipTime = 0;
  CrowsActive = 1;
}

void BuildCameraPlaylist(const CameraTrackSet& tracks) {
  PlaylistCount = 0;
  AppendGroup(tracks, 0, 6, 2);
  AppendTwilight(tracks);
  AppendGroup(tracks, 10, 15, 3);
  // A second, independent draw from the same three tracks, so both picks can be the same track.
  AppendTwilight(tracks);
  PlaylistPosition = 0;
}
