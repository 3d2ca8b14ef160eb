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
  return (pc + 12) % 12;
}

int Clamp7(int v) { return std::clamp(v, 1, 127); }

constexpr double kTwoPi = 6.283185307179586;

double Ease(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3 - 2 * x);
}

double Gauss(Rng& rng) {
  return (rng.Uniform() + rng.Uniform() + rng.Uniform() + rng.Uniform() - 2) * 1.7320508;
}

// Frames between two expression values and two wheel positions: both divide
// a bar at 72 beats a minute, so that music repeated a number of bars later
// is played exactly alike.
constexpr int64_t kExpressionStep = 490;
constexpr int64_t kWheelStep = 245;

}  // namespace

double Swell::At(int64_t t) const {
  const int64_t x = t - on;
  if (x < attack) return from + (peak - from) * Ease(double(x) / double(std::max<int64_t>(attack, 1)));
  const double u = double(x - attack) / double(std::max<int64_t>(off - on - attack, 1));
  return peak + bloom * std::sin(3.14159265358979 * std::min(u, 1.0)) + (end - peak) * Ease(u);
}

double Inflection::At(int64_t t) const {
  const double x = double(t - on) / 44100.0;
  const double in = Ease((double(t - on - delay)) / (0.35 * 44100.0));
  const double out = 1 - Ease(double(t - (fadeEnd - 5292)) / 5292.0);  // the last 120 ms
  // The rate wanders a little within the note.
  const double ph = phase + kTwoPi * rate * x + 0.35 * std::sin(kTwoPi * 0.6 * x + phase);
  return offset - scoop * std::exp(-x / 0.07) + depth * in * out * std::sin(ph);
}

void Score::Add(int64_t at, Event::Kind kind, int ch, int a, int b) {
  events_.push_back({std::max<int64_t>(at, 0), kind, ch, a, b, uint64_t(events_.size())});
}

void Score::ProgramAt(double beat, int ch, int program) { Add(Frame(beat), Event::kProgramChange, ch, program, 0); }

void Score::Cc(double beat, int ch, int cc, int value) {
  value = std::clamp(value, 0, 127);
  if (cc == kExpression) {
    levels_[ch].push_back({Frame(beat), Frame(beat), value, value, uint64_t(events_.size() + levels_[ch].size())});
    return;
  }
  Add(Frame(beat), Event::kControl, ch, cc, value);
}

void Score::Reset(double beat, int ch) { resets_[ch].push_back(Frame(beat)); }

void Score::Note(double beat, double len, int ch, int key, int vel, int shift) {
  if (key < 0 || len <= 0) return;
  int64_t on = std::max<int64_t>(Frame(beat) + shift, 0);
  int64_t off = std::max(on + 1, Frame(beat + len) + shift);
  notes_.push_back({on, off, ch, key, Clamp7(vel), uint64_t(events_.size() + notes_.size())});
}

void Score::Ramp(int ch, double b0, double b1, int v0, int v1) {
  levels_[ch].push_back({Frame(b0), Frame(b1), std::clamp(v0, 0, 127), std::clamp(v1, 0, 127),
                         uint64_t(events_.size() + levels_[ch].size())});
}

void Score::Perform(std::vector<Event>& out, int64_t end) const {
  uint64_t seq = uint64_t(events_.size() + notes_.size());
  std::vector<int> channels;
  for (const auto& [ch, v] : levels_) channels.push_back(ch);
  for (const auto& [ch, v] : swells_)
    if (!levels_.count(ch)) channels.push_back(ch);
  std::sort(channels.begin(), channels.end());
  auto lastBefore = [](const std::vector<int64_t>& times, int64_t t) {
    auto it = std::upper_bound(times.begin(), times.end(), t);
    return it == times.begin() ? int64_t(-1) : *(it - 1);
  };
  const std::vector<int64_t> none;

  // Expression: the dynamics (the latest step or ramp begun) times the swell
  // of the latest note or chord begun; after it ends its last value holds
  // (its release keeps its level) until a reset.
  for (int ch : channels) {
    std::vector<Level> lv;
    if (levels_.count(ch)) lv = levels_.at(ch);
    std::sort(lv.begin(), lv.end(), [](const Level& a, const Level& b) {
      return a.f0 != b.f0 ? a.f0 < b.f0 : a.seq < b.seq;
    });
    std::vector<Swell> sw;
    if (swells_.count(ch)) sw = swells_.at(ch);
    std::stable_sort(sw.begin(), sw.end(), [](const Swell& a, const Swell& b) { return a.on < b.on; });
    std::vector<int64_t> rs = resets_.count(ch) ? resets_.at(ch) : none;
    std::sort(rs.begin(), rs.end());
    int last = -1;
    size_t li = 0, si = 0;
    for (int64_t t = 0; t < end; t += kExpressionStep) {
      while (li < lv.size() && lv[li].f0 <= t) ++li;
      double level = 100;
      if (li > 0) {
        const Level& l = lv[li - 1];
        level = t >= l.f1 ? l.v1 : l.v0 + (l.v1 - l.v0) * double(t - l.f0) / double(l.f1 - l.f0);
      }
      while (si < sw.size() && sw[si].on <= t) ++si;
      double shape = 1;
      if (si > 0) {
        const Swell& w = sw[si - 1];
        if (t < w.off) shape = w.At(t);
        else if (lastBefore(rs, t) < w.off) shape = w.At(w.off);
      }
      const int v = std::clamp(int(std::lround(level * shape)), 0, 127);
      if (v != last) out.push_back({t, Event::kControl, ch, kExpression, v, seq++});
      last = v;
    }
  }

  // The wheel (two semitones each way): the inflection of the latest note
  // begun; it holds after the note until the next one or a reset centres it.
  for (const auto& [ch, list] : inflections_) {
    std::vector<Inflection> in = list;
    std::stable_sort(in.begin(), in.end(), [](const Inflection& a, const Inflection& b) { return a.on < b.on; });
    std::vector<int64_t> rs = resets_.count(ch) ? resets_.at(ch) : none;
    std::sort(rs.begin(), rs.end());
    int last = -1;
    size_t i = 0;
    for (int64_t t = 0; t < end; t += kWheelStep) {
      while (i < in.size() && in[i].on <= t) ++i;
      double cents = 0;
      if (i > 0) {
        const Inflection& p = in[i - 1];
        if (t < p.off) cents = p.At(t);
        else if (lastBefore(rs, t) < p.off) cents = p.At(p.off);
      }
      const int v = std::clamp(8192 + int(std::lround(cents * 8192.0 / 200.0)), 0, 16383);
      if (v != last) out.push_back({t, Event::kPitchBend, ch, v, 0, seq++});
      last = v;
    }
  }
}

std::vector<Event> Score::Sorted() const {
  std::vector<Event> out = events_;
  // A release ends every sounding note of its key, so a note that overlaps the
  // next one of the same key on its channel ends where that one begins.
  std::vector<NoteSpan> notes = notes_;
  std::stable_sort(notes.begin(), notes.end(), [](const NoteSpan& x, const NoteSpan& y) {
    if (x.ch != y.ch) return x.ch < y.ch;
    if (x.key != y.key) return x.key < y.key;
    return x.on < y.on;
  });
  for (size_t i = 0; i + 1 < notes.size(); ++i)
    if (notes[i].ch == notes[i + 1].ch && notes[i].key == notes[i + 1].key && notes[i].off > notes[i + 1].on)
      notes[i].off = std::max(notes[i].on + 1, notes[i + 1].on);
  for (const NoteSpan& n : notes) {
    out.push_back({n.on, Event::kNoteOn, n.ch, n.key, n.vel, n.seq});
    out.push_back({n.off, Event::kNoteOff, n.ch, n.key, 0, n.seq});
  }
  int64_t end = 0;
  for (const Event& e : out) end = std::max(end, e.at);
  Perform(out, end + 1);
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
  return key + 12 * (std::atoi(name.c_str() + i) + 1);
}

bool Chord::Has(int pc) const {
  for (int i : intervals)
    if ((root + i) % 12 == pc) return true;
  return false;
}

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

namespace {
// Higher notes a little louder.
double key_bias(int key) { return (key - 72) * 0.35; }
}  // namespace

void Melody(Score& s, int ch, double startBeat, const std::string& line, int vel, const Style& style, Rng& rng) {
  struct Tok {
    int key;
    double beat, len;
    bool breathAfter, runsOn;
  };
  std::vector<Tok> toks;
  std::stringstream in(line);
  std::string tok;
  double beat = startBeat;
  while (in >> tok) {
    if (tok == "/" || tok == "~") {
      if (!toks.empty()) (tok == "/" ? toks.back().breathAfter : toks.back().runsOn) = true;
      continue;
    }
    size_t colon = tok.find(':');
    if (colon == std::string::npos) Bad("no length in '" + tok + "'");
    int key = Key(tok.substr(0, colon));
    double len = std::atof(tok.c_str() + colon + 1);
    if (len <= 0) Bad("bad length in '" + tok + "'");
    toks.push_back({key, beat, len, false, false});
    beat += len;
  }
  const double frameRate = 44100.0;
  const double beatSeconds = s.SamplesPerBeat() / frameRate;
  // Phrases: runs of notes between rests and breaths.
  for (size_t i = 0; i < toks.size();) {
    if (toks[i].key < 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j + 1 < toks.size() && toks[j + 1].key >= 0 && !toks[j].breathAfter) ++j;
    const double p0 = toks[i].beat, p1 = toks[j].beat + toks[j].len;
    size_t top = i;
    for (size_t k = i; k <= j; ++k)
      if (toks[k].key > toks[top].key) top = k;
    // The phrase's peak: its highest note (its middle if the line is flat).
    double peakAt = (toks[top].beat - p0) / (p1 - p0);
    if (toks[top].key == toks[i].key && top == i) peakAt = 0.5;
    peakAt = std::clamp(peakAt, 0.2, 0.8);
    double prevEnd = -1;
    for (size_t k = i; k <= j; ++k) {
      const Tok& t = toks[k];
      const double x = (t.beat + 0.5 * t.len - p0) / (p1 - p0);
      // 0 at the phrase's ends, 1 at its peak.
      const double arch = x < peakAt ? Ease(x / peakAt) : Ease((1 - x) / (1 - peakAt));
      const bool last = k == j && !t.runsOn;
      const bool slurred = t.runsOn || (k < j && toks[k + 1].key != t.key);
      double sounding = t.len;
      if (slurred) sounding += style.overlap;
      else if (last && t.breathAfter) sounding -= style.breath;
      else sounding -= style.detach;
      sounding = std::max(sounding, 0.25 * t.len);

      const double metric = std::fmod(t.beat, 4.0) < 1e-6 ? 3 : std::fmod(t.beat, 2.0) < 1e-6 ? 1 : 0;
      int v = vel + int(std::lround((key_bias(t.key)) + metric + 14 * style.phrase * (arch - 0.5) +
                                     (t.len >= 2 ? 2 : t.len < 1 ? -2 : 0) + 2 * Gauss(rng)));
      const int shift = int(std::lround(std::clamp(4.5 * Gauss(rng), -12.0, 12.0) * frameRate / 1000));
      s.Note(t.beat, sounding, ch, t.key, v, shift);

      const int64_t on = s.Frame(t.beat) + shift, off = s.Frame(t.beat + sounding) + shift;
      const double level = 1 - 0.4 * style.phrase * (1 - arch);
      Swell w;
      w.on = on;
      w.off = off;
      w.attack = int64_t(std::min(0.3, 0.35 * t.len * beatSeconds) * frameRate);
      w.from = prevEnd > 0 ? prevEnd * 0.97 : level * (1 - 0.3 * style.swell);
      w.peak = level;
      w.bloom = t.len * beatSeconds > 1.0 ? 0.1 * style.swell : 0;
      w.end = last ? level * (1 - 0.5 * style.swell) : level * (1 - 0.06 * style.swell);
      s.AddSwell(ch, w);
      prevEnd = slurred ? w.end : -1;

      if (style.vibrato > 0 || style.scoop > 0) {
        Inflection p;
        p.on = on;
        p.off = off;
        p.fadeEnd = s.Frame(t.beat + std::min(t.len, sounding)) + shift;
        p.delay = int64_t(rng.Range(0.15, 0.3) * frameRate);
        p.offset = 2.0 * Gauss(rng);
        p.scoop = slurred || k == i ? style.scoop : 0.5 * style.scoop;
        const bool long_ = t.len * beatSeconds > 0.35;
        p.depth = long_ ? style.vibrato * rng.Range(0.8, 1.2) : 0;
        p.rate = style.rate * rng.Range(0.92, 1.08);
        p.phase = rng.Range(0, kTwoPi);
        s.AddInflection(ch, p);
      }
    }
    i = j + 1;
  }
}

std::vector<int> HeldChords(Score& s, int ch, const std::vector<ChordSpan>& spans, std::vector<int> from, int lo,
                            int hi, int vel, Rng& rng) {
  const size_t parts = from.size();
  std::vector<int> prev = from;
  std::vector<double> heldSince(parts, -1);
  std::vector<int> held(parts, -1), heldVel(parts, vel), heldShift(parts, 0);
  // A part's note, begun a little off the beat, lasts until just after the
  // next chord begins, whatever its own start.
  auto release = [&](size_t i, double until) {
    s.Note(heldSince[i], until - heldSince[i] + 0.06 - double(heldShift[i]) / s.SamplesPerBeat(), ch, held[i],
           heldVel[i], heldShift[i]);
  };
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
      ++idx[i - 1];
      for (size_t j = i; j < parts; ++j) idx[j] = idx[j - 1] + 1;
    }
    if (best.empty()) Bad("no voicing");
    // A part moving to its new note: the old one overlaps it a little, and
    // the parts do not move quite together.
    for (size_t i = 0; i < parts; ++i) {
      if (held[i] == best[i]) continue;  // tied over
      if (held[i] >= 0) release(i, sp.beat);
      held[i] = best[i];
      heldSince[i] = sp.beat;
      heldVel[i] = vel + int(std::lround(3 * Gauss(rng)));
      heldShift[i] = int(std::lround(std::clamp(8.0 * Gauss(rng), -20.0, 20.0) * 44.1));
    }
    // The chord breathes: in a little softer, swelling, easing off.
    Swell w;
    w.on = s.Frame(sp.beat);
    w.off = s.Frame(sp.beat + sp.beats);
    w.attack = (w.off - w.on) * 2 / 5;
    w.from = 0.88;
    w.peak = 1.0;
    w.bloom = 0;
    w.end = 0.94;
    s.AddSwell(ch, w);
    prev = best;
  }
  for (size_t i = 0; i < parts; ++i)
    if (held[i] >= 0) release(i, end);
  return prev;
}

void BrokenChords(Score& s, int ch, const std::vector<ChordSpan>& spans, int bassLo, const std::vector<int>& pattern,
                  double step, double ring, int vel, int accent, Rng& rng) {
  for (const ChordSpan& sp : spans) {
    const Chord& c = sp.chord;
    int bass = bassLo + ((c.bass - bassLo % 12) + 12) % 12;
    std::vector<int> ladder{bass};
    for (int k = bass + 1; ladder.size() < 12; ++k)
      if (c.Has(k % 12) && k - ladder.back() >= 3) ladder.push_back(k);
    int n = int(std::lround(sp.beats / step));
    for (int i = 0; i < n; ++i) {
      double b = sp.beat + i * step;
      const size_t pos = size_t(pattern[size_t(i) % pattern.size()]) % ladder.size();
      int key = ladder[pos];
      bool strong = std::fmod(b, 4.0) < 1e-6;
      // The figure leans on its top notes; each two bars rise and fall a little.
      const double wave = std::sin(3.14159265358979 * std::fmod(b, 8.0) / 8.0);
      int v = vel + (strong ? accent : 0) + int(std::lround(0.8 * double(pos) + 3 * wave - 1 + 2.5 * Gauss(rng)));
      double len = std::min(ring, sp.beat + sp.beats - b + ring * 0.25);
      s.Note(b, len, ch, key, v, int(std::lround(std::clamp(4.0 * Gauss(rng), -10.0, 10.0) * 44.1)));
    }
  }
}

void BassLine(Score& s, int ch, const std::vector<ChordSpan>& spans, int lo, int vel, double legato, Rng& rng) {
  for (const ChordSpan& sp : spans) {
    int key = lo + ((sp.chord.bass - lo % 12) + 12) % 12;
    const int v = vel + (std::fmod(sp.beat, 8.0) < 1e-6 ? 3 : 0) + int(std::lround(2.5 * Gauss(rng)));
    // Begun a little off the beat; its release stays where it was written.
    const int shift = int(std::lround(std::clamp(5.0 * Gauss(rng), -12.0, 12.0) * 44.1));
    s.Note(sp.beat, sp.beats * legato - double(shift) / s.SamplesPerBeat(), ch, key, v, shift);
  }
}

}  // namespace sound
}  // namespace media
