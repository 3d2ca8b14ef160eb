// Where the sun's glow goes and how large it is, for views toward and away
// from the sun.
#include <gtest/gtest.h>

#include <cmath>

#include "portable/CoronaPlacement.h"

namespace {

constexpr float kDegree = 0.017453292f;

struct Matrix {
  float m[16];
};

Matrix Identity() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }

// The scene's projection: fields 54 x 44 degrees, near 0.05, far 300, _44 = 1.
Matrix Projection() {
  Matrix p = Identity();
  p.m[0] = 1 / std::tan(0.942477763f / 2);
  p.m[5] = 1 / std::tan(0.767944872f / 2);
  p.m[10] = 300 / (300 - 0.05f);
  p.m[11] = 1;
  p.m[14] = -0.05f * 300 / (300 - 0.05f);
  return p;
}

// A left-handed view from eye along (yaw, pitch) in degrees, yaw in the x-z
// plane measured as the corona's azimuth.
Matrix View(float yaw, float pitch, float ex = 0, float ey = 0, float ez = 0) {
  float a = yaw * kDegree, e = pitch * kDegree;
  float f[3] = {std::cos(e) * std::cos(a), std::sin(e), std::cos(e) * std::sin(a)};
  float r[3] = {f[2], 0, -f[0]};  // up x forward
  float rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
  r[0] /= rl;
  r[2] /= rl;
  float u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
  Matrix v = Identity();
  for (int i = 0; i < 3; ++i) {
    v.m[i * 4 + 0] = r[i];
    v.m[i * 4 + 1] = u[i];
    v.m[i * 4 + 2] = f[i];
  }
  float eye[3] = {ex, ey, ez};
  v.m[12] = -(eye[0] * r[0] + eye[1] * r[1] + eye[2] * r[2]);
  v.m[13] = -(eye[0] * u[0] + eye[1] * u[1] + eye[2] * u[2]);
  v.m[14] = -(eye[0] * f[0] + eye[1] * f[1] + eye[2] * f[2]);
  return v;
}

CoronaShape SceneShape() {
  CoronaShape s;
  s.baseSize = 0.35f;
  s.nearAngle = 22;
  s.maxAngle = 35;
  return s;
}

TEST(CoronaPlacement, SizeFollowsTheAngleToTheSun) {
  const Matrix w = Identity(), p = Projection();
  struct Case {
    float offset;  // degrees below the sun
    bool visible;
    float size;
  } cases[] = {{0, true, 1.1f}, {11, true, 0.725f}, {22, true, 0.35f}, {30, true, 0.35f}, {34.9f, true, 0.35f},
               {35.5f, false, 0}, {90, false, 0}};
  for (const Case& c : cases) {
    Matrix v = View(225, 20 - c.offset);
    CoronaSpot s = PlaceCorona(225, 20, 100, SceneShape(), w.m, v.m, p.m);
    EXPECT_EQ(s.visible, c.visible) << c.offset;
    EXPECT_NEAR(s.viewAngle, c.offset, 0.05f);
    if (c.visible) EXPECT_NEAR(s.size, c.size, 2e-3f) << c.offset;
  }
  // Straight at it: centred.
  Matrix v = View(225, 20);
  CoronaSpot s = PlaceCorona(225, 20, 100, SceneShape(), w.m, v.m, p.m);
  EXPECT_NEAR(s.viewAngle, 0, 0.05f);
  EXPECT_NEAR(s.sx, 0.5f, 1e-3f);
  EXPECT_NEAR(s.sy, 0.5f, 1e-3f);
  // Behind the eye the angle is negative and nothing is drawn.
  s = PlaceCorona(225, 20, 100, SceneShape(), w.m, View(45, -20).m, p.m);
  EXPECT_FALSE(s.visible);
  EXPECT_LT(s.viewAngle, 0);
}

TEST(CoronaPlacement, OnlyTheViewRotationCounts) {
  const Matrix w = Identity(), p = Projection();
  CoronaSpot at = PlaceCorona(225, 20, 100, SceneShape(), w.m, View(215, 12).m, p.m);
  CoronaSpot moved = PlaceCorona(225, 20, 100, SceneShape(), w.m, View(215, 12, 300, 80, -250).m, p.m);
  ASSERT_TRUE(at.visible);
  ASSERT_TRUE(moved.visible);
  EXPECT_FLOAT_EQ(at.sx, moved.sx);
  EXPECT_FLOAT_EQ(at.sy, moved.sy);
  EXPECT_FLOAT_EQ(at.size, moved.size);
  // Sun to the left of and above the view axis: left of and above the centre.
  EXPECT_LT(at.sx, 0.5f);
  EXPECT_LT(at.sy, 0.5f);
  // A sun at the eye has no direction: hidden, not drawn with undefined values.
  CoronaSpot none = PlaceCorona(225, 20, 0, SceneShape(), w.m, View(225, 20).m, p.m);
  EXPECT_FALSE(none.visible);
}

TEST(CoronaPlacement, FlaresLieOnTheLineThroughTheCentre) {
  float fx = 0, fy = 0;
  FlareCentre(0.8f, 0.3f, 1, &fx, &fy);
  EXPECT_FLOAT_EQ(fx, 0.2f);
  EXPECT_FLOAT_EQ(fy, 0.7f);
  FlareCentre(0.8f, 0.3f, -0.5f, &fx, &fy);
  EXPECT_FLOAT_EQ(fx, 0.65f);
  EXPECT_FLOAT_EQ(fy, 0.4f);
  FlareCentre(0.5f, 0.5f, 2, &fx, &fy);
  EXPECT_FLOAT_EQ(fx, 0.5f);
  EXPECT_FLOAT_EQ(fy, 0.5f);
}

}  // namespace
