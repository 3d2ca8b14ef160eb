// The mixer frame by frame: sync timing, loops, rates, volumes and the handling
// of sample playbacks, with no output device in the way.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine.h"
#include "ogg_tone.h"

namespace {

struct Out {
  std::vector<int16_t> pcm;  // interleaved stereo
  size_t Frames() const { return pcm.size() / 2; }
  // Level of one channel (0 left, 1 right) over n frames, with full scale as 1.0. The range must
  // lie inside the rendered frames and n must not be 0.
  double Rms(size_t from, size_t n, int ch) const {
    double s = 0;
    for (size_t f = from; f < from + n; ++f) s += std::pow(pcm[f * 2 + ch] / 32768.0, 2);
    return std::sqrt(s / n);
  }
  // Longest run of (near) silent frames in [from, to).
  size_t LongestSilence(size_t from, size_t to) const {
    // A 440 Hz tone of amplitude 0.5 moves by about 1000 per frame near its zero crossing, so it
    // stays under 300 for about one frame at a time. Longer runs are real gaps, which is why the
    // tests allow no more than 3.
    size_t best = 0, run = 0;
    for (size_t f = from; f < to; ++f) {
      run = (std::abs(pcm[f * 2]) < 300 && std::abs(pcm[f * 2 + 1]) < 300) ? run + 1 : 0;
      best = std::max(best, run);
    }
    return best;
  }
  // Looks at the left channel only and returns Frames() when nothing is loud.
  size_t FirstLoud(size_t from = 0) const {
    for (size_t f = from; f < Frames(); ++f)
      if (std::abs(pcm[f * 2]) > 3000) return f;
    return Frames();
  }
  // The test before the decrement lets the unsigned index reach 0 without wrapping. A result of 0
  // can also mean that no frame was loud.
  size_t LastLoud() const {
    for (size_t f = Frames(); f-- > 0;)
      if (std::abs(pcm[f * 2]) > 3000) return f;
    return 0;
  }
};

// Renders consecutive blocks into one buffer, so a fault at a block border shows up in the
// measurements. A block of 441 frames is 10 ms at 44.1 kHz.
Out Render(audio::Engine& e, int blocks, int block = 441) {
  Out o;
  o.pcm.resize(size_t(blocks) * block * 2);
  for (int b = 0; b < blocks; ++b) e.Render(o.pcm.data() + size_t(b) * block * 2, block);
  return o;
}

// Peak of the test tones relative to full scale; the RMS of such a sine is 0.5 / sqrt(2), about
// 0.354.
const double kAmp = 0.5;

struct EngineTest : ::testing::Test {
  void SetUp() override { e.Init(4); }
  audio::Engine e;
};

// The sync callbacks are plain functions without captured state, so they work through these
// globals. A test sets the ones it needs before rendering; g_engine is valid only while that test
// runs.
audio::Engine* g_engine;
uint32_t g_next;
int g_calls;
// Runs while Render is mixing, so the engine has to accept ChannelPlay from inside a sync
// callback.
void StartNext(uint32_t, uint32_t, uint32_t, uint32_t) {
  ++g_calls;
  g_engine->ChannelPlay(g_next, true);
}
void Count(uint32_t, uint32_t, uint32_t, uint32_t) { ++g_calls; }

}  // namespace

TEST_F(EngineTest, EndSyncStartsTheNextStreamOnTheFrameAfterTheEnd) {
  auto a = tone::Encode({{440, 0.1}}, kAmp);       // 4410 frames
  auto b = tone::Encode({{660, 0.2}}, kAmp, 22050, 1);
  uint32_t sa = e.StreamCreateFile(true, a.data(), 0, uint32_t(a.size()), 0);
  uint32_t sb = e.StreamCreateFile(true, b.data(), 0, uint32_t(b.size()), 0);
  ASSERT_TRUE(sa && sb);
  g_engine = &e;
  g_next = sb;
  g_calls = 0;
  ASSERT_NE(e.ChannelSetSync(sa, audio::kSyncEnd, 0, reinterpret_cast<void*>(StartNext), 0), 0u);
  ASSERT_TRUE(e.ChannelPlay(sa, true));
  Out o = Render(e, 40);  // blocks of 441: the end falls inside a block
  EXPECT_EQ(g_calls, 1);
  size_t on = o.FirstLoud();
  EXPECT_LT(on, 10u);
  // The window covers both tones, 4410 and 8820 output frames, but stops 20 frames early so that
  // the silence after the second is not taken for a gap.
  EXPECT_LE(o.LongestSilence(on, on + 4410 + 8820 - 20), 3u) << "gap at the join";
  // 0.1 s + 0.2 s, the second at half its rate turned to 44.1 kHz.
  EXPECT_NEAR(double(o.LastLoud()), 4410 + 8820, 30);
  EXPECT_EQ(e.ChannelIsActive(sa), audio::kActiveStopped);
  EXPECT_EQ(e.ChannelIsActive(sb), audio::kActiveStopped);
}

TEST_F(EngineTest, LoopingPlaybackCallsTheEndSyncOncePerRound) {
  auto a = tone::Encode({{440, 0.05}}, kAmp);  // 2205 frames
  uint32_t s = e.SampleLoad(true, a.data(), 0, uint32_t(a.size()), 1, 0);
  ASSERT_NE(s, 0u);
  uint32_t ch = e.SampleGetChannel(s, false);
  g_calls = 0;
  e.ChannelSetSync(ch, audio::kSyncEnd, 0, reinterpret_cast<void*>(Count), 0);
  e.ChannelPlay(ch, true);
  e.ChannelSetFlags(ch, audio::kSampleLoop);
  // Ten rounds take 22050 frames and the eleventh would end at 24255, so exactly ten syncs are
  // due.
  Out o = Render(e, 51);  // ten rounds end within these 22491 frames
  EXPECT_EQ(g_calls, 10);
  EXPECT_LE(o.LongestSilence(5, o.Frames()), 3u);
  EXPECT_EQ(e.ChannelIsActive(ch), audio::kActivePlaying);
  // Clearing the loop flag lets the current round finish. The next ten blocks reach frame 26901,
  // past its end at 24255, which gives the eleventh sync and then the stop.
  e.ChannelSetFlags(ch, 0);
  Render(e, 10);
  EXPECT_EQ(g_calls, 11);
  EXPECT_EQ(e.ChannelIsActive(ch), audio::kActiveStopped);  // released
}

TEST_F(EngineTest, LevelIsMasterTimesGlobalTimesChannelWithPan) {
  auto a = tone::Encode({{440, 1.0}}, kAmp);
  uint32_t st = e.StreamCreateFile(true, a.data(), 0, uint32_t(a.size()), 0);
  const struct {
    uint32_t master, global;
    int vol, pan;
  } cases[] = {{100, 100, 100, 0}, {50, 100, 100, 0}, {100, 30, 100, 0}, {100, 100, 20, 0}, {70, 50, 40, -50},
               {100, 100, 100, 100}};
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.master << " " << c.global << " " << c.vol << " " << c.pan);
    e.SetVolume(c.master);
    e.SetConfig(audio::kConfigGVolStream, c.global);
    e.ChannelSetAttributes(st, -1, c.vol, c.pan);
    // Each case needs the stream from its beginning: six renders of 0.2 s would outrun the 1 s
    // tone, leaving the last case silent.
    e.ChannelPlay(st, true);
    Out o = Render(e, 20);
    // Three percentages multiply to 1e6 at full level. For 70, 50 and 40 the gain is 0.14, and pan
    // -50 leaves the left side at that and halves the right to 0.07.
    double g = kAmp / std::sqrt(2.0) * c.master * c.global * c.vol / 1e6;
    double gl = g * (c.pan > 0 ? (100 - c.pan) / 100.0 : 1.0);
    double gr = g * (c.pan < 0 ? (100 + c.pan) / 100.0 : 1.0);
    // 4410 frames hold 44 whole cycles of 440 Hz, so the phase does not affect the RMS. The added
    // 1e-4 gives some tolerance where the expected level is 0, as on the left at pan 100.
    EXPECT_NEAR(o.Rms(2000, 4410, 0), gl, gl * 0.03 + 1e-4);
    EXPECT_NEAR(o.Rms(2000, 4410, 1), gr, gr * 0.03 + 1e-4);
  }
  EXPECT_FALSE(e.ChannelSetAttributes(st, 99, -1, -101));
  EXPECT_EQ(audio::LastError(), audio::kErrIllParam);
}

TEST_F(EngineTest, OnePlaybackPerSampleUnlessOverridden) {
  auto a = tone::Encode({{440, 0.2}}, kAmp);
  uint32_t s = e.SampleLoad(true, a.data(), 0, uint32_t(a.size()), 1, 0);
  uint32_t c1 = e.SampleGetChannel(s, false);
  e.ChannelPlay(c1, true);
  // The sample was loaded for a single playback and c1 is still playing, so a second one is
  // refused until the override flag is set below.
  EXPECT_EQ(e.SampleGetChannel(s, false), 0u);
  EXPECT_EQ(audio::LastError(), audio::kErrNoChan);
  audio::SampleInfo info;
  ASSERT_TRUE(e.SampleGetInfo(s, &info));
  EXPECT_EQ(info.max, 1u);
  info.flags |= audio::kSampleOverPos;
  info.volume = 40;
  // The record was read first and is written back whole, so the fields not touched here keep their
  // values.
  ASSERT_TRUE(e.SampleSetInfo(s, &info));
  uint32_t c2 = e.SampleGetChannel(s, false);
  ASSERT_NE(c2, 0u);
  EXPECT_EQ(e.ChannelIsActive(c1), audio::kActiveStopped);  // overridden
  e.ChannelPlay(c2, true);
  Out o = Render(e, 5);
  EXPECT_NEAR(o.Rms(400, 1500, 0), kAmp / std::sqrt(2.0) * 0.4, 0.01);  // the new default volume
  EXPECT_TRUE(e.ChannelPause(c2));
  EXPECT_EQ(e.ChannelIsActive(c2), audio::kActivePaused);
  // Two blocks are 882 frames; a paused playback adds nothing to any of them.
  EXPECT_EQ(Render(e, 2).LongestSilence(0, 882), 882u);
  EXPECT_TRUE(e.ChannelPlay(c2, false));
  EXPECT_TRUE(e.ChannelStop(c2));
  EXPECT_EQ(e.ChannelIsActive(c2), audio::kActiveStopped);
  EXPECT_FALSE(e.ChannelPlay(c2, true));  // a stopped playback is gone
}

TEST_F(EngineTest, RefusesWhatIsNotOggVorbisAndFoldsManyChannels) {
  std::vector<uint8_t> junk(3000, 0x4F);
  EXPECT_EQ(e.SampleLoad(true, junk.data(), 0, uint32_t(junk.size()), 1, 0), 0u);
  EXPECT_EQ(audio::LastError(), audio::kErrFileForm);
  EXPECT_EQ(e.StreamCreateFile(true, junk.data(), 0, uint32_t(junk.size()), 0), 0u);
  // An empty input is reported as a bad parameter, not as a bad file format like the junk above.
  EXPECT_EQ(e.SampleLoad(true, junk.data(), 0, 0, 1, 0), 0u);
  EXPECT_EQ(audio::LastError(), audio::kErrIllParam);
  auto six = tone::Encode({{440, 0.3}}, kAmp, 8000, 6);
  // A truncated file plays what it holds.
  std::vector<tone::Part> steps;  // 4 s of changing pitch: many pages
  for (int i = 0; i < 40; ++i) steps.push_back({300.0 + i * 37, 0.1});
  auto longer = tone::Encode(steps, kAmp);
  std::vector<uint8_t> cut(longer.begin(), longer.begin() + longer.size() / 2);
  uint32_t t = e.StreamCreateFile(true, cut.data(), 0, uint32_t(cut.size()), 0);
  ASSERT_NE(t, 0u);
  e.ChannelPlay(t, true);
  // 200 blocks are 2 s, within which the halved file must run out and stop, after more than 0.5 s
  // (22050 frames) of sound.
  Out part = Render(e, 200);
  EXPECT_EQ(e.ChannelIsActive(t), audio::kActiveStopped);
  EXPECT_GT(part.LastLoud(), 22050u);
  EXPECT_LT(part.LastLoud(), 4 * 44100u);
  uint32_t s = e.SampleLoad(true, six.data(), 0, uint32_t(six.size()), 1, 0);
  ASSERT_NE(s, 0u);
  audio::SampleInfo info;
  e.SampleGetInfo(s, &info);
  EXPECT_EQ(info.freq, 8000u);
  // Six channels are folded to two at loading while the rate stays 8000: 2400 frames of two 2-byte
  // values make 9600 bytes. Conversion to 44.1 kHz shows only in the mix, where the sound ends
  // near frame 13230.
  EXPECT_EQ(info.length, 2400u * 2 * 2);  // 0.3 s of 16-bit stereo
  uint32_t ch = e.SampleGetChannel(s, false);
  e.ChannelPlay(ch, true);
  Out o = Render(e, 40);
  EXPECT_NEAR(double(o.LastLoud()), 0.3 * 44100, 30);
  EXPECT_GT(o.Rms(1000, 4000, 0), 0.1);
  EXPECT_NEAR(o.Rms(1000, 4000, 0), o.Rms(1000, 4000, 1), 0.01);
}

TEST(EngineLifecycle, NothingWorksBeforeInitOrAfterFree) {
  audio::Engine e;
  auto a = tone::Encode({{440, 0.1}}, kAmp);
  EXPECT_EQ(e.SampleLoad(true, a.data(), 0, uint32_t(a.size()), 1, 0), 0u);
  EXPECT_EQ(audio::LastError(), audio::kErrInit);
  EXPECT_FALSE(e.Set3DFactors(-1, 1, -1));
  EXPECT_EQ(e.GetVolume(), -1);
  EXPECT_EQ(e.SetConfig(audio::kConfigGVolSample, 50), 50u);  // configuration needs no device
  e.Init(0);
  uint32_t st = e.StreamCreateFile(true, a.data(), 0, uint32_t(a.size()), 0);
  EXPECT_TRUE(e.ChannelPlay(st, true));
  e.Free();
  // A handle from before Free may still be passed in: it reads as stopped and cannot be played.
  EXPECT_EQ(e.ChannelIsActive(st), audio::kActiveStopped);
  EXPECT_FALSE(e.ChannelPlay(st, true));
  std::vector<int16_t> out(882);
  e.Render(out.data(), 441);
  for (int16_t v : out) ASSERT_EQ(v, 0);
}
