// The ground of the scene: a grid of height points, each naming one of up to
// 50 ground textures, drawn as per-texture batches (opaque where a triangle's
// corners share a texture, a black underlay plus additive blends where they
// differ), and asked for the ground height under a point.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include <cstdint>
#include <vector>

#include "MeshModel.h"
#include "VertexRecords.h"
#include "portable/TerrainEdit.h"
#include "portable/TerrainGrid.h"

struct TerrainTexture {
  char name[kTerrainNameSize] = {};  // file name inside "Texture/Terra/"
  TextureRef texture;
};

// Two triangle lists of LitVertex per slot; the counts say how many triangles
// are filled. The rooms (in triangles) are what the buffers were created for.
struct TerrainBatch {
  int baseTriangles = 0;
  IDirect3DVertexBuffer8* baseBuffer = nullptr;
  int blendTriangles = 0;
  IDirect3DVertexBuffer8* blendBuffer = nullptr;
  int baseRoom = 0;
  int blendRoom = 0;
};

class Terrain {
 public:
  Terrain();
  ~Terrain();
  Terrain(const Terrain&) = delete;
  Terrain& operator=(const Terrain&) = delete;

  // Reads the terrain file from bytes (size bytes), or from the disk file path
  // when bytes is null, then creates the buffers and builds the batches. Takes
  // bytes over and frees it (free()) on every path. A file that cannot be read
  // or is malformed returns E_FAIL and leaves the terrain as it was.
  HRESULT Load(IDirect3DDevice8* device, const char* path, uint8_t* bytes, uint32_t size = 0);
  // Creates every slot's texture from "Texture/Terra/" + name in the media archive.
  void LoadTextures();
  // Empties and refills every batch from the grid (growing a buffer that is too
  // small for its batch; a buffer that cannot be created or locked leaves its
  // batch empty).
  void BuildVertexBuffers();
  void WriteTriangleA(LitVertex* out, int column, int row, uint8_t alpha1, uint8_t alpha2, uint8_t alpha3, float lift);
  void WriteTriangleB(LitVertex* out, int column, int row, uint8_t alpha1, uint8_t alpha2, uint8_t alpha3, float lift);
  void WriteTriangleC(LitVertex* out, int column, int row, uint8_t alpha1, uint8_t alpha2, uint8_t alpha3, float lift);
  void WriteTriangleD(LitVertex* out, int column, int row, uint8_t alpha1, uint8_t alpha2, uint8_t alpha3, float lift);
  void ComputeNormal(int column, int row, float* nx, float* ny, float* nz);
  // Both passes; the caller sets lighting, the stages and the ambient colour.
  void Render(IDirect3DDevice8* device);
  // The ground height under (x, z), lifted per layer; y is left alone on an
  // empty terrain.
  void GetHeight(float x, float* y, float z, int layer);

  // The grid as the portable lookups read it.
  TerrainGeometry Geometry() const;

  // Editing (the terrain editor's; the saver calls none of these).
  // The text form and the terrain file's layout; E_FAIL when the file cannot be
  // written, the terrain is empty or (text) a name could not be read back.
  HRESULT SaveText(const char* path);
  HRESULT SaveBinary(const char* path);
  // The text form, as Load; a malformed text leaves the terrain as it was.
  HRESULT LoadText(IDirect3DDevice8* device, const char* path);
  // A brush file; a malformed one leaves the brushes as they were.
  HRESULT LoadBrushes(const char* path);
  void CreateDeviceObjects(IDirect3DDevice8* device);
  void ReleaseDeviceObjects();
  void RestoreDeviceObjects();
  // Selects the cell corner under the mouse (fractions of the viewport) and
  // stamps the current brush round it, or the edge point under it.
  void Pick(IDirect3DDevice8* device, float mouseX, float mouseY);
  // Adds the points in a rectangle of viewport pixels to the first keepCount
  // entries of the selection.
  void SelectInRect(IDirect3DDevice8* device, int keepCount, float x1, float y1, float x2, float y2);
  void ApplyBrush();
  void MoveSelection(float dx, float dy, float dz);
  void PaintSelection();
  void PreviousTexture();
  void NextTexture();
  void DeleteTexture();
  void ClearanceAlongSegment(float x1, float* y1, float z1, float x2, float* y2, float z2);
  void WriteUvTriangleA(LitVertex* out, int column, int row, float uA, float vA, float uB, float vB);
  void WriteUvTriangleB(LitVertex* out, int column, int row, float uA, float vA, float uB, float vB);
  void WriteUvTriangleC(LitVertex* out, int column, int row, float uA, float vA, float uB, float vB);
  void WriteUvTriangleD(LitVertex* out, int column, int row, float uA, float vA, float uB, float vB);

  uint8_t sameDiagonal = 0;
  int currentTexture = 0;
  int tileCells = 0;
  int textureCount = 0;
  TerrainTexture textures[kTerrainSlots];
  int columns = 0, rows = 0;
  TerrainBatch batches[kTerrainSlots];
  std::vector<TerrainGridPoint> points;  // row-major, columns x rows
  float sizeX = 0, cellX = 0, sizeZ = 0, cellZ = 0;
  uint8_t showMarkers = 0;
  MeshModel marker;
  int selectionCount = 0;
  std::vector<TerrainSelectedPoint> selection;  // room for 4 x columns x rows
  int brushCount = 0;
  std::vector<TerrainBrush> brushes;
  int selectedBrush = 0;

 private:
  void WriteTriangle(TerrainHalf half, LitVertex* out, int column, int row, uint8_t a1, uint8_t a2, uint8_t a3,
                     float lift);
  // Takes a parsed grid over; the slot table, grid and buffers are replaced.
  void Adopt(IDirect3DDevice8* device, TerrainFile&& file);
  void CreateBuffers(IDirect3DDevice8* device);
  void ReleaseBuffers();
  void WriteUvTriangle(TerrainHalf half, LitVertex* out, int column, int row, float uA, float vA, float uB, float vB);
  TerrainFile ToFile() const;
  void RenderMarkers(IDirect3DDevice8* device);

  IDirect3DDevice8* device_ = nullptr;
};

// The scene's terrain.
extern Terrain Land;
