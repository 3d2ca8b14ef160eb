// The scene's camera tracks: the track set (portable/CameraTrackSet.h) with
// each track's drawn curve in the buffer store and the marker mesh of the
// editor view. The one object is CamTracks.
#pragma once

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

  MeshModel markerMesh;

 private:
  void WriteCurveVertices();
};

extern CameraTracks CamTracks;
