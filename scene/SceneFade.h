// The scene fade: a still picture of the scene (the snapshot) laid over the
// live frame with a ramped alpha. At a camera-track switch the scene draws
// into the fade's render target and resets the alpha; Update moves it each
// frame and Render crossfades the frame toward the snapshot: the frame is
// darkened by alpha and the tinted snapshot added with the same alpha.
//
// Taking the snapshot (the scene's CaptureSceneSnapshot):
//   if (!TrackFade.enabled) return;
//   device->BeginScene();
//   if (TrackFade.BeginSnapshot(device)) {  // target, depth surface, viewport
//     DrawScene(device);
//     TrackFade.EndSnapshot(device);        // the device's own again
//   }
//   device->EndScene();
// A snapshot that could not be taken leaves no picture to fade from: the next
// Reset then starts a downward fade at 0, so the switch cuts.
//
// The render target and depth surface live in the default pool: around a
// device Reset call ReleaseDeviceObjects before it and RestoreDeviceObjects
// after a successful one.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include <cstdint>

#include "VertexRecords.h"

class SceneFade {
 public:
  SceneFade() = default;

  // The square render target (1024, or the device's largest texture width
  // when smaller), its depth surface in the given formats (those of the
  // device that exists), and the quad. Without both surfaces the fade stays
  // disabled and nothing of it is kept.
  void Create(IDirect3DDevice8* device, D3DFORMAT colourFormat, D3DFORMAT depthFormat);
  // alpha = 0 when fading up, else 255 (0 when no snapshot is there).
  void Reset();
  // Moves the alpha by step x speed, within 0..255.
  void Update(float step);
  // The crossfade over the whole viewport. Alpha blending must be on.
  void Render(IDirect3DDevice8* device);
  // Releases the texture and the depth surface.
  void Release();

  // Before a device Reset: releases the default-pool objects; the fade is
  // disabled and its alpha 0.
  void ReleaseDeviceObjects();
  // After a successful Reset: the objects again, as Create made them.
  void RestoreDeviceObjects(IDirect3DDevice8* device);

  // Sets the target and depth surface (keeping the device's) and the buffer
  // store's viewport to the target's size. False, with the device as it was,
  // when disabled or when the target cannot be set.
  bool BeginSnapshot(IDirect3DDevice8* device);
  // The device's target, depth surface and the store's viewport again.
  void EndSnapshot(IDirect3DDevice8* device);

  uint8_t enabled = 0;
  float alpha = 0;
  float speed = 20;
  int fadeUp = 1;
  ResourceId quadBuffer;
  IDirect3DTexture8* texture = nullptr;
  IDirect3DSurface8* depthSurface = nullptr;
  uint8_t red = 255, green = 255, blue = 255;

  // Edge of the square target in pixels (0 without one).
  UINT size = 0;
  // 1 once a snapshot has been drawn into the target since it was created.
  uint8_t snapshotValid = 0;

 private:
  void CreateSurfaces(IDirect3DDevice8* device);
  void ReleaseSurfaces();

  IDirect3DDevice8* device_ = nullptr;
  D3DFORMAT colourFormat_ = D3DFMT_UNKNOWN;
  D3DFORMAT depthFormat_ = D3DFMT_UNKNOWN;
  bool created_ = false;
  IDirect3DSurface8* keptTarget_ = nullptr;
  IDirect3DSurface8* keptDepth_ = nullptr;
  IDirect3DSurface8* snapshotSurface_ = nullptr;
  D3DVIEWPORT8 keptViewport_ = {};
};

extern SceneFade TrackFade;
