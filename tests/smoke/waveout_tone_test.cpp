// A tone played through waveOut reaches the default device, and the capture
// shows it at its level, pitch and length.
#include <windows.h>
#include <mmsystem.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "wine_test.h"

// Synthesises one second of a stereo 16-bit sine, plays it as a single buffer and measures the
// captured output. The first and last frames above a level of 0.1 bound the tone, and their
// distance gives its length. Level and pitch are taken from a window inside those bounds.
TEST(WaveOut, ToneIsCapturedWithLevelPitchAndLength) {
  const int rate = 44100, frames = rate;  // one second
  const double amp = 0.5, hz = 440.0;
  std::vector<int16_t> pcm(frames * 2);
  for (int i = 0; i < frames; ++i)
    pcm[i * 2] = pcm[i * 2 + 1] = int16_t(std::lround(amp * 32767 * std::sin(2 * M_PI * hz * i / rate)));

  WAVEFORMATEX fmt = {};
  fmt.wFormatTag = WAVE_FORMAT_PCM;
  fmt.nChannels = 2;
  fmt.nSamplesPerSec = rate;
  fmt.wBitsPerSample = 16;
  fmt.nBlockAlign = 4;
  fmt.nAvgBytesPerSec = rate * 4;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &fmt, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  WAVEHDR hdr = {};
  hdr.lpData = reinterpret_cast<LPSTR>(pcm.data());
  // The length is in bytes: 44100 frames of 2 samples of 2 bytes make 176400.
  hdr.dwBufferLength = DWORD(pcm.size() * 2);
  ASSERT_EQ(waveOutPrepareHeader(out, &hdr, sizeof hdr), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(out, &hdr, sizeof hdr), MMSYSERR_NOERROR);
  // The device uses hdr and pcm until WHDR_DONE is set; unpreparing the header earlier fails with
  // WAVERR_STILLPLAYING.
  ASSERT_TRUE(wt::WaitFor([&] { return (hdr.dwFlags & WHDR_DONE) != 0; }, 10000));
  Sleep(300);
  waveOutUnprepareHeader(out, &hdr, sizeof hdr);
  waveOutClose(out);

  wt::Capture cap = wt::ReadCapture();
  size_t on = cap.FirstAbove(0.1);
  size_t off = cap.LastAbove(0.1);
  ASSERT_NE(on, wt::Capture::npos) << "nothing captured (" << cap.Frames() << " frames)";
  EXPECT_NEAR(double(off - on) / rate, 1.0, 0.02);
  // A sine's RMS is its peak over the root of 2, here about 0.354.
  EXPECT_NEAR(cap.Rms(on + 1000, rate / 2), amp / std::sqrt(2.0), 0.02);
  EXPECT_NEAR(cap.ZeroCrossingHz(on + 1000, rate / 2), hz, 3.0);
}
