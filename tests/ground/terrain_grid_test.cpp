// The terrain file reader, the height lookup and the triangulation into
// per-slot batches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "portable/TerrainGrid.h"
#include "terrain_fixture.h"

namespace {

float Flat(float, float) { return 0.0f; }

// Six points over a 20 x 10 area, with two slots changed so the file holds the highest valid slot
// (2, for two names) and the nameless slot 0. In row order, index 4 is column 1 of row 1 and index
// 5 is column 2 of row 1.
std::vector<uint8_t> SmallFile() {
  TerrainFile f = LatticeFile(3, 2, 20, 10, {"Ground.jpg", "Rock.jpg"}, [](float x, float z) { return x + z; });
  f.points[4].texture = 2;
  f.points[5].texture = 0;
  return EncodeTerrainFile(f);
}

// Writes the low byte first and overwrites in place, so the vector must already hold four bytes
// from at.
void PutU32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(v >> (8 * i));
}
// Copies the bit pattern rather than converting the value, so NaN and infinity reach the file
// unchanged.
void PutF32(std::vector<uint8_t>* b, size_t at, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutU32(b, at, u);
}

TEST(TerrainFileTest, ReadsWhatItWritesWithShadeAndSlots) {
  const std::vector<uint8_t> bytes = SmallFile();
  // 4 + "Ground.jpg\0" + "Rock.jpg\0" + 16 + 6 points.
  ASSERT_EQ(bytes.size(), 4u + 11u + 9u + 16u + 6u * 16u);
  TerrainFile f;
  ASSERT_TRUE(ParseTerrainFile(bytes.data(), bytes.size(), &f));
  EXPECT_EQ(f.names, (std::vector<std::string>{"Ground.jpg", "Rock.jpg"}));
  EXPECT_EQ(f.columns, 3);
  EXPECT_EQ(f.rows, 2);
  EXPECT_FLOAT_EQ(f.sizeX, 20);
  EXPECT_FLOAT_EQ(f.sizeZ, 10);
  EXPECT_EQ(f.points[4].texture, 2);
  EXPECT_EQ(f.points[5].texture, 0);
  EXPECT_FLOAT_EQ(f.points[5].x, 10);
  // Column 2, row 1: x = -10 + 2 * 10 = 10 and z = 5 - 1 * 10 = -5.
  EXPECT_FLOAT_EQ(f.points[5].z, -5);
  for (const TerrainGridPoint& p : f.points) EXPECT_EQ(p.shade, 255);
  // Encoding the parsed result again covers the fields not compared above, such as the heights.
  EXPECT_EQ(EncodeTerrainFile(f), bytes);
}

TEST(TerrainFileTest, RefusesEveryTruncation) {
  const std::vector<uint8_t> bytes = SmallFile();
  for (size_t n = 0; n < bytes.size(); ++n) {
    TerrainFile f;
    // A marker no valid parse of this file would produce, set afresh for each length so a partial
    // write shows up.
    f.columns = 77;
    EXPECT_FALSE(ParseTerrainFile(bytes.data(), n, &f)) << n << " bytes";
    EXPECT_EQ(f.columns, 77) << "a refused file leaves the output alone";
  }
  std::vector<uint8_t> longer = bytes;
  // The size must match exactly; one surplus byte is refused just as a missing one is.
  longer.push_back(0);
  TerrainFile f;
  EXPECT_FALSE(ParseTerrainFile(longer.data(), longer.size(), &f)) << "bytes after the last point";
}

// Each case damages one field of a file that otherwise parses, so the refusal can be put down to
// that field.
TEST(TerrainFileTest, RefusesValuesOutsideTheLimits) {
  const std::vector<uint8_t> base = SmallFile();
  const size_t header = 4 + 11 + 9;  // sizeX, sizeZ, columns, rows follow
  // The header starts at 24 and the points at 40. A point takes 16 bytes, with its slot at +0, x
  // at +4 and height at +8, so point0 + 16 is the slot of the second point.
  const size_t point0 = header + 16;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> change;
  };
  const Case cases[] = {
      {"negative name count", [](std::vector<uint8_t>* b) { PutU32(b, 0, uint32_t(-1)); }},
      {"50 names", [](std::vector<uint8_t>* b) { PutU32(b, 0, 50); }},
      {"sizeX 0", [&](std::vector<uint8_t>* b) { PutF32(b, header, 0.0f); }},
      {"sizeZ negative", [&](std::vector<uint8_t>* b) { PutF32(b, header + 4, -10.0f); }},
      {"sizeX NaN", [&](std::vector<uint8_t>* b) { PutF32(b, header, nan); }},
      {"sizeZ infinite", [&](std::vector<uint8_t>* b) { PutF32(b, header + 4, inf); }},
      {"one column", [&](std::vector<uint8_t>* b) { PutU32(b, header + 8, 1); }},
      {"no rows", [&](std::vector<uint8_t>* b) { PutU32(b, header + 12, 0); }},
      {"negative columns", [&](std::vector<uint8_t>* b) { PutU32(b, header + 8, uint32_t(-3)); }},
      {"columns x rows overflowing", [&](std::vector<uint8_t>* b) {
         // Each count is 2^30. Their product, 2^60, becomes 0 in 32 bits, and times 16 bytes per
         // point it is 2^64, which becomes 0 in 64 bits too. A size check on the wrapped product
         // would see a file with no points.
         PutU32(b, header + 8, 0x40000000u);
         PutU32(b, header + 12, 0x40000000u);
       }},
      {"more points than data", [&](std::vector<uint8_t>* b) { PutU32(b, header + 12, 3); }},
      {"slot past the names", [&](std::vector<uint8_t>* b) { PutU32(b, point0, 3); }},
      {"negative slot", [&](std::vector<uint8_t>* b) { PutU32(b, point0 + 16, uint32_t(-1)); }},
      {"height NaN", [&](std::vector<uint8_t>* b) { PutF32(b, point0 + 8, nan); }},
      {"x infinite", [&](std::vector<uint8_t>* b) { PutF32(b, point0 + 4, -inf); }},
  };
  for (const Case& c : cases) {
    // A fresh copy, so no damage carries over from the case before.
    std::vector<uint8_t> b = base;
    c.change(&b);
    TerrainFile f;
    EXPECT_FALSE(ParseTerrainFile(b.data(), b.size(), &f)) << c.what;
  }
}

TEST(TerrainFileTest, NamesMustFitTheSlotField) {
  const std::string longest(127, 'n');
  // 127 characters plus the NUL make 128 bytes, the longest form accepted; 128 characters is the
  // first length refused.
  for (size_t length : {size_t(127), size_t(128), size_t(400)}) {
    TerrainFile f = LatticeFile(2, 2, 10, 10, {std::string(length, 'n')}, Flat);
    const std::vector<uint8_t> b = EncodeTerrainFile(f);
    TerrainFile g;
    EXPECT_EQ(ParseTerrainFile(b.data(), b.size(), &g), length == 127) << length;
  }
  // A name running to the end of the data has no NUL.
  const uint8_t unterminated[] = {1, 0, 0, 0, 'a', 'b', 'c'};
  TerrainFile f;
  EXPECT_FALSE(ParseTerrainFile(unterminated, sizeof unterminated, &f));
  // 49 names fill the table.
  TerrainFile full = LatticeFile(2, 2, 10, 10, std::vector<std::string>(49, "g.jpg"), Flat);
  // 49 is the upper bound of the name count; the limits test above shows 50 being refused.
  const std::vector<uint8_t> b = EncodeTerrainFile(full);
  EXPECT_TRUE(ParseTerrainFile(b.data(), b.size(), &f));
}

TEST(TerrainHeightTest, FollowsTheFixedDiagonalAndLifts) {
  // One cell, corner (1, 0) raised: the halves differ.
  TerrainFile f = LatticeFile(2, 2, 10, 10, {"g.jpg"}, [](float x, float z) { return x > 0 && z > 0 ? 10.0f : 1.0f; });
  TerrainGeometry g = GeometryOf(f);
  struct Case {
    float x, z;
    int layer;
    float expected;
  };
  // The lift grows by 0.075 with each layer, counted from one: layer 0 adds 0.075 and layer 2 adds
  // 0.225. At (4, 4) the sloped half gives 1 + 0.9 * 8 = 8.2, so layer 0 expects 8.275.
  const Case cases[] = {
      {-4, -4, 0, 1.075f},              // half (c, r), (c, r+1), (c+1, r+1): all at 1
      {4, 4, 0, 1 + 0.9f * 8 + 0.075f},  // half (c, r), (c+1, r), (c+1, r+1): y = 1 + 0.9 (x + z)
      {4, 4, 2, 1 + 0.9f * 8 + 0.225f},
      {-5, 5, 0, 1.075f},               // lattice point: its height + 0.075
      {-50, -50, 0, 1.075f},            // far outside: the edge cell's plane
  };
  for (const Case& c : cases) {
    float y = -99;
    ASSERT_TRUE(TerrainHeight(g, c.x, &y, c.z, c.layer));
    EXPECT_NEAR(y, c.expected, 1e-4) << c.x << ", " << c.z;
  }
  // A plane through the origin: level at 0 gives the corner + 0.085; sloped, the
  // plane through its normal (+0.085), not the corner's height.
  TerrainFile level = LatticeFile(3, 3, 20, 20, {"g.jpg"}, Flat);
  float y = -99;
  ASSERT_TRUE(TerrainHeight(GeometryOf(level), 3, &y, -2, 1));
  // Layer 1 lifts twice, 2 * 0.085 = 0.17, above ground at height 0.
  EXPECT_FLOAT_EQ(y, 0.17f);
  TerrainFile sloped = LatticeFile(3, 3, 20, 20, {"g.jpg"}, [](float x, float) { return 0.5f * x; });
  ASSERT_TRUE(TerrainHeight(GeometryOf(sloped), 3, &y, -2, 0));
  // The slope gives 0.5 * 3 = 1.5 at x = 3, and layer 0 adds a single lift of 0.085.
  EXPECT_NEAR(y, 1.5f + 0.085f, 1e-5);
}

TEST(TerrainHeightTest, BadQueriesStayInTheGrid) {
  TerrainFile f = LatticeFile(4, 4, 30, 30, {"g.jpg"}, [](float x, float z) { return 5 + 0.1f * x - 0.2f * z; });
  TerrainGeometry g = GeometryOf(f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Converting NaN or 1e30 to an int is undefined in C++, so a lookup that cast the coordinate
  // before limiting it could index anywhere. Only the success of the call is checked here, not the
  // height.
  for (float x : {nan, 1e30f, -1e30f}) {
    float y = 0;
    EXPECT_TRUE(TerrainHeight(g, x, &y, x, 0));
  }
  // A geometry without a grid has no cell to fall back on: the lookup reports failure and leaves
  // the caller's y as it was.
  TerrainGeometry empty;
  float y = 7;
  EXPECT_FALSE(TerrainHeight(empty, 0, &y, 0, 0));
  EXPECT_EQ(y, 7);
}

// Batches are plain triangle lists with three vertices per triangle and no sharing between
// neighbours.
int Triangles(const std::vector<TerrainVertex>& v) { return int(v.size() / 3); }
// Alpha is the top byte of the packed colour.
uint8_t Alpha(const TerrainVertex& v) { return uint8_t(v.colour >> 24); }

// Batches are indexed by slot, with index 0 for the nameless one, so one name gives two batches.
// 40 points a side make 39 cells a side and two triangles per cell.
TEST(TerrainBatchTest, OneSlotGridAndNamelessGrid) {
  TerrainFile one = LatticeFile(40, 40, 1200, 1200, {"Ground.jpg"}, Flat);
  std::vector<TerrainBatchVertices> b;
  BuildTerrainBatches(GeometryOf(one), &b);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(Triangles(b[1].base), 2 * 39 * 39);
  EXPECT_TRUE(b[1].blend.empty() && b[0].base.empty() && b[0].blend.empty());
  for (const TerrainVertex& v : b[1].base) EXPECT_EQ(v.colour, 0xFFFFFFFFu);

  TerrainFile none = LatticeFile(40, 40, 1200, 1200, {}, Flat, 0);
  // The same vector is passed again, and the size check that follows shows that a build replaces
  // the earlier batches instead of adding to them.
  BuildTerrainBatches(GeometryOf(none), &b);
  ASSERT_EQ(b.size(), 1u);
  // Without names only 19 of the 39 cells along each axis are drawn, 722 triangles instead of
  // 3042.
  EXPECT_EQ(Triangles(b[0].base), 2 * 19 * 19);
  float maxX = -1e9f, minZ = 1e9f;
  for (const TerrainVertex& v : b[0].base) {
    maxX = std::max(maxX, v.x);
    minZ = std::min(minZ, v.z);
  }
  // A cell is about 30.77 wide, so 19 of them end near x = -15.4, just short of the centre.
  EXPECT_NEAR(maxX, -600 + 19 * 1200.0f / 39, 1e-3);  // cells 0..18
  EXPECT_NEAR(minZ, 600 - 19 * 1200.0f / 39, 1e-3);
}

TEST(TerrainBatchTest, MixedCornersBlendOverTheUnderlay) {
  // Cell (0, 0) split A, B. A: slots 1, 1, 1. B: corners (0, 1), (0, 0), (1, 1)
  // with slots 2, 1, 1 and reference (0, 0).
  TerrainFile f = LatticeFile(2, 2, 10, 10, {"a.jpg", "b.jpg"}, Flat);
  f.points[2].texture = 2;  // (0, 1)
  std::vector<TerrainBatchVertices> b;
  BuildTerrainBatches(GeometryOf(f), &b);
  ASSERT_EQ(b.size(), 3u);
  // The three corners of A share slot 1, so it goes straight into that slot's opaque batch and
  // needs no blending.
  EXPECT_EQ(Triangles(b[1].base), 1);
  ASSERT_EQ(Triangles(b[1].blend), 1);
  // Vertices follow B's corner order (0, 1), (0, 0), (1, 1). Slot 1 is opaque at its own two
  // corners and fades to nothing at the corner of slot 2; the slot 2 triangle below has the
  // opposite alphas.
  EXPECT_EQ(Alpha(b[1].blend[0]), 0);
  EXPECT_EQ(Alpha(b[1].blend[1]), 255);
  EXPECT_EQ(Alpha(b[1].blend[2]), 255);
  // The mixed half also leaves an opaque triangle in batch 0 for the blended ones to lie on.
  ASSERT_EQ(Triangles(b[0].base), 1);
  EXPECT_FLOAT_EQ(b[0].base[0].x, b[1].blend[0].x);
  ASSERT_EQ(Triangles(b[2].blend), 1);
  EXPECT_EQ(Alpha(b[2].blend[0]), 255);
  EXPECT_EQ(Alpha(b[2].blend[1]), 0);
  EXPECT_EQ(Alpha(b[2].blend[2]), 0);
  EXPECT_TRUE(b[2].base.empty() && b[0].blend.empty());

  // Three slots in one half: one blend triangle per slot and the underlay.
  f.points[3].texture = 0;  // (1, 1)
  BuildTerrainBatches(GeometryOf(f), &b);
  EXPECT_EQ(Triangles(b[0].base), 2);  // underlays of A (1, 1, 0) and B
  // Corner (0, 0) with slot 1 and corner (1, 1) with slot 0 lie on the diagonal, so both halves
  // blend those slots. Slot 2 sits at (0, 1), which belongs to B alone.
  EXPECT_EQ(Triangles(b[1].blend), 2);
  EXPECT_EQ(Triangles(b[2].blend), 1);
  EXPECT_EQ(Triangles(b[0].blend), 2);
}

TEST(TerrainBatchTest, CheckerboardFillsPastTwoTrianglesPerCell) {
  TerrainFile f = LatticeFile(9, 9, 80, 80, {"a.jpg", "b.jpg"}, Flat);
  // Neighbours along a row or column get different slots, and each half has such an edge, so no
  // half is uniform.
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) f.points[r * 9 + c].texture = 1 + (c + r) % 2;
  std::vector<TerrainBatchVertices> b;
  BuildTerrainBatches(GeometryOf(f), &b);
  const int cells = 8 * 8;
  int most = 0;
  for (const TerrainBatchVertices& s : b) most = std::max({most, Triangles(s.base), Triangles(s.blend)});
  // 64 cells have 128 halves, so more than 128 triangles in one batch means that some half adds
  // more than one to the same slot. Room for a batch can't be sized at two per cell.
  EXPECT_GT(most, 2 * cells) << "a slot's blend batch outgrows the two-per-cell room";
  // The underlay stays at exactly one triangle per half, since all 128 are mixed.
  EXPECT_EQ(Triangles(b[0].base), 2 * cells);
}

// Cells are 10 x 10. Along the first row the split alternates, with cells 0 and 2 cut as A and
// cells 1 and 3 as C, and the texture repeats after three cells.
TEST(TerrainBatchTest, DiagonalsAndTextureWrap) {
  TerrainFile f = LatticeFile(5, 3, 40, 20, {"g.jpg"}, Flat);
  std::vector<TerrainBatchVertices> b;
  BuildTerrainBatches(GeometryOf(f), &b);
  const std::vector<TerrainVertex>& v = b[1].base;  // cells in row order, two halves each
  // Cell c of the first row owns triangles 2c and 2c + 1, so triangles 0, 2, 4 and 6 are the first
  // halves of cells 0 to 3.
  auto at = [&](int tri, int corner) { return v[size_t(tri * 3 + corner)]; };
  // Cell (0, 0): A = (0,0), (1,0), (1,1).
  EXPECT_FLOAT_EQ(at(0, 0).x, -20);
  EXPECT_FLOAT_EQ(at(0, 0).z, 10);
  EXPECT_FLOAT_EQ(at(0, 2).x, -10);
  EXPECT_FLOAT_EQ(at(0, 2).z, 0);
  // Cell (1, 0): C = (1,1), (1,0), (2,0).
  EXPECT_FLOAT_EQ(at(2, 0).x, -10);
  EXPECT_FLOAT_EQ(at(2, 0).z, 0);
  EXPECT_FLOAT_EQ(at(2, 2).x, 0);
  EXPECT_FLOAT_EQ(at(2, 2).z, 10);
  // Point (3, 0): v 1.0 as the far corner of cell (2, 0) (its A), 0.0 as the
  // near corner of cell (3, 0) (its C: (3,1), (3,0), (4,0)).
  EXPECT_FLOAT_EQ(at(4, 1).x, 10);
  // v follows the column within its group of three cells: the far side of cell 2 is 3/3 and the
  // near side of cell 3 is 0/3. The shared point therefore needs a separate vertex for each cell.
  EXPECT_FLOAT_EQ(at(4, 1).v, 1.0f);
  EXPECT_FLOAT_EQ(at(6, 1).x, 10);
  EXPECT_FLOAT_EQ(at(6, 1).v, 0.0f);
  EXPECT_FLOAT_EQ(at(0, 0).u, 1.0f);
  // u runs down the rows from 1, so row 1 has 1 - 1/3 = 2/3.
  EXPECT_NEAR(at(0, 2).u, 2.0f / 3, 1e-6);
  for (const TerrainVertex& p : v) EXPECT_FLOAT_EQ(p.ny, 1.0f);

  // The reference v points into b, which this call refills, so the checks below index b afresh.
  // With sameDiagonal set, cell (0, 0) changes from A to C and its first vertex moves from z = 10
  // to z = 0.
  BuildTerrainBatches(GeometryOf(f, 1), &b);
  EXPECT_FLOAT_EQ(b[1].base[0].x, -20);  // cell (0, 0) as C: (0,1) first
  EXPECT_FLOAT_EQ(b[1].base[0].z, 0);
}

}  // namespace
