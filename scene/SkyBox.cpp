/*
 * Builds the 36 vertices of the sky box and draws one set of face textures on it, centred on the
 * eye. One of the two list loaders parses into a scratch record, and TakeNames then copies the
 * file names and the set count into the object. LoadTextures works from those names, so a list has
 * to be loaded first. CreateGeometry fills the vertex buffer separately, and Render needs both
 * that buffer and a valid set index.
 */
#include "SkyBox.h"

#include <cstdlib>

#include "MediaAccess.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "portable/FileBytes.h"

SkyBox Sky;

void SkyBoxVertices(LitVertex out[SkyBox::kVertexCount]) {
  // The box is 2000 units wide and deep but 1500 high. Texture coordinates run from 0.00075 to
  // 0.99925, just inside the picture, so filtering at a seam takes in less of the opposite edge.
  const float X = 1000, Y = 1000 * 0.75f, e = 0.00075f, E = 1 - e;
  struct Corner {
    float x, y, z, u, v;
  };
  struct Side {
    D3DXVECTOR3 normal;
    Corner c[6];
  };
  const Side sides[6] = {
      {{0, 0, -1}, {{-X, -Y, X, E, E}, {-X, Y, X, E, e}, {X, Y, X, e, e}, {X, Y, X, e, e}, {X, -Y, X, e, E},
                    {-X, -Y, X, E, E}}},
      {{0, 0, 1}, {{-X, Y, -X, e, e}, {-X, -Y, -X, e, E}, {X, Y, -X, E, e}, {X, -Y, -X, E, E}, {X, Y, -X, E, e},
                   {-X, -Y, -X, e, E}}},
      {{1, 0, 0}, {{-X, -Y, -X, E, E}, {-X, Y, -X, E, e}, {-X, Y, X, e, e}, {-X, Y, X, e, e}, {-X, -Y, X, e, E},
                   {-X, -Y, -X, E, E}}},
      {{-1, 0, 0}, {{X, Y, -X, e, e}, {X, -Y, -X, e, E}, {X, Y, X, E, e}, {X, Y, X, E, e}, {X, -Y, -X, e, E},
                    {X, -Y, X, E, E}}},
      {{0, -1, 0}, {{-X, Y, -X, e, e}, {X, Y, -X, e, E}, {X, Y, X, E, E}, {X, Y, X, E, E}, {-X, Y, X, E, e},
                    {-X, Y, -X, e, e}}},
      {{0, 1, 0}, {{X, -Y, -X, E, E}, {-X, -Y, -X, e, E}, {X, -Y, X, E, e}, {X, -Y, X, E, e}, {-X, -Y, -X, e, E},
                   {-X, -Y, X, e, e}}},
  };
  // Six vertices per side in table order, so side s starts at vertex s * 6; Render depends on
  // this.
  int n = 0;
  for (const Side& s : sides)
    for (const Corner& c : s.c) out[n++] = LitVertex(D3DXVECTOR3(c.x, c.y, c.z), s.normal, c.u, c.v, 0xFFFFFFFF);
}

HRESULT SkyBox::CreateGeometry(IDirect3DDevice8*) {
  LitVertex vertices[kVertexCount];
  SkyBoxVertices(vertices);
  HRESULT hr = BufferStore.CreateVertices(vbId.id, kLitVertexFvf, kVertexCount);
  if (FAILED(hr)) return hr;
  return BufferStore.FillVertices(vbId.id, vertices, sizeof vertices);
}

void SkyBox::LoadTextures(IDirect3DDevice8*) {
  MemoryFile archive;
  LoadMediaResource(&archive, 453);
  for (int s = 0; s < setCount && s < kMaxSkySets; ++s) {
    for (int face : kSkyListFaceOrder) {
      TextureRef& ref = sets[s].faces[face];
      void* data = nullptr;
      uint32_t size = 0;
      // A face that cannot be extracted is skipped and keeps its name, and the loop goes on to the
      // others.
      if (ExtractArchiveEntry(&data, &size, ref.fileName, &archive, "kv") != 1) continue;
      char name[sizeof ref.fileName];
      // The assignment below overwrites the whole of ref, its fileName included, so the name is
      // passed from a separate copy.
      CopyBounded(name, sizeof name, ref.fileName);
      ref = TextureStore.LoadFromMemory(data, size, name, "", true);
      std::free(data);
    }
  }
}

void SkyBox::Render(IDirect3DDevice8* device, int set) {
  if (!device || set < 0 || set >= setCount || set >= kMaxSkySets) return;
  if (FAILED(BufferStore.BindVertices(0, vbId.id))) return;
  D3DMATRIX view;
  device->GetTransform(D3DTS_VIEW, &view);
  // Row 4 of a Direct3D view matrix holds the translation. Zeroing it leaves only the rotation, so
  // the front face stays 1000 units from the eye wherever the camera moves.
  D3DMATRIX centred = view;
  centred._41 = centred._42 = centred._43 = 0;
  centred._44 = 1;
  device->SetTransform(D3DTS_VIEW, &centred);
  // Buffer order front, back, left, right, up, down.
  static const int kFaceOfSide[6] = {2, 5, 3, 4, 1, 0};
  // Buffer order differs from face numbering: side 3 (right) starts at vertex 18 and takes face 4.
  for (int side = 0; side < 6; ++side) {
    TextureStore.Bind(0, sets[set].faces[kFaceOfSide[side]]);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, side * 6, 2);
  }
  device->SetTransform(D3DTS_VIEW, &view);
}

void SkyBox::TakeNames(const SkyListNames& list) {
  setCount = list.setCount;
  for (int s = 0; s < list.setCount; ++s)
    for (int f = 0; f < kSkyFaces; ++f) CopyBounded(sets[s].faces[f].fileName, kSkyNameSize, list.names[s][f]);
}

HRESULT SkyBox::LoadListFile(const char* fileName) {
  size_t size = 0;
  uint8_t* text = ReadWholeFile(fileName, &size);
  if (!text) return E_FAIL;
  // Parsing goes to this scratch record, not to the members, so a refused list leaves the names
  // and count in use untouched.
  static SkyListNames list;
  bool ok = ParseSkyListText(reinterpret_cast<const char*>(text), size, &list);
  std::free(text);
  if (!ok) return E_FAIL;
  TakeNames(list);
  return S_OK;
}

HRESULT SkyBox::LoadListBuffer(const char* fileName, const uint8_t* bytes, size_t size) {
  // Set only when the file is read here, so the free below releases that copy and never the
  // caller's bytes; free on null does nothing.
  uint8_t* own = nullptr;
  if (!bytes) {
    own = ReadWholeFile(fileName, &size);
    if (!own) return E_FAIL;
    bytes = own;
  }
  static SkyListNames list;
  bool ok = ParseSkyListPacked(bytes, size, &list);
  std::free(own);
  if (!ok) return E_FAIL;
  TakeNames(list);
  return S_OK;
}
