#include "SceneGlobals.h"

double WindPhase = 0;
