// MeshModel on a full-screen Direct3D 8 device: a skinned, textured arm drawn
// at two clip times, an alpha face group blended over an opaque one, mirrored
// addressing for wrap 0, frustum culling and the states Render leaves.
#include <d3d8.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MathHelpers.h"
#include "MeshModel.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "model_writer.h"
#include "test_device.h"
#include "wine_test.h"

namespace {

// Test images: "RAW" + width + height (uint32 each) + ARGB pixels, made into
// A8R8G8B8 textures in place of the image decoders.
std::vector<uint8_t> RawImage(int w, int h, const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> b(12 + 4 * argb.size());
  std::memcpy(b.data(), "RAW", 4);
  std::memcpy(&b[4], &w, 4);
  std::memcpy(&b[8], &h, 4);
  std::memcpy(&b[12], argb.data(), 4 * argb.size());
  return b;
}

HRESULT RawTexture(IDirect3DDevice8* device, const void* data, UINT size, UINT, UINT, UINT, DWORD, D3DFORMAT,
                   D3DPOOL, DWORD, DWORD, D3DCOLOR, IDirect3DTexture8** texture) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (size < 12 || std::memcmp(p, "RAW", 4) != 0) return E_FAIL;
  int w, h;
  std::memcpy(&w, p + 4, 4);
  std::memcpy(&h, p + 8, 4);
  HRESULT hr = device->CreateTexture(UINT(w), UINT(h), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture);
  if (FAILED(hr)) return hr;
  D3DLOCKED_RECT rect;
  (*texture)->LockRect(0, &rect, nullptr, 0);
  for (int y = 0; y < h; ++y) std::memcpy(static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch, p + 12 + 4 * w * y, 4 * size_t(w));
  (*texture)->UnlockRect(0);
  return D3D_OK;
}

uint8_t* Malloced(const std::vector<uint8_t>& bytes) {
  uint8_t* p = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// A quad in the plane z as two triangles, corners weighted to bone (or to no
// bone when bone is -1), coordinates u 0..uMax over x.
void AddQuad(fixture::Mesh* mesh, fixture::Group* g, float x0, float x1, float y0, float y1, float z, int bone,
             float uMax = 1) {
  const int base = int(mesh->vertices.size());
  const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) {
    fixture::Vertex v;
    v.position = {xs[i], ys[i], z};
    fixture::Normal n{{0, 0, -1}, {}};
    if (bone >= 0) {
      v.weights.push_back(fixture::Weight{bone, 1, v.position});
      n.weights.push_back(fixture::Weight{bone, 1, {0, 0, -1}});
    }
    v.normals.push_back(n);
    v.channels.push_back({{(i & 1) ? uMax : 0.f, (i & 2) ? 0.f : 1.f}});
    mesh->vertices.push_back(v);
  }
  g->vertices.push_back({base, base + 2, base + 1});
  g->vertices.push_back({base + 1, base + 2, base + 3});
  g->normals.push_back({0, 0, 0});
  g->normals.push_back({0, 0, 0});
  if (g->uvs.empty()) g->uvs.resize(1);
  g->uvs[0].push_back({0, 0, 0});
  g->uvs[0].push_back({0, 0, 0});
}

int Load(MeshModel& m, const fixture::Model& file) {
  const std::vector<uint8_t> b = fixture::WriteModel(file);
  return m.LoadModel("Meshes/test.emd", Malloced(b), uint32_t(b.size()));
}

class ModelRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_.OpenWindow("models_render", "models", WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, 0, 0, 640, 480));
    wnd_ = test_.window;
    ASSERT_TRUE(test_.OpenD3D());
    d3d_ = test_.d3d;
    D3DPRESENT_PARAMETERS pp = wt::PresentParameters(wnd_, 640, 480, D3DFMT_X8R8G8B8, false, D3DFMT_D16);
    pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(test_.CreateDevice(pp), D3D_OK);
    dev_ = test_.device;
    BufferStore.SetDevice(dev_, wnd_);
    CreateTextureFromMemory = &RawTexture;
    TextureStore.SetDevice(d3d_, dev_, D3DFMT_X8R8G8B8, wnd_);

    // Clip space is the world: identity view and projection.
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    dev_->SetTransform(D3DTS_VIEW, &id);
    dev_->SetTransform(D3DTS_PROJECTION, &id);
    dev_->SetTransform(D3DTS_WORLD, &id);
    dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev_->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    ExtractFrustumPlanes(dev_, FrustumPlanes);
  }

  void TearDown() override { test_.Release(); }

  TextureRef Texture(const char* name, int w, int h, const std::vector<uint32_t>& argb) {
    const std::vector<uint8_t> img = RawImage(w, h, argb);
    return TextureStore.LoadFromMemory(img.data(), UINT(img.size()), name, "Texture\\", true);
  }

  wt::Picture Frame(const std::vector<MeshModel*>& models, const char* png) {
    for (int i = 0; i < 6; ++i) {
      dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
      dev_->BeginScene();
      for (MeshModel* m : models) m->Render(dev_);
      dev_->EndScene();
      dev_->Present(nullptr, nullptr, nullptr, nullptr);
      Sleep(30);
    }
    return wt::Screenshot(png);
  }

  wt::TestDevice test_;
  HWND wnd_ = nullptr;
  IDirect3D8* d3d_ = nullptr;
  IDirect3DDevice8* dev_ = nullptr;
};

// Screen pixel of a clip-space point on the 640 x 480 screen.
uint32_t At(const wt::Picture& p, float x, float y) {
  return p.At(int((x + 1) / 2 * 640), int((1 - y) / 2 * 480));
}
int R(uint32_t c) { return int(c >> 16); }
int G(uint32_t c) { return int((c >> 8) & 0xFF); }
int B(uint32_t c) { return int(c & 0xFF); }

// An arm of two bones: the lower half on bone 0, the upper half on bone 1,
// which the clip turns from upright (time 0) to 90 degrees about z (1000 ms).
fixture::Model ArmFile() {
  fixture::Model file;
  fixture::Material mat;
  mat.texture0 = "arm.jpg";
  file.materials.push_back(mat);
  file.bones = {fixture::Bone{"upper", -1}, fixture::Bone{"lower", 0}};
  fixture::Mesh mesh;
  fixture::Group g;
  g.material = 0;
  AddQuad(&mesh, &g, -0.1f, 0.1f, -0.8f, 0, 0.5f, 0);
  AddQuad(&mesh, &g, -0.1f, 0.1f, 0, 0.8f, 0.5f, 1);
  mesh.groups.push_back(g);
  file.meshes.push_back(mesh);
  return file;
}

fixture::Clip ArmClip() {
  fixture::Clip clip;
  clip.duration = 1000;
  clip.keyStep = 500;
  clip.tracks.push_back(fixture::ConstantTrack(1000, 500, {0, 0, 0}));
  fixture::Track t;
  const float s = std::sin(3.14159265f / 8), c = std::cos(3.14159265f / 8);
  t.positions = {PositionKey{0, 0, 0, 0}, PositionKey{500, 0, 0, 0}, PositionKey{1000, 0, 0, 0}};
  t.rotations = {RotationKey{0, {0, 0, 0, 1}}, RotationKey{500, {0, 0, s, c}},
                 RotationKey{1000, {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}}};
  clip.tracks.push_back(t);
  return clip;
}

TEST_F(ModelRender, SkinnedArmAtTwoClipTimesAndAlphaOverOpaque) {
  std::vector<uint32_t> checker(64);
  for (int i = 0; i < 64; ++i) checker[size_t(i)] = ((i / 8 + i) & 1) ? 0xFFFF8000 : 0xFFFFD000;
  MeshModel arm;
  ASSERT_EQ(Load(arm, ArmFile()), 0);
  ASSERT_EQ(arm.materials.size(), 1u);
  arm.materials[0].texture0 = Texture("arm.jpg", 8, 8, checker);
  ASSERT_GE(arm.materials[0].texture0.textureId, 0);
  arm.SetPosition(0, 0, 0.5f);  // the box centre; the box is flat at z 0.5
  const std::vector<uint8_t> clipBytes = fixture::WriteClip(ArmClip());
  ASSERT_EQ(arm.LoadAnimation("arm.esa", Malloced(clipBytes), uint32_t(clipBytes.size())), 0);

  // Panes: the alpha group comes first in the file but is drawn in the
  // second pass, nearer the eye than the opaque one it overlaps.
  fixture::Model panes;
  fixture::Material blue, glass;
  blue.texture0 = "blue.jpg";
  glass.texture0 = "glass.tga";
  panes.materials = {blue, glass};
  fixture::Mesh mesh;
  fixture::Group alpha, opaque;
  alpha.material = 1;
  opaque.material = 0;
  AddQuad(&mesh, &alpha, 0.5f, 0.95f, -0.9f, -0.3f, 0.4f, -1);
  AddQuad(&mesh, &opaque, 0.3f, 0.8f, -0.9f, -0.3f, 0.6f, -1);
  mesh.groups = {alpha, opaque};
  panes.meshes.push_back(mesh);
  MeshModel pane;
  ASSERT_EQ(Load(pane, panes), 0);
  EXPECT_EQ(pane.meshes[0].faceGroups[0].hasAlpha, 1);
  pane.materials[0].texture0 = Texture("blue.jpg", 1, 1, {0xFF0000FF});
  pane.materials[1].texture0 = Texture("glass.tga", 1, 1, {0x80FF0000});
  pane.SetPosition(0.625f, -0.6f, 0.5f);

  // Mirrored addressing for wrap 0: u runs 0..2 over a red | green texture.
  fixture::Model stripFile;
  fixture::Material stripes;
  stripes.texture0 = "stripes.jpg";
  stripes.wrapU = 0;
  stripFile.materials = {stripes};
  fixture::Mesh stripMesh;
  fixture::Group sg;
  sg.material = 0;
  AddQuad(&stripMesh, &sg, -0.9f, -0.3f, -0.9f, -0.5f, 0.5f, -1, 2);
  stripMesh.groups = {sg};
  stripFile.meshes.push_back(stripMesh);
  MeshModel strip;
  ASSERT_EQ(Load(strip, stripFile), 0);
  strip.materials[0].texture0 = Texture("stripes.jpg", 2, 1, {0xFFFF0000, 0xFF00FF00});
  strip.SetPosition(-0.6f, -0.7f, 0.5f);

  arm.SetAnimTime(0);
  const wt::Picture start = Frame({&arm, &pane, &strip}, "pose_start.png");
  ASSERT_FALSE(start.Empty());
  arm.SetAnimTime(1000);  // the clip's end: its last key
  EXPECT_EQ(arm.animTime, 1000.f);
  const wt::Picture end = Frame({&arm, &pane, &strip}, "pose_end.png");
  ASSERT_FALSE(end.Empty());

  // Upright at the start: the upper arm above the centre, nothing to the left.
  EXPECT_GT(R(At(start, 0, 0.5f)), 200);
  EXPECT_LT(R(At(start, -0.5f, 0)), 30);
  // Turned to the left at the end.
  EXPECT_LT(R(At(end, 0, 0.5f)), 30);
  EXPECT_GT(R(At(end, -0.5f, 0)), 200);
  // Textured: orange or yellow (blue stays low), where an untextured arm is white.
  EXPECT_GT(G(At(end, -0.5f, 0)), 80);
  EXPECT_LT(B(At(end, -0.5f, 0)), 40) << "textured: orange or yellow";
  // The lower arm stays.
  EXPECT_GT(R(At(start, 0, -0.5f)), 200);
  EXPECT_GT(R(At(end, 0, -0.5f)), 200);

  for (const wt::Picture* p : {&start, &end}) {
    const uint32_t opaqueOnly = At(*p, 0.4f, -0.6f), both = At(*p, 0.65f, -0.6f), alphaOnly = At(*p, 0.9f, -0.6f);
    EXPECT_LT(R(opaqueOnly), 20);
    EXPECT_GT(B(opaqueOnly), 235);
    EXPECT_NEAR(R(both), 128, 12) << "half red over blue";
    EXPECT_NEAR(B(both), 127, 12);
    EXPECT_NEAR(R(alphaOnly), 128, 12) << "half red over black";
    EXPECT_LT(B(alphaOnly), 20);
    // u 0.25 red in both modes; u 1.25 green when mirrored (red if wrapped).
    EXPECT_GT(R(At(*p, -0.825f, -0.7f)), 200);
    EXPECT_GT(G(At(*p, -0.525f, -0.7f)), 200);
    EXPECT_LT(R(At(*p, -0.525f, -0.7f)), 30);
  }
}

TEST_F(ModelRender, CullingAgainstTheFrustum) {
  MeshModel arm;
  ASSERT_EQ(Load(arm, ArmFile()), 0);
  const std::vector<uint8_t> clipBytes = fixture::WriteClip(ArmClip());
  ASSERT_EQ(arm.LoadAnimation("arm.esa", Malloced(clipBytes), uint32_t(clipBytes.size())), 0);
  // The arm's box: x +-0.1, y +-0.8, flat in z, centred on the position.
  struct Case {
    const char* what;
    float x, y, z;
    bool drawn;
  } cases[] = {
      {"inside", 0, 0, 0.5f, true},
      {"past the right plane", 1.2f, 0, 0.5f, false},
      {"straddling the right plane", 1.05f, 0, 0.5f, true},
      {"straddling the left plane", -1.05f, 0, 0.5f, true},
      {"past the left plane", -1.11f, 0, 0.5f, false},
      {"above the top plane", 0, 1.9f, 0.5f, false},
      {"below the bottom plane", 0, -1.81f, 0.5f, false},
      {"beyond the far plane", 0, 0, 1.01f, false},
      {"behind the near plane", 0, 0, -1.5f, false},
  };
  dev_->BeginScene();
  for (const Case& c : cases) {
    arm.SetPosition(c.x, c.y, c.z);
    arm.SetAnimTime(250);
    arm.Render(dev_);
    EXPECT_EQ(arm.trianglesDrawn, c.drawn ? 4 : 0) << c.what;
    EXPECT_EQ(arm.skinDirty, c.drawn ? 0 : 1) << c.what << ": skinning waits for a visible mesh";
  }
  // Culling off: always drawn; the box turned with the model is tested too.
  arm.SetPosition(5, 0, 0.5f);
  arm.cullEnabled = 0;
  arm.Render(dev_);
  EXPECT_EQ(arm.trianglesDrawn, 4);
  arm.cullEnabled = 1;
  arm.RotateZ(90);  // now 1.6 wide and 0.2 tall
  arm.SetPosition(1.7f, 0, 0.5f);
  arm.Render(dev_);
  EXPECT_EQ(arm.trianglesDrawn, 4);
  arm.SetPosition(1.85f, 0, 0.5f);
  arm.Render(dev_);
  EXPECT_EQ(arm.trianglesDrawn, 0);
  dev_->EndScene();

  // The triangle count of one Render is 16 bits: two groups of 40000 wrap.
  fixture::Model many;
  fixture::Mesh tri;
  fixture::Group g;
  AddQuad(&tri, &g, -0.1f, 0.1f, -0.1f, 0.1f, 0.5f, -1);
  g.vertices.assign(40000, IndexTriple{0, 1, 2});
  g.normals.assign(40000, IndexTriple{0, 0, 0});
  g.uvs[0].assign(40000, IndexTriple{0, 0, 0});
  tri.groups = {g, g};
  many.meshes.push_back(tri);
  MeshModel wrap;
  ASSERT_EQ(Load(wrap, many), 0);
  wrap.SetPosition(0, 0, 0.5f);
  dev_->BeginScene();
  wrap.Render(dev_);
  dev_->EndScene();
  EXPECT_EQ(wrap.trianglesDrawn, 80000 - 65536);

  // A model without meshes draws nothing but still sets and restores the world.
  MeshModel empty;
  D3DXMATRIX before;
  D3DXMatrixTranslation(&before, 7, 8, 9);
  dev_->SetTransform(D3DTS_WORLD, &before);
  dev_->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  dev_->BeginScene();
  empty.Render(dev_);
  dev_->EndScene();
  EXPECT_EQ(empty.trianglesDrawn, 0);
  D3DXMATRIX after;
  dev_->GetTransform(D3DTS_WORLD, &after);
  EXPECT_EQ(after, before);
  DWORD v = 0;
  dev_->GetTextureStageState(0, D3DTSS_ADDRESSU, &v);
  EXPECT_EQ(v, DWORD(D3DTADDRESS_WRAP));
  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, DWORD(FALSE));
  dev_->GetRenderState(D3DRS_ALPHATESTENABLE, &v);
  EXPECT_EQ(v, DWORD(FALSE));
  dev_->GetRenderState(D3DRS_DESTBLEND, &v);
  EXPECT_EQ(v, DWORD(D3DBLEND_ONE));
  dev_->GetRenderState(D3DRS_SRCBLEND, &v);
  EXPECT_EQ(v, DWORD(D3DBLEND_SRCALPHA));
  dev_->GetTextureStageState(0, D3DTSS_ALPHAOP, &v);
  EXPECT_EQ(v, DWORD(D3DTOP_MODULATE));
}

// Meshes and groups whose buffers could not be created draw nothing, neither
// with the buffers of the model drawn before them.
TEST_F(ModelRender, MeshesWithoutBuffersDrawNothing) {
  MeshModel arm, noBuffers, noIndices;
  ASSERT_EQ(Load(arm, ArmFile()), 0);
  // With every id taken, creation fails as it does when the device refuses.
  const int indexIds = BufferStore.indexBufferCount;
  BufferStore.indexBufferCount = VertexBufferManager::kMaxBuffers;
  ASSERT_EQ(Load(noIndices, ArmFile()), 0);
  const int vertexIds = BufferStore.vertexBufferCount;
  BufferStore.vertexBufferCount = VertexBufferManager::kMaxBuffers;
  ASSERT_EQ(Load(noBuffers, ArmFile()), 0);
  BufferStore.vertexBufferCount = vertexIds;
  BufferStore.indexBufferCount = indexIds;
  ASSERT_GE(noIndices.meshes[0].vbId, 0);
  ASSERT_EQ(noIndices.meshes[0].faceGroups[0].ibId, -1);
  ASSERT_EQ(noBuffers.meshes[0].vbId, -1);

  arm.SetPosition(-0.5f, 0, 0.5f);
  noBuffers.SetPosition(0, 0, 0.5f);
  noIndices.SetPosition(0.5f, 0, 0.5f);
  const wt::Picture shot = Frame({&arm, &noBuffers, &noIndices}, "without_buffers.png");
  ASSERT_FALSE(shot.Empty());
  EXPECT_GT(R(At(shot, -0.5f, 0.4f)), 200);
  for (float x : {0.f, 0.5f})
    for (float y : {-0.4f, 0.4f}) EXPECT_LT(R(At(shot, x, y)), 30) << "at " << x << ", " << y;
  EXPECT_EQ(arm.trianglesDrawn, 4);
  EXPECT_EQ(noBuffers.trianglesDrawn, 0);
  EXPECT_EQ(noIndices.trianglesDrawn, 0);
}

TEST_F(ModelRender, AxisGizmoAndNormalLines) {
  MeshModel arm;
  ASSERT_EQ(Load(arm, ArmFile()), 0);
  arm.SetScale(2, 2, 2);
  arm.SetPosition(0.1f, 0.2f, 0.5f);
  arm.FillAxesVertices();
  const LitVertex* v = static_cast<const LitVertex*>(BufferStore.LockVertices(arm.axesVbId.id));
  ASSERT_NE(v, nullptr);
  // A quarter of the scaled box diagonal (0.2 x 1.6 x 0), at the position.
  const float l = std::sqrt(0.2f * 0.2f + 1.6f * 1.6f) * 2 / 4;
  EXPECT_NEAR(v[0].x, 0.1f + l, 1e-5);
  EXPECT_NEAR(v[1].x, 0.1f, 1e-6);
  EXPECT_NEAR(v[2].z, 0.5f + l, 1e-5);
  EXPECT_NEAR(v[4].y, 0.2f + l, 1e-5);
  EXPECT_EQ(v[0].colour, 0xFF00FFFFu);
  EXPECT_EQ(v[3].colour, 0xFFFFFF00u);
  EXPECT_EQ(v[5].colour, 0xFFFFFFFFu);
  EXPECT_EQ(v[10].y, v[4].y);
  EXPECT_EQ(v[10].colour, 0xFFFF00FFu);
  BufferStore.UnlockVertices(arm.axesVbId.id);

  // Drawing the gizmo turns lighting off and fog back on.
  arm.showAxes = 1;
  arm.highlightedAxis = 2;
  dev_->SetRenderState(D3DRS_LIGHTING, TRUE);
  dev_->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev_->BeginScene();
  arm.Render(dev_);
  dev_->EndScene();
  DWORD state = 0;
  dev_->GetRenderState(D3DRS_LIGHTING, &state);
  EXPECT_EQ(state, DWORD(FALSE));
  dev_->GetRenderState(D3DRS_FOGENABLE, &state);
  EXPECT_EQ(state, DWORD(TRUE));
  dev_->GetRenderState(D3DRS_ZENABLE, &state);
  EXPECT_EQ(state, DWORD(TRUE));
  dev_->SetRenderState(D3DRS_FOGENABLE, FALSE);

  // Normal lines: one per render vertex, from the load position 20 normals out.
  arm.BuildNormalLines();
  EXPECT_EQ(arm.normalLineCount, 8);
  ASSERT_GE(arm.normalLinesVbId.id, 0);
  const int first = arm.normalLinesVbId.id;
  v = static_cast<const LitVertex*>(BufferStore.LockVertices(first));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v[0].x, -0.1f);
  EXPECT_EQ(v[0].z, 0.5f);
  EXPECT_EQ(v[1].z, 0.5f - 20);
  EXPECT_EQ(v[0].colour, 0xFFFFFF00u);
  EXPECT_EQ(v[1].colour, 0xFF000000u);
  BufferStore.UnlockVertices(first);
  arm.BuildNormalLines();
  EXPECT_NE(arm.normalLinesVbId.id, first) << "every build makes a new buffer";
  dev_->BeginScene();
  arm.DrawNormalLines(dev_);
  dev_->EndScene();
  dev_->GetRenderState(D3DRS_LIGHTING, &state);
  EXPECT_EQ(state, DWORD(TRUE));

  MeshModel empty;
  empty.BuildNormalLines();
  EXPECT_EQ(empty.normalLineCount, 0);
  EXPECT_EQ(empty.normalLinesVbId.id, -1);
}

}  // namespace
