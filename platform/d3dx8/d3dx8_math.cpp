// Vector, matrix and quaternion math of the D3DX subset (row vectors).
#include "d3dx8.h"

#include <cmath>

// Builds and combines 4x4 transforms and applies them to vectors. A vector is multiplied from the
// left, so translation sits in the fourth row, and in a product the left matrix acts first.
// Functions keep no state: they write through out and return it, except that the inverse returns
// null when there is none. Where an input could be the same object as out, the result is built in
// a local and stored last, so in-place calls work.
D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

// Row i of a is dotted with column j of b, so a vector sent through the product meets a first and
// b second. Swapping the arguments changes the result: scale then translate leaves the offset
// unscaled, translate then scale does not.
D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                  a->m[i][3] * b->m[3][j];
  *out = r;
  return out;
}

D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
  return out;
}

// Divides the adjugate by the determinant. For a scaling by (2, 4, 5), s0 is 8 and c5 is 5, so det
// is 40 and b[0] = 4 * 5 / 40 = 0.5.
D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* determinant, const D3DXMATRIX* m) {
  // Cofactor expansion through the 2x2 minors of the top and bottom row pairs.
  const float* a = &m->_11;
  float s0 = a[0] * a[5] - a[4] * a[1];
  float s1 = a[0] * a[6] - a[4] * a[2];
  float s2 = a[0] * a[7] - a[4] * a[3];
  float s3 = a[1] * a[6] - a[5] * a[2];
  float s4 = a[1] * a[7] - a[5] * a[3];
  float s5 = a[2] * a[7] - a[6] * a[3];
  float c5 = a[10] * a[15] - a[14] * a[11];
  float c4 = a[9] * a[15] - a[13] * a[11];
  float c3 = a[9] * a[14] - a[13] * a[10];
  float c2 = a[8] * a[15] - a[12] * a[11];
  float c1 = a[8] * a[14] - a[12] * a[10];
  float c0 = a[8] * a[13] - a[12] * a[9];
  float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // Stored before the singularity test, so the caller gets the determinant even when no inverse is
  // returned.
  if (determinant) *determinant = det;
  // Only an exact zero, an infinity or a NaN is refused, and out is then left untouched. A tiny
  // determinant still yields an inverse, with very large elements.
  if (det == 0.0f || !std::isfinite(det)) return nullptr;
  float k = 1.0f / det;
  D3DXMATRIX r;
  float* b = &r._11;
  b[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * k;
  b[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * k;
  b[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * k;
  b[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * k;
  b[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * k;
  b[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * k;
  b[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * k;
  b[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * k;
  b[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * k;
  b[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * k;
  b[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * k;
  b[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * k;
  b[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * k;
  b[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * k;
  b[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * k;
  b[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * k;
  *out = r;
  return out;
}

D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz) {
  *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
  return out;
}

// The angle is in radians. A quarter turn takes (0, 1, 0) to (0, 0, 1), as the second row becomes
// (0, 0, 1).
D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle) {
  float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
  return out;
}

// The minus sign is in the first row here, unlike the X and Z turns, so that a quarter turn takes
// (0, 0, 1) to (1, 0, 0).
D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle) {
  float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle) {
  float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

// Expects a unit quaternion, as nothing here divides by its length. With z = w = 0.7071 and x = y
// = 0 the first row is (0, 1, 0), the same as a quarter turn about Z.
D3DXMATRIX* WINAPI D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  float x = q->x, y = q->y, z = q->z, w = q->w;
  *out = D3DXMATRIX(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
                    2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
                    2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,
                    0, 0, 0, 1);
  return out;
}

D3DXQUATERNION* WINAPI D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                           const D3DXQUATERNION* b, FLOAT t) {
  float dot = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
  float sign = 1.0f;
  // q and -q are the same rotation, so a negative dot means b lies on the far side. Negating its
  // weight takes the shorter arc, and t = 1 then ends at -b.
  if (dot < 0.0f) {
    dot = -dot;
    sign = -1.0f;
  }
  float wa, wb;
  // Near-parallel inputs make sin(theta) approach zero, so they are blended linearly instead of
  // dividing by it. For a dot of 0 and t = 0.5 the spherical weights are both 0.7071.
  if (dot < 0.9999f) {
    float theta = std::acos(dot > 1.0f ? 1.0f : dot);
    float s = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  } else {
    wa = 1.0f - t;
    wb = t;
  }
  wb *= sign;
  D3DXQUATERNION r(wa * a->x + wb * b->x, wa * a->y + wb * b->y, wa * a->z + wb * b->z,
                   wa * a->w + wb * b->w);
  *out = r;
  return out;
}

// The vector is taken as a point with w = 1, which is why the fourth row is added whole.
D3DXVECTOR4* WINAPI D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41,
                v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42,
                v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43,
                v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44);
  *out = r;
  return out;
}

D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r;
  D3DXVec3Transform(&r, v, m);
  // Projects back to w = 1: (2, 4, 6, 2) becomes (1, 2, 3). The matrix must give the point a
  // nonzero w.
  float k = 1.0f / r.w;
  *out = D3DXVECTOR3(r.x * k, r.y * k, r.z * k);
  return out;
}

// Leaves out the fourth row, so directions ignore translation. The length is not restored, so a
// scaling by 2 doubles it.
D3DXVECTOR3* WINAPI D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR3 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31,
                v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
                v->x * m->_13 + v->y * m->_23 + v->z * m->_33);
  *out = r;
  return out;
}
