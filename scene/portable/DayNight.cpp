/*
 * Stateless functions over one millisecond timer: AdvanceCycleTimer moves it once per frame, and
 * the others turn its value into levels, so the same t gives the same picture and sound.
 */
#include "portable/DayNight.h"

float CycleRamp(float t, float a, float b) {
  if (t < a) return 0;
  if (t < b) return (t - a) / (b - a);
  return 1;
}

float AdvanceCycleTimer(float timer, int mode, float elapsedMs) {
  if (mode > 0 || timer > 5000) {
    timer += elapsedMs;
    // In mode 0 the timer lands on exactly 5000, which fails the strict test above, so the next
    // frame starts the run back to 0. Mode 1 lands on 5100 and loops.
    if (timer > 20000) timer = mode == 0 ? 5000.0f : mode == 1 ? 5100.0f : 20000.0f;
  } else {
    timer -= elapsedMs;
    if (timer < 0) timer = 0;
  }
  return timer;
}

float AmbientLevel(float t) {
  if (t < 9000) return 0;
  if (t < 12000) return (t - 9000) / 3000;
  if (t < 14000) return 1;
  if (t < 18000) return 1 - (t - 14000) / 4000;
  return 0;
}

int AmbientVolume(float t) { return static_cast<int>(85 * AmbientLevel(t)); }

float SlideLevel(float t) {
  if (t < 9000) return 0;
  if (t < 12000) return (t - 9000) / 3000;
  if (t < 15000) return 1;
  if (t < 18000) return 1 - (t - 15000) / 3000;
  return 0;
}

NightLevels NightLevelsAt(float t) {
  NightLevels l;
  l.corona = 1 - CycleRamp(t, 0, 5000);
  l.darknessAlpha = static_cast<int>(195 * CycleRamp(t, 0, 5000));
  l.spotlightAlpha = static_cast<int>(255 * CycleRamp(t, 1500, 4500));
  l.grass = 1 - CycleRamp(t, 0, 4000);
  l.beam = CycleRamp(t, 0, 4000);
  l.particles = CycleRamp(t, 0, 2000);
  l.slideAlpha = static_cast<int>(255 * SlideLevel(t));
  return l;
}
