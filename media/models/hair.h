// Locks of hair drawn as cards: the loose hair of the horse's tail. Their
// strands live in the actors' shared texture with alpha, "Crow1_01.tga" (the
// crows' feathers, the hair, the oak's leaves). The alpha groups of a model
// are drawn unsorted, so cards carry nearly binary alpha and are laid out
// inside first.
#pragma once

#include <functional>
#include <vector>

#include "common/images.h"
#include "models/model_kit.h"

namespace media {
namespace model {

// The shared texture: 1024 x 2048. The crows use the top 1024 rows but for the
// square x 512..1024, y 512..1024, which the hair fills as kHairLocks columns,
// one lock each, root at the top, with a cell of contact shadow below them; the
// oak's leaves fill the bottom half.
constexpr int kAtlasWidth = 1024, kAtlasHeight = 2048;
constexpr int kHairLocks = 4;
constexpr int kHairLockRows = 472;  // the locks' height; the shadow cell lies below them
// Transparent rows above the locks: far away (and seen edge-on) the filtering
// would otherwise blend the feathers beside the square into the roots.
constexpr int kHairLockTop = 40;
// Transparent columns each side of a lock, for the same reason.
constexpr int kHairLockSide = 12;
// The contact shadow's cell: x from the hair square's left edge, y below the
// locks, and its size (texels).
constexpr int kShadowCell[3] = {8, 4, 32};
struct UvRect {
  double u0, v0, u1, v1;
};
UvRect HairLockUv(int lock);
void PaintHair(Image& atlas);
// A soft round blob of shadow in the same texture, for cards laid on the ground
// under an actor.
UvRect ContactShadowUv();
// A broader shadow beside it: evenly dark over most of its disc, fading only
// toward the rim (it keeps its size in the texture's smaller mip levels), for
// the patch under a large body.
constexpr int kBroadShadowCell[3] = {48, 4, 32};
UvRect BroadShadowUv();
// The horse's footprint seen from above (the sun high): body, neck and legs as
// one soft patch, evenly dark under the body, fading over a wide rim, a little
// darker where the hooves stand. Laid along the cell's u: model z from
// kFootprintZ[0] to [1]; across v: model x from -kFootprintX to +kFootprintX.
constexpr int kFootprintCell[4] = {88, 4, 96, 32};  // x, y from the locks' corner; width, height
constexpr double kFootprintZ[2] = {-46, 42}, kFootprintX = 14;
UvRect FootprintUv();

// A lock along a path (root first), its width growing from the root to the tip.
// normalAt gives the lighting normal at a path point (the same on both faces);
// side is the direction across the card at a path point. Both faces are
// written, front then back.
struct Lock {
  std::vector<V3> path;
  double rootWidth = 2, tipWidth = 3;
  std::function<V3(const V3&)> across;  // unit vector across the lock
  std::function<V3(const V3&)> normal;  // lighting normal
  int texture = 0;                      // which lock of the texture
  double texSpan = 1;                   // share of the lock's texture along it (less: denser, fewer tips)
  double texStart = 0;                  // where along the lock's texture it starts (past the clear rows above)
};
Mesh LockMesh(const Lock& lock, int material);

// Drapes a path over a surface given by a distance field: from root, stepping
// along the surface (each point held at offset over it) in the direction pull,
// then down, projected onto the surface, for the given length.
std::vector<V3> DrapePath(const std::function<double(const V3&)>& field, V3 root, V3 pull, double offset,
                          double length, int points);

}  // namespace model
}  // namespace media
