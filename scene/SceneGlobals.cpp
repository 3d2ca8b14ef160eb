/*
 * Holds the state that the director advances each frame and the drawing reads.
 */
#include "SceneGlobals.h"

double WindPhase = 0;

int SceneStreamVolume = 50;
int SceneSampleVolume = 100;

float CycleTimer = 0;
// LoadSceneData overwrites this with 0 before the script starts.
int CycleMode = 1;
int SlideIndex = 0;

float CameraYaw = 0;
float CameraPitch = 0;
Vec3 CameraPosition;
Vec3 LookPoint;
float SavedTrackDistance = 0;
int SavedTrackSegment = 0;

float AmbientVolumeTimer = 0;
float FadeDelayAccumulator = 0;
float FadeDelayThreshold = 2.0f;
float EmissionAccumulator = 0;

float ProjectionNear = 0;
float ProjectionFar = 0;
float FieldOfViewX = 0;
float FieldOfViewY = 0;
