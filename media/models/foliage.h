// The oak's leaves: lobed masses of small leaves, painted into the
// bottom half of the actors' shared texture (see hair.h) as a 4 x 4 grid whose
// rows run from sunlit to shadowed tones; the cells after them hold the bare
// earth round the trunk and the shade under the crown.
#pragma once

#include <vector>

#include "common/images.h"
#include "models/hair.h"

namespace media {
namespace model {

constexpr int kLeafClusters = 14;  // row k / 4: 0 sunlit, 1 light, 2 mid, 3 shadow
UvRect LeafClusterUv(int k);
// A cluster card's outline: its middle, then its corners in order round it,
// across and up the card (-1..1, up toward the cluster's lit top) and in the
// texture. The card is a fan from the middle.
struct ClusterCorner {
  double x, y, u, v;
};
std::vector<ClusterCorner> LeafClusterOutline(int k);
UvRect GroundShadeUv();
UvRect CrownShadeUv();
void PaintLeaves(Image& atlas);

}  // namespace model
}  // namespace media
