// Stand-in for the clock overlay and the default frame until ClockOverlay.cpp
// defines them; delete this file then.
#include "SaverApplication.h"

int SaverApplication::LoadDigitTextures(IDirect3DDevice8*) { return 0; }
int SaverApplication::DrawClockAndFps(IDirect3DDevice8*) { return 0; }
HRESULT SaverApplication::RenderScene(IDirect3DDevice8* dev) {
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
  dev->BeginScene();
  DrawClockAndFps(dev);
  dev->EndScene();
  dev->Present(nullptr, nullptr, nullptr, nullptr);
  return 0;
}
