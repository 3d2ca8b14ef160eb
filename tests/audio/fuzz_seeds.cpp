// Writes small Ogg Vorbis files (mono, stereo, six channels, odd rates) as the
// fuzzer's starting corpus.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "ogg_tone.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string dir = argv[1];
  mkdir(dir.c_str(), 0755);
  struct Shape {
    int rate, channels;
  } shapes[] = {{44100, 2}, {22050, 1}, {8000, 6}, {48000, 3}};
  int n = 0;
  for (const Shape& s : shapes) {
    auto data = tone::Encode({{440, 0.05}, {660, 0.03}}, 0.5, s.rate, s.channels);
    std::string path = dir + "/seed" + std::to_string(n++) + ".ogg";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  return 0;
}
