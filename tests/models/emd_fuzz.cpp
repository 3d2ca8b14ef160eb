// Fuzz target: the model reader and the vertex and index writers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "portable/ModelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  ModelFileData file;
  if (!ReadModelFile(bytes.data(), bytes.size(), &file)) return 0;
  for (const ModelMesh& mesh : file.meshes) {
    std::vector<ModelVertex> vertices(size_t(mesh.renderVertexCount));
    WriteRenderVertices(mesh, vertices.data());
    for (const FaceGroup& g : mesh.faceGroups) {
      std::vector<uint16_t> indices(size_t(g.faceCount) * 3);
      WriteGroupIndices(mesh, g, indices.data());
      for (uint16_t i : indices) {
        if (i >= mesh.renderVertexCount) __builtin_trap();
      }
    }
  }
  return 0;
}
