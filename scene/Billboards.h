// The billboard trees: camera-facing quads of two kinds (textures), placed by
// a centre and a size, rocked gently in the wind by the billboard vertex
// shader. The list itself and its files are in portable/BillboardData.h.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include <cstddef>

#include "RarArchive.h"
#include "VertexRecords.h"
#include "portable/BillboardData.h"

struct BillboardType {
  BillboardType() = default;
  TextureRef texture;
  ResourceId vertexBuffer;  // -1 until the loader creates it
  int triangleCount = 0;    // twice the billboards of the kind, set by the fill
};

constexpr int kBillboardTypeCount = 20;
constexpr int kBillboardBufferVertices = kMaxBillboards * kVerticesPerBillboard;  // 18000
constexpr int kBillboardTemplateVertices = kVerticesPerBillboard;

extern BillboardType BillboardTypes[kBillboardTypeCount];
// The unit quad every billboard is made of: x -1..1, y -1.5..0.5, z 0.
extern LitVertex BillboardTemplate[kBillboardTemplateVertices];
extern DWORD BillboardShader;   // 0 until created
extern int BillboardFillCount;  // 0 until the first fill, then 1 to 10
// The billboard shader's inputs: v0 corner, v3 centre, v5 colour, v7 (u, v),
// v8 (size, sway), from stream 0.
extern const DWORD BillboardDeclaration[];

class BillboardList {
 public:
  // Replaces the list with the packed file held in data (size bytes), or read
  // from path when data is null. A file that cannot be opened, or a malformed
  // one (wrong length, count above 3000), is refused with E_FAIL and the list
  // stays as it was; the caller keeps (and frees) data. The device is not used.
  static HRESULT Load(IDirect3DDevice8* device, const char* path, const unsigned char* data, size_t size);
  // Appends a billboard and selects it; E_FAIL when the list is full.
  static HRESULT Add(float x, float y, float z, float size, int type);
  static HRESULT LoadText(const char* path);
  static HRESULT SaveText(const char* path);
  // E_FAIL when the file cannot be created or written.
  static HRESULT Save(const char* path);
  // Sets SelectedBillboard from a point in viewport pixels (-1 for a miss).
  static void Pick(IDirect3DDevice8* device, float x, float y);
};

// Scene loading: the two kinds' textures "Texture/tree00.tga" and
// "Texture/tree01.tga" from the archive and their 18000-vertex buffers.
void LoadBillboardTypes(MemoryFile* archive);
// Assembles the shader text and creates BillboardShader with its declaration;
// BillboardShader stays 0 when either fails.
HRESULT CreateBillboardShader(IDirect3DDevice8* device, const void* source, UINT size);
// Writes the six vertices of BillboardTemplate.
void FillBillboardTemplate();

// The billboard step of the scene's drawing: its states, the shader constants,
// the one-time fill of both kinds' buffers, and one draw per kind. Draws
// nothing without the shader.
void RenderBillboards(IDirect3DDevice8* device);
