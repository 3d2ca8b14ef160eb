/*
 * Draws the listed billboards as textured quads, with one vertex buffer and one draw call for each
 * of two kinds, and wraps the list's file and picking functions in HRESULTs. LoadBillboardTypes
 * and FillBillboardTemplate have to run before the first frame, because the fill copies the
 * template into the buffers and counts a kind without a buffer as done. RenderBillboards fills the
 * buffers through FillType while BillboardFillCount is 0; on later frames it only sets states and
 * constants and draws.
 */
#include "Billboards.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "MathHelpers.h"
#include "SceneGlobals.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "d3dx8.h"
#include "portable/FileBytes.h"

BillboardType BillboardTypes[kBillboardTypeCount];
LitVertex BillboardTemplate[kBillboardTemplateVertices];
DWORD BillboardShader = 0;
int BillboardFillCount = 0;

// Elements are packed in this order within stream 0, at byte offsets 0, 12, 24, 28 and 36 of a
// 44-byte vertex, so BillboardVertex has to keep the same order and sizes.
const DWORD BillboardDeclaration[] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT3),
    D3DVSD_REG(3, D3DVSDT_FLOAT3),
    D3DVSD_REG(5, D3DVSDT_D3DCOLOR),
    D3DVSD_REG(7, D3DVSDT_FLOAT2),
    D3DVSD_REG(8, D3DVSDT_FLOAT2),
    D3DVSD_END(),
};

HRESULT BillboardList::Load(IDirect3DDevice8*, const char* path, const unsigned char* data, size_t size) {
  if (data) return ReadBillboardFile(data, size) == 0 ? S_OK : E_FAIL;
  // Without data, size is reused to receive the file's length. The bytes read belong to this
  // function and are freed whether or not the parse succeeds.
  uint8_t* own = ReadWholeFile(path, &size);
  if (!own) return E_FAIL;
  int result = ReadBillboardFile(own, size);
  std::free(own);
  return result == 0 ? S_OK : E_FAIL;
}

HRESULT BillboardList::Add(float x, float y, float z, float size, int type) {
  return AddBillboard(x, y, z, size, type) == 0 ? S_OK : E_FAIL;
}

HRESULT BillboardList::LoadText(const char* path) {
  size_t size = 0;
  uint8_t* text = ReadWholeFile(path, &size);
  if (!text) return E_FAIL;
  int result = ReadBillboardText(reinterpret_cast<const char*>(text), size);
  std::free(text);
  return result == 0 ? S_OK : E_FAIL;
}

HRESULT BillboardList::SaveText(const char* path) { return WriteBillboardText(path) == 0 ? S_OK : E_FAIL; }

HRESULT BillboardList::Save(const char* path) { return WriteBillboardFile(path) == 0 ? S_OK : E_FAIL; }

void BillboardList::Pick(IDirect3DDevice8* device, float x, float y) {
  // Cleared first, so a call without a device ends as a miss instead of keeping the old selection.
  SelectedBillboard = -1;
  if (!device) return;
  D3DVIEWPORT8 viewport;
  device->GetViewport(&viewport);
  D3DXMATRIX world, view, projection, m;
  device->GetTransform(D3DTS_WORLD, &world);
  device->GetTransform(D3DTS_VIEW, &view);
  device->GetTransform(D3DTS_PROJECTION, &projection);
  // Direct3D treats vectors as rows, so the factors run world, view, projection to take a point to
  // clip space.
  MatrixMultiply(&m, &world, &view);
  MatrixMultiply(&m, &m, &projection);
  SelectedBillboard = PickBillboardAt(&m._11, int(viewport.Width), int(viewport.Height), x, y);
}

void LoadBillboardTypes(MemoryFile* archive) {
  // Only the first two of the twenty slots are loaded here, the same two that RenderBillboards
  // draws.
  for (int i = 0; i < 2; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Texture/tree0%i.tga", i);
    void* data = nullptr;
    uint32_t size = 0;
    if (ExtractArchiveEntry(&data, &size, name, archive, "kv") == 1) {
      BillboardTypes[i].texture = TextureStore.LoadFromMemory(data, size, name, "Texture/", false);
      std::free(data);
    }
    // The buffer is created even when the texture was not found. Each kind gets room for the full
    // list, 3000 billboards of six vertices, since all of them may be of one kind.
    BufferStore.CreateVertices(BillboardTypes[i].vertexBuffer.id, kModelVertexFvf, kBillboardBufferVertices);
  }
}

HRESULT CreateBillboardShader(IDirect3DDevice8* device, const void* source, UINT size) {
  if (!device || !source) return E_FAIL;
  LPD3DXBUFFER code = nullptr;
  HRESULT hr = D3DXAssembleShader(source, size, 0, nullptr, &code, nullptr);
  // Success without a code buffer becomes E_FAIL, so S_OK is returned only when a shader was made.
  if (FAILED(hr) || !code) return FAILED(hr) ? hr : E_FAIL;
  DWORD handle = 0;
  hr = device->CreateVertexShader(BillboardDeclaration, static_cast<const DWORD*>(code->GetBufferPointer()), &handle,
                                  0);
  // Released before the result is tested, which covers both outcomes. The handle reaches
  // BillboardShader only after success, so a failure leaves the earlier value.
  code->Release();
  if (FAILED(hr)) return hr;
  BillboardShader = handle;
  return S_OK;
}

void FillBillboardTemplate() {
  // Texture coordinates stay this far inside the edges, from 0.02734375 to 0.97265625, and v grows
  // downwards: the corners at y -1.5 get 1 - e. The two triangles share the diagonal from (1,
  // -1.5) to (-1, 0.5) and wind the same way, so culling treats both halves alike.
  const float e = 0.02734375f;  // 7/256
  const struct {
    float x, y, u, v;
  } corners[kBillboardTemplateVertices] = {
      {-1, -1.5f, e, 1 - e}, {-1, 0.5f, e, e}, {1, -1.5f, 1 - e, 1 - e},
      {1, 0.5f, 1 - e, e},   {1, -1.5f, 1 - e, 1 - e}, {-1, 0.5f, e, e},
  };
  for (int i = 0; i < kBillboardTemplateVertices; ++i)
    BillboardTemplate[i] = LitVertex(D3DXVECTOR3(corners[i].x, corners[i].y, 0), D3DXVECTOR3(0, 0, 1), corners[i].u,
                                     corners[i].v, 0xFFFFFFFF);
}

namespace {

// The buffer's room in billboard vertices, from its own description.
int BufferRoom(int id) {
  if (id < 0 || id >= BufferStore.vertexBufferCount) return 0;
  IDirect3DVertexBuffer8* buffer = BufferStore.vertexBuffers[id].buffer;
  D3DVERTEXBUFFER_DESC desc;
  if (!buffer || FAILED(buffer->GetDesc(&desc))) return 0;
  // Counted in BillboardVertex, the layout that gets written, and not in the format the buffer was
  // created with; the division drops a partial vertex.
  return int(desc.Size / sizeof(BillboardVertex));
}

// Fills the kind's buffer; false when its lock failed. A kind without a buffer
// has nothing to fill.
bool FillType(int type) {
  BillboardType& kind = BillboardTypes[type];
  // Zeroed before anything can fail, so a kind that could not be filled is skipped by the draw.
  kind.triangleCount = 0;
  int room = BufferRoom(kind.vertexBuffer.id);
  if (room < kVerticesPerBillboard) return true;
  void* locked = BufferStore.LockVertices(kind.vertexBuffer.id);
  if (!locked) return false;
  BillboardCorner corners[kVerticesPerBillboard];
  for (int k = 0; k < kVerticesPerBillboard; ++k)
    corners[k] = {BillboardTemplate[k].x, BillboardTemplate[k].y, BillboardTemplate[k].z, BillboardTemplate[k].u,
                  BillboardTemplate[k].v};
  int written = FillBillboardVertices(type, corners, static_cast<BillboardVertex*>(locked), room);
  BufferStore.UnlockVertices(kind.vertexBuffer.id);
  // The fill returns billboards, each of two triangles: 3 billboards are 18 vertices and 6
  // triangles.
  kind.triangleCount = 2 * written;
  return true;
}

void SetConstant(IDirect3DDevice8* device, DWORD reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  device->SetVertexShaderConstant(reg, v, 1);
}

}  // namespace

void RenderBillboards(IDirect3DDevice8* device) {
  if (!device) return;
  // Alpha testing with blending off either keeps or drops a pixel, so the quads need no sorting
  // from back to front. The alpha compare function and depth writing stay as they were on entry.
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ALPHAREF, 0x30);

  // The shader wraps its angle by whole turns, so the phase is handed over
  // reduced by one turn: the sway stays smooth however long the saver runs.
  const double phase = std::fmod(1.65 * WindPhase, 6.283185307179586);
  D3DXMATRIX view, projection, viewProjection, transposed;
  device->GetTransform(D3DTS_VIEW, &view);
  device->GetTransform(D3DTS_PROJECTION, &projection);
  D3DXMatrixMultiply(&viewProjection, &view, &projection);
  // Transposed so that each of registers 4 to 7 holds a column, which a row vector can be
  // multiplied by with one dot product. No world matrix takes part, so the centres are used as
  // world positions.
  D3DXMatrixTranspose(&transposed, &viewProjection);
  SetConstant(device, 0, 0, 0.5f, 1, 2);
  SetConstant(device, 1, float(phase), 0, 0, 0);
  device->SetVertexShaderConstant(4, &transposed, 4);
  SetConstant(device, 20, 1, -0.5f, 0.041f, -0.001388f);
  SetConstant(device, 21, 3.1415927f, 0.15915494f, 6.2831855f, 10.5f);
  SetConstant(device, 22, 5, 1, 2, 0.75f);
  SetConstant(device, 23, 0.15f, 0.25f, 7, 0.75f);
  SetConstant(device, 24, 1, -0.16666667f, 0.0083333338f, -0.0001984127f);
  // Without its translation the view only rotates. It goes to registers 26 to 29 untransposed, so
  // they hold rows, and dot products with the rows of a pure rotation apply its inverse.
  D3DXMATRIX rotation = view;
  rotation._41 = rotation._42 = rotation._43 = 0;
  device->SetVertexShaderConstant(26, &rotation, 4);

  bool filled = true;
  for (int type = 0; type < 2; ++type) {
    BillboardType& kind = BillboardTypes[type];
    // The fill comes before the shader test, so the buffers are filled even while there is no
    // shader. If one kind fails, the count stays 0 and both kinds are filled again.
    if (BillboardFillCount == 0 && !FillType(type)) filled = false;
    if (kind.triangleCount <= 0 || BillboardShader == 0) continue;
    if (FAILED(BufferStore.BindVertices(0, kind.vertexBuffer.id))) continue;
    device->SetVertexShader(BillboardShader);
    TextureStore.Bind(0, kind.texture);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kind.triangleCount);
  }
  // A fill that could not lock its buffer is tried again next frame.
  if (filled && BillboardFillCount < 10) BillboardFillCount += 1;
}
