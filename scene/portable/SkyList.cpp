/*
 * Reads a text or packed list of picture names into one table indexed by set and face. Both
 * readers check the count first, fill a scratch table in list order through kSkyListFaceOrder, and
 * copy it to the caller only once every name has been read.
 */
#include "portable/SkyList.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The next white-space separated token of [*p, end) into out; false when there
// is none or it does not fit.
bool NextToken(const char** p, const char* end, char* out, size_t room) {
  const char* s = *p;
  while (s < end && IsSpace(*s)) ++s;
  size_t n = 0;
  while (s < end && !IsSpace(*s)) {
    // Leaves one byte for the NUL; on refusal *p stays where it was.
    if (n + 1 >= room) return false;
    out[n++] = *s++;
  }
  out[n] = '\0';
  *p = s;
  return n > 0;
}

}  // namespace

bool ParseSkyListText(const char* text, size_t size, SkyListNames* out) {
  if (!text || !out) return false;
  const char* p = text;
  const char* end = text + size;
  char token[kSkyNameSize];
  if (!NextToken(&p, end, token, sizeof token)) return false;
  char* stop = nullptr;
  long count = std::strtol(token, &stop, 10);
  // A number too large for long comes back as the largest long, so the upper limit refuses it too.
  if (*stop != '\0' || count < 0 || count > kMaxSkySets) return false;
  // Static keeps more than 7 KB off the stack, but concurrent calls would share it.
  static SkyListNames parsed;
  parsed = SkyListNames();
  parsed.setCount = int(count);
  for (int s = 0; s < parsed.setCount; ++s)
    for (int k = 0; k < kSkyFaces; ++k)
      if (!NextToken(&p, end, parsed.names[s][kSkyListFaceOrder[k]], kSkyNameSize)) return false;
  *out = parsed;
  return true;
}

bool ParseSkyListPacked(const uint8_t* bytes, size_t size, SkyListNames* out) {
  if (!bytes || !out || size < 4) return false;
  // Low byte first whatever the machine's order; a set top bit makes the count negative, which is
  // refused below.
  int32_t count = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                          uint32_t(bytes[3]) << 24);
  if (count < 0 || count > kMaxSkySets) return false;
  static SkyListNames parsed;
  parsed = SkyListNames();
  parsed.setCount = count;
  size_t at = 4;
  for (int s = 0; s < count; ++s) {
    for (int k = 0; k < kSkyFaces; ++k) {
      const void* nul = at < size ? std::memchr(bytes + at, 0, size - at) : nullptr;
      if (!nul) return false;
      size_t length = static_cast<const uint8_t*>(nul) - (bytes + at);
      if (length >= size_t(kSkyNameSize)) return false;
      std::memcpy(parsed.names[s][kSkyListFaceOrder[k]], bytes + at, length);
      parsed.names[s][kSkyListFaceOrder[k]][length] = '\0';
      at += length + 1;
    }
  }
  *out = parsed;
  return true;
}
