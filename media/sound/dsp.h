// Signal building blocks for the generated sounds: second-order filters,
// envelopes, noise and a convolution reverb whose room is a generated
// impulse response (time-invariant, so a rendering can be cut into a loop).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/media_gen.h"

namespace media {
namespace sound {

constexpr double kPi = 3.14159265358979323846;

// A second-order section (the usual audio-cookbook designs), direct form I.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  static Biquad LowPass(double hz, double q);
  static Biquad HighPass(double hz, double q);
  // Band pass with a peak gain of 1 at hz.
  static Biquad BandPass(double hz, double q);
  static Biquad Peak(double hz, double q, double gainDb);

  double operator()(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  // Changes the design but keeps the state (for swept filters).
  void Retune(const Biquad& d) {
    b0 = d.b0;
    b1 = d.b1;
    b2 = d.b2;
    a1 = d.a1;
    a2 = d.a2;
  }
};

// Smooth 0..1 step between a and b (raised cosine), 0 before a and 1 after b.
inline double Smooth(double a, double b, double t) {
  if (t <= a) return 0;
  if (t >= b) return 1;
  return 0.5 - 0.5 * std::cos(kPi * (t - a) / (b - a));
}
// Attack-decay bump: rises over `attack` from t0, then falls exponentially
// with time constant `decay`.
inline double Strike(double t, double t0, double attack, double decay) {
  if (t < t0) return 0;
  double u = t - t0;
  return (u < attack ? u / attack : 1.0) * std::exp(-std::max(0.0, u - attack) / decay);
}

// White noise in -1..1 from the generator's own sequence.
inline double Noise(Rng& rng) { return rng.Uniform() * 2 - 1; }

// A harmonic tone: the sum of the harmonics of f0 below maxHz, harmonic k at
// k^-rolloff, all in phase with one running phase (so f0 may glide).
struct Harmonics {
  double phase = 0;
  double operator()(double f0, double rolloff, double maxHz = 9000) {
    phase += 2 * kPi * f0 / 44100.0;
    if (phase > 2 * kPi * 1024) phase -= 2 * kPi * 1024;
    double s = 0;
    const int n = std::max(1, int(maxHz / std::max(f0, 1.0)));
    for (int k = 1; k <= n; ++k) s += std::sin(k * phase) * std::pow(double(k), -rolloff);
    return s;
  }
};

// Slowly wandering noise (standard deviation about 0.4): white noise through
// two one-pole low-pass stages at hz (for jitter, gusts and the like).
struct Wander {
  explicit Wander(double hz) : k(1 - std::exp(-2 * kPi * hz / 44100.0)), gain(0.4 * std::sqrt(12 / k)) {}
  double k, gain, a = 0, b = 0;
  double operator()(Rng& rng) {
    a += k * (Noise(rng) - a);
    b += k * (a - b);
    return b * gain;
  }
};

// Linear convolution (FFT based); the result has x.size() + h.size() - 1 values.
std::vector<float> Convolve(const std::vector<float>& x, const std::vector<float>& h);

// A stereo room: a few early reflections, then a dense tail decaying with the
// given reverberation times (seconds to -60 dB) below 500 Hz, in the middle and
// above 4 kHz. Each side has unit energy.
struct Room {
  std::vector<float> left, right;
};
Room MakeRoom(double seconds, double rtLow, double rtMid, double rtHigh, double predelayMs, uint64_t seed);

}  // namespace sound
}  // namespace media
