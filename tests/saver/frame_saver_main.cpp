// The framework alone as a saver (Tarnvel3DFrameTest.scr): the base class's
// blue frame with the clock and counter, the log on and the Windows 9x paths
// forced like the saver's test build. It also holds a render target and its
// depth surface in the default pool for the whole run, released before every
// device reset and created again after it, as a scene with a fade does.
#include "SaverRun.h"

namespace {

class FrameTestApplication : public SaverApplication {
 public:
  HRESULT LoadSceneData(IDirect3DDevice8*) override { return RestoreDeviceObjects(); }
  HRESULT ReleaseSceneData() override { return ReleaseDeviceObjects(); }

  HRESULT ReleaseDeviceObjects() override {
    if (target) target->Release();
    if (depth) depth->Release();
    target = nullptr;
    depth = nullptr;
    return 0;
  }

  HRESULT RestoreDeviceObjects() override {
    if (!device || target) return 0;
    HRESULT hr = device->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, presentParams.BackBufferFormat,
                                       D3DPOOL_DEFAULT, &target);
    if (SUCCEEDED(hr))
      hr = device->CreateDepthStencilSurface(256, 256, presentParams.AutoDepthStencilFormat, D3DMULTISAMPLE_NONE,
                                             &depth);
    log.Write(SUCCEEDED(hr) ? "Render target created." : "Render target failed.");
    return hr;
  }

  IDirect3DTexture8* target = nullptr;
  IDirect3DSurface8* depth = nullptr;
};

FrameTestApplication Application;

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  TestBuildLogging = 1;
  TestBuildWin9x = 1;
  Application.Startup(instance);
  Application.Run();
  return 0;
}
