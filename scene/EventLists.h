// The event lists and the camera playlist (portable/EventLists.h), with the
// playlist built from the scene's camera tracks.
#pragma once

#include "portable/EventLists.h"

// BuildCameraPlaylist over CamTracks.
void BuildCameraPlaylist();
