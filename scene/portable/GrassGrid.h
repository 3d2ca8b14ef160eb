// The grass field without the device: the density grid painted with two discs
// on the terrain's points, and the blades scattered around its cells into 16
// square patches. GrassField (GrassField.h) builds the buffers from them.
#pragma once

#include <cstdint>
#include <vector>

#include "portable/TerrainGrid.h"

// One cell per terrain point (index column + row x columns).
struct GrassCell {
  float x = 0, y = 0, z = 0;
  int32_t density = 0;  // blades to place around the cell
  float scale = 1.0f;   // the blades' alpha factor, lower toward the rims
};

struct GrassBlade {
  float x = 0, y = 0, z = 0;  // foot on the terrain
  float scale = 1.0f;
};

// A square of the field: its box (min x, y, z, max x, y, z) and blades.
struct GrassPatchData {
  float box[6] = {0, 0, 0, 0, 0, 0};
  std::vector<GrassBlade> blades;
};

constexpr int kGrassPatches = 16;

// The grid of a terrain with columns x rows points: the points' positions,
// density 0 and scale 1, then disc A (centre column 27, row 16, rings 0 to 9)
// and disc B (column 9, row 14, rings 0 to 11, columns from 2). A disc whose
// clamped range is empty paints nothing.
std::vector<GrassCell> BuildGrassCells(const TerrainGeometry& g);

// The 16 patches over the terrain's extents (x slices outer, z slices inner)
// and the blades of every cell, two random draws each (radius, angle), their
// feet on the ground; a blade that falls on no patch is dropped.
std::vector<GrassPatchData> ScatterGrass(const TerrainGeometry& g, const std::vector<GrassCell>& cells);
