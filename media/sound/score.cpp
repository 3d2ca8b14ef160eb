/*
 * Builds a list of timed synthesizer events from notes, chord symbols and melody text. Progression
 * turns bars into chord spans through ParseChord, and HeldChords, BrokenChords and BassLine write
 * those spans as notes, while Melody reads its own text. Every event enters through Score::Add,
 * and Sorted alone puts them in playing order, so parts can be written one after another over the
 * same beats. Text that cannot be parsed ends the process through Bad.
 */
#include "sound/score.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace media {
namespace sound {

namespace {

[[noreturn]] void Bad(const std::string& what) {
  std::fprintf(stderr, "score: %s\n", what.c_str());
  std::exit(1);
}

int PitchClass(const std::string& s, size_t* used) {
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (s.empty() || s[0] < 'A' || s[0] > 'G') Bad("no note letter in '" + s + "'");
  int pc = base[s[0] - 'A'];
  size_t i = 1;
  for (; i < s.size() && (s[i] == '#' || s[i] == 'b'); ++i) pc += s[i] == '#' ? 1 : -1;
  *used = i;
  // Folds a flat below C back into 0..11: "Cb" gives 0 - 1 = -1, then 11.
  return (pc + 12) % 12;
}

// The floor is 1 because MIDI reads a note-on of velocity 0 as a release.
int Clamp7(int v) { return std::clamp(v, 1, 127); }

}  // namespace

// A note pushed before the start by its shift is moved to frame 0. The list size before the push
// serves as the sequence number.
void Score::Add(int64_t at, Event::Kind kind, int ch, int a, int b) {
  events_.push_back({std::max<int64_t>(at, 0), kind, ch, a, b, uint64_t(events_.size())});
}

void Score::ProgramAt(double beat, int ch, int program) { Add(Frame(beat), Event::kProgramChange, ch, program, 0); }

void Score::Cc(double beat, int ch, int cc, int value) {
  Add(Frame(beat), Event::kControl, ch, cc, std::clamp(value, 0, 127));
}

void Score::Note(double beat, double len, int ch, int key, int vel, int shift) {
  if (key < 0 || len <= 0) return;
  int64_t on = Frame(beat) + shift;
  // At least one frame long: Sorted puts releases before onsets at the same frame, so a note of no
  // length would be released before it began.
  int64_t off = std::max(on + 1, Frame(beat + len) + shift);
  Add(on, Event::kNoteOn, ch, key, Clamp7(vel));
  Add(off, Event::kNoteOff, ch, key, 0);
}

// Values that round to the previous one are skipped. The end value itself is not written: 40 to
// 100 over four beats stops at 96, at beat 3.75.
void Score::Ramp(int ch, double b0, double b1, int v0, int v1) {
  int last = -1;
  for (double b = b0; b < b1 - 1e-9; b += 0.25) {
    double t = (b - b0) / (b1 - b0);
    int v = int(std::lround(v0 + (v1 - v0) * t));
    if (v != last) Cc(b, ch, kExpression, v);
    last = v;
  }
}

// The numeric order of Event::Kind decides ties at one frame, so a repeated key is released before
// it is struck again. The sequence number leaves no equal elements, which matters because
// std::sort is not stable.
std::vector<Event> Score::Sorted() const {
  std::vector<Event> out = events_;
  std::sort(out.begin(), out.end(), [](const Event& x, const Event& y) {
    if (x.at != y.at) return x.at < y.at;
    if (x.kind != y.kind) return x.kind < y.kind;
    return x.seq < y.seq;
  });
  return out;
}

int Key(const std::string& name) {
  if (name == "r") return -1;
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (name.empty() || name[0] < 'A' || name[0] > 'G') Bad("no note letter in '" + name + "'");
  // The octave is the letter's: "Cb4" is B3 and "B#3" is C4.
  int key = base[name[0] - 'A'];
  size_t i = 1;
  for (; i < name.size() && (name[i] == '#' || name[i] == 'b'); ++i) key += name[i] == '#' ? 1 : -1;
  if (i >= name.size()) Bad("no octave in '" + name + "'");
  // "F#5" is 5 + 1 = 6, plus 12 * 6 = 78. The key is not folded to a pitch class, so accidentals
  // may cross the octave.
  return key + 12 * (std::atoi(name.c_str() + i) + 1);
}

// Expects pc in 0..11; intervals past the octave fold down, so a ninth (14) matches as a second.
bool Chord::Has(int pc) const {
  for (int i : intervals)
    if ((root + i) % 12 == pc) return true;
  return false;
}

// A sus2 chord has none of these intervals and falls back to its root.
int Chord::Colour() const {
  for (int i : intervals)
    if (i == 3 || i == 4 || i == 5) return (root + i) % 12;
  return root;
}

int Chord::Seventh() const {
  for (int i : intervals)
    if (i == 10 || i == 11) return (root + i) % 12;
  return -1;
}

Chord ParseChord(const std::string& symbol) {
  Chord c;
  size_t used = 0;
  c.root = PitchClass(symbol, &used);
  std::string rest = symbol.substr(used);
  std::string quality = rest, bass;
  size_t slash = rest.find('/');
  // "Dmaj7/F#" leaves "maj7" as the quality and "F#" as the bass; without a slash the bass is the
  // root.
  if (slash != std::string::npos) {
    quality = rest.substr(0, slash);
    bass = rest.substr(slash + 1);
  }
  struct Q {
    const char* name;
    std::vector<int> iv;
  };
  static const Q table[] = {
      {"", {0, 4, 7}},          {"m", {0, 3, 7}},        {"7", {0, 4, 7, 10}},      {"maj7", {0, 4, 7, 11}},
      {"m7", {0, 3, 7, 10}},    {"sus4", {0, 5, 7}},     {"7sus4", {0, 5, 7, 10}},  {"add9", {0, 4, 7, 14}},
      {"m9", {0, 3, 7, 10, 14}}, {"6", {0, 4, 7, 9}},    {"sus2", {0, 2, 7}},       {"maj9", {0, 4, 7, 11, 14}},
  };
  bool found = false;
  for (const Q& q : table)
    if (quality == q.name) {
      c.intervals = q.iv;
      found = true;
    }
  if (!found) Bad("unknown chord '" + symbol + "'");
  c.bass = bass.empty() ? c.root : PitchClass(bass, &used);
  return c;
}

std::vector<ChordSpan> Progression(double startBeat, const std::string& bars) {
  std::vector<ChordSpan> out;
  std::stringstream all(bars);
  std::string bar;
  double beat = startBeat;
  // A '|' at the very end adds no bar, but a blank between two bars is an error.
  while (std::getline(all, bar, '|')) {
    std::stringstream in(bar);
    std::vector<std::string> names;
    std::string n;
    while (in >> n) names.push_back(n);
    if (names.empty()) Bad("empty bar in '" + bars + "'");
    const double each = 4.0 / names.size();
    for (size_t i = 0; i < names.size(); ++i) out.push_back({beat + i * each, each, ParseChord(names[i])});
    beat += 4;
  }
  return out;
}

void Melody(Score& s, int ch, double startBeat, const std::string& line, int vel, double legato, Rng& rng) {
  std::stringstream in(line);
  std::string tok;
  double beat = startBeat;
  while (in >> tok) {
    size_t colon = tok.find(':');
    if (colon == std::string::npos) Bad("no length in '" + tok + "'");
    int key = Key(tok.substr(0, colon));
    double len = std::atof(tok.c_str() + colon + 1);
    if (len <= 0) Bad("bad length in '" + tok + "'");
    // Rests draw no random numbers, so adding or removing a note changes the spread of what
    // follows on the same rng.
    if (key >= 0) {
      // Longer and higher notes lean forward; short ones are lighter.
      int v = vel + int(std::lround((key - 72) * 0.35)) + (len >= 2 ? 3 : len < 1 ? -3 : 0);
      v += int(std::lround(rng.Range(-3, 3)));
      int shift = int(std::lround(rng.Range(-120, 120)));
      s.Note(beat, len * legato, ch, key, v, shift);
    }
    // Advances by the written length, not the legato one, so the rhythm stays on its grid.
    beat += len;
  }
}

// Searches all voicings in lo..hi for each chord and takes the cheapest. Part i is the i-th note
// from the bottom, so `from` should rise too. The last voicing is returned and can start the next
// call.
std::vector<int> HeldChords(Score& s, int ch, const std::vector<ChordSpan>& spans, std::vector<int> from, int lo,
                            int hi, int vel) {
  const size_t parts = from.size();
  std::vector<int> prev = from;
  std::vector<double> heldSince(parts, -1);
  std::vector<int> held(parts, -1);
  double end = spans.empty() ? 0 : spans.back().beat + spans.back().beats;
  for (const ChordSpan& sp : spans) {
    const Chord& c = sp.chord;
    std::vector<int> pool;
    for (int k = lo; k <= hi; ++k)
      if (c.Has(k % 12)) pool.push_back(k);
    std::vector<int> best;
    double bestCost = 1e18;
    std::vector<int> pick(parts);
    // Every set of `parts` notes of the pool, in rising order.
    std::vector<size_t> idx(parts);
    for (size_t i = 0; i < parts; ++i) idx[i] = i;
    if (pool.size() < parts) Bad("chord range too small");
    for (;;) {
      for (size_t i = 0; i < parts; ++i) pick[i] = pool[idx[i]];
      // A chord without a seventh passes that test from the start; the root may be missing when
      // there are fewer than four parts.
      bool colour = false, seventh = c.Seventh() < 0, root = false;
      int widest = 0;
      for (size_t i = 0; i < parts; ++i) {
        colour |= pick[i] % 12 == c.Colour();
        seventh |= pick[i] % 12 == c.Seventh();
        root |= pick[i] % 12 == c.root;
        if (i) widest = std::max(widest, pick[i] - pick[i - 1]);
      }
      if (colour && seventh && (root || parts < 4) && widest <= 9) {
        double cost = 0;
        for (size_t i = 0; i < parts; ++i) cost += std::abs(pick[i] - prev[i]);
        // The spread counts a little, favouring close voicings. From 60 64 67 to G, 59 62 67 costs
        // 1 + 2 + 0 + 0.2 * 8 = 4.6.
        cost += 0.2 * (pick[parts - 1] - pick[0]);
        if (cost < bestCost - 1e-9) {
          bestCost = cost;
          best = pick;
        }
      }
      // Next combination.
      size_t i = parts;
      while (i > 0 && idx[i - 1] == pool.size() - parts + i - 1) --i;
      if (i == 0) break;
      // Raises the rightmost index with room and packs the rest behind it: with five pool notes
      // and three parts, 0 3 4 becomes 1 2 3.
      ++idx[i - 1];
      for (size_t j = i; j < parts; ++j) idx[j] = idx[j - 1] + 1;
    }
    if (best.empty()) Bad("no voicing");
    for (size_t i = 0; i < parts; ++i) {
      if (held[i] == best[i]) continue;  // tied over
      // A note is written only when its part moves on, since its length is not known before.
      if (held[i] >= 0) s.Note(heldSince[i], sp.beat - heldSince[i], ch, held[i], vel);
      held[i] = best[i];
      heldSince[i] = sp.beat;
    }
    prev = best;
  }
  for (size_t i = 0; i < parts; ++i)
    if (held[i] >= 0) s.Note(heldSince[i], end - heldSince[i], ch, held[i], vel);
  return prev;
}

void BrokenChords(Score& s, int ch, const std::vector<ChordSpan>& spans, int bassLo, const std::vector<int>& pattern,
                  double step, double ring, int vel, int accent, Rng& rng) {
  for (const ChordSpan& sp : spans) {
    const Chord& c = sp.chord;
    int bass = bassLo + ((c.bass - bassLo % 12) + 12) % 12;
    std::vector<int> ladder{bass};
    // The gap of three semitones drops close neighbours: Cmaj7 from 48 climbs 48 52 55 59 64,
    // passing over the C at 60.
    for (int k = bass + 1; ladder.size() < 12; ++k)
      if (c.Has(k % 12) && k - ladder.back() >= 3) ladder.push_back(k);
    int n = int(std::lround(sp.beats / step));
    for (int i = 0; i < n; ++i) {
      double b = sp.beat + i * step;
      // The pattern must not be empty; it starts afresh with each span, and 0 is the bass.
      int key = ladder[size_t(pattern[size_t(i) % pattern.size()]) % ladder.size()];
      // Bars are counted from beat 0 of the score, not from the span.
      bool strong = std::fmod(b, 4.0) < 1e-6;
      int v = vel + (strong ? accent : 0) + int(std::lround(rng.Range(-3, 3)));
      // Limits the ring past the chord change to a quarter of `ring`: with ring 2 and half a beat
      // left, the note lasts 1 beat.
      double len = std::min(ring, sp.beat + sp.beats - b + ring * 0.25);
      s.Note(b, len, ch, key, v, int(std::lround(rng.Range(-60, 60))));
    }
  }
}

void BassLine(Score& s, int ch, const std::vector<ChordSpan>& spans, int lo, int vel, double legato) {
  for (const ChordSpan& sp : spans) {
    // The first key at or above lo with the bass's pitch class: lo 36 and G (7) give 43.
    int key = lo + ((sp.chord.bass - lo % 12) + 12) % 12;
    s.Note(sp.beat, sp.beats * legato, ch, key, vel);
  }
}

}  // namespace sound
}  // namespace media
