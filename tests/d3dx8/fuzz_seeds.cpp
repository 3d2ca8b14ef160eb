// Writes the fuzzers' seed files: small images of every kind and shader texts.
#include <cstdio>
#include <string>

#include "fixtures.h"

namespace {

// The directory must already exist; a file that cannot be opened is skipped and the rest are still
// written.
void Write(const std::string& dir, const std::string& name, const fx::Bytes& b) {
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string images = argv[1], shaders = argv[2];
  // 12 x 10 keeps the seeds small, and ten rows do not divide into 4 x 4 blocks, so the DXT seeds
  // include a partly filled last row of blocks.
  fx::Image a = fx::Pattern(12, 10, 1, true), o = fx::Pattern(12, 10, 2, false);
  Write(images, "a.jpg", fx::Jpeg(o, 80));
  Write(images, "a.png", fx::Png(a, true));
  Write(images, "b.png", fx::Png(o, false));
  Write(images, "a8.bmp", fx::Bmp(o, 8, false));
  Write(images, "a24.bmp", fx::Bmp(o, 24, true));
  Write(images, "a32.bmp", fx::Bmp(o, 32, false));
  Write(images, "a2.tga", fx::Tga(a, 2, 32, true));
  Write(images, "a16.tga", fx::Tga(a, 2, 16, false, true));
  Write(images, "a3.tga", fx::Tga(a, 3, 8, false));
  Write(images, "a10.tga", fx::Tga(a, 10, 24, false));
  Write(images, "argb.dds", fx::Dds({a}, d3dx8::kFormatA8R8G8B8, 2));
  Write(images, "565.dds", fx::Dds({o}, d3dx8::kFormatR5G6B5, 1));
  Write(images, "dxt1.dds", fx::Dds({o}, d3dx8::kFormatDxt1, 3));
  Write(images, "dxt5.dds", fx::Dds({a}, d3dx8::kFormatDxt5, 1));
  // Three levels of a 4 x 4 picture are its full chain, 4, 2, 1. Passing six faces is what makes
  // Dds set the cube map flags.
  fx::Image f = fx::Pattern(4, 4, 3, false);
  Write(images, "cube.dds", fx::Dds({f, f, f, f, f, f}, d3dx8::kFormatDxt3, 3));
  // Leaves out the terminating zero, so the seed holds just the shader text.
  auto text = [](const char* s) { return fx::Bytes(s, s + std::char_traits<char>::length(s)); };
  Write(shaders, "grass.vsh", text("vs.1.1\n; grass\ndef c0, 0.25, 0.5, 1, 0\nm4x4 oPos, v0, c4\n"
                                   "mul r0, v0.y, c1.x // wind\nmad r1.xz, r0, c2, -v0\nmov oT0.xy, v7\n"
                                   "mov oD0, c[a0.x + 3]\n"));
  // Differs from the first text in its version and its CRLF line ends, and indexes c[a0.x] without
  // an offset.
  Write(shaders, "bb.vsh", text("vs.1.0\r\ndp4 oPos.x, v0, c4\r\nrcp r0.w, r1.w\r\nexpp r2, c0.x\r\nlit oD1, r2\r\n"
                                "mov a0.x, v1.x\r\nslt oFog.x, r0, c[a0.x]\r\n"));
  return 0;
}
