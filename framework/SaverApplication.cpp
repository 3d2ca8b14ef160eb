// The application object: construction, release and the default scene update.
#include "SaverApplication.h"

#include <cstring>

#include "MathHelpers.h"
#include "Settings.h"

SaverApplication* CurrentSaverApplication = nullptr;
const char HelpPageName[] = "Tarnvel3D.htm";

SaverApplication::SaverApplication() {
  LoadDefaultSettings();
  ReadDefaultSettings();
  // While this constructor runs, the virtual call reaches this class's own empty version, not an
  // override.
  ResetExtraSettings();
  settings = DefaultSaverSettings;
  forceWindowed = 0;
  CurrentSaverApplication = this;
  previewBitmap = nullptr;
  mouseMoveCountdown = 30;
  device = nullptr;
  digitColour[0] = digitColour[1] = digitColour[2] = 255;
  glyphHeight = 0.048f;
  glyphWidth = 0.037f;
  glyphSpacing = 1.0f;
  clockPosition = {0.7f, 0.92f};
  fpsPosition = {0.01f, 0.01f};
  frameToggle = 1;
  // The enumerator points at this object's own log, so that log must outlive its use.
  deviceEnumerator.log = &log;
  logEnabled = 0;
  sfxAvailable = 1;
}

// Lets go of the device before the Direct3D object that created it; clearing each pointer makes a
// repeated call harmless.
HRESULT SaverApplication::ReleaseD3D() {
  if (device) {
    device->Release();
    device = nullptr;
  }
  if (deviceEnumerator.d3d) {
    deviceEnumerator.d3d->Release();
    deviceEnumerator.d3d = nullptr;
  }
  return 0;
}

HRESULT SaverApplication::UpdateScene(IDirect3DDevice8* dev, float) {
  D3DXMATRIX view;
  // With the eye one unit behind the origin, the view matrix puts the world origin at z = 1.
  D3DXVECTOR3 eye(0, 0, -1), at(0, 0, 0), up(0, 1, 0);
  LookAtViewMatrix(&view, &eye, &at, &up);
  dev->SetTransform(D3DTS_VIEW, &view);
  return 0;
}
