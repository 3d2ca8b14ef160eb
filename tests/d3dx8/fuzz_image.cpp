// libFuzzer target: image decoding and the conversions run on what it yields.
#include <cstddef>
#include <cstdint>

#include "portable/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  d3dx8::DecodeLimits limits;
  // Bounds the time and memory a single input can take.
  limits.maxPixels = 1 << 20;
  limits.maxDimension = 4096;
  d3dx8::DecodedFile file;
  if (!d3dx8::DecodeImage(data, size, &file, nullptr, limits)) return 0;
  const d3dx8::Image& top = file.faces[0];
  // The conversions run on small pictures only: 64 x 64 passes, 65 x 64 does not.
  if (uint64_t(top.width) * uint64_t(top.height) > 4096) return 0;
  d3dx8::Image mip = d3dx8::NextMipLevel(d3dx8::Resample(top, 7, 5));
  // Exactly the packed size, so that AddressSanitizer, when built in, catches a write past the
  // end.
  std::vector<uint8_t> out(d3dx8::PackedRowBytes(d3dx8::kFormatDxt5, top.width) *
                           size_t(d3dx8::PackedRows(d3dx8::kFormatDxt5, top.height)));
  d3dx8::Pack(top, d3dx8::kFormatDxt5, out.data(), d3dx8::PackedRowBytes(d3dx8::kFormatDxt5, top.width));
  return 0;
}
