// A stage for the tests that draw scene objects on a real device: a full-screen
// window and device with a depth buffer, the buffer and texture stores on it,
// the media archive 453 of the test program's own resources (list
// tests/support/media_453.rc among its sources, see tarnvel_scene_test), the
// scene's projection and base device states, a camera, and frames saved as
// screenshots.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include <cstdint>
#include <functional>
#include <string>

#include "RarArchive.h"
#include "d3dx8.h"
#include "test_device.h"
#include "wine_test.h"

namespace wt {

class SceneStage {
 public:
  // The window and device (X8R8G8B8, D16 depth, no vsync), the stores set on
  // them, the archive, BaseStates and a camera at the origin looking along +x.
  bool Open(int width = 1024, int height = 768);
  void Close();

  // The device states the scene starts from: blend factors, texture stages,
  // filtering, the material, the two directional lights, the world transform
  // and the projection (near 0.05, far 300, fields 54 x 44 degrees, _44 = 1).
  void BaseStates();

  // VIEW from eye toward at (up +y), then FrustumPlanes from VIEW x PROJECTION.
  void Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& at);

  // An archive entry in a malloc block (the caller frees it), or null.
  uint8_t* Extract(const char* name, uint32_t* size);

  // Draws frames: each clears target and depth to clear, runs draw between
  // BeginScene and EndScene and presents. Then a screenshot saved as png in the
  // test folder (empty when the screenshot failed).
  Picture Frames(const std::function<void(IDirect3DDevice8*)>& draw, const std::string& png, int frames = 3,
                 D3DCOLOR clear = 0xFF000000);

  // Where a world point lands on screen in pixels; false behind the eye.
  bool Project(const D3DXVECTOR3& world, float* px, float* py) const;

  TestDevice t;
  IDirect3DDevice8* device = nullptr;
  int width = 0, height = 0;
  MemoryFile archive = {nullptr, 0, 0};
};

}  // namespace wt
