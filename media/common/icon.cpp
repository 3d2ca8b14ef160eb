/*
 * Packs pictures into one Windows icon file. Each picture is first encoded as a bitmap with its
 * mask, because the directory written ahead of the bitmaps needs their sizes and offsets.
 */
#include "icon.h"
#include "little_endian.h"

namespace media {

namespace {
Bytes EncodeIconDib(const Image& img) {
  // Mask rows hold one bit per pixel, padded to 32 bits: 48 pixels take 8 bytes, 16 pixels take 4.
  const uint32_t maskStride = ((uint32_t(img.width) + 31) / 32) * 4;
  Bytes b;
  Put32(b, 40);
  Put32(b, img.width);
  Put32(b, img.height * 2);  // colour rows then mask rows
  Put16(b, 1);
  Put16(b, 32);
  Put32(b, 0);
  Put32(b, uint32_t(img.width) * img.height * 4 + maskStride * img.height);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  // DIB rows run bottom to top, so both loops count down.
  for (int y = img.height - 1; y >= 0; --y)
    for (int x = 0; x < img.width; ++x) {
      const Rgba& p = img.At(x, y);
      b.push_back(p.b);
      b.push_back(p.g);
      b.push_back(p.r);
      b.push_back(p.a);
    }
  for (int y = img.height - 1; y >= 0; --y) {
    Bytes row(maskStride, 0);
    for (int x = 0; x < img.width; ++x)
      if (img.At(x, y).a < 128) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}
}  // namespace

Bytes EncodeIco(const std::vector<Image>& images) {
  std::vector<Bytes> dibs;
  for (const Image& img : images) dibs.push_back(EncodeIconDib(img));
  Bytes b;
  Put16(b, 0);
  Put16(b, 1);  // icon
  Put16(b, uint32_t(images.size()));
  // Bitmaps start after the 6-byte header and 16 bytes per entry: at 54 for three pictures.
  uint32_t offset = 6 + 16 * uint32_t(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    // The size field is one byte, in which 0 stands for 256.
    b.push_back(uint8_t(images[i].width >= 256 ? 0 : images[i].width));
    b.push_back(uint8_t(images[i].height >= 256 ? 0 : images[i].height));
    b.push_back(0);  // no palette
    b.push_back(0);
    Put16(b, 1);   // planes
    Put16(b, 32);  // bits per pixel
    Put32(b, uint32_t(dibs[i].size()));
    Put32(b, offset);
    offset += uint32_t(dibs[i].size());
  }
  for (const Bytes& d : dibs) b.insert(b.end(), d.begin(), d.end());
  return b;
}

}  // namespace media
