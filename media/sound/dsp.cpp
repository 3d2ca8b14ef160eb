/*
 * Works out filter coefficients, convolves long signals by FFT and synthesizes stereo room
 * responses. The filter factories share one design step and one normalising step, and return
 * filters with cleared state. Room building runs seeded noise through those filters, and the
 * resulting sides are meant to be passed to the convolution as its impulse response.
 */
#include "sound/dsp.h"

#include <fftw3.h>

#include <algorithm>
#include <complex>
#include <cstring>

#include "sound/vorbis_writer.h"

namespace media {
namespace sound {

namespace {

// Dividing by a0 lets the per-sample recursion omit it, so a0 must not be zero.
Biquad Normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
  Biquad f;
  f.b0 = b0 / a0;
  f.b1 = b1 / a0;
  f.b2 = b2 / a0;
  f.a1 = a1 / a0;
  f.a2 = a2 / a0;
  return f;
}

struct Design {
  double cs, alpha;
  Design(double hz, double q) {
    // The cap keeps w0 below pi, so for positive hz and q alpha stays positive and the poles stay
    // inside the unit circle.
    double w0 = 2 * kPi * std::min(hz, kRate * 0.49) / kRate;
    cs = std::cos(w0);
    alpha = std::sin(w0) / (2 * q);
  }
};

// Planner flags: estimated plans without processor-specific code paths, so the
// same input gives the same bits on every machine.
constexpr unsigned kPlan = FFTW_ESTIMATE | FFTW_NO_SIMD;

}  // namespace

Biquad Biquad::LowPass(double hz, double q) {
  Design d(hz, q);
  return Normalised((1 - d.cs) / 2, 1 - d.cs, (1 - d.cs) / 2, 1 + d.alpha, -2 * d.cs, 1 - d.alpha);
}

Biquad Biquad::HighPass(double hz, double q) {
  Design d(hz, q);
  return Normalised((1 + d.cs) / 2, -(1 + d.cs), (1 + d.cs) / 2, 1 + d.alpha, -2 * d.cs, 1 - d.alpha);
}

Biquad Biquad::BandPass(double hz, double q) {
  Design d(hz, q);
  return Normalised(d.alpha, 0, -d.alpha, 1 + d.alpha, -2 * d.cs, 1 - d.alpha);
}

Biquad Biquad::Peak(double hz, double q, double gainDb) {
  Design d(hz, q);
  // The root is split between numerator and denominator, so the gain at hz is a squared: 6 dB
  // gives a = 1.41 and a gain of 2.
  double a = std::pow(10.0, gainDb / 40);
  return Normalised(1 + d.alpha * a, -2 * d.cs, 1 - d.alpha * a, 1 + d.alpha / a, -2 * d.cs, 1 - d.alpha / a);
}

std::vector<float> Convolve(const std::vector<float>& x, const std::vector<float>& h) {
  if (x.empty() || h.empty()) return {};
  size_t n = 1;
  while (n < 2 * h.size()) n <<= 1;
  // Overlap-add: a block's full result just fits the transform, so nothing wraps round. With 1000
  // taps, n is 2048 and block 1049, and 1049 + 999 = 2048.
  const size_t block = n - h.size() + 1;
  const size_t bins = n / 2 + 1;
  float* buf = fftwf_alloc_real(n);
  fftwf_complex* spectrum = fftwf_alloc_complex(bins);
  fftwf_complex* hs = fftwf_alloc_complex(bins);
  fftwf_plan fwd = fftwf_plan_dft_r2c_1d(int(n), buf, spectrum, kPlan);
  fftwf_plan inv = fftwf_plan_dft_c2r_1d(int(n), spectrum, buf, kPlan);

  std::fill(buf, buf + n, 0.0f);
  std::copy(h.begin(), h.end(), buf);
  fftwf_execute(fwd);
  std::memcpy(hs, spectrum, bins * sizeof(fftwf_complex));

  std::vector<float> y(x.size() + h.size() - 1, 0.0f);
  // FFTW leaves a forward and inverse pair n times too large.
  const float scale = 1.0f / float(n);
  for (size_t at = 0; at < x.size(); at += block) {
    const size_t len = std::min(block, x.size() - at);
    std::fill(buf, buf + n, 0.0f);
    std::copy(x.begin() + at, x.begin() + at + len, buf);
    fftwf_execute(fwd);
    for (size_t k = 0; k < bins; ++k) {
      std::complex<float> a(spectrum[k][0], spectrum[k][1]), b(hs[k][0], hs[k][1]);
      std::complex<float> c = a * b;
      spectrum[k][0] = c.real();
      spectrum[k][1] = c.imag();
    }
    fftwf_execute(inv);
    // The last block is shorter; its tail ends exactly where y does.
    const size_t out = std::min(n, y.size() - at);
    for (size_t i = 0; i < out; ++i) y[at + i] += buf[i] * scale;
  }
  fftwf_destroy_plan(fwd);
  fftwf_destroy_plan(inv);
  fftwf_free(buf);
  fftwf_free(spectrum);
  fftwf_free(hs);
  return y;
}

Room MakeRoom(double seconds, double rtLow, double rtMid, double rtHigh, double predelayMs, uint64_t seed) {
  Room room;
  const size_t n = size_t(seconds * kRate);
  const double pre = predelayMs * 0.001;
  for (int side = 0; side < 2; ++side) {
    // Each side gets its own seed, so left and right differ yet repeat on every run.
    Rng rng(seed * 2 + side + 1);
    std::vector<float> h(n, 0.0f);
    // Early reflections: sparse taps over the first 80 ms.
    for (int k = 0; k < 10; ++k) {
      double t = pre + rng.Range(0.004, 0.08);
      double a = 0.6 * std::exp(-(t - pre) / 0.06) * (rng.Uniform() < 0.5 ? -1 : 1);
      size_t i = size_t(t * kRate);
      if (i < n) h[i] += float(a);
    }
    // The tail: noise in three bands, each decaying at its own rate.
    Biquad low = Biquad::LowPass(500, 0.7), high = Biquad::HighPass(4000, 0.7);
    const double kLn1000 = 6.907755;
    for (size_t i = 0; i < n; ++i) {
      double t = double(i) / kRate;
      double w = Noise(rng);
      // The three bands sum to w. Filtering runs during the predelay too, so the filters have
      // settled before the tail starts.
      double l = low(w), hi = high(w), mid = w - l - hi;
      double u = t - pre - 0.01;
      if (u < 0) continue;
      double v = l * std::exp(-kLn1000 * u / rtLow) + mid * std::exp(-kLn1000 * u / rtMid) +
                 hi * std::exp(-kLn1000 * u / rtHigh);
      h[i] += float(0.25 * v * Smooth(0, 0.05, u) * (1 - Smooth(seconds - pre - 0.3, seconds - pre, u)));
    }
    double energy = 0;
    for (float v : h) energy += double(v) * v;
    // Unit energy keeps the wet level comparable between rooms of different length and decay.
    const float norm = float(1 / std::sqrt(energy));
    for (float& v : h) v *= norm;
    (side ? room.right : room.left) = std::move(h);
  }
  return room;
}

}  // namespace sound
}  // namespace media
