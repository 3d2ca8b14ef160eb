// The scene's loading: every asset from the media archive, in a fixed order,
// handed to the object that owns it; the six models placed; the overlay quad;
// the script's start state.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Billboards.h"
#include "CameraTracks.h"
#include "Corona.h"
#include "EventLists.h"
#include "GrassField.h"
#include "LightBeam.h"
#include "MediaAccess.h"
#include "ParticleSystem.h"
#include "Ribbon.h"
#include "SceneFade.h"
#include "SceneApplication.h"
#include "SceneGlobals.h"
#include "SceneModels.h"
#include "SkyBox.h"
#include "Terrain.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "portable/SceneRandom.h"

namespace {

// The password the archive's calls pass; no entry is encrypted, so it has no
// effect.
const char kMediaArchivePassword[] = "kv";

// One asset of the archive: bytes in a malloc block the caller owns, or null.
struct Asset {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  bool Extract(const char* name, MemoryFile* archive) {
    void* bytes = nullptr;
    if (ExtractArchiveEntry(&bytes, &size, name, archive, kMediaArchivePassword) != 1) return false;
    data = static_cast<uint8_t*>(bytes);
    return true;
  }
  // For the receivers that take the buffer over.
  uint8_t* Release() {
    uint8_t* d = data;
    data = nullptr;
    return d;
  }
  ~Asset() { std::free(data); }
};

// A texture of the archive into dest, named name, in the folder "Texture/".
void LoadTexture(const char* entry, const char* name, MemoryFile* archive, TextureRef* dest) {
  Asset a;
  if (a.Extract(entry, archive)) *dest = TextureStore.LoadFromMemory(a.data, a.size, name, "Texture/", false);
}

D3DXMATRIX RotationY(float c, float s) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  m._11 = c;
  m._13 = -s;
  m._31 = s;
  m._33 = c;
  return m;
}

struct ModelPlacement {
  MeshModel* model;
  const char* entry;
  float height, c, s;
  float x, y, z;
};

const char* const kHorseClips[] = {"horse_loop.ESA",     "horse_tail.ESA",        "horse_leg.ESA",
                                   "horse_head.ESA",     "horse_tailhl_in.ESA",   "horse_tailhl_loop.ESA",
                                   "horse_tailhl_out.ESA"};
const char* const kCrowClips[] = {"Crow1.esa", "Crow2.esa", "Crow3.esa", "Crow4.esa", "Crow5.esa", "Crow6.esa"};

void LoadModel(const ModelPlacement& p, MemoryFile* archive) {
  Asset a;
  if (a.Extract(p.entry, archive)) {
    uint32_t size = a.size;
    p.model->LoadModel(p.entry, a.Release(), size);
    p.model->LoadTextures();
  }
  p.model->FitHeight(p.height);
  p.model->SetRotationMatrix(RotationY(p.c, p.s));
  p.model->SetPosition(p.x, p.y, p.z);
}

// A clip of the archive; fileName is what LoadAnimation keeps (it reads from
// it only without a buffer).
void LoadClip(MeshModel& model, const char* entry, const char* fileName, MemoryFile* archive) {
  Asset a;
  if (!a.Extract(entry, archive)) return;
  uint32_t size = a.size;
  model.LoadAnimation(fileName, a.Release(), size);
}

void CreateOverlayQuad() {
  if (FAILED(BufferStore.CreateVertices(OverlayQuad.id, kScreenVertexFvf, 4))) return;
  auto* v = static_cast<ScreenVertex*>(BufferStore.LockVertices(OverlayQuad.id));
  if (!v) return;
  const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) v[i] = ScreenVertex(D3DXVECTOR3(0, 0, 0.99f), 0.5f, uv[i][0], uv[i][1], 0xFFFFFFFF);
  BufferStore.UnlockVertices(OverlayQuad.id);
}

// The test build's start further along the playlist: the modes that the track
// switches up to that position set, and full night at once at the night
// positions.
void StartTestPosition() {
  int position = SceneTest.startPosition;
  if (position <= 0) return;
  if (position < PlaylistCount) PlaylistPosition = position;
  if (position == 1) BuildCrowEvents();
  if (position >= 5) CycleMode = 1;
  if (position >= 8) CycleMode = 2;
  if (position >= 9) CycleMode = 0;
  if (position >= 6 && position <= 8) CycleTimer = 5100;
}

}  // namespace

HRESULT SceneApplication::LoadSceneData(IDirect3DDevice8* d) {
  SceneSrand(SceneTest.seed >= 0 ? static_cast<uint32_t>(SceneTest.seed) : static_cast<uint32_t>(std::time(nullptr)));
  MemoryFile archive;
  LoadMediaResource(&archive, 453);

  // The grass's tuft.
  LoadTexture("Texture/grass5.tga", "grass5.tga", &archive, &GrassTexture);

  // The particles in the beam and their glow.
  BeamParticles.Create(d);
  LoadTexture("Texture/particle.tga", "particle.tga", &archive, &BeamParticles.texture);

  // The two kinds of billboard trees, Texture/tree00.tga and Texture/tree01.tga,
  // with their 18000-vertex buffers.
  LoadBillboardTypes(&archive);

  // The night slides, Texture/sl01.jpg to Texture/sl010.jpg.
  for (int i = 0; i < 10; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Texture/sl0%i.jpg", i + 1);
    LoadTexture(name, name, &archive, &SlideTextures[i]);
  }

  // The light beam's slabs.
  SpotBeam.CreateBuffers(d);
  SpotBeam.Init(0, 0, 0);
  LoadTexture("Texture/Rays.BMP", "Rays.BMP", &archive, &SpotBeam.texture);

  // The two cloth ribbons from the blade's grip, pinned along their first
  // column; the texture is loaded once for both.
  const D3DXVECTOR3 ribbonOrigin(228.3f, 88.55f, 60.87f), ribbonStep(0, -0.125f, -0.8f);
  RibbonA.Create(32, 16, ribbonOrigin, ribbonStep, 0.5f, 1.0f, 0, 0, 0xff9b9b9b);
  LoadTexture("Texture/Ribbon.tga", "Ribbon.tga", &archive, &RibbonA.texture);
  RibbonB.Create(32, 16, ribbonOrigin, ribbonStep, 0.5f, 1.0f, 0, 0, 0xfa9b9b9b);
  RibbonB.texture = RibbonA.texture;
  for (Ribbon* ribbon : {&RibbonA, &RibbonB})
    for (int row = 0; row < 16; ++row) {
      size_t first = size_t(row) * 32;
      if (first < ribbon->particles.size()) ribbon->particles[first].fixed = 1;
    }

  // The six models, then their clips.
  const ModelPlacement models[] = {
      {&Horse, "Meshes/Horse.emd", 92, 0.00785366f, 0.99997f, -422.248f, 79.8004f, 7.354f},
      {&Crows, "Meshes/Crow.emd", 164.8f, -0.98643f, 0.164187f, 222.475f, 60.8652f, 62.9201f},
      {&BladeMesh, "Meshes/Tarnvel.emd", 164.8f, -0.98643f, 0.164187f, 222.475f, 60.8652f, 62.9201f},
      {&RibbonMesh, "Meshes/Ribbon.emd", 164.8f, -0.98643f, 0.164187f, 222.475f, 60.8652f, 62.9201f},
      {&SpotLightMesh, "Meshes/SpotLight.emd", 521.9f, 1, 0, 222.475f, -43.8652f, 62.9201f},
      {&Oak, "Meshes/oak.emd", 521.9f, -0.568565f, -0.822646f, -533.706f, 214.096f, 135.629f},
  };
  for (const ModelPlacement& p : models) {
    LoadModel(p, &archive);
    if (p.model == &Horse) {
      for (const char* clip : kHorseClips) {
        std::string entry = std::string("Meshes/") + clip, fileName = std::string("Meshes//") + clip;
        LoadClip(Horse, entry.c_str(), fileName.c_str(), &archive);
      }
    } else if (p.model == &Crows) {
      for (const char* clip : kCrowClips) {
        std::string entry = std::string("Meshes/") + clip;
        LoadClip(Crows, entry.c_str(), entry.c_str(), &archive);
      }
      Crows.SelectClip(1);
    }
  }

  // The blade's environment cube map, in the display mode's format.
  {
    Asset a;
    if (a.Extract("Texture\\Env_cubemap.dds", &archive))
      D3DXCreateCubeTextureFromFileInMemoryEx(d, a.data, a.size, 0, 0, 0, deviceEnumerator.format, D3DPOOL_MANAGED,
                                              D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &EnvCubeTexture);
  }

  // The terrain with alternating cell diagonals, its textures, and the grass
  // on it (cells and heights from the terrain).
  Land.sameDiagonal = 0;
  {
    Asset a;
    if (a.Extract("Data/Land.eld", &archive)) {
      uint32_t size = a.size;
      Land.Load(d, "Data/Land.eld", a.Release(), size);
    }
  }
  Land.LoadTextures();
  GrassField::BuildGrid();
  GrassField::Build(d);

  // The billboard trees' list.
  {
    Asset a;
    if (a.Extract("Data/Billboard.ebl", &archive)) BillboardList::Load(d, "Data/Billboard.ebl", a.data, a.size);
  }

  // The sun's glow, where the sky's sun is.
  SunCorona.CreateQuad(d);
  SunCorona.Load();
  SunCorona.azimuth = 225;
  SunCorona.elevation = 20;
  SunCorona.distance = 100;

  // The sky box: one set of six faces.
  Sky.CreateGeometry(d);
  Sky.setCount = 1;
  const char* const faces[6] = {"Texture/dovezarize_dn.jpg", "Texture/dovezarize_up.jpg",
                                "Texture/dovezarize_ft.jpg", "Texture/dovezarize_lf.jpg",
                                "Texture/dovezarize_rt.jpg", "Texture/dovezarize_bk.jpg"};
  for (int f = 0; f < 6; ++f) CopyBounded(Sky.sets[0].faces[f].fileName, sizeof Sky.sets[0].faces[f].fileName, faces[f]);
  Sky.LoadTextures(d);

  // The camera tracks; the first is started until the playlist chooses.
  {
    Asset a;
    if (a.Extract("Data/Cam_Tracks.evd", &archive)) CamTracks.Load("Data/Cam_Tracks.evd", a.data, a.size);
  }
  CamTracks.BuildCurve();
  CamTracks.StartTrack(0, 0);

  // The billboards' vertex shader, from its text.
  {
    Asset a;
    if (a.Extract("shaders\\BillBoard.vsh", &archive)) CreateBillboardShader(d, a.data, a.size);
  }

  CreateOverlayQuad();
  FillBillboardTemplate();

  // The fade between tracks: its target in the formats of the device that
  // exists; it falls after each reset.
  TrackFade.Create(d, presentParams.BackBufferFormat, presentParams.AutoDepthStencilFormat);
  TrackFade.fadeUp = 0;
  TrackFade.speed = 30;
  TrackFade.alpha = 0;

  // The script starts by day, the crows idle, on the first playlist track.
  CycleMode = 0;
  CycleTimer = 0;
  CrowsActive = 0;
  CamTracks.useTargets = 1;
  BuildCameraPlaylist();
  StartTestPosition();
  if (PlaylistCount > 0 && CameraPlaylist[PlaylistPosition].skip == 0) {
    CamTracks.StartTrack(CameraPlaylist[PlaylistPosition].track, 0);
    CameraYaw = CamTracks.yaw;
    CameraPitch = CamTracks.pitch;
  }
  SavedTrackDistance = 0;
  SavedTrackSegment = 0;
  return 0;
}
