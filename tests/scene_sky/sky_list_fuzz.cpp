// Fuzzes the sky box's list readers, text and packed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "portable/SkyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so a refused input may leave an earlier list's names here; the checks below therefore
  // run only after a successful parse.
  static SkyListNames names;
  if (size == 0) return 0;
  // The first byte's low bit picks the reader, odd for packed; only the bytes after it are parsed.
  bool ok = data[0] & 1 ? ParseSkyListPacked(data + 1, size - 1, &names)
                        : ParseSkyListText(reinterpret_cast<const char*>(data + 1), size - 1, &names);
  if (ok) {
    if (names.setCount < 0 || names.setCount > kMaxSkySets) __builtin_trap();
    for (int s = 0; s < names.setCount; ++s)
      for (int f = 0; f < kSkyFaces; ++f)
        if (std::memchr(names.names[s][f], 0, kSkyNameSize) == nullptr) __builtin_trap();
  }
  return 0;
}
