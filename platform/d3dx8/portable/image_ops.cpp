// Resampling, mip filtering and packing of RGBA images into texture formats.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <squish.h>

#include "image.h"

namespace d3dx8 {
namespace {

// Range fit: the others cost 35-60 times as much for a few percent less error
// (bench_d3dx8_texture_load), and loading time is what the saver shows.
std::atomic<DxtQuality> g_quality{DxtQuality::kRangeFit};

// The source texels that make up one destination texel along one axis: weights[k] belongs to texel
// first + k, and the weights add up to 1.
struct Tap {
  int first = 0;
  std::vector<float> weights;
};

// Tent filter taps for one axis, widened to the reduction ratio when shrinking.
std::vector<Tap> Taps(int srcSize, int dstSize) {
  std::vector<Tap> taps(static_cast<size_t>(dstSize));
  double scale = double(srcSize) / dstSize;
  double radius = std::max(1.0, scale);
  for (int i = 0; i < dstSize; ++i) {
    // Texel centres lie at half positions. Shrinking 4 to 2 gives scale and radius 2 and a first
    // centre of 1, so texels 0 to 3 weigh 0.75, 0.75, 0.25 and 0 before normalising. When
    // enlarging, the radius stays 1 and this is linear interpolation.
    double center = (i + 0.5) * scale;
    int lo = int(std::floor(center - radius)), hi = int(std::ceil(center + radius));
    Tap& t = taps[size_t(i)];
    t.first = std::max(0, lo);
    double sum = 0;
    // Texels beyond the image are left out rather than repeated. Dividing by the sum below makes
    // up for them, so borders do not darken.
    for (int s = t.first; s <= std::min(srcSize - 1, hi); ++s) {
      double w = std::max(0.0, 1.0 - std::fabs(s + 0.5 - center) / radius);
      t.weights.push_back(float(w));
      sum += w;
    }
    if (sum <= 0) {  // cannot happen for centres inside the image; nearest texel
      t.first = std::min(srcSize - 1, std::max(0, int(center)));
      t.weights.assign(1, 1.0f);
      sum = 1;
    }
    for (float& w : t.weights) w = float(w / sum);
  }
  return taps;
}

uint8_t ToByte(float v) { return uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : int(v + 0.5f)); }

}  // namespace

// Each side halves, rounding down, and stays at 1 once there: 8 x 2 goes through 4 x 1 and 2 x 1
// to 1 x 1, which makes 4 levels.
int FullMipCount(int w, int h) {
  int n = 1;
  while (w > 1 || h > 1) {
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
    ++n;
  }
  return n;
}

// Filters in two passes, rows first and then columns, which costs far fewer taps than a
// two-dimensional kernel. The intermediate stays in unrounded floats, so rounding happens once, at
// the end. An empty source yields transparent black.
Image Resample(const Image& src, int w, int h) {
  Image out;
  out.width = w;
  out.height = h;
  out.rgba.assign(size_t(w) * size_t(h) * 4, 0);
  if (src.width <= 0 || src.height <= 0 || w <= 0 || h <= 0) return out;
  std::vector<Tap> tx = Taps(src.width, w), ty = Taps(src.height, h);
  // Horizontal pass into premultiplied floats (rgb * a, a).
  std::vector<float> mid(size_t(w) * size_t(src.height) * 4);
  for (int y = 0; y < src.height; ++y) {
    const uint8_t* row = src.Row(y);
    float* dst = &mid[size_t(y) * size_t(w) * 4];
    for (int x = 0; x < w; ++x, dst += 4) {
      const Tap& t = tx[size_t(x)];
      float acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const uint8_t* p = row + size_t(t.first + int(k)) * 4;
        // Colour is accumulated times alpha, so a transparent texel adds nothing to it. The second
        // pass divides by the accumulated alpha to get straight colours back.
        float wa = t.weights[k] * p[3];
        acc[0] += wa * p[0];
        acc[1] += wa * p[1];
        acc[2] += wa * p[2];
        acc[3] += t.weights[k] * p[3];
      }
      std::memcpy(dst, acc, sizeof acc);
    }
  }
  for (int y = 0; y < h; ++y) {
    const Tap& t = ty[size_t(y)];
    uint8_t* dst = out.Row(y);
    for (int x = 0; x < w; ++x, dst += 4) {
      float acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = &mid[(size_t(t.first + int(k)) * size_t(w) + size_t(x)) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
      }
      // Opaque white mixed equally with a transparent texel gives 32512.5 / 127.5 = 255 with alpha
      // 128, so it stays white. Where almost no alpha is left the division would be meaningless,
      // and the colour becomes black.
      if (acc[3] > 1e-3f) {
        for (int c = 0; c < 3; ++c) dst[c] = ToByte(acc[c] / acc[3]);
      } else {
        dst[0] = dst[1] = dst[2] = 0;
      }
      dst[3] = ToByte(acc[3]);
    }
  }
  return out;
}

Image NextMipLevel(const Image& src) {
  int w = std::max(1, src.width / 2), h = std::max(1, src.height / 2);
  // With an odd side, boxes of two would leave out the last column or row, so the tent filter
  // takes over. A side of 1 is fine as it is.
  if ((src.width > 1 && src.width % 2) || (src.height > 1 && src.height % 2)) return Resample(src, w, h);
  Image out;
  out.width = w;
  out.height = h;
  out.rgba.resize(size_t(w) * size_t(h) * 4);
  // A side already at 1 is not halved, so a box covers 4, 2 or 1 texels.
  int sx = src.width > 1 ? 2 : 1, sy = src.height > 1 ? 2 : 1;
  int n = sx * sy;
  for (int y = 0; y < h; ++y) {
    uint8_t* dst = out.Row(y);
    for (int x = 0; x < w; ++x, dst += 4) {
      uint32_t c[3] = {0, 0, 0}, plain[3] = {0, 0, 0}, a = 0;
      for (int j = 0; j < sy; ++j) {
        const uint8_t* p = src.Row(y * sy + j) + size_t(x * sx) * 4;
        for (int i = 0; i < sx; ++i, p += 4) {
          for (int k = 0; k < 3; ++k) {
            c[k] += uint32_t(p[k]) * p[3];
            plain[k] += p[k];
          }
          a += p[3];
        }
      }
      // One opaque red texel among three transparent ones stays full red, with alpha (255 + 2) / 4
      // = 64. If the whole box is transparent there is no weight to divide by, and the plain
      // average keeps its colour, unlike Resample, which gives black.
      for (int k = 0; k < 3; ++k) dst[k] = uint8_t(a ? (c[k] + a / 2) / a : (plain[k] + n / 2) / n);
      dst[3] = uint8_t((a + n / 2) / n);
    }
  }
  return out;
}

void ApplyColorKey(Image* image, uint32_t argb) {
  // Reorders the key to the byte order of the pixels: 0xFFFF00FF becomes FF 00 FF FF. The
  // comparison includes alpha, so a texel of the same colour with another alpha is left alone.
  uint8_t key[4] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
  for (size_t i = 0; i < image->rgba.size(); i += 4)
    if (std::memcmp(&image->rgba[i], key, 4) == 0) std::memset(&image->rgba[i], 0, 4);
}

bool IsDxt(uint32_t f) {
  return f == kFormatDxt1 || f == kFormatDxt2 || f == kFormatDxt3 || f == kFormatDxt4 || f == kFormatDxt5;
}

bool CanPack(uint32_t f) {
  switch (f) {
    case kFormatA8R8G8B8: case kFormatX8R8G8B8: case kFormatR8G8B8: case kFormatR5G6B5:
    case kFormatX1R5G5B5: case kFormatA1R5G5B5: case kFormatA4R4G4B4:
      return true;
    default:
      return IsDxt(f);
  }
}

// DXT1 counts as a format without alpha here, even though its blocks can mark single texels as
// transparent.
bool HasAlpha(uint32_t f) {
  return f == kFormatA8R8G8B8 || f == kFormatA1R5G5B5 || f == kFormatA4R4G4B4 ||
         (IsDxt(f) && f != kFormatDxt1);
}

// SquishFlags reads the setting on each PackRows call. Changing it while PackAll runs can
// therefore encode parts of one surface at different qualities.
void SetDxtQuality(DxtQuality q) { g_quality = q; }
DxtQuality GetDxtQuality() { return g_quality; }

namespace {

// DXT2 and DXT4 use the encoders of DXT3 and DXT5, since the block layouts are the same; PackRows
// premultiplies the colours beforehand. Weighting by alpha makes the fit favour the more visible
// texels.
int SquishFlags(uint32_t f) {
  int flags = f == kFormatDxt1 ? squish::kDxt1 : (f == kFormatDxt2 || f == kFormatDxt3) ? squish::kDxt3 : squish::kDxt5;
  switch (g_quality.load()) {
    case DxtQuality::kRangeFit: flags |= squish::kColourRangeFit; break;
    case DxtQuality::kClusterFit: flags |= squish::kColourClusterFit; break;
    case DxtQuality::kIterativeClusterFit: flags |= squish::kColourIterativeClusterFit; break;
  }
  return flags | squish::kWeightColourByAlpha;
}

int Bytes(uint32_t f) {
  switch (f) {
    case kFormatA8R8G8B8: case kFormatX8R8G8B8: return 4;
    case kFormatR8G8B8: return 3;
    // Stands for the 16-bit formats. DXT formats must be sorted out before calling, as
    // PackedRowBytes does.
    default: return 2;
  }
}

// Bits and Expand both round to nearest and keep the ends exact. With 5 bits, 128 packs to 4095 /
// 255 = 16, which expands to 4095 / 31 = 132 and packs to 16 again.
uint32_t Bits(uint8_t v, int n) { return (uint32_t(v) * ((1u << n) - 1) + 127) / 255; }
uint8_t Expand(uint32_t v, int n) { return uint8_t((v * 255 + ((1u << n) - 1) / 2) / ((1u << n) - 1)); }

}  // namespace

size_t PackedRowBytes(uint32_t f, int width) {
  // Partial blocks count in full: a DXT1 row 5 texels wide takes two blocks, 16 bytes. Plain
  // formats get no padding here; that is up to the pitch.
  if (IsDxt(f)) return size_t((width + 3) / 4) * (f == kFormatDxt1 ? 8 : 16);
  return size_t(width) * size_t(Bytes(f));
}

int PackedRows(uint32_t f, int height) { return IsDxt(f) ? (height + 3) / 4 : height; }

namespace {

// Packs rows [first, last) of the image (block rows for DXT formats) into dst,
// which holds row `first` at its start.
void PackRows(const Image& image, uint32_t f, uint8_t* dst, size_t pitch, int first, int last) {
  const int w = image.width, h = image.height;
  if (IsDxt(f)) {
    const bool premultiply = f == kFormatDxt2 || f == kFormatDxt4;
    const int flags = SquishFlags(f);
    const size_t blockBytes = f == kFormatDxt1 ? 8 : 16;
    for (int by = first; by < last; ++by) {
      uint8_t* out = dst + size_t(by - first) * pitch;
      for (int bx = 0; bx < (w + 3) / 4; ++bx, out += blockBytes) {
        uint8_t block[64] = {};
        // One bit per texel that lies inside the image. For a width of 5, the second block of a
        // full-height row has only its first column, giving 0x1111, and squish leaves the other
        // texels out of the fit.
        int mask = 0;
        for (int j = 0; j < 4; ++j) {
          int y = by * 4 + j;
          if (y >= h) continue;
          for (int i = 0; i < 4; ++i) {
            int x = bx * 4 + i;
            if (x >= w) continue;
            const uint8_t* p = image.Row(y) + size_t(x) * 4;
            uint8_t* q = block + (j * 4 + i) * 4;
            std::memcpy(q, p, 4);
            if (premultiply)
              for (int c = 0; c < 3; ++c) q[c] = uint8_t((p[c] * p[3] + 127) / 255);
            mask |= 1 << (j * 4 + i);
          }
        }
        squish::CompressMasked(block, mask, out, flags);
      }
    }
    return;
  }
  for (int y = first; y < last; ++y) {
    const uint8_t* p = image.Row(y);
    uint8_t* out = dst + size_t(y - first) * pitch;
    for (int x = 0; x < w; ++x, p += 4) {
      uint8_t r = p[0], g = p[1], b = p[2], a = p[3];
      switch (f) {
        case kFormatA8R8G8B8: case kFormatX8R8G8B8:
          // Direct3D names channels from the highest bit down, so in memory the order is b, g, r,
          // a. X8R8G8B8 gets 255 in its unused byte.
          out[0] = b, out[1] = g, out[2] = r, out[3] = f == kFormatA8R8G8B8 ? a : 255;
          out += 4;
          continue;
        case kFormatR8G8B8:
          out[0] = b, out[1] = g, out[2] = r;
          out += 3;
          continue;
        default: break;
      }
      // The 16-bit layouts are composed as one value and stored low byte first: pure red in R5G6B5
      // is 0xF800, bytes 00 F8. The unused bit of X1R5G5B5 is set, and one-bit alpha switches on
      // at 128.
      uint32_t v = 0;
      if (f == kFormatR5G6B5) v = Bits(r, 5) << 11 | Bits(g, 6) << 5 | Bits(b, 5);
      else if (f == kFormatX1R5G5B5) v = 0x8000 | Bits(r, 5) << 10 | Bits(g, 5) << 5 | Bits(b, 5);
      else if (f == kFormatA1R5G5B5) v = (a >= 128 ? 0x8000u : 0u) | Bits(r, 5) << 10 | Bits(g, 5) << 5 | Bits(b, 5);
      else v = Bits(a, 4) << 12 | Bits(r, 4) << 8 | Bits(g, 4) << 4 | Bits(b, 4);
      out[0] = uint8_t(v), out[1] = uint8_t(v >> 8);
      out += 2;
    }
  }
}

// Rough cost of one packed row, in texels, so that the work splits into even parts.
size_t RowCost(uint32_t f, int width) {
  // A DXT block row is four rows of texels, each texel about 20 times the work
  // of a plain conversion.
  return IsDxt(f) ? size_t(width) * 80 : size_t(width);
}

}  // namespace

bool Pack(const Image& image, uint32_t f, uint8_t* dst, size_t pitch) {
  if (!CanPack(f)) return false;
  PackRows(image, f, dst, pitch, 0, PackedRows(f, image.height));
  return true;
}

namespace {
// Zero means that no number was set and PackThreads asks the system.
std::atomic<int> g_packThreads{0};
}  // namespace

int PackThreads() {
  if (int n = g_packThreads.load()) return n;
  // May return 0 when the number is not known, so the result is raised to at least 1.
  unsigned n = std::thread::hardware_concurrency();
  return int(std::max(1u, std::min(n, 32u)));
}

void SetPackThreads(int threads) { g_packThreads = std::max(0, threads); }

namespace {

// A run of whole rows of one job, about kPartCost texel-rows of work.
constexpr size_t kPartCost = 64 * 1024;
// Rows first up to but not including last. The job pointer refers into the vector passed to
// PackAll, which stays valid because PackAll joins its threads before returning.
struct Part {
  const PackJob* job;
  int first, last;
};

// Each thread must find this many parts left to be worth starting (for DXT
// about 100 000 texels, several milliseconds of work): starting one costs time
// of its own, tens of microseconds on some systems, a millisecond or two under
// others (Wine).
constexpr size_t kPartsPerThread = 32;

// Shared by reference among the workers. parts is complete before the first worker starts and only
// read afterwards; the two counters are atomic, so no lock is needed.
struct PackWork {
  std::vector<Part> parts;
  std::atomic<size_t> next{0};
  std::atomic<int> threads{1};  // started so far, the calling one included
  int limit = 1;
};

// Takes part after part until none is left. First starts up to two more
// workers while enough is left for them, and joins them at the end, so that
// every thread has ended when the first worker returns.
void PackWorker(PackWork& w) {
  std::thread helpers[2];
  for (std::thread& helper : helpers) {
    // next runs past the end, because each worker draws one index too many to learn that the work
    // is done. Without the limit the subtraction below would wrap.
    const size_t done = std::min(w.parts.size(), w.next.load());
    // A lone thread needs 64 parts left to start a second. 256 untouched parts would allow up to 8
    // threads.
    if (w.parts.size() - done < kPartsPerThread * size_t(w.threads.load() + 1)) break;
    // Claims a place first and gives it back if the limit was already reached, so two workers
    // cannot both take the last one.
    if (w.threads.fetch_add(1) >= w.limit) {
      w.threads.fetch_sub(1);
      break;
    }
    try {
      // The new thread runs this same function and may start two more, so the threads spread as a
      // tree instead of one thread starting them all. std::ref is needed because std::thread
      // copies its arguments.
      helper = std::thread(PackWorker, std::ref(w));
    } catch (const std::system_error&) {
      w.threads.fetch_sub(1);  // the others take its parts
      break;
    }
  }
  // fetch_add hands each index to exactly one worker, and the parts of a job cover separate rows,
  // so they write without coordination as long as the jobs' destinations do not overlap.
  for (size_t i; (i = w.next.fetch_add(1)) < w.parts.size();) {
    const Part& p = w.parts[i];
    const PackJob& j = *p.job;
    PackRows(*j.image, j.format, j.dst + size_t(p.first) * j.pitch, j.pitch, p.first, p.last);
  }
  // Destroying a std::thread that is still joinable ends the process. The helpers also use w,
  // which lives on the stack of PackAll.
  for (std::thread& helper : helpers)
    if (helper.joinable()) helper.join();
}

}  // namespace

bool PackAll(const std::vector<PackJob>& jobs, int threads) {
  // All jobs are checked before any is started, so that a refusal leaves every destination
  // untouched.
  for (const PackJob& j : jobs)
    if (!j.image || !CanPack(j.format)) return false;
  PackWork work;
  for (const PackJob& j : jobs) {
    const int rows = PackedRows(j.format, j.image->height);
    // A 1024-wide plain format gets 64 rows per part. A DXT block row of that width costs 81920,
    // more than kPartCost, so the quotient is 0 and the outer max makes it one row. The inner max
    // guards the division for a width of 0.
    const int step = int(std::max<size_t>(1, kPartCost / std::max<size_t>(1, RowCost(j.format, j.image->width))));
    for (int r = 0; r < rows; r += step) work.parts.push_back({&j, r, std::min(rows, r + step)});
  }
  work.limit = threads > 0 ? threads : PackThreads();
  // The calling thread is the first worker, so small loads finish without starting a thread.
  PackWorker(work);
  return true;
}

bool Unpack(const uint8_t* src, size_t pitch, uint32_t f, int w, int h, Image* out) {
  if (!CanPack(f) || w <= 0 || h <= 0) return false;
  out->width = w;
  out->height = h;
  out->rgba.assign(size_t(w) * size_t(h) * 4, 0);
  if (IsDxt(f)) {
    int flags = f == kFormatDxt1 ? squish::kDxt1 : (f == kFormatDxt2 || f == kFormatDxt3) ? squish::kDxt3 : squish::kDxt5;
    size_t blockBytes = f == kFormatDxt1 ? 8 : 16;
    for (int by = 0; by < (h + 3) / 4; ++by)
      for (int bx = 0; bx < (w + 3) / 4; ++bx) {
        // squish decodes whole blocks, so each goes through this buffer and only the texels inside
        // the image are copied. Writing directly would overrun when a side is not a multiple of 4.
        uint8_t block[64];
        squish::Decompress(block, src + size_t(by) * pitch + size_t(bx) * blockBytes, flags);
        for (int j = 0; j < 4 && by * 4 + j < h; ++j)
          for (int i = 0; i < 4 && bx * 4 + i < w; ++i)
            std::memcpy(out->Row(by * 4 + j) + size_t(bx * 4 + i) * 4, block + (j * 4 + i) * 4, 4);
      }
    // Undoes the premultiplication of PackRows. Compression can leave a colour slightly above its
    // alpha, so the quotient is held to 255.
    if (f == kFormatDxt2 || f == kFormatDxt4)
      for (size_t i = 0; i < out->rgba.size(); i += 4) {
        uint8_t a = out->rgba[i + 3];
        for (int c = 0; c < 3; ++c)
          out->rgba[i + c] = a ? uint8_t(std::min(255, (out->rgba[i + c] * 255 + a / 2) / a)) : 0;
      }
    return true;
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = src + size_t(y) * pitch;
    uint8_t* q = out->Row(y);
    for (int x = 0; x < w; ++x, q += 4) {
      if (f == kFormatA8R8G8B8 || f == kFormatX8R8G8B8) {
        q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = f == kFormatA8R8G8B8 ? p[3] : 255;
        p += 4;
        continue;
      }
      if (f == kFormatR8G8B8) {
        q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 255;
        p += 3;
        continue;
      }
      // The remaining formats are 16 bits wide, low byte first. R5G6B5 reads as opaque, and so
      // does X1R5G5B5 whatever its top bit holds; A1R5G5B5 turns that bit into alpha 0 or 255.
      uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
      p += 2;
      if (f == kFormatR5G6B5) {
        q[0] = Expand(v >> 11, 5), q[1] = Expand((v >> 5) & 63, 6), q[2] = Expand(v & 31, 5), q[3] = 255;
      } else if (f == kFormatA4R4G4B4) {
        q[0] = Expand((v >> 8) & 15, 4), q[1] = Expand((v >> 4) & 15, 4), q[2] = Expand(v & 15, 4);
        q[3] = Expand(v >> 12, 4);
      } else {
        q[0] = Expand((v >> 10) & 31, 5), q[1] = Expand((v >> 5) & 31, 5), q[2] = Expand(v & 31, 5);
        q[3] = (f == kFormatX1R5G5B5 || (v & 0x8000)) ? 255 : 0;
      }
    }
  }
  return true;
}

}  // namespace d3dx8
