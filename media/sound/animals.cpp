// The animals' cues, mono, each starting at the moment its clip cues it:
//   crow_arrival  the last crow braking with quick beats as it lands, the
//                 others settling their wings, a shake of the feathers, then
//                 two caws;
//   crow_caw      one harsh "kraa";
//   crow_takeoff  the crows jump off and beat away, one calling, fading out;
//   horse_snort   a blown, fluttering snort, the breath drawn in again, then
//                 the swish of the tail;
//   horse_stamp   a hoof thudding onto the turf, then a lighter paw;
//   horse_whinny  a neigh: a high, breathy call that leaps up, sweeps up and
//                 down and falls, over a lower voice, ending in uneven nickers.
// Voices come from a source made period by period, as vocal folds (or a
// bird's syrinx) make it: every pulse of air with its own length and
// strength, the breath noise riding on the flow, shaped by moving formant
// resonances. Wings, hooves and breath are filtered noise whose timing,
// strength and colour differ from one to the next; wings and breath are
// mostly low, whooshing air. Every call and beat draws its own shape, every
// envelope is smooth, and each cue lies on the faint floor of the open air.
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

// A voice source made one period at a time. Each period is a pulse of
// airflow that opens smoothly over part of the period and closes faster (the
// quicker the closing, the brighter the voice), then stays shut; periods and
// strengths are spread by `jitter` and `shimmer`, and `subharmonic` (0..0.5)
// makes every other period longer and weaker, the period doubling of a rough
// voice. The breath noise is let through by the flow, so it comes in pulses
// with the voice, and is darker than white. The result is the flow's slope,
// which is what the mouth radiates; Flow() is the flow itself.
struct GlottalVoice {
  double jitter = 0.01, shimmer = 0.05, subharmonic = 0;
  double open = 0.6;     // share of the period the folds are apart
  double closing = 0.3;  // share of the open phase spent closing
  double breath = 0.1;   // breath noise, against the voiced pulse

  double operator()(double f0, Rng& rng) {
    pos_ += 1.0 / kRate;
    if (pos_ >= period_) {
      pos_ = period_ > 0 ? pos_ - period_ : 0;
      odd_ = !odd_;
      const double sub = odd_ ? 0.5 * subharmonic : -0.5 * subharmonic;
      period_ = (1 + jitter * std::clamp(Gauss(rng), -2.5, 2.5)) * (1 + sub) / std::max(f0, 20.0);
      period_ = std::max(period_, 4.0 / kRate);
      amp_ = std::max(0.05, 1 + shimmer * Gauss(rng)) * (odd_ ? 1 - subharmonic : 1);
    }
    const double x = pos_ / period_, rise = open * (1 - closing), fall = open * closing;
    double g = 0;
    if (x < rise) g = 0.5 - 0.5 * std::cos(kPi * x / rise);
    else if (x < open) g = std::cos(0.5 * kPi * (x - rise) / fall);
    g *= amp_;
    const double slope = (g - flow_) * kRate * period_ * 0.2;
    flow_ = g;
    hiss_ += 0.45 * (Noise(rng) - hiss_);  // about -6 dB an octave above 3 kHz
    return slope + breath * 2.5 * g * hiss_;
  }
  double Flow() const { return flow_; }

 private:
  double pos_ = 0, period_ = 0, amp_ = 1, flow_ = 0, hiss_ = 0;
  bool odd_ = false;
};

// Smooth bump: rises over `rise` from t0 (raised cosine), then falls away as
// a half Gaussian with spread `fall`; 1 at the top, no corner anywhere.
double Bump(double t, double t0, double rise, double fall) {
  if (t < t0) return 0;
  const double u = t - t0;
  if (u < rise) return Smooth(0, rise, u);
  const double v = (u - rise) / fall;
  return std::exp(-0.5 * v * v);
}

struct Formant {
  double hz, q, gain;
};

// A bank of band-pass resonances that can be moved while it runs.
class Tract {
 public:
  explicit Tract(std::vector<Formant> fs) : fs_(std::move(fs)) {
    for (const Formant& f : fs_) bank_.push_back(Biquad::BandPass(f.hz, f.q));
  }
  // Moves every resonance to scale times its frequency.
  void Tune(double scale) {
    for (size_t k = 0; k < fs_.size(); ++k) bank_[k].Retune(Biquad::BandPass(fs_[k].hz * scale, fs_[k].q));
  }
  double operator()(double x) {
    double y = 0;
    for (size_t k = 0; k < fs_.size(); ++k) y += fs_[k].gain * bank_[k](x);
    return y;
  }

 private:
  std::vector<Formant> fs_;
  std::vector<Biquad> bank_;
};

// A carrion crow's "kraa": a harsh call whose pitch and brightness rise
// quickly and fall away (the bill opening and closing). The syrinx buzzes
// irregularly: a dense, jittery stack of harmonics, a rasping period doubling
// that comes and goes, and breath noise in pulses with the buzz, all of it
// falling away above a few kHz; it ends quickly. `f0` is its peak pitch.
Signal Caw(double seconds, double f0, double hoarse, Rng& rng) {
  const size_t n = Frames(seconds);
  Signal out(n);
  // This call's own shape.
  const double peakAt = rng.Range(0.18, 0.4), rise = rng.Range(0.1, 0.22), fall = rng.Range(0.2, 0.4);
  const double colour = rng.Range(0.9, 1.12), attack = rng.Range(0.018, 0.03), release = rng.Range(0.035, 0.06);
  GlottalVoice voice;
  voice.jitter = 0.05 + 0.05 * hoarse;
  voice.shimmer = 0.4;
  voice.open = 0.55;
  voice.breath = 0.45 + 0.4 * hoarse;
  Wander wobble(28), shake(12), rasp(7), flutter(45), grain(70);
  Tract tract({{1150, 1.8, 1.0}, {1750, 2.2, 0.9}, {2600, 2.8, 0.5}, {3700, 3.2, 0.25}, {5200, 3.0, 0.08}});
  Biquad dc = Biquad::HighPass(300, 0.7), dark = Biquad::LowPass(4500, 0.6), k = Biquad::BandPass(2400, 1.2);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate, u = t / seconds;
    const double contour = u < peakAt ? 1 - rise * (1 - Smooth(0, peakAt, u)) : 1 - fall * Smooth(peakAt, 1, u);
    // Brightness follows the opening of the bill: up with the pitch, then down.
    const double open = Smooth(0, peakAt * 0.8, u) * (1 - 0.85 * Smooth(peakAt, 1, u));
    if (i % 32 == 0) tract.Tune(colour * (0.82 + 0.28 * open));
    voice.closing = 0.34 - 0.14 * open;
    voice.subharmonic = std::clamp(hoarse * (0.3 + 0.35 * rasp(rng)) + 0.15 * Smooth(0.6, 1, u), 0.0, 0.5);
    const double x = voice(f0 * contour * (1 + 0.06 * wobble(rng) + 0.05 * shake(rng) + 0.02 * flutter(rng)), rng);
    double y = dark(tract(dc(x)));
    y += 0.6 * Bump(t, 0, 0.003, 0.006) * k(Noise(rng));  // the opening "k"
    y = y / (1 + 0.6 * std::fabs(y));
    // The buzz comes in uneven bursts.
    const double bursts = std::max(0.0, 1 + 0.45 * grain(rng));
    const double env = Smooth(0, attack, t) * (1 - Smooth(seconds - release, seconds, t)) *
                       (0.6 + 0.4 * Smooth(0, peakAt, u)) * (1 - 0.5 * Smooth(peakAt, 1, u));
    out[i] = env * bursts * y;
  }
  return out;
}

// One wing beat: a whoosh of air, mostly low. The downstroke pushes a swell
// of air that gathers and dies away smoothly, brighter while the wing moves
// fastest; the primaries' faint rustle rides on it, and a weaker upstroke
// follows. Every beat draws its own timing, weight, colour and upstroke.
Signal WingBeat(double strength, double bright, Rng& rng, double attack = 0) {
  if (attack <= 0) attack = rng.Range(0.025, 0.05);
  const double decay = rng.Range(0.04, 0.07), up = attack + rng.Range(0.06, 0.1), upLevel = rng.Range(0.15, 0.35);
  const size_t n = Frames(up + 0.25);
  Signal out(n);
  const double reach = 700 * bright * rng.Range(0.75, 1.3), weight = rng.Range(0.6, 1.2);
  Biquad body = Biquad::LowPass(200, 0.7), thump = Biquad::LowPass(150 * rng.Range(0.8, 1.25), 0.7);
  Biquad feather = Biquad::BandPass(2300 * bright * rng.Range(0.8, 1.25), rng.Range(0.9, 1.6));
  Biquad soft = Biquad::LowPass(4500 * bright, 0.7), dc = Biquad::HighPass(45, 0.7);
  Wander grain(60);
  const double rustle = rng.Range(0.05, 0.12);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    const double down = Bump(t, 0, attack, decay);
    const double lift = upLevel * Bump(t, up, 0.03, 0.04);
    const double air = down + lift;
    if (i % 32 == 0) body.Retune(Biquad::LowPass(180 + reach * air, 0.7));
    const double w = Noise(rng);
    out[i] = strength * dc(air * (2.2 * body(w) + weight * 2.5 * down * thump(w)) +
                           rustle * (down + 0.5 * lift) * (0.6 + 0.6 * grain(rng)) * soft(feather(w)));
  }
  return out;
}

// Beats from t0 at about `period` seconds (each interval spread by a sixth),
// strength from `from` to `to` with a spread of a quarter; now and then a
// beat comes short and weak, a wing catching the air. With `away`, the bird
// flies off: each beat darker than the last (that many seconds to lose most
// of its highs).
void Beats(Signal& into, double t0, int count, double period, double from, double to, double bright, Rng& rng,
           double firstAttack = 0, double away = 0) {
  double t = t0;
  for (int k = 0; k < count; ++k) {
    const double u = count > 1 ? double(k) / (count - 1) : 0;
    double strength = (from + (to - from) * u) * std::exp(0.25 * Gauss(rng));
    if (k > 0 && rng.Uniform() < 0.15) strength *= 0.45;
    Signal beat = WingBeat(strength, bright * rng.Range(0.85, 1.15), rng, k == 0 ? firstAttack : 0);
    if (away > 0) {  // further off, the beat's highs are gone first
      Biquad far = Biquad::LowPass(600 + 3400 * std::exp(-(t - t0) / away), 0.7);
      for (double& v : beat) v = far(v);
    }
    Mix(into, Frames(t), beat, 1.0);
    t += period * std::clamp(1 + 0.17 * Gauss(rng), 0.7, 1.35);
  }
}

// Feathers shaken into place: a short, uneven flurry of small rustles.
Signal Ruffle(double seconds, Rng& rng) {
  Signal out(Frames(seconds + 0.1));
  double t = 0;
  while (t < seconds) {
    const double s = Smooth(0, 0.05, t) * (1 - Smooth(seconds * 0.5, seconds, t)) * rng.Range(0.2, 0.6);
    Mix(out, Frames(t), WingBeat(s, rng.Range(1.3, 1.8), rng, rng.Range(0.006, 0.012)), 0.6);
    t += rng.Range(0.02, 0.05);
  }
  return out;
}

// Feet gripping the perch: two quick scratchy ticks.
Signal Grip(Rng& rng) {
  Signal out(Frames(0.08));
  Biquad tick = Biquad::BandPass(2200 * rng.Range(0.8, 1.2), 2.0), soft = Biquad::LowPass(4000, 0.7);
  const double second = rng.Range(0.025, 0.045);
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / kRate;
    out[i] = (Bump(t, 0, 0.002, 0.004) + 0.6 * Bump(t, second, 0.002, 0.004)) * soft(tick(Noise(rng)));
  }
  return out;
}

// A breath blown through the nostrils: a rush of air, its strength rising at
// once and then ebbing, and the nostrils' soft edges flapping in it: each
// flap lets a puff through and knocks the air, a low, uneven buzz that
// slows as the breath runs out. Dark: the nasal passages' resonances are low
// and little goes above 3 kHz.
Signal Blow(double seconds, double flutter, double strength, Rng& rng) {
  const size_t n = Frames(seconds);
  Signal out(n);
  GlottalVoice flaps;
  flaps.jitter = 0.12;
  flaps.shimmer = 0.3;
  flaps.open = 0.55;
  flaps.closing = 0.45;
  flaps.breath = 0;
  Tract nose({{260, 1.4, 1.0}, {700, 1.7, 0.85}, {1300, 2.2, 0.45}, {2200, 2.5, 0.18}});
  Biquad dark = Biquad::LowPass(2400, 0.6), darker = Biquad::LowPass(3500, 0.7), dc = Biquad::HighPass(40, 0.7);
  Biquad buzzTone = Biquad::LowPass(450, 0.7);
  Wander drift(3), gust(10);
  const double hold = rng.Range(0.18, 0.28);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate, u = t / seconds;
    const double env = Smooth(0, 0.02, t) * (1 - 0.75 * Smooth(0.03, hold + 0.35, u)) * (1 - Smooth(0.6, 1, u)) *
                       (1 + 0.2 * gust(rng));
    if (i % 64 == 0) nose.Tune(1 + 0.1 * drift(rng));
    const double buzz = flaps(flutter * (1 - 0.35 * u), rng);
    const double puff = 0.08 + 0.92 * flaps.Flow();
    const double air = 1.6 * puff * Noise(rng);
    out[i] = strength * env * dc(darker(dark(nose(air))) + 0.8 * buzzTone(buzz));
  }
  return out;
}

// The breath drawn in again through the nostrils: a soft, low rush that
// swells and fades.
Signal Inhale(double seconds, Rng& rng) {
  const size_t n = Frames(seconds);
  Signal out(n);
  Tract nose({{300, 1.2, 1.0}, {800, 1.6, 0.7}, {1500, 2.0, 0.3}});
  Biquad dark = Biquad::LowPass(2000, 0.6), dc = Biquad::HighPass(60, 0.7);
  Wander waver(8);
  const double peak = rng.Range(0.4, 0.6);
  for (size_t i = 0; i < n; ++i) {
    const double u = double(i) / n;
    const double env = Smooth(0, peak, u) * (1 - Smooth(peak, 1, u)) * (1 + 0.25 * waver(rng));
    out[i] = env * dc(dark(nose(Noise(rng))));
  }
  return out;
}

// Long hair sweeping the air: a soft, mostly low-middle rush that rises and
// falls, brighter at its quickest.
Signal Swish(double seconds, Rng& rng) {
  const size_t n = Frames(seconds);
  Signal out(n);
  Biquad band = Biquad::BandPass(700 * rng.Range(0.8, 1.2), 0.5), soft = Biquad::LowPass(1500, 0.7);
  Biquad dc = Biquad::HighPass(120, 0.7);
  const double peak = rng.Range(0.35, 0.6);
  for (size_t i = 0; i < n; ++i) {
    const double u = double(i) / n;
    const double env = u < peak ? Smooth(0, peak, u) : 1 - Smooth(peak, 1, u);
    if (i % 32 == 0) soft.Retune(Biquad::LowPass(1200 + 2000 * env, 0.7));
    out[i] = env * dc(soft(band(Noise(rng))));
  }
  return out;
}

// The hoof meets the turf: a short, low thud (the leg's weight into soft
// ground), a dull knock of horn on soil, a brief crumble; all of it gone in
// about a tenth of a second, and little of it above 2 kHz.
Signal HoofStrike(double strength, Rng& rng) {
  const size_t n = Frames(0.2);
  Signal out(n);
  const double pitch = rng.Range(55, 75), knockHz = rng.Range(380, 560);
  Biquad knock = Biquad::BandPass(knockHz, 1.6), soil = Biquad::BandPass(1000, 0.8), dull = Biquad::LowPass(900, 0.7);
  Biquad muffle = Biquad::LowPass(1500, 0.7);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    phase += 2 * kPi * pitch * (1 + 0.9 * std::exp(-t / 0.012)) / kRate;
    const double thud = std::sin(phase) * Bump(t, 0, 0.003, 0.02);
    const double horn = knock(Noise(rng)) * Bump(t, 0, 0.0015, 0.009);
    const double crumble = dull(soil(rng.Uniform() < 0.2 ? Noise(rng) : 0.0)) * Bump(t, 0.003, 0.006, 0.02);
    out[i] = strength * (1.6 * thud + muffle(1.2 * horn + 2.0 * crumble));
  }
  return out;
}

// A neigh. Two voices at once, as in a real whinny: a high one that leaps
// up, then quavers unevenly (every swing its own length and depth) as it
// sinks, growing rough, over a lower, throaty one that follows its course in
// part and wanders in part; then a few uneven, voiced nickers, low in the
// throat, and the breath running out. The mouth opening moves the
// resonances throughout; breath noise comes with the voices' pulses.
Signal Whinny(Rng& rng) {
  const double len = 2.3;
  const size_t n = Frames(len);
  Signal out(n);
  GlottalVoice high, low, nickVoice;
  high.open = 0.5;
  high.closing = 0.22;
  low.open = 0.65;
  low.closing = 0.35;
  low.shimmer = 0.15;
  low.breath = 0.35;
  nickVoice.open = 0.6;
  nickVoice.closing = 0.3;
  nickVoice.jitter = 0.05;
  nickVoice.shimmer = 0.25;
  nickVoice.subharmonic = 0.2;
  nickVoice.breath = 0.5;
  Wander drift(5), lowOwn(3), jitterH(40), breathy(4);
  Tract mouth({{700, 3.0, 1.0}, {1500, 3.5, 0.8}, {2600, 4.0, 0.45}, {3600, 4.5, 0.22}, {5000, 4.0, 0.08}});
  Tract throat({{480, 2.0, 1.0}, {1150, 2.5, 0.6}, {2300, 3.0, 0.25}});
  Biquad dc = Biquad::HighPass(120, 0.7), dark = Biquad::LowPass(5500, 0.6), nickDark = Biquad::LowPass(2500, 0.7);
  Biquad breathBand = Biquad::BandPass(1200, 0.7), breathLow = Biquad::LowPass(2500, 0.7);
  // The nickers: uneven pulses after the call, each a little lower and weaker.
  std::vector<double> nickAt, nickLevel, nickLen;
  for (double t = rng.Range(1.3, 1.38), level = 1.0; t < 2.05 && level > 0.15; level *= rng.Range(0.6, 0.85)) {
    nickAt.push_back(t);
    nickLevel.push_back(level);
    nickLen.push_back(rng.Range(0.05, 0.08));
    t += rng.Range(0.07, 0.17);
  }
  // The quaver: from one turn of the pitch to the next, up and down in turn,
  // each half swing with its own length and each turn its own height.
  double turnFrom = 0, turnTo = rng.Range(0.4, 1.2), turnAt = 0, turnLen = rng.Range(0.035, 0.085);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    if (t >= turnAt + turnLen) {
      turnAt += turnLen;
      turnLen = rng.Range(0.03, 0.095);
      turnFrom = turnTo;
      turnTo = (turnFrom > 0 ? -1 : 1) * rng.Range(0.25, 1.5);
    }
    // High voice: from 750 Hz up to about 1.35 kHz in 0.15 s, then quavering
    // while sinking to about 600 Hz; rougher and noisier as it falls.
    const double depth = 0.015 + 0.055 * Smooth(0.12, 0.5, t);
    const double quaver = turnFrom + (turnTo - turnFrom) * Smooth(turnAt, turnAt + turnLen, t);
    const double base = 750 + 620 * Smooth(0, 0.15, t) - 180 * Smooth(0.2, 0.7, t) - 420 * Smooth(0.7, 1.35, t);
    const double fh = base * (1 + depth * quaver) * (1 + 0.02 * drift(rng));
    const double rough = Smooth(0.6, 1.3, t);
    high.jitter = 0.02 + 0.025 * rough + 0.01 * std::fabs(jitterH(rng));
    high.shimmer = 0.15 + 0.2 * rough;
    high.subharmonic = 0.22 * rough * (0.5 + 0.5 * quaver);
    high.breath = 0.15 + 0.3 * rough;
    const double eh = Smooth(0, 0.06, t) * (1 - Smooth(1.1, 1.5, t)) * (1 - 0.3 * Smooth(0.2, 1.2, t)) *
                      (0.85 + 0.1 * quaver);
    // Low voice: about a third of the high one's course, with its quaver,
    // and a wander of its own.
    const double fl = 0.31 * base * (1 + depth * quaver) * (1 + 0.06 * lowOwn(rng));
    low.jitter = 0.03 + 0.04 * rough;
    const double el = Smooth(0.03, 0.15, t) * (1 - Smooth(0.95, 1.45, t)) * 0.3;
    // Nickers: voiced pulses near 170 Hz, falling within each.
    double en = 0, fn = 170;
    for (size_t k = 0; k < nickAt.size(); ++k) {
      const double d = t - nickAt[k];
      if (d < 0 || d > nickLen[k]) continue;
      en += nickLevel[k] * std::pow(std::sin(kPi * d / nickLen[k]), 2);
      fn = (185 - 12 * double(k)) * (1 - 0.25 * d / nickLen[k]);
    }
    // The mouth opens wide on the leap and closes as the call falls.
    const double open = 0.8 + 0.35 * Smooth(0.05, 0.2, t) - 0.3 * Smooth(0.5, 1.3, t);
    if (i % 32 == 0) mouth.Tune(open);
    const double src = eh * high(fh, rng) + el * low(fl, rng);
    const double nick = t > 1.25 ? nickDark(throat(en * nickVoice(fn, rng))) : 0.0;
    double y = dark(mouth(dc(src))) + 1.4 * nick;
    // The last breath going out.
    const double exhale = 0.09 * Smooth(1.75, 1.95, t) * (1 - Smooth(1.95, 2.28, t)) * (1 + 0.3 * breathy(rng));
    y += exhale * breathLow(breathBand(Noise(rng))) * 3;
    out[i] = std::tanh(1.5 * y) / 1.5;
  }
  return out;
}

// The open air's floor: a faint, steady rush falling smoothly toward the
// highs (about 3 dB an octave, faster above 3.5 kHz and 9 kHz), standard
// deviation about 1.
class AirFloor {
 public:
  double operator()(Rng& rng) {
    static const double pole[6] = {0.99886, 0.99332, 0.969, 0.8665, 0.55, -0.7616};
    static const double gain[6] = {0.0555179, 0.0750759, 0.153852, 0.3104856, 0.5329522, -0.016898};
    const double w = Noise(rng);
    double pink = 0.5362 * w;
    for (int k = 0; k < 6; ++k) {
      b_[k] = pole[k] * b_[k] + gain[k] * w;
      pink += b_[k];
    }
    knee_ += kKnee * (pink - knee_);
    top_ += kTop * (knee_ - top_);
    return 1.6 * low_(top_);
  }

 private:
  static constexpr double kKnee = 0.393, kTop = 0.723;  // one-pole low passes at 3.5 and 9 kHz
  double b_[6] = {0, 0, 0, 0, 0, 0}, knee_ = 0, top_ = 0;
  Biquad low_ = Biquad::HighPass(40, 0.7);
};

// Open-air reflections (close by, short) and the final level: peak at `peak`
// of full scale; `tail` seconds of room for the reflections. Under it all the
// open air's floor, 50 dB below the peak, fading in over the first 30 ms and
// out over the last 150 ms before the end, which is silent.
Pcm Finish(Signal s, double peak, uint64_t seed, double tail) {
  s.resize(s.size() + Frames(tail), 0.0);
  const Room air = MakeRoom(0.3, 0.22, 0.16, 0.08, 5, seed);
  std::vector<float> dry(s.begin(), s.end());
  std::vector<float> wet = Convolve(dry, air.left);
  std::vector<double> mixed(s.size());
  double top = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    mixed[i] = s[i] + 0.1 * wet[i];
    top = std::max(top, std::fabs(mixed[i]));
  }
  Rng rng(seed * 7919);
  AirFloor floor;
  const double level = peak * std::pow(10.0, -50.0 / 20), len = double(s.size()) / kRate;
  Pcm p;
  p.ch.emplace_back(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / kRate;
    const double bed = level * floor(rng) * Smooth(0, 0.03, t) * (1 - Smooth(len - 0.175, len - 0.025, t));
    // End in silence: the last 20 ms fade out.
    const double out = Smooth(0, 0.02, len - t);
    p.ch[0][i] = float((mixed[i] * peak / top + bed) * out);
  }
  return p;
}

void Write(const std::string& out, const char* name, const Pcm& p, uint32_t serial) {
  std::printf("animals: %s %.2f s\n", name, double(p.Frames()) / kRate);
  WriteFile(Join(out, name), EncodeVorbis(p, 0.4f, serial));
}

void Generate(const std::string& out) {
  Rng rng(0xC0A1);
  // Crows landing: the first is down already and the second touched down just
  // before the cue; the third brakes with quick beats and lands a quarter of
  // a second after it. Both settle their wings with slower, weakening beats,
  // one shakes its feathers, and one calls twice.
  {
    Signal s;
    Beats(s, 0.0, 2, 0.17, 1.0, 0.8, 1.0, rng, 0.012);  // the third crow's flare
    Beats(s, 0.03, 3, 0.26, 0.55, 0.2, 0.9, rng);       // the second folds its wings
    Mix(s, Frames(0.27), Grip(rng), 0.3);
    Beats(s, 0.36, 3, 0.26, 0.6, 0.2, 1.0, rng);  // the third folds its wings
    Mix(s, Frames(1.0), Ruffle(0.22, rng), 0.5);
    Mix(s, Frames(1.3), Caw(0.33, 600, 0.6, rng), 0.4);
    Mix(s, Frames(1.78), Caw(0.29, 640, 0.75, rng), 0.33);
    Write(out, "crow_arrival.ogg", Finish(s, 0.42, 476, 0.1), 476);
  }
  {
    Signal s;
    Mix(s, 0, Caw(0.36, 580, 0.7, rng), 1.0);
    Write(out, "crow_caw.ogg", Finish(s, 0.42, 477, 0.1), 477);
  }
  // Taking off: one crow a little before the cue, one on it and one after,
  // each jumping off with a strong beat, then beating away, their sound
  // weaker and darker with distance; the last one calls once.
  {
    Signal s;
    for (int bird = 0; bird < 3; ++bird) {
      const double at = bird == 0 ? 0.0 : bird == 1 ? 0.02 : 0.17;
      Signal one;
      const double first = bird == 0 ? 0.5 : 1.0;  // the first crow is a beat into its flight
      Beats(one, 0.0, 13 - 2 * bird, rng.Range(0.18, 0.21), first, 0.08, rng.Range(0.9, 1.1), rng,
            bird == 1 ? 0.012 : 0, 1.4);
      Mix(s, Frames(at), one, 1.0);
    }
    Signal call = Caw(0.3, 620, 0.6, rng);
    Biquad far = Biquad::LowPass(3000, 0.7);
    for (double& v : call) v = far(v);
    Mix(s, Frames(0.95), call, 0.55);
    Write(out, "crow_takeoff.ogg", Finish(s, 0.42, 478, 0.1), 478);
  }
  // The horse plays at a fifth of the crows' volume: its cues are full level.
  {
    Signal s;
    Mix(s, 0, Blow(0.7, 38, 1.0, rng), 1.0);
    Mix(s, Frames(0.55), Swish(0.34, rng), 0.2);
    Mix(s, Frames(0.8), Inhale(0.42, rng), 0.25);
    Mix(s, Frames(1.2), Swish(0.38, rng), 0.18);
    Write(out, "horse_snort.ogg", Finish(s, 0.85, 479, 0.1), 479);
  }
  {
    Signal s;
    Mix(s, 0, HoofStrike(1.0, rng), 1.0);
    Mix(s, Frames(0.42), HoofStrike(0.35, rng), 1.0);  // pawing the ground
    Write(out, "horse_stamp.ogg", Finish(s, 0.85, 480, 0.1), 480);
  }
  {
    Signal s = Whinny(rng);
    Write(out, "horse_whinny.ogg", Finish(s, 0.85, 481, 0.1), 481);
  }
}

Register reg("sound_animals", Generate);

}  // namespace
}  // namespace sound
}  // namespace media
