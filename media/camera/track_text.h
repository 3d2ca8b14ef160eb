// The scene's camera tracks in their text form, the source of the track file.
#pragma once

namespace media {
namespace camera {

extern const char kTrackText[];

}  // namespace camera
}  // namespace media
