// A cloth ribbon as a mass-spring grid, without a device: particles on a
// regular grid in a plane x = const, each tied to its neighbours at distance
// 1 and 2 in up to eight directions; explicit steps with damping, springs and
// gravity; the grid written as two triangles per cell.
#pragma once

#include <cstdint>
#include <vector>

#include "portable/LitVertexData.h"
#include "portable/Vec3.h"

struct RibbonSpring {
  int neighbour = 0;      // index into the ribbon's particles
  float restLength = 0;   // distance to the neighbour when the grid was built
};

struct RibbonParticle {
  Vec3 position;
  Vec3 velocity;
  int springCount = 0;
  RibbonSpring* springs = nullptr;  // springCount springs in the ribbon's spring store
  unsigned char fixed = 0;          // nonzero: never moves, takes no forces
};

class RibbonCloth {
 public:
  static constexpr int kMinSide = 4;
  static constexpr int kVerticesPerCell = 6;

  RibbonCloth() = default;
  RibbonCloth(const RibbonCloth&) = delete;
  RibbonCloth& operator=(const RibbonCloth&) = delete;

  // Builds the grid (row i, column j at origin + (0, i step.y, j step.z)) and
  // its springs. A grid of fewer than kMinSide columns or rows, or one too
  // large to address, is refused: false, and the ribbon is left empty.
  bool Build(int columns, int rows, const Vec3& origin, const Vec3& step);

  // One explicit step of length dt: damping, springs and gravity on every free
  // particle from the old positions, then every free particle moves.
  void Step(float dt);

  // (columns - 1) x (rows - 1) x 6, or 0 for an empty ribbon.
  int VertexCount() const;
  // The positions of the six vertices of every cell, row by row.
  void WritePositions(LitVertexData* out) const;
  // Texture coordinates (j / columns, i / rows, scaled and offset) and colour
  // of every vertex, in the order of WritePositions.
  void WriteTexCoords(LitVertexData* out, float uScale, float vScale, float uOffset, float vOffset,
                      uint32_t colour) const;

  Vec3 gravity{0, -5, 0};
  int particleCount = 0;
  int columns = 0;
  int rows = 0;
  std::vector<RibbonParticle> particles;  // row-major: row x columns + column

 private:
  void AddSprings(int row, int column, int distance, std::vector<RibbonSpring>& out) const;
  std::vector<RibbonSpring> springStore_;
};

// The gusting wind over two ribbons. GustActive starts at 1, GustTimer at 50.
extern unsigned char GustActive;
extern float GustTimer;

// Advances the gust state by step and kicks both ribbons (a toward 155
// degrees, b toward 195 degrees, weakened between gusts); returns the cloth
// step to take this frame, 3 x step but at most 0.0125. Kicks that land on a
// fixed particle or outside a ribbon are skipped.
float ApplyRibbonWind(RibbonCloth& a, RibbonCloth& b, float step);
