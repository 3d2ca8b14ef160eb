// The track file "Data/Cam_Tracks.evd" of the scene archive, made from the
// tracks' text form with the track operations; refused unless it holds the
// playlist's sixteen tracks and every track can be flown.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "camera/track_text.h"
#include "common/media_gen.h"
#include "portable/CameraTrackSet.h"

namespace media {
namespace camera {
namespace {

constexpr int kPlaylistTracks = 16;

void Fail(const char* what, int track) {
  std::fprintf(stderr, "camera tracks: %s (track %d)\n", what, track);
  std::exit(1);
}

void Generate(const std::string& out) {
  auto tracks = std::make_unique<CameraTrackSet>();
  if (tracks->LoadTextData(kTrackText, std::strlen(kTrackText)) != kTrackOk) Fail("the text form does not read", -1);
  if (tracks->trackCount < kPlaylistTracks) Fail("fewer tracks than the playlist flies", tracks->trackCount);
  for (int i = 0; i < tracks->trackCount; ++i) {
    if (!tracks->Travellable(i)) Fail("a track that cannot be flown", i);
  }
  WriteFile(Join(out, "archive/453/Data/Cam_Tracks.evd"), tracks->FileBytes());
}

Register reg("camera_tracks", Generate);

}  // namespace
}  // namespace camera
}  // namespace media
