// Direct3D 8 start, enumeration and display-mode selection.
#include "DeviceEnumerator.h"

DeviceEnumerator::DeviceEnumerator() : adapterCount(0), currentAdapter(0), d3d(nullptr) {}
