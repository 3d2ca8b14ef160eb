// Ogg Vorbis decoding from memory into interleaved float frames of one or two
// channels (more channels are folded down to stereo).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace audio {

class OggDecoder {
 public:
  OggDecoder();
  ~OggDecoder();
  OggDecoder(const OggDecoder&) = delete;
  OggDecoder& operator=(const OggDecoder&) = delete;

  // Opens the data (not copied: it must stay valid while the decoder lives).
  // False when it is not a usable Ogg Vorbis stream.
  bool Open(const uint8_t* data, size_t size);
  int Rate() const { return rate_; }
  // 1 or 2: the channel count of the frames that Read returns.
  int Channels() const { return outChannels_; }
  // Reads up to `frames` frames into `out`; returns the number read, 0 at the end
  // of the data (or at the first undecodable part).
  int Read(float* out, int frames);
  // The same as 16-bit frames.
  int Read16(int16_t* out, int frames);
  // Back to the first frame.
  bool Rewind();

 private:
  struct State;
  bool Reopen();
  std::vector<float> scratch_;
  std::unique_ptr<State> st_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  int rate_ = 0;
  int outChannels_ = 0;
  bool failed_ = false;
};

// Decoded sound held in memory: 16-bit interleaved frames of one or two channels.
struct DecodedSound {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> pcm;
  size_t Frames() const { return channels ? pcm.size() / channels : 0; }
};

// Decodes a whole Ogg Vorbis file; false when the data is refused or the result
// would exceed maxBytes of PCM.
bool DecodeOgg(const uint8_t* data, size_t size, bool mono, DecodedSound* out,
               size_t maxBytes = size_t(512) << 20);

}  // namespace audio
