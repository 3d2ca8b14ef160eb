// Fuzzes the localisation text reader with arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "portable/LocalizedText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParseLocalization(reinterpret_cast<const char*>(data), size);
  (void)LocalizedText(u"about");
  return 0;
}
