// The scene's random numbers: the runtime's 15-bit generator (state x 214013 +
// 2531011, result bits 16 to 30), kept here so that the saver and the native
// tests draw the same sequence from the same seed. One caller at a time (main
// thread).
#pragma once

#include <cstdint>

// Sets the state, as srand does.
void SceneSrand(uint32_t seed);
// The next draw, 0 to 32767, as rand does.
int SceneRand();
// r: one fresh draw divided by 32767, so 0 to 1 inclusive.
float RandomUnit();
// A random pick among n items: trunc(r x n), taken as n - 1 when it comes out as
// n, so 0 to n - 1. Consumes one draw; n below 1 gives 0 (and still draws).
int RandomPick(int n);
// The generator's state, for tests that save and restore it.
uint32_t SceneRandomState();
