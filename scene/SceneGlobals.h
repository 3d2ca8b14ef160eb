// Plain globals of the scene script that several scene objects read. No
// Windows headers here: portable code may include this file too.
#pragma once

#include <cstdint>

#include "portable/Vec3.h"

// The wind phase: grows by 0.1 per step (1 per second of frame time); the grass
// and billboard shaders sway with it. Kept in double so that the sway stays
// smooth after days of running; the shaders get it reduced by a period of
// their own waves (see the grass and billboard constants).
extern double WindPhase;

// Volumes the sound start sets: streams 50 %, samples 100 %.
extern int SceneStreamVolume;
extern int SceneSampleVolume;

// The day/night timeline in ms (0 is full day) and what it does at its end:
// 0 returns to day, 1 repeats the night, 2 holds the night.
extern float CycleTimer;
extern int CycleMode;
// The slide shown in the night's overlay (0 to 9).
extern int SlideIndex;

// The camera: angles in degrees, the eye, the point an eye-at-target track
// looks at, and the director's copies of the tracks' travel state.
extern float CameraYaw;
extern float CameraPitch;
extern Vec3 CameraPosition;
extern Vec3 LookPoint;
extern float SavedTrackDistance;
extern int SavedTrackSegment;

// Accumulators of the director: ms since the ambient volume was last set, the
// fade's delay in steps with its threshold, steps since the last particle.
extern float AmbientVolumeTimer;
extern float FadeDelayAccumulator;
extern float FadeDelayThreshold;
extern float EmissionAccumulator;

// The projection that the device states set.
extern float ProjectionNear;
extern float ProjectionFar;
extern float FieldOfViewX;  // radians
extern float FieldOfViewY;
