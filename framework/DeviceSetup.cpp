// Device creation, the gamma ramp, the default device states and the loading screen.
#include "SaverApplication.h"

HRESULT SaverApplication::InitDeviceStates(IDirect3DDevice8*) { return 0; }
HRESULT SaverApplication::DrawLoadingScreen(IDirect3DDevice8*) { return 0; }
int SaverApplication::CreateD3DDevice(HWND) { return 2; }
HRESULT SaverApplication::ReleaseTextures() { return 0; }
