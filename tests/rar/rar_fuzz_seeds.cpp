// Writes the seed inputs of rar_fuzz into a folder: small archives (stored,
// LZ, multimedia, with comments) and bare packed streams, in the fuzzer's two input shapes.
#include <cstdio>
#include <string>
#include <vector>

#include "RarCorpus.h"
#include "RarWriter.h"

namespace {

// Builds a few small inputs in memory and writes each to its own file in the folder named by the
// first argument. The helper puts the shape byte in front of the body and, for a packed stream,
// the declared size after it, because the fuzz target takes its input apart in that order. Whole
// archives go out with shape 0, bare streams with shape 1.
void Save(const std::string& path, uint8_t shape, const std::vector<uint8_t>& body,
          uint32_t declared = 0) {
  std::vector<uint8_t> b = {shape};
  // Low byte first, to suit the fuzz target's memcpy on a little-endian machine: 1009 becomes F1
  // 03 00 00.
  if (shape & 1)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(declared >> (8 * i)));
  b.insert(b.end(), body.begin(), body.end());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string dir = argv[1];
  std::vector<uint8_t> text;
  for (int i = 0; i < 40; ++i) {
    std::string line = "line " + std::to_string(i * 7 % 13) + " of the seed text\r\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  std::vector<uint8_t> samples = rartest::MakeSamples(2, 300, 1);
  std::vector<rarw::Member> m(4);
  m[0].name = "Data";
  m[0].folder = true;
  // The fuzz target asks each archive for exactly these three file names, so a member renamed only
  // here would no longer be extracted.
  m[1].name = "a";
  m[1].data = text;
  m[2].name = "Data\\b.bin";
  m[2].data = std::vector<uint8_t>(500, 7);
  m[3].name = "c.raw";
  m[3].data = samples;
  Save(dir + "/stored", 0, rarw::BuildArchive(m, rarw::Method::Store));
  Save(dir + "/normal", 0, rarw::BuildArchive(m, rarw::Method::Normal));
  rarw::CompressOptions small;
  small.blockSymbols = 64;
  Save(dir + "/blocks", 0, rarw::BuildArchive(m, rarw::Method::Normal, small));
  Save(dir + "/comments", 0,
       rartest::CommentedArchive("archive comment", {{"a", text, "file comment", true}, {"c.raw", samples, "", false}}));
  Save(dir + "/lz", 1, rarw::Compress(text.data(), text.size(), small),
       static_cast<uint32_t>(text.size()));
  for (int ch = 1; ch <= 4; ++ch) {
    rarw::CompressOptions audio;
    audio.mode = ch;
    audio.blockSymbols = 200;
    Save(dir + "/audio" + std::to_string(ch), 1, rarw::Compress(samples.data(), samples.size(), audio),
         static_cast<uint32_t>(samples.size()));
  }
  return 0;
}
