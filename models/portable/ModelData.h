// Records of a model and its animation clips as the ".emd" and ".esa" readers
// build them. Plain data, no Windows headers: the readers, the corner
// de-duplication and the vertex and index writers build natively too.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Three floats, laid out as D3DXVECTOR3.
struct Float3 {
  float x = 0, y = 0, z = 0;
};

// Four floats x, y, z, w (scalar last), laid out as D3DXQUATERNION.
struct Float4 {
  float x = 0, y = 0, z = 0, w = 0;
};

using IndexTriple = std::array<int, 3>;

// One bone's influence: for a position weight the point in bone space, for a
// normal weight the normal in bone space.
struct BoneWeight {
  int bone = 0;
  float weight = 0;
  Float3 offset;
};

struct VertexNormal {
  Float3 normal;       // from the file
  Float3 skinned;      // after skinning
  Float3 crossVector;  // (-1, 0, 0) x skinned, written by the skinning
  std::vector<BoneWeight> weights;
};

struct TexCoord {
  float u = 0, v = 0;
};

// One distinct corner combination of a source vertex: one render vertex.
struct RenderVertexKey {
  int normalIndex = 0;
  int uv0Index = -1;
  int uv1Index = -1;
};

struct MeshVertex {
  Float3 position;
  std::vector<BoneWeight> weights;
  std::vector<VertexNormal> normals;
  std::vector<std::vector<TexCoord>> uvSets;
  std::vector<RenderVertexKey> renderKeys;
};

// The triangles of one material.
struct FaceGroup {
  int faceCount = 0;
  std::vector<IndexTriple> vertexIndices;
  std::vector<IndexTriple> normalIndices;
  std::vector<std::vector<IndexTriple>> uvIndices;  // per channel
  int ibId = -1;                                    // index buffer id, -1 none
  std::vector<IndexTriple> renderIndices;           // into the corner vertex's renderKeys
  uint8_t hasAlpha = 0;
  int materialIndex = -1;
};

struct ModelMesh {
  char name[64] = {};
  std::vector<MeshVertex> vertices;
  std::vector<FaceGroup> faceGroups;
  int renderVertexCount = 0;
  std::vector<int> vertexBase;  // per source vertex: its first render vertex
  int vbId = -1;                // vertex buffer id, -1 when the mesh has none
  float boundRadius = 0;
  Float3 boxMax;
  Float3 boxMin;
  Float3 centre;
};

// A material as the file gives it; the model turns it into its ModelMaterial.
struct MaterialRecord {
  float ambient[3] = {};
  float diffuse[3] = {};
  float specular[3] = {};
  int32_t wrapU = 0;
  int32_t wrapV = 0;
  char texture0[128] = {};
  char texture1[128] = {};
};

struct BoneRecord {
  char name[64] = {};
  int parent = -1;
};

// Everything a model file holds, render vertices already built.
struct ModelFileData {
  uint16_t materialCount = 0;
  std::vector<MaterialRecord> materials;
  std::vector<BoneRecord> bones;
  std::vector<ModelMesh> meshes;
};

struct PositionKey {
  int time = 0;
  float x = 0, y = 0, z = 0;
};

struct RotationKey {
  int time = 0;  // read and kept, never used by the sampling
  Float4 rotation;
};

struct BoneTrack {
  int posCount = 0;
  std::vector<PositionKey> positions;
  int rotCount = 0;
  std::vector<RotationKey> rotations;
};

struct AnimationClip {
  std::vector<BoneTrack> tracks;  // one per bone of the model
  int duration = 0;               // ms
  int keyStep = 0;                // ms
};

// The 56-byte vertex of a model's vertex buffers (format 0x352, stride 56).
struct ModelVertex {
  Float3 position;
  Float3 normal;
  uint32_t colour;
  float u0, v0;
  float u1, v1;
  Float3 crossVector;  // read by the device as the third coordinate set
};
static_assert(sizeof(ModelVertex) == 56, "model vertex is 56 bytes");
