// The scene's drawing: the device's base states, one frame (the 3D scene, the
// fade, the night slides, the clock), the 3D scene in its fixed order, and the
// snapshot of the scene for the fade at a track switch.
#include <cmath>
#include <cstring>

#include "Billboards.h"
#include "Corona.h"
#include "EventLists.h"
#include "GrassField.h"
#include "LightBeam.h"
#include "MeshModel.h"
#include "ParticleSystem.h"
#include "Ribbon.h"
#include "SceneFade.h"
#include "SkyBox.h"
#include "Terrain.h"
#include "SceneApplication.h"
#include "SceneGlobals.h"
#include "SceneModels.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "portable/DayNight.h"
#include "portable/SceneRandom.h"
#include "portable/SceneScript.h"

DWORD FloatToDword(float value) {
  DWORD bits;
  static_assert(sizeof bits == sizeof value, "a float is 32 bits");
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

namespace {

void SetStage(IDirect3DDevice8* d, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  d->SetTextureStageState(stage, type, value);
}

D3DLIGHT8 SceneLight(float diffuseRed, float diffuseGreen, float diffuseBlue, float azimuthDegrees) {
  D3DLIGHT8 light = {};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {diffuseRed, diffuseGreen, diffuseBlue, 0};
  light.Specular = {0.7f, 0.7f, 0.7f, 0};
  light.Ambient = {0.15f, 0.15f, 0.15f, 0};
  float y = azimuthDegrees * kDegreesToRadians, e = 20 * kDegreesToRadians;
  light.Direction = {-std::cos(y) * std::cos(e), -std::sin(e), -std::sin(y) * std::cos(e)};
  light.Range = 250;
  light.Attenuation0 = 0.5f;
  light.Attenuation1 = 0.01f;
  light.Attenuation2 = 0.0001f;
  return light;
}

// A screen quad of the overlay buffer, drawn as a strip of two triangles;
// nothing when the buffer cannot be bound.
void DrawOverlayQuad(IDirect3DDevice8* d, float x, float y, float w, float h, DWORD colour) {
  BufferStore.WriteScreenQuad(OverlayQuad.id, x, y, w, h, colour, 0, 0, 1, 1);
  if (FAILED(BufferStore.BindVertices(0, OverlayQuad.id))) return;
  d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

void StepDone(int step) {
  if (SceneTest.drawStepDone) SceneTest.drawStepDone(step);
}

}  // namespace

HRESULT SceneApplication::InitDeviceStates(IDirect3DDevice8* d) {
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  SetStage(d, 1, D3DTSS_TEXCOORDINDEX, 0);

  // Fog values (fog itself is never switched on).
  d->SetRenderState(D3DRS_FOGSTART, FloatToDword(0.0f));
  d->SetRenderState(D3DRS_FOGEND, FloatToDword(2200.0f));
  d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  d->SetRenderState(D3DRS_FOGCOLOR, 0xFFA0A0A0);

  SetStage(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  SetStage(d, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  SetStage(d, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  SetStage(d, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  SetStage(d, 0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  SetStage(d, 0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
  SetStage(d, 1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  SetStage(d, 1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  SetStage(d, 1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  SetStage(d, 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

  d->SetRenderState(D3DRS_ALPHAREF, 0x30);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);

  for (DWORD stage = 0; stage < 2; ++stage) {
    SetStage(d, stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    SetStage(d, stage, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    SetStage(d, stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetStage(d, stage, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    SetStage(d, stage, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  }

  d->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  d->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);

  D3DMATERIAL8 material = {};
  material.Diffuse = {1, 1, 1, 1};
  material.Ambient = {0.85f, 0.85f, 0.85f, 1};
  material.Specular = {0.8f, 0.8f, 0.8f, 1};
  material.Power = 25;
  d->SetMaterial(&material);

  D3DLIGHT8 light0 = SceneLight(0.35f, 0.35f, 0.35f, 225);
  D3DLIGHT8 light1 = SceneLight(0.45f, 0.45f, 0.35f, 385);
  d->SetLight(0, &light0);
  d->LightEnable(0, TRUE);
  d->SetLight(1, &light1);
  d->LightEnable(1, TRUE);

  d->SetRenderState(D3DRS_LIGHTING, TRUE);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  d->SetTransform(D3DTS_WORLD, &identity);

  // Fixed fields of view whatever the display's aspect; _44 stays 1.
  ProjectionNear = 0.05f;
  ProjectionFar = 300;
  FieldOfViewY = 0.767944872f;
  FieldOfViewX = 0.942477763f;
  D3DXMATRIX projection;
  D3DXMatrixIdentity(&projection);
  projection._11 = 1 / std::tan(FieldOfViewX / 2);
  projection._22 = 1 / std::tan(FieldOfViewY / 2);
  projection._33 = ProjectionFar / (ProjectionFar - ProjectionNear);
  projection._34 = 1;
  projection._43 = -ProjectionNear * ProjectionFar / (ProjectionFar - ProjectionNear);
  d->SetTransform(D3DTS_PROJECTION, &projection);

  for (DWORD stage = 0; stage < 4; ++stage) {
    SetStage(d, stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    SetStage(d, stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  }

  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  return 0;
}

HRESULT SceneApplication::RenderScene(IDirect3DDevice8* d) {
  d->BeginScene();
  DrawScene(d);

  // The snapshot of the old track laid over the frame.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  if (TrackFade.alpha > 0) TrackFade.Render(d);
  StepDone(14);

  // The night slides, added over the whole screen; a new pick every frame of
  // the day, one slide for the whole night.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  if (CycleTimer < 9000) SlideIndex = RandomPick(10);
  DWORD slideAlpha = static_cast<DWORD>(NightLevelsAt(CycleTimer).slideAlpha);
  TextureStore.Bind(0, SlideTextures[SlideIndex]);
  // At alpha 0 the quad adds nothing: it is not drawn then, which spares a
  // blended pass over the whole screen for most of the run.
  if (slideAlpha > 0) DrawOverlayQuad(d, 0, 0, 1, 1, slideAlpha << 24 | 0xFFFFFF);
  StepDone(15);

  DrawClockAndFps(d);
  StepDone(16);
  d->EndScene();
  d->Present(nullptr, nullptr, nullptr, nullptr);
  StepDone(17);
  return 0;
}

void SceneApplication::DrawScene(IDirect3DDevice8* d) {
  const NightLevels levels = NightLevelsAt(CycleTimer);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  StepDone(1);

  // 1. Sky.
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  Sky.Render(d, 0);
  StepDone(2);

  // 2. The sun's glow, first pass: without depth test, everything after covers it.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // At night (intensity 0) the glow is black under the additive blend: not
  // drawn then, in either pass.
  if (levels.corona > 0) SunCorona.Render(d, levels.corona);
  StepDone(3);

  // 3. Billboard trees, with their states, shader constants and the buffers'
  // one-time fill.
  RenderBillboards(d);
  StepDone(4);

  // 4. Terrain.
  d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_LIGHTING, TRUE);
  SetStage(d, 1, D3DTSS_TEXCOORDINDEX, 1);
  SetStage(d, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  SetStage(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  SetStage(d, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  SetStage(d, 1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  SetStage(d, 1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  SetStage(d, 1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d->SetRenderState(D3DRS_AMBIENT, 0xFF7D7D7D);
  Land.Render(d);
  StepDone(5);

  // 5. The oak, the horse and (while they fly) the crows.
  d->SetRenderState(D3DRS_AMBIENT, 0xFF050505);
  Oak.Render(d);
  Horse.Render(d);
  if (CrowsActive) Crows.Render(d);
  StepDone(6);

  // 6. Darkness: black over the whole screen (the quad is twice the
  // viewport), up to alpha 195 at night.
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetRenderState(D3DRS_LIGHTING, TRUE);
  d->SetRenderState(D3DRS_AMBIENT, 0xFF4B4B4B);
  SetStage(d, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  SetStage(d, 0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHAREF, 0);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  SetStage(d, 0, D3DTSS_TEXCOORDINDEX, 0);
  SetStage(d, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  D3DXMATRIX screenToTexture;
  D3DXMatrixIdentity(&screenToTexture);
  screenToTexture._11 = 0.5f;
  screenToTexture._22 = -0.5f;
  screenToTexture._41 = 0.5f;
  screenToTexture._42 = 0.5f;
  d->SetTransform(D3DTS_TEXTURE0, &screenToTexture);
  d->SetTexture(0, nullptr);
  // By day (alpha 0) the darkness leaves the picture as it is and is not drawn.
  if (levels.darknessAlpha > 0) DrawOverlayQuad(d, 0, 0, 2, 2, static_cast<DWORD>(levels.darknessAlpha) << 24);
  StepDone(7);

  // 7. The spotlight: its opaque pass blends additively with the
  // texture-factor alpha, which rises with the night.
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(levels.spotlightAlpha) << 24 | 0xFFFFFF);
  SetStage(d, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  SetStage(d, 0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  SetStage(d, 0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  SpotLightMesh.translucent = 1;
  // By day (texture-factor alpha 0) its additive pass adds nothing and writes
  // no depth: it is not drawn then. The states it would leave are those the
  // next steps set or the blade's own drawing sets again.
  if (levels.spotlightAlpha > 0) SpotLightMesh.Render(d);
  StepDone(8);

  // 8. The blade, with specular and the environment cube map added on stage 1.
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  SetStage(d, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  SetStage(d, 0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  SetStage(d, 0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
  d->SetRenderState(D3DRS_LIGHTING, TRUE);
  SetStage(d, 1, D3DTSS_COLOROP, D3DTOP_ADDSMOOTH);
  SetStage(d, 1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  SetStage(d, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
  d->SetTexture(1, EnvCubeTexture);
  {
    float y = CameraYaw * kDegreesToRadians, p = CameraPitch * kDegreesToRadians;
    D3DXMATRIX a, b, reflection;
    D3DXMatrixIdentity(&a);
    a._11 = std::cos(y);
    a._13 = std::sin(y);
    a._31 = -std::sin(y);
    a._33 = std::cos(y);
    D3DXMatrixIdentity(&b);  // also about the vertical axis, by the pitch
    b._11 = std::cos(p);
    b._13 = -std::sin(p);
    b._31 = std::sin(p);
    b._33 = std::cos(p);
    D3DXMatrixMultiply(&reflection, &a, &b);
    d->SetTransform(D3DTS_TEXTURE1, &reflection);
  }
  d->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  BladeMesh.Render(d);
  d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  d->SetTexture(1, nullptr);
  SetStage(d, 1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  SetStage(d, 1, D3DTSS_TEXCOORDINDEX, 0);
  SetStage(d, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  StepDone(9);

  // 9. The ribbon knot and the two cloth ribbons.
  RibbonMesh.Render(d);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  RibbonA.Render(d);
  RibbonB.Render(d);
  StepDone(10);

  // 10. The sun's glow again, now behind what stands before it.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  if (levels.corona > 0) SunCorona.Render(d, levels.corona);
  StepDone(11);

  // 11. Grass, fading out at dusk.
  d->SetRenderState(D3DRS_ALPHAREF, 0);
  // At night (alpha 0) the grass is all cut by the alpha test and writes no
  // depth: it is not drawn then.
  if (levels.grass > 0) GrassField::Render(d, levels.grass);
  StepDone(12);

  // 12. The light beam and its falling particles.
  SetStage(d, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  SetStage(d, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  SetStage(d, 0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHAREF, 0x30);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  // By day (factor 0) the beam's slabs are black under the additive blend: not
  // drawn then.
  if (levels.beam > 0) SpotBeam.Render(d, levels.beam);
  BeamParticles.Render(CameraYaw, CameraPitch, d, levels.particles);
  StepDone(13);

  // 13. The state the overlays are drawn in.
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  d->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
  SetStage(d, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  SetStage(d, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  SetStage(d, 0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
}

void SceneApplication::CaptureSceneSnapshot(IDirect3DDevice8* d) {
  if (!TrackFade.enabled) return;
  d->BeginScene();
  // The fade's target and depth surface, with the buffer store's viewport at
  // the target's size so that the screen quads cover it; a target that cannot
  // be set takes no snapshot.
  if (TrackFade.BeginSnapshot(d)) {
    DrawScene(d);
    TrackFade.EndSnapshot(d);
  }
  d->EndScene();
}

HRESULT SceneApplication::ReleaseDeviceObjects() {
  TrackFade.ReleaseDeviceObjects();
  return 0;
}

HRESULT SceneApplication::RestoreDeviceObjects() {
  TrackFade.RestoreDeviceObjects(device);
  return 0;
}
