// Whole files read into memory, for the readers that parse from a buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads a whole file (binary) into a malloc block that the caller frees; null
// when it cannot be opened or read.
uint8_t* ReadWholeFile(const char* path, size_t* size);
