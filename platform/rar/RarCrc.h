// CRC-32 (IEEE, reflected 0xEDB88320) as the RAR format uses it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rar {

// Continues a CRC: start with crc = 0 for a fresh one.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

}  // namespace rar
