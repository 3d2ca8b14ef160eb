// How the sky box's pictures map to directions: each face picture covers one
// side of the box (x and z +-1000, y +-750 round the eye) with the texture
// coordinates of the box's vertices (inset by 0.00075 from the edges).
#pragma once

namespace media {
namespace sky {

// Face tags in the box's face-index order: 0 down, 1 up, 2 front (z +1000),
// 3 left (x -1000), 4 right (x +1000), 5 back (z -1000).
constexpr const char* kFaceTags[6] = {"dn", "up", "ft", "lf", "rt", "bk"};

// The box point (x, y, z) whose texture coordinates on the face are (u, v).
// Coordinates beyond the inset continue the side's plane past its edge.
void FacePoint(int face, double u, double v, double* x, double* y, double* z);

}  // namespace sky
}  // namespace media
