/*
 * Encodes RGBA pictures as JPEG, TGA, BMP or DDS and returns the file's bytes in memory. JPEG goes
 * through libjpeg; the other encoders write a fixed header and then the raw pixels in blue, green,
 * red order. Image keeps its rows top to bottom, so each encoder must walk them in the order its
 * format expects.
 */
#include "images.h"
#include "little_endian.h"

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace media {

Bytes EncodeJpeg(const Image& img, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The standard libjpeg error handler prints a message and exits the process, so no error return
  // is checked here.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // With a null buffer libjpeg allocates the output itself and leaves it to the caller to free.
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = img.width;
  c.image_height = img.height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that must be set first; quality then adjusts the
  // default tables.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  // JPEG has no alpha, so each scanline is repacked as RGB triples and the alpha is dropped.
  std::vector<uint8_t> row(size_t(img.width) * 3);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < img.width; ++x) {
      const Rgba& p = img.At(x, c.next_scanline);
      row[x * 3] = p.r;
      row[x * 3 + 1] = p.g;
      row[x * 3 + 2] = p.b;
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  // Finishing flushes the last data and sets out and outSize, so the copy has to come after it and
  // before the free.
  jpeg_finish_compress(&c);
  Bytes b(out, out + outSize);
  jpeg_destroy_compress(&c);
  std::free(out);
  return b;
}

Bytes EncodeTga(const Image& img, int bits, bool topLeft) {
  Bytes b;
  b.push_back(0);  // id length
  b.push_back(0);  // no colour map
  b.push_back(2);  // uncompressed true colour
  for (int i = 0; i < 5; ++i) b.push_back(0);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, img.width);
  Put16(b, img.height);
  b.push_back(uint8_t(bits));
  // The low bits give the number of alpha bits and 0x20 marks a top-left origin. The flag must
  // agree with the row order below, or the picture appears upside down.
  b.push_back(uint8_t((bits == 32 ? 8 : 0) | (topLeft ? 0x20 : 0)));
  for (int row = 0; row < img.height; ++row) {
    int y = topLeft ? row : img.height - 1 - row;
    for (int x = 0; x < img.width; ++x) {
      const Rgba& p = img.At(x, y);
      b.push_back(p.b);
      b.push_back(p.g);
      b.push_back(p.r);
      if (bits == 32) b.push_back(p.a);
    }
  }
  return b;
}

Bytes EncodeBmp24(const Image& img) {
  // Rows are padded to a multiple of four bytes: 155 pixels take 465 bytes, stored as 468.
  const uint32_t stride = (uint32_t(img.width) * 3 + 3) & ~3u;
  const uint32_t dataSize = stride * img.height;
  Bytes b;
  b.push_back('B');
  b.push_back('M');
  // Pixels begin at 54, after the 14-byte file header and the 40-byte info header.
  Put32(b, 54 + dataSize);
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, img.width);
  Put32(b, img.height);
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);
  Put32(b, dataSize);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, 0);
  Put32(b, 0);
  // A positive height in the header means that the bottom row comes first.
  for (int y = img.height - 1; y >= 0; --y) {
    for (int x = 0; x < img.width; ++x) {
      const Rgba& p = img.At(x, y);
      b.push_back(p.b);
      b.push_back(p.g);
      b.push_back(p.r);
    }
    for (uint32_t pad = img.width * 3; pad < stride; ++pad) b.push_back(0);
  }
  return b;
}

namespace {
// Builds the 4-byte magic and the 124-byte header, 128 bytes in all, that must stand before the
// pixels.
Bytes DdsHeader(int w, int h, bool cube) {
  Bytes b = {'D', 'D', 'S', ' '};
  Put32(b, 124);
  Put32(b, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
  Put32(b, h);
  Put32(b, w);
  Put32(b, w * 4);
  Put32(b, 0);  // depth
  Put32(b, 0);  // mip count
  for (int i = 0; i < 11; ++i) Put32(b, 0);
  Put32(b, 32);    // pixel format size
  Put32(b, 0x41);  // RGB | alpha pixels
  Put32(b, 0);
  Put32(b, 32);
  // Masks for red, green, blue and alpha in a little-endian 32-bit pixel, which is why DdsPixels
  // writes the bytes as B, G, R, A.
  Put32(b, 0x00FF0000);
  Put32(b, 0x0000FF00);
  Put32(b, 0x000000FF);
  Put32(b, 0xFF000000);
  Put32(b, 0x1000 | (cube ? 0x8 : 0));  // texture | complex
  Put32(b, cube ? 0xFE00 : 0);          // cube map with all six faces
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  return b;
}
void DdsPixels(Bytes& b, const Image& img) {
  for (const Rgba& p : img.px) {
    b.push_back(p.b);
    b.push_back(p.g);
    b.push_back(p.r);
    b.push_back(p.a);
  }
}
}  // namespace

Bytes EncodeDds(const Image& img) {
  Bytes b = DdsHeader(img.width, img.height, false);
  DdsPixels(b, img);
  return b;
}

Bytes EncodeDdsCube(const std::vector<Image>& faces) {
  if (faces.size() != 6) {
    std::fprintf(stderr, "tarnvel-media: a cube map needs six faces\n");
    std::exit(1);
  }
  Bytes b = DdsHeader(faces[0].width, faces[0].height, true);
  // Faces follow one another without separators, so each must have the size of the first, the only
  // one the header records.
  for (const Image& f : faces) DdsPixels(b, f);
  return b;
}

}  // namespace media
