// The shuffled lists the scene plays: the horse's and the crows' clip
// sequences with their sound cues, and the camera playlist. Built anew by the
// director whenever a list runs out; every random number comes from the
// scene's random source.
#pragma once

#include <cstdint>

#include "portable/ResourceId.h"

class CameraTrackSet;

// One step of a model's clip sequence.
struct AnimEvent {
  int32_t clip = 0;
  ResourceId sample;  // cue sample in the sound system
  float cueMs = 0;    // clip time of the cue; -1: none (a played cue is set to -1)
};

struct PlaylistEntry {
  int32_t track;
  uint8_t skip;  // while set, the entry's track is neither started nor advanced
};

constexpr int kMaxAnimEvents = 50;
constexpr int kMaxPlaylistEntries = 100;

extern AnimEvent HorseEvents[kMaxAnimEvents];
extern AnimEvent CrowEvents[kMaxAnimEvents];
extern int HorseEventCount;
extern int HorseEventIndex;
extern float HorseClipTime;  // ms into the current entry's clip
extern int CrowEventCount;
extern int CrowEventIndex;
extern float CrowClipTime;
extern uint8_t CrowsActive;  // the crows play and are drawn only while set
extern PlaylistEntry CameraPlaylist[kMaxPlaylistEntries];
extern int PlaylistCount;
extern int PlaylistPosition;

// The cue samples (positions in the sound system; -1 until the scene
// application loads them). The builders copy what they hold at that moment.
extern ResourceId HorseSampleA;
extern ResourceId HorseSampleB;
extern ResourceId HorseSampleC;
extern ResourceId CrowSampleA;
extern ResourceId CrowSampleB;
extern ResourceId CrowSampleC;

// 17 entries: ten shuffled from the 40 idle and gesture entries, then the
// grazing sequence (clip 4, five times clip 5, clip 6); restarts the horse.
void BuildHorseEvents();
// 12 entries: the landing (clip 0) first, the take-off (clip 5) last, ten
// perched actions between; starts the crows.
void BuildCrowEvents();
// The camera playlist from tracks: five day tracks of 0-6, one of 7-9, three
// night tracks of 10-15 and again one of 7-9, when all are there. Only tracks
// that are loaded and travellable are drawn, and a group never shrinks below
// one entry by its drop. Sets PlaylistPosition to 0.
void BuildCameraPlaylist(const CameraTrackSet& tracks);
