/*
 * Fills one 256-entry channel as a straight line; g = 50 gives slope 156 and a top entry of 39780.
 */
#include "portable/GammaRamp.h"

void BuildGammaChannel(int g, uint16_t entries[256]) {
  if (g <= 100) {
    int s = 256 - 2 * (100 - g);
    for (int i = 0; i < 256; ++i) entries[i] = static_cast<uint16_t>(s * i);
  } else {
    int s = static_cast<int>(256 - 1.5 * (g - 100));
    for (int i = 0; i < 256; ++i) entries[i] = static_cast<uint16_t>(65355 - s * (255 - i));
  }
}
