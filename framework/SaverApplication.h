// The saver's application base class: every piece of run state, the framework's
// non-virtual operations and the virtual operations a derived class overrides.
#pragma once
#include <windows.h>
#include <d3d8.h>

#include "DeviceEnumerator.h"
#include "Log.h"
#include "VertexRecords.h"
#include "portable/DefaultSettings.h"

enum RunMode {
  ConfigMode = 0,
  PreviewMode = 1,
  FullScreenMode = 2,
  TestMode = 3,
  ChangePasswordMode = 4,
};

enum { kMaxMonitors = 9, kDigitTextureCount = 15 };

// One display of the monitor list.
struct MonitorInfo {
  char adapterName[128];
  char monitorName[128];
  HMONITOR monitor;
  RECT rect;
  int adapterOrdinal;
  HWND window;
};

struct ScreenPoint {
  float x;
  float y;
};

typedef BOOL(WINAPI* VerifyPasswordProc)(HWND);

class SaverApplication {
 public:
  SaverApplication();

  // Virtual operations, in slot order.
  virtual void InitDefaults() {}
  virtual void ReadExtraSettings() {}
  virtual void WriteExtraSettings() {}
  virtual void ResetExtraSettings() {}
  virtual void InitExtraConfigControls(HWND) {}
  virtual int HandleExtraConfigMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }
  virtual LRESULT DefaultWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  virtual void InitAudio() {}
  virtual void StopAudio() {}
  virtual int CheckCaps() { return 0; }
  virtual HRESULT InitDeviceStates(IDirect3DDevice8* device);
  virtual HRESULT DrawLoadingScreen(IDirect3DDevice8* device);
  virtual HRESULT LoadSceneData(IDirect3DDevice8*) { return 0; }
  virtual HRESULT LoadExtraData(IDirect3DDevice8*) { return 0; }
  virtual HRESULT UpdateScene(IDirect3DDevice8* device, float elapsedMs);
  virtual HRESULT RenderScene(IDirect3DDevice8* device);
  virtual HRESULT ReleaseSceneData() { return 0; }
  // Around a device reset: ReleaseDeviceObjects before Reset releases what lives
  // in the default pool (render targets, their depth surfaces); after a
  // successful Reset, RestoreDeviceObjects creates them again, before
  // InitDeviceStates.
  virtual HRESULT ReleaseDeviceObjects() { return 0; }
  virtual HRESULT RestoreDeviceObjects() { return 0; }

  // Release.
  HRESULT ReleaseTextures();
  HRESULT ReleaseD3D();

  // Program entry, start-up and saver windows.
  int Run();
  void Startup(HINSTANCE hInstance);
  RunMode ReadCommandLine(const char* commandLine);
  void ListMonitors();
  HRESULT CreateSaverWindow();
  LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // Saver loop, frame step, interrupt and shutdown.
  int RunSaver();
  HRESULT StepFrame();
  int Interrupt();
  void Shutdown();
  void ChangeWindowsPassword();

  // Device creation: 0 done, 1 desktop mode unreadable, 2 no device.
  int CreateD3DDevice(HWND focusWindow);

  // Settings in the registry.
  void ReadRegistrySettings(SaverSettings& s);
  void WriteRegistrySettings(const SaverSettings& s);

  // Configuration dialog and About box.
  INT_PTR ShowConfigDialog();
  INT_PTR HandleConfigMessage(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
  void UpdateConfigControls(HWND hDlg);
  void ShowAboutDialog();
  INT_PTR HandleAboutCommand(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

  // Clock and frame-rate overlay.
  int LoadDigitTextures(IDirect3DDevice8* device);
  int DrawClockAndFps(IDirect3DDevice8* device);

  // Fields, in declared order.
  BYTE quitRequested;
  BYTE forceWindowed;
  BYTE okToRun;
  HWND parentWindow;
  RunMode mode;
  HINSTANCE instance;
  HWND mainWindow;
  MonitorInfo monitors[kMaxMonitors];
  int monitorCount;
  HMODULE passwordLibrary;
  int waitForIdle;
  int isWin9x;
  VerifyPasswordProc verifyPassword;
  SaverSettings settings;
  int sfxAvailable;
  DeviceEnumerator deviceEnumerator;
  IDirect3DDevice8* device;
  BYTE digitColour[3];
  TextureRef digitTextures[kDigitTextureCount];
  ResourceId overlayQuadId;
  float glyphHeight;
  float glyphWidth;
  float glyphSpacing;
  ScreenPoint clockPosition;
  ScreenPoint fpsPosition;
  int frameToggle;
  int fps;
  int frameCounter;
  DWORD lastFrameTimeMs;  // the millisecond clock at the last frame
  HBITMAP previewBitmap;
  int mouseMoveCountdown;
  D3DPRESENT_PARAMETERS presentParams;
  BYTE logEnabled;
  Log log;
  BYTE shutdownDone;  // Shutdown has run; it never runs twice
};

// The live application object, for the window and dialog procedures.
extern SaverApplication* CurrentSaverApplication;

// Built-in name of the help page (not read by the saver).
extern const char HelpPageName[];
