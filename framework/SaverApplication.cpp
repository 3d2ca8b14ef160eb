// The application object: construction, release and the default scene update.
#include "SaverApplication.h"

#include <cstring>

#include "Settings.h"

SaverApplication* CurrentSaverApplication = nullptr;
const char HelpPageName[] = "Tarnvel3D.htm";

SaverApplication::SaverApplication() {
  LoadDefaultSettings();
  ReadDefaultSettings();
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
  deviceEnumerator.log = &log;
  logEnabled = 0;
  sfxAvailable = 1;
}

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
  // Look-at view from (0, 0, -1) toward the origin, y up.
  D3DMATRIX view = {};
  view._11 = view._22 = view._33 = view._44 = 1.0f;
  view._43 = 1.0f;
  dev->SetTransform(D3DTS_VIEW, &view);
  return 0;
}
