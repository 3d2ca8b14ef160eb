// Vertex shader 1.0/1.1 assembly text into Direct3D 8 shader tokens. No Windows
// headers: the san tree tests and fuzzes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d3dx8 {

// Assembles exactly length bytes of text (no terminating NUL needed; a UTF-8
// byte-order mark before it and NULs at its end are skipped). On success
// tokens holds the version token, the instructions and the end token; on
// failure error holds "line N: what is wrong" and tokens is emptied.
bool AssembleVertexShader(const char* text, size_t length, std::vector<uint32_t>* tokens,
                          std::string* error);

}  // namespace d3dx8
