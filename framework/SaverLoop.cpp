// The saver loop, the frame step, the user interrupt with the Windows 9x
// password check, the ordered shutdown and the password change.
#include "SaverRun.h"

#include <mmsystem.h>

#include "portable/FrameClock.h"

int TestBuildWin9x = 0;

#ifndef D3DSGR_CALIBRATE
#define D3DSGR_CALIBRATE 1
#endif

namespace {
enum { kFpsTimer = 7, kFpsPeriodMs = 1000 };
typedef DWORD(WINAPI* PwdChangePasswordFn)(LPCSTR, HWND, DWORD, PVOID);
}  // namespace

// Sets up for the mode, then loops until WM_QUIT arrives or Shutdown sets quitRequested. A turn
// either handles one message or steps one frame, so waiting messages go ahead of drawing. Preview
// mode creates no device here and steps no frames.
int SaverApplication::RunSaver() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  isWin9x = (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS || TestBuildWin9x) ? 1 : 0;

  // verifyPassword is filled only when the registry value is present and nonzero and both the
  // library and its export are found. Without it Interrupt asks for no password.
  if (mode == FullScreenMode && isWin9x) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                        nullptr, &key, nullptr) == ERROR_SUCCESS) {
      DWORD value = 0, size = sizeof value;
      if (RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                           &size) == ERROR_SUCCESS &&
          value != 0) {
        passwordLibrary = LoadLibraryA("PASSWORD.CPL");
        if (passwordLibrary)
          verifyPassword =
              reinterpret_cast<VerifyPasswordProc>(GetProcAddress(passwordLibrary, "VerifyScreenSavePwd"));
      }
      RegCloseKey(key);
    }
  }

  if (mode != PreviewMode) {
    int created = CreateD3DDevice(mainWindow);
    if (created == 1) {
      ShowMessageBox(mainWindow, "Cant get Desktop DisplayMode.", "Error!", MB_ICONERROR);
      return 0;
    }
    if (created == 2) {
      ShowMessageBox(mainWindow, "Could not find any compatible Direct3D\ndevices.", "Error!", MB_ICONERROR);
      return 0;
    }
    LoadDigitTextures(device);
    LoadSceneData(device);
    LoadExtraData(device);
    InitAudio();
    log.Write("All Data Was Loaded.");
  }

  SetTimer(mainWindow, kFpsTimer, kFpsPeriodMs, nullptr);
  quitRequested = 0;
  // Taken just before the loop, so the first frame's elapsed time leaves out the loading above.
  lastFrameTimeMs = timeGetTime();
  MSG msg = {};
  while (msg.message != WM_QUIT && !quitRequested) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else if (mode != PreviewMode) {
      StepFrame();
    }
    Sleep(2);
  }
  return 0;
}

HRESULT SaverApplication::StepFrame() {
  if (!device) return E_FAIL;
  float elapsed = ElapsedMilliseconds(timeGetTime(), lastFrameTimeMs);
  lastFrameTimeMs = timeGetTime();
  HRESULT hr = device->TestCooperativeLevel();
  if (hr == D3DERR_DEVICELOST) return hr;
  if (hr == D3DERR_DEVICENOTRESET) {
    log.Write("Device was lost.");
    log.Write("Try to restore.");
    // Reset fails while default-pool objects exist; a failed one leaves the
    // device not reset and the next turn tries again.
    ReleaseDeviceObjects();
    if (SUCCEEDED(device->Reset(&presentParams))) {
      RestoreDeviceObjects();
      InitDeviceStates(device);
      frameToggle = 1;
      log.Write("Restore state to complete.");
      log.Write("");
    }
    // Taken again so that the time spent on the reset does not reach UpdateScene as one long step.
    // No frame is drawn this turn, even when the reset worked.
    lastFrameTimeMs = timeGetTime();
    return hr;
  }
  if (FAILED(hr)) return hr;
  UpdateScene(device, elapsed);
  RenderScene(device);
  frameToggle = 1 - frameToggle;
  frameCounter += 1;
  return 0;
}

// Returns 1 once it has shut the saver down, and 0 when it does nothing: outside full-screen and
// test modes, after an earlier shutdown, or on a refused password.
int SaverApplication::Interrupt() {
  if (mode != FullScreenMode && mode != TestMode) return 0;
  if (shutdownDone) return 0;
  if (isWin9x == 1 && mode == FullScreenMode && verifyPassword) {
    if (frameToggle == 0 && device) device->Present(nullptr, nullptr, nullptr, nullptr);
    if (!verifyPassword(mainWindow)) {
      SetCursor(nullptr);
      mouseMoveCountdown = 0;
      frameToggle = 1;
      // Leaves the time spent on the password out of the next frame's step.
      lastFrameTimeMs = timeGetTime();
      return 0;
    }
  }
  Shutdown();
  return 1;
}

void SaverApplication::Shutdown() {
  if (shutdownDone) return;
  // Set before any release, so a nested or repeated call returns at once.
  shutdownDone = 1;
  StopAudio();
  if (device) {
    D3DGAMMARAMP ramp;
    // A straight-line ramp with entry i at 256 * i: 128 gives 32768 and 255 gives 65280, which
    // still fits a WORD. Sending it needs the device, so it comes before the releases below.
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<WORD>(256 * i);
    device->SetGammaRamp(D3DSGR_CALIBRATE, &ramp);
  }
  ReleaseTextures();
  ReleaseSceneData();
  ReleaseD3D();
  KillTimer(mainWindow, kFpsTimer);
  if (passwordLibrary) {
    FreeLibrary(passwordLibrary);
    passwordLibrary = nullptr;
  }
  verifyPassword = nullptr;  // it lived in the library
  quitRequested = 1;
  log.Close();
}

// Finds the function at run time; without the DLL or the export nothing happens.
void SaverApplication::ChangeWindowsPassword() {
  HMODULE mpr = LoadLibraryA("MPR.DLL");
  if (!mpr) return;
  auto change = reinterpret_cast<PwdChangePasswordFn>(GetProcAddress(mpr, "PwdChangePasswordA"));
  if (change) change("SCRSAVE", parentWindow, 0, nullptr);
  FreeLibrary(mpr);
}
