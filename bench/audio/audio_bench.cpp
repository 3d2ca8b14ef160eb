// Mixer processor time per second of audio with the saver's load (two streams
// and seven samples, all sounding at once), and decoding speed of the same
// files beside Debian's oggdec.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine.h"
#include "ogg_decoder.h"
#include "ogg_tone.h"

namespace {

double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double ChildSeconds() {
  rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// Music-like content: a melody of changing notes over a held chord.
std::vector<uint8_t> Music(double seconds, int rate, int channels, int seed) {
  std::vector<tone::Part> parts;
  const double notes[] = {220, 247, 262, 294, 330, 349, 392, 440, 494, 523};
  for (double t = 0; t < seconds; t += 0.125) parts.push_back({notes[(seed * 7 + int(t * 8) * 3) % 10], 0.125});
  return tone::Encode(parts, 0.4, rate, channels);
}

std::string g_dir;

std::string Write(const std::string& name, const std::vector<uint8_t>& data) {
  std::string path = g_dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  return path;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/tarnvel-audio-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_dir = tmpl;

  // The saver's load: an intro and a looping music stream, an ambient loop and
  // six cues (mono and stereo, two rates).
  std::vector<std::vector<uint8_t>> streams = {Music(60, 44100, 2, 1), Music(90, 44100, 2, 2)};
  std::vector<std::vector<uint8_t>> samples = {Music(20, 44100, 2, 3), Music(1.5, 22050, 1, 4),
                                               Music(1.2, 22050, 1, 5), Music(2.0, 44100, 1, 6),
                                               Music(1.0, 44100, 2, 7), Music(1.8, 22050, 1, 8),
                                               Music(2.5, 44100, 2, 9)};
  double audioSeconds = 60 + 90 + 20 + 1.5 + 1.2 + 2.0 + 1.0 + 1.8 + 2.5;

  audio::Engine e;
  e.Init(4);
  std::vector<uint32_t> chans;
  for (auto& s : streams) chans.push_back(e.StreamCreateFile(true, s.data(), 0, uint32_t(s.size()), 0));
  for (auto& s : samples) {
    uint32_t h = e.SampleLoad(true, s.data(), 0, uint32_t(s.size()), 1, 0);
    chans.push_back(e.SampleGetChannel(h, false));
  }
  for (uint32_t c : chans) {
    e.ChannelPlay(c, true);
    e.ChannelSetFlags(c, audio::kSampleLoop);
  }
  const int block = 441, seconds = 60;
  std::vector<int16_t> out(block * 2);
  double t0 = ThreadSeconds();
  for (int b = 0; b < seconds * 100; ++b) e.Render(out.data(), block);
  double mixCpu = ThreadSeconds() - t0;
  std::printf("mixer: %d s of audio with 2 streams and 7 samples all sounding: %.3f s processor time = %.2f %% of one core\n",
              seconds, mixCpu, mixCpu / seconds * 100.0);

  // Decoding the same files: ours (whole files, as sample loads and as streams
  // read to the end) and oggdec to /dev/null.
  std::vector<std::string> paths;
  int n = 0;
  for (auto& s : streams) paths.push_back(Write("s" + std::to_string(n++) + ".ogg", s));
  for (auto& s : samples) paths.push_back(Write("s" + std::to_string(n++) + ".ogg", s));
  double best = 1e9;
  for (int rep = 0; rep < 3; ++rep) {
    double d0 = ThreadSeconds();
    for (auto& s : samples) {
      audio::DecodedSound pcm;
      audio::DecodeOgg(s.data(), s.size(), false, &pcm);
    }
    for (auto& s : streams) {
      audio::OggDecoder dec;
      dec.Open(s.data(), s.size());
      std::vector<float> buf(4096 * 2);
      while (dec.Read(buf.data(), 4096) > 0) {
      }
    }
    best = std::min(best, ThreadSeconds() - d0);
  }
  double oggdecBest = 1e9;
  for (int rep = 0; rep < 3; ++rep) {
    double c0 = ChildSeconds();
    for (auto& p : paths) {
      std::string cmd = "oggdec -Q -o /dev/null '" + p + "'";
      if (std::system(cmd.c_str()) != 0) {
        std::printf("oggdec failed (is vorbis-tools installed?)\n");
        oggdecBest = 0;
        break;
      }
    }
    if (oggdecBest == 0) break;
    oggdecBest = std::min(oggdecBest, ChildSeconds() - c0);
  }
  std::printf("decoding %.1f s of audio in %zu files: ours %.3f s (%.0fx real time), oggdec %.3f s (%.0fx real time)\n",
              audioSeconds, paths.size(), best, audioSeconds / best, oggdecBest,
              oggdecBest > 0 ? audioSeconds / oggdecBest : 0.0);
  for (auto& p : paths) unlink(p.c_str());
  rmdir(g_dir.c_str());
  return 0;
}
