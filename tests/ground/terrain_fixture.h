// Small terrain grids for the tests: a lattice with heights from a function.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "portable/TerrainGrid.h"

// Points are stored row by row from the corner at (-sizeX/2, +sizeZ/2): x grows with the column
// and z falls with the row. Both counts must be at least 2, because the spacing divides by count -
// 1.
inline TerrainFile LatticeFile(int columns, int rows, float sizeX, float sizeZ, std::vector<std::string> names,
                               const std::function<float(float, float)>& height, int slot = 1) {
  TerrainFile f;
  f.names = std::move(names);
  f.sizeX = sizeX;
  f.sizeZ = sizeZ;
  f.columns = columns;
  f.rows = rows;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      TerrainGridPoint p;
      p.texture = slot;
      p.x = -sizeX / 2 + c * (sizeX / (columns - 1));
      p.z = sizeZ / 2 - r * (sizeZ / (rows - 1));
      p.y = height(p.x, p.z);
      f.points.push_back(p);
    }
  }
  return f;
}

// The geometry borrows f's point array, so f must outlive it and its points must not be
// reallocated. Slot 0 stands for no name, hence one texture more than names.
inline TerrainGeometry GeometryOf(const TerrainFile& f, uint8_t sameDiagonal = 0) {
  TerrainGeometry g;
  g.columns = f.columns;
  g.rows = f.rows;
  g.sizeX = f.sizeX;
  g.sizeZ = f.sizeZ;
  g.cellX = f.sizeX / (f.columns - 1);
  g.cellZ = f.sizeZ / (f.rows - 1);
  g.tileCells = 3;
  g.sameDiagonal = sameDiagonal;
  g.textureCount = int(f.names.size()) + 1;
  g.points = f.points.data();
  return g;
}
