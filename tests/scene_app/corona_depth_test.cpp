// The sun's glow in its depth-tested pass, as the scene draws it after the
// ground and the models: what stands before the sun hides the glow, open sky
// round it still glows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Corona.h"
#include "SkyBox.h"
#include "VertexRecords.h"
#include "scene_stage.h"

namespace {

constexpr float kDegree = 0.017453292f;
wt::SceneStage* stage = nullptr;

D3DXVECTOR3 Direction(float yaw, float pitch) {
  return D3DXVECTOR3(std::cos(pitch * kDegree) * std::cos(yaw * kDegree), std::sin(pitch * kDegree),
                     std::cos(pitch * kDegree) * std::sin(yaw * kDegree));
}

double Luma(const wt::Picture& p, int x, int y, int w, int h) {
  double m[3];
  p.Mean(x, y, w, h, m);
  return 0.3 * m[0] + 0.59 * m[1] + 0.11 * m[2];
}

struct Vertex {
  float x, y, z;
  DWORD colour;
};

// The sky, then an opaque grey wall at the given distance that covers the
// screen from its left edge to just left of the sun (depth written, as the
// ground and the models are), then, with glow, the corona's second pass in
// the scene's states.
void Draw(IDirect3DDevice8* d, float wallDistance, bool glow) {
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  Sky.Render(d, 0);

  // The view's axes, as the look-at matrix makes them: right = up x ahead,
  // top = ahead x right.
  const D3DXVECTOR3 ahead = Direction(225, 20);
  const float n = std::hypot(ahead.x, ahead.z);
  const D3DXVECTOR3 right(ahead.z / n, 0, -ahead.x / n);
  const D3DXVECTOR3 top(ahead.y * right.z - ahead.z * right.y, ahead.z * right.x - ahead.x * right.z,
                        ahead.x * right.y - ahead.y * right.x);
  // The right edge 0.1 of the half-width left of the sun's spot.
  const float halfWidth = wallDistance * std::tan(27 * kDegree);
  const D3DXVECTOR3 centre = ahead * wallDistance;
  const float left = -3 * halfWidth, rightEdge = -0.1f * halfWidth, h = 3 * halfWidth;
  const D3DXVECTOR3 corners[4] = {centre + right * left - top * h, centre + right * left + top * h,
                                  centre + right * rightEdge - top * h, centre + right * rightEdge + top * h};
  Vertex wall[4];
  for (int i = 0; i < 4; ++i) wall[i] = {corners[i].x, corners[i].y, corners[i].z, 0xFF404040};
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  d->SetTransform(D3DTS_WORLD, &identity);
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetTexture(0, nullptr);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, wall, sizeof(Vertex));
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);

  if (glow) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    SunCorona.Render(d, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  }
}

TEST(CoronaDepth, WhatStandsBeforeTheSunHidesTheGlow) {
  stage = new wt::SceneStage;
  ASSERT_TRUE(stage->Open());
  SunCorona.CreateQuad(stage->device);
  SunCorona.Load();
  SunCorona.azimuth = 225;
  SunCorona.elevation = 20;
  SunCorona.distance = 100;
  ASSERT_TRUE(SUCCEEDED(Sky.CreateGeometry(stage->device)));
  Sky.setCount = 1;
  const char* names[6] = {"Texture/dovezarize_dn.jpg", "Texture/dovezarize_up.jpg", "Texture/dovezarize_ft.jpg",
                          "Texture/dovezarize_lf.jpg", "Texture/dovezarize_rt.jpg", "Texture/dovezarize_bk.jpg"};
  for (int f = 0; f < 6; ++f) CopyBounded(Sky.sets[0].faces[f].fileName, 128, names[f]);
  Sky.SetOption(255);
  Sky.LoadTextures(stage->device);
  stage->Look(D3DXVECTOR3(0, 0, 0), Direction(225, 20) * 100);

  // A wall near the eye, one as far as the oak stands from the camera, one
  // toward the far plane: each hides the glow where it stands.
  for (float distance : {8.0f, 60.0f, 150.0f, 250.0f, 290.0f}) {
    const std::string name = "corona_wall_" + std::to_string(int(distance));
    const wt::Picture lit = stage->Frames([&](IDirect3DDevice8* d) { Draw(d, distance, true); }, name + ".png", 2);
    const wt::Picture dark = stage->Frames([&](IDirect3DDevice8* d) { Draw(d, distance, false); }, name + "_plain.png", 2);
    ASSERT_FALSE(lit.Empty());
    ASSERT_FALSE(dark.Empty());
    const int cx = lit.width / 2, cy = lit.height / 2;
    // The wall is there, grey, left of the sun.
    EXPECT_NEAR(Luma(dark, cx - 110, cy - 20, 40, 40), 0x40, 3) << distance;
    // On the wall, next to the sun: nothing added.
    EXPECT_NEAR(Luma(lit, cx - 110, cy - 20, 40, 40), Luma(dark, cx - 110, cy - 20, 40, 40), 1.0) << distance;
    EXPECT_NEAR(Luma(lit, 20, cy - 20, 40, 40), Luma(dark, 20, cy - 20, 40, 40), 1.0) << distance;
    // The sky as near to the sun on the other side glows.
    EXPECT_GT(Luma(lit, cx + 70, cy - 20, 40, 40) - Luma(dark, cx + 70, cy - 20, 40, 40), 10) << distance;
  }
  stage->Close();
  delete stage;
  stage = nullptr;
}

}  // namespace
