// The six cue samples of the crows' and the horse's clips: positions in the
// sound system's sample list, -1 until the sound start loads them (and when
// sound effects are off). The event-list builders copy them into the events.
#pragma once

#include "VertexRecords.h"

extern ResourceId CrowSampleA;   // "SOUND" 476, the first crow clip
extern ResourceId CrowSampleB;   // 477, crow clip 1
extern ResourceId CrowSampleC;   // 478, the last crow clip
extern ResourceId HorseSampleA;  // 479, horse clip 1
extern ResourceId HorseSampleB;  // 480, horse clip 2
extern ResourceId HorseSampleC;  // 481, horse clip 3
