// The terrain file reader on arbitrary bytes; an accepted grid is triangulated
// and queried.
#include <cstddef>
#include <cstdint>

#include "portable/TerrainGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TerrainFile f;
  if (!ParseTerrainFile(data, size, &f)) return 0;
  TerrainGeometry g;
  g.columns = f.columns;
  g.rows = f.rows;
  g.sizeX = f.sizeX;
  g.sizeZ = f.sizeZ;
  g.cellX = f.sizeX / (f.columns - 1);
  g.cellZ = f.sizeZ / (f.rows - 1);
  g.textureCount = int(f.names.size()) + 1;
  g.points = f.points.data();
  std::vector<TerrainBatchVertices> batches;
  BuildTerrainBatches(g, &batches);
  float y = 0;
  const float probes[] = {0.0f, 1e30f, -1e30f, f.points[0].x, f.points.back().z};
  for (float x : probes)
    for (float z : probes) TerrainHeight(g, x, &y, z, 0);
  if (EncodeTerrainFile(f).size() != size) __builtin_trap();
  return 0;
}
