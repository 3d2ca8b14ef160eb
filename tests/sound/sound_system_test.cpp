// The sound system over the audio library, heard through the captured output
// of the default device.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BassLibrary.h"
#include "SoundSystem.h"
#include "ogg_tone.h"
#include "wine_test.h"

namespace {

constexpr double kAmp = 0.5;
const double kToneRms = kAmp / std::sqrt(2.0);
constexpr int kRate = wt::Capture::kRate;

size_t Ms(double ms) { return size_t(ms * kRate / 1000.0); }

const std::vector<uint8_t>& Tone(double hz, double seconds) {
  static std::vector<std::pair<std::pair<double, double>, std::vector<uint8_t>>> cache;
  for (auto& c : cache)
    if (c.first.first == hz && c.first.second == seconds) return c.second;
  cache.push_back({{hz, seconds}, tone::Encode({{hz, seconds}}, kAmp)});
  return cache.back().second;
}

// A tone of 440 Hz for `a` seconds followed by 880 Hz for `b` seconds.
const std::vector<uint8_t>& TwoTone(double a, double b) {
  static std::vector<uint8_t> data;
  static double key[2] = {-1, -1};
  if (key[0] != a || key[1] != b) {
    data = tone::Encode({{440, a}, {880, b}}, kAmp);
    key[0] = a;
    key[1] = b;
  }
  return data;
}

// The stretches of the capture where sound is heard (5 ms windows above a level).
struct Stretch {
  size_t on, off;
  double Seconds() const { return double(off - on) / kRate; }
};
std::vector<Stretch> Heard(const wt::Capture& cap, double level = 0.05) {
  std::vector<Stretch> out;
  const size_t w = Ms(5);
  bool inSound = false;
  for (size_t f = 0; f + w <= cap.Frames(); f += w) {
    bool loud = cap.Rms(f, w) > level;
    if (loud && !inSound) out.push_back({f, f + w});
    if (loud) out.back().off = f + w;
    inSound = loud;
  }
  return out;
}

std::string Describe(const std::vector<Stretch>& s) {
  std::string out;
  for (auto& x : s) out += "[" + std::to_string(x.on * 1000 / kRate) + "ms+" + std::to_string(x.Seconds()) + "s] ";
  return out;
}

int LoadSample(SoundSystem& s, const std::vector<uint8_t>& ogg) {
  return s.LoadSampleMemory(ogg.data(), DWORD(ogg.size()), 0);
}
int LoadStream(SoundSystem& s, const std::vector<uint8_t>& ogg) {
  return s.LoadStreamMemory(ogg.data(), DWORD(ogg.size()), 0);
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sound = new SoundSystem;
    sound->Init(nullptr);
    ASSERT_EQ(sound->enabled, 1);
    ASSERT_NE(BassModule, nullptr);
    sound->SetStreamVolume(100);
    sound->SetSampleVolume(100);
    Sleep(100);
    wt::MarkCapture();
  }
  void TearDown() override {
    sound->Shutdown();
    delete sound;
  }
  SoundSystem* sound = nullptr;
};

}  // namespace

TEST_F(SoundTest, SamplePlaysOnceAtTheLevelItsVolumesGive) {
  // master, global sample volume, the sample's default volume
  const int cases[][3] = {{100, 100, 100}, {50, 100, 100}, {100, 40, 100}, {100, 100, 30}, {80, 50, 60}};
  int idx = LoadSample(*sound, Tone(440, 0.4));
  ASSERT_EQ(SampleList[idx].loaded, 1);
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "volumes " << c[0] << " " << c[1] << " " << c[2]);
    sound->SetVolume(c[0]);
    sound->SetSampleVolume(c[1]);
    sound->SetSampleDefaults(idx, -1, c[2], 0);
    wt::MarkCapture();
    sound->PlaySample(idx, 0);
    Sleep(900);
    wt::Capture cap = wt::ReadCapture();
    auto heard = Heard(cap, 0.01);
    ASSERT_EQ(heard.size(), 1u) << Describe(heard) << " of " << cap.Frames() << " frames";
    EXPECT_NEAR(heard[0].Seconds(), 0.4, 0.02);
    double expect = kToneRms * c[0] * c[1] * c[2] / 1e6;
    EXPECT_NEAR(cap.Rms(heard[0].on + Ms(50), Ms(300)), expect, expect * 0.04 + 0.002);
    EXPECT_NEAR(cap.ZeroCrossingHz(heard[0].on + Ms(50), Ms(300)), 440, 4);
  }
}
