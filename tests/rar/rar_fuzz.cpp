// Fuzzes the extractor. The first byte picks the shape of the input: an
// archive as it stands, or a packed stream wrapped into a one-file archive
// (next four bytes: declared size) so that mutations reach the decoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RarArchive.h"
#include "RarCrc.h"

namespace {

void Try(const uint8_t* data, size_t size, const char* name) {
  MemoryFile view{data, static_cast<uint32_t>(size), 0};
  void* out = nullptr;
  uint32_t n = 0;
  if (ExtractArchiveEntry(&out, &n, name, &view, "")) {
    volatile uint8_t sink = n ? static_cast<uint8_t*>(out)[n - 1] : 0;
    (void)sink;
    std::free(out);
  } else if (out || n) {
    std::abort();
  }
}

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  if ((data[0] & 1) == 0) {
    for (const char* name : {"a", "Data\\b.bin", "c.raw"}) Try(data + 1, size - 1, name);
    return 0;
  }
  if (size < 5) return 0;
  uint32_t unp;
  std::memcpy(&unp, data + 1, 4);
  unp &= (1u << 22) - 1;
  const uint8_t* packed = data + 5;
  size_t packSize = size - 5;
  std::vector<uint8_t> a = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  size_t at = a.size();
  Put16(a, 0);
  a.push_back(0x73);
  Put16(a, 0);
  Put16(a, 13);
  Put16(a, 0);
  Put32(a, 0);
  uint32_t crc = rar::Crc32(0, &a[at + 2], 11) & 0xFFFF;
  a[at] = static_cast<uint8_t>(crc);
  a[at + 1] = static_cast<uint8_t>(crc >> 8);
  at = a.size();
  Put16(a, 0);
  a.push_back(0x74);
  Put16(a, 0x8080);
  Put16(a, 33);
  Put32(a, static_cast<uint32_t>(packSize));
  Put32(a, unp);
  a.push_back(2);
  Put32(a, 0);  // CRC: a mismatch is expected; the decoder is what is under test
  Put32(a, 0);
  a.push_back(20);
  a.push_back(0x33);
  Put16(a, 1);
  Put32(a, 0x20);
  a.push_back('x');
  crc = rar::Crc32(0, &a[at + 2], 31) & 0xFFFF;
  a[at] = static_cast<uint8_t>(crc);
  a[at + 1] = static_cast<uint8_t>(crc >> 8);
  a.insert(a.end(), packed, packed + packSize);
  Try(a.data(), a.size(), "x");
  return 0;
}
