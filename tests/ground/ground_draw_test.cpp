// The terrain and the grass from the built media archive, drawn on a real
// device and checked where they must show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "GrassField.h"
#include "MessageBoxes.h"
#include "SceneGlobals.h"
#include "Terrain.h"
#include "TextureManager.h"
#include "portable/SceneRandom.h"
#include "portable/TerrainGrid.h"
#include "scene_stage.h"

namespace {

wt::SceneStage* stage = nullptr;

// The states the scene renderer sets before the terrain.
void TerrainStates(IDirect3DDevice8* d) {
  d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_LIGHTING, TRUE);
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d->SetRenderState(D3DRS_AMBIENT, 0xFF7D7D7D);
}

// The states left before the grass: depth test without writes, no lighting.
void GrassStates(IDirect3DDevice8* d) {
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ALPHAREF, 0);
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
}

// A screen-filling quad at the far end of the depth range, depth-tested.
void DrawBackdrop(IDirect3DDevice8* d, D3DCOLOR colour) {
  struct Corner {
    float x, y, z, rhw;
    D3DCOLOR c;
  };
  const Corner quad[4] = {{0, 0, 0.999f, 1, colour},
                          {float(stage->width), 0, 0.999f, 1, colour},
                          {0, float(stage->height), 0.999f, 1, colour},
                          {float(stage->width), float(stage->height), 0.999f, 1, colour}};
  d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  d->SetTexture(0, nullptr);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Corner));
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

bool Greenish(uint32_t rgb) {
  const int r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
  return g > 40 && g > r && g > b + 15;
}

// Pixels that are not the black clear colour, and their mean brightness.
int Lit(const wt::Picture& p, int x0, int y0, int x1, int y1, double* mean = nullptr) {
  int n = 0;
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint32_t c = p.At(x, y);
      const int v = (c >> 16 & 255) + (c >> 8 & 255) + (c & 255);
      if (v > 24) {
        ++n;
        sum += v;
      }
    }
  if (mean) *mean = n ? sum / n : 0;
  return n;
}

class GroundDrawTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stage = new wt::SceneStage();
    ASSERT_TRUE(stage->Open());
    MessageBoxRecorder boxes;
    uint32_t size = 0;
    uint8_t* land = stage->Extract("Data/Land.eld", &size);
    ASSERT_NE(land, nullptr);
    Land.sameDiagonal = 0;
    ASSERT_EQ(Land.Load(stage->device, "Data/Land.eld", land, size), S_OK);
    Land.LoadTextures();
    uint8_t* tga = stage->Extract("Texture/grass5.tga", &size);
    ASSERT_NE(tga, nullptr);
    GrassTexture = TextureStore.LoadFromMemory(tga, size, "grass5.tga", "Texture/", false);
    std::free(tga);
    SceneSrand(7);
    EXPECT_EQ(GrassField::BuildGrid(), 0);
    GrassField::Build(stage->device);
    EXPECT_TRUE(boxes.Boxes().empty()) << "a texture failed: " << boxes.Boxes()[0].text;
  }
  static void TearDownTestSuite() {
    stage->Close();
    delete stage;
    stage = nullptr;
  }
};

TEST_F(GroundDrawTest, TerrainLoadsFromTheArchive) {
  EXPECT_EQ(Land.textureCount, 3);
  EXPECT_STREQ(Land.textures[0].name, "Black.bmp");
  EXPECT_STREQ(Land.textures[1].name, "Ground.jpg");
  EXPECT_STREQ(Land.textures[2].name, "Meadow.jpg");
  for (int slot = 0; slot < 3; ++slot) EXPECT_GE(Land.textures[slot].texture.textureId, 0) << slot;
  EXPECT_EQ(Land.columns, 40);
  EXPECT_EQ(Land.rows, 40);
  // Two turfs in patches: every triangle is either one turf's or blended over
  // the black underlay, with one blend triangle for its reference corner's
  // turf and one for each corner of the other.
  const int mixed = Land.batches[0].baseTriangles;
  EXPECT_GT(mixed, 0);
  EXPECT_GT(Land.batches[2].baseTriangles, 0);
  EXPECT_EQ(Land.batches[1].baseTriangles + Land.batches[2].baseTriangles + mixed, 2 * 39 * 39);
  const int blends = Land.batches[1].blendTriangles + Land.batches[2].blendTriangles;
  EXPECT_GE(blends, 2 * mixed);
  EXPECT_LE(blends, 3 * mixed);
  // The ground under the horse's hooves and on the blade's knoll.
  struct Spot {
    float x, z, y;
  };
  for (const Spot& s : {Spot{-422.248f, 7.354f, 33.8f}, Spot{-440, 0, 33.8f}, Spot{225.4f, 55.4f, 51.0f},
                        Spot{228.3f, 64.2f, 51.0f}, Spot{-533.706f, 135.629f, 33.8f}}) {
    float y = 0;
    Land.GetHeight(s.x, &y, s.z, 0);
    EXPECT_NEAR(y, s.y + 0.075f, 0.02f) << s.x << ", " << s.z;
  }
}

TEST_F(GroundDrawTest, TerrainShowsTexturedGroundUnderTheRim) {
  // From the middle of the meadow toward the north rim, eye below its crest.
  stage->Look(D3DXVECTOR3(-100, 70, -200), D3DXVECTOR3(-100, 60, 600));
  const wt::Picture p = stage->Frames(
      [](IDirect3DDevice8* d) {
        TerrainStates(d);
        Land.Render(d);
      },
      "terrain_north.png");
  ASSERT_FALSE(p.Empty());
  // Ground points on the way and on the rim show the green meadow texture.
  for (float z : {0.0f, 200.0f, 400.0f, 590.0f}) {
    float y = 0;
    Land.GetHeight(-100, &y, z, 0);
    float px, py;
    ASSERT_TRUE(stage->Project(D3DXVECTOR3(-100, y, z), &px, &py));
    ASSERT_TRUE(px >= 2 && px < p.width - 2 && py >= 2 && py < p.height - 2) << z;
    double m[3];
    p.Mean(int(px) - 2, int(py) + 1, 5, 4, m);
    EXPECT_TRUE(m[1] > 40 && m[1] > m[0] && m[1] > m[2] + 10) << "ground at z " << z << ": " << m[0] << " " << m[1]
                                                                << " " << m[2];
  }
  // The rim's crest is the skyline: sky (clear colour) a little above it.
  float crest = 0;
  Land.GetHeight(-100, &crest, 600, 0);
  float px, py;
  ASSERT_TRUE(stage->Project(D3DXVECTOR3(-100, crest, 600), &px, &py));
  EXPECT_EQ(p.At(int(px), int(py) - 12), 0u);
  EXPECT_TRUE(Greenish(p.At(int(px), int(py) + 6)));
  // The texture varies (not one flat colour, as an untextured draw would be).
  int distinct = 0;
  for (int x = 300; x < 700; x += 20) distinct += p.At(x, int(py) + 80) != p.At(x + 10, int(py) + 80);
  EXPECT_GT(distinct, 10);
}

TEST_F(GroundDrawTest, MalformedTerrainIsRefusedAndKeepsTheOldOne) {
  Terrain t;
  uint32_t size = 0;
  uint8_t* bytes = stage->Extract("Data/Land.eld", &size);
  ASSERT_NE(bytes, nullptr);
  uint8_t* cut = static_cast<uint8_t*>(std::malloc(size - 1));
  std::memcpy(cut, bytes, size - 1);
  EXPECT_EQ(t.Load(stage->device, nullptr, cut, size - 1), E_FAIL);
  EXPECT_EQ(t.textureCount, 0);
  EXPECT_EQ(t.Load(stage->device, "Z:\\nonexistent\\Land.eld", nullptr), E_FAIL);
  ASSERT_EQ(t.Load(stage->device, nullptr, bytes, size), S_OK);
  uint8_t* junk = static_cast<uint8_t*>(std::malloc(8));
  std::memset(junk, 0xFF, 8);
  EXPECT_EQ(t.Load(stage->device, nullptr, junk, 8), E_FAIL);
  EXPECT_EQ(t.batches[1].baseTriangles, Land.batches[1].baseTriangles);
  // An empty terrain draws nothing.
  Terrain empty;
  stage->Look(D3DXVECTOR3(0, 200, -500), D3DXVECTOR3(0, 0, 0));
  const wt::Picture p = stage->Frames([&](IDirect3DDevice8* d) { empty.Render(d); }, "terrain_empty.png", 1);
  EXPECT_EQ(Lit(p, 0, 0, p.width, p.height), 0);
}

TEST_F(GroundDrawTest, CheckerboardOfSlotsBlendsWithoutOverflow) {
  // Two named slots alternating point by point: one slot's blend batch needs
  // three triangles per cell, more than the buffers' first room.
  Terrain t;
  TerrainFile f;
  f.names = {"Ground.jpg", "Ground.jpg"};
  f.sizeX = f.sizeZ = 400;
  f.columns = f.rows = 9;
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) {
      TerrainGridPoint p;
      p.texture = 1 + (c + r) % 2;
      p.x = -200 + c * 50.0f;
      p.z = 200 - r * 50.0f;
      p.y = 0;
      f.points.push_back(p);
    }
  const std::vector<uint8_t> bytes = EncodeTerrainFile(f);
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(copy, bytes.data(), bytes.size());
  ASSERT_EQ(t.Load(stage->device, nullptr, copy, uint32_t(bytes.size())), S_OK);
  t.LoadTextures();
  EXPECT_EQ(t.batches[1].blendTriangles, 3 * 64);
  EXPECT_EQ(t.batches[0].baseTriangles, 2 * 64);
  stage->Look(D3DXVECTOR3(0, 300, -300), D3DXVECTOR3(0, 0, 0));
  const wt::Picture p = stage->Frames(
      [&](IDirect3DDevice8* d) {
        TerrainStates(d);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        t.Render(d);
      },
      "terrain_checkerboard.png");
  // Both slots show the same texture, so the blends add up to the plain ground.
  float px, py;
  ASSERT_TRUE(stage->Project(D3DXVECTOR3(10, 0, 10), &px, &py));
  EXPECT_TRUE(Greenish(p.At(int(px), int(py))));
}

TEST_F(GroundDrawTest, GrassBuildsTwelvePatchesAndSways) {
  ASSERT_NE(GrassShader, 0u);
  ASSERT_EQ(GrassPatches.size(), 16u);
  int withBlades = 0;
  for (const GrassPatch& p : GrassPatches) {
    withBlades += !p.blades.empty();
    EXPECT_EQ(p.blades.empty(), p.vertexBuffer == nullptr);
  }
  EXPECT_EQ(withBlades, 12);
  // A second build replaces the first: 16 patches, buffers and shader anew.
  IDirect3DVertexBuffer8* first = GrassPatches[1].vertexBuffer;
  ASSERT_NE(first, nullptr);
  first->AddRef();
  EXPECT_EQ(first->Release(), 1u) << "the patch holds its buffer once";
  first->AddRef();
  GrassField::Build(stage->device);
  EXPECT_EQ(first->Release(), 0u) << "the second build released the first one's buffer";
  ASSERT_EQ(GrassPatches.size(), 16u);
  ASSERT_NE(GrassShader, 0u);
  // Disc A from the south, grass alone on black.
  stage->Look(D3DXVECTOR3(230, 95, -150), D3DXVECTOR3(230, 55, 110));
  auto draw = [](float alpha) {
    return [alpha](IDirect3DDevice8* d) {
      GrassStates(d);
      GrassField::Render(d, alpha);
    };
  };
  WindPhase = 0;
  const wt::Picture still = stage->Frames(draw(1), "grass_phase0.png");
  WindPhase = 5.5;
  const wt::Picture later = stage->Frames(draw(1), "grass_phase5.png");
  ASSERT_FALSE(still.Empty() || later.Empty());
  double mean = 0;
  const int lit = Lit(still, 0, 0, still.width, still.height, &mean);
  EXPECT_GT(lit, still.width * still.height / 20) << "the tufts cover part of the view";
  int green = 0, moved = 0;
  for (int y = 0; y < still.height; y += 2)
    for (int x = 0; x < still.width; x += 2) {
      green += Greenish(still.At(x, y));
      moved += still.At(x, y) != later.At(x, y);
    }
  EXPECT_GT(green, lit / 8);
  EXPECT_GT(moved, lit / 40) << "the blades sway with the wind phase";

  // The blades write depth, so that a tuft drawn later behind a nearer one
  // stays hidden: a backdrop drawn afterwards far behind them shows only
  // between them.
  const wt::Picture before = stage->Frames(
      [](IDirect3DDevice8* d) {
        GrassStates(d);
        WindPhase = 0;
        GrassField::Render(d, 1);
        DrawBackdrop(d, 0xFFFF0000);
      },
      "grass_before_backdrop.png");
  int hidden = 0;
  for (int y = 0; y < still.height; ++y)
    for (int x = 0; x < still.width; ++x)
      hidden += still.At(x, y) == before.At(x, y) && Lit(still, x, y, x + 1, y + 1);
  EXPECT_GT(hidden, lit * 3 / 4) << "the blades hide what lies behind them";

  // Half the field's alpha fades it; alpha 0 shows nothing; no shader, no draw.
  double halfMean = 0;
  const wt::Picture half = stage->Frames(draw(0.5f), "grass_alpha_half.png");
  const int halfLit = Lit(half, 0, 0, half.width, half.height, &halfMean);
  EXPECT_LT(halfLit, lit);
  EXPECT_LT(halfMean, mean * 0.8);
  const wt::Picture none = stage->Frames(draw(0), "grass_alpha_zero.png");
  EXPECT_EQ(Lit(none, 0, 0, none.width, none.height), 0);
  const DWORD shader = GrassShader;
  GrassShader = 0;
  const wt::Picture noShader = stage->Frames(draw(1), "grass_no_shader.png", 1);
  GrassShader = shader;
  EXPECT_EQ(Lit(noShader, 0, 0, noShader.width, noShader.height), 0);
  WindPhase = 0;
}

TEST_F(GroundDrawTest, GrassStandsOnTheTerrain) {
  // The ground as the scene draws it, terrain then grass, beside the terrain
  // alone: disc A seen from the south, from outside it.
  stage->Look(D3DXVECTOR3(230, 420, -700), D3DXVECTOR3(230, 40, 100));
  auto draw = [](bool grass) {
    return [grass](IDirect3DDevice8* d) {
      TerrainStates(d);
      Land.Render(d);
      if (!grass) return;
      d->SetRenderState(D3DRS_LIGHTING, FALSE);
      GrassStates(d);
      GrassField::Render(d, 1);
    };
  };
  const wt::Picture bare = stage->Frames(draw(false), "ground_bare.png");
  const wt::Picture p = stage->Frames(draw(true), "ground_with_grass.png");
  ASSERT_FALSE(p.Empty() || bare.Empty());
  // The lowest point on screen any blade of the near side can reach: its foot
  // moved 80 units toward the eye (a turned quad's half width at most).
  // And the feet's mean across the screen, of the blades that show.
  float lowest = 0;
  double feetX = 0;
  int feet = 0;
  for (const GrassPatch& patch : GrassPatches)
    for (const GrassBlade& b : patch.blades) {
      float px, py;
      if (b.scale > 0.1f && stage->Project(D3DXVECTOR3(b.x, b.y, b.z - 80), &px, &py) && px >= 0 && px < p.width)
        lowest = std::max(lowest, py);
      if (b.scale > 0.25f && stage->Project(D3DXVECTOR3(b.x, b.y, b.z), &px, &py) && px >= 0 && px < p.width &&
          py >= 0 && py < p.height) {
        feetX += px;
        ++feet;
      }
    }
  ASSERT_GT(lowest, p.height / 2.0f);
  ASSERT_LT(lowest, p.height - 40.0f) << "the field's near edge is in view";
  int below = 0, above = 0;
  double grassX = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.At(x, y) != bare.At(x, y)) {
        (y > lowest + 2 ? below : above)++;
        grassX += x;
      }
  EXPECT_GT(above, p.width * p.height / 20) << "the grass shows";
  EXPECT_LT(below, 50) << "no grass below the feet of the nearest blades";
  ASSERT_GT(feet, 100);
  EXPECT_NEAR(grassX / (above + below), feetX / feet, 20) << "the grass stands where its blades' feet are";
}

// A terrain of its own from the archive, for the editing operations.
std::unique_ptr<Terrain> ArchiveTerrain(std::vector<uint8_t>* original = nullptr) {
  auto t = std::make_unique<Terrain>();
  uint32_t size = 0;
  uint8_t* bytes = stage->Extract("Data/Land.eld", &size);
  if (!bytes) return nullptr;
  if (original) original->assign(bytes, bytes + size);
  if (t->Load(stage->device, "Data/Land.eld", bytes, size) != S_OK) return nullptr;
  return t;
}

std::vector<uint8_t> FileBytes(const char* path) {
  std::vector<uint8_t> b;
  if (FILE* f = std::fopen(path, "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
    std::fclose(f);
  }
  return b;
}

TEST_F(GroundDrawTest, PickHitsThePointUnderTheMouse) {
  std::unique_ptr<Terrain> t = ArchiveTerrain();
  ASSERT_TRUE(t);
  stage->Look(D3DXVECTOR3(-50, 420, -420), D3DXVECTOR3(150, 40, 150));
  // A ground point inside cell (25, 15), on screen as fractions of the view.
  const int c = 25, r = 15;
  const float x = -600 + (c + 0.3f) * t->cellX, z = 600 - (r + 0.6f) * t->cellZ;
  float y = 0;
  t->GetHeight(x, &y, z, 0);
  float px, py;
  ASSERT_TRUE(stage->Project(D3DXVECTOR3(x, y - 0.075f, z), &px, &py));
  const float mx = px / stage->width, my = py / stage->height;
  t->Pick(stage->device, mx, my);
  ASSERT_EQ(t->selectionCount, 1) << "no brushes: the corner alone";
  EXPECT_EQ(t->selection[0].column, c);
  EXPECT_EQ(t->selection[0].row, r);
  // With a 3 x 3 brush the hit is stamped round the corner.
  {
    FILE* f = std::fopen("brushes.txt", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("1\r\n3 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\r\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(t->LoadBrushes("brushes.txt"), S_OK);
  t->Pick(stage->device, mx, my);
  ASSERT_EQ(t->selectionCount, 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_LE(std::abs(t->selection[i].column - c), 1);
    EXPECT_LE(std::abs(t->selection[i].row - r), 1);
  }
  // The picture the pick was made on: the marker colours follow the selection.
  t->showMarkers = 1;
  stage->Frames([&](IDirect3DDevice8* d) { TerrainStates(d); t->Render(d); }, "terrain_pick.png", 1);
  EXPECT_EQ(t->points[size_t(r * t->columns + c)].markerColour, 0xFFFF00FFu);
  EXPECT_EQ(t->points[0].markerColour, 0xFFFFFFFFu);
  // Looking up, away from the ground, nothing lies in front of the eye.
  stage->Look(D3DXVECTOR3(0, 300, 0), D3DXVECTOR3(0, 1000, 40));
  t->Pick(stage->device, 0.5f, 0.5f);
  EXPECT_EQ(t->selectionCount, 0);
}

TEST_F(GroundDrawTest, RectangleSelectionKeepsOrExtends) {
  std::unique_ptr<Terrain> t = ArchiveTerrain();
  ASSERT_TRUE(t);
  stage->Look(D3DXVECTOR3(0, 700, -700), D3DXVECTOR3(0, 0, 0));
  t->SelectInRect(stage->device, 0, 300, 200, 700, 500);
  const int first = t->selectionCount;
  EXPECT_GT(first, 10);
  t->SelectInRect(stage->device, 0, 300, 200, 700, 500);
  EXPECT_EQ(t->selectionCount, first);
  t->SelectInRect(stage->device, t->selectionCount, 300, 200, 700, 500);
  EXPECT_EQ(t->selectionCount, first) << "no point twice";
  t->SelectInRect(stage->device, 1 << 30, 0, 0, 1, 1);
  EXPECT_EQ(t->selectionCount, first) << "keepCount past the selection keeps what there is";
  t->SelectInRect(stage->device, -5, 0, 0, 1, 1);
  EXPECT_EQ(t->selectionCount, 0);
}

TEST_F(GroundDrawTest, SavesAndReadsBackBothForms) {
  std::vector<uint8_t> original;
  std::unique_ptr<Terrain> t = ArchiveTerrain(&original);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->SaveBinary("land.eld"), S_OK);
  EXPECT_EQ(FileBytes("land.eld"), original);
  ASSERT_EQ(t->SaveText("land.txt"), S_OK);
  Terrain text;
  ASSERT_EQ(text.LoadText(stage->device, "land.txt"), S_OK);
  EXPECT_EQ(text.batches[1].baseTriangles, Land.batches[1].baseTriangles);
  ASSERT_EQ(text.SaveBinary("land2.eld"), S_OK);
  EXPECT_EQ(FileBytes("land2.eld"), original) << "binary -> text -> binary";
  // Failures are reported, and a bad text leaves the terrain as it was.
  EXPECT_EQ(t->SaveText("Z:\\no such folder\\land.txt"), E_FAIL);
  EXPECT_EQ(t->SaveBinary("Z:\\no such folder\\land.eld"), E_FAIL);
  EXPECT_EQ(Terrain().SaveBinary("empty.eld"), E_FAIL);
  {
    FILE* f = std::fopen("bad.txt", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("1 Ground.jpg 1200 1200 40 40 1 0 0", f);
    std::fclose(f);
  }
  EXPECT_EQ(text.LoadText(stage->device, "bad.txt"), E_FAIL);
  EXPECT_EQ(text.columns, 40);
  EXPECT_EQ(text.LoadText(stage->device, "missing.txt"), E_FAIL);
  EXPECT_EQ(text.LoadBrushes("bad.txt"), E_FAIL);
}

TEST_F(GroundDrawTest, SlotEditsKeepALoadableGrid) {
  // Three slots; delete the middle one, then the last named one is kept.
  TerrainFile f;
  f.names = {"Ground.jpg", "Black.bmp"};
  f.sizeX = f.sizeZ = 100;
  f.columns = f.rows = 3;
  for (int i = 0; i < 9; ++i) {
    TerrainGridPoint p;
    p.texture = i % 3;
    p.x = -50 + (i % 3) * 50.0f;
    p.z = 50 - (i / 3) * 50.0f;
    f.points.push_back(p);
  }
  const std::vector<uint8_t> bytes = EncodeTerrainFile(f);
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(copy, bytes.data(), bytes.size());
  Terrain t;
  ASSERT_EQ(t.Load(stage->device, nullptr, copy, uint32_t(bytes.size())), S_OK);
  IDirect3DVertexBuffer8* slot2 = t.batches[2].baseBuffer;
  t.currentTexture = 1;
  t.DeleteTexture();
  EXPECT_EQ(t.textureCount, 2);
  EXPECT_STREQ(t.textures[1].name, "Black.bmp");
  EXPECT_EQ(t.batches[1].baseBuffer, slot2);
  EXPECT_EQ(t.batches[2].baseBuffer, nullptr) << "the vacated entry is cleared";
  t.DeleteTexture();
  EXPECT_EQ(t.textureCount, 2) << "the last named slot stays";
  ASSERT_EQ(t.SaveBinary("slots.eld"), S_OK);
  const std::vector<uint8_t> saved = FileBytes("slots.eld");
  TerrainFile back;
  EXPECT_TRUE(ParseTerrainFile(saved.data(), saved.size(), &back));
  t.CreateDeviceObjects(stage->device);
  EXPECT_GT(t.batches[1].baseTriangles, 0);
  t.ReleaseDeviceObjects();
  EXPECT_EQ(t.batches[1].baseBuffer, nullptr);
}

}  // namespace
