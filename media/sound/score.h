// A score for the General MIDI synthesizer: notes and controller changes on a
// sample timeline, chord symbols, melody lines written as text, and the
// arranging helpers that turn a chord progression into parts (held string
// chords with voice leading, broken chords, a bass line). Parts are played,
// not just sequenced: each channel's expression follows its dynamics (steps
// and ramps) times the swell of the note or chord it is playing, and melody
// notes carry their own vibrato and intonation through the pitch wheel.
#pragma once

#include <cstdint>
#include <map>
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
  enum Kind : int { kProgramChange = 0, kControl = 1, kPitchBend = 2, kNoteOff = 3, kNoteOn = 4 };
  int64_t at;  // sample frame
  Kind kind;
  int ch, a, b;
  uint64_t seq;  // insertion order, the last tie-break
};

// The swell of one note or chord on a channel's expression, as factors of
// its dynamics: `from` at the start, rising to `peak` over `attack` frames,
// a little more (`bloom`) in the middle of a long note, ending at `end`.
struct Swell {
  int64_t on, off, attack;
  double from, peak, bloom, end;
  double At(int64_t t) const;
};

// A note's pitch on the wheel, in cents: `offset` (its intonation), starting
// `scoop` below it and settling, and a vibrato of `depth` at `rate` Hz that
// sets in after `delay` frames and fades out before `fadeEnd`.
struct Inflection {
  int64_t on, off, delay, fadeEnd;
  double offset, scoop, depth, rate, phase;
  double At(int64_t t) const;
};

class Score {
 public:
  explicit Score(int samplesPerBeat) : beat_(samplesPerBeat) {}
  int64_t Frame(double beat) const { return int64_t(beat * beat_ + (beat >= 0 ? 0.5 : -0.5)); }
  int SamplesPerBeat() const { return beat_; }

  void ProgramAt(double beat, int ch, int program);
  // A controller change. Expression (CC 11) sets the channel's dynamics.
  void Cc(double beat, int ch, int cc, int value);
  // A note from beat for len beats; shift moves it by frames (timing nuance).
  void Note(double beat, double len, int ch, int key, int vel, int shift = 0);
  // The channel's dynamics from v0 to v1 over [b0, b1).
  void Ramp(int ch, double b0, double b1, int v0, int v1);
  void AddSwell(int ch, const Swell& s) { swells_[ch].push_back(s); }
  void AddInflection(int ch, const Inflection& p) { inflections_[ch].push_back(p); }
  // From beat on, the channel starts afresh: no swell and the wheel centred
  // until its next note.
  void Reset(double beat, int ch);

  // Events in playing order: by frame; at one frame programs, controllers and
  // the wheel, then releases, then new notes. Expression and the wheel are
  // written out here from the dynamics, swells and inflections.
  std::vector<Event> Sorted() const;

 private:
  struct Level {
    int64_t f0, f1;
    int v0, v1;
    uint64_t seq;
  };
  struct NoteSpan {
    int64_t on, off;
    int ch, key, vel;
    uint64_t seq;
  };
  void Add(int64_t at, Event::Kind kind, int ch, int a, int b);
  void Perform(std::vector<Event>& out, int64_t end) const;
  int beat_;
  std::vector<Event> events_;
  std::vector<NoteSpan> notes_;
  std::map<int, std::vector<Level>> levels_;
  std::map<int, std::vector<Swell>> swells_;
  std::map<int, std::vector<Inflection>> inflections_;
  std::map<int, std::vector<int64_t>> resets_;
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

// How an instrument plays a line: all lengths in beats, depths 0..1.
struct Style {
  double overlap = 0.05;  // a slurred note runs on into the next
  double detach = 0.1;    // taken off a note before a rest, and off a repeated note
  double breath = 0.3;    // taken off the last note before a breath mark ("/")
  double vibrato = 0;     // depth in cents
  double rate = 5.5;      // vibrato rate, Hz
  double scoop = 0;       // cents below the note that it starts from
  double swell = 0.5;     // how much each note swells and the phrase's end fades
  double phrase = 0.6;    // how much the phrase rises to its peak and falls
};

// A melody line: "F#5:1.5 E5:.5 r:1 ..." (name:beats) from startBeat; "/"
// marks a breath, and a closing "~" slurs the last note into whatever the
// part plays next. Notes between rests and breaths form a phrase: its
// dynamics (velocity and expression) rise to its highest note and fall
// toward its end, its notes slurred into one another; the notes carry the
// style's vibrato, and timing and velocity have a small deterministic spread.
void Melody(Score& s, int ch, double startBeat, const std::string& line, int vel, const Style& style, Rng& rng);

// Held chords in `voices` parts with the smallest movement from one chord to
// the next; a part that keeps its note is tied over. `from` is the voicing
// before the first chord (its size sets the number of parts).
// Each chord breathes (a slight swell on the channel's expression); the
// parts change chords with a little overlap and not quite together.
std::vector<int> HeldChords(Score& s, int ch, const std::vector<ChordSpan>& spans, std::vector<int> from, int lo,
                            int hi, int vel, Rng& rng);

// Broken chords: for each span, steps of `step` beats through the chord's notes
// above its bass (from bassLo up), picking ladder positions from `pattern`.
void BrokenChords(Score& s, int ch, const std::vector<ChordSpan>& spans, int bassLo, const std::vector<int>& pattern,
                  double step, double ring, int vel, int accent, Rng& rng);

// The chord's bass note, held, in [lo, lo + 11].
void BassLine(Score& s, int ch, const std::vector<ChordSpan>& spans, int lo, int vel, double legato, Rng& rng);

}  // namespace sound
}  // namespace media
