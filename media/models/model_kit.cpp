/*
 * Builds 3D content in memory and writes it out as binary model and animation bytes. Geometry
 * comes either from Tessellate, which samples a parametric surface on a grid, or from an Sdf whose
 * primitives are blended into one field, polygonised, decimated and then skinned by SkinFromSdf.
 * Skeleton supplies the bone list WriteEmd needs and turns poses into the per-bone transforms that
 * WriteEsa samples through its callback. Bones are referred to by index throughout, so mesh
 * weights, Sdf primitives and skeleton joints must share one ordering. The writers end the process
 * on bad input instead of returning an error. Noise, colour and placement helpers at the end stand
 * apart from that path.
 */
#include "models/model_kit.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <queue>
#include <set>
#include <unordered_map>

namespace media {
namespace model {

// ---- quaternions ---------------------------------------------------------

Quat operator*(const Quat& a, const Quat& b) {
  // Hamilton product: rotating by the result applies b first and then a, so swapping the operands
  // changes the rotation.
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat AxisAngle(const V3& axis, double r) {
  V3 n = Norm(axis);
  double s = std::sin(r / 2);
  return {n.x * s, n.y * s, n.z * s, std::cos(r / 2)};
}

Quat Euler(double px, double yy, double rz) {
  // Read right to left: the turn about z is applied first, then x, then y. Angles arrive in
  // degrees.
  return AxisAngle({0, 1, 0}, Rad(yy)) * AxisAngle({1, 0, 0}, Rad(px)) * AxisAngle({0, 0, 1}, Rad(rz));
}

// Equals the inverse rotation only for a unit quaternion, as no division by the squared length is
// done.
Quat Conj(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

V3 Rotate(const Quat& q, const V3& v) {
  V3 u(q.x, q.y, q.z);
  // Expands q * v * conj(q) into two cross products, which is valid only when q has unit length.
  V3 t = Cross(u, v) * 2.0;
  return v + t * q.w + Cross(u, t);
}

Quat NormQ(Quat q) {
  double l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return {q.x / l, q.y / l, q.z / l, q.w / l};
}

Quat Slerp(Quat a, Quat b, double t) {
  double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation, so a negative dot means the long way round; negating b picks
  // the shorter arc.
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  double k0, k1;
  // Near-equal inputs make sin(th) approach zero, so the weights become linear; the final NormQ
  // restores unit length.
  if (d > 0.9995) {
    k0 = 1 - t;
    k1 = t;
  } else {
    double th = std::acos(d), s = std::sin(th);
    k0 = std::sin((1 - t) * th) / s;
    k1 = std::sin(t * th) / s;
  }
  return NormQ({a.x * k0 + b.x * k1, a.y * k0 + b.y * k1, a.z * k0 + b.z * k1, a.w * k0 + b.w * k1});
}

Quat FromTo(const V3& a0, const V3& b0) {
  V3 a = Norm(a0), b = Norm(b0);
  double d = Dot(a, b);
  if (d > 0.999999) return Quat();
  // Opposite vectors have a zero cross product and hence no unique axis. A perpendicular axis
  // serves for the half turn: cross with x, or with y when a itself lies along x.
  if (d < -0.999999) {
    V3 ax = Cross(a, {1, 0, 0});
    if (Len(ax) < 1e-6) ax = Cross(a, {0, 1, 0});
    return AxisAngle(ax, kPi);
  }
  return AxisAngle(Cross(a, b), std::acos(d));
}

// ---- meshes --------------------------------------------------------------

void Mesh::Append(const Mesh& m) {
  // Must be read before the insert: incoming indices start at 0 and have to be shifted past the
  // vertices already here. With 10 existing vertices, index 3 becomes 13.
  int base = int(verts.size());
  verts.insert(verts.end(), m.verts.begin(), m.verts.end());
  for (const FaceGroup& g : m.groups) {
    // Groups with the same material are merged. The pointer is looked up afresh for each incoming
    // group because push_back may move the vector's storage.
    FaceGroup* dst = nullptr;
    for (FaceGroup& h : groups)
      if (h.material == g.material) dst = &h;
    if (!dst) {
      groups.push_back(FaceGroup{g.material, {}});
      dst = &groups.back();
    }
    for (int i : g.tris) dst->tris.push_back(i + base);
  }
}

size_t Mesh::TriangleCount() const {
  size_t n = 0;
  for (const FaceGroup& g : groups) n += g.tris.size() / 3;
  return n;
}

size_t Model::TriangleCount() const {
  size_t n = 0;
  for (const Mesh& m : meshes) n += m.TriangleCount();
  return n;
}

Mesh BoundsMesh(const V3& lo, const V3& hi) {
  Mesh m;
  m.name = "bounds";
  m.hasUv = false;
  // The bits of i choose low or high per axis, so i = 5 (binary 101) gives hi.x, lo.y, hi.z. No
  // face group is added, which makes WriteEmd treat the mesh as bare.
  for (int i = 0; i < 8; ++i) {
    Vertex v;
    v.pos = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    m.verts.push_back(v);
  }
  return m;
}

namespace {
struct Writer {
  Bytes b;
  void U8(uint8_t v) { b.push_back(v); }
  void U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
  }
  void I32(int32_t v) {
    uint32_t u = uint32_t(v);
    // Shifting an unsigned copy emits the low byte first on a host of either byte order.
    for (int i = 0; i < 4; ++i) U8(uint8_t(u >> (8 * i)));
  }
  void F32(double d) {
    float f = float(d);
    uint32_t u;
    // Copies the bit pattern without converting the value, and avoids the undefined behaviour of a
    // pointer cast.
    std::memcpy(&u, &f, 4);
    I32(int32_t(u));
  }
  void V(const V3& v) {
    F32(v.x);
    F32(v.y);
    F32(v.z);
  }
  // The limit excludes the terminator, so a max of 63 allows 64 bytes in the output. Text that is
  // too long ends the process and is not truncated.
  void Str(const std::string& s, size_t max) {
    if (s.size() > max) {
      std::fprintf(stderr, "tarnvel-media: name too long: %s\n", s.c_str());
      std::exit(1);
    }
    b.insert(b.end(), s.begin(), s.end());
    U8(0);
  }
};

void Fail(const char* what) {
  std::fprintf(stderr, "tarnvel-media: %s\n", what);
  std::exit(1);
}
}  // namespace

Bytes WriteEmd(const Model& m) {
  Writer w;
  w.b = {'e', 'm', 'd', 0};
  w.U16(0x0300);
  w.I32(int32_t(m.materials.size()));
  for (const Material& mt : m.materials) {
    w.V(mt.ambient);
    w.V(mt.diffuse);
    w.V(mt.specular);
    w.F32(mt.power);
    w.I32(mt.wrapU);
    w.I32(mt.wrapV);
    w.Str(mt.texture0, 127);
    w.Str(mt.texture1, 127);
  }
  w.I32(int32_t(m.bones.size()));
  // Inverse binds are worked out once per bone, in bone order, so vertex weights can index them
  // directly.
  std::vector<Xform> inv;
  for (const Bone& bn : m.bones) {
    w.Str(bn.name, 63);
    w.I32(bn.parent);
    inv.push_back(bn.bind.Inverse());
  }
  w.I32(int32_t(m.meshes.size()));
  for (const Mesh& mesh : m.meshes) {
    // Decides the layout of both the vertices and the groups below, so both places must test the
    // same flag.
    bool bare = mesh.TriangleCount() == 0;
    if (mesh.verts.size() > 65535) Fail("mesh has too many vertices");
    w.Str(mesh.name, 63);
    w.I32(int32_t(mesh.verts.size()));
    for (const Vertex& v : mesh.verts) {
      w.V(v.pos);
      w.I32(int32_t(v.weights.size()));
      for (auto& bw : v.weights) {
        if (bw.first < 0 || bw.first >= int(m.bones.size())) Fail("weight names a missing bone");
        w.I32(bw.first);
        w.F32(bw.second);
        // Stores the position once per weight, expressed in that bone's bind space, after the
        // index check has made the lookup valid.
        w.V(inv[bw.first].Apply(v.pos));
      }
      if (bare) {
        w.I32(0);  // no normals
        w.I32(0);  // no texture channels
        continue;
      }
      w.I32(1);
      V3 n = Norm(v.normal);
      w.V(n);
      for (auto& bw : v.weights) {
        w.I32(bw.first);
        w.F32(bw.second);
        // Normals are directions, so only the rotation of the inverse bind applies; its
        // translation would skew them.
        w.V(Rotate(inv[bw.first].q, n));
      }
      if (mesh.hasUv) {
        w.I32(1);
        w.I32(1);
        w.F32(v.u);
        w.F32(v.v);
      } else {
        w.I32(0);
      }
    }
    // Empty groups are skipped when writing, so the count written ahead of them has to leave them
    // out too.
    int groups = 0;
    for (const FaceGroup& g : mesh.groups)
      if (!g.tris.empty()) ++groups;
    if (bare) {
      // One empty group: the mesh has no faces and is never drawn.
      w.I32(1);
      w.I32(-1);
      w.I32(0);
      w.I32(0);
      continue;
    }
    w.I32(groups);
    for (const FaceGroup& g : mesh.groups) {
      if (g.tris.empty()) continue;
      if (g.material >= int(m.materials.size())) Fail("face group names a missing material");
      // The index list is expected to be a multiple of three: the count is in triangles, while the
      // loop below writes each index.
      size_t f = g.tris.size() / 3;
      w.I32(g.material);
      w.I32(int32_t(f));
      for (int i : g.tris) {
        if (i < 0 || i >= int(mesh.verts.size())) Fail("triangle names a missing vertex");
        w.I32(i);
      }
      // One zero per corner, and a second equal run when the mesh has UVs. A group of 2 triangles
      // writes 6 indices, 6 zeros, a 1 and 6 more zeros.
      for (size_t i = 0; i < g.tris.size(); ++i) w.I32(0);
      if (mesh.hasUv) {
        w.I32(1);
        for (size_t i = 0; i < g.tris.size(); ++i) w.I32(0);
      } else {
        w.I32(0);
      }
    }
  }
  return w.b;
}

Bytes WriteEsa(int duration, int step, size_t boneCount, const PoseFn& pose) {
  // Keys fall on multiples of step plus one at duration. With duration 1000 and step 300 the times
  // are 0, 300, 600, 900 and 1000, so the last interval is the shorter one.
  if (step <= 0 || duration <= step || duration % step == 0) Fail("clip timing must not end on a key step");
  std::vector<int> times;
  for (int t = 0; t < duration; t += step) times.push_back(t);
  times.push_back(duration);
  // Poses are sampled by time but written by bone, so all of them are gathered first; the callback
  // runs once per key time.
  std::vector<std::vector<Xform>> keys;
  for (int t : times) {
    keys.push_back(pose(double(t)));
    if (keys.back().size() != boneCount) Fail("pose has the wrong bone count");
  }
  Writer w;
  w.b = {'e', 's', 'a', 0};
  w.U16(0x0300);
  w.I32(duration);
  w.I32(step);
  for (size_t bIdx = 0; bIdx < boneCount; ++bIdx) {
    w.I32(int32_t(times.size()));
    for (size_t k = 0; k < times.size(); ++k) {
      w.I32(times[k]);
      w.V(keys[k][bIdx].t);
    }
    w.I32(int32_t(times.size()));
    Quat prev;
    for (size_t k = 0; k < times.size(); ++k) {
      Quat q = NormQ(keys[k][bIdx].q);
      // Neighbouring keys are kept in the same hemisphere so that interpolating between them takes
      // the short way. The comparison uses the previous key after its own flip, which carries the
      // choice along the whole track.
      if (k > 0 && q.x * prev.x + q.y * prev.y + q.z * prev.z + q.w * prev.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
      prev = q;
      w.I32(times[k]);
      w.F32(q.x);
      w.F32(q.y);
      w.F32(q.z);
      w.F32(q.w);
    }
  }
  return w.b;
}

// ---- skeleton ------------------------------------------------------------

int Skeleton::Find(const std::string& name) const {
  for (size_t i = 0; i < joints.size(); ++i)
    if (joints[i].name == name) return int(i);
  // Fail exits the process, so callers never see the -1; it only gives the function a return on
  // each path.
  Fail(("no bone " + name).c_str());
  return -1;
}

Skeleton::Pose Skeleton::Rest() const {
  Pose p;
  // One identity rotation per joint, the size Solve relies on when it indexes local.
  p.local.assign(joints.size(), Quat());
  return p;
}

std::vector<Xform> Skeleton::Solve(const Pose& p) const {
  std::vector<Xform> out(joints.size());
  // A single forward pass, so each parent must come before its children in joints; otherwise
  // out[j.parent] would still hold its default value.
  for (size_t i = 0; i < joints.size(); ++i) {
    const Joint& j = joints[i];
    if (j.parent < 0) {
      out[i] = Xform{p.rootTurn * p.local[i], j.pos + p.rootOffset};
    } else {
      // Joint positions are in model space, so the offset from the parent is their difference. A
      // parent at height 10 and a child at 14 give an offset of 4.
      V3 d = j.pos - joints[j.parent].pos;
      // shift may be shorter than the joint list; joints past its end get no extra offset. Root
      // joints use rootOffset instead.
      if (i < p.shift.size()) d += p.shift[i];
      Xform rel{Quat(), d};
      out[i] = out[j.parent].Then(rel).Then(Xform{p.local[i], V3()});
    }
  }
  return out;
}

std::vector<Bone> Skeleton::Bones() const {
  std::vector<Bone> b;
  // Bind rotations are identity, in line with Solve, where a joint with an identity local simply
  // keeps its parent's orientation.
  for (const Joint& j : joints) b.push_back(Bone{j.name, j.parent, Xform{Quat(), j.pos}});
  return b;
}

// ---- surfaces ------------------------------------------------------------

Mesh Tessellate(const ParamSurface& ps, int material) {
  Mesh m;
  // Finds the normal as the cross product of the two tangents. Differences are clamped to the 0 to
  // 1 domain, turning one-sided at its borders, and are left undivided because only the direction
  // is used.
  auto normalAt = [&](double s, double t) {
    const double h = 1e-4;
    for (int attempt = 0; attempt < 4; ++attempt) {
      double s0 = std::max(0.0, s - h), s1 = std::min(1.0, s + h);
      double t0 = std::max(0.0, t - h), t1 = std::min(1.0, t + h);
      V3 ds = ps.f(s1, t) - ps.f(s0, t), dt = ps.f(s, t1) - ps.f(s, t0);
      V3 n = Cross(ds, dt);
      if (Len(n) > 1e-14) return Norm(n);
      // s and t are by-value copies, so this moves only the place where the normal is measured and
      // not the vertex. Four failed attempts fall back to straight up.
      t = t + (t < 0.5 ? 1e-3 : -1e-3);  // pole: step off it
      s = s + (s < 0.5 ? 1e-3 : -1e-3);
    }
    return V3(0, 1, 0);
  };
  // Both ends are included, giving (n+1)*(m+1) vertices. A closed surface thus has duplicate
  // vertices along its seam, which lets their UVs differ. ps.n and ps.m must be at least 1.
  for (int j = 0; j <= ps.m; ++j) {
    for (int i = 0; i <= ps.n; ++i) {
      double s = double(i) / ps.n, t = double(j) / ps.m;
      Vertex v;
      v.pos = ps.f(s, t);
      v.normal = normalAt(s, t) * (ps.flip ? -1.0 : 1.0);
      v.u = ps.u0 + (ps.u1 - ps.u0) * s;
      v.v = ps.v0 + (ps.v1 - ps.v0) * t;
      m.verts.push_back(v);
    }
  }
  FaceGroup g{material, {}};
  int row = ps.n + 1;
  for (int j = 0; j < ps.m; ++j) {
    for (int i = 0; i < ps.n; ++i) {
      // Corners run round the cell. With n = 4, row is 5, and cell i = 2, j = 1 has a = 7, b = 8,
      // c = 13, d = 12.
      int a = j * row + i, b = a + 1, c = a + row + 1, d = a + row;
      // The winding is reversed together with the normal above, so face side and shading agree in
      // both cases.
      if (ps.flip) {
        g.tris.insert(g.tris.end(), {a, c, b, a, d, c});
      } else {
        g.tris.insert(g.tris.end(), {a, b, c, a, c, d});
      }
    }
  }
  m.groups.push_back(g);
  return m;
}

void FaceNormals(Mesh& m) {
  for (Vertex& v : m.verts) v.normal = V3();
  for (const FaceGroup& g : m.groups) {
    for (size_t i = 0; i + 2 < g.tris.size(); i += 3) {
      Vertex &a = m.verts[g.tris[i]], &b = m.verts[g.tris[i + 1]], &c = m.verts[g.tris[i + 2]];
      // Left unnormalised on purpose of weighting: its length is twice the triangle's area, so
      // larger faces pull the shared normal harder.
      V3 n = Cross(b.pos - a.pos, c.pos - a.pos);
      a.normal += n;
      b.normal += n;
      c.normal += n;
    }
  }
  for (Vertex& v : m.verts) v.normal = Norm(v.normal);
}

// ---- implicit surfaces ---------------------------------------------------

namespace {
double SMin(double a, double b, double k) {
  if (k <= 0) return std::min(a, b);
  // h falls from 1 where the inputs are equal to 0 where they differ by k or more, so the blend
  // stays local. With a = b = 1 and k = 0.4 the result is 0.9.
  double h = std::max(k - std::fabs(a - b), 0.0) / k;
  return std::min(a, b) - h * h * k * 0.25;
}
double SMax(double a, double b, double k) { return -SMin(-a, -b, k); }
}  // namespace

double Sdf::PrimDist(const Prim& pr, const V3& p0) const {
  if (pr.plane) return p0.y - pr.a.y;
  V3 p = p0;
  // Scales space about pr.a.x rather than the midpoint, so the second end of a cone is squashed
  // towards the first end's x.
  if (pr.squashX != 1) p.x = pr.a.x + (p.x - pr.a.x) / pr.squashX;
  if (pr.ellipsoid) {
    V3 q = Rotate(Conj(pr.turn), p - pr.a);
    V3 r = pr.radii;
    V3 a(q.x / r.x, q.y / r.y, q.z / r.z), b(q.x / (r.x * r.x), q.y / (r.y * r.y), q.z / (r.z * r.z));
    double k0 = Len(a), k1 = Len(b);
    // At the centre the estimate below would be 0/0, so the depth to the nearest surface is
    // returned directly.
    if (k1 < 1e-12) return -std::min(r.x, std::min(r.y, r.z));
    // An estimate for general ellipsoids, exact for spheres: radius 2 seen from 3 away gives k0 =
    // 1.5, k1 = 0.75 and a distance of 1.
    return k0 * (k0 - 1) / k1;
  }
  V3 ba = pr.b - pr.a, pa = p - pr.a;
  double l2 = Dot(ba, ba);
  // Position of the nearest axis point, clamped to the segment. Coincident ends give 0, which
  // leaves a sphere of radius ra.
  double h = l2 > 0 ? std::clamp(Dot(pa, ba) / l2, 0.0, 1.0) : 0.0;
  double d = Len(pa - ba * h) - (pr.ra + (pr.rb - pr.ra) * h);
  // Distances measured in the stretched space are too long along x, so they are scaled down to
  // avoid overestimating.
  return pr.squashX < 1 ? d * pr.squashX : d;
}

Sdf::Prim Sdf::Cone(V3 a, double ra, V3 b, double rb, int bone, double blend, int tag, double squash) {
  Prim p;
  p.a = a;
  p.b = b;
  p.ra = ra;
  p.rb = rb;
  p.bone = bone;
  p.blend = blend;
  p.tag = tag;
  p.squashX = squash;
  return p;
}

Sdf::Prim Sdf::Ellipsoid(V3 c, V3 r, int bone, double blend, Quat turn, int tag) {
  Prim p;
  p.ellipsoid = true;
  p.a = c;
  p.radii = r;
  p.turn = turn;
  p.bone = bone;
  p.blend = blend;
  p.tag = tag;
  return p;
}

double Sdf::Eval(const V3& p) const {
  // The sphere cache is rebuilt only when the number of primitives changes. Primitives should be
  // final before the first call, since editing one in place keeps its old sphere.
  if (bounds.size() != prims.size()) {
    bounds.clear();
    for (const Prim& pr : prims) {
      if (pr.plane || pr.subtract) {
        // A negative radius marks primitives that must always be evaluated: planes have no finite
        // sphere, and the skip test below is written for unions.
        bounds.push_back({V3(), -1});
      } else if (pr.ellipsoid) {
        bounds.push_back({pr.a, std::max(pr.radii.x, std::max(pr.radii.y, pr.radii.z))});
      } else {
        bounds.push_back({(pr.a + pr.b) * 0.5, Len(pr.b - pr.a) * 0.5 + std::max(pr.ra, pr.rb)});
      }
    }
  }
  // Starts as empty space. Order matters from here on: a subtracting primitive carves only what
  // earlier ones have built.
  double d = 1e9;
  for (size_t i = 0; i < prims.size(); ++i) {
    const Prim& pr = prims[i];
    if (bounds[i].second > 0) {
      // A primitive whose nearest possible point lies beyond the blend changes nothing.
      double lb = (Len(p - bounds[i].first) - bounds[i].second) * std::min(1.0, pr.squashX);
      // With d = 0.2 and blend 0.1, a lower bound of 0.5 is skipped, because SMin returns its
      // smaller argument once the two differ by the blend or more.
      if (lb > d + pr.blend + 1e-9) continue;
    }
    double e = PrimDist(pr, p);
    d = pr.subtract ? SMax(d, -e, pr.blend) : SMin(d, e, pr.blend);
  }
  return d;
}

V3 Sdf::Gradient(const V3& p, double h) const {
  // Central differences cost six evaluations. The result is not normalised, as its length is
  // needed for stepping onto the surface.
  return V3(Eval(p + V3(h, 0, 0)) - Eval(p - V3(h, 0, 0)), Eval(p + V3(0, h, 0)) - Eval(p - V3(0, h, 0)),
            Eval(p + V3(0, 0, h)) - Eval(p - V3(0, 0, h))) /
         (2 * h);
}

namespace {

// Quadric error metric edge-collapse decimation of a closed triangle mesh.
struct Decimator {
  std::vector<V3> P;
  std::vector<std::array<int, 3>> T;
  std::vector<char> triAlive, vertAlive;
  std::vector<std::vector<int>> vt;  // vertex -> triangles
  // Per-vertex symmetric 4x4 matrix stored as its 10 upper-triangle entries, row by row.
  std::vector<std::array<double, 10>> Q;
  // Version counter per vertex; a queued collapse is stale once either end's stamp has moved on.
  std::vector<int> stamp;

  static void AddPlane(std::array<double, 10>& q, const V3& n, double d, double w) {
    double a = n.x, b = n.y, c = n.z;
    double v[10] = {a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d};
    for (int i = 0; i < 10; ++i) q[i] += v[i] * w;
  }
  static double Err(const std::array<double, 10>& q, const V3& p) {
    double x = p.x, y = p.y, z = p.z;
    // Weighted sum of squared distances to the accumulated planes; off-diagonal terms count twice.
    // For the plane y = 2 and a point at y = 5 it gives 25 - 20 + 4 = 9.
    return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y + 2 * q[5] * y * z +
           2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
  }
  struct Cand {
    double cost;
    int u, v, su, sv;
    V3 pos;
    // Reversed because priority_queue pops its largest element, and the cheapest collapse is
    // wanted first.
    bool operator<(const Cand& o) const { return cost > o.cost; }
  };
  std::priority_queue<Cand> heap;

  void Push(int u, int v) {
    std::array<double, 10> q;
    for (int i = 0; i < 10; ++i) q[i] = Q[u][i] + Q[v][i];
    // Trying the ends and the midpoint avoids solving a linear system that is singular on flat
    // areas.
    V3 opts[3] = {P[u], P[v], (P[u] + P[v]) * 0.5};
    double best = 1e300;
    V3 bp;
    for (const V3& o : opts) {
      double e = Err(q, o);
      if (e < best) {
        best = e;
        bp = o;
      }
    }
    // Slight preference for short edges keeps the triangles even.
    double l = Len(P[u] - P[v]);
    heap.push({best + 1e-4 * l * l, u, v, stamp[u], stamp[v], bp});
  }

  std::set<int> Neigh(int u) const {
    std::set<int> s;
    for (int t : vt[u])
      if (triAlive[t])
        for (int k : T[t])
          if (k != u) s.insert(k);
    return s;
  }

  // Every rejection happens before the first write, so a false return leaves the mesh untouched.
  bool TryCollapse(const Cand& c) {
    int u = c.u, v = c.v;
    std::set<int> nu = Neigh(u), nv = Neigh(v);
    if (!nu.count(v)) return false;
    int common = 0;
    for (int k : nu)
      if (nv.count(k)) ++common;
    // On a closed surface the ends of an edge share exactly two neighbours. Any other number would
    // pinch the surface, and Run counts on two triangles vanishing per collapse.
    if (common != 2) return false;
    // Normal flips.
    for (int w : {u, v}) {
      for (int t : vt[w]) {
        if (!triAlive[t]) continue;
        const auto& tr = T[t];
        bool hasU = false, hasV = false;
        for (int k : tr) {
          hasU |= k == u;
          hasV |= k == v;
        }
        // Triangles on the edge itself disappear, so their shape after the move is irrelevant.
        if (hasU && hasV) continue;
        V3 a = P[tr[0]], b = P[tr[1]], cc = P[tr[2]];
        V3 n0 = Cross(b - a, cc - a);
        V3 q[3] = {a, b, cc};
        for (int k = 0; k < 3; ++k)
          if (tr[k] == w) q[k] = c.pos;
        V3 n1 = Cross(q[1] - q[0], q[2] - q[0]);
        double l0 = Len(n0), l1 = Len(n1);
        // Rejects faces that become degenerate or turn by more than about 72 degrees, whose cosine
        // is 0.3.
        if (l1 < 1e-12 || Dot(n0, n1) < 0.3 * l0 * l1) return false;
        // Avoid slivers.
        double e = std::max(Len(q[1] - q[0]), std::max(Len(q[2] - q[1]), Len(q[0] - q[2])));
        // l1 is longest edge times height, so this refuses triangles whose height is below 2% of
        // that edge: under 0.2 for an edge of 10.
        if (l1 < 0.02 * e * e) return false;
      }
    }
    P[u] = c.pos;
    for (int t : vt[v]) {
      if (!triAlive[t]) continue;
      auto& tr = T[t];
      bool hasU = tr[0] == u || tr[1] == u || tr[2] == u;
      if (hasU) {
        triAlive[t] = 0;
        continue;
      }
      for (int& k : tr)
        if (k == v) k = u;
      vt[u].push_back(t);
    }
    vertAlive[v] = 0;
    vt[v].clear();
    // Summing the quadrics lets the survivor remember the planes of everything merged into it.
    for (int i = 0; i < 10; ++i) Q[u][i] += Q[v][i];
    // Must precede the Push calls below, so that old candidates go stale while the new ones record
    // the current stamp.
    ++stamp[u];
    ++stamp[v];
    std::vector<int> keep;
    for (int t : vt[u])
      if (triAlive[t]) keep.push_back(t);
    vt[u] = keep;
    for (int k : Neigh(u)) Push(u, k);
    return true;
  }

  void Run(size_t target) {
    size_t n = P.size();
    triAlive.assign(T.size(), 1);
    vertAlive.assign(n, 1);
    vt.assign(n, {});
    Q.assign(n, {});
    stamp.assign(n, 0);
    for (size_t t = 0; t < T.size(); ++t) {
      for (int k : T[t]) vt[k].push_back(int(t));
      V3 a = P[T[t][0]], b = P[T[t][1]], c = P[T[t][2]];
      V3 nn = Cross(b - a, c - a);
      double area = Len(nn) * 0.5;
      if (area <= 0) continue;
      nn = nn / (2 * area);
      for (int k : T[t]) AddPlane(Q[k], nn, -Dot(nn, a), area);
    }
    for (size_t t = 0; t < T.size(); ++t)
      for (int k = 0; k < 3; ++k) {
        int a = T[t][k], b = T[t][(k + 1) % 3];
        // In a closed, consistently wound mesh the two faces on an edge traverse it in opposite
        // directions, so this queues it once. It needs its own loop because costs depend on
        // finished quadrics.
        if (a < b) Push(a, b);
      }
    size_t alive = T.size();
    while (alive > target && !heap.empty()) {
      Cand c = heap.top();
      heap.pop();
      // Outdated entries are discarded here instead of being searched for in the heap. If the heap
      // runs dry, the result stays above the target.
      if (!vertAlive[c.u] || !vertAlive[c.v] || stamp[c.u] != c.su || stamp[c.v] != c.sv) continue;
      if (TryCollapse(c)) alive -= 2;
    }
  }
};

}  // namespace

Mesh Polygonise(const Sdf& sdf, const V3& lo, const V3& hi, double cell, size_t targetTris) {
  return PolygoniseField([&sdf](const V3& p) { return sdf.Eval(p); }, lo, hi, cell, targetTris);
}

Mesh PolygoniseField(const std::function<double(const V3&)>& eval, const V3& lo, const V3& hi, double cell,
                     size_t targetTris) {
  struct FieldView {
    const std::function<double(const V3&)>& f;
    double Eval(const V3& p) const { return f(p); }
    V3 Gradient(const V3& p, double h) const {
      return V3(f(p + V3(h, 0, 0)) - f(p - V3(h, 0, 0)), f(p + V3(0, h, 0)) - f(p - V3(0, h, 0)),
                f(p + V3(0, 0, h)) - f(p - V3(0, 0, h))) /
             (2 * h);
    }
  } sdf{eval};
  // Counts samples, one more than cells: a span of 1 with cell 0.25 gives 5 samples.
  int nx = int(std::ceil((hi.x - lo.x) / cell)) + 1;
  int ny = int(std::ceil((hi.y - lo.y) / cell)) + 1;
  int nz = int(std::ceil((hi.z - lo.z) / cell)) + 1;
  auto idx = [&](int i, int j, int k) { return (size_t(k) * ny + j) * nx + i; };
  std::vector<float> f(size_t(nx) * ny * nz);
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) f[idx(i, j, k)] = float(sdf.Eval(lo + V3(i, j, k) * cell));
  auto pt = [&](int i, int j, int k) { return lo + V3(i, j, k) * cell; };
  std::vector<int> cellVert(size_t(nx) * ny * nz, -1);
  std::vector<V3> P;
  // Corner numbers use bit 0 for x, bit 1 for y and bit 2 for z, so each pair differs in one bit.
  // The rows of four follow x, y and z in turn.
  static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                   {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (int k = 0; k + 1 < nz; ++k)
    for (int j = 0; j + 1 < ny; ++j)
      for (int i = 0; i + 1 < nx; ++i) {
        float v[8];
        V3 c[8];
        int inside = 0;
        for (int q = 0; q < 8; ++q) {
          int a = i + (q & 1), b = j + ((q >> 1) & 1), d = k + ((q >> 2) & 1);
          v[q] = f[idx(a, b, d)];
          c[q] = pt(a, b, d);
          inside += v[q] < 0;
        }
        // One vertex is made per cell the surface passes through; cells wholly on one side keep
        // -1. A value of exactly zero counts as outside.
        if (inside == 0 || inside == 8) continue;
        V3 sum;
        int cnt = 0;
        for (auto& e : edges) {
          float a = v[e[0]], b = v[e[1]];
          if ((a < 0) == (b < 0)) continue;
          // Linear zero crossing: a = -1 and b = 3 give t = 0.25. The signs differ, so a - b
          // cannot be zero.
          double t = a / (a - b);
          sum += Lerp(c[e[0]], c[e[1]], t);
          ++cnt;
        }
        V3 p = sum / cnt;
        for (int it = 0; it < 3; ++it) {  // pull onto the surface
          double d = sdf.Eval(p);
          V3 g = sdf.Gradient(p, cell * 0.1);
          double g2 = Dot(g, g);
          if (g2 < 1e-12) break;
          // Newton step along the gradient, limited to one cell so that a weak gradient cannot
          // throw the vertex far away.
          V3 step = g * (d / g2);
          if (Len(step) > cell) step = Norm(step) * cell;
          p -= step;
        }
        cellVert[idx(i, j, k)] = int(P.size());
        P.push_back(p);
      }
  std::vector<std::array<int, 3>> T;
  auto quad = [&](int a, int b, int c, int d, const V3& outward) {
    if (a < 0 || b < 0 || c < 0 || d < 0) return;
    V3 n = Cross(P[b] - P[a], P[c] - P[a]) + Cross(P[c] - P[a], P[d] - P[a]);
    // Swapping b and d reverses the winding, so the face points from the negative side to the
    // positive side.
    if (Dot(n, outward) < 0) std::swap(b, d);
    // Splits along the shorter diagonal for better-shaped triangles.
    if (Len(P[a] - P[c]) < Len(P[b] - P[d])) {
      T.push_back({a, b, c});
      T.push_back({a, c, d});
    } else {
      T.push_back({a, b, d});
      T.push_back({b, c, d});
    }
  };
  // Starts at 1 because each quad reads cells at index minus one. The surface has to stay clear of
  // the grid's border, or the mesh is left open there.
  for (int k = 1; k + 1 < nz; ++k)
    for (int j = 1; j + 1 < ny; ++j)
      for (int i = 1; i + 1 < nx; ++i) {
        float f0 = f[idx(i, j, k)];
        // x edge (i,j,k)-(i+1,j,k): cells around it differ in j and k.
        float fx = f[idx(i + 1, j, k)], fy = f[idx(i, j + 1, k)], fz = f[idx(i, j, k + 1)];
        if ((f0 < 0) != (fx < 0))
          quad(cellVert[idx(i, j - 1, k - 1)], cellVert[idx(i, j, k - 1)], cellVert[idx(i, j, k)],
               cellVert[idx(i, j - 1, k)], V3(f0 < 0 ? 1 : -1, 0, 0));
        if ((f0 < 0) != (fy < 0))
          quad(cellVert[idx(i - 1, j, k - 1)], cellVert[idx(i, j, k - 1)], cellVert[idx(i, j, k)],
               cellVert[idx(i - 1, j, k)], V3(0, f0 < 0 ? 1 : -1, 0));
        if ((f0 < 0) != (fz < 0))
          quad(cellVert[idx(i - 1, j - 1, k)], cellVert[idx(i, j - 1, k)], cellVert[idx(i, j, k)],
               cellVert[idx(i - 1, j, k)], V3(0, 0, f0 < 0 ? 1 : -1));
      }
  Decimator dec;
  dec.P = P;
  dec.T = T;
  dec.Run(targetTris);
  Mesh m;
  std::vector<int> remap(dec.P.size(), -1);
  FaceGroup g{0, {}};
  for (size_t t = 0; t < dec.T.size(); ++t) {
    if (!dec.triAlive[t]) continue;
    for (int k : dec.T[t]) {
      // Vertices are renumbered on first use, which drops those removed by the decimator.
      if (remap[k] < 0) {
        remap[k] = int(m.verts.size());
        Vertex v;
        v.pos = dec.P[k];
        v.normal = Norm(sdf.Gradient(v.pos, cell * 0.25));
        m.verts.push_back(v);
      }
      g.tris.push_back(remap[k]);
    }
  }
  m.groups.push_back(g);
  return m;
}

void SkinFromSdf(Mesh& m, const Sdf& sdf, double sharp) {
  int maxBone = 0;
  for (const auto& p : sdf.prims) maxBone = std::max(maxBone, p.bone);
  std::vector<double> acc(maxBone + 1);
  std::vector<double> d(sdf.prims.size());
  for (Vertex& v : m.verts) {
    std::fill(acc.begin(), acc.end(), 0.0);
    double dmin = 1e9;
    for (size_t i = 0; i < sdf.prims.size(); ++i) {
      // Carving shapes and planes get a huge distance so they never attract weight.
      d[i] = (sdf.prims[i].subtract || sdf.prims[i].plane) ? 1e9 : sdf.PrimDist(sdf.prims[i], v.pos);
      dmin = std::min(dmin, d[i]);
    }
    // Influence decays with distance beyond the nearest primitive. Subtracting dmin makes the
    // largest term 1, so the sum cannot underflow to zero; primitives on the same bone add up.
    for (size_t i = 0; i < sdf.prims.size(); ++i)
      if (d[i] < 1e8) acc[sdf.prims[i].bone] += std::exp(-(d[i] - dmin) / sharp);
    std::vector<std::pair<int, double>> w;
    for (int b = 0; b <= maxBone; ++b)
      if (acc[b] > 0) w.push_back({b, acc[b]});
    // Ties go to the lower bone index, which keeps the output repeatable.
    std::sort(w.begin(), w.end(), [](auto& a, auto& b) { return a.second > b.second || (a.second == b.second && a.first < b.first); });
    if (w.size() > 3) w.resize(3);
    double s = 0;
    for (auto& x : w) s += x.second;
    std::vector<std::pair<int, double>> out;
    // Drops influences of 4% or less, then rescales to a sum of 1: 0.70, 0.27, 0.03 becomes about
    // 0.72 and 0.28. The largest of three is at least a third, so one always survives.
    for (auto& x : w)
      if (x.second / s > 0.04) out.push_back({x.first, x.second / s});
    s = 0;
    for (auto& x : out) s += x.second;
    for (auto& x : out) x.second /= s;
    v.weights = out;
  }
}

// ---- noise ---------------------------------------------------------------

double Hash3(int x, int y, int z, uint32_t seed) {
  // Unsigned arithmetic wraps by definition, so negative coordinates are fine. The result spans 0
  // to 1 with both ends reachable.
  uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ uint32_t(z) * 0xcb1ab31fu ^ seed * 0x9e3779b9u;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return (h & 0xFFFFFF) / double(0xFFFFFF);
}

namespace {
// Slope and curvature vanish at 0 and 1, which hides the lattice cell borders.
double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }
}  // namespace

double ValueNoise3(const V3& p, uint32_t seed) {
  // floor, not truncation, keeps cells even below zero: -0.25 lies in cell -1 at fraction 0.75.
  int x0 = int(std::floor(p.x)), y0 = int(std::floor(p.y)), z0 = int(std::floor(p.z));
  double fx = Fade(p.x - x0), fy = Fade(p.y - y0), fz = Fade(p.z - z0);
  double r = 0;
  for (int c = 0; c < 8; ++c) {
    int dx = c & 1, dy = (c >> 1) & 1, dz = (c >> 2) & 1;
    double w = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy) * (dz ? fz : 1 - fz);
    r += w * Hash3(x0 + dx, y0 + dy, z0 + dz, seed);
  }
  return r;
}

double Fbm3(const V3& p, int oct, uint32_t seed) {
  double s = 0, a = 0.5, n = 0;
  V3 q = p;
  for (int i = 0; i < oct; ++i) {
    s += a * ValueNoise3(q, seed + i * 17);
    n += a;
    a *= 0.5;
    q = q * 2.03;
  }
  // Dividing by the summed amplitudes keeps the result in 0 to 1 for any octave count from 1 up.
  return s / n;
}

double TileNoise2(double x, double y, int period, uint32_t seed) {
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  double fx = Fade(x - x0), fy = Fade(y - y0);
  auto h = [&](int a, int b) {
    // The % operator keeps the sign of its left operand, so -1 with period 8 gives -1, then 7
    // after the correction.
    a = ((a % period) + period) % period;
    b = ((b % period) + period) % period;
    return Hash3(a, b, 0, seed);
  };
  double a = h(x0, y0) * (1 - fx) + h(x0 + 1, y0) * fx;
  double b = h(x0, y0 + 1) * (1 - fx) + h(x0 + 1, y0 + 1) * fx;
  return a * (1 - fy) + b * fy;
}

double TileFbm2(double x, double y, int period, int oct, uint32_t seed) {
  double s = 0, a = 0.5, n = 0;
  for (int i = 0; i < oct; ++i) {
    s += a * TileNoise2(x, y, period, seed + i * 31);
    n += a;
    a *= 0.5;
    x *= 2;
    y *= 2;
    // Grows in step with the coordinates so each octave repeats over the original period; this is
    // why the factor is exactly 2 here.
    period *= 2;
  }
  return s / n;
}

Rgba Mix(const Rgba& a, const Rgba& b, double t) {
  t = Clamp01(t);
  auto m = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (y - x) * t)); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

Rgba Shade(const Rgba& c, double f) {
  // Clamped before narrowing: 200 at factor 1.5 is 300, which becomes 255 instead of wrapping to
  // 44. Alpha is kept.
  auto s = [f](uint8_t x) { return uint8_t(std::clamp(std::lround(x * f), 0L, 255L)); };
  return {s(c.r), s(c.g), s(c.b), c.a};
}

// ---- placement -----------------------------------------------------------

V3 Placement::ToWorld(const V3& m) const {
  V3 p = (m - boxCentre) * scale;
  return V3(p.x * c + p.z * s, p.y, -p.x * s + p.z * c) + position;
}

V3 Placement::ToModel(const V3& w) const {
  V3 p = w - position;
  // Undoes ToWorld in reverse order. It is an exact inverse, up to rounding, when c * c + s * s is
  // 1 and scale is not zero.
  return V3(p.x * c - p.z * s, p.y, p.x * s + p.z * c) / scale + boxCentre;
}

// Directions take neither the offset nor the scale, so their length is preserved under the same
// condition.
V3 Placement::DirToModel(const V3& d) const { return V3(d.x * c - d.z * s, d.y, d.x * s + d.z * c); }

}  // namespace model
}  // namespace media
