/*
 * Holds the terrain grid, turns it into vertex buffers per texture slot and draws them in an
 * opaque and a blended pass. Load parses a file and hands the result to Adopt, which replaces the
 * slot names, grid and buffers and then builds the batches. Adopt also clears the slot textures,
 * so LoadTextures has to follow a successful Load. The grid calculations are done by functions
 * that take the snapshot from Geometry, while the code here checks ranges and looks after the
 * Direct3D buffers. A triangle count of zero marks a batch that Render must skip.
 */
#include "Terrain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "MediaAccess.h"
#include "TextureManager.h"

Terrain Land;

namespace {

constexpr UINT kTriangleBytes = 3 * sizeof(LitVertex);

// Returns null without a device, for an empty request or when creation fails, and callers then
// record a room of 0. Buffers in the managed pool survive a device reset without being recreated.
IDirect3DVertexBuffer8* CreateTriangleBuffer(IDirect3DDevice8* device, int triangles) {
  if (!device || triangles <= 0) return nullptr;
  IDirect3DVertexBuffer8* buffer = nullptr;
  if (FAILED(device->CreateVertexBuffer(UINT(triangles) * kTriangleBytes, D3DUSAGE_WRITEONLY, kLitVertexFvf,
                                        D3DPOOL_MANAGED, &buffer)))
    return nullptr;
  return buffer;
}

// Clearing the pointer and the room together makes a second call harmless and forces Fill to
// create a new buffer before writing.
void Release(IDirect3DVertexBuffer8** buffer, int* room) {
  if (*buffer) (*buffer)->Release();
  *buffer = nullptr;
  *room = 0;
}

// Writes a batch into its buffer, growing the buffer when the batch needs more
// room; the count stays 0 when no buffer holds it.
void Fill(IDirect3DDevice8* device, const std::vector<TerrainVertex>& vertices, IDirect3DVertexBuffer8** buffer,
          int* room, int* count) {
  *count = 0;
  const int triangles = int(vertices.size() / 3);
  if (triangles == 0) return;
  // A buffer is reused while the batch fits: with room for 100 triangles, a batch of 80 keeps it,
  // while one of 120 replaces it with a buffer for exactly 120.
  if (triangles > *room || !*buffer) {
    Release(buffer, room);
    *buffer = CreateTriangleBuffer(device, triangles);
    if (!*buffer) return;
    *room = triangles;
  }
  BYTE* data = nullptr;
  // The count is still 0 here and is set only after the copy, so a failed lock leaves a batch that
  // is not drawn.
  if (FAILED((*buffer)->Lock(0, 0, &data, 0)) || !data) return;
  std::memcpy(data, vertices.data(), vertices.size() * sizeof(TerrainVertex));
  (*buffer)->Unlock();
  *count = triangles;
}

}  // namespace

// Fill and WriteTriangle copy TerrainVertex records byte for byte into LitVertex storage, so a
// size change in either type must stop the build.
static_assert(sizeof(TerrainVertex) == sizeof(LitVertex), "batch vertices are LitVertex records");

Terrain::Terrain() = default;

// The buffers end with the process: at exit the device may already be gone.
Terrain::~Terrain() = default;

// The snapshot borrows the points and does not own them. Take a new one after the points vector is
// replaced or resized, as the old pointer may dangle.
TerrainGeometry Terrain::Geometry() const {
  TerrainGeometry g;
  g.columns = columns;
  g.rows = rows;
  g.sizeX = sizeX;
  g.sizeZ = sizeZ;
  g.cellX = cellX;
  g.cellZ = cellZ;
  g.tileCells = tileCells;
  g.sameDiagonal = sameDiagonal;
  g.textureCount = textureCount;
  g.points = points.empty() ? nullptr : points.data();
  return g;
}

HRESULT Terrain::Load(IDirect3DDevice8* device, const char* path, uint8_t* bytes, uint32_t size) {
  currentTexture = 1;
  tileCells = 3;
  std::vector<uint8_t> disk;
  const uint8_t* data = bytes;
  // The size argument counts only when bytes is given; the disk route replaces it with the length
  // read.
  size_t length = size;
  if (!bytes) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return E_FAIL;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) disk.insert(disk.end(), chunk, chunk + n);
    // fread returns 0 both at the end of the file and on an error, so only ferror tells a complete
    // read from a broken one.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return E_FAIL;
    data = disk.data();
    length = disk.size();
  }
  TerrainFile file;
  const bool ok = data && length > 0 && ParseTerrainFile(data, length, &file);
  // data may point into bytes, so this must come after parsing. The earlier returns are reached
  // only when bytes is null and have nothing to free.
  std::free(bytes);
  if (!ok) return E_FAIL;
  Adopt(device, std::move(file));
  return S_OK;
}

void Terrain::Adopt(IDirect3DDevice8* device, TerrainFile&& file) {
  ReleaseBuffers();
  device_ = device;
  // Slot 0 is reserved for Black.bmp and the file's names start at slot 1: three names give a
  // textureCount of 4, with names[0] in textures[1].
  textureCount = int(file.names.size()) + 1;
  for (int s = 0; s < kTerrainSlots; ++s) textures[s] = TerrainTexture();
  CopyBounded(textures[0].name, sizeof textures[0].name, "Black.bmp");
  for (int s = 1; s < textureCount; ++s)
    CopyBounded(textures[s].name, sizeof textures[s].name, file.names[size_t(s - 1)].c_str());
  columns = file.columns;
  rows = file.rows;
  sizeX = file.sizeX;
  sizeZ = file.sizeZ;
  // The size is divided by cells, not points: 5 columns over a sizeX of 100 make 4 cells of 25. At
  // least two columns and two rows are needed.
  cellX = sizeX / float(columns - 1);
  cellZ = sizeZ / float(rows - 1);
  points = std::move(file.points);
  // Selected entries refer to the former grid, so they are reset along with their count.
  selection.assign(size_t(4) * size_t(columns) * size_t(rows), TerrainSelectedPoint());
  selectionCount = 0;
  CreateBuffers(device);
  BuildVertexBuffers();
}

void Terrain::CreateBuffers(IDirect3DDevice8* device) {
  // Two triangles per cell: a grid of 5 by 4 points has 12 cells and gets room for 24. Fill
  // enlarges a buffer if its batch needs more.
  const int room = (columns - 1) * (rows - 1) * 2;
  for (int s = 0; s < textureCount; ++s) {
    TerrainBatch& b = batches[s];
    b.baseBuffer = CreateTriangleBuffer(device, room);
    b.baseRoom = b.baseBuffer ? room : 0;
    b.blendBuffer = CreateTriangleBuffer(device, room);
    b.blendRoom = b.blendBuffer ? room : 0;
  }
}

// Goes through every slot, not just the first textureCount, so buffers left from a terrain with
// more textures are released too.
void Terrain::ReleaseBuffers() {
  for (TerrainBatch& b : batches) {
    Release(&b.baseBuffer, &b.baseRoom);
    Release(&b.blendBuffer, &b.blendRoom);
    b.baseTriangles = b.blendTriangles = 0;
  }
}

void Terrain::BuildVertexBuffers() {
  // All counts are cleared first because the builder may return fewer slots than the table has;
  // the rest then stay empty.
  for (TerrainBatch& b : batches) b.baseTriangles = b.blendTriangles = 0;
  std::vector<TerrainBatchVertices> slots;
  BuildTerrainBatches(Geometry(), &slots);
  for (size_t s = 0; s < slots.size() && s < size_t(kTerrainSlots); ++s) {
    TerrainBatch& b = batches[s];
    Fill(device_, slots[s].base, &b.baseBuffer, &b.baseRoom, &b.baseTriangles);
    Fill(device_, slots[s].blend, &b.blendBuffer, &b.blendRoom, &b.blendTriangles);
  }
}

void Terrain::LoadTextures() {
  MemoryFile archive;
  LoadMediaResource(&archive, 453);
  for (int s = 0; s < textureCount; ++s) {
    // sizeof the literal includes its terminator, so the prefix and a name that fills its array
    // both fit.
    char entry[sizeof "Texture/Terra/" + kTerrainNameSize];
    std::snprintf(entry, sizeof entry, "Texture/Terra/%s", textures[s].name);
    void* data = nullptr;
    uint32_t size = 0;
    if (ExtractArchiveEntry(&data, &size, entry, &archive, "kv") != 1) continue;
    textures[s].texture = TextureStore.LoadFromMemory(data, size, textures[s].name, "Texture/Terra/", false);
    std::free(data);
  }
}

void Terrain::WriteTriangle(TerrainHalf half, LitVertex* out, int column, int row, uint8_t a1, uint8_t a2, uint8_t a3,
                            float lift) {
  // Cells number one fewer than points each way: with 5 columns, valid cell columns are 0 to 3.
  // Outside that range out is left unwritten; otherwise it must have room for three vertices.
  if (points.empty() || column < 0 || row < 0 || column >= columns - 1 || row >= rows - 1) return;
  TerrainVertex v[3];
  TerrainTriangle(Geometry(), half, v, column, row, a1, a2, a3, lift);
  std::memcpy(out, v, sizeof v);
}

void Terrain::WriteTriangleA(LitVertex* out, int column, int row, uint8_t alpha1, uint8_t alpha2, uint8_t alpha3,
                             float lift) {
  WriteTriangle(TerrainHalf::A, out, column, row, alpha1, alpha2, alpha3, lift);
}
void Terrain::WriteTriangleB(LitVertex* out, int column, int row, uint8_t alpha1, uint8_t alpha2, uint8_t alpha3,
                             float lift) {
  WriteTriangle(TerrainHalf::B, out, column, row, alpha1, alpha2, alpha3, lift);
}
void Terrain::WriteTriangleC(LitVertex* out, int column, int row, uint8_t alpha1, uint8_t alpha2, uint8_t alpha3,
                             float lift) {
  WriteTriangle(TerrainHalf::C, out, column, row, alpha1, alpha2, alpha3, lift);
}
void Terrain::WriteTriangleD(LitVertex* out, int column, int row, uint8_t alpha1, uint8_t alpha2, uint8_t alpha3,
                             float lift) {
  WriteTriangle(TerrainHalf::D, out, column, row, alpha1, alpha2, alpha3, lift);
}

// Takes a point, not a cell, so the last column and row are valid here. Outside the grid, or with
// no points, the normal is straight up.
void Terrain::ComputeNormal(int column, int row, float* nx, float* ny, float* nz) {
  if (points.empty() || column < 0 || row < 0 || column >= columns || row >= rows) {
    *nx = 0;
    *ny = 1;
    *nz = 0;
    return;
  }
  TerrainNormal(Geometry(), column, row, nx, ny, nz);
}

void Terrain::Render(IDirect3DDevice8* device) {
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetVertexShader(kLitVertexFvf);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // The opaque batches go first so that the blended pass has their colour to add to.
  for (int s = 0; s < textureCount; ++s) {
    const TerrainBatch& b = batches[s];
    if (b.baseTriangles <= 0 || !b.baseBuffer) continue;
    device->SetStreamSource(0, b.baseBuffer, sizeof(LitVertex));
    // With slot 0 alone there are no ground textures from the file, so the stage is left without a
    // texture.
    if (textureCount == 1)
      device->SetTexture(0, nullptr);
    else
      TextureStore.Bind(0, textures[s].texture);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(b.baseTriangles));
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  for (int s = 0; s < textureCount; ++s) {
    const TerrainBatch& b = batches[s];
    if (b.blendTriangles <= 0 || !b.blendBuffer) continue;
    device->SetStreamSource(0, b.blendBuffer, sizeof(LitVertex));
    TextureStore.Bind(0, textures[s].texture);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(b.blendTriangles));
  }
  // These states remain set after the call, and the markers are drawn under them.
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  if (showMarkers) RenderMarkers(device);
}

void Terrain::GetHeight(float x, float* y, float z, int layer) { TerrainHeight(Geometry(), x, y, z, layer); }
