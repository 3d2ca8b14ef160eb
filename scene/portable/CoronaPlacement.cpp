#include "portable/CoronaPlacement.h"

#include <cmath>

namespace {

constexpr float kDegree = 0.017453292f;

void Multiply(float out[16], const float a[16], const float b[16]) {
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
  for (int i = 0; i < 16; ++i) out[i] = r[i];
}

// (x, y, z, 1) x m: the first four components.
void TransformPoint(float out[4], const float p[3], const float m[16]) {
  for (int j = 0; j < 4; ++j) out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
}

}  // namespace

CoronaSpot PlaceCorona(float azimuth, float elevation, float distance, const CoronaShape& shape,
                       const float world[16], const float view[16], const float projection[16]) {
  CoronaSpot spot;
  const float a = azimuth * kDegree, e = elevation * kDegree;
  const float s[3] = {distance * std::cos(e) * std::cos(a), distance * std::sin(e),
                      distance * std::cos(e) * std::sin(a)};
  float rotation[16];
  for (int i = 0; i < 16; ++i) rotation[i] = view[i];
  rotation[12] = rotation[13] = rotation[14] = 0;
  float m[16];
  Multiply(m, world, rotation);
  float eye[4];
  TransformPoint(eye, s, m);
  // Negative behind the eye; a point on the eye's plane counts as 90 degrees off.
  const float across = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1]);
  spot.viewAngle = eye[2] != 0 ? std::atan(across / eye[2]) / kDegree : 90.0f;
  if (!(eye[2] > 0) || !(spot.viewAngle <= shape.maxAngle)) return spot;
  float mp[16];
  Multiply(mp, m, projection);
  float clip[4];
  TransformPoint(clip, s, mp);
  if (!(clip[3] > 0)) return spot;
  spot.sx = (clip[0] / clip[3] + 1) * 0.5f;
  spot.sy = (1 - clip[1] / clip[3]) * 0.5f;
  spot.size = shape.baseSize;
  if (spot.viewAngle < shape.nearAngle)
    spot.size = (shape.nearAngle - spot.viewAngle) / shape.nearAngle * shape.sizeGain + shape.baseSize;
  spot.visible = true;
  return spot;
}

void FlareCentre(float sx, float sy, float position, float* fx, float* fy) {
  // 0.5 - cos(a) d position with a the corona's angle about the centre and d its
  // distance: the same point, without the angle's undefined value at the centre.
  *fx = 0.5f - (sx - 0.5f) * position;
  *fy = 0.5f - (sy - 0.5f) * position;
}
