// The late-afternoon sky of the scene as a function of direction: the sky box
// faces, the environment cube map and the checks of both sample it, so that
// every picture shows the same sky and the faces meet without seams.
#pragma once

#include "common/paint.h"

namespace media {
namespace sky {

// The sun where the corona and the scene's first light put it: azimuth 225,
// elevation 20 degrees (azimuth measured in the x-z plane from +x toward +z).
constexpr double kSunAzimuth = 225.0;
constexpr double kSunElevation = 20.0;

// A unit direction.
struct Dir {
  double x, y, z;
};

// Toward the sun.
Dir SunDirection();

// Colour seen along the direction (x, y, z) (any length but zero). detail
// scales the finest features to the angular size of a texel (radians), so that
// small pictures stay smooth.
Colour SkyColour(double x, double y, double z, double texelAngle);

}  // namespace sky
}  // namespace media
