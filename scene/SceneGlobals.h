// Plain globals of the scene script that several scene objects read.
#pragma once

// The wind phase: grows by 0.1 per step (1 per second of frame time); the grass
// and billboard shaders sway with it. Kept in double so that the sway stays
// smooth after days of running; the shaders get it reduced by a period of
// their own waves (see the grass and billboard constants).
extern double WindPhase;
