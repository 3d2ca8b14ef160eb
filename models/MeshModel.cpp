/*
 * Loads a skinned model from a file or memory block, poses it from keyframe clips, places it in
 * the world and draws it through Direct3D 8. LoadModel fills the materials, bones, meshes and
 * their buffers, then computes the bounds, the centring matrix and the world matrix in that order,
 * since each step reads the one before. The placement setters change one part of the transform and
 * rebuild the world matrix, which drawing, culling and the normal lines share. Moving the clip
 * time just marks the skin as stale; Render poses the bones and rewrites the vertex buffers once a
 * mesh passes the cull test.
 */
#include "MeshModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "MathHelpers.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "portable/ModelFile.h"

// Render tests mesh boxes against these planes while cullEnabled is 1, so they must describe the
// current view before it is called.
Plane FrustumPlanes[6];

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

D3DXVECTOR3 ToD3DX(const Float3& v) { return D3DXVECTOR3(v.x, v.y, v.z); }

// Reads a whole disk file into a malloc block, as the archive extractor hands
// out entries. Prints the reader's message and returns null when it cannot open.
uint8_t* ReadWholeFile(const char* fileName, uint32_t* size) {
  FILE* f = fileName ? std::fopen(fileName, "rb") : nullptr;
  if (!f) {
    std::fputs("Couldn't open the model file.\n", stderr);
    return nullptr;
  }
  std::fseek(f, 0, SEEK_END);
  const long length = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  // An empty file still asks for one byte, because malloc(0) may return null and the callers take
  // null as a failure to read. A failed ftell (-1) takes the same path, with a size of 0.
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(length > 0 ? size_t(length) : 1));
  size_t got = 0;
  if (bytes && length > 0) got = std::fread(bytes, 1, size_t(length), f);
  std::fclose(f);
  *size = uint32_t(got);
  return bytes;
}

// The eight corners of the box P = max, Q = min in the culling order.
void BoxCorners(const D3DXVECTOR3& p, const D3DXVECTOR3& q, D3DXVECTOR3 out[8]) {
  // Corner 0 is the maximum and corner 1 the minimum; 2 to 4 take one coordinate from the minimum
  // (x, y, z in turn), and 5 to 7 take two.
  out[0] = p;
  out[1] = q;
  out[2] = D3DXVECTOR3(q.x, p.y, p.z);
  out[3] = D3DXVECTOR3(p.x, q.y, p.z);
  out[4] = D3DXVECTOR3(p.x, p.y, q.z);
  out[5] = D3DXVECTOR3(p.x, q.y, q.z);
  out[6] = D3DXVECTOR3(q.x, p.y, q.z);
  out[7] = D3DXVECTOR3(q.x, q.y, p.z);
}

// An exact test against zero: SkinMesh uses a zero vector as its mark for "no bone moved this".
bool NonZero(const Float3& v) { return v.x != 0 || v.y != 0 || v.z != 0; }

}  // namespace

MeshModel::MeshModel()
    : position(0, 0, 0),
      eulerAngles(0, 0, 0),
      rotation(Identity()),
      centringScale(Identity()),
      world(Identity()),
      halfExtent(0, 0, 0),
      negHalfExtent(0, 0, 0),
      bboxMax(0, 0, 0),
      bboxMin(0, 0, 0),
      scale(1, 1, 1) {}

MeshModel::~MeshModel() = default;

// ---- loading ----

int MeshModel::LoadModel(const char* fileName, uint8_t* bytes, uint32_t size) {
  rotation = Identity();
  centringScale = Identity();
  world = Identity();
  boneCount = 0;
  // Twelve vertices: six for the three axis lines and six for their highlighted copies, as
  // FillAxesVertices lays them out. The buffer is requested before the file is read, so it does
  // not depend on the load succeeding.
  BufferStore.CreateVertices(axesVbId.id, kLitVertexFvf, 12);

  // A block passed in is owned by this method from here on: it is freed below whether or not it
  // parses, so it must come from malloc. With a null block the file name is read instead.
  if (!bytes) {
    bytes = ReadWholeFile(fileName, &size);
    if (!bytes) return E_FAIL;
  }
  ModelFileData file;
  const bool ok = ReadModelFile(bytes, size, &file);
  std::free(bytes);
  if (!ok) return E_FAIL;

  materialCount = file.materialCount;
  for (const MaterialRecord& r : file.materials) {
    ModelMaterial m;
    m.material.Diffuse = {r.diffuse[0], r.diffuse[1], r.diffuse[2], 1};
    m.material.Ambient = {r.ambient[0], r.ambient[1], r.ambient[2], 1};
    m.material.Specular = {r.specular[0], r.specular[1], r.specular[2], 1};
    // Emission and specular power are fixed here rather than taken from the material record.
    m.material.Emissive = {0, 0, 0, 0};
    m.material.Power = 50.0f;
    m.wrapU = r.wrapU;
    m.wrapV = r.wrapV;
    CopyBounded(m.texture0.fileName, sizeof m.texture0.fileName, r.texture0);
    CopyBounded(m.texture0.folder, sizeof m.texture0.folder, "Texture\\");
    CopyBounded(m.texture1.fileName, sizeof m.texture1.fileName, r.texture1);
    CopyBounded(m.texture1.folder, sizeof m.texture1.folder, "Texture\\");
    materials.push_back(m);
  }
  boneCount = int(file.bones.size());
  for (const BoneRecord& r : file.bones) {
    ModelBone b;
    // Copies the full size of the destination, so the record's name field must be at least as
    // long.
    std::memcpy(b.name, r.name, sizeof b.name);
    b.parent = r.parent;
    // Bones stay at identity until SampleBones writes a pose from a clip.
    b.transform = Identity();
    bones.push_back(b);
  }
  meshCount = int(file.meshes.size());
  for (ModelMesh& mesh : file.meshes) {
    // A mesh without render vertices gets no buffers but is still stored below, so that meshCount
    // matches the vector's size. The drawing and skinning loops skip it.
    if (mesh.renderVertexCount > 0) {
      BufferStore.CreateVertices(mesh.vbId, kModelVertexFvf, mesh.renderVertexCount);
      if (void* p = BufferStore.LockVertices(mesh.vbId)) {
        WriteRenderVertices(mesh, static_cast<ModelVertex*>(p));
        BufferStore.UnlockVertices(mesh.vbId);
      }
      for (FaceGroup& g : mesh.faceGroups) {
        // The id is written through the reference into the mesh's own group, so it travels along
        // when the mesh is moved into the list. Three indices per triangle: 12 faces need 36.
        g.ibId = BufferStore.CreateIndices(3 * g.faceCount).id;
        if (WORD* p = BufferStore.LockIndices(g.ibId)) {
          WriteGroupIndices(mesh, g, p);
          BufferStore.UnlockIndices(g.ibId);
        }
      }
    }
    meshes.push_back(std::move(mesh));
  }
  // The order matters: centring needs the box, and the world matrix needs the centring.
  ComputeBounds();
  RebuildCentringScale();
  RebuildWorld();
  return 0;
}

// Empties the meshes, materials and clips and puts the flags back to 1. The scale is kept, so a
// model loaded afterwards is drawn with it. The world matrix is not rebuilt here; LoadModel or any
// placement setter does that.
void MeshModel::Reset() {
  meshes.clear();
  meshCount = 0;
  materials.clear();
  clips.clear();
  clipCount = 0;
  currentClip = 0;
  useMaterials = 1;
  dynamicCull = 1;
  cullEnabled = 1;
  cullBoxes = nullptr;
  position = D3DXVECTOR3(0, 0, 0);
  eulerAngles = D3DXVECTOR3(0, 0, 0);
}

// Render checks material indices against the list's size, so after this call groups with a
// material draw with whatever texture is already on stage 0.
void MeshModel::ClearMaterials() { materials.clear(); }

// ---- clips ----

int MeshModel::LoadAnimation(const char* fileName, uint8_t* bytes, uint32_t size) {
  // Owns and frees the block just as LoadModel does.
  if (!bytes) {
    bytes = ReadWholeFile(fileName, &size);
    if (!bytes) return E_FAIL;
  }
  AnimationClip clip;
  // The reader is given the bone count, so the model has to be loaded before its clips.
  const bool ok = ReadClipFile(bytes, size, boneCount, &clip);
  std::free(bytes);
  if (!ok) return E_FAIL;
  clips.push_back(std::move(clip));
  clipCount += 1;
  // The new clip goes to the end of the list and the selection does not change, but the selected
  // clip starts again from 0.
  animTime = 0;
  return 0;
}

// An index outside the list is ignored. Choosing the clip that is already current still restarts
// it. The skin is not marked stale here, so the new pose shows after the next AdvanceAnim or
// SetAnimTime.
void MeshModel::SelectClip(int index) {
  if (index < 0 || index >= clipCount) return;
  currentClip = index;
  animTime = 0;
}

void MeshModel::SetAnimTime(float ms) {
  animTime = ms;
  // A zero step reuses the wrapping and the stale mark. Without bones or clips the time is stored
  // as given.
  AdvanceAnim(0);
}

void MeshModel::AdvanceAnim(float ms) {
  if (boneCount == 0 || clipCount == 0) return;
  animTime += ms;
  // With a duration of 1000, a time of 2500 is wrapped by the loop to 500. A time of 5000300
  // exceeds 4096 durations, so fmod gives 300, one duration is added to make 1300, and the loop
  // leaves 300. Adding the duration keeps exact multiples at 1000, where plain subtraction would
  // also stop.
  const float duration = ClipDuration();  // > 0: the reader refuses other clips
  // An infinite time would never leave the loop below, and a NaN would slip past it into the key
  // search.
  if (!std::isfinite(animTime)) animTime = 0;
  // A time many clip lengths ahead is brought near the clip first; the loop
  // then wraps it as the subtraction always did (a time equal to the
  // duration stays).
  if (animTime > duration * 4096) animTime = std::fmod(animTime, duration) + duration;
  while (duration < animTime) animTime -= duration;
  skinDirty = 1;
}

float MeshModel::ClipDuration() { return clipCount ? float(clips[size_t(currentClip)].duration) : 0; }
float MeshModel::ClipKeyStep() { return clipCount ? float(clips[size_t(currentClip)].keyStep) : 0; }

float MeshModel::ClipDurationAt(int index) {
  return index >= 0 && index <= clipCount - 1 ? float(clips[size_t(index)].duration) : 0;
}

float MeshModel::ClipKeyStepAt(int index) {
  return index >= 0 && index <= clipCount - 1 ? float(clips[size_t(index)].keyStep) : 0;
}

void MeshModel::SampleBones() {
  // Each bone's matrix comes straight from its own track. The parent's transform is not multiplied
  // in, so the keys act as model-space transforms.
  if (clipCount == 0) return;
  const AnimationClip& clip = clips[size_t(currentClip)];
  for (int i = 0; i < boneCount && size_t(i) < clip.tracks.size(); ++i) {
    const BoneTrack& track = clip.tracks[size_t(i)];
    int k;
    float t;
    // Gives the key before the time and the fraction towards the next. Key k + 1 is read below, so
    // k must never be the last key, and the rotation and position lists must run in step because
    // both use the same k.
    FindKeyPair(track, animTime, clip.keyStep, &k, &t);
    const Float4& a = track.rotations[size_t(k)].rotation;
    const Float4& b = track.rotations[size_t(k) + 1].rotation;
    const D3DXQUATERNION qa(a.x, a.y, a.z, a.w), qb(b.x, b.y, b.z, b.w);
    D3DXQUATERNION q;
    D3DXQuaternionSlerp(&q, &qa, &qb, t);
    D3DXMATRIX& m = bones[size_t(i)].transform;
    D3DXMatrixRotationQuaternion(&m, &q);
    const PositionKey& p0 = track.positions[size_t(k)];
    const PositionKey& p1 = track.positions[size_t(k) + 1];
    // Must follow the rotation call, which writes the whole matrix including this row. A bone
    // moving in x from 10 to 20 with t = 0.25 gets 12.5.
    m._41 = (p1.x - p0.x) * t + p0.x;
    m._42 = (p1.y - p0.y) * t + p0.y;
    m._43 = (p1.z - p0.z) * t + p0.z;
  }
}

// Writes the posed positions and normals into the locked buffer. The records are walked vertex by
// vertex and key by key, so this order must match the one WriteRenderVertices used at load.
void MeshModel::SkinMesh(ModelMesh& mesh, ModelVertex* records) {
  int r = 0;
  for (MeshVertex& v : mesh.vertices) {
    D3DXVECTOR3 p(0, 0, 0);
    for (const BoneWeight& w : v.weights) {
      const D3DXVECTOR3 o = ToD3DX(w.offset);
      D3DXVECTOR3 moved;
      D3DXVec3TransformCoord(&moved, &o, &bones[size_t(w.bone)].transform);
      // Weighted sum over the bones: x positions 4 and 8 with weights 0.75 and 0.25 give 3 + 2 =
      // 5. The weights are not normalised here, so they should add up to 1.
      p += moved * w.weight;
    }
    for (VertexNormal& n : v.normals) {
      // Cleared first, so that a normal without weights reads as zero below and its loaded value
      // is left in the buffer.
      n.skinned = Float3{};
      if (!n.weights.empty()) {
        // The normal follows its first bone alone, without the weight.
        const D3DXVECTOR3 o = ToD3DX(n.weights[0].offset);
        D3DXVECTOR3 s;
        // Applies the rotation part without the translation, as suits a direction.
        D3DXVec3TransformNormal(&s, &o, &bones[size_t(n.weights[0].bone)].transform);
        n.skinned = Float3{s.x, s.y, s.z};
      }
      // (-1, 0, 0) x skinned
      n.crossVector = Float3{0, n.skinned.z, -n.skinned.y};
    }
    const Float3 skinnedPosition{p.x, p.y, p.z};
    for (const RenderVertexKey& key : v.renderKeys) {
      ModelVertex& out = records[r++];
      // Unweighted positions and normals keep what the load wrote.
      if (NonZero(skinnedPosition)) out.position = skinnedPosition;
      // One position may be emitted several times with different normals; the key says which
      // normal this copy uses.
      const VertexNormal& n = v.normals[size_t(key.normalIndex)];
      if (NonZero(n.skinned)) {
        out.normal = n.skinned;
        out.crossVector = n.crossVector;
      }
    }
  }
}

void MeshModel::UpdateSkin() {
  // The bones are sampled once, then every mesh with vertices is skinned, including those out of
  // view, so that one flag can stand for the whole model.
  SampleBones();
  for (int j = 0; j < meshCount; ++j) {
    ModelMesh& mesh = meshes[size_t(j)];
    if (mesh.vertices.empty() || mesh.renderVertexCount == 0) continue;
    // SkinMesh leaves unweighted records untouched, so the lock has to hand back the buffer's
    // earlier contents.
    void* p = BufferStore.LockVertices(mesh.vbId);
    if (!p) continue;
    SkinMesh(mesh, static_cast<ModelVertex*>(p));
    BufferStore.UnlockVertices(mesh.vbId);
  }
  skinDirty = 0;
}

// ---- placement and bounds ----

void MeshModel::ComputeBounds() {
  // The box is built from the positions as loaded, not the skinned ones, so it does not follow the
  // animation. Without any vertices the previous bounds stay.
  if (meshCount == 0) return;
  int first = 0;
  while (first < meshCount && meshes[size_t(first)].vertices.empty()) ++first;
  if (first == meshCount) return;
  // Starting from a real vertex rather than zero keeps the origin out of the box of a model that
  // lies away from it.
  bboxMax = bboxMin = ToD3DX(meshes[size_t(first)].vertices[0].position);
  for (int i = first; i < meshCount; ++i) {
    ModelMesh& m = meshes[size_t(i)];
    if (m.vertices.empty()) continue;
    m.boxMax = m.boxMin = m.vertices[0].position;
    for (const MeshVertex& v : m.vertices) {
      m.boxMax.x = std::max(m.boxMax.x, v.position.x);
      m.boxMax.y = std::max(m.boxMax.y, v.position.y);
      m.boxMax.z = std::max(m.boxMax.z, v.position.z);
      m.boxMin.x = std::min(m.boxMin.x, v.position.x);
      m.boxMin.y = std::min(m.boxMin.y, v.position.y);
      m.boxMin.z = std::min(m.boxMin.z, v.position.z);
    }
    bboxMax.x = std::max(bboxMax.x, m.boxMax.x);
    bboxMax.y = std::max(bboxMax.y, m.boxMax.y);
    bboxMax.z = std::max(bboxMax.z, m.boxMax.z);
    bboxMin.x = std::min(bboxMin.x, m.boxMin.x);
    bboxMin.y = std::min(bboxMin.y, m.boxMin.y);
    bboxMin.z = std::min(bboxMin.z, m.boxMin.z);
    const D3DXVECTOR3 mx = ToD3DX(m.boxMax), mn = ToD3DX(m.boxMin);
    // The midpoint: a minimum of 2 and a maximum of 10 give 4 + 2 = 6.
    const D3DXVECTOR3 c = (mx - mn) / 2 + mn;
    m.centre = Float3{c.x, c.y, c.z};
    const D3DXVECTOR3 r = mx - c;
    // Distance from the centre to a corner, so the sphere encloses the box: half sizes 3, 4 and 0
    // give 5.
    m.boundRadius = VectorLength(&r);
  }
}

void MeshModel::RebuildCentringScale() {
  // Scales the model and moves its box centre to the origin. For x from 2 to 6 with scale 3, the
  // centre 4 gives a shift of -12, so the ends land at -6 and 6, and the half extent is 2 * 3 = 6.
  centringScale._11 = scale.x;
  centringScale._22 = scale.y;
  centringScale._33 = scale.z;
  centringScale._41 = -((bboxMax.x - bboxMin.x) / 2 + bboxMin.x) * scale.x;
  centringScale._42 = -((bboxMax.y - bboxMin.y) / 2 + bboxMin.y) * scale.y;
  centringScale._43 = -((bboxMax.z - bboxMin.z) / 2 + bboxMin.z) * scale.z;
  const D3DXVECTOR3 h = (bboxMax - bboxMin) / 2;
  halfExtent = D3DXVECTOR3(h.x * scale.x, h.y * scale.y, h.z * scale.z);
  negHalfExtent = -halfExtent;
  // The ratio of the scaled to the unscaled diagonal, one number even for uneven scales.
  // FillAxesVertices sizes the axes with it.
  effectiveScale = VectorLength(&halfExtent) / VectorLength(&h);
}

void MeshModel::RebuildWorld() {
  // Centring comes before rotation, so the model turns about its box centre. The position is added
  // last and is neither scaled nor rotated: it is the point where that centre lands.
  MatrixMultiply(&world, &centringScale, &rotation);
  world._41 += position.x;
  world._42 += position.y;
  world._43 += position.z;
}

void MeshModel::SetScale(float x, float y, float z) {
  scale = D3DXVECTOR3(x, y, z);
  RebuildCentringScale();
  RebuildWorld();
}

namespace {
// s = size / extent; false when the extent gives no finite scale.
bool FitScale(float size, float extent, float* s) {
  // A flat model has no extent on one axis. A very small extent can still overflow to infinity,
  // which the last test refuses. The output may then already be written, so callers must ignore it
  // on false.
  if (extent == 0) return false;
  *s = size / extent;
  return std::isfinite(*s);
}
}  // namespace

// Scales evenly so that the box is this wide. The unscaled box is measured, so repeated calls do
// not compound: a width of 4 fitted to 10 gives 2.5, and a height of 2 becomes 5. When no scale
// fits, the current x scale is kept and returned.
float MeshModel::FitWidth(float size) {
  float s;
  if (!FitScale(size, bboxMax.x - bboxMin.x, &s)) return scale.x;
  SetScale(s, s, s);
  return s;
}

float MeshModel::FitHeight(float size) {
  float s;
  if (!FitScale(size, bboxMax.y - bboxMin.y, &s)) return scale.y;
  SetScale(s, s, s);
  return s;
}

float MeshModel::FitDepth(float size) {
  float s;
  if (!FitScale(size, bboxMax.z - bboxMin.z, &s)) return scale.z;
  SetScale(s, s, s);
  return s;
}

void MeshModel::SetRotationMatrix(D3DXMATRIX m) {
  rotation = m;
  // Position is kept separately and added by RebuildWorld; a translation left in here would shift
  // the model as well.
  rotation._41 = rotation._42 = rotation._43 = 0;
  RebuildWorld();
}

void MeshModel::SetPosition(float x, float y, float z) {
  position = D3DXVECTOR3(x, y, z);
  RebuildWorld();
}

void MeshModel::Translate(float dx, float dy, float dz) {
  position += D3DXVECTOR3(dx, dy, dz);
  RebuildWorld();
}

void MeshModel::RotateX(float degrees) {
  D3DXMATRIX r;
  D3DXMatrixRotationX(&r, degrees * kDegreesToRadians);
  // The new turn goes on the right of the rotation so far, so it is about the world's axis, not
  // the model's own. The stored Euler angles are not updated, and a later SetEulerAngles replaces
  // turns made this way. The output is also an input, which MatrixMultiply has to allow.
  MatrixMultiply(&rotation, &rotation, &r);
  RebuildWorld();
}

void MeshModel::RotateY(float degrees) {
  D3DXMATRIX r;
  D3DXMatrixRotationY(&r, degrees * kDegreesToRadians);
  MatrixMultiply(&rotation, &rotation, &r);
  RebuildWorld();
}

void MeshModel::RotateZ(float degrees) {
  D3DXMATRIX r;
  D3DXMatrixRotationZ(&r, degrees * kDegreesToRadians);
  MatrixMultiply(&rotation, &rotation, &r);
  RebuildWorld();
}

void MeshModel::SetEulerAngles(float x, float y, float z) {
  eulerAngles = D3DXVECTOR3(x, y, z);
  RebuildRotationFromEuler();
  RebuildWorld();
}

void MeshModel::RebuildRotationFromEuler() {
  // The axis matrices with their sine terms mirrored against the Direct3D ones.
  const float ax = eulerAngles.x * kDegreesToRadians, ay = eulerAngles.y * kDegreesToRadians,
              az = eulerAngles.z * kDegreesToRadians;
  const float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
              sz = std::sin(az);
  // With x at 90 degrees this sends (0, 1, 0) to (0, 0, -1), while RotateX(90) sends it to (0, 0,
  // 1): equal angles turn opposite ways in the two interfaces.
  const D3DXMATRIX ex(1, 0, 0, 0, 0, cx, -sx, 0, 0, sx, cx, 0, 0, 0, 0, 1);
  const D3DXMATRIX ey(cy, 0, sy, 0, 0, 1, 0, 0, -sy, 0, cy, 0, 0, 0, 0, 1);
  const D3DXMATRIX ez(cz, -sz, 0, 0, sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  // The factors are listed from left to right, so order 2 multiplies y, then x, then z. An order
  // above 5 leaves the previous rotation in place.
  const D3DXMATRIX* order[6][3] = {{&ex, &ey, &ez}, {&ex, &ez, &ey}, {&ey, &ex, &ez},
                                   {&ey, &ez, &ex}, {&ez, &ex, &ey}, {&ez, &ey, &ex}};
  if (rotationOrder > 5) return;
  D3DXMATRIX r;
  MatrixMultiply(&r, order[rotationOrder][0], order[rotationOrder][1]);
  MatrixMultiply(&rotation, &r, order[rotationOrder][2]);
}

// ---- drawing ----

void MeshModel::MeshWorldCorners(const ModelMesh& mesh, D3DXVECTOR3 out[8]) const {
  // Carries the box corners through the world matrix and returns the upright box around them. A
  // turned box grows: a cube of side 2 turned 45 degrees about y becomes about 2.83 wide. Culling
  // may thus keep a mesh just out of view, but the growth never drops a visible one.
  D3DXVECTOR3 corners[8];
  BoxCorners(ToD3DX(mesh.boxMax), ToD3DX(mesh.boxMin), corners);
  D3DXVECTOR3 p, q;
  for (int i = 0; i < 8; ++i) {
    const D3DXVECTOR3& c = corners[i];
    const D3DXVECTOR3 t(c.x * world._11 + c.y * world._21 + c.z * world._31 + world._41,
                        c.x * world._12 + c.y * world._22 + c.z * world._32 + world._42,
                        c.x * world._13 + c.y * world._23 + c.z * world._33 + world._43);
    if (i == 0) {
      p = q = t;
      continue;
    }
    p.x = std::max(p.x, t.x);
    p.y = std::max(p.y, t.y);
    p.z = std::max(p.z, t.z);
    q.x = std::min(q.x, t.x);
    q.y = std::min(q.y, t.y);
    q.z = std::min(q.z, t.z);
  }
  BoxCorners(p, q, out);
}

void MeshModel::GetWorldBoxCorners(D3DXVECTOR3* out) {
  // The caller provides room for 8 * meshCount corners; mesh i starts at 8 * i. Meshes without
  // vertices take up their eight places too.
  for (int i = 0; i < meshCount; ++i) MeshWorldCorners(meshes[size_t(i)], out + 8 * i);
}

void MeshModel::Render(IDirect3DDevice8* device) {
  D3DXMATRIX saved;
  device->GetTransform(D3DTS_WORLD, &saved);
  device->SetTransform(D3DTS_WORLD, &world);
  trianglesDrawn = 0;
  bool anyBound = false;  // the last bound material: none yet, not even -1
  int lastMaterial = -1;

  // Pass 0 draws the groups without alpha and pass 1 those with it, so that transparent faces
  // blend over the opaque ones already drawn.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) {
      if (translucent == 1) device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    } else if (translucent == 1) {
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      device->SetRenderState(D3DRS_ALPHAREF, DWORD(alphaRef));
    } else {
      // Alpha here is the texture's times the diffuse colour's. The translucent branch above
      // leaves the stage as the caller set it.
      device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
      device->SetRenderState(D3DRS_ALPHAREF, DWORD(alphaRef));
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }

    for (int j = 0; j < meshCount; ++j) {
      ModelMesh& mesh = meshes[size_t(j)];
      if (mesh.vertices.empty() || mesh.renderVertexCount == 0) continue;
      // Culled in each pass, with the mesh box carried through world.
      if (cullEnabled == 1) {
        D3DXVECTOR3 corners[8];
        MeshWorldCorners(mesh, corners);
        if (!BoxInFrustum(corners, FrustumPlanes)) continue;
      }
      // Comes after the cull test, so a model wholly out of view costs no skinning. The first
      // visible mesh updates them all and clears the flag for the rest.
      if (skinDirty == 1) UpdateSkin();
      // A mesh or group whose buffer was never created is not drawn.
      if (FAILED(BufferStore.BindVertices(0, mesh.vbId))) continue;
      if (vertexShader != 0) device->SetVertexShader(vertexShader);

      for (const FaceGroup& g : mesh.faceGroups) {
        if (g.faceCount <= 0 || g.hasAlpha != pass) continue;
        if (FAILED(BufferStore.BindIndices(g.ibId))) continue;
        // The counter has 16 bits and wraps: 65530 plus 10 gives 4.
        trianglesDrawn = uint16_t(trianglesDrawn + g.faceCount);
        // The texture is set just when the material changes, and the last one is remembered across
        // meshes and both passes. Since -1 is itself a valid material ("no texture"), anyBound is
        // needed to make a first group with -1 clear the caller's texture.
        if (useMaterials == 1 && (!anyBound || g.materialIndex != lastMaterial)) {
          if (g.materialIndex == -1) {
            device->SetTexture(0, nullptr);
          } else if (size_t(g.materialIndex) < materials.size()) {
            const ModelMaterial& m = materials[size_t(g.materialIndex)];
            TextureStore.Bind(0, m.texture0);
            device->SetTextureStageState(0, D3DTSS_ADDRESSU, m.wrapU ? D3DTADDRESS_WRAP : D3DTADDRESS_MIRROR);
            device->SetTextureStageState(0, D3DTSS_ADDRESSV, m.wrapV ? D3DTADDRESS_WRAP : D3DTADDRESS_MIRROR);
          }
          anyBound = true;
          lastMaterial = g.materialIndex;
        }
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, UINT(mesh.renderVertexCount), 0, UINT(g.faceCount));
      }
    }

    if (pass == 0) {
      if (translucent == 1) device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    } else {
      // These are fixed values, not the caller's earlier ones. The destination blend is left at
      // ONE, so later blended drawing must set its own factor.
      device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    }
  }

  device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
  device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  device->SetTransform(D3DTS_WORLD, &saved);

  if (showAxes == 1) {
    // The axis vertices already include the position, so they are drawn after the model's world
    // matrix has been taken off again.
    FillAxesVertices();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Without the depth test the axes show through the model.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    DWORD fog = FALSE;
    device->GetRenderState(D3DRS_FOGENABLE, &fog);
    if (fog == TRUE) device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetTexture(0, nullptr);
    if (SUCCEEDED(BufferStore.BindVertices(0, axesVbId.id))) {
      device->DrawPrimitive(D3DPT_LINELIST, 0, 3);
      // Redraws one axis over the plain lines from the highlighted copies. The buffer holds x, z,
      // y in that order, so axis 2 starts at vertex 10 and axis 3 at vertex 8.
      if (highlightedAxis == 1) device->DrawPrimitive(D3DPT_LINELIST, 6, 1);
      if (highlightedAxis == 2) device->DrawPrimitive(D3DPT_LINELIST, 10, 1);
      if (highlightedAxis == 3) device->DrawPrimitive(D3DPT_LINELIST, 8, 1);
    }
    if (fog == TRUE) device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
  }
}

void MeshModel::FillAxesVertices() {
  const D3DXVECTOR3 diagonal = bboxMax - bboxMin;
  // A quarter of the scaled box diagonal: a diagonal of 40 at scale 2 gives axes 20 long.
  const float l = VectorLength(&diagonal) * effectiveScale / 4;
  LitVertex* v = static_cast<LitVertex*>(BufferStore.LockVertices(axesVbId.id));
  if (!v) return;
  const D3DXVECTOR3 ends[6] = {{l, 0, 0}, {0, 0, 0}, {0, 0, l}, {0, 0, 0}, {0, l, 0}, {0, 0, 0}};
  const DWORD colours[6] = {0xFF00FFFF, 0xFF00FFFF, 0xFFFFFF00, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFFFF};
  for (int i = 0; i < 6; ++i) {
    // Only the position is applied, not the rotation, so the axes stay parallel to the world's
    // when the model turns.
    const D3DXVECTOR3 p = ends[i] + position;
    v[i].x = p.x;
    v[i].y = p.y;
    v[i].z = p.z;
    v[i].colour = colours[i];
    v[i + 6] = v[i];
    v[i + 6].colour = 0xFFFF00FF;
  }
  BufferStore.UnlockVertices(axesVbId.id);
}

void MeshModel::BuildNormalLines() {
  normalLineCount = 0;
  // One line per render vertex. The loop below writes a pair for each render key, so the keys of a
  // mesh must not outnumber its renderVertexCount or the buffer would overrun.
  for (const ModelMesh& m : meshes) normalLineCount += m.renderVertexCount;
  if (normalLineCount == 0) return;
  normalLinesVbId.id = -1;
  BufferStore.CreateVertices(normalLinesVbId.id, kLitVertexFvf, 2 * normalLineCount);
  LitVertex* out = static_cast<LitVertex*>(BufferStore.LockVertices(normalLinesVbId.id));
  if (!out) return;
  for (const ModelMesh& m : meshes) {
    for (const MeshVertex& v : m.vertices) {
      for (const RenderVertexKey& key : v.renderKeys) {
        const D3DXVECTOR3 p = ToD3DX(v.position);
        // Twenty model units along the loaded normal, from yellow at the surface to black at the
        // tip. The unskinned data is used, so the lines show the model's loaded pose.
        const D3DXVECTOR3 tip = p + ToD3DX(v.normals[size_t(key.normalIndex)].normal) * 20;
        out[0] = LitVertex();
        out[0].x = p.x, out[0].y = p.y, out[0].z = p.z, out[0].colour = 0xFFFFFF00;
        out[1] = LitVertex();
        out[1].x = tip.x, out[1].y = tip.y, out[1].z = tip.z, out[1].colour = 0xFF000000;
        out += 2;
      }
    }
  }
  BufferStore.UnlockVertices(normalLinesVbId.id);
}

void MeshModel::DrawNormalLines(IDirect3DDevice8* device) {
  // The count is set by BuildNormalLines, which has to run first.
  if (normalLineCount == 0) return;
  D3DXMATRIX saved;
  device->GetTransform(D3DTS_WORLD, &saved);
  // The lines were stored in model space, so they need the same world matrix as the meshes.
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetTexture(0, nullptr);
  if (SUCCEEDED(BufferStore.BindVertices(0, normalLinesVbId.id)))
    device->DrawPrimitive(D3DPT_LINELIST, 0, UINT(normalLineCount));
  // Depth testing and lighting are switched on regardless of how the caller had them; just the
  // world matrix is put back.
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetTransform(D3DTS_WORLD, &saved);
}

void MeshModel::CreateDeviceObjects(IDirect3DDevice8*) {}
void MeshModel::RestoreDeviceObjects() {}
void MeshModel::ReleaseDeviceObjects() {}
