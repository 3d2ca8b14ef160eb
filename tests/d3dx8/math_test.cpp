// D3DX math against reference values worked out by hand (row vectors, p' = p M).
#include <gtest/gtest.h>

#include <cmath>

#include "d3dx8.h"

namespace {

// An absolute tolerance, not a relative one. Neighbouring floats near 20, the largest value
// checked here, lie about 2e-6 apart, so it still leaves a few units of rounding.
constexpr float kEps = 1e-5f;

// Reads the matrix as sixteen consecutive floats from _11, row by row, so it depends on the
// 64-byte layout asserted in TypesAndOperators. The label gives row and column counted from one: i
// = 6 prints "element 23".
void ExpectMatrix(const D3DXMATRIX& m, const float (&want)[16], float eps = kEps) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR((&m._11)[i], want[i], eps) << "element " << i / 4 + 1 << i % 4 + 1;
}

// An affine matrix whose last column is (0, 0, 0, 1), with translation (5, -2, 7) and determinant
// 25. It is not symmetric, so a transposed result or swapped factors show up as wrong elements.
D3DXMATRIX Sample() {
  return D3DXMATRIX(2, 0, 1, 0, 1, 3, 0, 0, 0, 1, 4, 0, 5, -2, 7, 1);
}

TEST(D3dx8Math, BuildersAndTheirLayout) {
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  D3DXMATRIX m;
  struct Row {
    const char* name;
    D3DXMATRIX* (*build)(D3DXMATRIX*);
    float want[16];
  };
  Row rows[] = {
      {"identity", [](D3DXMATRIX* o) { return D3DXMatrixIdentity(o); },
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"scaling", [](D3DXMATRIX* o) { return D3DXMatrixScaling(o, 2, 3, 0); },
       {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"translation", [](D3DXMATRIX* o) { return D3DXMatrixTranslation(o, 4, 5, 6); },
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1}},
      {"rotation x", [](D3DXMATRIX* o) { return D3DXMatrixRotationX(o, 0.5f); },
       {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}},
      {"rotation y", [](D3DXMATRIX* o) { return D3DXMatrixRotationY(o, 0.5f); },
       {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}},
      {"rotation z", [](D3DXMATRIX* o) { return D3DXMatrixRotationZ(o, 0.5f); },
       {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Builders return their output pointer. The same m is refilled for each row, so an element
    // that a builder forgets to write still holds the previous row's value.
    EXPECT_EQ(r.build(&m), &m);
    ExpectMatrix(m, r.want);
  }
  // A quarter turn about y takes +x to -z (left-handed, row vectors).
  D3DXVECTOR3 v(1, 0, 0), out;
  D3DXMatrixRotationY(&m, D3DX_PI / 2);
  D3DXVec3TransformNormal(&out, &v, &m);
  EXPECT_NEAR(out.x, 0, kEps);
  EXPECT_NEAR(out.z, -1, kEps);
}

TEST(D3dx8Math, MultiplyTransposeInverse) {
  D3DXMATRIX a = Sample(), b, r;
  D3DXMatrixRotationZ(&b, D3DX_PI / 2);  // (x, y) -> (-y, x)
  D3DXMatrixMultiply(&r, &a, &b);
  // Multiplying by b on the right turns the x, y pair of each row of a: row 1 goes from (2, 0) to
  // (0, 2) and row 4 from (5, -2) to (2, 5).
  ExpectMatrix(r, {0, 2, 1, 0, -3, 1, 0, 0, -1, 0, 4, 0, 2, 5, 7, 1});
  // Aliasing the output with an input.
  D3DXMATRIX c = a;
  D3DXMatrixMultiply(&c, &c, &b);
  ExpectMatrix(c, {0, 2, 1, 0, -3, 1, 0, 0, -1, 0, 4, 0, 2, 5, 7, 1});
  EXPECT_EQ(a * b, r);

  D3DXMatrixTranspose(&r, &a);
  ExpectMatrix(r, {2, 1, 0, 5, 0, 3, 1, -2, 1, 0, 4, 7, 0, 0, 0, 1});

  float det = 0;
  ASSERT_EQ(D3DXMatrixInverse(&r, &det, &a), &r);
  EXPECT_NEAR(det, 25, 1e-4f);  // 2*12 - 0 + 1*1
  D3DXMATRIX id = a * r;
  ExpectMatrix(id, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-5f);
  // The last row undoes the translation through the inverted 3 x 3 part. For x: -(5*12 + -2*-4 +
  // 7*1) / 25 = -3.
  ExpectMatrix(r, {12.f / 25, 1.f / 25, -3.f / 25, 0, -4.f / 25, 8.f / 25, 1.f / 25, 0,
                   1.f / 25, -2.f / 25, 6.f / 25, 0, -3, 1, -1, 1});

  D3DXMATRIX singular = a;
  // Row 3 becomes twice row 1, so the determinant is zero. The inverse must then return null and
  // leave its output as it was; the null determinant pointer shows that this argument is optional.
  singular._31 = singular._11 * 2, singular._32 = singular._12 * 2, singular._33 = singular._13 * 2;
  D3DXMATRIX untouched = Sample();
  EXPECT_EQ(D3DXMatrixInverse(&untouched, nullptr, &singular), nullptr);
  EXPECT_EQ(untouched, Sample());
}

TEST(D3dx8Math, VectorTransforms) {
  D3DXMATRIX a = Sample();
  a._14 = 0.5f;  // gives w a dependence on x
  D3DXVECTOR3 v(1, 2, 3), r3;
  D3DXVECTOR4 r4;
  D3DXVec3Transform(&r4, &v, &a);
  // x: 2+2+0+5, y: 0+6+3-2, z: 1+0+12+7, w: 0.5+1
  EXPECT_NEAR(r4.x, 9, kEps);
  EXPECT_NEAR(r4.y, 7, kEps);
  EXPECT_NEAR(r4.z, 20, kEps);
  EXPECT_NEAR(r4.w, 1.5f, kEps);
  D3DXVec3TransformCoord(&r3, &v, &a);
  // TransformCoord divides by w, so 9 / 1.5 = 6. TransformNormal below takes w as 0 and does not
  // divide, which removes the translation: 9 - 5 = 4, 7 + 2 = 9, 20 - 7 = 13.
  EXPECT_NEAR(r3.x, 6, kEps);
  EXPECT_NEAR(r3.y, 7 / 1.5f, kEps);
  EXPECT_NEAR(r3.z, 20 / 1.5f, kEps);
  D3DXVec3TransformNormal(&r3, &v, &a);
  EXPECT_NEAR(r3.x, 4, kEps);
  EXPECT_NEAR(r3.y, 9, kEps);
  EXPECT_NEAR(r3.z, 13, kEps);
  // In place.
  D3DXVec3TransformCoord(&v, &v, &a);
  EXPECT_NEAR(v.x, 6, kEps);
}

TEST(D3dx8Math, QuaternionRotationAndSlerp) {
  const float h = std::sqrt(0.5f);
  // A quarter turn about y as a quaternion equals RotationY(pi/2).
  D3DXQUATERNION qy(0, h, 0, h);
  D3DXMATRIX fromQ, ref;
  D3DXMatrixRotationQuaternion(&fromQ, &qy);
  D3DXMatrixRotationY(&ref, D3DX_PI / 2);
  ExpectMatrix(fromQ, {ref._11, ref._12, ref._13, ref._14, ref._21, ref._22, ref._23, ref._24,
                       ref._31, ref._32, ref._33, ref._34, ref._41, ref._42, ref._43, ref._44});
  // Used as given, not normalised: (0, 0, 0, 2) gives 1 - 0 on the diagonal, and
  // (1, 0, 0, 1) doubles the off-diagonal terms.
  D3DXQUATERNION q2(1, 0, 0, 1);
  D3DXMatrixRotationQuaternion(&fromQ, &q2);
  ExpectMatrix(fromQ, {1, 0, 0, 0, 0, -1, 2, 0, 0, -2, -1, 0, 0, 0, 0, 1});

  struct Case {
    float t;
    float angle;  // expected rotation about z, radians
  } cases[] = {{0, 0}, {0.25f, 0.25f}, {0.5f, 0.5f}, {1, 1}, {1.5f, 1.5f}, {2, 2}, {-0.5f, -0.5f}};
  // a is the identity and b a turn of one radian about z, so t equals the expected angle. Values
  // of t outside 0 to 1 must carry on along the same arc.
  D3DXQUATERNION a(0, 0, 0, 1), b(0, 0, std::sin(0.5f), std::cos(0.5f)), r;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    D3DXQuaternionSlerp(&r, &a, &b, c.t);
    EXPECT_NEAR(r.z, std::sin(c.angle / 2), 1e-5f);
    EXPECT_NEAR(r.w, std::cos(c.angle / 2), 1e-5f);
    EXPECT_NEAR(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w, 1, 1e-5f);
  }
  // The shorter arc: -b is the same rotation.
  D3DXQUATERNION nb = -b;
  D3DXQuaternionSlerp(&r, &a, &nb, 0.5f);
  EXPECT_NEAR(r.z, std::sin(0.25f), 1e-5f);
  EXPECT_NEAR(r.w, std::cos(0.25f), 1e-5f);
  // Nearly equal ends fall back to a linear blend without NaNs.
  D3DXQUATERNION c(0, 0, 1e-4f, 1);
  // The linear blend at t = 3 weighs a by -2 and c by 3, giving z = 3e-4 and w = 1.
  D3DXQuaternionSlerp(&r, &a, &c, 3.0f);
  EXPECT_NEAR(r.z, 3e-4f, 1e-6f);
  EXPECT_NEAR(r.w, 1, 1e-6f);
}

TEST(D3dx8Math, TypesAndOperators) {
  static_assert(sizeof(D3DXMATRIX) == 64, "D3DMATRIX layout");
  static_assert(sizeof(D3DXVECTOR3) == 12 && sizeof(D3DXQUATERNION) == 16 && sizeof(D3DXVECTOR4) == 16, "");
  D3DXMATRIX m = Sample();
  EXPECT_EQ(m(3, 0), 5);
  EXPECT_EQ(m(0, 2), 1);
  m(3, 1) = 9;
  EXPECT_EQ(m._42, 9);
  D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6);
  EXPECT_EQ(a + b, D3DXVECTOR3(5, 7, 9));
  EXPECT_EQ(2.0f * a - b, D3DXVECTOR3(-2, -1, 0));
  EXPECT_NEAR(D3DXCOLOR(0x80FF4000u).r, 1.0f, kEps);
  EXPECT_NEAR(D3DXCOLOR(0x80FF4000u).g, 64 / 255.0f, kEps);
  // The alpha byte 0x80 passes through 128 / 255 as a float and must come back as exactly 0x80.
  EXPECT_EQ((DWORD)D3DXCOLOR(0x80FF4000u), 0x80FF4000u);
}

}  // namespace
