#include "CameraTracks.h"

#include <algorithm>

#include "VertexBufferManager.h"
#include "VertexRecords.h"

CameraTracks CamTracks;

int CameraTracks::Load(const char* path, const unsigned char* data, size_t size) {
  if (CameraTrackSet::Load(path, data, size) != kTrackOk) return E_FAIL;
  for (int i = 0; i < trackCount; ++i) {
    currentTrack = i;
    BuildCurve();
  }
  currentTrack = 0;
  return 0;
}

void CameraTracks::BuildCurve() {
  if (currentTrack < 0 || currentTrack >= kMaxCameraTracks) return;
  CameraTrack& t = tracks[currentTrack];
  if (t.keyCount < 2) return;
  BuildCurveData();
  if (t.segmentCount < 1) return;
  if (FAILED(BufferStore.CreateVertices(t.curveBuffer.id, kLitVertexFvf, kCurveVerticesPerSegment * t.segmentCount)))
    return;
  WriteCurveVertices();
}

void CameraTracks::FillCurve() {
  if (currentTrack < 0 || currentTrack >= kMaxCameraTracks) return;
  if (tracks[currentTrack].keyCount < 2) return;
  FillCurveData();
  WriteCurveVertices();
}

void CameraTracks::WriteCurveVertices() {
  const CameraTrack& t = tracks[currentTrack];
  const int id = t.curveBuffer.id;
  if (t.segmentCount < 1 || id < 0 || id >= BufferStore.vertexBufferCount) return;
  IDirect3DVertexBuffer8* buffer = BufferStore.vertexBuffers[id].buffer;
  if (!buffer) return;
  D3DVERTEXBUFFER_DESC desc;
  if (FAILED(buffer->GetDesc(&desc))) return;
  // Only whole segments that the buffer has room for.
  const int segments = std::min<int>(t.segmentCount, desc.Size / (sizeof(LitVertex) * kCurveVerticesPerSegment));
  LitVertex* out = static_cast<LitVertex*>(BufferStore.LockVertices(id));
  if (!out) return;
  CurveVertex v[kCurveVerticesPerSegment];
  for (int s = 0; s < segments; ++s) {
    CurveVertices(currentTrack, s, v);
    for (const CurveVertex& c : v) {
      LitVertex& o = *out++;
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
  BufferStore.UnlockVertices(id);
}
