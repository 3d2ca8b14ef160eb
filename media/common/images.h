// Image files of the media: RGBA pictures written as baseline JPEG, uncompressed
// TGA, 24-bit BMP and uncompressed 32-bit DDS (plain and cube maps).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media_gen.h"

namespace media {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Image {
  int width = 0, height = 0;
  std::vector<Rgba> px;  // rows top to bottom
  Image() = default;
  Image(int w, int h, Rgba fill = Rgba()) : width(w), height(h), px(size_t(w) * h, fill) {}
  Rgba& At(int x, int y) { return px[size_t(y) * width + x]; }
  const Rgba& At(int x, int y) const { return px[size_t(y) * width + x]; }
};

Bytes EncodeJpeg(const Image& img, int quality = 90);
// TGA type 2, 24 or 32 bits, bottom-left origin unless topLeft.
Bytes EncodeTga(const Image& img, int bits = 32, bool topLeft = false);
Bytes EncodeBmp24(const Image& img);
// DDS, A8R8G8B8 with no mip levels; a cube map takes six faces (+x -x +y -y +z -z).
Bytes EncodeDds(const Image& img);
Bytes EncodeDdsCube(const std::vector<Image>& faces);

}  // namespace media
