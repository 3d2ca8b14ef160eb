// Fuzz target: the clip reader and the key-pair lookup. The first byte is the
// model's bone count, the rest the clip file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "portable/ModelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int bones = data[0] % 32;
  std::vector<uint8_t> bytes(data + 1, data + size);
  AnimationClip clip;
  if (!ReadClipFile(bytes.data(), bytes.size(), bones, &clip)) return 0;
  const float times[] = {0.f, float(clip.duration) / 2, float(clip.duration), float(clip.duration) * 3, -1.f,
                         NAN, INFINITY};
  for (const BoneTrack& track : clip.tracks) {
    for (float time : times) {
      int k;
      float t;
      FindKeyPair(track, time, clip.keyStep, &k, &t);
      if (k < 0 || k + 1 >= track.posCount) __builtin_trap();
    }
  }
  return 0;
}
