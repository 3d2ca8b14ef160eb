// The saver's sounds, read from the built saver: each "SOUND" resource decodes
// through the audio library with the shape the scene relies on, the looping
// sounds and the intro's end join without a click, and the intro runs into the
// looping music through the sound system with no gap.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "BassLibrary.h"
#include "SoundSystem.h"
#include "ogg_decoder.h"
#include "wine_test.h"

namespace {

constexpr int kRate = 44100;

struct Resource {
  const uint8_t* data = nullptr;
  DWORD size = 0;
};

HMODULE Saver() {
  static HMODULE scr = LoadLibraryExA((wt::BinDir() + "\\Tarnvel3D.scr").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return scr;
}

Resource Sound(int id) {
  Resource r;
  HRSRC res = Saver() ? FindResourceA(Saver(), MAKEINTRESOURCEA(id), "SOUND") : nullptr;
  if (!res) return r;
  r.size = SizeofResource(Saver(), res);
  r.data = static_cast<const uint8_t*>(LockResource(LoadResource(Saver(), res)));
  return r;
}

// Decoded float frames, interleaved, as the library's decoder gives them.
struct Pcm {
  int channels = 0, rate = 0;
  std::vector<float> v;
  size_t Frames() const { return channels ? v.size() / channels : 0; }
  double Seconds() const { return double(Frames()) / kRate; }
  float At(size_t frame, int c) const { return v[frame * channels + c]; }
};

const Pcm& Decoded(int id) {
  static std::map<int, Pcm> cache;
  auto it = cache.find(id);
  if (it != cache.end()) return it->second;
  Pcm& p = cache[id];
  Resource r = Sound(id);
  audio::OggDecoder dec;
  if (!r.data || !dec.Open(r.data, r.size)) return p;
  p.channels = dec.Channels();
  p.rate = dec.Rate();
  std::vector<float> buf(4096 * 2);
  for (int n; (n = dec.Read(buf.data(), 4096)) > 0;) p.v.insert(p.v.end(), buf.begin(), buf.begin() + n * p.channels);
  return p;
}

double Db(double energy) { return 10 * std::log10(energy + 1e-20); }

struct Expect {
  int id;
  const char* role;
  int channels;
  double minSeconds, maxSeconds;
  double minPeak;  // loud enough at the volume it plays at
  bool cue;        // starts on its cue
};
// The cues must end within their clips' limits; the horse plays at a fifth of
// the volume of the crows, so its cues are near full level.
const Expect kSounds[] = {
    {474, "music intro", 2, 20, 90, 0.4, false},
    {468, "music loop", 2, 120, 600, 0.4, false},
    {475, "night ambience", 2, 18, 60, 0.1, false},
    {476, "crows arriving", 1, 1.0, 3.0, 0.3, true},
    {477, "crow caw", 1, 0.2, 2.5, 0.3, true},
    {478, "crows taking off", 1, 1.0, 3.7, 0.3, true},
    {479, "horse snort", 1, 0.3, 2.5, 0.7, true},
    {480, "hoof stamp", 1, 0.2, 1.8, 0.7, true},
    {481, "horse whinny", 1, 0.5, 3.4, 0.7, true},
};

}  // namespace

TEST(SaverSounds, EachDecodesWithTheShapeItsRoleNeeds) {
  ASSERT_NE(Saver(), nullptr);
  for (const Expect& e : kSounds) {
    SCOPED_TRACE(testing::Message() << e.id << " " << e.role);
    const Pcm& p = Decoded(e.id);
    ASSERT_GT(p.Frames(), 0u) << "missing or not decodable";
    EXPECT_EQ(p.rate, kRate);
    EXPECT_EQ(p.channels, e.channels);
    EXPECT_GE(p.Seconds(), e.minSeconds);
    EXPECT_LE(p.Seconds(), e.maxSeconds);
    float peak = 0;
    for (float x : p.v) peak = std::max(peak, std::fabs(x));
    EXPECT_LT(peak, 0.98f) << "clipped";
    EXPECT_GE(peak, e.minPeak) << "too quiet";
    if (e.cue) {
      // The event is heard at once: the first loud frame is within 30 ms.
      size_t first = 0;
      while (first < p.Frames() && std::fabs(p.At(first, 0)) < 0.05f) ++first;
      EXPECT_LT(first, size_t(kRate * 0.03));
      // And it ends in silence.
      EXPECT_LT(std::fabs(p.At(p.Frames() - 1, 0)), 0.002f);
    }
  }
}

namespace {

// Levels of 50 ms windows in three bands (all, below about 400 Hz, above about
// 2 kHz), both channels together.
constexpr size_t kWindow = kRate / 20;

std::vector<std::array<double, 3>> BandLevels(const Pcm& p) {
  std::vector<std::array<double, 3>> out;
  const double kLow = 1 - std::exp(-2 * M_PI * 400.0 / kRate), kMid = 1 - std::exp(-2 * M_PI * 2000.0 / kRate);
  double lowState[2] = {0, 0}, midState[2] = {0, 0};
  std::array<double, 3> acc{};
  for (size_t f = 0; f < p.Frames(); ++f) {
    for (int c = 0; c < p.channels; ++c) {
      const double x = p.At(f, c);
      lowState[c] += kLow * (x - lowState[c]);
      midState[c] += kMid * (x - midState[c]);
      const double high = x - midState[c];
      acc[0] += x * x;
      acc[1] += lowState[c] * lowState[c];
      acc[2] += high * high;
    }
    if ((f + 1) % kWindow == 0) {
      for (double& a : acc) a = Db(a / kWindow);
      out.push_back(acc);
      acc = {};
    }
  }
  return out;
}

}  // namespace

// The stretch on either side of a join (the end of one sound followed by the
// start of the next, or a loop's end followed by its own start) must look like
// its surroundings: no step between two frames larger than the steps around
// it, and no change of level, of body (the low band, where wind and
// reverberation live) or of brightness from one 50 ms window to the next
// larger than the changes between the windows within half a second of it.
TEST(SaverSounds, LoopsAndTheIntroJoinLikeTheirSurroundings) {
  struct Join {
    const char* what;
    int before, after;
  };
  const Join joins[] = {
      {"music loop point", 468, 468}, {"ambience loop point", 475, 475}, {"intro into the loop", 474, 468}};
  const char* bandNames[3] = {"level", "body", "brightness"};
  for (const Join& j : joins) {
    SCOPED_TRACE(j.what);
    const Pcm& a = Decoded(j.before);
    const Pcm& b = Decoded(j.after);
    const size_t side = kRate;  // one second each side
    ASSERT_GT(a.Frames(), side);
    ASSERT_GT(b.Frames(), side);
    ASSERT_EQ(a.channels, b.channels);
    Pcm joined;
    joined.channels = a.channels;
    joined.v.assign(a.v.end() - side * a.channels, a.v.end());
    joined.v.insert(joined.v.end(), b.v.begin(), b.v.begin() + side * b.channels);

    double jump = 0, around = 0;
    for (int c = 0; c < a.channels; ++c) {
      jump = std::max(jump, double(std::fabs(joined.At(side, c) - joined.At(side - 1, c))));
      for (size_t f = side - kRate / 50; f < side + kRate / 50; ++f)
        if (f != side - 1) around = std::max(around, double(std::fabs(joined.At(f + 1, c) - joined.At(f, c))));
    }
    EXPECT_LE(jump, around) << "a click at the join";

    auto levels = BandLevels(joined);
    const size_t at = side / kWindow, reach = at / 2;  // the join's window, half a second
    ASSERT_EQ(levels.size(), 2 * at);
    for (int band = 0; band < 3; ++band) {
      auto step = [&](size_t k) { return std::fabs(levels[k][band] - levels[k - 1][band]); };
      double usual = 0;
      for (size_t k = at - reach; k <= at + reach; ++k)
        if (k != at) usual = std::max(usual, step(k));
      EXPECT_LE(step(at), usual) << bandNames[band] << ": " << levels[at - 1][band] << " dB, then "
                                 << levels[at][band] << " dB";
    }
  }
}

namespace {
SoundSystem* g_sound = nullptr;
int g_loopStream = -1;
std::atomic<int> g_introEnds{0};

void CALLBACK OnIntroEnd(HSYNC, DWORD, DWORD, DWORD) {
  ++g_introEnds;
  g_sound->PlayStream(g_loopStream, 1);
}

// Sum of squared differences between the capture from `at` and `expect` frames
// [from, from + count) scaled by gain; stops early once above `limit`.
double Mismatch(const wt::Capture& cap, size_t at, const Pcm& expect, size_t from, size_t count, double gain,
                double limit = 1e300) {
  double sum = 0;
  for (size_t k = 0; k < count; ++k) {
    for (int c = 0; c < 2; ++c) {
      const double want = expect.At(from + k, c) * gain;
      const double got = cap.samples[(at + k) * 2 + c] / 32768.0;
      sum += (want - got) * (want - got);
    }
    if (sum > limit) break;
  }
  return sum;
}

double Energy(const Pcm& p, size_t from, size_t count, double gain) {
  double sum = 0;
  for (size_t k = 0; k < count; ++k)
    for (int c = 0; c < 2; ++c) sum += std::pow(p.At(from + k, c) * gain, 2);
  return sum;
}
}  // namespace

// As the scene starts its music: streams at half volume, the intro played once
// and its end starting the loop from the library's thread. What is heard on
// both sides of the junction is the intro's end and then the loop's start,
// frame for frame: no gap, no overlap.
TEST(SceneMusic, IntroRunsIntoTheLoopWithNoGap) {
  const Pcm& intro = Decoded(474);
  const Pcm& loop = Decoded(468);
  ASSERT_GT(intro.Frames(), size_t(kRate * 2));
  ASSERT_GT(loop.Frames(), size_t(kRate * 2));
  Resource introData = Sound(474), loopData = Sound(468);

  SoundSystem sound;
  sound.Init(nullptr);
  ASSERT_EQ(sound.enabled, 1);
  sound.SetStreamVolume(50);
  sound.SetSampleVolume(100);
  int introStream = sound.LoadStreamMemory(introData.data, introData.size, 0);
  g_loopStream = sound.LoadStreamMemory(loopData.data, loopData.size, 0);
  ASSERT_EQ(StreamList[introStream].loaded, 1);
  ASSERT_EQ(StreamList[g_loopStream].loaded, 1);
  g_sound = &sound;
  Sleep(100);
  wt::MarkCapture();
  sound.PlayStream(introStream, 0);
  sound.SetStreamSync(introStream, BASS_SYNC_END, OnIntroEnd);
  const size_t end = intro.Frames(), second = kRate;
  // Wait until the capture holds two seconds past the intro's end.
  wt::Capture cap;
  DWORD started = GetTickCount();
  do {
    Sleep(500);
    cap = wt::ReadCapture();
  } while (cap.Frames() < end + 4 * second && GetTickCount() - started < 120000);
  sound.Shutdown();
  EXPECT_EQ(g_introEnds.load(), 1);
  ASSERT_GE(cap.Frames(), end + 4 * second);

  // Where the intro's last 100 ms lie in the capture (after the output's
  // latency), and whether the loop's first 100 ms follow them at once. Short
  // stretches: a dropout of the machine's audio path elsewhere does not count.
  const double gain = 0.5;
  const size_t probe = kRate / 10;
  auto find = [&](const Pcm& want, size_t from, size_t lo, size_t hi) {
    size_t best = lo;
    double bestSum = 1e300;
    for (size_t at = lo; at < hi && at + probe <= cap.Frames(); ++at) {
      double s = Mismatch(cap, at, want, from, probe, gain, bestSum);
      if (s < bestSum) {
        bestSum = s;
        best = at;
      }
    }
    return std::make_pair(best, bestSum / Energy(want, from, probe, gain));
  };
  auto [introAt, introError] = find(intro, end - probe, end - probe, end - probe + 2 * second);
  EXPECT_LT(introError, 0.01) << "the intro's end is not in the capture";
  const size_t junction = introAt + probe;
  const double loopError = Mismatch(cap, junction, loop, 0, probe, gain) / Energy(loop, 0, probe, gain);
  if (loopError >= 0.01) {
    auto [loopAt, error] = find(loop, 0, junction - second / 2, junction + second / 2);
    ADD_FAILURE() << "the loop does not start at the intro's end: it starts "
                  << (double(loopAt) - double(junction)) * 1000.0 / kRate << " ms after it (match " << error << ")";
  }
}
