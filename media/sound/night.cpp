// The night ambience: a 24-second stereo loop of field crickets near and far, a
// soft wind in the grass with the odd rustle of leaves, and a tawny owl in the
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
  // Adds a mono signal at a pan position (-1 left .. 1 right), equal power.
  void Add(size_t at, const std::vector<double>& mono, double gain, double pan) {
    const double gl = gain * std::cos((pan + 1) * kPi / 4), gr = gain * std::sin((pan + 1) * kPi / 4);
    for (size_t i = 0; i < mono.size() && at + i < l.size(); ++i) {
      l[at + i] += mono[i] * gl;
      r[at + i] += mono[i] * gr;
    }
  }
};

size_t Frames(double seconds) { return size_t(std::lround(seconds * kRate)); }

// One field cricket over the whole length: chirps of three or four pulses near
// its carrier, two or three chirps a second, each a little irregular.
std::vector<double> Cricket(size_t n, double carrier, double period, int pulses, Rng& rng) {
  std::vector<double> out(n, 0.0);
  double t = rng.Range(0, period);
  while (t < double(n) / kRate) {
    const int count = pulses + (rng.Uniform() < 0.3 ? 1 : 0) - (rng.Uniform() < 0.15 ? 1 : 0);
    const double strength = rng.Range(0.75, 1.0);
    for (int p = 0; p < count; ++p) {
      const double start = t + p * rng.Range(0.032, 0.036);
      const double len = rng.Range(0.014, 0.018);
      const double f = carrier * rng.Range(0.995, 1.005);
      const size_t s0 = Frames(start), s1 = std::min(n, Frames(start + len + 0.004));
      // A pulse: the tone rises fast and fades a little slower, falling slightly in pitch.
      double phase = 0;
      for (size_t i = s0; i < s1; ++i) {
        const double u = double(i - s0) / kRate;
        const double env = Smooth(0, 0.003, u) * (1 - Smooth(len - 0.006, len + 0.004, u));
        phase += 2 * kPi * f * (1 - 0.015 * u / len) / kRate;
        out[i] += strength * env * (std::sin(phase) + 0.12 * std::sin(2 * phase + 0.4));
      }
    }
    t += period * rng.Range(0.9, 1.1);
  }
  return out;
}

// A hoot: a breathy tone with a soft onset; `quaver` adds the trembling of the
// long final note.
std::vector<double> Hoot(double seconds, double f0, double glide, double quaver, Rng& rng) {
  const size_t n = Frames(seconds + 0.05);
  std::vector<double> out(n);
  Harmonics tone;
  Wander breath(400), drift(6);
  Biquad air = Biquad::BandPass(f0 * 2.2, 1.2);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate, u = t / seconds;
    const double trem = 1 - quaver * (0.5 + 0.5 * std::sin(2 * kPi * 11.5 * t)) * Smooth(0.1, 0.3, u);
    const double f =
        f0 * (1 + glide * Smooth(0, 0.25, u) - glide * 1.6 * Smooth(0.25, 1, u)) * (1 + 0.004 * drift(rng));
    const double env = Smooth(0, 0.09 * seconds + 0.03, t) * (1 - Smooth(seconds * 0.7, seconds, t)) * trem;
    out[i] = env * (tone(f, 2.2, 2500) + 0.35 * air(breath(rng)));
  }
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
    Biquad leafL = Biquad::BandPass(3200, 1.4), leafR = Biquad::BandPass(3600, 1.4);
    Biquad softL = Biquad::LowPass(6500, 0.7), softR = Biquad::LowPass(6500, 0.7);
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

  // Crickets: four near ones at their own places and pitches, and a chorus of
  // distant ones behind them.
  struct Singer {
    double carrier, period, pan, gain;
    int pulses;
  };
  const Singer near[] = {{4650, 0.46, -0.55, 0.070, 3}, {4420, 0.52, 0.4, 0.052, 4},
                         {4890, 0.41, 0.75, 0.036, 3}, {4530, 0.58, -0.2, 0.026, 4}};
  for (const Singer& s : near) dry.Add(0, Cricket(n, s.carrier, s.period, s.pulses, rng), s.gain, s.pan);
  {
    Biquad farL = Biquad::LowPass(5200, 0.7), farR = Biquad::LowPass(5200, 0.7);
    Stereo chorus(n);
    for (int k = 0; k < 12; ++k)
      chorus.Add(0, Cricket(n, rng.Range(4100, 5000), rng.Range(0.38, 0.65), 3, rng), 0.012, rng.Range(-1, 1));
    for (size_t i = 0; i < n; ++i) {
      dry.l[i] += farL(chorus.l[i]);
      dry.r[i] += farR(chorus.r[i]);
    }
  }

  // The owls, well inside the loop (away from the cross-faded ends): a long
  // hoot, a pause, then the short note and the quavering call; later a fainter
  // single hoot from the other side.
  {
    Biquad distance = Biquad::LowPass(1800, 0.7);
    auto far = [&](std::vector<double> v) {
      for (double& x : v) x = distance(x);
      return v;
    };
    dry.Add(Frames(4.6), far(Hoot(0.85, 405, 0.03, 0.0, rng)), 0.06, 0.35);
    dry.Add(Frames(8.1), far(Hoot(0.12, 395, 0.0, 0.0, rng)), 0.042, 0.35);
    dry.Add(Frames(8.55), far(Hoot(1.45, 400, 0.02, 0.45, rng)), 0.055, 0.35);
    dry.Add(Frames(17.3), far(Hoot(0.75, 372, 0.03, 0.0, rng)), 0.028, -0.6);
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
