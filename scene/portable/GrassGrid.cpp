/*
 * Grows grass in two stages over the same terrain. BuildGrassCells copies the terrain points and
 * paints density and scale onto them in rings; ScatterGrass then drops that many blades at random
 * around each cell and sorts them into a 4 x 4 set of boxes. The cells must come from a terrain of
 * the same size, since both stages index them by column + row x columns.
 */
#include "portable/GrassGrid.h"

#include <cmath>

#include "portable/SceneRandom.h"

namespace {

struct Disc {
  int column, row, rings, minColumn;
};
constexpr Disc kDiscs[2] = {{27, 16, 10, 0}, {9, 14, 12, 2}};

}  // namespace

std::vector<GrassCell> BuildGrassCells(const TerrainGeometry& g) {
  std::vector<GrassCell> cells;
  if (g.Empty()) return cells;
  cells.resize(size_t(g.columns) * size_t(g.rows));
  for (size_t i = 0; i < cells.size(); ++i) {
    cells[i].x = g.points[i].x;
    cells[i].y = g.points[i].y;
    cells[i].z = g.points[i].z;
  }
  for (const Disc& d : kDiscs) {
    // Without this the column clamp would have its lower bound above its upper one: with 2 columns
    // and minColumn 2 it would give column 2, which is outside the row.
    if (g.columns - 1 < d.minColumn) continue;
    for (int i = 0; i < d.rings; ++i) {
      for (int j = 0; j < 360; ++j) {
        const double a = j * 0.017453292;
        int column = d.column + static_cast<int>(i * std::sin(a) + 0.5);
        int row = d.row + static_cast<int>(i * std::cos(a) + 0.5);
        column = column < d.minColumn ? d.minColumn : (column > g.columns - 1 ? g.columns - 1 : column);
        row = row < 0 ? 0 : (row > g.rows - 1 ? g.rows - 1 : row);
        GrassCell& cell = cells[size_t(column) + size_t(row) * size_t(g.columns)];
        // Ring 0 gets density 6 and scale 1, ring 3 gets 3 and 0.75, and from ring 5 the density
        // stays at 1. Values are set, not added, so where rings or discs meet the later one wins.
        cell.density = 6 - i < 1 ? 1 : 6 - i;
        cell.scale = float(12 - i) * 0.083333336f;
      }
    }
  }
  return cells;
}

std::vector<GrassPatchData> ScatterGrass(const TerrainGeometry& g, const std::vector<GrassCell>& cells) {
  std::vector<GrassPatchData> patches(kGrassPatches);
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) {
      float* box = patches[size_t(i * 4 + k)].box;
      box[0] = -g.sizeX * 0.5f + (g.sizeX / 4) * float(i);
      box[3] = -g.sizeX * 0.5f + (g.sizeX / 4) * float(i + 1);
      box[2] = -g.sizeZ * 0.5f + (g.sizeZ / 4) * float(k);
      box[5] = -g.sizeZ * 0.5f + (g.sizeZ / 4) * float(k + 1);
    }
  }
  // Empty or mismatched input still returns the 16 boxes, without blades.
  if (g.Empty() || cells.size() != size_t(g.columns) * size_t(g.rows)) return patches;
  for (int c = 0; c < g.columns; ++c) {
    for (int r = 0; r < g.rows; ++r) {
      const GrassCell& cell = cells[size_t(c) + size_t(r) * size_t(g.columns)];
      for (int n = 0; n < cell.density; ++n) {
        const float radius = RandomUnit() * g.cellZ * 0.55f;
        const float angle = RandomUnit() * 360.0f * 0.017453292f;
        GrassBlade b;
        b.x = cell.x + std::cos(angle) * radius;
        b.z = cell.z + std::sin(angle) * radius;
        b.y = cell.y;
        TerrainHeight(g, b.x, &b.y, b.z, 0);
        b.scale = cell.scale;
        for (GrassPatchData& p : patches) {
          // The tests are strict, so a blade exactly on an edge between two patches belongs to
          // neither and is dropped.
          if (!(p.box[0] < b.x && b.x < p.box[3] && p.box[2] < b.z && b.z < p.box[5])) continue;
          // The box's heights start at 0 and only widen, so the range includes 0 even when the
          // ground lies wholly above or below it.
          if (b.y < p.box[1]) p.box[1] = b.y;
          if (b.y > p.box[4]) p.box[4] = b.y;
          p.blades.push_back(b);
          break;
        }
      }
    }
  }
  return patches;
}
