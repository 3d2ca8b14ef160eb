/*
 * Adds vertex buffers, drawing and device-based picking to the track editing of CameraTrackSet. An
 * edit runs in the base class, which answers with a CurveUpdate, and Apply then rebuilds or
 * refills the curve of the current track. The curve methods take no track argument: they work on
 * currentTrack, so loops over several tracks move it and must set it back. BuildCurve creates the
 * buffer that FillCurve later rewrites, and drawing checks that the buffer holds the whole curve.
 */
#include "CameraTracks.h"

#include <algorithm>

#include "MathHelpers.h"
#include "VertexBufferManager.h"
#include "VertexRecords.h"

CameraTracks CamTracks;

namespace {
constexpr DWORD kMagenta = 0xFFFF00FF;
constexpr DWORD kCyan = 0xFF00FFFF;
}  // namespace

int CameraTracks::Load(const char* path, const unsigned char* data, size_t size) {
  // A failed load returns before any curve is touched; the base class's own codes are reduced to 0
  // or E_FAIL.
  if (CameraTrackSet::Load(path, data, size) != kTrackOk) return E_FAIL;
  BuildAllCurves();
  return 0;
}

int CameraTracks::LoadText(const char* path) {
  if (CameraTrackSet::LoadText(path) != kTrackOk) return E_FAIL;
  BuildAllCurves();
  return 0;
}

void CameraTracks::BuildAllCurves() {
  for (int i = 0; i < trackCount; ++i) {
    currentTrack = i;
    BuildCurve();
  }
  // currentTrack served as the loop cursor, so a load ends with the first track current, whichever
  // was current before.
  currentTrack = 0;
}

void CameraTracks::BuildCurve() {
  if (currentTrack < 0 || currentTrack >= kMaxCameraTracks) return;
  CameraTrack& t = tracks[currentTrack];
  // One key makes no curve. A buffer from earlier is left in place, and DrawEditorView tests
  // keyCount itself before it draws.
  if (t.keyCount < 2) return;
  // Has to come before the buffer is created, because segmentCount sets its size: 3 segments need
  // 3 * 58 = 174 vertices.
  BuildCurveData();
  if (t.segmentCount < 1) return;
  if (FAILED(BufferStore.CreateVertices(t.curveBuffer.id, kLitVertexFvf, kCurveVerticesPerSegment * t.segmentCount)))
    return;
  WriteCurveVertices();
}

void CameraTracks::FillCurve() {
  if (currentTrack < 0 || currentTrack >= kMaxCameraTracks) return;
  if (tracks[currentTrack].keyCount < 2) return;
  // The buffer is kept at its present size, so this suits edits that leave the number of segments
  // alone; a changed number needs BuildCurve.
  FillCurveData();
  WriteCurveVertices();
}

int CameraTracks::CurveCapacity() const {
  // Indexes tracks without a check, so callers must have currentTrack in range. The result limits
  // what WriteCurveVertices writes and decides whether DrawEditorView draws the curve.
  const int id = tracks[currentTrack].curveBuffer.id;
  if (id < 0 || id >= BufferStore.vertexBufferCount) return 0;
  IDirect3DVertexBuffer8* buffer = BufferStore.vertexBuffers[id].buffer;
  D3DVERTEXBUFFER_DESC desc;
  if (!buffer || FAILED(buffer->GetDesc(&desc))) return 0;
  return static_cast<int>(desc.Size / sizeof(LitVertex));
}

void CameraTracks::WriteCurveVertices() {
  const CameraTrack& t = tracks[currentTrack];
  // Only whole segments that the buffer has room for.
  const int segments = std::min<int>(t.segmentCount, CurveCapacity() / kCurveVerticesPerSegment);
  // With room for 174 vertices and 4 segments, 174 / 58 allows 3 to be written. DrawEditorView
  // then needs 232 vertices and leaves the curve out. A capacity of 0 ends here, before the lock.
  if (segments < 1) return;
  LitVertex* out = static_cast<LitVertex*>(BufferStore.LockVertices(t.curveBuffer.id));
  if (!out) return;
  CurveVertex v[kCurveVerticesPerSegment];
  for (int s = 0; s < segments; ++s) {
    CurveVertices(currentTrack, s, v);
    for (const CurveVertex& c : v) {
      LitVertex& o = *out++;
      // Starts from a default vertex, because the curve supplies only position, normal and colour.
      o = LitVertex();
      o.x = c.position.x;
      o.y = c.position.y;
      o.z = c.position.z;
      o.nx = c.normal.x;
      o.ny = c.normal.y;
      o.nz = c.normal.z;
      o.colour = c.colour;
    }
  }
  BufferStore.UnlockVertices(t.curveBuffer.id);
}

void CameraTracks::DrawEditorView(IDirect3DDevice8* device) {
  if (!device || currentTrack < 0 || currentTrack >= kMaxCameraTracks) return;
  const CameraTrack& t = tracks[currentTrack];
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  if (highlightCurve) {
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, kMagenta);
  }
  const int vertices = kCurveVerticesPerSegment * t.segmentCount;
  if (t.keyCount > 1 && t.segmentCount > 0 && vertices <= CurveCapacity()) {
    device->SetVertexShader(kLitVertexFvf);
    device->SetTexture(0, nullptr);
    // A line strip has one line fewer than it has vertices, so a single segment of 58 vertices
    // draws 57 lines.
    if (SUCCEEDED(BufferStore.BindVertices(0, t.curveBuffer.id)))
      device->DrawPrimitive(D3DPT_LINESTRIP, 0, vertices - 1);
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  if (!showKeyMarkers || markerMesh.meshCount == 0) return;
  // A closed track gets no marker for its final key: with 7 keys, only 0 to 5 are drawn.
  const int last = t.closed ? t.keyCount - 1 : t.keyCount;
  for (int i = 0; i < last; ++i) {
    const Vec3& p = t.keys[i].position;
    // One mesh serves all markers and is moved to each key in turn, so whatever is set on it for
    // one key carries over to the next unless it is reset.
    markerMesh.SetPosition(p.x, p.y, p.z);
    // Tested before the handle case, so a selected handle is magenta with axes and not cyan. The
    // axis settings are cleared after the draw to keep them off the remaining markers.
    if (i == t.selectedKey) {
      device->SetRenderState(D3DRS_LIGHTING, TRUE);
      device->SetRenderState(D3DRS_AMBIENT, kMagenta);
      markerMesh.showAxes = 1;
      markerMesh.highlightedAxis = selectedAxis;
      markerMesh.Render(device);
      device->SetRenderState(D3DRS_LIGHTING, FALSE);
      markerMesh.showAxes = 0;
      markerMesh.highlightedAxis = 0;
    } else if (i % 3 != 0) {
      device->SetRenderState(D3DRS_LIGHTING, TRUE);
      device->SetRenderState(D3DRS_AMBIENT, kCyan);
      markerMesh.Render(device);
      device->SetRenderState(D3DRS_LIGHTING, FALSE);
    } else {
      markerMesh.Render(device);
    }
  }
}

void CameraTracks::PickKey(IDirect3DDevice8* device, float x, float y) {
  if (!device) return;
  D3DVIEWPORT8 viewport;
  D3DXMATRIX world, view, projection, worldView, m;
  // If a query fails, the pick is abandoned and the selected key stays as it was, since a matrix
  // that was not filled in would give a meaningless hit.
  if (FAILED(device->GetViewport(&viewport)) || FAILED(device->GetTransform(D3DTS_WORLD, &world)) ||
      FAILED(device->GetTransform(D3DTS_VIEW, &view)) || FAILED(device->GetTransform(D3DTS_PROJECTION, &projection)))
    return;
  MatrixMultiply(&worldView, &world, &view);
  MatrixMultiply(&m, &worldView, &projection);
  PickKeyAt(m.m, static_cast<int>(viewport.Width), static_cast<int>(viewport.Height), x, y);
}

void CameraTracks::Apply(CurveUpdate update) {
  // Any other value does nothing, so an edit that leaves the curve unchanged costs no buffer work.
  if (update == CurveUpdate::Build) BuildCurve();
  if (update == CurveUpdate::Fill) FillCurve();
}

// In these wrappers the base class edit is complete before Apply starts, so the rebuild sees the
// new keys and whichever track the edit made current. The CameraTrackSet qualifier is needed
// because the plain name means the wrapper itself.
void CameraTracks::InsertKey(float x, float y, float z) { Apply(CameraTrackSet::InsertKey(x, y, z)); }
void CameraTracks::DeleteKey() { Apply(CameraTrackSet::DeleteKey()); }
void CameraTracks::MoveKeyTo(float x, float y, float z) { Apply(CameraTrackSet::MoveKeyTo(x, y, z)); }
void CameraTracks::MoveKeyBy(float dx, float dy, float dz) { Apply(CameraTrackSet::MoveKeyBy(dx, dy, dz)); }
void CameraTracks::ToggleKeyTarget() { Apply(CameraTrackSet::ToggleKeyTarget()); }
void CameraTracks::SetKeyTarget(float x, float y, float z) { Apply(CameraTrackSet::SetKeyTarget(x, y, z)); }
void CameraTracks::ToggleClosed() { Apply(CameraTrackSet::ToggleClosed()); }
void CameraTracks::NextTrack() { Apply(CameraTrackSet::NextTrack()); }
void CameraTracks::PreviousTrack() { Apply(CameraTrackSet::PreviousTrack()); }
void CameraTracks::AddTrack(float x, float y, float z) { Apply(CameraTrackSet::AddTrack(x, y, z)); }

void CameraTracks::DeleteTrack() {
  // Both values are read before the deletion changes them. An unchanged count afterwards means
  // that no track was removed, and nothing is rebuilt.
  const int from = currentTrack, before = trackCount;
  const CurveUpdate update = CameraTrackSet::DeleteTrack();
  if (trackCount == before) return;
  // The tracks that moved down are rebuilt in their new places.
  const int current = currentTrack;
  // Deleting track 1 of 4 leaves 3 tracks, and 1 and 2 are rebuilt. When the last track is
  // deleted, from equals the new count and the loop does not run.
  for (int i = from; i < trackCount; ++i) {
    currentTrack = i;
    BuildCurve();
  }
  // Restored before Apply, which would otherwise work on the track where the loop stopped.
  currentTrack = current;
  Apply(update);
}
