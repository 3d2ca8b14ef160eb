// The animals' cues, mono, each starting at the moment its clip cues it:
//   crow_arrival  braking wing beats of the landing crows, the flutter of
//                 folding wings, then two caws;
//   crow_caw      one harsh, nasal caw;
//   crow_takeoff  the crows jump off and beat away, one calling, fading out;
//   horse_snort   a blown, fluttering snort, then the swish of the tail;
//   horse_stamp   a hoof striking the turf, then pawing the ground;
//   horse_whinny  a neigh: a high, falling, trembling call over a lower voice,
//                 ending in a low nicker.
// Voices are harmonic sources with jitter, noise and rough pulsing, shaped by
// formant resonances; wings, hooves and breath are filtered noise bursts. A
// little open-air reflection is added to each.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/media_gen.h"
#include "sound/dsp.h"
#include "sound/vorbis_writer.h"

namespace media {
namespace sound {
namespace {

using Signal = std::vector<double>;

size_t Frames(double seconds) { return size_t(std::lround(seconds * kRate)); }

void Mix(Signal& into, size_t at, const Signal& s, double gain) {
  if (into.size() < at + s.size()) into.resize(at + s.size(), 0.0);
  for (size_t i = 0; i < s.size(); ++i) into[at + i] += gain * s[i];
}

struct Formant {
  double hz, q, gain;
};

// A crow's caw: a rough, nasal "kraa". The pitch rises and sinks, the voice
// pulses irregularly (period doubling), and four resonances give it its
// nasal colour; a noisy "k" opens it.
Signal Caw(double seconds, double f0, double hoarse, Rng& rng) {
  const size_t n = Frames(seconds + 0.02);
  Signal out(n);
  Harmonics voice;
  Wander jitter(35), drift(4), shimmer(60);
  const Formant fs[] = {{1150, 3.0, 1.0}, {1750, 4.0, 0.9}, {2800, 5.0, 0.5}, {4200, 6.0, 0.22}};
  std::vector<Biquad> bank;
  for (const Formant& f : fs) bank.push_back(Biquad::BandPass(f.hz, f.q));
  Biquad body = Biquad::HighPass(350, 0.7);
  double sub = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate, u = t / seconds;
    const double pitch = f0 * (0.88 + 0.18 * Smooth(0, 0.2, u) - 0.2 * Smooth(0.4, 1, u)) *
                         (1 + 0.05 * jitter(rng) + 0.03 * drift(rng));
    sub += 2 * kPi * pitch * 0.5 / kRate;
    const double rough = 1 + hoarse * std::sin(sub) * (0.7 + 0.3 * shimmer(rng));
    double x = voice(pitch, 0.7, 7000) * rough + 1.8 * hoarse * Noise(rng);
    const double k = Strike(t, 0, 0.002, 0.012);  // the opening "k"
    x = x * (1 - 0.7 * k) + 6 * k * Noise(rng);
    double y = 0;
    for (size_t b = 0; b < bank.size(); ++b) y += fs[b].gain * bank[b](x);
    y = std::tanh(1.6 * body(y)) / 1.6;
    // Loudest just after the onset, sagging toward the end.
    const double env = Smooth(0, 0.02, t) * (1 - Smooth(seconds - 0.08, seconds, t)) *
                       (0.35 + 0.65 * std::exp(-2.5 * std::max(0.0, u - 0.1)));
    out[i] = env * y;
  }
  return out;
}

// One wing beat: air pushed by the feathers, a soft low thump and a papery
// rustle above it.
Signal WingBeat(double strength, double bright, Rng& rng) {
  const size_t n = Frames(0.16);
  Signal out(n);
  Biquad push = Biquad::BandPass(520 * bright, 0.9), thump = Biquad::LowPass(180, 0.8),
         rustle = Biquad::BandPass(2600 * bright, 1.2);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    const double env = Strike(t, 0, 0.018, 0.035);
    const double fine = Strike(t, 0.006, 0.01, 0.025);
    out[i] = strength * (env * (1.4 * push(Noise(rng)) + 2.2 * thump(Noise(rng))) + 0.5 * fine * rustle(Noise(rng)));
  }
  return out;
}

// A series of beats from t0: `count` beats at `period` seconds, their strength
// from `from` to `to`.
void Beats(Signal& into, double t0, int count, double period, double from, double to, double bright, Rng& rng) {
  for (int k = 0; k < count; ++k) {
    const double u = count > 1 ? double(k) / (count - 1) : 0;
    const double t = t0 + k * period * rng.Range(0.94, 1.06);
    Mix(into, Frames(t), WingBeat((from + (to - from) * u) * rng.Range(0.85, 1.1), bright * rng.Range(0.92, 1.08), rng),
        1.0);
  }
}

// Feet gripping the perch: two quick scratchy ticks.
Signal Grip(Rng& rng) {
  Signal out(Frames(0.08));
  Biquad tick = Biquad::BandPass(3400, 2.0);
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / kRate;
    out[i] = (Strike(t, 0, 0.001, 0.006) + 0.7 * Strike(t, 0.035, 0.001, 0.006)) * tick(Noise(rng));
  }
  return out;
}

// A breath through the nostrils: noise shaped by the nasal passages, the
// nostrils fluttering at `flutter` Hz.
Signal Blow(double seconds, double flutter, double strength, Rng& rng) {
  const size_t n = Frames(seconds);
  Signal out(n);
  Biquad a = Biquad::BandPass(420, 1.4), b = Biquad::BandPass(1250, 2.0), c = Biquad::BandPass(2700, 2.5),
         hiss = Biquad::HighPass(3500, 0.7);
  Wander wobble(8);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate, u = t / seconds;
    phase += 2 * kPi * flutter * (1.15 - 0.35 * u) * (1 + 0.25 * wobble(rng)) / kRate;
    const double flap = 0.35 + 0.65 * std::pow(0.5 + 0.5 * std::sin(phase), 2.5);
    const double env = Smooth(0, 0.025, t) * std::exp(-3.2 * std::max(0.0, u - 0.25)) * (1 - Smooth(0.85, 1, u));
    const double w = Noise(rng);
    out[i] = strength * env * (flap * (1.2 * a(w) + 1.0 * b(w) + 0.6 * c(w)) + 0.12 * hiss(w));
  }
  return out;
}

// Long hair sweeping the air.
Signal Swish(double seconds, Rng& rng) {
  const size_t n = Frames(seconds);
  Signal out(n);
  Biquad hi = Biquad::HighPass(1400, 0.7), soft = Biquad::LowPass(7000, 0.7);
  for (size_t i = 0; i < n; ++i) {
    const double u = double(i) / n;
    const double env = std::sin(kPi * u) * std::sin(kPi * u) * (0.75 + 0.25 * std::sin(2 * kPi * 7 * u));
    out[i] = env * soft(hi(Noise(rng)));
  }
  return out;
}

// The hoof meets the turf: a dull thud that falls in pitch, the crack of the
// strike and the crunch of the grass and soil.
Signal HoofStrike(double strength, Rng& rng) {
  const size_t n = Frames(0.35);
  Signal out(n);
  Biquad crack = Biquad::BandPass(1800, 0.8), soil = Biquad::BandPass(3800, 1.5), dull = Biquad::LowPass(700, 0.7);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    phase += 2 * kPi * (52 + 70 * std::exp(-t / 0.025)) / kRate;
    const double thud = std::sin(phase) * Strike(t, 0, 0.003, 0.055);
    const double click = crack(Noise(rng)) * Strike(t, 0, 0.0005, 0.007);
    const double body = dull(Noise(rng)) * Strike(t, 0, 0.002, 0.03);
    const double grit = (rng.Uniform() < 0.08 ? Noise(rng) : 0.0);
    const double crunch = soil(grit) * Strike(t, 0.004, 0.01, 0.06);
    out[i] = strength * (1.3 * thud + 1.5 * click + 1.1 * body + 3.5 * crunch);
  }
  return out;
}

// The hoof dragged over the ground: grainy scraping.
Signal Scrape(double seconds, Rng& rng) {
  const size_t n = Frames(seconds);
  Signal out(n);
  Biquad band = Biquad::BandPass(1500, 0.9), low = Biquad::LowPass(400, 0.7);
  Wander grain(40);
  for (size_t i = 0; i < n; ++i) {
    const double u = double(i) / n;
    const double env = Smooth(0, 0.2, u) * (1 - Smooth(0.6, 1, u));
    const double g = std::max(0.0, grain(rng) + 0.1);
    const double w = Noise(rng);
    out[i] = env * (g * 2.2 * band(w) + 0.5 * low(w));
  }
  return out;
}

// A neigh. Two voices sound at once, as in a real whinny: a high one that
// leaps up, then falls and trembles ever more, over a lower, throaty one; a
// low, pulsing nicker ends it, with the breath throughout.
Signal Whinny(Rng& rng) {
  const double len = 2.05;
  const size_t n = Frames(len);
  Signal out(n);
  Harmonics high, low, nicker;
  Wander jitter(30), breathy(300);
  const Formant tract[] = {{650, 4.0, 1.0}, {1550, 5.0, 0.8}, {2700, 6.0, 0.45}, {3800, 7.0, 0.2}};
  std::vector<Biquad> bank;
  for (const Formant& f : tract) bank.push_back(Biquad::BandPass(f.hz, f.q));
  Biquad air = Biquad::BandPass(2200, 0.9);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    const double j = 1 + 0.012 * jitter(rng);
    // High voice: 1.0 kHz leaping to 1.6 kHz, then falling to 0.9 kHz with a
    // vibrato of about 11 Hz that deepens, and a pulsing in step with it.
    const double vib = std::sin(2 * kPi * 11.0 * t);
    const double depth = 0.015 + 0.075 * Smooth(0.25, 0.9, t);
    const double fh = (1000 + 600 * Smooth(0, 0.12, t) - 700 * Smooth(0.15, 1.15, t)) * (1 + depth * vib) * j;
    const double eh = Smooth(0.0, 0.05, t) * (1 - Smooth(0.9, 1.25, t)) * (1 - 0.6 * Smooth(0.15, 1.0, t)) *
                      (1 - 0.7 * Smooth(0.3, 0.8, t) * (0.5 - 0.5 * vib));
    // Low voice: about 480 Hz, sinking to 330 Hz.
    const double fl = (470 + 60 * Smooth(0, 0.2, t) - 200 * Smooth(0.3, 1.3, t)) * (1 + 0.5 * depth * vib) * j;
    const double el = Smooth(0.02, 0.1, t) * (1 - Smooth(1.05, 1.4, t)) * (1 - 0.5 * Smooth(0.2, 1.1, t));
    // The nicker: pulses at 9 Hz, about 170 Hz, fading.
    const double pulse = std::pow(0.5 + 0.5 * std::sin(2 * kPi * 9 * (t - 1.2) - kPi / 2), 3);
    const double fn = (175 - 30 * Smooth(1.2, 2.0, t)) * j;
    const double en = Smooth(1.15, 1.3, t) * (1 - Smooth(1.7, 2.0, t)) * pulse;
    double src = 0.8 * eh * high(fh, 1.6, 6000) + 0.45 * el * low(fl, 0.9, 7000) + 1.1 * en * nicker(fn, 0.6, 5000);
    double y = 0;
    for (size_t b = 0; b < bank.size(); ++b) y += tract[b].gain * bank[b](src);
    y += 0.6 * eh * std::sin(high.phase);  // the squeal carries past the resonances
    const double breath = (0.12 * (eh + el) + 0.25 * en) * air(breathy(rng) * 2.5);
    out[i] = std::tanh(0.8 * (y + breath)) / 0.8;
  }
  return out;
}

// Open-air reflections and the final level: peak at `peak` of full scale.
Pcm Finish(Signal s, double peak, uint64_t seed, double tail) {
  s.resize(s.size() + Frames(tail), 0.0);
  const Room air = MakeRoom(0.9, 0.5, 0.45, 0.25, 8, seed);
  std::vector<float> dry(s.begin(), s.end());
  std::vector<float> wet = Convolve(dry, air.left);
  Pcm p;
  p.ch.emplace_back(s.size());
  double top = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    p.ch[0][i] = float(s[i] + 0.18 * wet[i]);
    top = std::max(top, double(std::fabs(p.ch[0][i])));
  }
  // End in silence: the last 20 ms fade out.
  const size_t fade = Frames(0.02);
  for (size_t i = 0; i < fade; ++i) p.ch[0][s.size() - 1 - i] *= float(double(i) / fade);
  for (float& v : p.ch[0]) v = float(v * peak / top);
  return p;
}

void Write(const std::string& out, const char* name, const Pcm& p, uint32_t serial) {
  std::printf("animals: %s %.2f s\n", name, double(p.Frames()) / kRate);
  WriteFile(Join(out, name), EncodeVorbis(p, 0.4f, serial));
}

void Generate(const std::string& out) {
  Rng rng(0xC0A1);
  // Crows landing: the first is down already, the second lands now and the
  // third a third of a second later, each braking with quick beats and
  // folding its wings; then two caws.
  {
    Signal s;
    Beats(s, 0.0, 4, 0.17, 0.5, 0.9, 1.0, rng);    // the second crow's flare
    Beats(s, 0.05, 6, 0.17, 0.4, 1.0, 0.9, rng);   // the third crow
    Mix(s, Frames(0.02), Grip(rng), 0.25);
    Beats(s, 0.42, 3, 0.13, 0.5, 0.2, 1.1, rng);   // the second folds its wings
    Mix(s, Frames(0.33), Grip(rng), 0.3);
    Beats(s, 1.05, 3, 0.13, 0.5, 0.2, 1.1, rng);   // the third folds its wings
    Mix(s, Frames(1.25), Caw(0.36, 560, 0.5, rng), 1.6);
    Mix(s, Frames(1.72), Caw(0.32, 585, 0.45, rng), 1.4);
    Write(out, "crow_arrival.ogg", Finish(s, 0.42, 476, 0.25), 476);
  }
  {
    Signal s;
    Mix(s, 0, Caw(0.40, 545, 0.55, rng), 1.0);
    Write(out, "crow_caw.ogg", Finish(s, 0.42, 477, 0.35), 477);
  }
  // Taking off: one crow a little before the cue, one on it and one after,
  // strong beats that fade as they fly away; the last one calls once.
  {
    Signal s;
    Beats(s, 0.0, 12, 0.19, 1.0, 0.12, 1.0, rng);
    Beats(s, 0.15, 12, 0.19, 0.9, 0.1, 0.9, rng);
    Signal first;
    Beats(first, 0.0, 9, 0.19, 0.5, 0.06, 1.05, rng);
    Mix(s, 0, first, 1.0);
    Signal call = Caw(0.34, 600, 0.5, rng);
    Biquad away = Biquad::LowPass(3500, 0.7);
    for (double& v : call) v = away(v);
    Mix(s, Frames(0.9), call, 0.8);
    Write(out, "crow_takeoff.ogg", Finish(s, 0.42, 478, 0.3), 478);
  }
  // The horse plays at a fifth of the crows' volume: its cues are full level.
  {
    Signal s;
    Mix(s, 0, Blow(0.62, 26, 1.0, rng), 1.0);
    Mix(s, Frames(0.45), Swish(0.34, rng), 0.18);
    Mix(s, Frames(1.1), Swish(0.36, rng), 0.16);
    Write(out, "horse_snort.ogg", Finish(s, 0.85, 479, 0.2), 479);
  }
  {
    Signal s;
    Mix(s, 0, HoofStrike(1.0, rng), 1.0);
    Mix(s, Frames(0.47), Scrape(0.42, rng), 0.22);
    Mix(s, Frames(0.86), HoofStrike(0.25, rng), 0.6);
    Write(out, "horse_stamp.ogg", Finish(s, 0.85, 480, 0.2), 480);
  }
  {
    Signal s = Whinny(rng);
    Signal breath = Blow(0.35, 22, 0.25, rng);
    Mix(s, s.size() - Frames(0.1), breath, 1.0);
    Write(out, "horse_whinny.ogg", Finish(s, 0.85, 481, 0.25), 481);
  }
}

Register reg("sound_animals", Generate);

}  // namespace
}  // namespace sound
}  // namespace media
