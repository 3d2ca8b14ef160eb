// Free math functions of the framework: Bezier points, matrices, the look-at
// view, frustum planes and culling, ray-triangle hits and small vector helpers.
// Row vectors, translation in the fourth row, left-handed; single precision.
#pragma once

#include "VertexRecords.h"

// Cubic Bezier point of the four consecutive control points. The parameter runs
// backwards: t = 1 gives points[0], t = 0 gives points[3].
D3DXVECTOR3* CubicBezier(D3DXVECTOR3* out, float t, const D3DXVECTOR3 points[4]);

// 1, 0 or -1.
float Sign(float x);

// out = a x b; out may be a or b.
void MatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);

// Left-handed view matrix looking from eye at at. Falls back to the up vectors
// (0, 1, 0) and then (0, 0, 1) when up is parallel to the view direction.
// Returns 0, or E_INVALIDARG with out left as the identity.
HRESULT LookAtViewMatrix(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up);

// Determinant of the upper-left 3 x 3 block.
float Determinant3(D3DXMATRIX m);

// Scales the plane to a unit normal. A plane with a zero normal stays as it is.
void NormalizePlane(Plane* plane);

// The six planes (right, left, bottom, top, far, near) of the device's view and
// projection transforms, normalised.
void ExtractFrustumPlanes(IDirect3DDevice8* device, Plane planes[6]);

// False when all eight corners lie behind one of the planes; a corner on a
// plane counts as inside. Conservative: true does not prove visibility.
bool BoxInFrustum(const D3DXVECTOR3 corners[8], const Plane planes[6]);

// Moller-Trumbore ray-triangle test. On a hit sets *t (in units of the
// direction's length, negative behind the origin) and returns true.
bool IntersectRayTriangle(const D3DXVECTOR3* origin, const D3DXVECTOR3* direction, const D3DXVECTOR3* p0,
                          const D3DXVECTOR3* p1, const D3DXVECTOR3* p2, float* t);

D3DXVECTOR3* VectorAdd(D3DXVECTOR3* out, D3DXVECTOR3 a, D3DXVECTOR3 b);
D3DXVECTOR3* VectorScale(D3DXVECTOR3* out, float s, D3DXVECTOR3 v);
float VectorLengthSquared(const D3DXVECTOR3* v);
float VectorLength(const D3DXVECTOR3* v);
float VectorDot(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* VectorCross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* MakeVector(D3DXVECTOR3* out, float x, float y, float z);

// An axis-aligned box as three pairs of bounds.
struct BoxBounds {
  float x[2];
  float y[2];
  float z[2];
};

// Transforms the eight corners of box by m and stores per axis the largest and
// then the smallest coordinate: x max, x min, y max, y min, z max, z min.
void TransformBoxBounds(float out[6], BoxBounds box, D3DXMATRIX m);

// out = Scaling(sx, sy, 0) x RotationX(-pitch) x RotationY(90 - yaw) x RotationZ(0),
// angles in degrees.
void FacingMatrix(D3DXMATRIX* out, float yaw, float pitch, float sx, float sy);

// Writes the four corners of a rectangle given in fractions of the viewport
// (y grows downwards) into the first four ScreenVertex records: bottom left,
// top left, bottom right, top right, as a two-triangle strip. z and rhw keep
// what the buffer holds. E_FAIL when the buffer cannot be locked.
HRESULT WriteQuadVertices(D3DVIEWPORT8 viewport, IDirect3DVertexBuffer8* buffer, float x, float y, float w, float h,
                          DWORD colour, float uMin, float vMin, float uMax, float vMax);

// As WriteQuadVertices, for a rectangle of size w, h centred on (cx, cy) and
// turned by angle degrees; vertical offsets are stretched by 800/600.
HRESULT WriteRotatedQuadVertices(D3DVIEWPORT8 viewport, IDirect3DVertexBuffer8* buffer, float angle, float cx,
                                 float cy, float w, float h, DWORD colour, float uMin, float vMin, float uMax,
                                 float vMax);

// Writes the four corners of a rectangle in viewport fractions into quad[0..3]
// as WriteQuadVertices does, leaving z and rhw alone.
void WriteQuadCorners(ScreenVertex quad[4], const D3DVIEWPORT8& viewport, float x, float y, float w, float h,
                      DWORD colour, float uMin, float vMin, float uMax, float vMax);
