// The terrain and the grass from the built media archive, drawn on a real
// device and checked where they must show.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "GrassField.h"
#include "MessageBoxes.h"
#include "SceneGlobals.h"
#include "Terrain.h"
#include "TextureManager.h"
#include "portable/SceneRandom.h"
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
  EXPECT_EQ(Land.textureCount, 2);
  EXPECT_STREQ(Land.textures[0].name, "Black.bmp");
  EXPECT_STREQ(Land.textures[1].name, "Ground.jpg");
  EXPECT_GE(Land.textures[0].texture.textureId, 0);
  EXPECT_GE(Land.textures[1].texture.textureId, 0);
  EXPECT_EQ(Land.columns, 40);
  EXPECT_EQ(Land.rows, 40);
  EXPECT_EQ(Land.batches[1].baseTriangles, 2 * 39 * 39);
  EXPECT_EQ(Land.batches[1].blendTriangles, 0);
  EXPECT_EQ(Land.batches[0].baseTriangles, 0);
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
  EXPECT_EQ(t.batches[1].baseTriangles, 2 * 39 * 39);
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
  // The whole ground as the scene draws it: terrain, then grass, seen over disc B
  // toward the knoll.
  stage->Look(D3DXVECTOR3(-420, 110, 420), D3DXVECTOR3(-150, 40, 60));
  const wt::Picture p = stage->Frames(
      [](IDirect3DDevice8* d) {
        TerrainStates(d);
        Land.Render(d);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        GrassStates(d);
        GrassField::Render(d, 1);
      },
      "ground_with_grass.png");
  ASSERT_FALSE(p.Empty());
  EXPECT_GT(Lit(p, 0, p.height / 2, p.width, p.height), p.width * p.height / 2 * 9 / 10);
}

}  // namespace
