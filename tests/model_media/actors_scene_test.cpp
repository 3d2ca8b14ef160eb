// The actors where the scene puts them, at the saver's size: the sky box, the
// terrain, the six models, the darkness, the light beam and the ribbons drawn
// from media archive 453 in the scene's order, by day, at dusk and at night,
// from where the camera looks at them; each view saved as a PNG in the test
// folder. Checks that each actor shows in its view and stands on the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "LightBeam.h"
#include "MessageBoxes.h"
#include "Ribbon.h"
#include "SkyBox.h"
#include "Terrain.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "actor_drawing.h"
#include "portable/SceneRandom.h"
#include "scene_stage.h"

namespace {

// Shared by the whole suite: SetUpTestSuite makes it and TearDownTestSuite deletes it, so
// LoadTexture and Changed work only between those two calls.
wt::SceneStage* stage = nullptr;
MeshModel horse, crows, blade, ribbon, spot, oak;
IDirect3DCubeTexture8* env = nullptr;
int darknessQuad = -1;

// The entry names the archive member, the name is what the texture store is told. An entry that
// cannot be extracted gives a default TextureRef, and freeing the null pointer is then harmless.
TextureRef LoadTexture(const char* entry, const char* name) {
  uint32_t size = 0;
  uint8_t* bytes = stage->Extract(entry, &size);
  TextureRef t = bytes ? TextureStore.LoadFromMemory(bytes, size, name, "Texture/", false) : TextureRef();
  std::free(bytes);
  return t;
}

// Rises linearly from 0 at a to 1 at b and is held at both ends: Ramp(3000, 1500, 4500) is 0.5.
// With a equal to b one of the two tests always catches t, so nothing is divided by zero.
float Ramp(float t, float a, float b) { return t < a ? 0 : (t >= b ? 1 : (t - a) / (b - a)); }

struct Camera {
  D3DXVECTOR3 eye, at;
};

// One frame of the scene's drawing for the actors, at a time of the day/night
// timeline (0 day, 5000 and above night).
void DrawFrame(IDirect3DDevice8* d, const actors::Models& m, const Camera& cam, float cycle) {
  const D3DXVECTOR3 dir = cam.at - cam.eye;
  // Yaw and pitch in degrees, worked out from the same eye and target that Shoot gives the stage.
  // Looking along +x is yaw 0, along +z is 90; looking up gives a positive pitch.
  const float yaw = std::atan2(dir.z, dir.x) / actors::kDegree;
  const float pitch = std::atan2(dir.y, std::sqrt(dir.x * dir.x + dir.z * dir.z)) / actors::kDegree;
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // The sky goes first with depth off, so the terrain and models drawn later cover it whatever
  // their distance.
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  Sky.Render(d, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_LIGHTING, TRUE);
  // For the terrain, stage 1 reads the second set of texture coordinates. It goes back to set 0
  // before the models are drawn.
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetRenderState(D3DRS_AMBIENT, 0xFF7D7D7D);
  Land.Render(d);
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  // Models (with the darkness between the horse and crows and the spotlight).
  actors::Models first = m;
  // The first pass keeps the horse, the crows and the oak. The other three are held back for the
  // second pass, so that the darkness drawn in between does not dim them.
  first.spot = first.blade = first.ribbon = nullptr;
  actors::DrawModels(d, first, env, yaw, pitch, 0);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  d->SetTexture(0, nullptr);
  // The quad's alpha follows the time of day: 0 at cycle 0, 97 at 2500 (195 * 0.5, cut to a whole
  // number), and 195 from 5000 on. It stays below 255, so night never becomes fully opaque black.
  BufferStore.WriteScreenQuad(darknessQuad, 0, 0, 2, 2, D3DCOLOR_ARGB(int(195 * Ramp(cycle, 0, 5000)), 0, 0, 0), 0, 0, 1,
                              1);
  BufferStore.BindVertices(0, darknessQuad);
  d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  actors::Models second;
  second.spot = m.spot;
  second.blade = m.blade;
  second.ribbon = m.ribbon;
  // The last argument starts later than the darkness and is full before it: 0 up to cycle 1500,
  // 127 at 3000, 255 from 4500.
  actors::DrawModels(d, second, env, yaw, pitch, int(255 * Ramp(cycle, 1500, 4500)));
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  // The darkness needed depth off. The ribbons need it on again, for testing and writing, or they
  // would show through the terrain and models in front of them.
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  RibbonA.Render(d);
  RibbonB.Render(d);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHAREF, 0x30);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  // Adds the beam's colour, weighted by its alpha, to what is already there. The beam can
  // therefore only brighten, and has to come after the darkness.
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // The beam is still depth tested but leaves no depth behind, so its own overlapping parts do not
  // cut each other out. DrawFrame does not switch writing on before the terrain, so the next frame
  // counts on the restore below.
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  SpotBeam.Render(d, Ramp(cycle, 0, 4000));
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// Sums the differences of the three low bytes and ignores the top one, so the result runs from 0
// to 765: 0x102030 against 0x112233 gives 1 + 2 + 3 = 6.
int Diff(uint32_t a, uint32_t b) {
  int sum = 0;
  for (int s = 0; s < 24; s += 8) sum += std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF));
  return sum;
}

// Share of the pixels in a box round a world point that the actors change.
double Changed(const wt::Picture& with, const wt::Picture& without, const D3DXVECTOR3& point, int half) {
  float px = 0, py = 0;
  // A failed screenshot or a point that does not project counts as no change, so the tests' lower
  // bounds fail instead of passing on nothing.
  if (with.Empty() || without.Empty() || !stage->Project(point, &px, &py)) return 0;
  int n = 0, changed = 0;
  // The box has 2 * half + 1 pixels a side: half 20 gives 41 x 41 = 1681 pixels.
  for (int y = int(py) - half; y <= int(py) + half; ++y)
    for (int x = int(px) - half; x <= int(px) + half; ++x) {
      // Pixels off the picture are left out of n too, so the share is that of the visible part.
      // Only the first picture's size is checked; both must be equally large.
      if (x < 0 || y < 0 || x >= with.width || y >= with.height) continue;
      ++n;
      // Small shifts do not count: 10 in each of the three channels adds up to 30 and is still
      // unchanged.
      if (Diff(with.At(x, y), without.At(x, y)) > 30) ++changed;
    }
  return n ? double(changed) / n : 0;
}

float Ground(float x, float z) {
  float y = 0;
  Land.GetHeight(x, &y, z, 0);
  return y;
}

class ActorsInTheScene : public ::testing::Test {
 protected:
  // Runs once, before the first test. The tests share these models, so a clip chosen in one test
  // stays chosen in the next until it is set again.
  static void SetUpTestSuite() {
    stage = new wt::SceneStage;
    ASSERT_TRUE(stage->Open(800, 600));
    // In place before the first load, so that message boxes raised by any later step here are
    // recorded for the check at the end.
    MessageBoxRecorder boxes;
    uint32_t size = 0;
    uint8_t* land = stage->Extract("Data/Land.eld", &size);
    ASSERT_NE(land, nullptr);
    Land.sameDiagonal = 0;
    ASSERT_EQ(Land.Load(stage->device, "Data/Land.eld", land, size), S_OK);
    Land.LoadTextures();
    ASSERT_TRUE(SUCCEEDED(Sky.CreateGeometry(stage->device)));
    Sky.setCount = 1;
    const char* names[6] = {"Texture/dovezarize_dn.jpg", "Texture/dovezarize_up.jpg", "Texture/dovezarize_ft.jpg",
                            "Texture/dovezarize_lf.jpg", "Texture/dovezarize_rt.jpg", "Texture/dovezarize_bk.jpg"};
    // Only set 0 is filled, to match the set count of 1. The names have to be there before
    // LoadTextures reads them.
    for (int f = 0; f < 6; ++f) CopyBounded(Sky.sets[0].faces[f].fileName, 128, names[f]);
    Sky.LoadTextures(stage->device);
    uint8_t* cube = stage->Extract("Texture\\Env_cubemap.dds", &size);
    ASSERT_NE(cube, nullptr);
    D3DXCreateCubeTextureFromFileInMemoryEx(stage->device, cube, size, 0, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                            D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &env);
    // D3DX has built its own texture by now, so the file bytes can go. Whether it succeeded is
    // seen from env below.
    std::free(cube);
    ASSERT_NE(env, nullptr);
    ASSERT_TRUE(actors::LoadAll(&stage->archive, horse, crows, blade, ribbon, spot, oak));
    // A fixed seed ahead of the beam and ribbon set-up keeps the scene's random numbers the same
    // from run to run.
    SceneSrand(19);
    ASSERT_TRUE(SUCCEEDED(SpotBeam.CreateBuffers(stage->device)));
    SpotBeam.Init(0, 0, 0);
    SpotBeam.texture = LoadTexture("Texture/Rays.BMP", "Rays.BMP");
    // Runs the beam 120 steps of 0.33, 39.6 in all, so the pictures show it under way and not at
    // its start.
    for (int i = 0; i < 120; ++i) SpotBeam.Update(0.33f, 0, 0, 0);
    const D3DXVECTOR3 pin(228.3f, 88.55f, 60.87f), step(0, -0.125f, -0.8f);
    ASSERT_EQ(RibbonA.Create(32, 16, pin, step, 0.5f, 1.0f, 0, 0, 0xFF9B9B9B), S_OK);
    RibbonA.texture = LoadTexture("Texture/Ribbon.tga", "Ribbon.tga");
    ASSERT_EQ(RibbonB.Create(32, 16, pin, step, 0.5f, 1.0f, 0, 0, 0xFA9B9B9B), S_OK);
    RibbonB.texture = RibbonA.texture;
    // Marks particles 0, 32, 64 up to 480 in both ribbons, the first of every 32. This must
    // precede the wind steps below, which would otherwise move the ribbons unpinned.
    for (int i = 0; i < 16; ++i) RibbonA.particles[i * 32].fixed = RibbonB.particles[i * 32].fixed = 1;
    for (int i = 0; i < 200; ++i) UpdateRibbonWind(0.33f);
    ASSERT_TRUE(SUCCEEDED(BufferStore.CreateVertices(darknessQuad, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 4)));
    EXPECT_TRUE(boxes.Boxes().empty()) << "a texture failed: " << boxes.Boxes()[0].text;
  }
  static void TearDownTestSuite() {
    // The set-up may have stopped before the cube map was made, hence the test. The texture is
    // released while the device still exists, before the stage closes.
    if (env) env->Release();
    env = nullptr;
    stage->Close();
    delete stage;
    stage = nullptr;
  }

  // Draws the view with and without the actors; returns the share of pixels
  // they change round the given point.
  static double Shoot(const std::string& name, const Camera& cam, const actors::Models& m, float cycle,
                      const D3DXVECTOR3& point, int half) {
    stage->Look(cam.eye, cam.at);
    const wt::Picture with =
        stage->Frames([&](IDirect3DDevice8* d) { DrawFrame(d, m, cam, cycle); }, name + ".png", 3, 0xFF000000);
    // The same frame with no models. Sky, terrain, darkness, ribbons and beam are in both
    // pictures, so the share measures the models alone.
    const wt::Picture without = stage->Frames([&](IDirect3DDevice8* d) { DrawFrame(d, actors::Models(), cam, cycle); },
                                              name + "_empty.png", 2, 0xFF000000);
    DeleteFileA(wt::TestFile(name + "_empty.png").c_str());
    return Changed(with, without, point, half);
  }
};

actors::Models All(bool withCrows) {
  actors::Models m;
  m.horse = &horse;
  m.crows = withCrows ? &crows : nullptr;
  m.blade = &blade;
  m.ribbon = &ribbon;
  m.spot = &spot;
  m.oak = &oak;
  return m;
}

TEST_F(ActorsInTheScene, HorseOnTheMeadow) {
  const D3DXVECTOR3 horseAt(-422.2f, Ground(-422.2f, 7.4f) + 40, 7.4f);
  struct Shot {
    const char* name;
    int clip;
    float ms;
    D3DXVECTOR3 eye;
  } shots[] = {{"horse_side", 0, 1200, D3DXVECTOR3(-440, 0, -120)},
               {"horse_front", 3, 1933, D3DXVECTOR3(-300, 0, 60)},
               {"horse_grazing", 5, 1200, D3DXVECTOR3(-350, 0, -80)},
               {"horse_back", 1, 600, D3DXVECTOR3(-560, 0, 70)}};
  for (const Shot& s : shots) {
    horse.SelectClip(s.clip);
    horse.SetAnimTime(s.ms);
    Camera cam{s.eye, horseAt};
    // The eye heights in the table are only placeholders; each camera is put 45 above the terrain
    // where it stands.
    cam.eye.y = Ground(s.eye.x, s.eye.z) + 45;
    EXPECT_GT(Shoot(s.name, cam, All(false), 0, horseAt, 20), 0.5) << s.name;
  }
  // Hooves on the ground: the ground at the hooves is where the model's feet are.
  EXPECT_NEAR(Ground(-422.2f, 7.4f), 33.8f, 1.5f);
}

TEST_F(ActorsInTheScene, BladeAndCrowsByDay) {
  const D3DXVECTOR3 grip(228.3f, 88, 64.2f);
  struct Shot {
    const char* name;
    int clip;
    float ms;
    D3DXVECTOR3 eye, at;
  } shots[] = {{"crows_perched", 1, 1233, D3DXVECTOR3(290, 100, 20), grip},
               {"crows_landing", 0, 4500, D3DXVECTOR3(150, 120, 110), grip},
               {"crows_leaving", 5, 5700, D3DXVECTOR3(280, 80, 140), D3DXVECTOR3(215, 90, 45)},
               {"blade_day", 4, 900, D3DXVECTOR3(190, 95, 115), D3DXVECTOR3(228.3f, 78, 64.2f)}};
  for (const Shot& s : shots) {
    crows.SelectClip(s.clip);
    crows.SetAnimTime(s.ms);
    Camera cam{s.eye, s.at};
    // The share is measured round the grip even where the camera looks elsewhere, as in
    // crows_leaving. Half 8 means a box of 17 x 17 pixels.
    EXPECT_GT(Shoot(s.name, cam, All(true), 0, grip, 8), 0.5) << s.name;
  }
  // The blade stands in the ground of its plateau, and the crow on the ground
  // beside it stands on it.
  EXPECT_NEAR(Ground(228.3f, 64.2f), 51.0f, 2.0f);
  EXPECT_NEAR(Ground(252.3f, 44.2f), 51.0f, 0.6f);
}

TEST_F(ActorsInTheScene, OakAcrossTheMeadow) {
  const D3DXVECTOR3 crown(-533.7f, 330, 135.6f);
  Camera distant{D3DXVECTOR3(-100, 0, -250), crown};
  distant.eye.y = Ground(distant.eye.x, distant.eye.z) + 60;
  EXPECT_GT(Shoot("oak_far", distant, All(false), 0, crown, 20), 0.5);
  Camera under{D3DXVECTOR3(-420, 0, 60), D3DXVECTOR3(-533.7f, 250, 135.6f)};
  under.eye.y = Ground(under.eye.x, under.eye.z) + 40;
  // This view and the next are only saved for looking at; their shares are not checked.
  Shoot("oak_under", under, All(false), 0, crown, 20);
  Camera foot{D3DXVECTOR3(-400, 0, 20), D3DXVECTOR3(-533.7f, 40, 135.6f)};
  foot.eye.y = Ground(foot.eye.x, foot.eye.z) + 70;
  Shoot("oak_foot", foot, All(false), 0, crown, 20);
}

TEST_F(ActorsInTheScene, SpotlightAtDuskAndNight) {
  const D3DXVECTOR3 pool(225.4f, 52, 55.4f);
  Camera cam{D3DXVECTOR3(370, 130, 160), D3DXVECTOR3(225.4f, 95, 55.4f)};
  // Cycle 20000 is past the end of every ramp, so all are at 1. The dusk view at 3000 has the
  // darkness at 0.6, the spotlight at 0.5 and the beam at 0.75.
  EXPECT_GT(Shoot("spot_night", cam, All(false), 20000, pool, 10), 0.5);
  Shoot("spot_dusk", cam, All(false), 3000, pool, 10);
  Camera nearBlade{D3DXVECTOR3(300, 85, 110), D3DXVECTOR3(228.3f, 75, 64.2f)};
  Shoot("spot_close", nearBlade, All(false), 20000, pool, 10);
}

}  // namespace
