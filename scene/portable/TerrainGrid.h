// The terrain's grid without the device: the terrain file ("Data/Land.eld"),
// the height lookup, point normals and the triangulation into per-slot
// batches. The Terrain object (Terrain.h) keeps the grid and the buffers and
// calls these; the native tests and the media build use them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kTerrainSlots = 50;      // texture slots, slot 0 the black underlay
constexpr int kTerrainNameSize = 128;  // a slot's name field, NUL included

struct TerrainGridPoint {
  int texture = 0;  // slot index
  float x = 0, y = 0, z = 0;
  uint8_t shade = 255;
  uint32_t markerColour = 0;
};

// The contents of a terrain file: names fill slots 1 to n.
struct TerrainFile {
  std::vector<std::string> names;
  float sizeX = 0, sizeZ = 0;
  int columns = 0, rows = 0;
  std::vector<TerrainGridPoint> points;  // row-major, shade 255
};

// Reads exactly size bytes. Refuses (false, out untouched) anything outside
// the format's limits: more than 49 names, a name without its NUL or of 128
// characters or more, extents that are not finite and positive, fewer than 2
// columns or rows, a point slot outside 0..n, a coordinate that is not
// finite, and data missing or left over.
bool ParseTerrainFile(const uint8_t* bytes, size_t size, TerrainFile* out);
// Whether a grid keeps those limits (what both the binary and the text readers
// accept).
bool ValidTerrainFile(const TerrainFile& file);
// The file's bytes: n, the names each with one NUL, sizeX, sizeZ, columns,
// rows and the 16-byte point records, little-endian.
std::vector<uint8_t> EncodeTerrainFile(const TerrainFile& file);

// The grid as the triangulation and the lookups read it.
struct TerrainGeometry {
  int columns = 0, rows = 0;
  float sizeX = 0, sizeZ = 0, cellX = 0, cellZ = 0;
  int tileCells = 3;
  uint8_t sameDiagonal = 0;
  int textureCount = 0;
  const TerrainGridPoint* points = nullptr;
  const TerrainGridPoint& At(int c, int r) const { return points[r * columns + c]; }
  bool Empty() const { return points == nullptr || columns < 2 || rows < 2; }
};

// One vertex of a batch, laid out as the framework's LitVertex (36 bytes):
// position, normal, ARGB colour, texture coordinates.
struct TerrainVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(TerrainVertex) == 36, "TerrainVertex is laid out as LitVertex");

// The unit normal at point (c, r) from the cross products with its existing
// neighbours; straight up when they cancel or the point has none.
void TerrainNormal(const TerrainGeometry& g, int c, int r, float* nx, float* ny, float* nz);

// The four halves of a cell: A and B split it from (c, r) to (c+1, r+1), C and
// D from (c, r+1) to (c+1, r). Writes three vertices, alphas in corner order.
enum class TerrainHalf { A, B, C, D };
void TerrainTriangle(const TerrainGeometry& g, TerrainHalf half, TerrainVertex out[3], int c, int r, uint8_t alpha1,
                     uint8_t alpha2, uint8_t alpha3, float lift);

// The vertices of every slot's two batches (index = slot), in build order.
struct TerrainBatchVertices {
  std::vector<TerrainVertex> base, blend;
};
void BuildTerrainBatches(const TerrainGeometry& g, std::vector<TerrainBatchVertices>* slots);

// Ground height under (x, z) lifted per layer: the plane of the cell half on
// the diagonal (c, r)-(c+1, r+1) plus 0.075 (layer + 1); a plane through the
// origin is solved through its normal, plus 0.085 (layer + 1). Cells outside
// the grid clamp to its edge. False (y untouched) on an empty grid.
bool TerrainHeight(const TerrainGeometry& g, float x, float* y, float z, int layer);
