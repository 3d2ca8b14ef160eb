// The framework's math helpers, checked against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "MathHelpers.h"

namespace {

using V = D3DXVECTOR3;

constexpr float kTol = 1e-5f;

void ExpectNear(const V& got, const V& want, float tol, const char* what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

D3DXMATRIX Identity() {
  return D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// Treats p as a row vector with w = 1: the translation sits in the fourth row, and there is no
// division by w.
V Transform(const V& p, const D3DXMATRIX& m) {
  return V(p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
           p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43);
}

TEST(CubicBezier, ParameterRunsFromTheLastPointBackToTheFirst) {
  const V p[4] = {V(1, 2, 3), V(4, 5, 6), V(-1, 0, 2), V(7, -3, 1)};
  V out;
  EXPECT_EQ(CubicBezier(&out, 1.0f, p), &out);
  EXPECT_EQ(out.x, p[0].x);  // exactly P0
  EXPECT_EQ(out.y, p[0].y);
  EXPECT_EQ(out.z, p[0].z);
  CubicBezier(&out, 0.0f, p);
  EXPECT_EQ(out.x, p[3].x);  // exactly P3
  EXPECT_EQ(out.y, p[3].y);
  EXPECT_EQ(out.z, p[3].z);

  struct Case {
    float t;
    float w0, w1, w2, w3;  // weights of P0..P3
  };
  // The weights are t^3, 3t^2(1-t), 3t(1-t)^2 and (1-t)^3 for P0 to P3. At t = 0.25 they are 1/64,
  // 9/64, 27/64 and 27/64, so the curve is still near P3.
  const Case cases[] = {
      {0.5f, 1 / 8.0f, 3 / 8.0f, 3 / 8.0f, 1 / 8.0f},
      {0.25f, 1 / 64.0f, 9 / 64.0f, 27 / 64.0f, 27 / 64.0f},
      {0.75f, 27 / 64.0f, 27 / 64.0f, 9 / 64.0f, 1 / 64.0f},
  };
  for (const Case& c : cases) {
    const V want = p[0] * c.w0 + p[1] * c.w1 + p[2] * c.w2 + p[3] * c.w3;
    CubicBezier(&out, c.t, p);
    ExpectNear(out, want, kTol, "bezier");
  }
}

TEST(Sign, ZeroNegativeZeroAndTinyValues) {
  EXPECT_EQ(Sign(0.0f), 0.0f);
  EXPECT_EQ(Sign(-0.0f), 0.0f);
  EXPECT_EQ(Sign(1e-30f), 1.0f);
  EXPECT_EQ(Sign(-1e-30f), -1.0f);
  EXPECT_EQ(Sign(-5.0f), -1.0f);
  // NaN is neither above nor below 0, so it counts as having no sign.
  EXPECT_EQ(Sign(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(MatrixMultiply, ProductAndAliasedOutput) {
  const D3DXMATRIX a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const D3DXMATRIX b(2, 0, 0, 0, 0, 3, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1);
  D3DXMATRIX out;
  MatrixMultiply(&out, &a, &b);
  // Row 0 of a x b: (1*2 + 3*1, 2*3 + 4*1, 3, 4).
  EXPECT_FLOAT_EQ(out._11, 5);
  EXPECT_FLOAT_EQ(out._12, 10);
  EXPECT_FLOAT_EQ(out._13, 3);
  EXPECT_FLOAT_EQ(out._14, 4);
  EXPECT_FLOAT_EQ(out._41, 13 * 2 + 15);
  EXPECT_FLOAT_EQ(out._42, 14 * 3 + 16);

  D3DXMATRIX intoA = a, intoB = b;
  // The output may be either operand. An operand's entry is needed for several results, so it must
  // not be overwritten while the product is still being worked out.
  MatrixMultiply(&intoA, &intoA, &b);
  MatrixMultiply(&intoB, &a, &intoB);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(intoA.m[i][j], out.m[i][j]) << i << j;
      EXPECT_EQ(intoB.m[i][j], out.m[i][j]) << i << j;
    }
  }
}

TEST(LookAtViewMatrix, UsualCaseAndFallbacks) {
  D3DXMATRIX m;
  // Eye equal to at: failure, identity.
  for (int i = 0; i < 16; ++i) (&m._11)[i] = 7.0f;
  const V p(1, 2, 3);
  // The matrix was filled with 7s, so the identity checked below shows that the failing call still
  // writes its output.
  EXPECT_EQ(LookAtViewMatrix(&m, &p, &p, &p), E_INVALIDARG);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], i == j ? 1.0f : 0.0f);

  struct Case {
    const char* name;
    V eye, at, up;
    D3DXMATRIX want;
  };
  // Right is up x forward. Right, up and forward fill the first three columns, and the fourth row
  // holds minus the eye's dot product with each: in the base view, forward (0, 0, 1) and eye (0,
  // 0, -1) give _43 = 1. In the tilted case, (0, 1, 1) less its forward part (0, 0, 1) leaves (0,
  // 1, 0).
  const Case cases[] = {
      {"the base view", V(0, 0, -1), V(0, 0, 0), V(0, 1, 0),
       D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1)},
      // up parallel to the view: (0, 1, 0) fails too, (0, 0, 1) is taken; right = (-1, 0, 0).
      {"second fallback", V(0, 0, 0), V(0, 1, 0), V(0, 1, 0),
       D3DXMATRIX(-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1)},
      // zero up: (0, 1, 0) is taken; right = (0, 0, -1).
      {"first fallback", V(0, 0, 0), V(2, 0, 0), V(0, 0, 0),
       D3DXMATRIX(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1)},
      // A tilted up vector loses its forward part.
      {"tilted up", V(0, 0, 0), V(0, 0, 5), V(0, 1, 1),
       D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LookAtViewMatrix(&m, &c.eye, &c.at, &c.up), 0) << c.name;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(m.m[i][j], c.want.m[i][j], kTol) << c.name << " " << i << j;
  }

  // A general view maps the eye to the origin, the target onto +z at its
  // distance and the up side to +y.
  const V eye(1, 2, 3), at(4, 6, 3), up(0, 0, 1);
  // at - eye is (3, 4, 0), of length 5, so the target lands at z = 5; up is already perpendicular
  // to it and maps to one unit of y.
  ASSERT_EQ(LookAtViewMatrix(&m, &eye, &at, &up), 0);
  ExpectNear(Transform(eye, m), V(0, 0, 0), kTol, "eye");
  ExpectNear(Transform(at, m), V(0, 0, 5), kTol, "at");
  const V above = eye + up;
  ExpectNear(Transform(above, m), V(0, 1, 0), kTol, "up");
}

TEST(Determinant3, UpperLeftBlockOnly) {
  EXPECT_FLOAT_EQ(Determinant3(Identity()), 1.0f);
  const D3DXMATRIX a(2, -1, 0, 9, 1, 3, 2, 9, 0, 1, 4, 9, 9, 9, 9, 9);
  // Expanded along the first row: 2 * (3*4 - 2*1) + 1 * (1*4 - 2*0) + 0 = 20 + 4 = 24.
  EXPECT_FLOAT_EQ(Determinant3(a), 24.0f);
  D3DXMATRIX b = a;
  b._14 = b._24 = b._34 = b._41 = b._42 = b._43 = b._44 = -123.0f;
  EXPECT_EQ(Determinant3(b), Determinant3(a));
}

TEST(NormalizePlane, UnitNormalAndZeroNormal) {
  // The normal has length 5, and d is divided by it too, so the plane stays the same: 10 / 5 = 2.
  Plane p{3, 0, 4, 10};
  NormalizePlane(&p);
  EXPECT_NEAR(p.a, 0.6f, kTol);
  EXPECT_NEAR(p.b, 0.0f, kTol);
  EXPECT_NEAR(p.c, 0.8f, kTol);
  EXPECT_NEAR(p.d, 2.0f, kTol);
  // A zero normal has no length to divide by, so the plane, d included, is left as it was.
  Plane zero{0, 0, 0, 5};
  NormalizePlane(&zero);
  EXPECT_EQ(zero.a, 0.0f);
  EXPECT_EQ(zero.b, 0.0f);
  EXPECT_EQ(zero.c, 0.0f);
  EXPECT_EQ(zero.d, 5.0f);
}

// The planes of an identity view and projection: the box -1..1 in x and y, -1..1 in z.
const Plane kUnitFrustum[6] = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, -1, 1}, {0, 0, 1, 1}};

TEST(BoxInFrustum, PointsBoxesAndTheConservativeCase) {
  struct Case {
    const char* name;
    V a, b;  // the corners alternate between a and b
    bool inside;
  };
  // A point is on the inner side when ax + by + cz + d is not negative. Touching at x = 1 gives -1
  // + 1 = 0 and counts as inside. Across the corner, (3, 0) gives -2 for the right plane but 1 for
  // the top one, and (0, 3) the reverse, so no plane rejects all eight corners.
  const Case cases[] = {
      {"point inside", V(0, 0, 0.5f), V(0, 0, 0.5f), true},
      {"point outside", V(0, 1.5f, 0), V(0, 1.5f, 0), false},
      {"box beyond the right plane", V(1.1f, 0, 0), V(3, 0.5f, 0.5f), false},
      {"box touching the right plane from outside", V(1, 0, 0), V(3, 0.5f, 0.5f), true},
      {"box behind the near plane", V(0, 0, -3), V(0.5f, 0.5f, -1.01f), false},
      {"box around the frustum", V(-5, -5, -5), V(5, 5, 5), true},
      // Outside the frustum, yet not wholly behind any single plane.
      {"across the corner", V(3, 0, 0.5f), V(0, 3, 0.5f), true},
  };
  for (const Case& c : cases) {
    V corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = (i % 2) ? c.b : c.a;
    EXPECT_EQ(BoxInFrustum(corners, kUnitFrustum), c.inside) << c.name;
  }
}

TEST(IntersectRayTriangle, HitsMissesAndLimits) {
  const V p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
  struct Case {
    const char* name;
    V origin, direction;
    bool hit;
    float t;
  };
  // The hit point is origin + t * direction, so doubling the direction halves t. A triangle behind
  // the origin is still a hit, with negative t, so a caller that wants hits ahead must check the
  // sign.
  const Case cases[] = {
      {"straight through", V(0.25f, 0.25f, -1), V(0, 0, 1), true, 1.0f},
      {"t in units of the direction", V(0.25f, 0.25f, -1), V(0, 0, 2), true, 0.5f},
      {"from the other side", V(0.25f, 0.25f, 3), V(0, 0, -1), true, 3.0f},
      {"reversed direction hits behind", V(0.25f, 0.25f, -1), V(0, 0, -1), true, -1.0f},
      {"through vertex p1", V(1, 0, -1), V(0, 0, 1), true, 1.0f},
      {"through vertex p2", V(0, 1, -1), V(0, 0, 1), true, 1.0f},
      {"beyond the hypotenuse", V(0.6f, 0.6f, -1), V(0, 0, 1), false, 0},
      {"beside p0", V(-0.1f, 0.5f, -1), V(0, 0, 1), false, 0},
      {"in the triangle's plane", V(-1, 0.25f, 0), V(1, 0, 0), false, 0},
  };
  for (const Case& c : cases) {
    for (bool swapped : {false, true}) {  // either winding
      // A marker value: a miss must leave t as it was.
      float t = 1234.0f;
      const bool hit = swapped ? IntersectRayTriangle(&c.origin, &c.direction, &p0, &p2, &p1, &t)
                               : IntersectRayTriangle(&c.origin, &c.direction, &p0, &p1, &p2, &t);
      EXPECT_EQ(hit, c.hit) << c.name << (swapped ? " swapped" : "");
      if (c.hit)
        EXPECT_NEAR(t, c.t, kTol) << c.name;
      else
        EXPECT_EQ(t, 1234.0f) << c.name;
    }
  }
  const V flat(1, 0, 0);  // degenerate: p1 twice
  float t = 0;
  const V o(0.25f, 0, -1), d(0, 0, 1);
  // With p1 given twice the two edges from p0 coincide and span no area, so this is a miss
  // although the ray crosses the collapsed edge at (0.25, 0, 0).
  EXPECT_FALSE(IntersectRayTriangle(&o, &d, &p0, &p1, &flat, &t));
}

TEST(VectorHelpers, DotCrossLengthScale) {
  const V a(1, 2, 3), b(-2, 0.5f, 4);
  V out;
  EXPECT_FLOAT_EQ(VectorDot(&a, &b), -2 + 1 + 12);
  VectorCross(&out, &a, &b);
  ExpectNear(out, V(2 * 4 - 3 * 0.5f, 3 * -2 - 1 * 4, 1 * 0.5f - 2 * -2), kTol, "cross");
  V same = a;
  // Each result component needs two components of each input, so the inputs must be read in full
  // before out is written.
  VectorCross(&same, &same, &b);  // out may be an input
  ExpectNear(same, out, 0, "aliased cross");
  EXPECT_FLOAT_EQ(VectorLengthSquared(&a), 14);
  EXPECT_FLOAT_EQ(VectorLength(&a), std::sqrt(14.0f));
  VectorScale(&out, 2, a);
  ExpectNear(out, V(2, 4, 6), 0, "scale");
  VectorAdd(&out, a, b);
  ExpectNear(out, V(-1, 2.5f, 7), 0, "add");
  MakeVector(&out, 7, 8, 9);
  ExpectNear(out, V(7, 8, 9), 0, "make");
}

TEST(TransformBoxBounds, LargestThenSmallestPerAxis) {
  const BoxBounds box = {{-1, 2}, {0, 1}, {3, 4}};
  // x' = -2x + 1, y' = y + z, z' = z.
  const D3DXMATRIX m(-2, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1);
  float out[6];
  TransformBoxBounds(out, box, m);
  // Input pairs run smallest, largest; output pairs run the other way round. x in -1..2 gives 3
  // and -3, as the negative factor swaps the ends; y + z runs from 0 + 3 to 1 + 4.
  const float want[6] = {3, -3, 5, 3, 4, 3};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(out[i], want[i]) << i;
}

TEST(FacingMatrix, ScalingThenTurns) {
  D3DXMATRIX m;
  FacingMatrix(&m, 90.0f, 0.0f, 2.0f, 3.0f);  // no turn left
  const D3DXMATRIX scaled(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(m.m[i][j], scaled.m[i][j], kTol) << i << j;
  // A first angle of 90 means no turn and 0 a quarter turn. Scaling comes first: (1, 0, 0) becomes
  // (2, 0, 0) and is then turned to (0, 0, -2).
  FacingMatrix(&m, 0.0f, 0.0f, 2.0f, 3.0f);  // a quarter turn about y
  ExpectNear(Transform(V(1, 0, 0), m), V(0, 0, -2), kTol, "x axis");
  ExpectNear(Transform(V(0, 1, 0), m), V(0, 3, 0), kTol, "y axis");
  ExpectNear(Transform(V(0, 0, 1), m), V(0, 0, 0), kTol, "z flattened");
}

TEST(WriteQuadCorners, ViewportFractionsKeepDepth) {
  D3DVIEWPORT8 vp = {0, 0, 800, 600, 0.0f, 1.0f};
  ScreenVertex q[4];
  for (ScreenVertex& v : q) {
    v.z = 0.99f;
    v.rhw = 1.0f;
  }
  // The four fractions are left, top, width and height: x runs from 0.25 * 800 = 200 to 200 + 400,
  // y from 0.5 * 600 = 300 to 300 + 150. The left pair of corners comes first, bottom before top
  // in each pair. z and rhw are not written, so the caller sets them.
  WriteQuadCorners(q, vp, 0.25f, 0.5f, 0.5f, 0.25f, 0xFF102030, 0, 0, 1, 1);
  const float want[4][4] = {{200, 450, 0, 1}, {200, 300, 0, 0}, {600, 450, 1, 1}, {600, 300, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(q[i].x, want[i][0]) << i;
    EXPECT_FLOAT_EQ(q[i].y, want[i][1]) << i;
    EXPECT_FLOAT_EQ(q[i].u, want[i][2]) << i;
    EXPECT_FLOAT_EQ(q[i].v, want[i][3]) << i;
    EXPECT_EQ(q[i].colour, 0xFF102030u) << i;
    EXPECT_EQ(q[i].z, 0.99f) << i;
    EXPECT_EQ(q[i].rhw, 1.0f) << i;
  }
}

TEST(VertexRecords, LayoutAndHandles) {
  // The constructor takes u and v before the colour, while memory holds the colour first: after 12
  // bytes of position and 12 of normal, colour is at 24 and u at 28.
  const LitVertex lit(V(1, 2, 3), V(0, 1, 0), 0.25f, 0.75f, 0x80FF0000);
  EXPECT_EQ(offsetof(LitVertex, colour), 24u);
  EXPECT_EQ(offsetof(LitVertex, u), 28u);
  EXPECT_EQ(lit.colour, 0x80FF0000u);
  EXPECT_EQ(lit.u, 0.25f);
  EXPECT_EQ(lit.v, 0.75f);
  EXPECT_EQ(lit.ny, 1.0f);
  const ScreenVertex sv(V(10, 20, 0.5f), 1.0f, 0.1f, 0.2f, 0xFF00FF00);
  EXPECT_EQ(offsetof(ScreenVertex, rhw), 12u);
  EXPECT_EQ(offsetof(ScreenVertex, colour), 16u);
  EXPECT_EQ(offsetof(ScreenVertex, u), 20u);
  EXPECT_EQ(sv.z, 0.5f);
  EXPECT_EQ(sv.rhw, 1.0f);
  EXPECT_EQ(sv.colour, 0xFF00FF00u);
  const TextureRef ref;
  EXPECT_EQ(ref.textureId, -1);
  EXPECT_EQ(ref.fileName[0], '\0');
  EXPECT_EQ(ref.folder[0], '\0');
  EXPECT_EQ(ResourceId().id, -1);
  // The format codes must describe the same layouts as the structs: 0x144 is a transformed
  // position with rhw, a diffuse colour and one set of texture coordinates.
  EXPECT_EQ(kScreenVertexFvf, 0x144u);
  EXPECT_EQ(kLitVertexFvf, 0x152u);
  EXPECT_EQ(kModelVertexFvf, 0x352u);

  char field[8];
  CopyBounded(field, sizeof field, "0123456789");
  // Eight bytes hold seven characters and the terminator; a null source gives an empty field.
  EXPECT_STREQ(field, "0123456");
  CopyBounded(field, sizeof field, nullptr);
  EXPECT_STREQ(field, "");
}

}  // namespace
