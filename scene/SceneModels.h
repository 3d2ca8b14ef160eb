// The scene's six models: the blade, its ribbon knot, the spotlight, the horse,
// the crows and the oak.
#pragma once

#include "MeshModel.h"

extern MeshModel BladeMesh;
extern MeshModel RibbonMesh;
extern MeshModel SpotLightMesh;
extern MeshModel Horse;
extern MeshModel Crows;
extern MeshModel Oak;
