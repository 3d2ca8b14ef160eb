/*
 * Keeps one 32-bit state that each draw advances; RandomUnit and RandomPick both draw through
 * SceneRand, so the order of calls decides every later number.
 */
#include "portable/SceneRandom.h"

namespace {
uint32_t state = 1;
}  // namespace

void SceneSrand(uint32_t seed) { state = seed; }

int SceneRand() {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

float RandomUnit() { return static_cast<float>(SceneRand()) / 32767.0f; }

int RandomPick(int n) {
  float r = RandomUnit();
  if (n < 1) return 0;
  int pick = static_cast<int>(r * static_cast<float>(n));
  return pick >= n ? n - 1 : pick;
}

uint32_t SceneRandomState() { return state; }
