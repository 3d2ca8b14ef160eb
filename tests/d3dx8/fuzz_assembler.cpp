// libFuzzer target: the vertex shader assembler on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "portable/vs_assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint32_t> tokens;
  std::string error;
  bool ok = d3dx8::AssembleVertexShader(reinterpret_cast<const char*>(data), size, &tokens, &error);
  // Success must give at least two tokens ending in the end token, failure a message and no
  // tokens. The trap makes libFuzzer report an input that breaks this.
  if (ok && (tokens.size() < 2 || tokens.back() != 0x0000FFFFu)) __builtin_trap();
  if (!ok && (error.empty() || !tokens.empty())) __builtin_trap();
  return 0;
}
