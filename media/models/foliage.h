// The oak's leaves: clusters of lobed leaves on their twigs and the shadowed
// leaf mass inside the crown, painted into the bottom half of the actors'
// shared texture (see hair.h).
#pragma once

#include "common/images.h"
#include "models/hair.h"

namespace media {
namespace model {

constexpr int kLeafClusters = 15;  // cells 0..14 of a 4 x 4 grid; cell 15 is the leaf mass
UvRect LeafClusterUv(int k);
UvRect LeafMassUv();
void PaintLeaves(Image& atlas);

}  // namespace model
}  // namespace media
