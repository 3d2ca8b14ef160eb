// The grass density grid and the blade scatter on terrain grids.
#include <gtest/gtest.h>

#include <map>

#include "portable/GrassGrid.h"
#include "portable/SceneRandom.h"
#include "terrain_fixture.h"

namespace {

float Level20(float, float) { return 20.0f; }

TEST(GrassGridTest, TwoDiscsOnTheSceneGrid) {
  TerrainFile f = LatticeFile(40, 40, 1200, 1200, {"Ground.jpg"}, Level20);
  const std::vector<GrassCell> cells = BuildGrassCells(GeometryOf(f));
  ASSERT_EQ(cells.size(), 1600u);
  int grown = 0, blades = 0, most = 0;
  std::map<int, int> histogram;
  for (const GrassCell& c : cells) {
    if (c.density == 0) {
      EXPECT_EQ(c.scale, 1.0f);
      continue;
    }
    ++grown;
    blades += c.density;
    most = std::max(most, c.density);
    ++histogram[c.density];
  }
  EXPECT_EQ(grown, 593);
  EXPECT_EQ(blades, 753);
  EXPECT_EQ(most, 4);
  EXPECT_EQ(histogram, (std::map<int, int>{{1, 505}, {2, 40}, {3, 24}, {4, 24}}));
  // Cells keep their points' positions. Truncation toward zero brings later
  // rings back onto the centre of disc A (ring 1 at 180 degrees, ring 2 at 225);
  // ring 11's scale is 1/12.
  const GrassCell& centreA = cells[27 + 16 * 40];
  EXPECT_EQ(centreA.density, 4);
  EXPECT_FLOAT_EQ(centreA.scale, 10 * 0.083333336f);
  EXPECT_FLOAT_EQ(centreA.x, -600 + 27 * 1200.0f / 39);
  EXPECT_FLOAT_EQ(centreA.y, 20.0f);
  EXPECT_FLOAT_EQ(cells[9 + (14 + 11) * 40].scale, 0.083333336f);
  EXPECT_EQ(cells[9 + (14 + 11) * 40].density, 1);
}

TEST(GrassGridTest, SmallGridsPaintOnlyInside) {
  // Discs clamp to the edges of grids too small for them; disc B, cut at
  // column 2, has no room on two columns. The sanitizers watch the writes.
  for (auto [columns, rows] : {std::pair{2, 2}, std::pair{3, 2}, std::pair{28, 17}, std::pair{2, 40}}) {
    TerrainFile f = LatticeFile(columns, rows, 100, 100, {"g.jpg"}, Level20);
    const std::vector<GrassCell> cells = BuildGrassCells(GeometryOf(f));
    ASSERT_EQ(cells.size(), size_t(columns * rows));
    int grown = 0;
    for (const GrassCell& c : cells) grown += c.density > 0;
    EXPECT_GT(grown, 0) << columns << " x " << rows;
  }
  EXPECT_TRUE(BuildGrassCells(TerrainGeometry()).empty());
  EXPECT_EQ(ScatterGrass(TerrainGeometry(), {}).size(), size_t(kGrassPatches));
}

TEST(GrassScatterTest, BladesStandInTheirPatchesOnTheGround) {
  TerrainFile f = LatticeFile(40, 40, 1200, 1200, {"Ground.jpg"}, Level20);
  const TerrainGeometry g = GeometryOf(f);
  const std::vector<GrassCell> cells = BuildGrassCells(g);
  SceneSrand(1234);
  const std::vector<GrassPatchData> patches = ScatterGrass(g, cells);
  ASSERT_EQ(patches.size(), 16u);
  // Every cell drew two numbers per blade, dropped or kept.
  SceneSrand(1234);
  for (int i = 0; i < 2 * 753; ++i) SceneRand();
  const uint32_t after = SceneRandomState();
  SceneSrand(1234);
  ScatterGrass(g, cells);
  EXPECT_EQ(SceneRandomState(), after);

  size_t blades = 0;
  int withBlades = 0;
  for (size_t p = 0; p < patches.size(); ++p) {
    const float* box = patches[p].box;
    EXPECT_FLOAT_EQ(box[0], -600 + 300 * float(p / 4));
    EXPECT_FLOAT_EQ(box[2], -600 + 300 * float(p % 4));
    EXPECT_LE(box[1], 0.0f);
    blades += patches[p].blades.size();
    withBlades += !patches[p].blades.empty();
    for (const GrassBlade& b : patches[p].blades) {
      EXPECT_TRUE(box[0] < b.x && b.x < box[3] && box[2] < b.z && b.z < box[5]);
      EXPECT_NEAR(b.y, 20.075f, 5e-3);  // Cramer's rule in float
      EXPECT_GE(box[4], b.y);
    }
    if (p % 4 == 0) EXPECT_TRUE(patches[p].blades.empty()) << "no grass in the z slice -600..-300";
  }
  EXPECT_LE(blades, 753u);
  EXPECT_GT(blades, 740u);
  EXPECT_EQ(withBlades, 12);
}

}  // namespace
