// Arbitrary bytes through the library's loading path: as a sample (decoded at
// once) and as a stream (decoded while it plays), each then mixed briefly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static audio::Engine engine;
  static bool ready = (engine.Init(0), true);
  (void)ready;
  std::vector<uint8_t> copy(data, data + size);  // exact bounds for the sanitizer
  std::vector<int16_t> out(512 * 2);
  uint32_t sample = engine.SampleLoad(true, copy.data(), 0, uint32_t(copy.size()), 1, 0);
  if (sample) {
    uint32_t ch = engine.SampleGetChannel(sample, false);
    engine.ChannelSetAttributes(ch, 100000, 100, 0);
    engine.ChannelPlay(ch, true);
    engine.ChannelSetFlags(ch, 4);
    for (int i = 0; i < 4; ++i) engine.Render(out.data(), 512);
    engine.SampleFree(sample);
  }
  uint32_t stream = engine.StreamCreateFile(true, copy.data(), 0, uint32_t(copy.size()), 0);
  if (stream) {
    engine.ChannelPlay(stream, true);
    engine.ChannelSetFlags(stream, 4);
    for (int i = 0; i < 8; ++i) engine.Render(out.data(), 512);
    engine.StreamFree(stream);
  }
  return 0;
}
