// The music: a pastorale in D major for a small orchestra (flute, oboe,
// clarinet, horns, harp, strings, celesta, piano, choir, timpani), 4/4 at
// 72 beats a minute, rendered by the General MIDI synthesizer from the score
// below. An intro of ten bars leads into a loop of 56 bars; both end on the same
// two-bar lead-in, so the intro's end and the loop's end both go on into the
// loop's first bar. The intro and the loop are one rendering, cut at the
// intro's end: the junction is the rendering itself, and the loop's last beats
// are cross-faded into the intro's last beats (the same music), so that the
// loop's end joins its own start the way the intro's end does.
#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/media_gen.h"
#include "sound/dsp.h"
#include "sound/score.h"
#include "sound/vorbis_writer.h"

#ifndef TARNVEL_SOUNDFONT
#define TARNVEL_SOUNDFONT "/usr/share/sounds/sf2/FluidR3_GM.sf2"
#endif

namespace media {
namespace sound {
namespace {

constexpr int kSamplesPerBeat = kRate * 60 / 72;  // 72 beats a minute
constexpr int kIntroBars = 10;
constexpr int kLoopBars = 56;
constexpr int kLeadInBars = 2;
constexpr double kCrossfadeBeats = 1.5;
constexpr float kHallLevel = 0.42f;

enum Channel : int {
  kChFlute = 0,
  kChOboe = 1,
  kChClarinet = 2,
  kChHorns = 3,
  kChHarp = 4,
  kChViolins = 5,
  kChPad = 6,
  kChCello = 7,
  kChBass = 8,
  kChPiano = 10,
  kChCelesta = 11,
  kChTimpani = 12,
  kChChoir = 13,
  kChPizz = 14,
};

struct Seat {
  int ch, program, volume, pan, modulation;
};
// Programs and the mix: volume, pan (64 centre), vibrato depth.
const Seat kSeats[] = {
    {kChFlute, kFlute, 100, 54, 18},      {kChOboe, kOboe, 92, 72, 12},         {kChClarinet, kClarinet, 96, 60, 8},
    {kChHorns, kFrenchHorns, 86, 84, 0},  {kChHarp, kHarp, 100, 40, 0},         {kChViolins, kStrings, 100, 44, 20},
    {kChPad, kSlowStrings, 84, 64, 0},    {kChCello, kCello, 88, 88, 14},       {kChBass, kContrabass, 84, 92, 0},
    {kChPiano, kPiano, 78, 66, 0},        {kChCelesta, kCelesta, 84, 78, 0},    {kChTimpani, kTimpani, 80, 70, 0},
    {kChChoir, kChoir, 66, 60, 0},        {kChPizz, kPizzicato, 86, 82, 0},
};

double Bar(int bar) { return bar * 4.0; }

// Every channel's mix settings, and the expression that the parts start from.
void SetControllers(Score& s, double beat) {
  for (const Seat& seat : kSeats) {
    s.Cc(beat, seat.ch, kVolume, seat.volume);
    s.Cc(beat, seat.ch, kPan, seat.pan);
    s.Cc(beat, seat.ch, kReverbSend, 0);  // the room is added after the rendering
    s.Cc(beat, seat.ch, kChorusSend, 0);
    s.Cc(beat, seat.ch, kModulation, seat.modulation);
    s.Cc(beat, seat.ch, kExpression, 100);
  }
}

const std::vector<int> kArpeggio = {0, 2, 3, 4, 5, 4, 3, 2};
const std::vector<int> kPadStart = {50, 57, 62, 66};  // D3 A3 D4 F#4

// Em7 | Asus4 A: the two bars that end both the intro and the loop and lead
// into the loop's first bar. The same notes, controllers and timing nuances
// wherever it is played.
void LeadIn(Score& s, int bar) {
  Rng rng(0x1EAD1);
  const double b = Bar(bar);
  SetControllers(s, b);
  auto chords = Progression(b, "Em7 | Asus4 A");
  s.Ramp(kChPad, b, b + 8, 54, 52);
  HeldChords(s, kChPad, chords, {52, 59, 62, 67}, 50, 74, 64);
  BrokenChords(s, kChHarp, chords, 38, kArpeggio, 0.5, 2.0, 40, 6, rng);
  BassLine(s, kChBass, chords, 33, 58, 0.98);
  Melody(s, kChFlute, b, "r:1 G4:1 B4:1 D5:1 E5:1.5 D5:.5 C#5:1 E5:1", 62, 0.96, rng);
}

void Intro(Score& s) {
  Rng rng(0x1A7C0);
  auto chords = Progression(0, "D | D | G/D | D | Bm | G | Gmaj7 | F#m7");
  // The strings rise out of silence over a low D.
  s.Ramp(kChPad, Bar(0), Bar(3), 0, 72);
  s.Ramp(kChPad, Bar(3), Bar(7), 72, 84);
  s.Ramp(kChPad, Bar(7), Bar(8), 84, 56);
  HeldChords(s, kChPad, chords, kPadStart, 50, 74, 70);
  s.Ramp(kChBass, Bar(0), Bar(2), 20, 96);
  BassLine(s, kChBass, chords, 33, 62, 0.99);
  // A horn call, then the harp and the first notes of the theme.
  Melody(s, kChHorns, Bar(1), "r:1 A3:1 D4:1 E4:1 D4:3 r:1", 72, 0.98, rng);
  BrokenChords(s, kChHarp, std::vector<ChordSpan>(chords.begin() + 3, chords.end()), 38, kArpeggio, 0.5, 2.0, 44, 8,
               rng);
  Melody(s, kChFlute, Bar(3), "F#5:1.5 E5:.5 D5:1 A4:1 B4:3 r:1", 64, 0.96, rng);
  Melody(s, kChClarinet, Bar(5), "B4:1.5 A4:.5 G4:1 D4:1", 60, 0.96, rng);
  Melody(s, kChOboe, Bar(6), "D5:2 F#5:2 E5:2 C#5:2", 62, 0.97, rng);
  Melody(s, kChCello, Bar(4), "F#3:2 D3:2 B2:2 D3:2 F#3:4 E3:2 C#3:2", 58, 0.99, rng);
  LeadIn(s, kIntroBars - kLeadInBars);
}

// The theme, eight bars over D | Bm | G | A | D/F# | G | Em7 | Asus4 A.
const char* kTheme =
    "F#5:1.5 E5:.5 D5:1 A4:1  B4:1.5 C#5:.5 D5:1 F#5:1  G5:2 F#5:.5 E5:.5 D5:1  E5:3 r:1 "
    "A4:1 D5:.5 E5:.5 F#5:1 A5:1  B5:1.5 A5:.5 G5:1 D5:1  E5:1 G5:1 F#5:1 E5:1  D5:2 C#5:2";

void Loop(Score& s, int first) {
  Rng rng(0x100B);
  std::vector<int> pad = kPadStart;
  auto bars = [&](int from, const char* progression) { return Progression(Bar(first + from), progression); };
  auto at = [&](int bar) { return Bar(first + bar); };

  // A: the theme on the flute over the harp.
  auto a = bars(0, "D | Bm | G | A | D/F# | G | Em7 | Asus4 A");
  s.Ramp(kChPad, at(0), at(8), 50, 58);
  pad = HeldChords(s, kChPad, a, pad, 50, 74, 66);
  BrokenChords(s, kChHarp, a, 38, kArpeggio, 0.5, 2.0, 38, 7, rng);
  BassLine(s, kChBass, a, 33, 54, 0.98);
  Melody(s, kChFlute, at(0), kTheme, 58, 0.96, rng);

  // A again on the oboe, a cello line beneath, horns joining; it turns to B minor.
  auto a2 = bars(8, "D | Bm | G | A | D/F# | G | Em7 | F#7sus4 F#7");
  s.Ramp(kChPad, at(8), at(16), 58, 64);
  pad = HeldChords(s, kChPad, a2, pad, 50, 74, 66);
  BrokenChords(s, kChHarp, a2, 38, kArpeggio, 0.5, 2.0, 42, 8, rng);
  BassLine(s, kChBass, a2, 33, 60, 0.98);
  Melody(s, kChOboe, at(8),
         "F#5:1.5 E5:.5 D5:1 A4:1  B4:1.5 C#5:.5 D5:.5 E5:.5 F#5:1  G5:2 A5:.5 G5:.5 F#5:.5 E5:.5  E5:3 r:1 "
         "A4:1 D5:.5 E5:.5 F#5:1 A5:1  B5:2 A5:1 G5:1  G5:1.5 F#5:.5 E5:1 D5:1  B4:2 A#4:2",
         62, 0.96, rng);
  Melody(s, kChCello, at(8), "A3:4  B3:2 A3:2  G3:4  A3:2 C#4:2  D4:2 C#4:2  B3:4  G3:2 E3:2  C#4:2 A#3:2", 60, 0.99,
         rng);
  s.Ramp(kChHorns, at(12), at(16), 70, 96);
  Melody(s, kChHorns, at(12), "D4:4 D4:4 B3:4 C#4:4", 56, 0.97, rng);

  // B: B minor, the violins sing, the clarinet answers; a slow crescendo.
  auto b = bars(16, "Bm | Gmaj7 | D | A | Bm | Em7 | Gmaj7 | A7sus4 A7");
  s.Ramp(kChPad, at(16), at(24), 64, 84);
  s.Ramp(kChViolins, at(16), at(24), 80, 104);
  pad = HeldChords(s, kChPad, b, pad, 50, 74, 68);
  BrokenChords(s, kChHarp, b, 38, {0, 3, 5, 6, 4, 5, 3, 4}, 0.5, 2.0, 46, 8, rng);
  BassLine(s, kChBass, b, 33, 64, 0.98);
  BassLine(s, kChCello, b, 45, 54, 0.98);
  Melody(s, kChViolins, at(16),
         "D5:1 C#5:.5 B4:.5 F#5:2  G5:1 F#5:1 D5:1 B4:1  A4:1.5 B4:.5 D5:1 F#5:1  E5:4 "
         "D5:1 C#5:.5 B4:.5 F#5:1 B5:1  G5:1.5 F#5:.5 E5:1 B4:1  D5:1 E5:1 F#5:1 G5:1  A5:2 G5:2",
         74, 1.0, rng);
  Melody(s, kChClarinet, at(19), "r:1 E4:1 A4:1 C#5:1", 58, 0.95, rng);
  Melody(s, kChClarinet, at(22), "r:2 D5:1 B4:1", 56, 0.95, rng);

  // C: the theme in the strings with the horns, the fullest part; it settles on D.
  auto c = bars(24, "D | Bm | G | A | D/F# | G | Em7 A7 | D");
  s.Ramp(kChPad, at(24), at(27), 84, 96);
  s.Ramp(kChPad, at(27), at(32), 96, 70);
  s.Ramp(kChViolins, at(24), at(28), 104, 114);
  s.Ramp(kChViolins, at(28), at(32), 112, 92);
  s.Ramp(kChHorns, at(24), at(32), 96, 88);
  pad = HeldChords(s, kChPad, c, pad, 50, 74, 72);
  BrokenChords(s, kChHarp, c, 38, {0, 4, 6, 7}, 1.0, 3.0, 54, 8, rng);  // sweeping quarters
  BassLine(s, kChBass, c, 33, 70, 0.98);
  BassLine(s, kChCello, c, 45, 60, 0.98);
  Melody(s, kChViolins, at(24),
         "F#5:1.5 E5:.5 D5:1 A4:1  B4:1.5 C#5:.5 D5:1 F#5:1  G5:2 F#5:.5 E5:.5 D5:1  E5:3 r:1 "
         "A4:1 D5:.5 E5:.5 F#5:1 A5:1  B5:1.5 A5:.5 G5:1 D5:1  G5:1 F#5:.5 E5:.5 E5:1 C#5:1  D5:4",
         84, 1.0, rng);
  Melody(s, kChHorns, at(24), "D4:2 F#4:2  F#4:4  G4:2 B3:2  C#4:2 E4:2  D4:4  D4:4  B3:2 C#4:2  D4:4", 64, 0.98,
         rng);
  Melody(s, kChFlute, at(28), "D6:4 B5:4 B5:2 A5:2 A5:4", 56, 0.97, rng);
  s.Note(at(24), 3, kChTimpani, Key("D2"), 52);
  s.Note(at(27) + 2, 2, kChTimpani, Key("A1"), 44);
  s.Note(at(28), 3, kChTimpani, Key("D2"), 48);
  s.Note(at(31), 4, kChTimpani, Key("D2"), 40);

  // D: night. Celesta and clarinet in turn over a choir, piano figures, no harp.
  auto d = bars(32, "Gmaj7 | D/F# | Em7 | Dmaj7 | Cmaj7 | G/B | Em7 | Asus4 A");
  s.Ramp(kChPad, at(32), at(36), 56, 48);
  s.Ramp(kChPad, at(36), at(40), 48, 56);
  s.Ramp(kChChoir, at(32), at(36), 30, 74);
  s.Ramp(kChChoir, at(36), at(40), 74, 40);
  pad = HeldChords(s, kChPad, d, pad, 50, 74, 60);
  HeldChords(s, kChChoir, d, {59, 62, 67}, 57, 72, 56);
  BrokenChords(s, kChPiano, d, 50, {1, 3, 4, 5}, 1.0, 3.0, 34, 4, rng);
  BassLine(s, kChBass, d, 33, 52, 0.98);
  Melody(s, kChCelesta, at(32),
         "B5:1 A5:.5 F#5:.5 D5:2 r:4  G5:1 F#5:.5 D5:.5 B4:2 r:4  E6:1 D6:.5 B5:.5 G5:2 r:4  G5:2 E5:2 r:4", 62, 1.0,
         rng);
  Melody(s, kChClarinet, at(32),
         "r:4 F#4:1 A4:1 D5:2  r:4 A4:1 C#5:1 E5:1 F#5:1  r:4 D5:1.5 B4:.5 G4:2  r:4 D5:2 C#5:2", 58, 0.96, rng);

  // A once more: the theme low in the horns, the flute above, pizzicato basses.
  auto a3 = bars(40, "D | Bm | G | A | D/F# | G | Em7 | A7");
  s.Ramp(kChPad, at(40), at(48), 58, 66);
  s.Cc(at(40), kChHorns, kExpression, 96);
  pad = HeldChords(s, kChPad, a3, pad, 50, 74, 66);
  BrokenChords(s, kChHarp, a3, 38, {0, 2, 4, 3, 5, 4, 3, 2}, 0.5, 2.0, 44, 8, rng);
  BrokenChords(s, kChPizz, a3, 38, {0, 1}, 2.0, 0.5, 54, 6, rng);
  Melody(s, kChHorns, at(40),
         "F#4:1.5 E4:.5 D4:1 A3:1  B3:1.5 C#4:.5 D4:1 F#4:1  G4:2 F#4:.5 E4:.5 D4:1  E4:3 r:1 "
         "A3:1 D4:.5 E4:.5 F#4:1 A4:1  B4:1.5 A4:.5 G4:1 D4:1  E4:1 G4:1 F#4:1 E4:1  E4:2 C#4:2",
         68, 0.98, rng);
  Melody(s, kChFlute, at(40), "A5:4 F#5:4 G5:2 B5:2 A5:2 C#6:2 D6:4 B5:4 G5:2 E5:2 E5:2 G5:2", 54, 0.97, rng);

  // Coda: echoes of the theme over a held D, fading toward the lead-in.
  auto e = bars(48, "D | Gmaj7/D | D | Gmaj7/D | Bm7 | Gmaj7");
  s.Ramp(kChPad, at(48), at(54), 64, 52);
  HeldChords(s, kChPad, e, pad, 50, 74, 62);
  BrokenChords(s, kChHarp, e, 38, kArpeggio, 0.5, 2.0, 40, 6, rng);
  BassLine(s, kChBass, e, 33, 54, 0.98);
  Melody(s, kChOboe, at(48), "F#5:1.5 E5:.5 D5:1 A4:1", 60, 0.96, rng);
  Melody(s, kChFlute, at(50), "F#5:1.5 E5:.5 D5:2", 56, 0.96, rng);
  Melody(s, kChClarinet, at(52), "D5:2 A4:2 B4:2 F#4:2", 54, 0.96, rng);

  LeadIn(s, first + kLoopBars - kLeadInBars);
}

void Quiet(int, const char*, void*) {}

Pcm Render(const Score& score, int64_t frames) {
  for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, Quiet, nullptr);
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", kRate);
  fluid_settings_setint(settings, "synth.cpu-cores", 1);  // no worker threads
  fluid_settings_setint(settings, "synth.polyphony", 512);
  fluid_settings_setint(settings, "synth.chorus.active", 0);
  // The synthesizer's own reverb modulates its delay lines (it differs from
  // one pass of the music to the next); the room is added afterwards instead.
  fluid_settings_setint(settings, "synth.reverb.active", 0);
  fluid_settings_setnum(settings, "synth.gain", 0.4);
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (!synth || fluid_synth_sfload(synth, TARNVEL_SOUNDFONT, 1) == FLUID_FAILED) {
    std::fprintf(stderr, "music: cannot load the soundfont %s\n", TARNVEL_SOUNDFONT);
    std::exit(1);
  }
  for (const Seat& seat : kSeats) fluid_synth_program_change(synth, seat.ch, seat.program);

  Pcm pcm;
  pcm.ch.assign(2, std::vector<float>(size_t(frames), 0.0f));
  int64_t done = 0;
  auto renderTo = [&](int64_t to) {
    to = std::min(to, frames);
    while (done < to) {
      int n = int(std::min<int64_t>(to - done, 4096));
      fluid_synth_write_float(synth, n, pcm.ch[0].data() + done, 0, 1, pcm.ch[1].data() + done, 0, 1);
      done += n;
    }
  };
  for (const Event& e : score.Sorted()) {
    renderTo(e.at);
    switch (e.kind) {
      case Event::kProgramChange: fluid_synth_program_change(synth, e.ch, e.a); break;
      case Event::kControl: fluid_synth_cc(synth, e.ch, e.a, e.b); break;
      case Event::kNoteOff: fluid_synth_noteoff(synth, e.ch, e.a); break;
      case Event::kNoteOn: fluid_synth_noteon(synth, e.ch, e.a, e.b); break;
    }
  }
  renderTo(frames);
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  return pcm;
}

double Peak(const Pcm& p) {
  double peak = 0;
  for (const auto& c : p.ch)
    for (float v : c) peak = std::max(peak, double(std::fabs(v)));
  return peak;
}

void Generate(const std::string& out) {
  Score score(kSamplesPerBeat);
  SetControllers(score, 0);
  Intro(score);
  Loop(score, kIntroBars);
  const int64_t intro = score.Frame(Bar(kIntroBars));
  const int64_t loop = score.Frame(Bar(kLoopBars));
  Pcm all = Render(score, intro + loop);
  // A concert hall around the orchestra.
  {
    const Room hall = MakeRoom(3.6, 2.7, 2.3, 1.1, 18, 0x4A11);
    std::vector<float> mid(all.Frames());
    for (size_t i = 0; i < mid.size(); ++i) mid[i] = 0.5f * (all.ch[0][i] + all.ch[1][i]);
    const std::vector<float>* sides[2] = {&hall.left, &hall.right};
    for (int c = 0; c < 2; ++c) {
      std::vector<float> wet = Convolve(mid, *sides[c]);
      for (size_t i = 0; i < mid.size(); ++i) all.ch[c][i] += kHallLevel * wet[i];
    }
  }

  const double peak = Peak(all);
  const float gain = float(0.84 / peak);
  for (auto& c : all.ch)
    for (float& v : c) v *= gain;

  Pcm introPcm, loopPcm;
  const int64_t fade = score.Frame(kCrossfadeBeats);
  double diff = 0, level = 0;
  for (const auto& c : all.ch) {
    introPcm.ch.emplace_back(c.begin(), c.begin() + intro);
    std::vector<float> l(c.begin() + intro, c.begin() + intro + loop);
    // The loop's last beats turn into the intro's last beats: the same bars,
    // which the loop's first frame follows.
    for (int64_t n = loop - fade; n < loop; ++n) {
      double w = 0.5 - 0.5 * std::cos(M_PI * double(n - (loop - fade) + 1) / double(fade));
      float own = c[size_t(intro + n)], lead = c[size_t(intro + n - loop)];
      diff += double(own - lead) * (own - lead);
      level += double(own) * own;
      l[size_t(n)] = float((1 - w) * own + w * lead);
    }
    loopPcm.ch.push_back(std::move(l));
  }
  std::printf("music: intro %.2f s, loop %.2f s, gain %.3f, lead-in difference %.1f dB\n", double(intro) / kRate,
              double(loop) / kRate, gain, 10 * std::log10(diff / std::max(level, 1e-30)));
  WriteFile(Join(out, "music_intro.ogg"), EncodeVorbis(introPcm, 0.4f, 474));
  WriteFile(Join(out, "music_loop.ogg"), EncodeVorbis(loopPcm, 0.4f, 468));
}

Register reg("sound_music", Generate);

}  // namespace
}  // namespace sound
}  // namespace media
