// Writes the seed files of the model and clip fuzz targets into a folder.
#include <cstdio>
#include <string>
#include <vector>

#include "model_writer.h"

namespace {

// A path that cannot be opened is skipped without a word, so the folders must already exist.
void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  const std::string emd = argv[1], esa = argv[2];
  fixture::Model cube = fixture::Cube("tree.tga");
  cube.materials[0].texture1 = "x.jpg";
  Save(emd + "/cube.emd", fixture::WriteModel(cube));
  fixture::Model two = cube;
  two.meshes.push_back(cube.meshes[0]);
  // The second mesh uses -1 as its material, which gives the fuzzer a group without a material to
  // start from.
  two.meshes[1].groups[0].material = -1;
  two.bones.push_back(fixture::Bone{"b", 0});
  Save(emd + "/two.emd", fixture::WriteModel(two));
  fixture::Clip clip;
  // 250 is not a multiple of the key step, so the last key interval is a short one.
  clip.duration = 250;
  clip.keyStep = 100;
  clip.tracks.push_back(fixture::ConstantTrack(250, 100, {1, 2, 3}));
  clip.tracks.push_back(fixture::ConstantTrack(250, 100, {0, 0, 0}, {0, 0.6f, 0, 0.8f}));
  std::vector<uint8_t> bytes = fixture::WriteClip(clip);
  // The clip target takes its first byte as the bone count; it has to match the two tracks above.
  bytes.insert(bytes.begin(), uint8_t(2));  // bone count byte
  Save(esa + "/two.esa", bytes);
  return 0;
}
