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

struct CommentedFile {
  std::string name;
  std::vector<uint8_t> data;
  std::string comment;  // none when empty
  bool compressed = false;
};

// An archive laid out as the RAR 2.0 packer writes one with an archive comment
// and file comments: each comment is a comment block (packed for the archive,
// stored for the files) inside the header it belongs to, and the header CRC
// covers only what comes before it (the main header's 13 fixed bytes, a file
// header's fixed part and name).
std::vector<uint8_t> CommentedArchive(const std::string& archiveComment, const std::vector<CommentedFile>& files);

}  // namespace rartest
