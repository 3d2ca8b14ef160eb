// A score for the General MIDI synthesizer: notes and controller changes on a
// sample timeline, chord symbols, melody lines written as text, and the
// arranging helpers that turn a chord progression into parts (held string
// chords with voice leading, broken chords, a bass line).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/media_gen.h"

namespace media {
namespace sound {

// General MIDI programs (0-based) and controllers used by the score.
enum Program : int {
  kPiano = 0,
  kCelesta = 8,
  kCello = 42,
  kContrabass = 43,
  kPizzicato = 45,
  kHarp = 46,
  kTimpani = 47,
  kStrings = 48,
  kSlowStrings = 49,
  kChoir = 52,
  kFrenchHorns = 60,
  kOboe = 68,
  kClarinet = 71,
  kFlute = 73,
};
enum Controller : int { kModulation = 1, kVolume = 7, kPan = 10, kExpression = 11, kReverbSend = 91, kChorusSend = 93 };

struct Event {
  enum Kind : int { kProgramChange = 0, kControl = 1, kNoteOff = 2, kNoteOn = 3 };
  int64_t at;  // sample frame
  Kind kind;
  int ch, a, b;
  uint64_t seq;  // insertion order, the last tie-break
};

class Score {
 public:
  explicit Score(int samplesPerBeat) : beat_(samplesPerBeat) {}
  int64_t Frame(double beat) const { return int64_t(beat * beat_ + (beat >= 0 ? 0.5 : -0.5)); }
  int SamplesPerBeat() const { return beat_; }

  void ProgramAt(double beat, int ch, int program);
  void Cc(double beat, int ch, int cc, int value);
  // A note from beat for len beats; shift moves it by frames (timing nuance).
  void Note(double beat, double len, int ch, int key, int vel, int shift = 0);
  // Expression (CC 11) from v0 to v1 over [b0, b1), a step every quarter beat.
  void Ramp(int ch, double b0, double b1, int v0, int v1);

  // Events in playing order: by frame; at one frame programs and controllers,
  // then releases, then new notes.
  std::vector<Event> Sorted() const;

 private:
  void Add(int64_t at, Event::Kind kind, int ch, int a, int b);
  int beat_;
  std::vector<Event> events_;
};

// A note name such as "F#5" or "Bb3" as a MIDI key (C4 = 60); -1 for "r".
int Key(const std::string& name);

struct Chord {
  int root = 0;  // pitch classes 0..11
  int bass = 0;
  std::vector<int> intervals;  // above the root
  bool Has(int pc) const;
  // The pitch class a voicing must hold: the third, or the fourth of a suspension.
  int Colour() const;
  // The seventh's pitch class, or -1.
  int Seventh() const;
};
// "D", "Bm", "Em7", "Gmaj7", "Asus4", "A7sus4", "F#7", "Dmaj7/F#", "G/B", ...
Chord ParseChord(const std::string& symbol);

struct ChordSpan {
  double beat, beats;
  Chord chord;
};
// Bars separated by '|' from startBeat, four beats each; chords within one bar
// share it equally ("Asus4 A" is two beats of each).
std::vector<ChordSpan> Progression(double startBeat, const std::string& bars);

// A melody line: "F#5:1.5 E5:.5 r:1 ..." (name:beats) from startBeat. Each note
// sounds for its length times legato; velocity follows vel, with the shape of
// the phrase (higher notes a little louder) and a small deterministic spread.
void Melody(Score& s, int ch, double startBeat, const std::string& line, int vel, double legato, Rng& rng);

// Held chords in `voices` parts with the smallest movement from one chord to
// the next; a part that keeps its note is tied over. `from` is the voicing
// before the first chord (its size sets the number of parts).
std::vector<int> HeldChords(Score& s, int ch, const std::vector<ChordSpan>& spans, std::vector<int> from, int lo,
                            int hi, int vel);

// Broken chords: for each span, steps of `step` beats through the chord's notes
// above its bass (from bassLo up), picking ladder positions from `pattern`.
void BrokenChords(Score& s, int ch, const std::vector<ChordSpan>& spans, int bassLo, const std::vector<int>& pattern,
                  double step, double ring, int vel, int accent, Rng& rng);

// The chord's bass note, held, in [lo, lo + 11].
void BassLine(Score& s, int ch, const std::vector<ChordSpan>& spans, int lo, int vel, double legato);

}  // namespace sound
}  // namespace media
