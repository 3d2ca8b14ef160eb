// Decoders of the image files textures are made from. Every read is checked
// against the buffer's end; sizes are checked before anything is allocated.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <squish.h>

#include "image.h"

namespace d3dx8 {
namespace {

// Builds the value byte by byte, low byte first, so neither the alignment of p nor the host's byte
// order matters: bytes 34 12 read as 0x1234. Neither this nor Le32 checks bounds, so callers must
// compare the offset with size first.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Always returns false, so a decoder can report the reason and leave in one statement. Cleanup of
// half-filled output is not done here.
bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

// Each side is checked before the product, so w * h is only formed from values already within
// maxDimension. With the default limits 8192 x 4096 is exactly 1 << 25 pixels and passes, while
// 16384 x 16384 is refused although each side is allowed.
bool SizeOk(uint64_t w, uint64_t h, const DecodeLimits& limits) {
  return w > 0 && h > 0 && w <= uint64_t(limits.maxDimension) && h <= uint64_t(limits.maxDimension) &&
         w * h <= limits.maxPixels;
}

// Expects a size that SizeOk accepted. The pixels start as transparent black.
void Allocate(Image* image, int w, int h) {
  image->width = w;
  image->height = h;
  image->rgba.assign(size_t(w) * size_t(h) * 4, 0);
}

// Value of a masked channel scaled to 0..255; a missing mask reads as `absent`.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  // A zero mask must leave early, since the loop below looks for the lowest set bit and would
  // never find one. For 0x7C00 it ends with shift 10 and max 31.
  explicit Channel(uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;
  }
  // Rounds to the nearest value, so 0 and max map to 0 and 255 exactly: a 5-bit 16 gives (16 * 255
  // + 15) / 31 = 132. The 64-bit product keeps a channel with a very wide mask from overflowing.
  uint8_t Get(uint32_t v, uint8_t absent) const {
    if (!mask) return absent;
    uint32_t c = (v & mask) >> shift;
    return uint8_t((uint64_t(c) * 255 + max / 2) / max);
  }
};

// ---------------------------------------------------------------- JPEG

struct JpegError {
  // Must stay the first member: libjpeg only knows the address of mgr, and JpegErrorExit casts
  // that address back to the whole JpegError to reach jump.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default handler ends the process.
// Jumping back to the setjmp in DecodeJpeg turns a bad file into an ordinary failure.
void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
// A negative level is a warning. Apart from the early end of data, warnings and trace messages are
// dropped and decoding goes on with what libjpeg could recover.
void JpegMessage(j_common_ptr cinfo, int level) {
  // A stream that ends early is refused rather than shown half grey.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) JpegErrorExit(cinfo);
}
// Keeps libjpeg from printing to stderr, which its default handler does.
void JpegOutput(j_common_ptr) {}

// Every failure after setjmp, whether raised inside libjpeg or by the checks here, goes through
// one longjmp target that frees the decompressor and clears the faces. Keep locals with
// destructors out of the code after setjmp, because a longjmp would skip them.
bool DecodeJpeg(const uint8_t* data, size_t size, DecodedFile* out, std::string* error,
                const DecodeLimits& limits) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegMessage;
  err.mgr.output_message = JpegOutput;
  // Everything that must survive a longjmp lives outside this frame's registers.
  Image* image = nullptr;
  out->faces.assign(1, Image());
  image = &out->faces[0];
  // Must come before the first libjpeg call that can raise an error, otherwise JpegErrorExit would
  // jump to an unset buffer.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    out->faces.clear();
    return Fail(error, "JPEG data is damaged");
  }
  jpeg_create_decompress(&cinfo);
  // Sets a 256 MiB budget for libjpeg's own working buffers. Progressive files weigh most here, as
  // their coefficients are held for the whole image.
  cinfo.mem->max_memory_to_use = 256L << 20;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) longjmp(err.jump, 1);
  // libjpeg does not convert CMYK or YCCK to RGB. The size is tested here, between reading the
  // header and jpeg_start_decompress, because the latter allocates according to it.
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK ||
      !SizeOk(cinfo.image_width, cinfo.image_height, limits))
    longjmp(err.jump, 1);
  // A libjpeg-turbo colour space that writes r, g, b and an alpha of 255, which is the layout of
  // Image, so scanlines need no conversion.
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 4) longjmp(err.jump, 1);
  Allocate(image, int(cinfo.output_width), int(cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    // libjpeg writes straight into the image row and advances output_scanline itself, which is
    // what ends the loop.
    JSAMPROW row = image->Row(int(cinfo.output_scanline));
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) longjmp(err.jump, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  out->kind = FileKind::kJpeg;
  out->format = kFormatX8R8G8B8;
  return true;
}

// ---------------------------------------------------------------- PNG

bool DecodePng(const uint8_t* data, size_t size, DecodedFile* out, std::string* error,
               const DecodeLimits& limits) {
  png_image png;
  // The simplified libpng API expects the structure zeroed, with only version filled in, before
  // reading begins.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) return Fail(error, "PNG header is damaged");
  if (!SizeOk(png.width, png.height, limits)) {
    png_image_free(&png);
    return Fail(error, "PNG size out of range");
  }
  // Has to be read before the next line replaces format: up to here it describes the file,
  // afterwards the layout requested from libpng.
  bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  png.format = PNG_FORMAT_RGBA;
  out->faces.assign(1, Image());
  Image& image = out->faces[0];
  Allocate(&image, int(png.width), int(png.height));
  // The stride of 0 means tightly packed rows, as Image stores them. No background colour is
  // passed because the alpha channel is kept rather than composited away.
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    out->faces.clear();
    return Fail(error, "PNG data is damaged");
  }
  png_image_free(&png);
  out->kind = FileKind::kPng;
  out->format = alpha ? kFormatA8R8G8B8 : kFormatX8R8G8B8;
  return true;
}

// ---------------------------------------------------------------- BMP

bool DecodeBmp(const uint8_t* data, size_t size, DecodedFile* out, std::string* error,
               const DecodeLimits& limits) {
  // 14 bytes of file header and the 40-byte info header. This also keeps size - 14 from wrapping
  // in the check on infoSize below.
  if (size < 14 + 40) return Fail(error, "BMP too short");
  uint32_t offBits = Le32(data + 10);
  const uint8_t* info = data + 14;
  uint32_t infoSize = Le32(info);
  if (infoSize < 40 || infoSize > size - 14) return Fail(error, "BMP header unsupported");
  int32_t width = int32_t(Le32(info + 4));
  int32_t heightRaw = int32_t(Le32(info + 8));
  uint16_t planes = Le16(info + 12);
  uint16_t bpp = Le16(info + 14);
  uint32_t compression = Le32(info + 16);
  uint32_t clrUsed = Le32(info + 32);
  bool topDown = heightRaw < 0;
  // Negated in 64 bits because the lowest int32_t has no positive counterpart. A negative height
  // marks rows stored top to bottom; otherwise the bottom row comes first.
  int64_t height = topDown ? -int64_t(heightRaw) : int64_t(heightRaw);
  if (planes != 1 || width <= 0 || !SizeOk(uint64_t(width), uint64_t(height), limits))
    return Fail(error, "BMP size out of range");
  if (bpp != 8 && bpp != 24 && bpp != 32) return Fail(error, "BMP bit depth unsupported");
  // Masks of a plain 32-bit file, stored b, g, r and an unused byte. With aMask at 0, Channel::Get
  // returns 255 for alpha whatever that byte holds.
  uint32_t rMask = 0xFF0000, gMask = 0xFF00, bMask = 0xFF, aMask = 0;
  if (compression == 3 && bpp == 32) {  // BI_BITFIELDS
    // Headers of 52 bytes or more contain the colour masks at file offset 54. Shorter ones have
    // them right after the header, which for the 40-byte header is the same offset. The alpha mask
    // exists only from 56 bytes on.
    size_t maskAt = infoSize >= 52 ? 14 + 40 : 14 + infoSize;
    if (maskAt + 12 > size) return Fail(error, "BMP masks missing");
    rMask = Le32(data + maskAt);
    gMask = Le32(data + maskAt + 4);
    bMask = Le32(data + maskAt + 8);
    if (infoSize >= 56) aMask = Le32(info + 52);
  } else if (compression != 0) {
    return Fail(error, "BMP compression unsupported");
  }
  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes and are stored
  // in 16.
  uint64_t stride = (uint64_t(width) * bpp / 8 + 3) & ~uint64_t(3);
  // offBits is compared first so that size - offBits cannot wrap. After this check the pixel loop
  // can read any row without further tests.
  if (offBits > size || stride * uint64_t(height) > size - offBits) return Fail(error, "BMP pixel data truncated");
  uint8_t palette[256][4];
  // Opaque black for every index, so a pixel that refers past a short palette still reads a
  // defined colour.
  for (auto& entry : palette) entry[0] = entry[1] = entry[2] = 0, entry[3] = 255;
  if (bpp == 8) {
    // A count of 0 stands for the full 256 entries. The entries follow the info header as b, g, r
    // and a byte that is ignored.
    uint32_t count = clrUsed ? clrUsed : 256;
    if (count > 256) return Fail(error, "BMP palette too large");
    size_t palAt = 14 + size_t(infoSize);
    if (palAt + size_t(count) * 4 > size) return Fail(error, "BMP palette truncated");
    for (uint32_t i = 0; i < count; ++i) {
      palette[i][0] = data[palAt + i * 4 + 2];
      palette[i][1] = data[palAt + i * 4 + 1];
      palette[i][2] = data[palAt + i * 4 + 0];
      palette[i][3] = 255;
    }
  }
  Channel r(rMask), g(gMask), b(bMask), a(aMask);
  out->faces.assign(1, Image());
  Image& image = out->faces[0];
  Allocate(&image, width, int(height));
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* src = data + offBits + stride * uint64_t(topDown ? y : height - 1 - y);
    uint8_t* dst = image.Row(int(y));
    for (int32_t x = 0; x < width; ++x, dst += 4) {
      if (bpp == 8) {
        std::memcpy(dst, palette[src[x]], 4);
      } else if (bpp == 24) {
        dst[0] = src[x * 3 + 2];
        dst[1] = src[x * 3 + 1];
        dst[2] = src[x * 3 + 0];
        dst[3] = 255;
      } else {
        uint32_t v = Le32(src + x * 4);
        dst[0] = r.Get(v, 0);
        dst[1] = g.Get(v, 0);
        dst[2] = b.Get(v, 0);
        dst[3] = a.Get(v, 255);
      }
    }
  }
  out->kind = FileKind::kBmp;
  out->format = aMask ? kFormatA8R8G8B8 : kFormatX8R8G8B8;
  return true;
}

// ---------------------------------------------------------------- TGA

bool LooksLikeTga(const uint8_t* data, size_t size) {
  // TGA has no signature at its start, so plausible header fields have to do. Accepted are true
  // colour (2), grey (3) and run-length true colour (10). A colour map may be present with these
  // types; DecodeTga skips it.
  if (size < 18) return false;
  uint8_t cmapType = data[1], type = data[2], bpp = data[16];
  if (cmapType > 1 || (type != 2 && type != 3 && type != 10)) return false;
  if (type == 3) return bpp == 8 || bpp == 16;
  return bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
}

bool DecodeTga(const uint8_t* data, size_t size, DecodedFile* out, std::string* error,
               const DecodeLimits& limits) {
  if (!LooksLikeTga(data, size)) return Fail(error, "not an image file");
  uint8_t idLength = data[0], cmapType = data[1], type = data[2];
  uint16_t cmapLength = Le16(data + 5);
  uint8_t cmapBits = data[7];
  int width = Le16(data + 12), height = Le16(data + 14);
  int bpp = data[16];
  uint8_t descriptor = data[17];
  int alphaBits = descriptor & 15;
  bool rightToLeft = (descriptor & 0x10) != 0, topOrigin = (descriptor & 0x20) != 0;
  if (!SizeOk(uint64_t(width), uint64_t(height), limits)) return Fail(error, "TGA size out of range");
  size_t pos = 18 + size_t(idLength);
  if (cmapType == 1) pos += size_t(cmapLength) * ((cmapBits + 7) / 8);
  if (pos > size) return Fail(error, "TGA truncated");
  // Rounds up, so 15-bit pixels take 2 bytes like 16-bit ones.
  const int bytes = (bpp + 7) / 8;
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  // Checked before Allocate, so a tiny file cannot claim a huge image: 1000 bytes of packets allow
  // at most 128 000 pixels. Uncompressed data must be there in full, which lets its loop run
  // without checks.
  if (type == 10) {
    // An RLE packet of at most 1 + bytes bytes yields at most 128 pixels.
    if (pixels > uint64_t(size - pos) * 128) return Fail(error, "TGA truncated");
  } else if (pixels * bytes > size - pos) {
    return Fail(error, "TGA truncated");
  }
  out->faces.assign(1, Image());
  Image& image = out->faces[0];
  Allocate(&image, width, height);
  // Converts one file pixel to RGBA. Two-byte grey is value and alpha; two-byte colour is 1-5-5-5,
  // where the top bit counts as alpha only if the descriptor declares alpha bits.
  auto store = [&](const uint8_t* p, uint8_t* dst) {
    if (type == 3) {
      dst[0] = dst[1] = dst[2] = p[0];
      dst[3] = bytes == 2 ? p[1] : 255;
    } else if (bytes == 2) {
      uint16_t v = Le16(p);
      dst[0] = uint8_t(((v >> 10) & 31) * 255 / 31);
      dst[1] = uint8_t(((v >> 5) & 31) * 255 / 31);
      dst[2] = uint8_t((v & 31) * 255 / 31);
      dst[3] = (alphaBits && !(v & 0x8000)) ? 0 : 255;
    } else {
      dst[0] = p[2];
      dst[1] = p[1];
      dst[2] = p[0];
      dst[3] = bytes == 4 ? p[3] : 255;
    }
  };
  // Pixels in file order; placed according to the origin bits.
  auto place = [&](uint64_t i) {
    int fx = int(i % uint64_t(width)), fy = int(i / uint64_t(width));
    int x = rightToLeft ? width - 1 - fx : fx;
    int y = topOrigin ? fy : height - 1 - fy;
    return image.Row(y) + size_t(x) * 4;
  };
  if (type != 10) {
    for (uint64_t i = 0; i < pixels; ++i) store(data + pos + i * bytes, place(i));
  } else {
    uint64_t i = 0;
    while (i < pixels) {
      if (pos >= size) return Fail(error, "TGA truncated");
      uint8_t header = data[pos++];
      // The low seven bits hold the count less one: 0x83 repeats one pixel four times, 0x03 is
      // followed by four separate pixels. Packets may run across row ends, since place works from
      // the running index.
      uint64_t count = (header & 0x7F) + 1u;
      // Keeps place from being called with an index past the last pixel. Failures in this loop
      // leave faces allocated; DecodeImage resets the result.
      if (count > pixels - i) return Fail(error, "TGA run overflows the image");
      if (header & 0x80) {
        if (size - pos < size_t(bytes)) return Fail(error, "TGA truncated");
        uint8_t px[4];
        store(data + pos, px);
        pos += bytes;
        for (uint64_t k = 0; k < count; ++k) std::memcpy(place(i++), px, 4);
      } else {
        if ((size - pos) / bytes < count) return Fail(error, "TGA truncated");
        for (uint64_t k = 0; k < count; ++k, pos += bytes) store(data + pos, place(i++));
      }
    }
  }
  out->kind = FileKind::kTga;
  if (type == 3) out->format = kFormatX8R8G8B8;
  else if (bpp == 32) out->format = kFormatA8R8G8B8;
  else if (bytes == 2) out->format = alphaBits ? kFormatA1R5G5B5 : kFormatX1R5G5B5;
  else out->format = kFormatX8R8G8B8;
  if (type == 3 && bytes == 2) out->format = kFormatA8R8G8B8;
  return true;
}

// ---------------------------------------------------------------- DDS

constexpr uint32_t kDdpfAlphaPixels = 0x1, kDdpfAlpha = 0x2, kDdpfFourCc = 0x4, kDdpfRgb = 0x40,
                   kDdpfLuminance = 0x20000;
constexpr uint32_t kDdsdMipMapCount = 0x20000;
constexpr uint32_t kCaps2Cubemap = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;

bool DecodeDds(const uint8_t* data, size_t size, DecodedFile* out, std::string* error,
               const DecodeLimits& limits) {
  if (size < 128) return Fail(error, "DDS header truncated");
  const uint8_t* h = data + 4;
  // The 128 bytes are the four-byte magic and a 124-byte header, which has the 32-byte pixel
  // format block at its offset 72. Both sizes are stored in the file and must match.
  if (Le32(h) != 124 || Le32(h + 72) != 32) return Fail(error, "DDS header damaged");
  uint32_t flags = Le32(h + 4);
  uint32_t height = Le32(h + 8), width = Le32(h + 12);
  uint32_t mipCount = (flags & kDdsdMipMapCount) ? Le32(h + 24) : 1;
  const uint8_t* pf = h + 72;
  uint32_t pfFlags = Le32(pf + 4), fourCc = Le32(pf + 8), bits = Le32(pf + 12);
  uint32_t rMask = Le32(pf + 16), gMask = Le32(pf + 20), bMask = Le32(pf + 24), aMask = Le32(pf + 28);
  uint32_t caps2 = Le32(h + 108);
  if (!SizeOk(width, height, limits)) return Fail(error, "DDS size out of range");
  if (caps2 & kCaps2Volume) return Fail(error, "DDS volume textures unsupported");
  bool cube = (caps2 & kCaps2Cubemap) != 0;
  if (cube && (caps2 & kCaps2AllFaces) != kCaps2AllFaces) return Fail(error, "DDS cube map lacks faces");
  if (cube && width != height) return Fail(error, "DDS cube faces not square");
  int full = FullMipCount(int(width), int(height));
  if (mipCount == 0) mipCount = 1;
  // Also bounds the loop that adds up faceBytes. A 256 x 64 texture can have at most 9 levels.
  if (mipCount > uint32_t(full)) return Fail(error, "DDS mip count out of range");

  Format format = kFormatUnknown;
  int squishFlags = 0;
  int pixelBytes = 0;
  if (pfFlags & kDdpfFourCc) {
    switch (fourCc) {
      // The formats pair up because DXT2 and DXT3 share a block layout, as do DXT4 and DXT5. The
      // first of each pair holds premultiplied colours, which are undone after decompression.
      case kFormatDxt1: squishFlags = squish::kDxt1; break;
      case kFormatDxt2: case kFormatDxt3: squishFlags = squish::kDxt3; break;
      case kFormatDxt4: case kFormatDxt5: squishFlags = squish::kDxt5; break;
      default: return Fail(error, "DDS pixel format unsupported");
    }
    format = Format(fourCc);
  } else if (pfFlags & (kDdpfRgb | kDdpfLuminance | kDdpfAlpha)) {
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return Fail(error, "DDS bit depth unsupported");
    pixelBytes = int(bits / 8);
    // Without an alpha flag the mask field is ignored, so the pixels read as opaque. An alpha-only
    // file has its colour masks cleared and reads as black with alpha.
    if (!(pfFlags & kDdpfAlphaPixels) && !(pfFlags & kDdpfAlpha)) aMask = 0;
    if (pfFlags & kDdpfAlpha) rMask = gMask = bMask = 0;
    if (bits == 32 && rMask == 0xFF0000 && gMask == 0xFF00 && bMask == 0xFF)
      format = aMask == 0xFF000000u ? kFormatA8R8G8B8 : kFormatX8R8G8B8;
    else if (bits == 16 && rMask == 0xF800 && gMask == 0x7E0 && bMask == 0x1F && !aMask)
      format = kFormatR5G6B5;
    else if (bits == 16 && rMask == 0x7C00 && gMask == 0x3E0 && bMask == 0x1F)
      format = aMask == 0x8000 ? kFormatA1R5G5B5 : kFormatX1R5G5B5;
    else if (bits == 16 && rMask == 0xF00 && gMask == 0xF0 && bMask == 0xF && aMask == 0xF000)
      format = kFormatA4R4G4B4;
    else
      format = aMask ? kFormatA8R8G8B8 : kFormatX8R8G8B8;
  } else {
    return Fail(error, "DDS pixel format unsupported");
  }

  // Bytes of one level and of one face (all its levels).
  auto levelBytes = [&](uint32_t w, uint32_t h) -> uint64_t {
    if (squishFlags) return uint64_t((w + 3) / 4) * ((h + 3) / 4) * (squishFlags & squish::kDxt1 ? 8 : 16);
    return uint64_t(w) * h * uint32_t(pixelBytes);
  };
  uint64_t faceBytes = 0;
  for (uint32_t l = 0, w = width, hh = height; l < mipCount; ++l) {
    faceBytes += levelBytes(w, hh);
    w = w > 1 ? w / 2 : 1;
    hh = hh > 1 ? hh / 2 : 1;
  }
  int faceCount = cube ? 6 : 1;
  if (faceBytes * uint64_t(faceCount) > size - 128) return Fail(error, "DDS pixel data truncated");

  Channel r(rMask), g(gMask), b(bMask), a(aMask);
  bool luminance = (pfFlags & kDdpfLuminance) != 0;
  out->faces.assign(size_t(faceCount), Image());
  for (int f = 0; f < faceCount; ++f) {
    // Faces are stored one after another, each with its whole mip chain, so the step is faceBytes.
    // Only the top level at the start of each chain is decoded.
    const uint8_t* src = data + 128 + faceBytes * uint64_t(f);
    Image& image = out->faces[size_t(f)];
    Allocate(&image, int(width), int(height));
    if (squishFlags) {
      squish::DecompressImage(image.rgba.data(), int(width), int(height), src, squishFlags);
      if (fourCc == kFormatDxt2 || fourCc == kFormatDxt4) {
        // Premultiplied colours back to straight ones.
        for (size_t i = 0; i < image.rgba.size(); i += 4) {
          uint8_t al = image.rgba[i + 3];
          // Colour 64 at alpha 128 becomes (64 * 255 + 64) / 128 = 128. Lossy blocks can hold a
          // colour above its alpha, hence the limit of 255; alpha 0 has no colour to recover and
          // gives black.
          for (int c = 0; c < 3; ++c)
            image.rgba[i + c] = al ? uint8_t(std::min(255, (image.rgba[i + c] * 255 + al / 2) / al)) : 0;
        }
      }
      continue;
    }
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* dst = image.Row(int(y));
      for (uint32_t x = 0; x < width; ++x, dst += 4) {
        const uint8_t* p = src + (uint64_t(y) * width + x) * uint32_t(pixelBytes);
        uint32_t v = 0;
        for (int k = 0; k < pixelBytes; ++k) v |= uint32_t(p[k]) << (8 * k);
        if (luminance) {
          // Luminance files describe their single channel with the red mask.
          dst[0] = dst[1] = dst[2] = r.Get(v, 0);
        } else {
          dst[0] = r.Get(v, 0);
          dst[1] = g.Get(v, 0);
          dst[2] = b.Get(v, 0);
        }
        dst[3] = a.Get(v, 255);
      }
    }
  }
  out->kind = FileKind::kDds;
  out->format = format;
  out->mipLevels = int(mipCount);
  out->cube = cube;
  return true;
}

}  // namespace

bool DecodeImage(const uint8_t* data, size_t size, DecodedFile* out, std::string* error,
                 const DecodeLimits& limits) {
  *out = DecodedFile();
  if (!data || size == 0) return Fail(error, "no data");
  bool ok;
  // Formats with a signature are tried first and TGA last, because its header check is weak and
  // could match other data. A file whose signature matches is not retried as another kind.
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    ok = DecodeJpeg(data, size, out, error, limits);
  else if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
    ok = DecodePng(data, size, out, error, limits);
  else if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0)
    ok = DecodeDds(data, size, out, error, limits);
  else if (size >= 2 && data[0] == 'B' && data[1] == 'M')
    ok = DecodeBmp(data, size, out, error, limits);
  else
    ok = DecodeTga(data, size, out, error, limits);
  // Drops whatever a decoder had filled in before it failed, so callers see either a complete
  // result or an empty one.
  if (!ok) *out = DecodedFile();
  return ok;
}

}  // namespace d3dx8
