// What the saver plays, captured from the sound device while it runs (the test
// build, full screen): the music's intro and then its loop with no gap; by day
// the horse's cues at their quiet level and no night ambience; at night the
// ambience rising in the middle of the night cycle and gone at its end. The
// captured sound is compared with the saver's own decoded sounds by normalised
// correlation, so that other sounds in the mix do not count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "ogg_decoder.h"
#include "saver_test_support.h"
#include "wine_test.h"

namespace {

using st::kSaverClass;
using st::kSettingsKey;
constexpr int kRate = wt::Capture::kRate;

// Mono signals at half the output rate (pairs of frames averaged): plenty for
// telling sounds apart, and half the work.
constexpr int kHalf = kRate / 2;
using Signal = std::vector<float>;

// A "SOUND" resource of the test build, decoded to mono.
Signal DecodedSound(int id) {
  static HMODULE scr = LoadLibraryExA(st::TestSaver().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  Signal out;
  HRSRC res = scr ? FindResourceA(scr, MAKEINTRESOURCEA(id), "SOUND") : nullptr;
  HGLOBAL mem = res ? LoadResource(scr, res) : nullptr;
  if (!mem) return out;
  audio::OggDecoder dec;
  if (!dec.Open(static_cast<const uint8_t*>(LockResource(mem)), SizeofResource(scr, res))) return out;
  std::vector<float> buf(4096 * 2);
  std::vector<float> mono;
  for (int n; (n = dec.Read(buf.data(), 4096)) > 0;)
    for (int i = 0; i < n; ++i)
      mono.push_back(dec.Channels() == 2 ? 0.5f * (buf[2 * i] + buf[2 * i + 1]) : buf[i]);
  for (size_t i = 0; i + 1 < mono.size(); i += 2) out.push_back(0.5f * (mono[i] + mono[i + 1]));
  return out;
}

Signal CapturedMono(const wt::Capture& cap) {
  Signal out;
  for (size_t f = 0; f + 1 < cap.Frames(); f += 2) {
    float a = cap.samples[2 * f] + cap.samples[2 * f + 1], b = cap.samples[2 * f + 2] + cap.samples[2 * f + 3];
    out.push_back((a + b) / (4 * 32768.0f));
  }
  return out;
}

void Fft(std::vector<std::complex<double>>& a, bool inverse) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    double angle = 2 * 3.14159265358979323846 / double(len) * (inverse ? 1 : -1);
    std::complex<double> step(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Where the pattern lies in the signal: the offset with the highest normalised
// correlation (1: the same shape at some level), that correlation, the level of
// the pattern in the signal (signal = gain x pattern) and of that part of the
// signal in the pattern (pattern = level x signal).
struct Match {
  size_t offset = 0;
  double correlation = 0;
  double gain = 0;
  double level = 0;
};
// A signal prepared for finding patterns of up to maxPattern samples in it.
class Matcher {
 public:
  Matcher(const Signal& signal, size_t maxPattern) : signal_(signal), n_(1) {
    while (n_ < signal.size() + maxPattern) n_ <<= 1;
    spectrum_.assign(n_, 0);
    for (size_t i = 0; i < signal.size(); ++i) spectrum_[i] = signal[i];
    Fft(spectrum_, false);
    prefix_.assign(signal.size() + 1, 0);
    for (size_t i = 0; i < signal.size(); ++i) prefix_[i + 1] = prefix_[i] + double(signal[i]) * signal[i];
  }

  Match Find(const Signal& pattern) const {
    std::vector<Match> all = FindAll(pattern, 0);
    return all.empty() ? Match() : all.front();
  }

  // Every place where the pattern correlates above threshold (the best of
  // each run of such places), best first; with threshold 0 the best alone.
  std::vector<Match> FindAll(const Signal& pattern, double threshold) const {
    std::vector<Match> found;
    Match best;
    if (pattern.empty() || signal_.size() < pattern.size() || pattern.size() + signal_.size() > n_) return found;
    std::vector<std::complex<double>> p(n_);
    for (size_t i = 0; i < pattern.size(); ++i) p[i] = pattern[i];
    Fft(p, false);
    for (size_t i = 0; i < n_; ++i) p[i] = spectrum_[i] * std::conj(p[i]);
    Fft(p, true);
    double patternEnergy = 0;
    for (float v : pattern) patternEnergy += double(v) * v;
    if (patternEnergy <= 1e-12) return found;
    Match run;
    for (size_t t = 0; t + pattern.size() <= signal_.size(); ++t) {
      double windowEnergy = prefix_[t + pattern.size()] - prefix_[t];
      double c = 0, dot = 0;
      if (windowEnergy > 1e-9) {
        dot = p[t].real() / double(n_);
        c = dot / std::sqrt(windowEnergy * patternEnergy);
      }
      if (c > best.correlation) best = {t, c, dot / patternEnergy, dot / windowEnergy};
      if (threshold > 0 && c > threshold && c > run.correlation) run = {t, c, dot / patternEnergy, dot / windowEnergy};
      if (threshold > 0 && run.correlation > 0 && (c <= threshold || t + pattern.size() == signal_.size())) {
        found.push_back(run);
        run = Match();
      }
    }
    if (threshold <= 0) {
      if (best.correlation > 0) found.push_back(best);
    } else {
      std::sort(found.begin(), found.end(), [](const Match& a, const Match& b) { return a.correlation > b.correlation; });
    }
    return found;
  }

 private:
  const Signal& signal_;
  size_t n_;
  std::vector<std::complex<double>> spectrum_;
  std::vector<double> prefix_;
};

Match FindPattern(const Signal& signal, const Signal& pattern) { return Matcher(signal, pattern.size()).Find(pattern); }

Signal Slice(const Signal& s, double fromSeconds, double seconds) {
  size_t a = std::min(s.size(), size_t(fromSeconds * kHalf)), b = std::min(s.size(), a + size_t(seconds * kHalf));
  return Signal(s.begin() + a, s.begin() + b);
}

// The intro found in a capture: where it starts and at what level it plays.
// Its first seconds are a pad pulsing about five times a second while it
// swells, so a piece of them matches itself a pulse or more away almost as
// well (up to 0.99) where the swell is softer or louder: a dropout of the
// output under load can move the best match there, and the level with it, and
// a dropout inside a long piece spoils its whole match. Quarter seconds from
// 4.5 s on match nowhere else in the intro above 0.9, so each of fourteen is
// looked for on its own, those found above 0.95 count, and the start and the
// level are their medians.
struct IntroMatch {
  int pieces = 0;  // of 14 found
  size_t start = 0;
  double gain = 0;
};
IntroMatch FindIntro(const Signal& cap, const Signal& intro) {
  const double piece = 0.25;
  Matcher matcher(cap, size_t(piece * kHalf) + 1);
  std::vector<double> gains, starts;
  for (int k = 0; k < 14; ++k) {
    const double at = 4.5 + piece * k;
    Match m = matcher.Find(Slice(intro, at, piece));
    if (m.correlation <= 0.95) continue;
    gains.push_back(m.gain);
    starts.push_back(double(m.offset) - at * kHalf);
  }
  IntroMatch found;
  found.pieces = int(gains.size());
  if (gains.empty()) return found;
  std::sort(gains.begin(), gains.end());
  std::sort(starts.begin(), starts.end());
  found.gain = gains[gains.size() / 2];
  found.start = size_t(std::max(0.0, starts[starts.size() / 2]));
  std::printf("the intro: %d of 14 pieces found, levels %.3f to %.3f, median %.3f\n", found.pieces, gains.front(),
              gains.back(), found.gain);
  return found;
}

double Rms(const Signal& s) {
  double e = 0;
  for (float v : s) e += double(v) * v;
  return s.empty() ? 0 : std::sqrt(e / s.size());
}

void WriteRunSettings(bool music, bool sfx) {
  wt::DeleteKeyTree(HKEY_CURRENT_USER, kSettingsKey);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "UseDesktopSettings", 2);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "ExitOnMouseMove", 1);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "MusicVolume", 100);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "Music", music ? 2 : 1);
  wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "SFX", sfx ? 2 : 1);
}

// Runs the full-screen saver from the playlist position, with a fixed seed,
// until the capture satisfies done (asked once a second, after at least
// minSeconds of the scene's time from the end of its loading) or maxSeconds
// have passed; returns the capture as mono at half rate. The session's sound
// device takes the sound in bursts, so the capture's time does not keep step
// with the scene's: the tests look at what the capture holds, not at when.
Signal CaptureRun(int position, double minSeconds, double maxSeconds, const std::function<bool(const Signal&)>& done) {
  // Each program that opens the sound device writes the capture from its
  // start again, over what an earlier run left: every run gets a new file.
  char capture[MAX_PATH] = {};
  if (GetEnvironmentVariableA("TARNVEL_CAPTURE", capture, sizeof capture))
    DeleteFileA(wt::WinPath(capture).c_str());
  wt::MarkCapture();
  SetEnvironmentVariableA("TARNVEL_TEST_SEED", "7");
  SetEnvironmentVariableA("TARNVEL_TEST_POSITION", std::to_string(position).c_str());
  st::Process saver;
  bool started = saver.Start("\"" + st::TestSaver() + "\" /s", wt::TestDir());
  SetEnvironmentVariableA("TARNVEL_TEST_SEED", nullptr);
  SetEnvironmentVariableA("TARNVEL_TEST_POSITION", nullptr);
  EXPECT_TRUE(started);
  if (!started) return {};
  HWND w = st::WaitWindow(
      saver.Id(), [](HWND h) { return st::ClassOf(h) == kSaverClass && st::TextOf(h) == kSaverClass; }, 20000);
  EXPECT_NE(w, nullptr);
  bool loaded = wt::WaitFor(
      [] {
        std::vector<std::string> log = st::ReadLines(wt::TestFile("Saver_Log.txt"));
        return std::find(log.begin(), log.end(), "All Data Was Loaded.") != log.end();
      },
      90000);
  EXPECT_TRUE(loaded);
  DWORD begin = GetTickCount();
  Signal captured;
  for (;;) {
    wt::WaitFor([] { return false; }, 1000);
    captured = CapturedMono(wt::ReadCapture());
    double elapsed = (GetTickCount() - begin) / 1000.0;
    if ((elapsed >= minSeconds && done(captured)) || elapsed > maxSeconds) break;
  }
  if (w) PostMessageA(w, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_TRUE(saver.WaitExit(20000));
  return captured;
}

double Rms(const Signal& s);

// The night ambience's level along a capture, half a second at a time, taken
// as the capture grows: a silent piece has none; a piece found in the loop
// (normalised correlation above 0.85) has the level it is found at; others (a
// horse's cue over it, a dropout of the output) tell nothing.
class AmbienceTracker {
 public:
  explicit AmbienceTracker(const Signal& ambienceLoop) : loop_(ambienceLoop, size_t(0.4 * kHalf)) {}

  void Update(const Signal& cap) {
    for (; (next_ * 0.5 + 0.4) * kHalf < cap.size(); ++next_) {
      Signal piece = Slice(cap, next_ * 0.5, 0.4);
      double level = -1;
      if (Rms(piece) < 2e-4) {
        level = 0;
      } else {
        Match m = loop_.Find(piece);
        if (m.correlation > 0.85) level = m.level;
      }
      levels_.push_back(level);
      if (level > fullest) fullest = level, peak_ = levels_.size() - 1;
    }
    fallsSilent = false;
    for (size_t i = peak_; i < levels_.size(); ++i) fallsSilent = fallsSilent || (levels_[i] >= 0 && levels_[i] < 0.05);
  }

  double fullest = 0;        // the highest level found
  bool fallsSilent = false;  // a piece without ambience after it

 private:
  Matcher loop_;
  size_t next_ = 0, peak_ = 0;
  std::vector<double> levels_;  // -1: tells nothing
};

// The test machine's output drops out now and then: the device writes whole
// periods of digital silence and the sound goes on where it stopped. Such a
// run, 5 to 250 ms of exact zeros with sound on both sides, is not music's.
struct Dropout {
  size_t at, length;
};
std::vector<Dropout> Dropouts(const Signal& cap) {
  std::vector<Dropout> found;
  const size_t n = cap.size(), shortest = kHalf / 200, longest = kHalf / 4;
  size_t f = 0;
  while (f < n && cap[f] == 0) ++f;
  while (f < n) {
    if (cap[f] != 0) {
      ++f;
      continue;
    }
    const size_t from = f;
    while (f < n && cap[f] == 0) ++f;
    if (f < n && f - from >= shortest && f - from <= longest) found.push_back({from, f - from});
  }
  return found;
}

class SaverSound : public ::testing::Test {
 protected:
  void SetUp() override { SetCurrentDirectoryA(wt::TestDir().c_str()); }
  void TearDown() override { wt::DeleteKeyTree(HKEY_CURRENT_USER, kSettingsKey); }
};

TEST_F(SaverSound, TheIntroRunsIntoTheLoopWithNoGap) {
  Signal intro = DecodedSound(474), loop = DecodedSound(468);
  ASSERT_GT(intro.size(), size_t(10 * kHalf));
  ASSERT_GT(loop.size(), size_t(10 * kHalf));
  const double introSeconds = double(intro.size()) / kHalf;
  WriteRunSettings(true, false);
  // The test machine's output drops out now and then (a busy machine more
  // often): dropouts only ever delay what follows them, by up to seconds in all,
  // and one elsewhere in a take does not disturb the short pieces compared at
  // the join. A take with a dropout at the join or in the intro's last piece
  // is played again, four takes at most; a gap the saver makes there shows in
  // every take.
  for (int take = 1;; ++take) {
    Signal cap = CaptureRun(0, 0, introSeconds + 90, [&](const Signal& c) { return c.size() > (introSeconds + 12) * kHalf; });
    ASSERT_GT(cap.size(), size_t((introSeconds + 5) * kHalf));

    // The intro's start, found in the capture's first twelve seconds.
    IntroMatch start = FindIntro(Slice(cap, 0, 12), intro);
    ASSERT_GE(start.pieces, 7) << "the intro does not play";
    // Streams play at half the master volume.
    EXPECT_NEAR(start.gain, 0.5, 0.1);
    // The intro's last quarter second, looked for from half a second before
    // where its start puts its end to ten seconds after, then the loop's first
    // quarter second, right where the intro ends.
    const double end = double(start.start) / kHalf + introSeconds;
    std::vector<Dropout> dropouts = Dropouts(cap);
    auto droppedOutIn = [&](double from, double to) {
      for (const Dropout& d : dropouts)
        if (double(d.at) / kHalf > from && double(d.at) / kHalf < to) return true;
      return false;
    };
    Match last = FindPattern(Slice(cap, end - 0.5, 10.5), Slice(intro, introSeconds - 0.3, 0.25));
    if (last.correlation <= 0.9 && droppedOutIn(end - 0.5, end + 10) && take < 4) {
      std::printf("take %d: the output dropped out where the intro ends, played again\n", take);
      continue;
    }
    ASSERT_GT(last.correlation, 0.9) << "the intro's end is not heard";
    const double junction = end - 0.5 + double(last.offset) / kHalf + 0.3;
    std::printf("take %d: the intro's end lies %.0f ms from where its start puts it\n", take, (junction - end) * 1000);
    std::printf("take %d: %zu dropouts of the output, the join at %.2f s\n", take, dropouts.size(), junction);
    if (droppedOutIn(junction - 0.5, junction + 1.0) && take < 4) {
      std::printf("take %d: the output dropped out at the join, played again\n", take);
      continue;
    }
    Match first = FindPattern(Slice(cap, junction - 0.25, 1.0), Slice(loop, 0.05, 0.25));
    EXPECT_GT(first.correlation, 0.9) << "the loop does not follow the intro";
    const long gapFrames = long(first.offset) - long(0.3 * kHalf);
    EXPECT_LE(std::abs(gapFrames), 2) << "the loop starts " << gapFrames * 2 << " frames off the intro's end";
    break;
  }
}

// A music volume outside 1 to 100 in the registry plays at the nearest end of
// that range: 256 (whose low byte is 0) and 1000 both at full volume.
TEST_F(SaverSound, AMusicVolumeOutOfRangePlaysAtFullVolume) {
  Signal intro = DecodedSound(474);
  ASSERT_GT(intro.size(), size_t(8 * kHalf));
  for (DWORD volume : {256u, 1000u}) {
    SCOPED_TRACE(volume);
    WriteRunSettings(true, false);
    wt::WriteDword(HKEY_CURRENT_USER, kSettingsKey, "MusicVolume", volume);
    Signal cap = CaptureRun(0, 0, 60, [](const Signal& c) { return c.size() > 12 * kHalf; });
    IntroMatch start = FindIntro(Slice(cap, 0, 12), intro);
    EXPECT_GE(start.pieces, 7) << "the intro does not play";
    EXPECT_NEAR(start.gain, 0.5, 0.1);
  }
}

TEST_F(SaverSound, ByDayTheHorsesCuesPlayQuietlyAndNoAmbience) {
  Signal ambience = DecodedSound(475);
  Signal cues[3] = {DecodedSound(479), DecodedSound(480), DecodedSound(481)};
  ASSERT_GT(ambience.size(), size_t(5 * kHalf));
  WriteRunSettings(false, true);
  Signal cap = CaptureRun(0, 70, 150, [](const Signal& c) { return c.size() > 70 * kHalf; });
  ASSERT_GT(cap.size(), size_t(40 * kHalf));

  // Some cue of the horse plays, at channel volume 22 (by day nothing else
  // sounds until the crows come after the first track, and some of their
  // sounds look like the horse's stamp at a lower level).
  bool quietCue = false;
  Matcher capture(cap, size_t(0.6 * kHalf));
  for (const Signal& cue : cues) {
    for (const Match& m : capture.FindAll(Slice(cue, 0, std::min(0.6, double(cue.size()) / kHalf)), 0.9)) {
      std::printf("a horse's cue at %.2f s: correlation %.3f, level %.3f\n", double(m.offset) / kHalf, m.correlation,
                  m.gain);
      quietCue = quietCue || std::fabs(m.gain - 0.22) < 0.06;
    }
  }
  EXPECT_TRUE(quietCue) << "no cue of the horse was heard at its level";

  // The ambient loop plays from the start at volume 0: nothing of it is heard.
  Signal ambienceLoop = ambience;
  ambienceLoop.insert(ambienceLoop.end(), ambience.begin(), ambience.begin() + 2 * kHalf);
  for (double at : {6.0, 12.0, 20.0}) {
    Signal window = Slice(cap, at, 1.5);
    if (Rms(window) < 1e-4) continue;  // silent, so no ambience either
    Match m = FindPattern(ambienceLoop, window);
    EXPECT_LT(m.correlation, 0.5) << "the night ambience is heard by day at " << at << " s";
  }
}

TEST_F(SaverSound, AtNightTheAmbienceRisesInTheMiddleOfTheCycleAndFalls) {
  Signal ambience = DecodedSound(475);
  ASSERT_GT(ambience.size(), size_t(5 * kHalf));
  Signal ambienceLoop = ambience;
  ambienceLoop.insert(ambienceLoop.end(), ambience.begin(), ambience.begin() + 2 * kHalf);
  WriteRunSettings(false, true);
  // Full night from the start, the day/night timer at 5100 ms: the ambience
  // rises from 9000 ms, is full from 12000 to 14000, falls to nothing at 18000
  // and comes back with the night's next cycle, after 20000 brings the timer
  // to 5100 again.
  // Until the ambience has been heard at some level and fallen silent after
  // it (or the run's time is up).
  AmbienceTracker tracker(ambienceLoop);
  CaptureRun(6, 10, 120, [&](const Signal& c) {
    tracker.Update(c);
    return tracker.fullest > 0.75 && tracker.fallsSilent;
  });
  EXPECT_NEAR(tracker.fullest, 0.85, 0.1) << "the ambience's level at its fullest";
  EXPECT_TRUE(tracker.fallsSilent) << "the ambience does not fall silent at the night cycle's end";
}

}  // namespace
