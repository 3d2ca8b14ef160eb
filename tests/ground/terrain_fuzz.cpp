// The terrain file reader, the terrain text reader and the brush reader on
// arbitrary bytes; an accepted grid is triangulated and queried, and written
// back in both forms.
#include <cstddef>
#include <cstdint>
#include <string>

#include "portable/TerrainEdit.h"
#include "portable/TerrainGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::vector<TerrainBrush> brushes;
  ParseBrushes(text, size, &brushes);
  TerrainFile f;
  const bool binary = ParseTerrainFile(data, size, &f);
  if (!binary && !ParseTerrainText(text, size, &f)) return 0;
  std::string written;
  if (EncodeTerrainText(f, &written)) {
    TerrainFile back;
    if (!ParseTerrainText(written.data(), written.size(), &back)) __builtin_trap();
  }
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
  if (binary && EncodeTerrainFile(f).size() != size) __builtin_trap();
  return 0;
}
