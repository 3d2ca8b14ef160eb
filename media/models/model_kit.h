// Building blocks of the scene's models: vector and quaternion maths, the
// ".emd" model and ".esa" clip writers, parametric surfaces, an implicit-surface
// mesher with decimation, skin weights and procedural noise.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/images.h"
#include "common/media_gen.h"

namespace media {
namespace model {

constexpr double kPi = 3.14159265358979323846;
inline double Rad(double deg) { return deg * kPi / 180.0; }

struct V3 {
  double x = 0, y = 0, z = 0;
  V3() = default;
  V3(double a, double b, double c) : x(a), y(b), z(c) {}
  V3 operator+(const V3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  V3 operator-(const V3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  V3 operator*(double s) const { return {x * s, y * s, z * s}; }
  V3 operator/(double s) const { return {x / s, y / s, z / s}; }
  V3 operator-() const { return {-x, -y, -z}; }
  V3& operator+=(const V3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  V3& operator-=(const V3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  V3& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
};
inline double Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(const V3& a, const V3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Len(const V3& a) { return std::sqrt(Dot(a, a)); }
inline V3 Norm(const V3& a) {
  double l = Len(a);
  return l > 1e-12 ? a / l : V3(0, 1, 0);
}
inline V3 Lerp(const V3& a, const V3& b, double t) { return a + (b - a) * t; }
inline V3 Mul(const V3& a, const V3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// Unit quaternion, rotating as q v q* (the same turn D3DX gives for row vectors).
struct Quat {
  double x = 0, y = 0, z = 0, w = 1;
};
Quat operator*(const Quat& a, const Quat& b);
Quat AxisAngle(const V3& axis, double radians);
// Turn about z (roll), then x (pitch), then y (yaw); angles in degrees.
Quat Euler(double pitchX, double yawY, double rollZ);
V3 Rotate(const Quat& q, const V3& v);
Quat Conj(const Quat& q);
Quat Slerp(Quat a, Quat b, double t);
Quat NormQ(Quat q);
// Shortest turn taking direction a onto direction b.
Quat FromTo(const V3& a, const V3& b);

// Rigid transform p -> q p + t.
struct Xform {
  Quat q;
  V3 t;
  V3 Apply(const V3& p) const { return Rotate(q, p) + t; }
  Xform Then(const Xform& inner) const {  // this(inner(p))
    return {q * inner.q, Rotate(q, inner.t) + t};
  }
  Xform Inverse() const {
    Quat c = Conj(q);
    return {c, -Rotate(c, t)};
  }
};

// ---- model file ----------------------------------------------------------

struct Material {
  V3 ambient{1, 1, 1}, diffuse{1, 1, 1}, specular{0, 0, 0};
  float power = 50;
  int wrapU = 1, wrapV = 1;
  std::string texture0, texture1;
};

struct Vertex {
  V3 pos, normal;
  double u = 0, v = 0;
  std::vector<std::pair<int, double>> weights;  // bone, weight; strongest first
};

struct FaceGroup {
  int material = -1;
  std::vector<int> tris;  // 3 per triangle, front faces clockwise (normal = (b-a) x (c-a))
};

struct Mesh {
  std::string name;
  std::vector<Vertex> verts;
  std::vector<FaceGroup> groups;
  bool hasUv = true;
  // Appends another mesh's vertices and triangles (groups matched by material).
  void Append(const Mesh& m);
  size_t TriangleCount() const;
};

struct Bone {
  std::string name;
  int parent = -1;
  Xform bind;  // bind-pose transform in model space
};

struct Model {
  std::vector<Material> materials;
  std::vector<Bone> bones;
  std::vector<Mesh> meshes;
  size_t TriangleCount() const;
};

// An eight-vertex mesh without faces: widens the model box without drawing.
Mesh BoundsMesh(const V3& lo, const V3& hi);

Bytes WriteEmd(const Model& m);

// A clip samples model-space bone transforms every keyStep ms from 0 to duration.
using PoseFn = std::function<std::vector<Xform>(double ms)>;
Bytes WriteEsa(int durationMs, int keyStepMs, size_t boneCount, const PoseFn& pose);

// ---- skeleton ------------------------------------------------------------

// Bones rest with the model's axes; a pose gives each bone a local turn about its
// joint and the root an extra offset.
struct Skeleton {
  struct Joint {
    std::string name;
    int parent;
    V3 pos;
  };
  std::vector<Joint> joints;
  int Add(const std::string& name, int parent, const V3& pos) {
    joints.push_back({name, parent, pos});
    return int(joints.size()) - 1;
  }
  int Find(const std::string& name) const;
  struct Pose {
    std::vector<Quat> local;
    V3 rootOffset;
    Quat rootTurn;  // applied about the root joint after its local turn
    std::vector<V3> shift;  // optional per-bone move of the joint, in its parent's frame
  };
  Pose Rest() const;
  std::vector<Xform> Solve(const Pose& p) const;  // model-space transforms
  std::vector<Bone> Bones() const;
};

// ---- surfaces ------------------------------------------------------------

// A grid surface: f(s, t) for s, t in [0, 1]; n columns along s, m rows along t.
// Normals by finite differences; flip when the natural orientation points in.
struct ParamSurface {
  std::function<V3(double s, double t)> f;
  int n = 8, m = 8;
  bool flip = false;
  double u0 = 0, u1 = 1, v0 = 0, v1 = 1;  // texture rectangle
};
Mesh Tessellate(const ParamSurface& ps, int material);

// Normals of a mesh from its faces (area weighted, shared vertices smooth).
void FaceNormals(Mesh& m);

// ---- implicit surfaces ---------------------------------------------------

struct Sdf {
  // A primitive: round cone from a (radius ra) to b (radius rb), or an ellipsoid
  // (centre a, radii r) when ellipsoid is set. Each belongs to a bone.
  struct Prim {
    V3 a, b;
    double ra = 1, rb = 1;
    bool ellipsoid = false;
    V3 radii;
    Quat turn;  // ellipsoid orientation
    int bone = 0;
    double blend = 2;  // smooth-union radius with what came before
    bool subtract = false;
    double squashX = 1;   // round cones: flatten across x (1 = round)
    bool plane = false;   // the half space y < a.y (for cutting flat soles)
    int tag = 0;          // what the primitive is, for painting
  };
  std::vector<Prim> prims;
  // A round cone from a (radius ra) to b (radius rb), flattened across x by squash.
  static Prim Cone(V3 a, double ra, V3 b, double rb, int bone, double blend, int tag, double squash = 1);
  // An ellipsoid at c with radii r, turned by turn.
  static Prim Ellipsoid(V3 c, V3 r, int bone, double blend, Quat turn, int tag);
  double Eval(const V3& p) const;
  // Bounding spheres of the primitives, so that far ones are skipped (built on
  // the first Eval; add no primitives after it).
  mutable std::vector<std::pair<V3, double>> bounds;
  double PrimDist(const Prim& pr, const V3& p) const;
  V3 Gradient(const V3& p, double h) const;
};

// Polygonises the zero level of sdf inside [lo, hi] at the given cell size,
// then decimates to about targetTris triangles. Vertices carry normals from the
// field; no texture coordinates yet.
Mesh Polygonise(const Sdf& sdf, const V3& lo, const V3& hi, double cell, size_t targetTris);
// The same for any field (negative inside).
Mesh PolygoniseField(const std::function<double(const V3&)>& field, const V3& lo, const V3& hi, double cell,
                     size_t targetTris);

// Skin weights from the primitives' distances: bones whose primitives lie near
// the vertex share it (at most 3 bones, strongest first).
void SkinFromSdf(Mesh& m, const Sdf& sdf, double sharpness);

// ---- noise ---------------------------------------------------------------

double Hash3(int x, int y, int z, uint32_t seed);
double ValueNoise3(const V3& p, uint32_t seed);                    // 0..1
double Fbm3(const V3& p, int octaves, uint32_t seed);              // 0..1
double TileNoise2(double x, double y, int period, uint32_t seed);  // periodic value noise
double TileFbm2(double x, double y, int period, int octaves, uint32_t seed);

// Image helpers.
Rgba Mix(const Rgba& a, const Rgba& b, double t);
Rgba Shade(const Rgba& c, double f);
inline double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline double Smooth(double e0, double e1, double x) {
  double t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// Where the scene puts a model: world = (m - boxCentre) x scale x turnY + position.
struct Placement {
  double c, s;  // cosine and sine of the turn about y as stored by the scene
  V3 position;
  V3 boxCentre;
  double scale = 1;
  V3 ToWorld(const V3& m) const;
  V3 ToModel(const V3& w) const;
  V3 DirToModel(const V3& d) const;
};

}  // namespace model
}  // namespace media
