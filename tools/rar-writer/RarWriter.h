// Writes RAR 2.0 archives: stored entries and entries compressed in the RAR 2.0
// format (LZ over a 1 MB window with prefix-coded blocks, or the multimedia
// delta mode for sample-like data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rarw {

using Bytes = std::vector<uint8_t>;

struct CompressOptions {
  // 0: the smallest of LZ and the multimedia mode with 1 to 4 channels;
  // -1: LZ only; 1..4: multimedia mode with that many channels.
  int mode = 0;
  // Symbols per block; every block starts with new code tables.
  size_t blockSymbols = 8192;
};

// The packed stream of one non-solid entry (method 0x33).
Bytes Compress(const uint8_t* data, size_t size, const CompressOptions& options = {});

struct Member {
  std::string name;  // path inside the archive, '\' between folders
  bool folder = false;
  Bytes data;
};

enum class Method { Store, Normal };

// Marker, main header and one file header (unpack version 2.0) per member, in
// the order given.
Bytes BuildArchive(const std::vector<Member>& members, Method method,
                   const CompressOptions& options = {});

// CRC-16 field of a header: the low half of the CRC-32 of its bytes after the
// field. Exposed for tests that patch headers.
uint16_t HeaderCrc(const uint8_t* header, size_t size);

}  // namespace rarw
