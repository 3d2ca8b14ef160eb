// The night ambience: a 24-second stereo loop of field crickets near and far,
// each keeping its own time, bush crickets trilling in the hedges, a soft wind
// in the grass with the odd rustle of leaves, and a tawny owl singing in the
// distance with a fainter one answering. The dry sounds are made a little
// longer than the loop and the overhang is cross-faded into the start; the
// open-air reflections are then added by circular convolution, so the loop's
// end runs on into its start in sound and in reverberation.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/media_gen.h"
#include "sound/dsp.h"
#include "sound/vorbis_writer.h"

namespace media {
namespace sound {
namespace {

constexpr double kLoopSeconds = 24.0;
constexpr double kFadeSeconds = 2.0;

struct Stereo {
  std::vector<double> l, r;
  explicit Stereo(size_t n) : l(n, 0.0), r(n, 0.0) {}
  // Adds a mono signal at a place (-1 left .. 1 right): equal-power levels and
  // the far ear a little later (up to half a millisecond).
  void Add(size_t at, const std::vector<double>& mono, double gain, double pan) {
    const double gl = gain * std::cos((pan + 1) * kPi / 4), gr = gain * std::sin((pan + 1) * kPi / 4);
    const size_t late = size_t(std::lround(std::fabs(pan) * 0.0005 * kRate));
    const size_t dl = pan > 0 ? late : 0, dr = pan < 0 ? late : 0;
    for (size_t i = 0; i < mono.size(); ++i) {
      if (at + i + dl < l.size()) l[at + i + dl] += mono[i] * gl;
      if (at + i + dr < r.size()) r[at + i + dr] += mono[i] * gr;
    }
  }
};

size_t Frames(double seconds) { return size_t(std::lround(seconds * kRate)); }

// A slow random walk sampled once per event: about unit spread, `keep` the
// share of the last value that each step keeps.
struct Drift {
  double keep, x = 0;
  double operator()(Rng& rng) {
    x = keep * x + std::sqrt(1 - keep * keep) * Gauss(rng);
    return x;
  }
};

// One field cricket over the whole length: chirps of a few pulses near its
// carrier, two to four chirps a second. Like a real one it keeps to no exact
// beat: its tempo, loudness and pitch drift from chirp to chirp, the number
// of pulses varies, and it sings in bouts with pauses between them.
std::vector<double> Cricket(size_t n, double carrier, double period, int pulses, Rng& rng) {
  std::vector<double> out(n, 0.0);
  const double gap = rng.Range(0.028, 0.04), pulseLen = rng.Range(0.011, 0.018);
  Drift tempo{0.92}, loud{0.9}, pitch{0.97};
  double t = rng.Range(0, 2 * period);
  double boutEnd = t + rng.Range(3, 14);
  while (t < double(n) / kRate) {
    if (t > boutEnd) {  // a pause, then a new bout
      t += rng.Range(0.4, 3.5);
      boutEnd = t + rng.Range(3, 14);
      continue;
    }
    const int count = std::max(2, pulses + (rng.Uniform() < 0.3 ? 1 : 0) - (rng.Uniform() < 0.2 ? 1 : 0));
    const double strength = std::pow(10.0, 3 * loud(rng) / 20) * rng.Range(0.85, 1.0);
    const double f = carrier * (1 + 0.008 * pitch(rng));
    for (int p = 0; p < count; ++p) {
      const double start = t + p * gap * rng.Range(0.95, 1.05);
      const double len = pulseLen * rng.Range(0.9, 1.1);
      // The first pulse of a chirp is the weakest.
      const double a = strength * (p == 0 ? 0.6 : 1.0) * rng.Range(0.85, 1.0);
      const size_t s0 = Frames(start), s1 = std::min(n, Frames(start + len + 0.004));
      double phase = rng.Range(0, 2 * kPi);
      for (size_t i = s0; i < s1; ++i) {
        const double u = double(i - s0) / kRate;
        const double env = Smooth(0, 0.003, u) * (1 - Smooth(len - 0.006, len + 0.004, u));
        phase += 2 * kPi * f * (1 - 0.015 * u / len) / kRate;
        out[i] += a * env * (std::sin(phase) + 0.12 * std::sin(2 * phase + 0.4));
      }
    }
    t += period * (1 + 0.1 * tempo(rng)) * rng.Range(0.93, 1.07);
  }
  return out;
}

// A bush cricket far off in the hedge: long, high, hissing trills of paired
// clicks (the energy between 8 and 16 kHz), in bouts of a few seconds.
std::vector<double> BushCricket(size_t n, Rng& rng) {
  std::vector<double> out(n, 0.0);
  Biquad band = Biquad::BandPass(rng.Range(10500, 12500), 1.6), top = Biquad::HighPass(7000, 0.7);
  const double rate = rng.Range(22, 28);
  double t = rng.Range(0, 3);
  while (t < double(n) / kRate) {
    const double trill = rng.Range(1.5, 6), level = rng.Range(0.6, 1.0);
    for (double s = 0; s < trill; s += (1 / rate) * rng.Range(0.95, 1.05)) {
      const double a = level * Smooth(0, 0.3, s) * (1 - Smooth(trill - 0.4, trill, s)) * rng.Range(0.7, 1.0);
      for (double click : {0.0, 0.011}) {
        const size_t s0 = Frames(t + s + click), s1 = std::min(n, s0 + Frames(0.006));
        for (size_t i = s0; i < s1; ++i) out[i] += a * Strike(double(i - s0) / kRate, 0, 0.0005, 0.0015) * Noise(rng);
      }
    }
    t += trill + rng.Range(1.5, 5);
  }
  for (double& v : out) v = top(band(v));
  return out;
}

// A hoot: a breathy tone that swells in softly, rises a little and sinks,
// brighter when louder; its pitch wavers (`quaver` deepens that toward the
// end) and its loudness flickers as the air between carries it.
std::vector<double> Hoot(double seconds, double f0, double glide, Rng& rng, double quaver = 0) {
  const size_t n = Frames(seconds + 0.05);
  std::vector<double> out(n);
  Harmonics tone;
  Wander breath(500), wow(6), air(4), shake(3);
  Biquad hiss = Biquad::BandPass(f0 * 2.5, 0.8);
  const double onset = 0.1 * seconds + rng.Range(0.03, 0.06);
  double wave = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate, u = t / seconds;
    wave += 2 * kPi * (9 + 3 * shake(rng)) / kRate;
    const double q = quaver * Smooth(0.15, 0.5, u);
    const double f = f0 * (1 + glide * Smooth(0, 0.3, u) - glide * 1.8 * Smooth(0.3, 1, u)) *
                     (1 + 0.012 * wow(rng) + 0.02 * q * std::sin(wave));
    const double env = Smooth(0, onset, t) * (1 - Smooth(seconds * 0.55, seconds, t)) * (1 + 0.35 * air(rng)) *
                       (1 - 0.35 * q * (0.5 + 0.5 * std::sin(wave)));
    out[i] = env * (tone(f, 3.2 - 1.4 * std::min(1.0, env), 2000) + 0.6 * hiss(breath(rng)));
  }
  return out;
}

// The tawny owl's song: a long hoot, a pause, a short note, then the
// quavering call, its first notes broken up unevenly and the last one long.
std::vector<double> OwlSong(double f0, Rng& rng) {
  std::vector<double> out(Frames(6.5), 0.0);
  auto put = [&](double at, const std::vector<double>& v, double gain) {
    for (size_t i = 0; i < v.size() && Frames(at) + i < out.size(); ++i) out[Frames(at) + i] += gain * v[i];
  };
  put(0, Hoot(rng.Range(0.8, 0.95), f0, 0.04, rng), 1.0);
  double t = rng.Range(3.2, 3.8);
  put(t, Hoot(0.12, f0 * 0.98, 0.0, rng), 0.7);
  t += rng.Range(0.35, 0.5);
  const int broken = 3 + int(rng.Uniform() * 3);
  for (int k = 0; k < broken; ++k) {
    const double len = rng.Range(0.05, 0.09);
    put(t, Hoot(len, f0 * rng.Range(0.97, 1.02), 0.0, rng), rng.Range(0.5, 0.85));
    t += len + rng.Range(0.02, 0.05);
  }
  put(t, Hoot(rng.Range(0.9, 1.2), f0, 0.03, rng, 1.0), 0.9);
  return out;
}

void Generate(const std::string& outDir) {
  const size_t loop = Frames(kLoopSeconds), fade = Frames(kFadeSeconds), n = loop + fade;
  Stereo dry(n);
  Rng rng(0x0A1B1E47);

  // Wind: dark noise whose brightness and level follow slow gusts, a little
  // different on each side; leaves rustle at the top of the gusts.
  {
    Wander gustA(0.08), gustB(0.13), flutter(9);
    Biquad lowL = Biquad::LowPass(400, 0.6), lowR = Biquad::LowPass(400, 0.6);
    Biquad bodyL = Biquad::LowPass(900, 0.5), bodyR = Biquad::LowPass(900, 0.5);
    Biquad leafL = Biquad::HighPass(2200, 0.7), leafR = Biquad::HighPass(2500, 0.7);
    Biquad softL = Biquad::LowPass(9000, 0.7), softR = Biquad::LowPass(8500, 0.7);
    Biquad rumbleL = Biquad::HighPass(70, 0.7), rumbleR = Biquad::HighPass(70, 0.7);
    double g = 0.5;
    for (size_t i = 0; i < n; ++i) {
      if (i % 64 == 0) {
        g = std::clamp(0.5 + 0.9 * gustA(rng) + 0.5 * gustB(rng), 0.0, 1.0);
        const double cut = 180 + 420 * g;
        lowL.Retune(Biquad::LowPass(cut, 0.6));
        lowR.Retune(Biquad::LowPass(cut * 1.07, 0.6));
      } else {
        gustA(rng);
        gustB(rng);
      }
      const double shared = Noise(rng);
      const double wl = lowL(bodyL(0.6 * shared + 0.8 * Noise(rng)));
      const double wr = lowR(bodyR(0.6 * shared + 0.8 * Noise(rng)));
      const double level = 0.02 + 0.045 * g;
      // Leaves: sparse ticks, denser and louder at the top of a gust.
      const double rustle = std::pow(std::max(0.0, g - 0.65) / 0.35, 2) * (0.6 + 0.4 * flutter(rng));
      const double tickL = rng.Uniform() < 0.012 * rustle ? Noise(rng) : 0.0;
      const double tickR = rng.Uniform() < 0.012 * rustle ? Noise(rng) : 0.0;
      dry.l[i] += level * rumbleL(wl) * 3 + 0.3 * softL(leafL(tickL));
      dry.r[i] += level * rumbleR(wr) * 3 + 0.3 * softR(leafR(tickR));
    }
  }

  // Crickets: five near ones at their own places, pitches and tempi, and a
  // chorus of distant ones behind them, spread over the whole field.
  struct Singer {
    double carrier, period, pan, gain;
    int pulses;
  };
  const Singer near[] = {{4650, 0.46, -0.6, 0.070, 3}, {4380, 0.53, 0.45, 0.052, 4}, {4950, 0.39, 0.85, 0.036, 3},
                         {4520, 0.6, -0.15, 0.026, 4}, {5200, 0.34, -0.9, 0.02, 3}};
  for (const Singer& s : near) dry.Add(0, Cricket(n, s.carrier, s.period, s.pulses, rng), s.gain, s.pan);
  {
    Biquad farL = Biquad::LowPass(5200, 0.7), farR = Biquad::LowPass(5200, 0.7);
    Stereo chorus(n);
    for (int k = 0; k < 16; ++k)
      chorus.Add(0, Cricket(n, rng.Range(3900, 5400), rng.Range(0.3, 0.7), 2 + int(rng.Uniform() * 3), rng),
                 0.012 * rng.Range(0.6, 1.2), rng.Range(-1, 1));
    for (size_t i = 0; i < n; ++i) {
      dry.l[i] += farL(chorus.l[i]);
      dry.r[i] += farR(chorus.r[i]);
    }
  }
  // Two bush crickets in the hedges, one on each side, and the faint hiss of
  // the open air that an outdoor night always has.
  dry.Add(0, BushCricket(n, rng), 0.05, -0.7);
  dry.Add(0, BushCricket(n, rng), 0.03, 0.6);
  {
    Biquad hissL = Biquad::HighPass(6000, 0.6), hissR = Biquad::HighPass(6000, 0.6);
    for (size_t i = 0; i < n; ++i) {
      dry.l[i] += 0.0015 * hissL(Noise(rng));
      dry.r[i] += 0.0015 * hissR(Noise(rng));
    }
  }

  // The owls, well inside the loop (away from the cross-faded ends, their
  // echoes from the woods included): one sings its whole song, later a
  // fainter one answers with a single hoot from the other side.
  {
    Biquad distance = Biquad::LowPass(1800, 0.7);
    auto far = [&](std::vector<double> v) {
      for (double& x : v) x = distance(x);
      return v;
    };
    Stereo owls(n);
    owls.Add(Frames(4.6), far(OwlSong(405, rng)), 0.06, 0.35);
    owls.Add(Frames(17.3), far(Hoot(0.75, 372, 0.03, rng)), 0.03, -0.6);
    const Room woods = MakeRoom(2.4, 1.6, 1.3, 0.6, 30, 0x0771);
    std::vector<float> l(owls.l.begin(), owls.l.end()), r(owls.r.begin(), owls.r.end());
    std::vector<float> wl = Convolve(l, woods.left), wr = Convolve(r, woods.right);
    for (size_t i = 0; i < n; ++i) {
      dry.l[i] += owls.l[i] + 0.5 * wl[i];
      dry.r[i] += owls.r[i] + 0.5 * wr[i];
    }
  }

  // The overhang fades into the start (equal power: the sounds are unrelated).
  Pcm pcm;
  const Room air = MakeRoom(1.6, 0.9, 0.7, 0.35, 12, 0x0A1B);
  const std::vector<double>* sides[2] = {&dry.l, &dry.r};
  const std::vector<float>* irs[2] = {&air.left, &air.right};
  for (int c = 0; c < 2; ++c) {
    const std::vector<double>& x = *sides[c];
    std::vector<float> y(loop);
    for (size_t i = 0; i < loop; ++i) {
      double v = x[i];
      if (i < fade) {
        const double w = (double(i) + 0.5) / double(fade) * kPi / 2;
        v = std::sin(w) * x[i] + std::cos(w) * x[i + loop];
      }
      y[i] = float(v);
    }
    // Open-air reflections, wrapped around the loop.
    std::vector<float> wet = Convolve(y, *irs[c]);
    for (size_t i = 0; i < wet.size(); ++i) y[i % loop] += 0.22f * wet[i];
    pcm.ch.push_back(std::move(y));
  }
  double peak = 0, sum = 0;
  for (const auto& c : pcm.ch)
    for (float v : c) {
      peak = std::max(peak, double(std::fabs(v)));
      sum += double(v) * v;
    }
  const double rms = std::sqrt(sum / (2.0 * loop));
  const float gain = float(std::pow(10.0, -27.0 / 20) / rms);  // -27 dBFS overall
  for (auto& c : pcm.ch)
    for (float& v : c) v *= gain;
  std::printf("night: %.1f s loop, peak %.3f\n", kLoopSeconds, peak * gain);
  WriteFile(Join(outDir, "night_ambience.ogg"), EncodeVorbis(pcm, 0.3f, 475));
}

Register reg("sound_night", Generate);

}  // namespace
}  // namespace sound
}  // namespace media
