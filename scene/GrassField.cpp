/*
 * Scatters grass blades over the terrain, turns them into static vertex buffers and draws them
 * through a vertex shader. BuildGrid has to run before Build, which scatters from the stored
 * cells, and Build before Render, which returns at once without a shader. Vertices are held at
 * four times world size and Render's matrix scales them back. Sway and fading come from shader
 * constants set on each Render, so the buffers are not touched after Build.
 */
#include "GrassField.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "MathHelpers.h"
#include "MediaAccess.h"
#include "MeshModel.h"
#include "SceneGlobals.h"
#include "Terrain.h"
#include "TextureManager.h"
#include "d3dx8.h"
#include "portable/SceneRandom.h"

GrassCell* GrassGrid = nullptr;
std::vector<GrassPatch> GrassPatches;
TextureRef GrassTexture;
DWORD GrassShader = 0;

namespace {

std::vector<GrassCell> gridCells;  // GrassGrid's storage

struct TemplateVertex {
  float x, y, z, u, v, unused;
};
constexpr TemplateVertex kBladeTemplate[6] = {
    {-35, 0, 0, 1, 1, 0},       {35, 0, 0, 0.01f, 1, 0},     {35, 35, 0, 0.01f, 0.01f, 0},
    {-35, 0, 0, 1, 1, 0},       {35, 35, 0, 0.01f, 0.01f, 0}, {-35, 35, 0, 1, 0.01f, 0},
};

// Register 7 takes u, v and the blade's scale as one float3, which together with the position
// makes up the 24 bytes of a GrassVertex.
const DWORD kDeclaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(7, D3DVSDT_FLOAT3),
                              D3DVSD_END()};

// The whole-cycle period of the four waves' time rates (21, 42, 49, 70) / 200.
constexpr double kWindPeriod = 200.0 / 7.0;

// The 12 vertices of one blade: the template quad scaled, and the same quad a
// quarter turn about y, at four times the foot point.
void BladeVertices(const GrassBlade& b, float s, float h, GrassVertex out[12]) {
  D3DXMATRIX scale, turn, turned;
  D3DXMatrixScaling(&scale, s, 2.25f * s, s);
  D3DXMatrixRotationY(&turn, 0.5f * 3.14159274f);
  // Row vectors are turned first and scaled after; x and z share the factor s, so both quads end
  // up equally wide. With s = 2 and h = 1 a blade is 140 wide and 157.5 high here, or 35 by 39.375
  // in the world.
  D3DXMatrixMultiply(&turned, &turn, &scale);
  const D3DXMATRIX* quads[2] = {&scale, &turned};
  for (int q = 0; q < 2; ++q) {
    D3DXMATRIX m = *quads[q];
    m._41 = b.x / 0.25f;
    m._42 = b.y / 0.25f;
    m._43 = b.z / 0.25f;
    for (int i = 0; i < 6; ++i) {
      const TemplateVertex& t = kBladeTemplate[i];
      const D3DXVECTOR3 in(t.x, h * t.y, t.z);
      D3DXVECTOR4 p;
      D3DXVec3Transform(&p, &in, &m);
      out[q * 6 + i] = {p.x, p.y, p.z, t.u, t.v, b.scale};
    }
  }
}

void CreateShader(IDirect3DDevice8* device) {
  MemoryFile archive;
  LoadMediaResource(&archive, 453);
  void* text = nullptr;
  uint32_t size = 0;
  // Every early return leaves GrassShader at the 0 that Build gave it, which makes Render draw
  // nothing.
  if (ExtractArchiveEntry(&text, &size, "shaders\\grass.vsh", &archive, "kv") != 1) return;
  LPD3DXBUFFER code = nullptr;
  const HRESULT assembled = D3DXAssembleShader(text, size, 0, nullptr, &code, nullptr);
  std::free(text);
  if (FAILED(assembled) || !code) return;
  DWORD handle = 0;
  if (SUCCEEDED(device->CreateVertexShader(kDeclaration, static_cast<const DWORD*>(code->GetBufferPointer()),
                                           &handle, 0)))
    GrassShader = handle;
  code->Release();
}

void SetConstant(IDirect3DDevice8* device, DWORD reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  device->SetVertexShaderConstant(reg, v, 1);
}

}  // namespace

int GrassField::BuildGrid() {
  gridCells = BuildGrassCells(Land.Geometry());
  GrassGrid = gridCells.empty() ? nullptr : gridCells.data();
  return 0;
}

void GrassField::Build(IDirect3DDevice8* device) {
  // GrassPatch has no destructor that releases its buffer, so clearing the vector first would leak
  // them.
  for (GrassPatch& p : GrassPatches)
    if (p.vertexBuffer) p.vertexBuffer->Release();
  GrassPatches.clear();
  if (GrassShader) device->DeleteVertexShader(GrassShader);
  GrassShader = 0;

  const TerrainGeometry g = Land.Geometry();
  std::vector<GrassPatchData> scattered = ScatterGrass(g, gridCells);
  GrassPatches.resize(scattered.size());
  std::vector<GrassVertex> vertices;
  for (size_t i = 0; i < scattered.size(); ++i) {
    GrassPatch& p = GrassPatches[i];
    // Only the base part is moved in; vertexBuffer stays null until a buffer is created.
    static_cast<GrassPatchData&>(p) = std::move(scattered[i]);
    if (p.blades.empty()) continue;
    // The sizes are drawn for every blade, even when the buffer cannot be made,
    // so that later random draws do not depend on the device.
    vertices.resize(p.blades.size() * 12);
    for (size_t b = 0; b < p.blades.size(); ++b) {
      // A draw of 0 gives a scale of 1.75 and a draw of 1 gives 2.25; h likewise runs from 0.8 to
      // 1. Swapping the two draws would change the field grown from a given random sequence.
      const float s = (RandomUnit() - 0.5f) / 2 + 2;
      const float h = RandomUnit() * 0.2f + 0.8f;
      BladeVertices(p.blades[b], s, h, &vertices[b * 12]);
    }
    const UINT bytes = UINT(vertices.size() * sizeof(GrassVertex));
    if (FAILED(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_MANAGED,
                                          &p.vertexBuffer))) {
      p.vertexBuffer = nullptr;
      continue;
    }
    BYTE* data = nullptr;
    if (FAILED(p.vertexBuffer->Lock(0, 0, &data, 0)) || !data) {
      p.vertexBuffer->Release();
      p.vertexBuffer = nullptr;
      continue;
    }
    std::memcpy(data, vertices.data(), bytes);
    p.vertexBuffer->Unlock();
  }
  CreateShader(device);
}

void GrassField::Render(IDirect3DDevice8* device, float alpha) {
  if (!GrassShader) return;
  SetConstant(device, 0, 0, 0.5f, 1, 2);
  // Wrapping keeps the float small, so that the sway does not lose precision over a long run. In
  // one period the rates in register 16 complete 3, 6, 7 and 10 whole cycles, so there is no jump
  // at the wrap.
  SetConstant(device, 1, float(std::fmod(WindPhase, kWindPeriod)), 0, 0, 0);
  SetConstant(device, 8, -0.16161616f, 0.0083333f, -0.00019841f, 0.000002755731f);
  SetConstant(device, 10, 1.07f, 0, 0, 0);
  SetConstant(device, 11, 4, 4, 0, 2.5f);
  SetConstant(device, 12, -2, -1.33f, -2.33f, -1);
  SetConstant(device, 13, 1, 2, 3, 3);
  SetConstant(device, 14, -0.006f, -0.012f, 0.024f, 0.048f);
  SetConstant(device, 15, -0.003f, -0.006f, -0.012f, -0.048f);
  SetConstant(device, 16, 0.105f, 0.21f, 0.245f, 0.35f);
  SetConstant(device, 17, 4, 1.5707964f, 3.1415927f, 6.2831855f);
  SetConstant(device, 18, 0.35f, 0.1f, 0.1f, 0.03f);
  SetConstant(device, 19, 0.6f, 0.7f, 0.2f, 0);
  SetConstant(device, 20, alpha, 0, 0.2f, 0);
  D3DXMATRIX view, projection, quarter, m, transposed;
  device->GetTransform(D3DTS_VIEW, &view);
  device->GetTransform(D3DTS_PROJECTION, &projection);
  // This undoes the factor of four in the stored vertices.
  D3DXMatrixScaling(&quarter, 0.25f, 0.25f, 0.25f);
  D3DXMatrixMultiply(&m, &quarter, &view);
  D3DXMatrixMultiply(&m, &m, &projection);
  // Direct3D matrices are laid out for row vectors; transposed, each of registers 4 to 7 holds one
  // column, ready for a dot product with the position.
  D3DXMatrixTranspose(&transposed, &m);
  device->SetVertexShaderConstant(4, &transposed, 4);

  device->SetRenderState(D3DRS_ALPHAREF, 30);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  TextureStore.Bind(0, GrassTexture);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // The patches are drawn in a fixed order, not back to front: the blades
  // write depth, so that a tuft drawn later behind a nearer one stays hidden
  // behind it instead of painting over it.
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetVertexShader(GrassShader);
  for (const GrassPatch& p : GrassPatches) {
    if (p.blades.empty() || !p.vertexBuffer) continue;
    const float lo[3] = {p.box[0] - 35, p.box[1] - 35, p.box[2] - 35};
    const float hi[3] = {p.box[3] + 35, p.box[4] + 35, p.box[5] + 35};
    D3DXVECTOR3 corners[8];
    // Bits 0, 1 and 2 of i choose high or low for x, y and z: corner 5 is high x, low y, high z.
    for (int i = 0; i < 8; ++i)
      corners[i] = D3DXVECTOR3(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]);
    if (!BoxInFrustum(corners, FrustumPlanes)) continue;
    device->SetStreamSource(0, p.vertexBuffer, sizeof(GrassVertex));
    // Each blade has 12 vertices, hence 4 triangles.
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(p.blades.size() * 4));
  }
  // Blending stays on and the grass shader stays selected, so whatever is drawn next has to set
  // its own vertex shader.
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
}
