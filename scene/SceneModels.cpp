/*
 * Defines the models that LoadSceneData fills and DrawScene draws.
 */
#include "SceneModels.h"

MeshModel BladeMesh;
MeshModel RibbonMesh;
MeshModel SpotLightMesh;
MeshModel Horse;
MeshModel Crows;
MeshModel Oak;
