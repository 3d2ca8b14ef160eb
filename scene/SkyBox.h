// The sky: a box of six inward-facing textured squares round the eye, drawn
// first with the view's translation removed, so it turns with the camera but
// never comes nearer. Holds up to ten sets of six face pictures and draws one.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include <cstddef>
#include <cstdint>

#include "VertexRecords.h"
#include "portable/SkyList.h"

// Face indices: 0 down, 1 up, 2 front (z +1000), 3 left (x -1000),
// 4 right (x +1000), 5 back (z -1000).
struct SkyBoxSet {
  TextureRef faces[kSkyFaces];
};

class SkyBox {
 public:
  static constexpr int kVertexCount = 36;

  SkyBox() = default;

  // Creates the vertex buffer and writes the 36 box vertices (device not used).
  HRESULT CreateGeometry(IDirect3DDevice8* device);
  // Loads the six pictures of every set in use from the media archive; a
  // missing picture leaves its face without a texture (device not used).
  void LoadTextures(IDirect3DDevice8* device);
  // Draws the set: nothing for a set out of range or without the box buffer.
  // The view transform is restored bit for bit; no render state is changed.
  void Render(IDirect3DDevice8* device, int set);
  void SetOption(int) {}

  // Set count and face names from a text list file, or from a packed list held
  // in bytes (from the file when bytes is null). A list that cannot be read or
  // breaks the limits (10 sets, names of 127 characters) is refused with E_FAIL
  // and nothing changes.
  HRESULT LoadListFile(const char* fileName);
  HRESULT LoadListBuffer(const char* fileName, const uint8_t* bytes, size_t size);

  ResourceId vbId;
  int setCount = 0;
  SkyBoxSet sets[kMaxSkySets];

 private:
  void TakeNames(const SkyListNames& list);
};

// The 36 box vertices in buffer order: front, back, left, right, up, down.
void SkyBoxVertices(LitVertex out[SkyBox::kVertexCount]);

extern SkyBox Sky;
