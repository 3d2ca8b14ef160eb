// Where the sun's glow lands on the screen and how large it is, from the
// direction's azimuth and elevation and the device's transforms. No Windows
// headers: the san tree tests it.
#pragma once

// Row-major 4 x 4 matrices with row vectors (translation in the fourth row), as
// D3DMATRIX lays them out.
struct CoronaShape {
  float baseSize = 0.3f;   // quad height (viewport fraction) at or beyond nearAngle
  float sizeGain = 0.75f;  // extra height on the view axis
  float nearAngle = 20;    // degrees; inside it the quad grows
  float maxAngle = 32;     // degrees; beyond it nothing is drawn
};

struct CoronaSpot {
  bool visible = false;
  float viewAngle = 0;  // degrees between the view axis and the direction
  float sx = 0, sy = 0;  // centre, viewport fractions (y downwards)
  float size = 0;       // quad height, viewport fraction
};

// The sun point distance x (cos e cos a, sin e, cos e sin a) seen through
// WORLD x VIEW (its translation removed) x PROJECTION. Hidden when the point
// lies behind the eye (or on the eye's plane) or farther than maxAngle from the
// view axis.
CoronaSpot PlaceCorona(float azimuth, float elevation, float distance, const CoronaShape& shape,
                       const float world[16], const float view[16], const float projection[16]);

// Centre of a flare at position along the line from the corona (sx, sy)
// through the screen centre.
void FlareCentre(float sx, float sy, float position, float* fx, float* fy);
