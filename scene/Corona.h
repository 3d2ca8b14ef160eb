// The sun's glow: a textured screen-space quad drawn where a fixed direction of
// the sky lands on the screen, hidden beyond a maximum angle from the view
// axis and growing as the view turns toward it.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include <vector>

#include "VertexRecords.h"

struct CoronaFlare {
  float position = 0;  // along the line through the screen centre, in corona distances
  int texture = 0;     // index into textures
  float size = 0;      // quad height, viewport fraction
  int red = 0, green = 0, blue = 0;
};

class Corona {
 public:
  Corona() = default;

  // Creates the 4-vertex screen quad.
  HRESULT CreateQuad(IDirect3DDevice8* device);
  // Loads "Texture/corona.tga" from the media archive and sets the scene's
  // glow shape and colour.
  void Load();
  void Update(IDirect3DDevice8*) {}
  // Draws the glow with its colour scaled by intensity (0 to 1). The blend,
  // depth and texture-stage states are the caller's.
  void Render(IDirect3DDevice8* device, float intensity);
  // As Render at 45 % colour, then each flare along the line through the
  // screen centre.
  void RenderWithFlares(IDirect3DDevice8* device, float intensity);

  float azimuth = 190;   // degrees, in the x-z plane
  float elevation = 20;  // degrees above the horizon
  float distance = 350;
  ResourceId quadBuffer;
  int textureCount = 0;
  std::vector<TextureRef> textures;
  int flareCount = 0;
  std::vector<CoronaFlare> flares;
  float baseSize = 0.3f;
  float sizeGain = 0.75f;
  float nearAngle = 20;
  float maxAngle = 32;
  int red = 255, green = 255, blue = 255;
  float viewAngle = 0;

 private:
  // Places the quad for this frame; false when it is hidden.
  bool Place(IDirect3DDevice8* device, float* sx, float* sy, float* size);
  void DrawQuad(IDirect3DDevice8* device, float cx, float cy, float size, DWORD colour);
};

extern Corona SunCorona;
