// The generic id handle (buffers, sounds, scene objects), free of Windows
// headers so that portable readers can hold one.
#pragma once

// Handle of a buffer, a sound or a scene object; -1 means none.
struct ResourceId {
  int id = -1;
};
