// The animals' cues, mono, each starting at the moment its clip cues it:
//   crow_arrival  the last crow braking with quick beats as it lands, the
//                 others settling their wings, a shake of the feathers, then
//                 two caws;
//   crow_caw      one harsh "kraa";
//   crow_takeoff  the crows jump off and beat away, one calling, fading out;
//   horse_snort   a blown, fluttering snort, then the swish of the tail;
//   horse_stamp   a hoof thudding onto the turf, then a lighter paw;
//   horse_whinny  a neigh: a high, breathy call that leaps up, sweeps up and
//                 down and falls, over a lower voice, ending in uneven nickers.
// Voices are built period by period (every glottal pulse with its own length
// and strength, with breath noise set off by each), shaped by moving formant
// resonances; wings, hooves and breath are filtered noise bursts whose timing,
// strength and colour differ from one to the next. Every call and every beat
// draws its own shape, so no two are alike.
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

// A voice made one period at a time. Each period starts with a sharp pulse
// that dies away with `tau` (the smaller, the brighter) and sets off a burst
// of breath noise (`burst`, dying with `burstTau`). Periods and strengths are
// spread by `jitter` and `shimmer`; `subharmonic` (0..0.5) makes every other
// period longer and weaker, the period doubling of a rough voice.
struct PulseVoice {
  double jitter = 0.01, shimmer = 0.05, subharmonic = 0, tau = 0.0001, burst = 0, burstTau = 0.001;

  double operator()(double f0, Rng& rng) {
    const double dt = 1.0 / kRate;
    t_ += dt;
    tone_ *= std::exp(-dt / tau);
    noise_ *= std::exp(-dt / burstTau);
    if (next_ < 0) next_ = t_;
    while (next_ <= t_) {
      const double since = t_ - next_;
      const bool odd = (parity_++ & 1) != 0;
      const double a = std::max(0.0, 1 + shimmer * Gauss(rng)) * (odd ? 1 - subharmonic : 1);
      tone_ += a * std::exp(-since / tau);
      noise_ += a * std::exp(-since / burstTau);
      const double period = (1 + jitter * std::clamp(Gauss(rng), -2.5, 2.5)) *
                            (1 + (odd ? 0.5 : -0.5) * subharmonic) / std::max(f0, 20.0);
      next_ += std::max(period, 2 * dt);
    }
    return tone_ + burst * noise_ * Gauss(rng);
  }

 private:
  double t_ = 0, next_ = -1, tone_ = 0, noise_ = 0;
  unsigned parity_ = 0;
};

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

// A carrion crow's "kraa": a harsh, noisy call whose pitch and brightness rise
// quickly and fall away (the bill opening and closing), with a rasping period
// doubling that comes and goes, ending quickly. `f0` is its peak pitch.
Signal Caw(double seconds, double f0, double hoarse, Rng& rng) {
  const size_t n = Frames(seconds);
  Signal out(n);
  // This call's own shape.
  const double peakAt = rng.Range(0.18, 0.4), rise = rng.Range(0.1, 0.22), fall = rng.Range(0.2, 0.4);
  const double colour = rng.Range(0.9, 1.12), attack = rng.Range(0.012, 0.025), release = rng.Range(0.02, 0.04);
  PulseVoice voice;
  voice.jitter = 0.02 + 0.03 * hoarse;
  voice.shimmer = 0.25;
  voice.tau = 0.00008;
  voice.burst = 0.1 + 0.15 * hoarse;
  voice.burstTau = 0.0008;
  Wander wobble(30), rasp(7);
  Tract tract({{1100, 3.5, 1.0}, {1700, 4.5, 0.9}, {2600, 5.0, 0.6}, {3700, 5.0, 0.35}, {5400, 4.0, 0.15}});
  Biquad dc = Biquad::HighPass(250, 0.7), k = Biquad::BandPass(3000, 1.4);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate, u = t / seconds;
    const double contour = u < peakAt ? 1 - rise * (1 - Smooth(0, peakAt, u)) : 1 - fall * Smooth(peakAt, 1, u);
    // Brightness follows the opening of the bill: up with the pitch, then down.
    const double open = Smooth(0, peakAt * 0.8, u) * (1 - 0.85 * Smooth(peakAt, 1, u));
    if (i % 32 == 0) tract.Tune(colour * (0.82 + 0.28 * open));
    voice.subharmonic = std::clamp(hoarse * (0.28 + 0.3 * rasp(rng)) + 0.15 * Smooth(0.6, 1, u), 0.0, 0.5);
    const double x = dc(voice(f0 * contour * (1 + 0.035 * wobble(rng)), rng));
    double y = tract(x);
    y += 2.5 * Strike(t, 0, 0.001, 0.006) * k(Noise(rng));  // the opening "k"
    y = std::tanh(5 * y);
    const double env = Smooth(0, attack, t) * (1 - Smooth(seconds - release, seconds, t)) *
                       (0.6 + 0.4 * Smooth(0, peakAt, u)) * (1 - 0.5 * Smooth(peakAt, 1, u));
    out[i] = env * y;
  }
  return out;
}

// One wing beat: the downstroke's push of air, gathering rather than struck,
// and a fainter upstroke after it. Every beat draws its own attack, length,
// colour and upstroke.
Signal WingBeat(double strength, double bright, Rng& rng, double attack = 0) {
  if (attack <= 0) attack = rng.Range(0.02, 0.045);
  const double decay = rng.Range(0.025, 0.06), up = attack + rng.Range(0.05, 0.09), upLevel = rng.Range(0.1, 0.35);
  const size_t n = Frames(up + 0.2);
  Signal out(n);
  Biquad push = Biquad::BandPass(620 * bright * rng.Range(0.75, 1.3), rng.Range(0.6, 1.2));
  Biquad low = Biquad::LowPass(200 * rng.Range(0.8, 1.25), 0.7);
  Biquad feather = Biquad::BandPass(2300 * bright * rng.Range(0.8, 1.25), rng.Range(0.9, 1.6));
  Biquad soft = Biquad::LowPass(5500 * bright, 0.7);
  const double body = rng.Range(1.0, 2.0), rustle = rng.Range(0.25, 0.6);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    const double down = Smooth(0, attack, t) * std::exp(-std::max(0.0, t - attack) / decay);
    const double lift = upLevel * Smooth(up, up + 0.03, t) * std::exp(-std::max(0.0, t - up - 0.03) / 0.03);
    const double w = Noise(rng);
    out[i] = strength * (down * (1.3 * push(w) + body * low(w)) + (rustle * down + lift) * soft(feather(w)));
  }
  return out;
}

// Beats from t0 at about `period` seconds (each interval spread by a sixth),
// strength from `from` to `to` with a spread of a quarter; now and then a
// beat comes short and weak, a wing catching the air.
void Beats(Signal& into, double t0, int count, double period, double from, double to, double bright, Rng& rng,
           double firstAttack = 0) {
  double t = t0;
  for (int k = 0; k < count; ++k) {
    const double u = count > 1 ? double(k) / (count - 1) : 0;
    double strength = (from + (to - from) * u) * std::exp(0.25 * Gauss(rng));
    if (k > 0 && rng.Uniform() < 0.15) strength *= 0.45;
    Mix(into, Frames(t), WingBeat(strength, bright * rng.Range(0.85, 1.15), rng, k == 0 ? firstAttack : 0), 1.0);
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
  Biquad tick = Biquad::BandPass(3000 * rng.Range(0.8, 1.2), 2.0);
  const double second = rng.Range(0.025, 0.045);
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / kRate;
    out[i] = (Strike(t, 0, 0.001, 0.005) + 0.6 * Strike(t, second, 0.001, 0.005)) * tick(Noise(rng));
  }
  return out;
}

// A breath blown through the nostrils: a rush of air, its strength rising at
// once and then ebbing, and the nostrils' edges fluttering in it, each flap
// a puff of its own, uneven in spacing and strength, slowing as the breath
// runs out. Dark: the nasal passages' resonances are low and little goes
// above 3 kHz.
Signal Blow(double seconds, double flutter, double strength, Rng& rng) {
  const size_t n = Frames(seconds);
  Signal out(n);
  PulseVoice flaps;
  flaps.jitter = 0.3;
  flaps.shimmer = 0.5;
  flaps.tau = 0.003;
  flaps.burst = 1.0;
  flaps.burstTau = 0.006;
  Tract nose({{240, 1.2, 1.0}, {680, 1.5, 0.9}, {1350, 2.0, 0.55}, {2200, 2.5, 0.25}});
  Biquad dark = Biquad::LowPass(2600, 0.7), dc = Biquad::HighPass(90, 0.7);
  Biquad rush = Biquad::BandPass(800, 0.6);
  Wander drift(3), gust(12);
  const double hold = rng.Range(0.2, 0.3);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate, u = t / seconds;
    const double env = Smooth(0, 0.025, t) * std::exp(-2.4 * std::max(0.0, u - hold)) * (1 - Smooth(0.75, 1, u)) *
                       (1 + 0.25 * gust(rng));
    if (i % 64 == 0) nose.Tune(1 + 0.1 * drift(rng));
    const double puff = flaps(flutter * (1 - 0.4 * u), rng);
    const double air = 1.2 * rush(Noise(rng));
    out[i] = strength * env * dark(dc(nose(0.8 * puff + air)));
  }
  return out;
}

// Long hair sweeping the air: a soft rush that rises and falls.
Signal Swish(double seconds, Rng& rng) {
  const size_t n = Frames(seconds);
  Signal out(n);
  Biquad hi = Biquad::HighPass(700 * rng.Range(0.8, 1.2), 0.7), soft = Biquad::LowPass(3800, 0.7);
  const double peak = rng.Range(0.35, 0.6);
  for (size_t i = 0; i < n; ++i) {
    const double u = double(i) / n;
    const double env = u < peak ? Smooth(0, peak, u) : 1 - Smooth(peak, 1, u);
    out[i] = env * soft(hi(Noise(rng)));
  }
  return out;
}

// The hoof meets the turf: a short, low thud (the leg's weight into soft
// ground), a dull knock of horn on soil, a brief crumble; all of it gone in
// about a tenth of a second.
Signal HoofStrike(double strength, Rng& rng) {
  const size_t n = Frames(0.16);
  Signal out(n);
  const double pitch = rng.Range(55, 75), knockHz = rng.Range(380, 560);
  Biquad knock = Biquad::BandPass(knockHz, 1.6), soil = Biquad::BandPass(1200, 0.8), dull = Biquad::LowPass(900, 0.7);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    phase += 2 * kPi * pitch * (1 + 0.9 * std::exp(-t / 0.012)) / kRate;
    const double thud = std::sin(phase) * Strike(t, 0, 0.003, 0.022);
    const double horn = knock(Noise(rng)) * Strike(t, 0, 0.001, 0.012);
    const double crumble = dull(soil(rng.Uniform() < 0.2 ? Noise(rng) : 0.0)) * Strike(t, 0.003, 0.006, 0.02);
    out[i] = strength * (1.6 * thud + 1.2 * horn + 2.0 * crumble);
  }
  return out;
}

// A neigh. Two voices at once, as in a real whinny: a high one that leaps
// up, sweeps up and down unevenly and falls, growing rough, over a lower,
// throaty one; then a few uneven nickers and the breath running out. The
// mouth opening moves the resonances throughout.
Signal Whinny(Rng& rng) {
  const double len = 2.3;
  const size_t n = Frames(len);
  Signal out(n);
  PulseVoice high, low, nickVoice;
  high.tau = 0.00006;
  high.burstTau = 0.0006;
  low.tau = 0.00015;
  low.shimmer = 0.15;
  low.burst = 0.4;
  low.burstTau = 0.001;
  nickVoice.tau = 0.0005;
  nickVoice.jitter = 0.06;
  nickVoice.shimmer = 0.3;
  nickVoice.subharmonic = 0.25;
  nickVoice.burst = 0.6;
  nickVoice.burstTau = 0.002;
  Wander sweepRate(1.5), sweepDepth(2), drift(5), lowSweep(4), jitterH(40), breathy(4);
  Tract mouth({{700, 3.0, 1.0}, {1500, 3.5, 0.8}, {2600, 4.0, 0.5}, {3600, 4.5, 0.28}, {5000, 4.0, 0.12}});
  Biquad nickDark = Biquad::LowPass(1800, 0.7);
  Biquad dc = Biquad::HighPass(150, 0.7), breathBand = Biquad::BandPass(1600, 0.7), breathLow = Biquad::LowPass(4500, 0.7);
  // The nickers: uneven pulses after the call, each a little lower and weaker.
  std::vector<double> nickAt, nickLevel, nickLen;
  for (double t = rng.Range(1.3, 1.38), level = 1.0; t < 2.05 && level > 0.15; level *= rng.Range(0.6, 0.85)) {
    nickAt.push_back(t);
    nickLevel.push_back(level);
    nickLen.push_back(rng.Range(0.045, 0.075));
    t += rng.Range(0.07, 0.17);
  }
  double sweep = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    // High voice: from 750 Hz up to about 1.35 kHz in 0.15 s, then sweeping
    // up and down (a quaver whose rate and depth wander) while sinking to
    // about 600 Hz; rougher and noisier as it falls.
    sweep += 2 * kPi * (7.5 + 3.5 * sweepRate(rng)) / kRate;
    const double depth = (0.02 + 0.06 * Smooth(0.15, 0.5, t)) * (1 + 0.6 * sweepDepth(rng));
    const double base = 750 + 620 * Smooth(0, 0.15, t) - 180 * Smooth(0.2, 0.7, t) - 420 * Smooth(0.7, 1.35, t);
    const double fh = base * (1 + depth * std::sin(sweep)) * (1 + 0.02 * drift(rng));
    const double rough = Smooth(0.6, 1.3, t);
    high.jitter = 0.008 + 0.015 * rough + 0.006 * std::fabs(jitterH(rng));
    high.shimmer = 0.08 + 0.2 * rough;
    high.subharmonic = 0.25 * rough * (0.5 + 0.5 * std::sin(0.5 * sweep));
    high.burst = 0.1 + 0.2 * rough;
    const double eh = Smooth(0, 0.06, t) * (1 - Smooth(1.15, 1.45, t)) * (1 - 0.3 * Smooth(0.2, 1.2, t)) *
                      (0.8 + 0.2 * std::sin(sweep + 0.7));
    // Low voice: about 420 Hz sinking to 300 Hz, on its own course.
    const double fl = (400 + 40 * Smooth(0, 0.25, t) - 130 * Smooth(0.3, 1.3, t)) * (1 + 0.15 * lowSweep(rng));
    low.jitter = 0.02 + 0.04 * rough;
    const double el = Smooth(0.03, 0.15, t) * (1 - Smooth(1.0, 1.4, t)) * 0.28;
    // Nickers: pulses near 220 Hz with a rough, breathy voice.
    double en = 0, fn = 230;
    for (size_t k = 0; k < nickAt.size(); ++k) {
      const double d = t - nickAt[k];
      if (d < 0 || d > nickLen[k]) continue;
      en += nickLevel[k] * std::pow(std::sin(kPi * d / nickLen[k]), 1.5);
      fn = 240 - 25 * double(k) - 150 * d;
    }
    // The mouth opens wide on the leap, closes as the call falls, and half
    // opens for each nicker.
    const double open = 0.8 + 0.35 * Smooth(0.05, 0.2, t) - 0.3 * Smooth(0.5, 1.3, t) + 0.1 * en;
    if (i % 32 == 0) mouth.Tune(open);
    const double src = eh * high(fh, rng) + el * low(fl, rng);
    const double nick = t > 1.25 ? nickDark(dc(en * nickVoice(fn, rng))) : 0.0;
    double y = mouth(dc(src)) + 0.6 * nick;
    // Breath: through the call, stronger in the nickers, and the last exhale.
    const double breath = (0.05 + 0.08 * rough) * (eh + el) + 0.2 * en +
                          0.1 * Smooth(1.8, 1.95, t) * (1 - Smooth(1.95, 2.3, t)) * (1 + 0.3 * breathy(rng));
    y += breath * breathLow(breathBand(Noise(rng))) * 3;
    out[i] = std::tanh(1.5 * y) / 1.5;
  }
  return out;
}

// Open-air reflections (close by, short) and the final level: peak at `peak`
// of full scale; `tail` seconds of room for the reflections.
Pcm Finish(Signal s, double peak, uint64_t seed, double tail) {
  s.resize(s.size() + Frames(tail), 0.0);
  const Room air = MakeRoom(0.3, 0.22, 0.16, 0.08, 5, seed);
  std::vector<float> dry(s.begin(), s.end());
  std::vector<float> wet = Convolve(dry, air.left);
  Pcm p;
  p.ch.emplace_back(s.size());
  double top = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    p.ch[0][i] = float(s[i] + 0.1 * wet[i]);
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
            bird == 1 ? 0.012 : 0);
      // Further and further off: the highs go first.
      Biquad away = Biquad::LowPass(5000, 0.7);
      for (size_t i = 0; i < one.size(); ++i) {
        const double t = double(i) / kRate;
        if (i % 64 == 0) away.Retune(Biquad::LowPass(5000 * std::exp(-t / 1.4) + 700, 0.7));
        one[i] = away(one[i]);
      }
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
    Mix(s, Frames(0.5), Swish(0.34, rng), 0.12);
    Mix(s, Frames(1.1), Swish(0.38, rng), 0.1);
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
