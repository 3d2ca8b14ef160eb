// MeshModel: a textured triangle model with a bone skeleton, read from a model
// file (".emd"), animated by bone clips (".esa") that are skinned on the
// processor into the model's own vertex buffers, placed by scale, rotation and
// position, and drawn in an opaque and an alpha pass with frustum culling.
//
// Using it in a Windows program (after the device exists and the buffer and
// texture stores have it through their SetDevice):
//
//   MeshModel horse;
//   horse.LoadModel("horse.emd", nullptr, 0);     // from disk; or (name, malloc'd bytes, size)
//   horse.LoadTextures();                         // materials' textures from media archive 453
//   horse.FitHeight(92);
//   horse.SetRotationMatrix(turn);                // a rotation; its translation is ignored
//   horse.SetPosition(x, y, z);                   // the box centre goes there
//   horse.LoadAnimation("walk.esa", nullptr, 0);  // clips belong to the model loaded before them
//   horse.SelectClip(0);
//   ...each frame: horse.SetAnimTime(ms);         // or AdvanceAnim(elapsed ms)
//   ExtractFrustumPlanes(device, FrustumPlanes);  // after setting view and projection
//   horse.Render(device);                         // skins first when the clip time changed
//
// A program without the media archive can take the textures from disk instead
// of LoadTextures:
//   for (ModelMaterial& m : horse.materials)
//     m.texture0 = TextureStore.LoadFromFile(m.texture0.fileName, "textures\\", true);
//
// LoadModel and LoadAnimation take over a buffer they are given and release it
// with free() on every path. A file that is not a well-formed model or clip is
// refused with E_FAIL and changes nothing but the reset of the matrices and the
// axis gizmo's buffer that every LoadModel does first.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include <cstdint>
#include <vector>

#include "VertexRecords.h"
#include "d3dx8.h"
#include "portable/ModelData.h"

// The frustum planes of the current view (right, left, bottom, top, far, near)
// that culling reads; the scene refreshes them each frame before drawing.
extern Plane FrustumPlanes[6];

struct ModelMaterial {
  TextureRef texture0;
  TextureRef texture1;  // loaded with texture0, never bound
  int wrapU = 0;        // 0: mirrored addressing, other values: wrapping
  int wrapV = 0;
  D3DMATERIAL8 material = {};  // filled at load, not applied by the drawing
};

struct ModelBone {
  char name[64] = {};
  int parent = -1;       // read from the file, used by nothing
  D3DXMATRIX transform;  // model-space transform sampled from the selected clip
};

class MeshModel {
 public:
  MeshModel();
  ~MeshModel();

  // Reads a model from bytes (size bytes, from malloc; released here) or, when
  // bytes is null, from the file fileName. 0 or E_FAIL.
  int LoadModel(const char* fileName, uint8_t* bytes, uint32_t size);
  void Reset();

  // Reads a clip for this model's bones and appends it; bytes as LoadModel.
  int LoadAnimation(const char* fileName, uint8_t* bytes, uint32_t size);
  void SelectClip(int index);
  void SetAnimTime(float ms);
  void AdvanceAnim(float ms);
  float ClipDuration();
  float ClipKeyStep();
  float ClipDurationAt(int index);
  float ClipKeyStepAt(int index);
  // Samples the selected clip into the bone matrices and skins every mesh into
  // its vertex buffer; clears skinDirty.
  void UpdateSkin();
  // The two halves of UpdateSkin: the bone matrices of the selected clip at
  // animTime, and one mesh's skinned positions and normals written into its
  // renderVertexCount vertex records.
  void SampleBones();
  void SkinMesh(ModelMesh& mesh, ModelVertex* records);

  void LoadTextures();
  void ComputeBounds();
  void RebuildCentringScale();
  void RebuildWorld();
  void SetScale(float x, float y, float z);
  // Scale all three axes so that the box's width / height / depth becomes size;
  // returns the scale. A model without extent on that axis keeps its scale.
  float FitWidth(float size);
  float FitHeight(float size);
  float FitDepth(float size);
  void SetRotationMatrix(D3DXMATRIX m);
  void SetPosition(float x, float y, float z);
  void Translate(float dx, float dy, float dz);
  void RotateX(float degrees);
  void RotateY(float degrees);
  void RotateZ(float degrees);
  void SetEulerAngles(float x, float y, float z);
  void RebuildRotationFromEuler();

  void Render(IDirect3DDevice8* device);
  void FillAxesVertices();
  // Eight corners per mesh into out[8 i .. 8 i + 7]; out holds 8 x meshCount.
  void GetWorldBoxCorners(D3DXVECTOR3* out);
  void BuildNormalLines();
  void DrawNormalLines(IDirect3DDevice8* device);
  void CreateDeviceObjects(IDirect3DDevice8* device);
  void RestoreDeviceObjects();
  void ReleaseDeviceObjects();
  void ClearMaterials();

  int meshCount = 0;
  std::vector<ModelMesh> meshes;
  uint16_t materialCount = 0;
  std::vector<ModelMaterial> materials;
  std::vector<int> spareList;
  int boneCount = 0;
  std::vector<ModelBone> bones;
  int clipCount = 0;
  std::vector<AnimationClip> clips;
  int currentClip = 0;
  float animTime = 0;
  uint8_t skinDirty = 0;
  D3DXVECTOR3 position;
  D3DXVECTOR3 eulerAngles;
  D3DXMATRIX rotation;
  D3DXMATRIX centringScale;
  D3DXMATRIX world;
  D3DXVECTOR3* cullBoxes = nullptr;
  int alphaRef = 0;
  uint8_t showAxes = 0;
  int highlightedAxis = 0;
  ResourceId axesVbId;
  uint16_t trianglesDrawn = 0;
  uint8_t rotationOrder = 0;
  uint8_t cullEnabled = 1;
  uint8_t translucent = 0;
  uint8_t spareFlag = 1;
  DWORD vertexShader = 0;
  D3DXVECTOR3 halfExtent;
  D3DXVECTOR3 negHalfExtent;
  D3DXVECTOR3 bboxMax;
  D3DXVECTOR3 bboxMin;
  D3DXVECTOR3 scale;
  float effectiveScale = 1;
  uint8_t useMaterials = 1;
  uint8_t dynamicCull = 1;
  int normalLineCount = 0;
  ResourceId normalLinesVbId;

 private:
  // The mesh's world box (the mesh box's corners through world, their
  // axis-aligned box), as eight corners in culling order.
  void MeshWorldCorners(const ModelMesh& mesh, D3DXVECTOR3 out[8]) const;
};
