// The gamma ramp of the gamma setting (percent): below 100 the ramp stays
// linear and darkens the top; above it the top stays at 65355 and the dark end
// rises. Free of Windows headers.
#pragma once
#include <cstdint>

// Entries 0..255 of one channel for gamma percent g (integer arithmetic).
void BuildGammaChannel(int gammaPercent, uint16_t entries[256]);
