// The scene's camera tracks: the track set (portable/CameraTrackSet.h) with
// each track's drawn curve in the buffer store and the editor view with its
// key markers. The one object is CamTracks.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include <cstddef>

#include "MeshModel.h"
#include "portable/CameraTrackSet.h"

class CameraTracks : public CameraTrackSet {
 public:
  // The track file (data of size bytes, or the file at path when data is
  // null); every track read gets its curve. 0, or E_FAIL with nothing changed.
  int Load(const char* path, const unsigned char* data, size_t size);
  // Segment count of the current track, its curve buffer (58 vertices per
  // segment) and its vertices. A track without a segment gets no buffer.
  void BuildCurve();
  // Segment lengths and curve vertices of the current track.
  void FillCurve();

  // The editor view of the current track: its curve with handles and target
  // lines as one line strip, and the marker mesh at every key (the selected
  // key magenta with its axes, handles cyan). A track without a segment or
  // its buffer draws no curve, an unloaded marker no markers.
  void DrawEditorView(IDirect3DDevice8* device);
  // Selects the key under the viewport pixel (x, y), the nearest one first.
  void PickKey(IDirect3DDevice8* device, float x, float y);

  // The editing operations of the track set, each followed by the rebuild of
  // the curve that it asks for.
  void InsertKey(float x, float y, float z);
  void DeleteKey();
  void MoveKeyTo(float x, float y, float z);
  void MoveKeyBy(float dx, float dy, float dz);
  void ToggleKeyTarget();
  void SetKeyTarget(float x, float y, float z);
  void ToggleClosed();
  void NextTrack();
  void PreviousTrack();
  void AddTrack(float x, float y, float z);
  void DeleteTrack();
  // The text form; every track read gets its curve.
  int LoadText(const char* path);

  MeshModel markerMesh;

 private:
  void Apply(CurveUpdate update);
  void BuildAllCurves();
  void WriteCurveVertices();
  // Vertices the current track's curve buffer holds, 0 without one.
  int CurveCapacity() const;
};

extern CameraTracks CamTracks;
