// Extraction of single entries from a RAR 2.0 archive held in memory.
#pragma once

#include <cstdint>

// A read-only view of bytes in memory.
struct MemoryFile {
  const uint8_t* data;
  uint32_t size;
  uint32_t offset;  // read position, moved by the extractor
};

// Finds the entry called entryName (case ignored, '/' and '\' alike, first
// match in archive order), unpacks it and checks its CRC-32. Returns 1 with
// *data a malloc block of exactly *size bytes that the caller frees, or 0 with
// *data NULL and *size 0. Every call scans the archive from its first byte.
// password matters only for encrypted entries, which are not supported (0).
int ExtractArchiveEntry(void** data, uint32_t* size, const char* entryName, MemoryFile* archive,
                        const char* password);
