// Fuzzes the billboard readers: the packed file and the text list.
#include <cstddef>
#include <cstdint>

#include "portable/BillboardData.h"

// Bit 0 of the first byte picks the packed or text reader for the remaining bytes, a successful
// read that overfills the table traps, and bit 1 picks the type for the vertex fill.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    if (ReadBillboardFile(data + 1, size - 1) == 0 && BillboardCount > kMaxBillboards) __builtin_trap();
  } else {
    if (ReadBillboardText(reinterpret_cast<const char*>(data + 1), size - 1) == 0 && BillboardCount > kMaxBillboards)
      __builtin_trap();
  }
  static BillboardVertex out[600];
  static const BillboardCorner corners[6] = {};
  FillBillboardVertices(data[0] >> 1 & 1, corners, out, 600);
  return 0;
}
