// Windows icon files (.ico): one 32-bit image with alpha per size.
#pragma once

#include <vector>

#include "images.h"

namespace media {

// Each image becomes one entry (width and height up to 256), stored as a
// 32-bit BGRA DIB with its AND mask.
Bytes EncodeIco(const std::vector<Image>& images);

}  // namespace media
