// Test sounds: tones encoded as Ogg Vorbis in memory.
#pragma once

#include <cstdint>
#include <vector>

namespace tone {

struct Part {
  double hz;
  double seconds;
};

// Sine tones of the given amplitude one after another, in an Ogg Vorbis file.
std::vector<uint8_t> Encode(const std::vector<Part>& parts, double amplitude, int rate = 44100, int channels = 2);

}  // namespace tone
