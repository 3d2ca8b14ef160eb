// The 36-byte fixed-function vertex (position, normal, colour, one texture
// coordinate pair) for the scene's portable code, laid out as LitVertex so
// that portable fills can write straight into a locked LitVertex buffer.
#pragma once

#include <cstddef>
#include <cstdint>

struct LitVertexData {
  float x = 0, y = 0, z = 0;
  float nx = 0, ny = 0, nz = 0;
  uint32_t colour = 0;  // ARGB
  float u = 0, v = 0;
};
static_assert(sizeof(LitVertexData) == 36, "LitVertexData is laid out as LitVertex");
static_assert(offsetof(LitVertexData, colour) == 24 && offsetof(LitVertexData, u) == 28,
              "LitVertexData is laid out as LitVertex");
