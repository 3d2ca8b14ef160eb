// The oak's leaves: sprays of lobed leaves on their stalks, painted into the
// bottom half of the actors' shared texture (see hair.h) as a 4 x 4 grid whose
// rows run from sunlit to shadowed tones; the cell after them holds the shade
// under the oak.
#pragma once

#include "common/images.h"
#include "models/hair.h"

namespace media {
namespace model {

constexpr int kLeafClusters = 14;  // row k / 4: 0 sunlit, 1 light, 2 mid, 3 shadow
UvRect LeafClusterUv(int k);
UvRect GroundShadeUv();
void PaintLeaves(Image& atlas);

}  // namespace model
}  // namespace media
