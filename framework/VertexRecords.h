// Value types shared by every subsystem: the vertex records written into
// vertex buffers, the texture handle, the generic id handle and the plane.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include "d3dx8.h"
#include "portable/ResourceId.h"

// Flexible vertex formats of the records below and of the 56-byte model vertex.
constexpr DWORD kScreenVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;               // 0x144
constexpr DWORD kLitVertexFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;     // 0x152
constexpr DWORD kModelVertexFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX3;   // 0x352

// A vertex for the fixed-function pipeline: position, normal, colour, one
// texture coordinate pair (36 bytes).
struct LitVertex {
  float x = 0, y = 0, z = 0;
  float nx = 0, ny = 0, nz = 0;
  DWORD colour = 0;  // ARGB
  float u = 0, v = 0;

  LitVertex() = default;
  // Note the argument order: texture coordinates before the colour.
  LitVertex(const D3DXVECTOR3& position, const D3DXVECTOR3& normal, float tu, float tv, DWORD diffuse)
      : x(position.x), y(position.y), z(position.z), nx(normal.x), ny(normal.y), nz(normal.z), colour(diffuse),
        u(tu), v(tv) {}
};
static_assert(sizeof(LitVertex) == 36, "LitVertex is 36 bytes in a vertex buffer");

// A pre-transformed vertex: screen position, depth, reciprocal w, colour,
// one texture coordinate pair (28 bytes).
struct ScreenVertex {
  float x = 0, y = 0;
  float z = 0;
  float rhw = 0;
  DWORD colour = 0;  // ARGB
  float u = 0, v = 0;

  ScreenVertex() = default;
  ScreenVertex(const D3DXVECTOR3& position, float w, float tu, float tv, DWORD diffuse)
      : x(position.x), y(position.y), z(position.z), rhw(w), colour(diffuse), u(tu), v(tv) {}
};
static_assert(sizeof(ScreenVertex) == 28, "ScreenVertex is 28 bytes in a vertex buffer");

// A texture handle held by value. textureId -1 means no texture.
struct TextureRef {
  char fileName[128] = {};
  char folder[128] = {};
  int textureId = -1;
};

// a*x + b*y + c*z + d >= 0 for a point in front of (inside) the plane.
// A frustum is six planes: right, left, bottom, top, far, near.
struct Plane {
  float a = 0, b = 0, c = 0, d = 0;
};

// Copies text into a fixed field of the given size, cut to fit and always
// NUL-terminated. A NULL text gives an empty field.
inline void CopyBounded(char* field, size_t fieldSize, const char* text) {
  if (fieldSize == 0) return;
  size_t n = 0;
  if (text) {
    while (n + 1 < fieldSize && text[n] != '\0') ++n;
    for (size_t i = 0; i < n; ++i) field[i] = text[i];
  }
  field[n] = '\0';
}
