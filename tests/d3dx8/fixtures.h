// Image files written for the tests and the benchmark (no Windows headers).
#pragma once

#include <cstdint>
#include <vector>

#include "portable/image.h"

namespace fx {

using Bytes = std::vector<uint8_t>;
using d3dx8::Image;

// Smooth colour ramps; with alpha, opaque inside a centred disc and clear
// outside (a hard edge), the ramps running on underneath.
Image Pattern(int w, int h, int seed, bool alpha);
// A photo-like picture: smooth shapes plus fine noise (what JPEG media hold).
Image Photo(int w, int h, int seed);

Bytes Jpeg(const Image& image, int quality);
Bytes Png(const Image& image, bool alpha);
// bpp 8 (the image is reduced to a 3-3-2 palette first; *used receives the
// image as the palette shows it), 24 or 32 (32: BI_RGB, the fourth byte unused).
Bytes Bmp(const Image& image, int bpp, bool topDown, Image* used = nullptr);
// type 2 (bpp 16, 24, 32), 3 (grey, bpp 8) or 10 (RLE, bpp 24 or 32).
Bytes Tga(const Image& image, int type, int bpp, bool topOrigin, bool rightToLeft = false);
// One face or six (a cube map), each with mipLevels levels, in format (the
// uncompressed layouts of d3dx8::Pack, or DXT1..DXT5).
Bytes Dds(const std::vector<Image>& faces, uint32_t format, int mipLevels);

// Mean and largest absolute channel difference; channels selects r, g, b, a by bit.
struct Diff {
  double mean = 0;
  int max = 0;
};
Diff Compare(const Image& a, const Image& b, unsigned channels = 0xF);

}  // namespace fx
