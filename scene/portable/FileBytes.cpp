/*
 * Reads to the end of the stream into a doubling buffer, so the file's length need not be known
 * beforehand.
 */
#include "portable/FileBytes.h"

#include <cstdio>
#include <cstdlib>

uint8_t* ReadWholeFile(const char* path, size_t* size) {
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return nullptr;
  uint8_t* data = nullptr;
  size_t used = 0, room = 0;
  for (;;) {
    if (used == room) {
      room = room ? room * 2 : 4096;
      uint8_t* grown = static_cast<uint8_t*>(std::realloc(data, room));
      if (!grown) {
        std::free(data);
        std::fclose(f);
        return nullptr;
      }
      data = grown;
    }
    size_t n = std::fread(data + used, 1, room - used, f);
    used += n;
    if (n == 0) break;
  }
  // A read of 0 bytes ends the loop at the end of the file and on an error alike; only ferror
  // tells them apart. An empty file gives a non-null block with size 0.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    std::free(data);
    return nullptr;
  }
  *size = used;
  return data;
}
