// Writes seed track files for the reader's fuzzer into the first folder given:
// one with every kind of key record and track flag, one of straight and bent
// segments, one of seventeen short tracks; and into the second folder seeds
// for the editing fuzzer: the first two in their text form, then operations.
#include <cstdio>
#include <memory>
#include <string>

#include "track_bytes.h"

using camtest::TrackBytes;

namespace {

void Write(const std::string& path, const TrackBytes& f) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return;
  std::fwrite(f.b.data(), 1, f.b.size(), out);
  std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  const std::string dir = argv[1];
  TrackBytes kinds;
  kinds.U32(2).Track(0x12340004, 1, 2, 1);
  kinds.Key({0, 50, 0}, 2, 1).Key({10, 55, 5}, 2, 0, 1, {30, 40, 30});
  kinds.Key({20, 60, 5}, 3, 0, 2).Key({30, 60, 0}, 3, 2, 1, {0, 0, 0});
  kinds.Track(7, 0, 1, 0);
  for (int k = 0; k < 7; ++k) kinds.Key({10.0f * k, 50, float(k % 2)}, 1.5f, k == 3 ? 4.0f : 0.0f);
  Write(dir + "/kinds", kinds);

  TrackBytes bend;
  bend.U32(1).Track(10);
  const float p[10][3] = {{0, 50, 0},  {10, 50, 0},  {20, 50, 0},  {30, 50, 0},  {40, 50, 0},
                          {50, 50, 10}, {50, 50, 30}, {50, 50, 40}, {40, 60, 60}, {20, 60, 60}};
  for (auto& k : p) bend.Key({k[0], k[1], k[2]}, 3, 0, k[0] == 30 ? 1 : 0, {0, 0, 100});
  Write(dir + "/bend", bend);

  TrackBytes many;
  many.U32(17);
  for (int t = 0; t < 17; ++t) {
    many.Track(4);
    for (int k = 0; k < 4; ++k) many.Key({10.0f * k, 50, 20.0f * t}, 2, 0);
  }
  Write(dir + "/seventeen", many);

  // Editing seeds: text, a 0xFF byte, then operations of four bytes (the
  // operation, then x, y, z).
  const std::string edits = argv[2];
  const unsigned char ops[] = {18, 3, 0, 0,  2, 20, 4, 9,   5, 1, 2, 3,  11, 0, 0, 0,  18, 1, 0, 0,
                               4, 9, 9, 9,   3, 0, 0, 0,    16, 5, 5, 5, 2, 8, 0, 0,   17, 0, 0, 0,
                               8, 30, 0, 0,  10, 0, 0, 4,   20, 0, 0, 0, 21, 0, 0, 0,  22, 3, 0, 0};
  for (const char* name : {"kinds", "bend"}) {
    auto set = std::make_unique<CameraTrackSet>();
    const TrackBytes& f = std::string(name) == "kinds" ? kinds : bend;
    if (set->Load(nullptr, f.b.data(), f.b.size()) != kTrackOk) return 1;
    TrackBytes seed;
    for (char c : set->TextForm()) seed.U8(static_cast<uint8_t>(c));
    seed.U8(0xFF);
    for (unsigned char op : ops) seed.U8(op);
    Write(edits + "/" + name, seed);
  }
  return 0;
}
