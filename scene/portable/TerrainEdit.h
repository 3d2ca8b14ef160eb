// The terrain editor's operations on the grid without the device: the text
// form of the terrain, brush files, the selection and its brush stamp, moving
// and painting points, stepping through and deleting texture slots, lifting a
// segment clear of the ground and the triangles with explicit texture
// coordinates.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "portable/TerrainGrid.h"

struct TerrainSelectedPoint {
  int column = 0;
  int row = 0;
  int flag = 0;  // 1: painting applies to the point
  float weight = 0;
};

struct TerrainBrushCell {
  int flag = 0;
  float weight = 0;
};

struct TerrainBrush {
  int size = 0;  // the stamp is size x size points
  int half = 0;  // trunc(size x 0.5)
  std::vector<TerrainBrushCell> cells;  // column offset + row offset x size
};

// A name the text form reads back: 1 to 127 characters, no white space.
bool TerrainNameReadable(const std::string& name);

// The text form: n, the names one a line, sizeX, sizeZ, columns, rows, then one
// line per row of "texture x y z " values and an empty line; CR LF line ends,
// floats with six significant digits. False (out untouched) when a name could
// not be read back.
bool EncodeTerrainText(const TerrainFile& file, std::string* out);
// Reads the same tokens whatever the line breaks, with the limits of the binary
// reader; anything else (a token that is not a number, missing or extra
// tokens) refuses the whole text (false, out untouched).
bool ParseTerrainText(const char* text, size_t size, TerrainFile* out);

// A brush file: brushCount, then per brush its size and size x size cells of
// weight and flag. All or nothing (false, out untouched); sizes 1 to 64 and at
// most 256 brushes.
bool ParseBrushes(const char* text, size_t size, std::vector<TerrainBrush>* out);

// Appends (column, row) with flag 1 and weight 1 when it is inside the grid,
// not yet selected and the selection has room; true when appended.
bool SelectPoint(std::vector<TerrainSelectedPoint>* selection, int* count, int columns, int rows, int column, int row);

// Replaces the selection with the brush stamped round the first entry's point:
// offsets i (outer) and j from 0 to size - 1, the point (centre + i - half,
// centre + j - half) when it lies in the grid, with cell i + j x size's flag
// and weight, as far as the selection has room. Nothing without a selection.
void StampBrush(std::vector<TerrainSelectedPoint>* selection, int* count, int columns, int rows,
                const TerrainBrush& brush);

// Adds (dx, dy, dz) to every selected point's position.
void MoveSelectedPoints(std::vector<TerrainGridPoint>* points, int columns, int rows,
                        const std::vector<TerrainSelectedPoint>& selection, int count, float dx, float dy, float dz);
// Gives slot to every selected point whose entry has flag 1.
void PaintSelectedPoints(std::vector<TerrainGridPoint>* points, int columns, int rows,
                         const std::vector<TerrainSelectedPoint>& selection, int count, int slot);

// The slot after / before current among 1 .. textureCount - 1, wrapping;
// current itself when there is no named slot.
int NextTextureSlot(int current, int textureCount);
int PreviousTextureSlot(int current, int textureCount);
// Removes slot current from the points' numbering: slots above it move down
// one, its points go to the slot below it, points of slot 0 to slot 1; then
// textureCount - 1 and the new current slot. Refused (false, nothing changed)
// unless 1 <= current < textureCount and two named slots exist, so that a grid
// always keeps a named slot for its points.
bool DeleteTextureSlot(std::vector<TerrainGridPoint>* points, int* textureCount, int* current);

// Lifts the segment (x1, y1, z1)-(x2, y2, z2) so that it passes over the
// ground along the column lines from the one after x1 to the one at or before
// x2. A segment with x2 <= x1 or of zero length samples nothing.
void ClearSegment(const TerrainGeometry& g, float x1, float* y1, float z1, float x2, float* y2, float z2);

// The corners of a cell half (as TerrainTriangle) with colour 0xFF000000 |
// shade x 0x010101 and texture coordinates uA / uB on columns c / c+1 and
// vA / vB on rows r / r+1.
void TerrainUvTriangle(const TerrainGeometry& g, TerrainHalf half, TerrainVertex out[3], int c, int r, float uA,
                       float vA, float uB, float vB);
