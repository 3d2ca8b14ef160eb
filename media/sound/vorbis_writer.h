// Ogg Vorbis encoding of generated sound (44.1 kHz float frames).
#pragma once

#include <cstdint>
#include <vector>

#include "common/media_gen.h"

namespace media {
namespace sound {

constexpr int kRate = 44100;

// Planar float channels of equal length, samples in -1..1.
struct Pcm {
  std::vector<std::vector<float>> ch;
  size_t Frames() const { return ch.empty() ? 0 : ch[0].size(); }
};

// Encodes with the VBR quality (-0.1..1) under a fixed stream serial number,
// so that the same samples always give the same bytes.
Bytes EncodeVorbis(const Pcm& pcm, float quality, uint32_t serial);

}  // namespace sound
}  // namespace media
