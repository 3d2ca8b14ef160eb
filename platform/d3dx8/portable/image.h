// Image files decoded to 8-bit RGBA, resampled, mip-filtered and packed into
// Direct3D pixel formats. No Windows headers: the san tree tests and fuzzes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d3dx8 {

constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

// Pixel formats by their D3DFORMAT values.
enum Format : uint32_t {
  kFormatUnknown = 0,
  kFormatR8G8B8 = 20,
  kFormatA8R8G8B8 = 21,
  kFormatX8R8G8B8 = 22,
  kFormatR5G6B5 = 23,
  kFormatX1R5G5B5 = 24,
  kFormatA1R5G5B5 = 25,
  kFormatA4R4G4B4 = 26,
  kFormatDxt1 = FourCc('D', 'X', 'T', '1'),
  kFormatDxt2 = FourCc('D', 'X', 'T', '2'),
  kFormatDxt3 = FourCc('D', 'X', 'T', '3'),
  kFormatDxt4 = FourCc('D', 'X', 'T', '4'),
  kFormatDxt5 = FourCc('D', 'X', 'T', '5'),
};

// Image file kinds by their D3DXIMAGE_FILEFORMAT values.
enum class FileKind : uint32_t { kBmp = 0, kJpeg = 1, kTga = 2, kPng = 3, kDds = 4 };

// 8-bit RGBA pixels (bytes r, g, b, a), rows top to bottom, no padding.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  uint8_t* Row(int y) { return rgba.data() + size_t(y) * size_t(width) * 4; }
  const uint8_t* Row(int y) const { return rgba.data() + size_t(y) * size_t(width) * 4; }
};

struct DecodedFile {
  FileKind kind = FileKind::kBmp;
  // The file's own pixel format as a texture format: DXTn, A8R8G8B8 (alpha),
  // X8R8G8B8 (opaque 24/32-bit, grey and palette images), or the 16-bit layouts.
  Format format = kFormatUnknown;
  int mipLevels = 1;           // levels stored in the file (DDS), else 1
  bool cube = false;           // DDS cube map: faces holds +X, -X, +Y, -Y, +Z, -Z
  std::vector<Image> faces;    // the top level of each face (one for flat images)
};

// Bounds on what a decoder accepts before it allocates anything.
struct DecodeLimits {
  int maxDimension = 16384;
  uint64_t maxPixels = uint64_t(1) << 25;  // per face
};

// Decodes JPEG, PNG, BMP, TGA or DDS from exactly size bytes. Returns false
// (with a reason in error, when given) for data that is not a readable image.
bool DecodeImage(const uint8_t* data, size_t size, DecodedFile* out, std::string* error = nullptr,
                 const DecodeLimits& limits = DecodeLimits());

// Resamples to w x h with a tent filter widened to the reduction ratio; colours
// are weighted by alpha so transparent texels do not bleed into their edges.
Image Resample(const Image& src, int w, int h);
// The next mip level: max(1, w / 2) x max(1, h / 2), a box filter over the
// texels of the level above (alpha-weighted colours, as Resample).
Image NextMipLevel(const Image& src);
// Number of levels of a full chain down to 1 x 1.
int FullMipCount(int w, int h);
// Pixels of colour key (0xAARRGGBB) become transparent black.
void ApplyColorKey(Image* image, uint32_t argb);

bool IsDxt(uint32_t format);
// Formats Pack can write.
bool CanPack(uint32_t format);
bool HasAlpha(uint32_t format);

// DXT encoder quality (libsquish colour fits).
enum class DxtQuality { kRangeFit, kClusterFit, kIterativeClusterFit };
void SetDxtQuality(DxtQuality quality);
DxtQuality GetDxtQuality();

// Writes the image in format into dst, one row of pixels (DXT: of 4x4 blocks)
// every pitch bytes. dst must hold PackedRows(format, h) rows of at least
// PackedRowBytes(format, w) bytes.
bool Pack(const Image& image, uint32_t format, uint8_t* dst, size_t pitch);
size_t PackedRowBytes(uint32_t format, int width);
int PackedRows(uint32_t format, int height);

// One surface to fill: what Pack takes.
struct PackJob {
  const Image* image = nullptr;
  uint32_t format = kFormatUnknown;
  uint8_t* dst = nullptr;
  size_t pitch = 0;
};
// Packs every job as Pack does, split into runs of rows over up to `threads`
// threads (0: one per core; small loads stay on the calling thread). Each DXT
// block is encoded on its own, so the bytes do not depend on the split. Every
// thread has ended when it returns. False, with nothing written, when a job's
// format cannot be packed.
bool PackAll(const std::vector<PackJob>& jobs, int threads = 0);
// The number of threads PackAll uses by default: one per core (at most 32),
// or the number set (0 restores the default; for benchmarks).
int PackThreads();
void SetPackThreads(int threads);
// Reads packed texels back into RGBA (formats Pack writes); the inverse of Pack
// within the format's precision. Opaque formats read alpha as 255.
bool Unpack(const uint8_t* src, size_t pitch, uint32_t format, int w, int h, Image* out);

}  // namespace d3dx8
