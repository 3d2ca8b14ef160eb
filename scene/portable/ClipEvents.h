// The director's playing of the horse's and the crows' event lists: each entry
// plays one clip of the model once, with an optional sound cue at a clip time.
// The events are the scene's AnimEvent records (fields clip, sample, cueMs);
// the model and the sound system are reached through the two small interfaces
// below, so that this builds and is tested without a device.
#pragma once

#include <cstdint>

struct ClipPlayer {
  virtual float ClipDuration() = 0;  // of the selected clip, ms
  virtual void SelectClip(int clip) = 0;
  virtual void SetAnimTime(float ms) = 0;
};

struct CuePlayer {
  virtual void PlaySample(int sample) = 0;                 // once, no loop
  virtual void SetSampleVolume(int sample, int volume) = 0;  // of the channel just started
};

// The sample of an event as a plain position (the scene's events hold a
// ResourceId, tests may hold an int).
inline int CueSampleOf(int sample) { return sample; }
template <class Id>
inline auto CueSampleOf(const Id& sample) -> decltype(sample.id) {
  return sample.id;
}

namespace clip_events {

// The cue fires once, in the 50 ms after its time (both bounds strict).
template <class Event>
inline bool CueDue(Event& e, float clipTime) {
  return e.cueMs != -1 && e.cueMs < clipTime && clipTime < e.cueMs + 50;
}

// A clip that reports a negative length counts as 0, so that running through
// the list always ends.
inline float Duration(ClipPlayer& model) {
  float d = model.ClipDuration();
  return d > 0 ? d : 0;
}

}  // namespace clip_events

// The horse: clipTime += elapsedMs; every clip that has run through moves to
// the next entry, carrying the overshoot (a list that runs out is rebuilt by
// rebuild(), which restarts it at entry 0 with clip time 0); then the current
// entry's clip at clipTime, and its cue, played at channel volume 22.
template <class Event>
void PlayHorseEvents(Event* events, int& count, int& index, float& clipTime, float elapsedMs, ClipPlayer& model,
                     CuePlayer& sound, void (*rebuild)()) {
  if (count < 1) return;
  clipTime += elapsedMs;
  while (clip_events::Duration(model) < clipTime) {
    clipTime -= clip_events::Duration(model);
    index += 1;
    if (index > count - 1) {
      rebuild();
      if (count < 1) return;
    }
    model.SelectClip(events[index].clip);
  }
  Event& e = events[index];
  model.SelectClip(e.clip);
  model.SetAnimTime(clipTime);
  if (clip_events::CueDue(e, clipTime)) {
    sound.PlaySample(CueSampleOf(e.sample));
    sound.SetSampleVolume(CueSampleOf(e.sample), 22);
    e.cueMs = -1;
  }
}

// The crows, only while active: as the horse, but passing the last entry ends
// their flight (inactive, clip time 0) instead of rebuilding, and the cue plays
// at the sample's own volume.
template <class Event>
void PlayCrowEvents(Event* events, int count, int& index, float& clipTime, uint8_t& active, float elapsedMs,
                    ClipPlayer& model, CuePlayer& sound) {
  if (!active) return;
  if (count < 1) {
    active = 0;
    return;
  }
  clipTime += elapsedMs;
  while (clip_events::Duration(model) < clipTime) {
    clipTime -= clip_events::Duration(model);
    index += 1;
    if (index > count - 1) {
      active = 0;
      clipTime = 0;
      return;
    }
    model.SelectClip(events[index].clip);
  }
  Event& e = events[index];
  model.SelectClip(e.clip);
  model.SetAnimTime(clipTime);
  if (clip_events::CueDue(e, clipTime)) {
    sound.PlaySample(CueSampleOf(e.sample));
    e.cueMs = -1;
  }
}
