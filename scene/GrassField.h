// Grass in two round tufts on the terrain: a density grid with one cell per
// terrain point, blades (two crossed quads each) scattered round the cells
// into 16 square patches with one static vertex buffer each, swayed and tinted
// by the grass vertex shader and faded as a whole.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include <vector>

#include "VertexRecords.h"
#include "portable/GrassGrid.h"

// A patch's box and blades, and its buffer (null for a patch without blades or
// whose buffer could not be made).
struct GrassPatch : GrassPatchData {
  IDirect3DVertexBuffer8* vertexBuffer = nullptr;
};

// 24 bytes: four times the world position, the texture coordinates and the
// blade's scale (shader inputs v0 and v7).
struct GrassVertex {
  float x, y, z;
  float u, v;
  float scale;
};
static_assert(sizeof(GrassVertex) == 24, "GrassVertex is 24 bytes");

class GrassField {
 public:
  // The density grid from the loaded terrain (empty when it has no points);
  // always 0.
  static int BuildGrid();
  // The patches, blades, buffers and the shader; releases a previous build's.
  static void Build(IDirect3DDevice8* device);
  // Draws the patches in view with the field's alpha (0..1); nothing without a
  // shader.
  static void Render(IDirect3DDevice8* device, float alpha);
};

extern GrassCell* GrassGrid;               // columns x rows of the terrain
extern std::vector<GrassPatch> GrassPatches;
extern TextureRef GrassTexture;            // "Texture/grass5.tga", filled by the loader
extern DWORD GrassShader;                  // 0 until Build creates it
