// The media generator: every medium of the saver is made here from source,
// deterministically (same program, same bytes).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace media {

using Bytes = std::vector<uint8_t>;

// A group writes a fixed set of files below the output folder.
struct Group {
  const char* name;
  std::function<void(const std::string& outDir)> generate;
};

// Registers a group at static-initialisation time.
struct Register {
  Register(const char* name, std::function<void(const std::string&)> fn);
};

// Writes a file, creating its folders; aborts the generator on failure.
void WriteFile(const std::string& path, const void* data, size_t size);
inline void WriteFile(const std::string& path, const Bytes& b) { WriteFile(path, b.data(), b.size()); }
inline void WriteFile(const std::string& path, const std::string& s) { WriteFile(path, s.data(), s.size()); }
std::string Join(const std::string& dir, const std::string& name);

// Deterministic random numbers (xorshift64*), independent of the platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  uint64_t Next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1Dull;
  }
  double Uniform() { return (Next() >> 11) * (1.0 / 9007199254740992.0); }
  double Range(double a, double b) { return a + (b - a) * Uniform(); }

 private:
  uint64_t s_;
};

}  // namespace media
