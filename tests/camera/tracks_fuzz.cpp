// Any bytes as a track file: the reader refuses or loads, and every track it
// accepts can be flown and put into a playlist without a hang or a NaN.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "portable/CameraTrackSet.h"
#include "portable/EventLists.h"
#include "portable/SceneRandom.h"

namespace {
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto tracks = std::make_unique<CameraTrackSet>();
  *tracks = CameraTrackSet();
  tracks->useTargets = size > 0 && (data[0] & 1);
  if (tracks->Load(nullptr, data, size) != kTrackOk) return 0;
  const float steps[] = {0, 0.16f, 1, 8, 40, 500};
  for (int t = 0; t < tracks->trackCount; ++t) {
    tracks->StartTrack(t, 0);
    for (float dt : steps) {
      tracks->Advance(dt);
      if (!tracks->Travellable(t)) continue;
      if (!Finite(tracks->position) || !std::isfinite(tracks->yaw) || !std::isfinite(tracks->pitch)) std::abort();
      if (tracks->currentSegment < 0 || tracks->currentSegment >= tracks->tracks[t].segmentCount) std::abort();
    }
  }
  SceneSrand(static_cast<uint32_t>(size));
  BuildCameraPlaylist(*tracks);
  for (int i = 0; i < PlaylistCount; ++i) {
    if (!tracks->Travellable(CameraPlaylist[i].track)) std::abort();
  }
  return 0;
}
