/*
 * Holds the cue sample handles, which InitAudio fills before calling BuildHorseEvents.
 */
#include "CueSamples.h"

ResourceId CrowSampleA;
ResourceId CrowSampleB;
ResourceId CrowSampleC;
ResourceId HorseSampleA;
ResourceId HorseSampleB;
ResourceId HorseSampleC;
