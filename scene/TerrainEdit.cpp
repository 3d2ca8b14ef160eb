// The terrain editor's operations on the Terrain object: files, device
// objects, picking and selecting, slot changes and the marker display.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MathHelpers.h"
#include "Terrain.h"
#include "d3dx8.h"

namespace {

// Appends the file's bytes to out without clearing it, so callers pass an empty vector. A null
// path fails like a file that cannot be opened. After a read error out still holds the part that
// was read.
bool ReadWholeFile(const char* path, std::vector<char>* out) {
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return false;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  // fread returns 0 at the end of the file and on an error alike, so the error flag tells them
  // apart. It has to be read before fclose, after which f is no longer valid.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return !failed;
}

HRESULT WriteWholeFile(const char* path, const void* data, size_t size) {
  FILE* f = path ? std::fopen(path, "wb") : nullptr;
  if (!f) return E_FAIL;
  const bool written = std::fwrite(data, 1, size, f) == size;
  // fclose flushes the buffered bytes, so a full disk may show only here. It runs after a short
  // write too, so the handle is not leaked.
  const bool closed = std::fclose(f) == 0;
  return written && closed ? S_OK : E_FAIL;
}

// Clip-space position of a world point through WORLD x VIEW x PROJECTION.
D3DXVECTOR4 ToClip(const D3DXMATRIX& m, const TerrainGridPoint& p) {
  const D3DXVECTOR3 v(p.x, p.y, p.z);
  D3DXVECTOR4 out;
  // D3DXVec3Transform takes w as 1 and does not divide by the resulting w, so callers can test z
  // and w before they divide.
  D3DXVec3Transform(&out, &v, &m);
  return out;
}

D3DXMATRIX WorldViewProjection(IDirect3DDevice8* device) {
  D3DXMATRIX world, view, projection, m;
  device->GetTransform(D3DTS_WORLD, &world);
  device->GetTransform(D3DTS_VIEW, &view);
  device->GetTransform(D3DTS_PROJECTION, &projection);
  // With row vectors the first transform stands on the left: world, then view, then projection.
  // Matrix products do not commute, so another order gives other positions.
  D3DXMatrixMultiply(&m, &world, &view);
  D3DXMatrixMultiply(&m, &m, &projection);
  return m;
}

}  // namespace

TerrainFile Terrain::ToFile() const {
  TerrainFile f;
  // Names start at slot 1, so names[0] belongs to texture slot 1. Slot 0 is not saved.
  for (int s = 1; s < textureCount; ++s) f.names.push_back(textures[s].name);
  f.sizeX = sizeX;
  f.sizeZ = sizeZ;
  f.columns = columns;
  f.rows = rows;
  f.points = points;
  return f;
}

HRESULT Terrain::SaveText(const char* path) {
  std::string text;
  // The text is complete before the file is opened, so a failed encoding does not truncate a file
  // that already exists at path.
  if (points.empty() || !EncodeTerrainText(ToFile(), &text)) return E_FAIL;
  return WriteWholeFile(path, text.data(), text.size());
}

HRESULT Terrain::SaveBinary(const char* path) {
  if (points.empty()) return E_FAIL;
  const std::vector<uint8_t> bytes = EncodeTerrainFile(ToFile());
  return WriteWholeFile(path, bytes.data(), bytes.size());
}

HRESULT Terrain::LoadText(IDirect3DDevice8* device, const char* path) {
  // These two settings are reset before the file is read, so they change even when the load fails.
  // The terrain itself is replaced only by Adopt, after the whole text has parsed.
  currentTexture = 1;
  tileCells = 3;
  std::vector<char> text;
  TerrainFile file;
  if (!ReadWholeFile(path, &text) || !ParseTerrainText(text.data(), text.size(), &file)) return E_FAIL;
  Adopt(device, std::move(file));
  return S_OK;
}

HRESULT Terrain::LoadBrushes(const char* path) {
  // The choice goes back to the first brush even when the load fails. The old brushes then stay in
  // place, because parsing fills a local list.
  selectedBrush = 0;
  std::vector<char> text;
  std::vector<TerrainBrush> read;
  if (!ReadWholeFile(path, &text) || !ParseBrushes(text.data(), text.size(), &read)) return E_FAIL;
  brushes = std::move(read);
  brushCount = int(brushes.size());
  return S_OK;
}

void Terrain::CreateDeviceObjects(IDirect3DDevice8* device) {
  // The old buffers go first, while device_ still names the device they were made with. The new
  // ones are then created before they are filled.
  ReleaseBuffers();
  device_ = device;
  CreateBuffers(device);
  BuildVertexBuffers();
  marker.CreateDeviceObjects(device);
}

void Terrain::ReleaseDeviceObjects() {
  ReleaseBuffers();
  marker.ReleaseDeviceObjects();
}

void Terrain::RestoreDeviceObjects() { marker.RestoreDeviceObjects(); }

// Casts a ray through the mouse position and selects the nearest cell it hits, then spreads that
// selection with the current brush. mouseX and mouseY are fractions of the screen from 0 to 1, not
// pixels. The old selection is dropped even when nothing is hit.
void Terrain::Pick(IDirect3DDevice8* device, float mouseX, float mouseY) {
  selectionCount = 0;
  if (points.empty() || selection.empty()) return;
  D3DXMATRIX projection, view, inverse;
  device->GetTransform(D3DTS_PROJECTION, &projection);
  device->GetTransform(D3DTS_VIEW, &view);
  if (!D3DXMatrixInverse(&inverse, nullptr, &view)) return;
  // Maps 0..1 to -1..1 and undoes the projection's scale at depth 1. With _11 = 1, mouseX 0.75
  // gives rx 0.5. The y value is negated because screen y grows downwards.
  const float rx = (2 * mouseX - 1) / projection._11, ry = -(2 * mouseY - 1) / projection._22, rz = 1;
  // The upper three rows of the inverse view turn the ray into world space, and its fourth row is
  // the eye position. The direction is not normalised, so t is measured in multiples of its
  // length.
  const D3DXVECTOR3 direction(rx * inverse._11 + ry * inverse._21 + rz * inverse._31,
                              rx * inverse._12 + ry * inverse._22 + rz * inverse._32,
                              rx * inverse._13 + ry * inverse._23 + rz * inverse._33);
  const D3DXVECTOR3 eye(inverse._41, inverse._42, inverse._43);
  auto at = [&](int c, int r) {
    // Points are stored row by row: with 5 columns, column 2 of row 1 is index 7.
    const TerrainGridPoint& p = points[size_t(r) * size_t(columns) + size_t(c)];
    return D3DXVECTOR3(p.x, p.y, p.z);
  };
  float best = 0;
  for (int c = 0; c < columns - 1; ++c) {
    for (int r = 0; r < rows - 1; ++r) {
      const D3DXVECTOR3 p00 = at(c, r), p01 = at(c, r + 1), p11 = at(c + 1, r + 1), p10 = at(c + 1, r);
      // Each cell is split along the diagonal from p00 to p11, and both halves are tested.
      const D3DXVECTOR3* halves[2][3] = {{&p00, &p01, &p11}, {&p00, &p11, &p10}};
      for (auto& h : halves) {
        float t = 0;
        // Only hits in front of the eye count.
        if (!IntersectRayTriangle(&eye, &direction, h[0], h[1], h[2], &t) || !(t > 0)) continue;
        // best means nothing until there is a first hit, so selectionCount serves as the flag for
        // that. On equal distances the earlier cell stays.
        if (selectionCount == 0 || t < best) {
          selection[0] = TerrainSelectedPoint{c, r, 1, 1.0f};
          selectionCount = 1;
          best = t;
        }
      }
    }
  }
  // A hit names a cell by its low corner, so it can never name a point of the last column or row.
  // Those points are left to the screen test below.
  if (selectionCount > 0) {
    ApplyBrush();
    return;
  }
  // No hit: the points of the last column and the last row, by a box round
  // each on screen (each point once).
  const D3DXMATRIX m = WorldViewProjection(device);
  auto tryPoint = [&](int c, int r) {
    const D3DXVECTOR4 q = ToClip(m, points[size_t(r) * size_t(columns) + size_t(c)]);
    if (!(q.z > 0) || q.w == 0) return;
    // The box reaches 4 units each way before the division by w, so it shrinks with distance. For
    // q.x = 0 and q.w = 100 it runs from 0.48 to 0.52 of the screen width.
    const float left = ((q.x - 4) / q.w + 1) * 0.5f, right = ((q.x + 4) / q.w + 1) * 0.5f;
    const float top = (1 - (q.y + 4) / q.w) * 0.5f, bottom = (1 - (q.y - 4) / q.w) * 0.5f;
    if (left < mouseX && mouseX < right && top < mouseY && mouseY < bottom)
      SelectPoint(&selection, &selectionCount, columns, rows, c, r);
  };
  for (int r = 0; r < rows; ++r) tryPoint(columns - 1, r);
  for (int c = 0; c < columns; ++c) tryPoint(c, rows - 1);
}

void Terrain::SelectInRect(IDirect3DDevice8* device, int keepCount, float x1, float y1, float x2, float y2) {
  // Keeps the first keepCount entries and adds to them. The value is clamped: -1 keeps none, and 5
  // with 3 points selected keeps 3.
  selectionCount = keepCount < 0 ? 0 : (keepCount < selectionCount ? keepCount : selectionCount);
  if (points.empty()) return;
  const D3DXMATRIX m = WorldViewProjection(device);
  D3DVIEWPORT8 viewport = {};
  device->GetViewport(&viewport);
  const float halfW = float(viewport.Width >> 1), halfH = float(viewport.Height >> 1);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const D3DXVECTOR4 q = ToClip(m, points[size_t(r) * size_t(columns) + size_t(c)]);
      if (!(q.z > 0) || q.w == 0) continue;
      // Here the box is in viewport pixels. With a width of 800, q.x = 0 and q.w = 100, it runs
      // from 392 to 408.
      const float left = ((q.x - 2) / q.w + 1) * halfW, right = ((q.x + 2) / q.w + 1) * halfW;
      const float lower = (1 - (q.y - 2) / q.w) * halfH, upper = (1 - (q.y + 2) / q.w) * halfH;
      if (x1 < left && right < x2 && y1 < lower && upper < y2)
        SelectPoint(&selection, &selectionCount, columns, rows, c, r);
    }
  }
}

void Terrain::ApplyBrush() {
  // A stamp needs a loaded brush; without one the selection stays as it is.
  if (selectedBrush < 0 || selectedBrush >= brushCount || size_t(selectedBrush) >= brushes.size()) return;
  StampBrush(&selection, &selectionCount, columns, rows, brushes[size_t(selectedBrush)]);
}

void Terrain::MoveSelection(float dx, float dy, float dz) {
  MoveSelectedPoints(&points, columns, rows, selection, selectionCount, dx, dy, dz);
}

void Terrain::PaintSelection() {
  // A count of 1 leaves only slot 0, so there is no texture to paint with.
  if (selectionCount == 0 || textureCount == 1) return;
  PaintSelectedPoints(&points, columns, rows, selection, selectionCount, currentTexture);
}

void Terrain::PreviousTexture() { currentTexture = PreviousTextureSlot(currentTexture, textureCount); }

void Terrain::NextTexture() { currentTexture = NextTextureSlot(currentTexture, textureCount); }

void Terrain::DeleteTexture() {
  // Both values are copied first because DeleteTextureSlot changes the count and the current slot
  // through its pointers.
  const int removed = currentTexture, before = textureCount;
  if (!DeleteTextureSlot(&points, &textureCount, &currentTexture)) return;
  TerrainBatch& gone = batches[removed];
  // The buffers are released before the shift below overwrites their pointers, which would leak
  // them.
  if (gone.baseBuffer) gone.baseBuffer->Release();
  if (gone.blendBuffer) gone.blendBuffer->Release();
  // With 5 slots and slot 2 removed, slots 3 and 4 move to 2 and 3 and slot 4 is reset. The
  // pointers are copied without a new reference, so the last slot must not keep its copy.
  for (int s = removed; s < before - 1; ++s) {
    textures[s] = textures[s + 1];
    batches[s] = batches[s + 1];
  }
  textures[before - 1] = TerrainTexture();
  batches[before - 1] = TerrainBatch();
}

void Terrain::ClearanceAlongSegment(float x1, float* y1, float z1, float x2, float* y2, float z2) {
  ClearSegment(Geometry(), x1, y1, z1, x2, y2, z2);
}

void Terrain::WriteUvTriangle(TerrainHalf half, LitVertex* out, int column, int row, float uA, float vA, float uB,
                              float vB) {
  // A cell needs a neighbour on the right and one below, so the last column and row are refused.
  // out is then left untouched.
  if (points.empty() || column < 0 || row < 0 || column >= columns - 1 || row >= rows - 1) return;
  TerrainVertex v[3];
  TerrainUvTriangle(Geometry(), half, v, column, row, uA, vA, uB, vB);
  // Copies three whole vertices as raw bytes, so LitVertex and TerrainVertex must keep the same
  // layout and out needs room for three.
  std::memcpy(out, v, sizeof v);
}

void Terrain::WriteUvTriangleA(LitVertex* out, int column, int row, float uA, float vA, float uB, float vB) {
  WriteUvTriangle(TerrainHalf::A, out, column, row, uA, vA, uB, vB);
}
void Terrain::WriteUvTriangleB(LitVertex* out, int column, int row, float uA, float vA, float uB, float vB) {
  WriteUvTriangle(TerrainHalf::B, out, column, row, uA, vA, uB, vB);
}
void Terrain::WriteUvTriangleC(LitVertex* out, int column, int row, float uA, float vA, float uB, float vB) {
  WriteUvTriangle(TerrainHalf::C, out, column, row, uA, vA, uB, vB);
}
void Terrain::WriteUvTriangleD(LitVertex* out, int column, int row, float uA, float vA, float uB, float vB) {
  WriteUvTriangle(TerrainHalf::D, out, column, row, uA, vA, uB, vB);
}

void Terrain::RenderMarkers(IDirect3DDevice8* device) {
  std::vector<uint8_t> selected(points.size(), 0);
  for (int i = 0; i < selectionCount && size_t(i) < selection.size(); ++i) {
    const TerrainSelectedPoint& s = selection[size_t(i)];
    // Entries outside the grid are skipped, as they would index past the end of selected.
    if (s.column >= 0 && s.row >= 0 && s.column < columns && s.row < rows)
      selected[size_t(s.row) * size_t(columns) + size_t(s.column)] = 1;
  }
  // The colours are stored before the early return, so they are up to date even when no marker is
  // loaded.
  for (size_t i = 0; i < points.size(); ++i) points[i].markerColour = selected[i] ? 0xFFFF00FF : 0xFFFFFFFF;
  // An unloaded marker has nothing to draw.
  if (marker.meshCount == 0) return;
  // Light 0 is off while the markers are drawn, so it adds nothing to the ambient colour set for
  // each point. It is switched on at the end whatever its state was before.
  device->LightEnable(0, FALSE);
  for (size_t i = 0; i < points.size(); ++i) {
    device->SetRenderState(D3DRS_AMBIENT, points[i].markerColour);
    if (!selected[i]) continue;
    // The axes are shown only for this draw; the flag is cleared again so that other uses of the
    // marker do not inherit it.
    marker.showAxes = 1;
    marker.SetPosition(points[i].x, points[i].y, points[i].z);
    marker.Render(device);
    marker.showAxes = 0;
  }
  device->LightEnable(0, TRUE);
}
