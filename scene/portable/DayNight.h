// The day/night timeline of the scene script: the timer that the director runs
// and the levels that the lights, fades, sounds and slides take from it.
#pragma once

// ramp(a, b) of the timer t (ms): 0 below a, (t - a) / (b - a) from a, 1 from b.
float CycleRamp(float t, float a, float b);

// The timer after a frame of elapsedMs: it runs forward while the mode is
// above 0 or the timer above 5000 and is brought back past 20000 (to 5000 in
// mode 0, 5100 in mode 1, 20000 in mode 2); otherwise (day, mode 0) it runs
// back to 0 and rests there.
float AdvanceCycleTimer(float timer, int mode, float elapsedMs);

// The ambient sound's level (0 to 1): up from 9000 to 12000, full to 14000,
// down to 0 at 18000.
float AmbientLevel(float t);
// The ambient volume the director sets: trunc(85 x level).
int AmbientVolume(float t);

// The slide overlay's level (0 to 1): up from 9000 to 12000, full to 15000,
// down to 0 at 18000.
float SlideLevel(float t);

// Everything the renderer draws from the timer at t.
struct NightLevels {
  float corona;             // 1 - ramp(0, 5000), both corona passes
  int darknessAlpha;        // trunc(195 x ramp(0, 5000)), the darkness quad
  int spotlightAlpha;       // trunc(255 x ramp(1500, 4500)), the spotlight's texture factor
  float grass;              // 1 - ramp(0, 4000)
  float beam;               // ramp(0, 4000)
  float particles;          // ramp(0, 2000)
  int slideAlpha;           // trunc(255 x SlideLevel)
};
NightLevels NightLevelsAt(float t);
