/*
 * Forwards to the one-argument overload, passing the scene's own camera tracks.
 */
#include "EventLists.h"

#include "CameraTracks.h"

void BuildCameraPlaylist() { BuildCameraPlaylist(CamTracks); }
