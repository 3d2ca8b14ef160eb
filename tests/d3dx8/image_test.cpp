// The image readers and pixel conversions, natively under the sanitizers.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"

namespace {

using d3dx8::DecodedFile;
using d3dx8::DecodeImage;
using d3dx8::Image;

Image Grey(const Image& src) {
  Image g = src;
  for (size_t i = 0; i < g.rgba.size(); i += 4) {
    g.rgba[i + 1] = g.rgba[i + 2] = g.rgba[i];
    g.rgba[i + 3] = 255;
  }
  return g;
}

Image Opaque(Image img) {
  for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  return img;
}

// 5-bit channels and a 1-bit alpha, as a 16-bit TGA stores them.
Image As1555(Image img) {
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    for (int c = 0; c < 3; ++c) img.rgba[i + c] = uint8_t((img.rgba[i + c] >> 3) * 255 / 31);
    img.rgba[i + 3] = img.rgba[i + 3] >= 128 ? 255 : 0;
  }
  return img;
}

struct FileCase {
  std::string name;
  fx::Bytes bytes;
  Image expect;
  d3dx8::FileKind kind;
  uint32_t format;
  int maxError;  // largest channel difference allowed
};

std::vector<FileCase> Files() {
  Image a = fx::Pattern(37, 23, 1, true);  // odd sizes catch row padding and origin faults
  Image o = Opaque(a);
  Image bmp8;
  fx::Bytes bmp8Bytes = fx::Bmp(o, 8, false, &bmp8);
  Image p = fx::Pattern(32, 16, 2, true);
  std::vector<FileCase> c = {
      {"jpeg", fx::Jpeg(o, 95), o, d3dx8::FileKind::kJpeg, d3dx8::kFormatX8R8G8B8, 40},
      {"png rgba", fx::Png(a, true), a, d3dx8::FileKind::kPng, d3dx8::kFormatA8R8G8B8, 0},
      {"png rgb", fx::Png(o, false), o, d3dx8::FileKind::kPng, d3dx8::kFormatX8R8G8B8, 0},
      {"bmp 8", bmp8Bytes, bmp8, d3dx8::FileKind::kBmp, d3dx8::kFormatX8R8G8B8, 0},
      {"bmp 24", fx::Bmp(o, 24, false), o, d3dx8::FileKind::kBmp, d3dx8::kFormatX8R8G8B8, 0},
      {"bmp 24 top-down", fx::Bmp(o, 24, true), o, d3dx8::FileKind::kBmp, d3dx8::kFormatX8R8G8B8, 0},
      {"bmp 32", fx::Bmp(o, 32, false), o, d3dx8::FileKind::kBmp, d3dx8::kFormatX8R8G8B8, 0},
      {"tga 32 bottom", fx::Tga(a, 2, 32, false), a, d3dx8::FileKind::kTga, d3dx8::kFormatA8R8G8B8, 0},
      {"tga 32 top", fx::Tga(a, 2, 32, true), a, d3dx8::FileKind::kTga, d3dx8::kFormatA8R8G8B8, 0},
      {"tga 32 right-to-left", fx::Tga(a, 2, 32, true, true), a, d3dx8::FileKind::kTga, d3dx8::kFormatA8R8G8B8, 0},
      {"tga 24", fx::Tga(o, 2, 24, false), o, d3dx8::FileKind::kTga, d3dx8::kFormatX8R8G8B8, 0},
      {"tga 16", fx::Tga(a, 2, 16, true), As1555(a), d3dx8::FileKind::kTga, d3dx8::kFormatA1R5G5B5, 0},
      {"tga grey", fx::Tga(a, 3, 8, false), Grey(a), d3dx8::FileKind::kTga, d3dx8::kFormatX8R8G8B8, 0},
      {"tga rle 32 bottom", fx::Tga(p, 10, 32, false), p, d3dx8::FileKind::kTga, d3dx8::kFormatA8R8G8B8, 0},
      {"tga rle 24 top", fx::Tga(Opaque(p), 10, 24, true), Opaque(p), d3dx8::FileKind::kTga, d3dx8::kFormatX8R8G8B8, 0},
      {"dds a8r8g8b8", fx::Dds({a}, d3dx8::kFormatA8R8G8B8, 1), a, d3dx8::FileKind::kDds, d3dx8::kFormatA8R8G8B8, 0},
      {"dds x8r8g8b8 mips", fx::Dds({o}, d3dx8::kFormatX8R8G8B8, 6), o, d3dx8::FileKind::kDds, d3dx8::kFormatX8R8G8B8, 0},
      {"dds r5g6b5", fx::Dds({o}, d3dx8::kFormatR5G6B5, 1), o, d3dx8::FileKind::kDds, d3dx8::kFormatR5G6B5, 5},
      {"dds a1r5g5b5", fx::Dds({a}, d3dx8::kFormatA1R5G5B5, 1), a, d3dx8::FileKind::kDds, d3dx8::kFormatA1R5G5B5, 5},
      {"dds a4r4g4b4", fx::Dds({a}, d3dx8::kFormatA4R4G4B4, 1), a, d3dx8::FileKind::kDds, d3dx8::kFormatA4R4G4B4, 9},
      {"dds dxt1", fx::Dds({o}, d3dx8::kFormatDxt1, 1), o, d3dx8::FileKind::kDds, d3dx8::kFormatDxt1, 40},
      {"dds dxt3", fx::Dds({a}, d3dx8::kFormatDxt3, 1), a, d3dx8::FileKind::kDds, d3dx8::kFormatDxt3, 40},
      {"dds dxt5 mips", fx::Dds({a}, d3dx8::kFormatDxt5, 3), a, d3dx8::FileKind::kDds, d3dx8::kFormatDxt5, 40},
  };
  return c;
}

TEST(D3dx8Decode, EveryFormatReadsBackItsPixels) {
  for (const FileCase& c : Files()) {
    SCOPED_TRACE(c.name);
    DecodedFile f;
    std::string err;
    ASSERT_TRUE(DecodeImage(c.bytes.data(), c.bytes.size(), &f, &err)) << err;
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.format, c.format);
    ASSERT_EQ(f.faces.size(), 1u);
    EXPECT_FALSE(f.cube);
    fx::Diff d = fx::Compare(f.faces[0], c.expect);
    EXPECT_LE(d.max, c.maxError);
    EXPECT_LT(d.mean, c.maxError / 2.0 + 0.01);
    // DXT keeps a hard alpha edge exactly (DXT3: 4 bits of 0 or 255, DXT5: end points).
    if (c.format == d3dx8::kFormatDxt3 || c.format == d3dx8::kFormatDxt5)
      EXPECT_EQ(fx::Compare(f.faces[0], c.expect, 8).max, 0);
  }
}

TEST(D3dx8Decode, CubeMapFacesInOrder) {
  std::vector<Image> faces;
  for (int i = 0; i < 6; ++i) faces.push_back(fx::Pattern(16, 16, i * 7, false));
  for (uint32_t format : {uint32_t(d3dx8::kFormatX8R8G8B8), uint32_t(d3dx8::kFormatDxt1)}) {
    fx::Bytes b = fx::Dds(faces, format, 5);
    DecodedFile f;
    ASSERT_TRUE(DecodeImage(b.data(), b.size(), &f));
    EXPECT_TRUE(f.cube);
    EXPECT_EQ(f.mipLevels, 5);
    ASSERT_EQ(f.faces.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_LE(fx::Compare(f.faces[size_t(i)], faces[size_t(i)]).mean, 8) << i;
    // A cube without all six faces is refused.
    b[4 + 108] = 0x00;
    b[4 + 109] = 0x7E;  // cubemap, +X..-Z without the last face
    EXPECT_FALSE(DecodeImage(b.data(), b.size(), &f));
  }
}

TEST(D3dx8Decode, TruncatedDamagedAndHostileInputIsRefused) {
  // Every prefix of every file: refused or decoded, never a read past the end
  // (AddressSanitizer watches). Copies make the end exact.
  for (const FileCase& c : Files()) {
    SCOPED_TRACE(c.name);
    size_t step = c.bytes.size() > 2000 ? 7 : 1;
    for (size_t n = 0; n < c.bytes.size(); n += step) {
      std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.begin() + long(n));
      DecodedFile f;
      bool ok = DecodeImage(cut.empty() ? nullptr : cut.data(), n, &f);
      if (c.kind != d3dx8::FileKind::kPng && c.kind != d3dx8::FileKind::kJpeg)
        EXPECT_FALSE(ok) << "prefix " << n;  // fixed-size layouts know they are short
    }
  }
  auto refused = [](fx::Bytes b) {
    DecodedFile f;
    return !DecodeImage(b.data(), b.size(), &f);
  };
  Image small = fx::Pattern(8, 8, 0, true);
  // Hostile sizes in otherwise well-formed headers.
  fx::Bytes bmp = fx::Bmp(small, 24, false);
  bmp[18] = 0xFF, bmp[19] = 0xFF, bmp[20] = 0xFF, bmp[21] = 0x7F;  // width 2^31 - 1
  EXPECT_TRUE(refused(bmp));
  fx::Bytes tga = fx::Tga(small, 2, 32, false);
  tga[12] = tga[13] = tga[14] = tga[15] = 0xFF;  // 65535 x 65535
  EXPECT_TRUE(refused(tga));
  fx::Bytes rle = fx::Tga(small, 10, 32, false);
  rle[12] = 0xFF, rle[13] = 0x3F;  // 16383 wide: far more pixels than packets can give
  EXPECT_TRUE(refused(rle));
  fx::Bytes dds = fx::Dds({small}, d3dx8::kFormatDxt5, 1);
  dds[4 + 8] = 0, dds[4 + 9] = 0, dds[4 + 10] = 1;  // height 65536
  EXPECT_TRUE(refused(dds));
  dds = fx::Dds({small}, d3dx8::kFormatDxt5, 1);
  dds[4 + 24] = 40;  // 40 mip levels of an 8 x 8 image
  dds[4 + 6] |= 0x2;
  EXPECT_TRUE(refused(dds));
  fx::Bytes png = fx::Png(small, true);
  png[16] = 0x7F;  // width > 2^30
  EXPECT_TRUE(refused(png));
  fx::Bytes jpeg = fx::Jpeg(Opaque(small), 90);
  EXPECT_TRUE(refused(fx::Bytes(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2))));
  // Not images at all.
  EXPECT_TRUE(refused({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(refused(fx::Bytes(64, 0)));
  fx::Bytes magic = fx::Png(small, true);
  magic[1] = 'Q';
  EXPECT_TRUE(refused(magic));
  DecodedFile f;
  EXPECT_FALSE(DecodeImage(nullptr, 0, &f));
}

TEST(D3dx8Pixels, PackUnpackRoundTripsWithinEachFormatsPrecision) {
  Image a = fx::Pattern(21, 13, 3, true);
  struct Case {
    uint32_t format;
    int colour, alpha;  // largest error per channel (premultiplied DXT: black edge texels pull the fit)
  } cases[] = {
      {d3dx8::kFormatA8R8G8B8, 0, 0},  {d3dx8::kFormatX8R8G8B8, 0, -1}, {d3dx8::kFormatR8G8B8, 0, -1},
      {d3dx8::kFormatR5G6B5, 4, -1},   {d3dx8::kFormatX1R5G5B5, 4, -1}, {d3dx8::kFormatA1R5G5B5, 4, 0},
      {d3dx8::kFormatA4R4G4B4, 8, 8},  {d3dx8::kFormatDxt1, 48, 0},    {d3dx8::kFormatDxt2, 64, 0},
      {d3dx8::kFormatDxt3, 48, 0},     {d3dx8::kFormatDxt4, 64, 0},     {d3dx8::kFormatDxt5, 48, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    size_t pitch = d3dx8::PackedRowBytes(c.format, a.width) + 5;  // a pitch wider than the row
    std::vector<uint8_t> buf(pitch * size_t(d3dx8::PackedRows(c.format, a.height)), 0xCD);
    ASSERT_TRUE(d3dx8::Pack(a, c.format, buf.data(), pitch));
    Image back;
    ASSERT_TRUE(d3dx8::Unpack(buf.data(), pitch, c.format, a.width, a.height, &back));
    // Colours only where the texel is visible (premultiplied formats lose them elsewhere).
    Image want = a, got = back;
    for (size_t i = 0; i < want.rgba.size(); i += 4)
      if (want.rgba[i + 3] == 0) std::fill(&want.rgba[i], &want.rgba[i] + 3, 0), std::fill(&got.rgba[i], &got.rgba[i] + 3, 0);
    EXPECT_LE(fx::Compare(got, want, 7).max, c.colour);
    if (c.alpha >= 0) EXPECT_LE(fx::Compare(back, a, 8).max, c.alpha);
    else EXPECT_EQ(fx::Compare(back, Opaque(a), 8).max, 0);
  }
  EXPECT_FALSE(d3dx8::CanPack(50));  // L8
}

TEST(D3dx8Pixels, DxtAlphaKeepsAlphaTestAndBlendEdges) {
  // A soft alpha ramp across the image: DXT5 keeps the alpha within a few steps,
  // DXT3 within its 4 bits, and the 0x30 alpha test keeps nearly every texel.
  Image ramp = fx::Pattern(64, 64, 4, false);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ramp.Row(y)[x * 4 + 3] = uint8_t(x * 4);
  for (uint32_t format : {uint32_t(d3dx8::kFormatDxt3), uint32_t(d3dx8::kFormatDxt5)}) {
    size_t pitch = d3dx8::PackedRowBytes(format, 64);
    std::vector<uint8_t> buf(pitch * 16);
    d3dx8::Pack(ramp, format, buf.data(), pitch);
    Image back;
    d3dx8::Unpack(buf.data(), pitch, format, 64, 64, &back);
    EXPECT_LE(fx::Compare(back, ramp, 8).max, format == d3dx8::kFormatDxt3 ? 9 : 5);
    int flipped = 0;
    for (size_t i = 3; i < ramp.rgba.size(); i += 4) flipped += (ramp.rgba[i] >= 0x30) != (back.rgba[i] >= 0x30);
    EXPECT_LE(flipped, 64) << "of 4096";  // at most the one column at the threshold
  }
}

// Packing spread over threads writes exactly what one pass writes, whatever
// the number of threads, for several surfaces of mixed formats at once.
TEST(D3dx8Pixels, PackAllGivesTheSameBytesOnAnyNumberOfThreads) {
  const Image photo = fx::Photo(602, 430, 5);  // not whole blocks; enough to start threads
  const Image alpha = fx::Pattern(64, 36, 9, true);
  const Image tiny = fx::Pattern(3, 1, 2, true);
  struct Surface {
    const Image* image;
    uint32_t format;
  } surfaces[] = {{&photo, d3dx8::kFormatDxt5}, {&alpha, d3dx8::kFormatDxt1}, {&alpha, d3dx8::kFormatDxt3},
                  {&photo, d3dx8::kFormatDxt4}, {&photo, d3dx8::kFormatR5G6B5}, {&alpha, d3dx8::kFormatA8R8G8B8},
                  {&tiny, d3dx8::kFormatDxt5}};
  std::vector<std::vector<uint8_t>> want;
  for (const Surface& s : surfaces) {
    const size_t pitch = d3dx8::PackedRowBytes(s.format, s.image->width) + 3;
    want.emplace_back(pitch * size_t(d3dx8::PackedRows(s.format, s.image->height)), 0xAB);
    ASSERT_TRUE(d3dx8::Pack(*s.image, s.format, want.back().data(), pitch));
  }
  for (int threads : {1, 2, 3, 8, 33, 0}) {
    std::vector<std::vector<uint8_t>> got;
    std::vector<d3dx8::PackJob> jobs;
    for (size_t i = 0; i < want.size(); ++i) got.emplace_back(want[i].size(), 0xAB);
    for (size_t i = 0; i < want.size(); ++i) {
      const Surface& s = surfaces[i];
      jobs.push_back({s.image, s.format, got[i].data(), d3dx8::PackedRowBytes(s.format, s.image->width) + 3});
    }
    ASSERT_TRUE(d3dx8::PackAll(jobs, threads));
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(got[i] == want[i]) << "surface " << i << ", " << threads << " threads";
  }
  // A format that cannot be packed: nothing is written.
  std::vector<uint8_t> untouched(64, 0xAB);
  std::vector<d3dx8::PackJob> jobs = {{&tiny, d3dx8::kFormatDxt5, untouched.data(), 16},
                                      {&tiny, 50, untouched.data() + 32, 8}};
  EXPECT_FALSE(d3dx8::PackAll(jobs, 4));
  EXPECT_TRUE(untouched == std::vector<uint8_t>(64, 0xAB));
}

TEST(D3dx8Pixels, ResampleAndMipFilters) {
  // A linear ramp stays linear under the tent filter, up or down.
  Image ramp;
  ramp.width = 64;
  ramp.height = 4;
  ramp.rgba.resize(64 * 4 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = ramp.Row(y) + x * 4;
      p[0] = uint8_t(x * 4), p[1] = 100, p[2] = 200, p[3] = 255;
    }
  for (int w : {16, 40, 64, 128}) {
    SCOPED_TRACE(w);
    Image r = d3dx8::Resample(ramp, w, 2);
    ASSERT_EQ(r.width, w);
    ASSERT_EQ(r.height, 2);
    for (int x = 2; x < w - 2; ++x) {
      double want = ((x + 0.5) * 64.0 / w - 0.5) * 4;
      EXPECT_NEAR(r.Row(1)[x * 4], want, 2.0) << x;
      EXPECT_EQ(r.Row(1)[x * 4 + 1], 100);
    }
  }
  // Transparent texels lend no colour to the visible ones beside them.
  Image edge = fx::Pattern(8, 8, 0, false);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = edge.Row(y) + x * 4;
      bool left = x < 4;
      p[0] = left ? 255 : 0, p[1] = 0, p[2] = left ? 0 : 255, p[3] = left ? 255 : 0;
    }
  Image m = d3dx8::NextMipLevel(edge);
  EXPECT_EQ(m.width, 4);
  EXPECT_EQ(m.Row(0)[0], 255);
  Image r = d3dx8::Resample(edge, 3, 3);
  EXPECT_EQ(r.Row(1)[0], 255);
  EXPECT_EQ(r.Row(1)[2], 0);  // blue of the clear half stays out
  // Box average of 2x2, and the chain's sizes down to 1x1.
  Image q;
  q.width = 2, q.height = 2;
  q.rgba = {0, 0, 0, 255, 100, 0, 0, 255, 0, 200, 0, 255, 0, 0, 40, 255};
  Image one = d3dx8::NextMipLevel(q);
  ASSERT_EQ(one.width, 1);
  EXPECT_EQ(one.rgba, (std::vector<uint8_t>{25, 50, 10, 255}));
  EXPECT_EQ(d3dx8::FullMipCount(256, 64), 9);
  EXPECT_EQ(d3dx8::FullMipCount(1, 1), 1);
  EXPECT_EQ(d3dx8::FullMipCount(37, 23), 6);
  Image odd = fx::Pattern(37, 23, 0, true);
  Image next = d3dx8::NextMipLevel(odd);
  EXPECT_EQ(next.width, 18);
  EXPECT_EQ(next.height, 11);
  Image line = d3dx8::NextMipLevel(d3dx8::Resample(odd, 1, 8));
  EXPECT_EQ(line.width, 1);
  EXPECT_EQ(line.height, 4);
}

TEST(D3dx8Pixels, ColorKeyMakesMatchingTexelsTransparentBlack) {
  Image img;
  img.width = 3, img.height = 1;
  img.rgba = {255, 0, 255, 255, 255, 0, 254, 255, 255, 0, 255, 128};
  d3dx8::ApplyColorKey(&img, 0xFFFF00FFu);
  EXPECT_EQ(img.rgba, (std::vector<uint8_t>{0, 0, 0, 0, 255, 0, 254, 255, 255, 0, 255, 128}));
}

}  // namespace
