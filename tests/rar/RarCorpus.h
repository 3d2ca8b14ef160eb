// Generated files that exercise the archive writer and the extractor: text,
// structured binary, images, noise, empty and tiny files, long runs, sample
// data for the multimedia mode and a file well past the 1 MB window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rartest {

struct CorpusFile {
  std::string name;  // archive path, '\' between folders
  std::vector<uint8_t> data;
};

// scale multiplies the sizes of the larger files (1 = the test corpus).
std::vector<CorpusFile> MakeCorpus(int scale = 1);
// Interleaved sample data with the given number of 8-bit channels.
std::vector<uint8_t> MakeSamples(int channels, size_t frames, uint64_t seed);

}  // namespace rartest
