// Readers of the model file (".emd") and the animation clip file (".esa"),
// the corner de-duplication that builds a mesh's render vertices, and the
// writers of its vertex and index records.
//
// The readers take the file's bytes and their size and check every count,
// index and name length that the model uses against the data and the fixed
// fields; a file that breaks them yields false and leaves the output as it was.
// A bone's parent index is kept as the file holds it (nothing reads it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ModelData.h"

constexpr int kModelFileVersion = 0x0300;
constexpr int kMaxMeshesRead = 9950;        // meshes past this one are ignored
constexpr int kMaxSourceVertices = 65535;   // per mesh
constexpr int kMaxRenderVertices = 65536;   // per mesh, 16-bit indices

// Parses a whole model file. On success *out holds the materials, bones and
// meshes with each mesh's render vertices built (BuildRenderVertices).
bool ReadModelFile(const uint8_t* data, size_t size, ModelFileData* out);

// Parses a whole clip file for a model of boneCount bones (one track each).
// Refuses a duration or key step of 0 or less, a track with fewer than two
// position keys or fewer rotation keys than position keys, and position key
// times that do not strictly increase.
bool ReadClipFile(const uint8_t* data, size_t size, int boneCount, AnimationClip* out);

// De-duplicates the corners of a mesh's face groups into render vertex keys,
// fills each group's renderIndices, the mesh's vertexBase and its
// renderVertexCount. Expects the indices to lie inside their lists (the reader
// checks them). Returns false when the mesh needs more than kMaxRenderVertices.
bool BuildRenderVertices(ModelMesh* mesh);

// Writes the mesh's renderVertexCount load-pose vertices.
void WriteRenderVertices(const ModelMesh& mesh, ModelVertex* out);

// Writes 3 x faceCount 16-bit indices of one of the mesh's face groups.
void WriteGroupIndices(const ModelMesh& mesh, const FaceGroup& group, uint16_t* out);

// The key pair of a track for a clip time: keys k and k + 1 and the factor t
// between them, t = (time - P[k].time) / (P[k+1].time - P[k].time) with
// k = trunc(time / keyStep). k is held to 0 .. posCount - 2, so a time at (or
// past) the end of the clip uses the last pair and never reads past the last
// key. Expects a track that ReadClipFile accepted and keyStep > 0.
void FindKeyPair(const BoneTrack& track, float time, int keyStep, int* k, float* t);
