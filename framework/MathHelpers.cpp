/*
 * Supplies the geometry the framework draws and tests with: curve points, matrices, view volume
 * planes, ray hits and screen quads. The functions keep no state between calls and hand results
 * back through the caller's pointers; apart from the device and buffer arguments, pointers are
 * used without a null test. ExtractFrustumPlanes multiplies the device's two transforms and yields
 * planes in the form BoxInFrustum expects. WriteQuadVertices and its rotated counterpart lock a
 * vertex buffer, fill four records and unlock it again.
 */
#include "MathHelpers.h"

#include <cmath>

namespace {

constexpr float kDegToRad = 0.017453292f;
// Vectors shorter than this count as zero length, which keeps LookAtViewMatrix from dividing by a
// vanishing length.
constexpr float kLookAtEpsilon = 1e-6f;

D3DXVECTOR3 Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return D3DXVECTOR3(a.x - b.x, a.y - b.y, a.z - b.z); }

D3DXVECTOR3 Scaled(const D3DXVECTOR3& v, float s) { return D3DXVECTOR3(v.x * s, v.y * s, v.z * s); }

void SetIdentity(D3DXMATRIX* m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m->m[i][j] = i == j ? 1.0f : 0.0f;
}

}  // namespace

D3DXVECTOR3* CubicBezier(D3DXVECTOR3* out, float t, const D3DXVECTOR3 points[4]) {
  const float s = 1.0f - t;
  const float t3 = static_cast<float>(std::pow(static_cast<double>(t), 3.0));
  const float t2 = static_cast<float>(std::pow(static_cast<double>(t), 2.0));
  const float s2 = static_cast<float>(std::pow(static_cast<double>(s), 2.0));
  const float s3 = static_cast<float>(std::pow(static_cast<double>(s), 3.0));
  const float fb = 3.0f * t2 * s;
  const float fc = 3.0f * t * s2;
  const D3DXVECTOR3 a = Scaled(points[0], t3);
  const D3DXVECTOR3 b = Scaled(points[1], fb);
  const D3DXVECTOR3 c = Scaled(points[2], fc);
  const D3DXVECTOR3 d = Scaled(points[3], s3);
  D3DXVECTOR3 cd;
  VectorAdd(&cd, c, d);
  D3DXVECTOR3 bcd;
  VectorAdd(&bcd, b, cd);
  VectorAdd(out, a, bcd);
  return out;
}

float Sign(float x) {
  if (x > 0.0f) return 1.0f;
  if (x < 0.0f) return -1.0f;
  return 0.0f;
}

void MatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  // The product is gathered in a local array because out may be one of the factors, whose elements
  // are still needed until the last sum.
  float r[4][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a->m[i][k] * b->m[k][j];
      r[i][j] = sum;
    }
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = r[i][j];
}

HRESULT LookAtViewMatrix(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up) {
  // Set before any check, so that both failure returns leave a usable matrix behind.
  SetIdentity(out);
  D3DXVECTOR3 d = Sub(*at, *eye);
  float len = VectorLength(&d);
  if (len < kLookAtEpsilon) return E_INVALIDARG;
  d = D3DXVECTOR3(d.x / len, d.y / len, d.z / len);

  // Removes the part of up that runs along d, leaving a vector at right angles to the view. With d
  // = (0, 0, 1), an up of (0, 1, 1) becomes (0, 1, 0).
  D3DXVECTOR3 u = Sub(*up, Scaled(d, VectorDot(up, &d)));
  len = VectorLength(&u);
  if (len < kLookAtEpsilon) {
    // The dot product of (0, 1, 0) with d is simply d.y. Looking straight up or down makes this
    // zero as well, and then the z axis takes over.
    u = Sub(D3DXVECTOR3(0.0f, 1.0f, 0.0f), Scaled(d, d.y));
    len = VectorLength(&u);
    if (len < kLookAtEpsilon) {
      u = Sub(D3DXVECTOR3(0.0f, 0.0f, 1.0f), Scaled(d, d.z));
      len = VectorLength(&u);
      if (len < kLookAtEpsilon) return E_INVALIDARG;
    }
  }
  u = D3DXVECTOR3(u.x / len, u.y / len, u.z / len);

  D3DXVECTOR3 r;
  // u and d are perpendicular unit vectors here, so r already has unit length and needs no
  // division.
  VectorCross(&r, &u, &d);

  out->m[0][0] = r.x; out->m[0][1] = u.x; out->m[0][2] = d.x; out->m[0][3] = 0.0f;
  out->m[1][0] = r.y; out->m[1][1] = u.y; out->m[1][2] = d.y; out->m[1][3] = 0.0f;
  out->m[2][0] = r.z; out->m[2][1] = u.z; out->m[2][2] = d.z; out->m[2][3] = 0.0f;
  // The fourth row moves the eye to the origin of view space: each entry is minus the eye's
  // coordinate along that axis.
  out->m[3][0] = -VectorDot(eye, &r);
  out->m[3][1] = -VectorDot(eye, &u);
  out->m[3][2] = -VectorDot(eye, &d);
  out->m[3][3] = 1.0f;
  return 0;
}

// Adds the three falling diagonals and subtracts the three rising ones. A negative result means
// the block mirrors space; zero means it flattens it. The translation row plays no part.
float Determinant3(D3DXMATRIX m) {
  float det = 0.0f;
  det = det + m._11 * m._22 * m._33;
  det = det + m._12 * m._23 * m._31;
  det = det + m._13 * m._21 * m._32;
  det = det - m._13 * m._22 * m._31;
  det = det - m._11 * m._23 * m._32;
  det = det - m._12 * m._21 * m._33;
  return det;
}

void NormalizePlane(Plane* plane) {
  const float lengthSquared = plane->a * plane->a + plane->b * plane->b + plane->c * plane->c;
  // Written as a negated comparison so that a NaN length also leaves the plane untouched.
  if (!(lengthSquared > 0.0f)) return;
  const float inv = 1.0f / std::sqrt(lengthSquared);
  plane->a *= inv;
  plane->b *= inv;
  plane->c *= inv;
  // d is scaled with the normal so the plane stays where it is and its equation yields a signed
  // distance: (0, 0, 2, 4) becomes (0, 0, 1, 2).
  plane->d *= inv;
}

void ExtractFrustumPlanes(IDirect3DDevice8* device, Plane planes[6]) {
  D3DXMATRIX view, projection;
  // Without a device both matrices stay identities, and the right plane then comes out as (-1, 0,
  // 0, 1), which accepts x up to 1.
  SetIdentity(&view);
  SetIdentity(&projection);
  if (device) {
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
  }
  D3DXMATRIX m;
  MatrixMultiply(&m, &view, &projection);
  // Column k of m as a plane, combined with the fourth column.
  auto combine = [&m](Plane* p, int k, float sign) {
    // A clip-space bound such as x <= w is rewritten as w - x >= 0, which is linear in the
    // untransformed point. Points on the accepted side therefore give values of zero or more, the
    // sign BoxInFrustum tests for.
    p->a = m.m[0][3] + sign * m.m[0][k];
    p->b = m.m[1][3] + sign * m.m[1][k];
    p->c = m.m[2][3] + sign * m.m[2][k];
    p->d = m.m[3][3] + sign * m.m[3][k];
  };
  combine(&planes[0], 0, -1.0f);  // right
  combine(&planes[1], 0, 1.0f);   // left
  combine(&planes[2], 1, 1.0f);   // bottom
  combine(&planes[3], 1, -1.0f);  // top
  combine(&planes[4], 2, -1.0f);  // far
  combine(&planes[5], 2, 1.0f);   // near
  for (int i = 0; i < 6; ++i) NormalizePlane(&planes[i]);
}

bool BoxInFrustum(const D3DXVECTOR3 corners[8], const Plane planes[6]) {
  for (int p = 0; p < 6; ++p) {
    const Plane& pl = planes[p];
    bool passed = false;
    for (int c = 0; c < 8; ++c) {
      if (pl.a * corners[c].x + pl.b * corners[c].y + pl.c * corners[c].z + pl.d >= 0.0f) {
        passed = true;
        break;
      }
    }
    // One plane with all corners behind it is enough to reject. Corners behind different planes do
    // not reject the box, since it may still cross the view volume.
    if (!passed) return false;
  }
  return true;
}

bool IntersectRayTriangle(const D3DXVECTOR3* origin, const D3DXVECTOR3* direction, const D3DXVECTOR3* p0,
                          const D3DXVECTOR3* p1, const D3DXVECTOR3* p2, float* t) {
  const D3DXVECTOR3 e1 = Sub(*p1, *p0);
  const D3DXVECTOR3 e2 = Sub(*p2, *p0);
  D3DXVECTOR3 h;
  VectorCross(&h, direction, &e2);
  float det = VectorDot(&e1, &h);
  D3DXVECTOR3 s;
  if (det > 0.0f) {
    s = Sub(*origin, *p0);
  } else {
    // For a triangle facing the other way both s and det change sign, so the bounds tests below
    // work unchanged and both faces can be hit.
    s = Sub(*p0, *origin);
    det = -det;
  }
  // Rejects rays nearly parallel to the triangle before the division. The determinant also grows
  // with the edge and direction lengths, so very small triangles can fail here too.
  if (det < 0.0001f) return false;
  // uu and vv are barycentric coordinates still multiplied by det, hence the comparisons with det
  // instead of 1. For the triangle (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25, 0.25, -1) along
  // +z, det turns from -1 to 1, uu and vv are 0.25 and *t is 1.
  const float uu = VectorDot(&s, &h);
  if (uu < 0.0f || uu > det) return false;
  D3DXVECTOR3 q;
  VectorCross(&q, &s, &e1);
  const float vv = VectorDot(direction, &q);
  if (vv < 0.0f || uu + vv > det) return false;
  *t = VectorDot(&e2, &q) * (1.0f / det);
  return true;
}

// The operands are passed by value, so out may point at either of them.
D3DXVECTOR3* VectorAdd(D3DXVECTOR3* out, D3DXVECTOR3 a, D3DXVECTOR3 b) {
  out->x = a.x + b.x;
  out->y = a.y + b.y;
  out->z = a.z + b.z;
  return out;
}

D3DXVECTOR3* VectorScale(D3DXVECTOR3* out, float s, D3DXVECTOR3 v) {
  out->x = v.x * s;
  out->y = v.y * s;
  out->z = v.z * s;
  return out;
}

float VectorLengthSquared(const D3DXVECTOR3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }

float VectorLength(const D3DXVECTOR3* v) { return std::sqrt(VectorLengthSquared(v)); }

float VectorDot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

D3DXVECTOR3* VectorCross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  // All three components are computed before the first store, so out may be the same vector as a
  // or b.
  const float x = a->y * b->z - a->z * b->y;
  const float y = a->z * b->x - a->x * b->z;
  const float z = a->x * b->y - a->y * b->x;
  out->x = x;
  out->y = y;
  out->z = z;
  return out;
}

D3DXVECTOR3* MakeVector(D3DXVECTOR3* out, float x, float y, float z) {
  out->x = x;
  out->y = y;
  out->z = z;
  return out;
}

void TransformBoxBounds(float out[6], BoxBounds box, D3DXMATRIX m) {
  bool first = true;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      for (int k = 0; k < 2; ++k) {
        const float x = box.x[i], y = box.y[j], z = box.z[k];
        const float tx = x * m._11 + y * m._21 + z * m._31 + m._41;
        const float ty = x * m._12 + y * m._22 + z * m._32 + m._42;
        const float tz = x * m._13 + y * m._23 + z * m._33 + m._43;
        // The first corner seeds both extremes, so boxes lying wholly at negative coordinates
        // work. Mirroring x turns bounds 0 and 1 into 0 and -1, and out still gets maximum 0 and
        // minimum -1.
        if (first) {
          out[0] = out[1] = tx;
          out[2] = out[3] = ty;
          out[4] = out[5] = tz;
          first = false;
          continue;
        }
        if (tx > out[0]) out[0] = tx;
        if (tx < out[1]) out[1] = tx;
        if (ty > out[2]) out[2] = ty;
        if (ty < out[3]) out[3] = ty;
        if (tz > out[4]) out[4] = tz;
        if (tz < out[5]) out[5] = tz;
      }
    }
  }
}

void FacingMatrix(D3DXMATRIX* out, float yaw, float pitch, float sx, float sy) {
  D3DXMATRIX scaling, rx, ry, rz, t;
  // The zero z scale flattens the geometry into its own xy plane, so the resulting matrix has no
  // inverse.
  D3DXMatrixScaling(&scaling, sx, sy, 0.0f);
  D3DXMatrixRotationX(&rx, -pitch * kDegToRad);
  // A yaw of 90 degrees means no turn about the y axis.
  D3DXMatrixRotationY(&ry, (90.0f - yaw) * kDegToRad);
  D3DXMatrixRotationZ(&rz, 0.0f);
  D3DXMatrixMultiply(&t, &scaling, &rx);
  D3DXMatrixMultiply(&t, &t, &ry);
  D3DXMatrixMultiply(out, &t, &rz);
}

void WriteQuadCorners(ScreenVertex quad[4], const D3DVIEWPORT8& viewport, float x, float y, float w, float h,
                      DWORD colour, float uMin, float vMin, float uMax, float vMax) {
  const float X = static_cast<float>(viewport.X);
  const float Y = static_cast<float>(viewport.Y);
  const float W = static_cast<float>(viewport.Width);
  const float H = static_cast<float>(viewport.Height);
  // Fractions become pixels offset by the viewport's origin: in a 640 pixel wide viewport at X =
  // 0, x = 0.25 and w = 0.5 give left 160 and right 480.
  const float left = X + W * x;
  const float right = X + W * (x + w);
  const float top = Y + H * y;
  const float bottom = Y + H * (y + h);
  quad[0].x = left;  quad[0].y = bottom; quad[0].u = uMin; quad[0].v = vMax;
  quad[1].x = left;  quad[1].y = top;    quad[1].u = uMin; quad[1].v = vMin;
  quad[2].x = right; quad[2].y = bottom; quad[2].u = uMax; quad[2].v = vMax;
  quad[3].x = right; quad[3].y = top;    quad[3].u = uMax; quad[3].v = vMin;
  for (int i = 0; i < 4; ++i) quad[i].colour = colour;
}

HRESULT WriteQuadVertices(D3DVIEWPORT8 viewport, IDirect3DVertexBuffer8* buffer, float x, float y, float w, float h,
                          DWORD colour, float uMin, float vMin, float uMax, float vMax) {
  if (!buffer) return E_FAIL;
  BYTE* data = nullptr;
  // Locked without a discard flag, so the z and rhw values already stored survive. The buffer must
  // have room for four records.
  if (FAILED(buffer->Lock(0, 4 * sizeof(ScreenVertex), &data, 0)) || !data) return E_FAIL;
  WriteQuadCorners(reinterpret_cast<ScreenVertex*>(data), viewport, x, y, w, h, colour, uMin, vMin, uMax, vMax);
  buffer->Unlock();
  return 0;
}

HRESULT WriteRotatedQuadVertices(D3DVIEWPORT8 viewport, IDirect3DVertexBuffer8* buffer, float angle, float cx,
                                 float cy, float w, float h, DWORD colour, float uMin, float vMin, float uMax,
                                 float vMax) {
  if (!buffer) return E_FAIL;
  BYTE* data = nullptr;
  if (FAILED(buffer->Lock(0, 4 * sizeof(ScreenVertex), &data, 0)) || !data) return E_FAIL;
  ScreenVertex* quad = reinterpret_cast<ScreenVertex*>(data);
  const float radians = angle * kDegToRad;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  const float X = static_cast<float>(viewport.X);
  const float Y = static_cast<float>(viewport.Y);
  const float W = static_cast<float>(viewport.Width);
  const float H = static_cast<float>(viewport.Height);
  const float corners[4][2] = {{-w, h}, {-w, -h}, {w, h}, {w, -h}};
  const float uv[4][2] = {{uMin, vMax}, {uMin, vMin}, {uMax, vMax}, {uMax, vMin}};
  for (int i = 0; i < 4; ++i) {
    const float p = corners[i][0], q = corners[i][1];
    // The corners hold full extents, and the factor 0.5 turns them into offsets from the centre.
    // As y grows downwards, a positive angle turns the quad clockwise on screen.
    const float ox = 0.5f * (p * c - q * s);
    // The stretch makes w and h equal in pixels on a 4:3 viewport: at 800 x 600 and angle 0, w = h
    // = 0.1 covers 80 by 80 pixels. The rotation thus happens in square units and does not skew
    // the quad.
    const float oy = 0.5f * (p * s + q * c) * (800.0f / 600.0f);
    quad[i].x = X + W * (cx + ox);
    quad[i].y = Y + H * (cy + oy);
    quad[i].u = uv[i][0];
    quad[i].v = uv[i][1];
    quad[i].colour = colour;
  }
  buffer->Unlock();
  return 0;
}
