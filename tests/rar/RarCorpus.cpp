/*
 * Builds repeatable test data for a RAR writer and extractor, and lays out a small archive with
 * comments byte by byte. Each generator starts its own Rng from a seed argument, so no random
 * state passes from one file to the next. MakeCorpus calls the generators and pairs their output
 * with archive paths. CommentedArchive instead appends headers, comments and data to one growing
 * buffer: it notes where a header starts, writes a zero checksum, fills in the fields and only
 * then seals the checksum.
 */
#include "RarCorpus.h"

#include <cmath>
#include <cstring>

#include "RarCrc.h"
#include "RarWriter.h"

namespace rartest {

namespace {

// A xorshift generator with a multiplied output. The + 1 in the seeding turns seed 0 into state 1;
// a zero state would stay zero for ever, since shifting and xoring cannot change it.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1Dull;
  }
  // n is the divisor, so it must not be 0; results run from 0 to n - 1.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }

 private:
  uint64_t s_;
};

// Adds sentences of 5 to 16 words until size is reached or passed, then cuts the excess, so the
// text may stop in mid-word. Size 1 leaves a single capital letter.
std::vector<uint8_t> Text(size_t size, uint64_t seed) {
  static const char* const kWords[] = {
      "the", "horse", "runs", "over", "a", "green", "hill", "under", "grey", "clouds", "while",
      "crows", "circle", "above", "old", "oak", "and", "light", "falls", "through", "evening",
      "mist", "blade", "ribbon", "wind", "carries", "seeds", "far", "away", "from", "river"};
  Rng r(seed);
  std::string s;
  while (s.size() < size) {
    int n = 5 + static_cast<int>(r.Below(12));
    for (int i = 0; i < n; ++i) {
      std::string w = kWords[r.Below(sizeof kWords / sizeof kWords[0])];
      if (i == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
      s += w;
      s += i + 1 < n ? " " : ".\r\n";
    }
  }
  s.resize(size);
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> Records(size_t count, uint64_t seed) {
  Rng r(seed);
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count; ++i) {
    // 4 + 3 x 4 + 2 + 1 + 1 = 20 bytes. The explicit pad byte takes the place of compiler padding,
    // whose value would be unspecified in the raw copy below.
    struct {
      uint32_t id;
      float x, y, z;
      uint16_t flags;
      uint8_t kind, pad;
    } rec{static_cast<uint32_t>(i), std::sin(i * 0.1f) * 100, static_cast<float>(i % 17),
          static_cast<float>(r.Below(1000)) * 0.25f, static_cast<uint16_t>(r.Below(4) << 8),
          static_cast<uint8_t>(i % 5), 0};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&rec);
    out.insert(out.end(), p, p + sizeof rec);
  }
  return out;
}

std::vector<uint8_t> Picture(int w, int h, int bytesPerPixel, uint64_t seed) {
  Rng r(seed);
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double v = 0.5 + 0.25 * std::sin(x * 0.05) + 0.2 * std::cos(y * 0.07 + x * 0.01);
      // One draw per pixel, shared by its colour channels, so neighbouring bytes rise and fall
      // together.
      int noise = static_cast<int>(r.Below(9)) - 4;
      for (int c = 0; c < bytesPerPixel; ++c) {
        int b = static_cast<int>(v * (180 + 25 * c)) + noise + c * 10;
        // The fourth channel is a smooth ramp without noise. In a 128 x 1024 picture the far
        // corner gives 255 - 1150 / 4 = -32, which the clamp below turns into 0.
        if (c == 3) b = 255 - (x + y) / 4;
        out.push_back(static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b));
      }
    }
  return out;
}

std::vector<uint8_t> Noise(size_t size, uint64_t seed) {
  Rng r(seed);
  std::vector<uint8_t> out(size);
  for (uint8_t& b : out) b = static_cast<uint8_t>(r.Next() >> 56);
  return out;
}

// from must be a different vector from to, as insert may not take its range from the vector it
// grows.
void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

std::vector<uint8_t> MakeSamples(int channels, size_t frames, uint64_t seed) {
  Rng r(seed);
  std::vector<uint8_t> out;
  out.reserve(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      double t = static_cast<double>(i);
      // The terms add up to at most 60 + 30 + 2 = 92 either way, so 128 plus the sum stays within
      // 36..220 and the byte cannot wrap.
      double v = 60 * std::sin(t * (0.013 + 0.004 * c)) + 30 * std::sin(t * 0.0031 + c) +
                 static_cast<int>(r.Below(5)) - 2;
      out.push_back(static_cast<uint8_t>(128 + static_cast<int>(v)));
    }
  return out;
}

// Tests take the first two entries by position as their long and short text, so new files belong
// after them. scale must be positive.
std::vector<CorpusFile> MakeCorpus(int scale) {
  std::vector<CorpusFile> c;
  size_t s = static_cast<size_t>(scale);
  c.push_back({"Text\\story.txt", Text(150000 * s, 1)});
  c.push_back({"Text\\Short Note.txt", Text(777, 2)});
  c.push_back({"Data\\records.bin", Records(6000 * s, 3)});
  c.push_back({"Images\\gradient.bmp", Picture(256, 128 * scale, 3, 4)});
  c.push_back({"Images\\alpha.tga", Picture(128, 128 * scale, 4, 5)});
  c.push_back({"Random\\noise.bin", Noise(70000 * s, 6)});
  c.push_back({"empty.txt", {}});
  for (int n : {1, 2, 3, 5, 9, 17, 40})
    c.push_back({"Tiny\\t" + std::to_string(n) + ".bin", Text(static_cast<size_t>(n), 100 + n)});
  {
    // At scale 1: 90000 letters, 1000 groups of FF 00 00, then 70000 zeros.
    std::vector<uint8_t> runs(90000 * s, 'a');
    for (size_t i = 0; i < 3000; ++i) runs.push_back(static_cast<uint8_t>(i % 3 ? 0 : 0xFF));
    runs.resize(runs.size() + 70000 * s, 0);
    c.push_back({"runs.bin", runs});
  }
  // Dividing the frames by the channel count keeps each file at 60000 * s bytes; three channels
  // get 20000 frames at scale 1.
  for (int ch = 1; ch <= 4; ++ch)
    c.push_back({"Audio\\ch" + std::to_string(ch) + ".raw", MakeSamples(ch, 60000 * s / ch, 10 + ch)});
  {
    // Past the window: a block that comes back about 1 MB later, text between.
    std::vector<uint8_t> big = Noise(400000, 20);
    std::vector<uint8_t> first = big;
    Append(big, Text(620000, 21));
    // The repeat starts at offset 400000 + 620000 = 1020000, and its source lies that same
    // distance back. It runs on to 1320000, across the 1048576 mark.
    Append(big, std::vector<uint8_t>(first.begin(), first.begin() + 300000));
    Append(big, Records(20000, 22));
    Append(big, Text(500000 * s, 23));
    c.push_back({"Big\\wrap.bin", big});
  }
  return c;
}

namespace {

// Low byte first; bits above the low 16 are dropped, so sizes passed here must stay below 65536.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes the low half of the CRC-32 of header bytes [2, covered) into its first two.
void SealHeader(std::vector<uint8_t>& b, size_t at, size_t covered) {
  // covered counts from at and includes the checksum's own two bytes: 13 means that the 11 bytes
  // at offsets 2 to 12 are summed. They must have their final values by now.
  uint32_t crc = rar::Crc32(0, b.data() + at + 2, covered - 2);
  b[at] = static_cast<uint8_t>(crc);
  b[at + 1] = static_cast<uint8_t>(crc >> 8);
}

// A comment block: 13 bytes of header (its CRC over them), then the comment.
std::vector<uint8_t> CommentBlock(const std::string& text, bool packed) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
  std::vector<uint8_t> body = packed ? rarw::Compress(p, text.size()) : std::vector<uint8_t>(p, p + text.size());
  std::vector<uint8_t> b;
  Put16(b, 0);
  b.push_back(0x75);
  Put16(b, 0);
  // The block's size takes in the comment body, while the checksum below stops at the 13 header
  // bytes.
  Put16(b, static_cast<uint32_t>(13 + body.size()));
  Put16(b, static_cast<uint32_t>(text.size()));
  b.push_back(20);
  b.push_back(packed ? 0x33 : 0x30);
  // Taken over the plain text, even when the body is packed.
  Put16(b, rar::Crc32(0, p, text.size()) & 0xFFFF);
  SealHeader(b, 0, 13);
  Append(b, body);
  return b;
}

}  // namespace

std::vector<uint8_t> CommentedArchive(const std::string& archiveComment, const std::vector<CommentedFile>& files) {
  std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  std::vector<uint8_t> comment = archiveComment.empty() ? std::vector<uint8_t>() : CommentBlock(archiveComment, true);
  size_t at = out.size();
  Put16(out, 0);
  out.push_back(0x73);
  Put16(out, comment.empty() ? 0 : 0x0002);
  Put16(out, static_cast<uint32_t>(13 + comment.size()));
  Put16(out, 0);
  Put32(out, 0);
  // Covers the 13 fixed bytes only, although the size field above already counts the comment that
  // follows.
  SealHeader(out, at, 13);
  Append(out, comment);
  for (const CommentedFile& f : files) {
    std::vector<uint8_t> packed = f.compressed ? rarw::Compress(f.data.data(), f.data.size()) : f.data;
    comment = f.comment.empty() ? std::vector<uint8_t>() : CommentBlock(f.comment, false);
    at = out.size();
    Put16(out, 0);
    out.push_back(0x74);
    Put16(out, 0x8000 | 0x0080 | (comment.empty() ? 0 : 0x0008));
    // For "Data\stored.bin" with a stored comment of 29 characters: 32 + 15 + (13 + 29) = 89.
    Put16(out, static_cast<uint32_t>(32 + f.name.size() + comment.size()));
    Put32(out, static_cast<uint32_t>(packed.size()));
    Put32(out, static_cast<uint32_t>(f.data.size()));
    out.push_back(2);
    // The checksum is of the unpacked contents, so it is the same whether the entry is stored or
    // compressed.
    Put32(out, rar::Crc32(0, f.data.data(), f.data.size()));
    Put32(out, 0x3A8C5D21);
    out.push_back(20);
    out.push_back(f.compressed ? 0x33 : 0x30);
    Put16(out, static_cast<uint32_t>(f.name.size()));
    Put32(out, 0x20);
    out.insert(out.end(), f.name.begin(), f.name.end());
    // Must run before the comment is appended: out.size() - at is then just the fixed part and the
    // name, 32 + 15 = 47 in the example above.
    SealHeader(out, at, out.size() - at);
    Append(out, comment);
    Append(out, packed);
  }
  return out;
}

}  // namespace rartest
