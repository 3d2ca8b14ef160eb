/*
 * Makes test pictures in memory, encodes them as JPEG, PNG, BMP, TGA or DDS bytes, and measures
 * how far a decoded picture is from the expected one. Pattern gives the base picture and Photo
 * adds noise to it; an encoder takes such an Image, four bytes RGBA per pixel, and returns the
 * whole file as a byte vector. JPEG and PNG go through their libraries, while the other three are
 * laid out field by field here.
 */
#include "fixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "common/little_endian.h"

namespace fx {

using media::Put16;
using media::Put32;

Image Pattern(int w, int h, int seed, bool alpha) {
  Image img;
  img.width = w;
  img.height = h;
  img.rgba.resize(size_t(w) * h * 4);
  double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, radius = std::min(w, h) * 0.35;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.Row(y) + x * 4;
      // A side of one pixel would divide by zero, so it gets a middle value. Otherwise the ramp
      // spans the full range: with w 37, x 18 gives 127 and x 36 gives 255.
      p[0] = uint8_t(w > 1 ? x * 255 / (w - 1) : 128);
      p[1] = uint8_t(h > 1 ? y * 255 / (h - 1) : 128);
      p[2] = uint8_t(127.5 + 127.5 * std::sin((x + 2 * y) * 0.05 + seed));
      bool inside = std::hypot(x - cx, y - cy) <= radius;
      p[3] = alpha ? (inside ? 255 : 0) : 255;
    }
  return img;
}

Image Photo(int w, int h, int seed) {
  Image img = Pattern(w, h, seed, false);
  // State of a xorshift generator, so a seed repeats its noise. Each colour byte moves by -12 to
  // 12 and is clamped, since 250 + 12 would wrap to 6 in a byte; alpha keeps the 255 from Pattern.
  uint32_t s = 2463534242u + uint32_t(seed);
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      s ^= s << 13, s ^= s >> 17, s ^= s << 5;
      int v = img.rgba[i + c] + int(s % 25) - 12;
      img.rgba[i + c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  return img;
}

Bytes Jpeg(const Image& image, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer, the library allocates with malloc and may replace the block as it
  // grows. mem and size are final only after jpeg_finish_compress, and freeing mem is left to this
  // function.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(image.width);
  c.image_height = JDIMENSION(image.height);
  c.input_components = 4;
  c.in_color_space = JCS_EXT_RGBA;
  // Chooses its defaults from in_color_space, so the input format must be set before this call and
  // the quality after it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(image.Row(int(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(mem, mem + size);
  std::free(mem);
  return out;
}

Bytes Png(const Image& image, bool alpha) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGBA;
  Image src = image;
  if (!alpha) {
    // Written as RGB.
    png.format = PNG_FORMAT_RGB;
    src.rgba.clear();
    for (size_t i = 0; i < image.rgba.size(); i += 4) src.rgba.insert(src.rgba.end(), &image.rgba[i], &image.rgba[i] + 3);
  }
  png_alloc_size_t size = 0;
  // A null buffer only asks for the size; the second call writes. Row stride 0 means rows without
  // gaps, true of both the RGBA and the RGB pixels.
  png_image_write_to_memory(&png, nullptr, &size, 0, src.rgba.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&png, out.data(), &size, 0, src.rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

Bytes Bmp(const Image& image, int bpp, bool topDown, Image* used) {
  const int w = image.width, h = image.height;
  // Rows are padded to four bytes: 37 pixels at 24 bpp take 111 bytes, stored as 112.
  const uint32_t stride = (uint32_t(w) * bpp / 8 + 3) & ~3u;
  const uint32_t palette = bpp == 8 ? 256 * 4 : 0;
  const uint32_t offBits = 14 + 40 + palette;
  Bytes b;
  b.push_back('B');
  b.push_back('M');
  Put32(b, offBits + stride * h);
  Put32(b, 0);
  Put32(b, offBits);
  Put32(b, 40);
  Put32(b, uint32_t(w));
  Put32(b, uint32_t(topDown ? -h : h));
  Put16(b, 1);
  Put16(b, uint32_t(bpp));
  Put32(b, 0);
  Put32(b, stride * h);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, bpp == 8 ? 256 : 0);
  Put32(b, 0);
  if (bpp == 8)
    for (int i = 0; i < 256; ++i) {
      // Entries are blue, green, red. The index holds red in its top three bits, green in the next
      // three and blue in the low two, as the pixel loop below builds it.
      b.push_back(uint8_t((i & 3) * 255 / 3));
      b.push_back(uint8_t(((i >> 2) & 7) * 255 / 7));
      b.push_back(uint8_t((i >> 5) * 255 / 7));
      b.push_back(0);
    }
  if (used) *used = image;
  for (int row = 0; row < h; ++row) {
    int y = topDown ? row : h - 1 - row;
    size_t start = b.size();
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = image.Row(y) + x * 4;
      if (bpp == 8) {
        // Rounds to the nearest level: red 128 gives (896 + 127) / 255 = 4, which the palette
        // shows as 4 * 255 / 7 = 145. used gets that same value, so a reader can be held to an
        // exact match.
        int r = (p[0] * 7 + 127) / 255, g = (p[1] * 7 + 127) / 255, bl = (p[2] * 3 + 127) / 255;
        b.push_back(uint8_t(r << 5 | g << 2 | bl));
        if (used) {
          uint8_t* q = used->Row(y) + x * 4;
          q[0] = uint8_t(r * 255 / 7), q[1] = uint8_t(g * 255 / 7), q[2] = uint8_t(bl * 255 / 3), q[3] = 255;
        }
      } else {
        b.push_back(p[2]);
        b.push_back(p[1]);
        b.push_back(p[0]);
        if (bpp == 32) b.push_back(0x5A);  // ignored by BI_RGB readers
      }
    }
    while (b.size() - start < stride) b.push_back(0);
  }
  if (used && bpp != 8)
    for (size_t i = 3; i < used->rgba.size(); i += 4) used->rgba[i] = 255;
  return b;
}

Bytes Tga(const Image& image, int type, int bpp, bool topOrigin, bool rightToLeft) {
  const int w = image.width, h = image.height;
  Bytes b;
  b.push_back(3);  // id length
  b.push_back(0);
  b.push_back(uint8_t(type));
  for (int i = 0; i < 5; ++i) b.push_back(0);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, uint32_t(w));
  Put16(b, uint32_t(h));
  b.push_back(uint8_t(bpp));
  uint8_t alphaBits = bpp == 32 ? 8 : bpp == 16 ? 1 : 0;
  b.push_back(uint8_t(alphaBits | (rightToLeft ? 0x10 : 0) | (topOrigin ? 0x20 : 0)));
  b.insert(b.end(), {'i', 'd', '!'});
  // Encodes the pixel at file position fx, fy and returns its byte count. out needs room for four
  // bytes even at 24 bpp, where the fourth is written but not counted.
  auto pixel = [&](int fx, int fy, uint8_t* out) -> int {
    int x = rightToLeft ? w - 1 - fx : fx;
    int y = topOrigin ? fy : h - 1 - fy;
    const uint8_t* p = image.Row(y) + x * 4;
    if (type == 3) {
      out[0] = p[0];
      return 1;
    }
    if (bpp == 16) {
      uint32_t v = (p[3] >= 128 ? 0x8000u : 0) | uint32_t(p[0] >> 3) << 10 | uint32_t(p[1] >> 3) << 5 | (p[2] >> 3);
      out[0] = uint8_t(v), out[1] = uint8_t(v >> 8);
      return 2;
    }
    out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = p[3];
    return bpp / 8;
  };
  for (int fy = 0; fy < h; ++fy) {
    int fx = 0;
    while (fx < w) {
      uint8_t px[4];
      int n = pixel(fx, fy, px);
      if (type != 10) {
        b.insert(b.end(), px, px + n);
        ++fx;
        continue;
      }
      // Runs of equal pixels as RLE packets, the rest as raw packets (within a row).
      int run = 1;
      // Only n bytes are compared, so at 24 bpp a change in alpha alone does not end a run. A run
      // stops at 128 because the packet's seven count bits hold the length minus one.
      uint8_t next[4];
      while (fx + run < w && run < 128 && (pixel(fx + run, fy, next), std::memcmp(next, px, size_t(n)) == 0)) ++run;
      if (run > 1) {
        b.push_back(uint8_t(0x80 | (run - 1)));
        b.insert(b.end(), px, px + n);
        fx += run;
        continue;
      }
      // The pixel at fx differs from the next or ends the row, so it opens a raw packet, which
      // stops before two equal pixels. A B C C C becomes 01 A B, then 82 C.
      int raw = 1;
      while (fx + raw < w && raw < 128) {
        uint8_t a[4], c[4];
        pixel(fx + raw, fy, a);
        if (fx + raw + 1 < w && (pixel(fx + raw + 1, fy, c), std::memcmp(a, c, size_t(n)) == 0)) break;
        ++raw;
      }
      b.push_back(uint8_t(raw - 1));
      for (int k = 0; k < raw; ++k) {
        pixel(fx + k, fy, px);
        b.insert(b.end(), px, px + n);
      }
      fx += raw;
    }
  }
  return b;
}

Bytes Dds(const std::vector<Image>& faces, uint32_t format, int mipLevels) {
  const Image& top = faces[0];
  Bytes b = {'D', 'D', 'S', ' '};
  bool dxt = d3dx8::IsDxt(format);
  Put32(b, 124);
  Put32(b, 0x1 | 0x2 | 0x4 | 0x1000 | (mipLevels > 1 ? 0x20000 : 0) | (dxt ? 0x80000 : 0x8));
  Put32(b, uint32_t(top.height));
  Put32(b, uint32_t(top.width));
  // DXT files record the size of the whole top level here, the others that of one row; the flags
  // above say which.
  Put32(b, uint32_t(dxt ? d3dx8::PackedRowBytes(format, top.width) * d3dx8::PackedRows(format, top.height)
                        : d3dx8::PackedRowBytes(format, top.width)));
  Put32(b, 0);
  Put32(b, uint32_t(mipLevels));
  for (int i = 0; i < 11; ++i) Put32(b, 0);
  // Pixel format.
  Put32(b, 32);
  struct Masks {
    uint32_t bits, r, g, bl, a;
  } m = {32, 0xFF0000, 0xFF00, 0xFF, 0};
  switch (format) {
    case d3dx8::kFormatA8R8G8B8: m.a = 0xFF000000u; break;
    case d3dx8::kFormatX8R8G8B8: break;
    case d3dx8::kFormatR5G6B5: m = {16, 0xF800, 0x7E0, 0x1F, 0}; break;
    case d3dx8::kFormatX1R5G5B5: m = {16, 0x7C00, 0x3E0, 0x1F, 0}; break;
    case d3dx8::kFormatA1R5G5B5: m = {16, 0x7C00, 0x3E0, 0x1F, 0x8000}; break;
    case d3dx8::kFormatA4R4G4B4: m = {16, 0xF00, 0xF0, 0xF, 0xF000}; break;
    default: break;
  }
  if (dxt) {
    Put32(b, 0x4);
    Put32(b, format);
    for (int i = 0; i < 5; ++i) Put32(b, 0);
  } else {
    Put32(b, 0x40 | (m.a ? 0x1 : 0));
    Put32(b, 0);
    Put32(b, m.bits);
    Put32(b, m.r);
    Put32(b, m.g);
    Put32(b, m.bl);
    Put32(b, m.a);
  }
  bool cube = faces.size() == 6;
  Put32(b, 0x1000 | (mipLevels > 1 ? 0x400008 : 0) | (cube ? 0x8 : 0));
  // 0xFE00 is the cube map flag 0x200 plus the six face bits 0xFC00.
  Put32(b, cube ? 0xFE00 : 0);
  for (int i = 0; i < 3; ++i) Put32(b, 0);
  for (const Image& face : faces) {
    // A face is followed by its whole mip chain before the next face starts. Each level is
    // filtered from the one before it, as in 12 x 10, 6 x 5, 3 x 2.
    Image level = face;
    for (int l = 0; l < mipLevels; ++l) {
      if (l) level = d3dx8::NextMipLevel(level);
      size_t row = d3dx8::PackedRowBytes(format, level.width);
      size_t start = b.size();
      b.resize(start + row * size_t(d3dx8::PackedRows(format, level.height)));
      // The pointer is taken after the resize, which may move the buffer.
      d3dx8::Pack(level, format, b.data() + start, row);
    }
  }
  return b;
}

Diff Compare(const Image& a, const Image& b, unsigned channels) {
  Diff d;
  if (a.width != b.width || a.height != b.height) {
    // Larger than the 255 two bytes can differ by, so a size mismatch stands out from a pixel
    // difference.
    d.mean = d.max = 9999;
    return d;
  }
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) {
    // Bit 0 is red and bit 3 alpha: 7 compares the colours, 8 alpha alone.
    if (!(channels & (1u << (i % 4)))) continue;
    int e = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
    sum += e;
    ++n;
    if (e > d.max) d.max = e;
  }
  d.mean = n ? sum / double(n) : 0;
  return d;
}

}  // namespace fx
