// Program start-up, the run dispatch, the monitor list, the saver windows and
// their message handling.
#include <windows.h>

#include <commctrl.h>

#include <cstring>

#include "SaverRun.h"
#include "portable/CommandLine.h"

const char SaverWindowClass[] = "Tarnvel 3D Screensaver";
// A nonzero value makes Startup switch the log on.
int TestBuildLogging = 0;

namespace {

enum {
  kPreviewBitmap = 432,
  kSaverIcon = 224,
  kPreviewTimer = 1,
  kPreviewWaitMs = 500,
  kFpsTimer = 7,
};

// The multi-monitor functions, looked up at run time.
typedef BOOL(WINAPI* EnumDisplayDevicesFn)(LPCSTR, DWORD, PDISPLAY_DEVICEA, DWORD);
typedef HMONITOR(WINAPI* MonitorFromRectFn)(LPCRECT, DWORD);

// Hides whether the system has the multi-monitor functions. They count as available only when all
// seven lookups succeed; otherwise both methods describe a single primary display.
struct MultiMonitor {
  EnumDisplayDevicesFn enumDisplayDevices = nullptr;
  MonitorFromRectFn monitorFromRect = nullptr;
  bool available = false;

  MultiMonitor() {
    HMODULE user32 = GetModuleHandleA("user32.dll");
    if (!user32) return;
    enumDisplayDevices = reinterpret_cast<EnumDisplayDevicesFn>(GetProcAddress(user32, "EnumDisplayDevicesA"));
    monitorFromRect = reinterpret_cast<MonitorFromRectFn>(GetProcAddress(user32, "MonitorFromRect"));
    available = enumDisplayDevices && monitorFromRect && GetProcAddress(user32, "GetSystemMetrics") &&
                GetProcAddress(user32, "MonitorFromWindow") && GetProcAddress(user32, "MonitorFromPoint") &&
                GetProcAddress(user32, "EnumDisplayMonitors") && GetProcAddress(user32, "GetMonitorInfoA");
  }

  // Without the functions: one adapter "DISPLAY", attached and primary.
  BOOL EnumDevices(LPCSTR device, DWORD index, DISPLAY_DEVICEA* out) {
    if (available) return enumDisplayDevices(device, index, out, 0);
    // A non-null device asks for an adapter's monitor, which the fallback does not know, so that
    // name stays empty; index 1 ends the adapter list.
    if (device || index != 0) return FALSE;
    std::strcpy(out->DeviceName, "DISPLAY");
    std::strcpy(out->DeviceString, "DISPLAY");
    out->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;
    return TRUE;
  }

  HMONITOR FromRect(const RECT& r) {
    if (available) return monitorFromRect(&r, MONITOR_DEFAULTTONULL);
    RECT primary = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, overlap;
    // The fixed non-null value stands in for a real monitor handle. CreateSaverWindow needs only
    // to tell it from null.
    return IntersectRect(&overlap, &r, &primary) ? reinterpret_cast<HMONITOR>(0x12340042) : nullptr;
  }
};

}  // namespace

// Windows calls this during CreateWindowExA already, so CurrentSaverApplication must be set before
// a window is made; the constructor does so.
LRESULT CALLBACK SaverWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return CurrentSaverApplication->WindowProc(hwnd, message, wParam, lParam);
}

RunMode SaverApplication::ReadCommandLine(const char* commandLine) {
  long parent = 0;
  RunMode result = static_cast<RunMode>(ParseSaverCommandLine(commandLine, &parent));
  // Widening through INT_PTR gives the 32-bit value pointer size first. A parent left at 0 becomes
  // a null window.
  parentWindow = reinterpret_cast<HWND>(static_cast<INT_PTR>(parent));
  return result;
}

// Prepares the run in a fixed order: texts first, because the dialog title is searched for below,
// then InitDefaults, so an override can set forceWindowed and logEnabled before they are read.
// When okToRun ends up 0, Run returns at once.
void SaverApplication::Startup(HINSTANCE hInstance) {
  LoadLocalization();
  InitDefaults();
  InitCommonControls();
  instance = hInstance;
  mode = ReadCommandLine(GetCommandLineA());
  // The flag overrides whatever mode the command line gave, including the configuration dialog.
  if (forceWindowed) mode = FullScreenMode;
  if (TestBuildLogging) logEnabled = 1;
  log.enabled = logEnabled;
  if (mode == PreviewMode || mode == FullScreenMode || mode == TestMode)
    log.Open("Saver_Log.txt");
  else if (mode == ConfigMode)
    log.Open("Config_Log.txt");
  okToRun = deviceEnumerator.CreateD3D() == 0 ? 1 : 0;
  // An existing window of this class, or one with the dialog's title, means another instance is
  // active, so this one gives way.
  if (FindWindowA(SaverWindowClass, nullptr)) okToRun = 0;
  if (FindWindowA(nullptr, ConfigDialogTitle.c_str())) okToRun = 0;
  if (!okToRun) return;
  CheckCaps();
  // Must precede CreateSaverWindow, which makes one full-screen window per listed display.
  ListMonitors();
  if (mode == PreviewMode || mode == FullScreenMode || mode == TestMode) {
    if (FAILED(CreateSaverWindow()))
      log.Write("Cannot create Saver Window!");
    else
      log.Write("Create Saver Window complete");
  }
  if (mode == PreviewMode) {
    // Without a preview window nothing can end the wait below (timer 1 never
    // starts); such a run has nowhere to show anything, so it ends here.
    if (!mainWindow || !IsWindow(mainWindow)) {
      okToRun = 0;
      return;
    }
    // The posted WM_USER makes WindowProc start a 500 ms timer, whose WM_TIMER clears waitForIdle
    // and ends the loop. Until then the loop dispatches messages, so the preview bitmap can be
    // painted.
    waitForIdle = 1;
    PostMessageA(mainWindow, WM_USER, 0, 0);
    while (waitForIdle == 1 && !quitRequested) {
      MSG msg;
      BOOL got = GetMessageA(&msg, mainWindow, 0, 0);
      if (got == 0) {
        // GetMessageA has consumed the quit message, so it is posted again for any later message
        // loop.
        PostQuitMessage(0);
        break;
      }
      if (got == -1) break;  // the window went away
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    // Closed, or its parent gone, before the wait was over: the preview has no
    // window left to live in, so the run ends here.
    if (quitRequested || !IsWindow(mainWindow)) okToRun = 0;
  }
}

int SaverApplication::Run() {
  if (!okToRun) return 0;
  switch (mode) {
    case ConfigMode:
      ShowConfigDialog();
      break;
    case ChangePasswordMode:
      ChangeWindowsPassword();
      break;
    case PreviewMode:
    case FullScreenMode:
    case TestMode:
      // The stored settings must be loaded before SelectMode, which takes them as the wanted mode.
      // What the enumerator then holds is copied back, so settings describe the mode in use rather
      // than the one asked for.
      ReadRegistrySettings(settings);
      ReadExtraSettings();
      deviceEnumerator.SelectMode(settings.width, settings.height, settings.bitCount, settings.fsaa);
      settings.width = deviceEnumerator.width;
      settings.height = deviceEnumerator.height;
      settings.bitCount = FormatBitCount(deviceEnumerator.format);
      settings.fsaa = deviceEnumerator.multiSampleType;
      RunSaver();
      // A loop that ended through WM_CLOSE, WM_DESTROY or the quit message
      // shuts the run down here (sound stopped, device released) as an
      // interrupt would have.
      if (device) Shutdown();
      // Also removes the other full-screen windows, since they are owned by the first one.
      DestroyWindow(mainWindow);
      break;
  }
  return 0;
}

void SaverApplication::ListMonitors() {
  // Static, so the functions are looked up on the first call only.
  static MultiMonitor functions;
  monitorCount = 0;
  for (DWORD index = 0; monitorCount < kMaxMonitors; ++index) {
    DISPLAY_DEVICEA adapter = {};
    adapter.cb = sizeof adapter;
    if (!functions.EnumDevices(nullptr, index, &adapter)) break;
    // Mirroring drivers are skipped without using up an entry, so index can run ahead of
    // monitorCount.
    if (adapter.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) continue;
    DISPLAY_DEVICEA monitor = {};
    monitor.cb = sizeof monitor;
    bool hasMonitor = functions.EnumDevices(adapter.DeviceName, 0, &monitor) != 0;
    MonitorInfo& entry = monitors[monitorCount];
    std::memset(&entry, 0, sizeof entry);
    lstrcpynA(entry.adapterName, adapter.DeviceString, sizeof entry.adapterName);
    if (hasMonitor) lstrcpynA(entry.monitorName, monitor.DeviceString, sizeof entry.monitorName);
    entry.adapterOrdinal = -1;
    // A detached adapter is still listed, but keeps the null monitor and empty rectangle from the
    // memset, and CreateSaverWindow passes over it.
    if (adapter.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) {
      DEVMODEA dm = {};
      dm.dmSize = sizeof dm;
      if (functions.available) {
        EnumDisplaySettingsA(adapter.DeviceName, ENUM_CURRENT_SETTINGS, &dm);
      } else {
        EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm);
      }
      // The primary display defines the origin of the desktop; others are placed relative to it.
      if (adapter.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) {
        entry.rect.left = 0;
        entry.rect.top = 0;
      } else {
        entry.rect.left = dm.dmPosition.x;
        entry.rect.top = dm.dmPosition.y;
      }
      // A 1280 x 1024 display positioned at (1024, 0) gets the rectangle 1024, 0, 2304, 1024.
      entry.rect.right = entry.rect.left + static_cast<LONG>(dm.dmPelsWidth);
      entry.rect.bottom = entry.rect.top + static_cast<LONG>(dm.dmPelsHeight);
      entry.monitor = functions.FromRect(entry.rect);
    }
    ++monitorCount;
  }
}

HRESULT SaverApplication::CreateSaverWindow() {
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = SaverWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kSaverIcon));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = SaverWindowClass;
  RegisterClassA(&wc);

  if (mode == PreviewMode) {
    RECT r = {};
    // The preview fills its parent's client area. The child style has no frame, so
    // AdjustWindowRect leaves the size as it is.
    GetClientRect(parentWindow, &r);
    DWORD style = WS_CHILD | WS_VISIBLE;
    AdjustWindowRect(&r, style, FALSE);
    mainWindow = CreateWindowExA(0, SaverWindowClass, SaverWindowClass, style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, parentWindow, nullptr, instance, nullptr);
  } else if (mode == TestMode) {
    // Describes a client area of 600 x 400, which AdjustWindowRect enlarges by the caption and
    // borders.
    RECT r = {50, 50, 650, 450};
    DWORD style = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    AdjustWindowRect(&r, style, FALSE);
    mainWindow = CreateWindowExA(0, SaverWindowClass, SaverWindowClass, style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  } else if (mode == FullScreenMode) {
    mainWindow = nullptr;
    for (int i = 0; i < monitorCount; ++i) {
      MonitorInfo& m = monitors[i];
      if (!m.monitor) continue;
      // mainWindow is null for the first display and the first window afterwards, which makes that
      // window the owner of the rest.
      HWND w = CreateWindowExA(WS_EX_TOPMOST, SaverWindowClass, SaverWindowClass, WS_POPUP | WS_VISIBLE,
                               m.rect.left, m.rect.top, m.rect.right - m.rect.left, m.rect.bottom - m.rect.top,
                               mainWindow, nullptr, instance, nullptr);
      m.window = w;
      if (!w) return E_FAIL;
      if (!mainWindow) mainWindow = w;
    }
  }
  if (!mainWindow) return E_FAIL;
  SetCursor(nullptr);
  return S_OK;
}

// Cases that return have fully handled the message; those that break continue to the overridable
// DefaultWindowProc.
LRESULT SaverApplication::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      if (mode == PreviewMode) previewBitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(kPreviewBitmap));
      break;
    case WM_DESTROY:
    case WM_CLOSE:
      // Only records the request. Returning here keeps WM_CLOSE from the default handling, which
      // would destroy the window at once; Run destroys it after the saver loop.
      quitRequested = 1;
      return 1;
    case WM_PAINT:
      if (mode == PreviewMode) {
        PAINTSTRUCT ps;
        // BeginPaint validates the update region; without it Windows would keep sending WM_PAINT.
        HDC dc = BeginPaint(hwnd, &ps);
        if (previewBitmap) {
          BITMAP info = {};
          GetObjectA(previewBitmap, sizeof info, &info);
          HDC memory = CreateCompatibleDC(dc);
          HGDIOBJ old = SelectObject(memory, previewBitmap);
          BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
          // The bitmap must be deselected before its device context is deleted, so the old object
          // goes back first.
          SelectObject(memory, old);
          DeleteDC(memory);
        }
        EndPaint(hwnd, &ps);
        return 0;
      }
      break;
    case WM_ACTIVATEAPP:
      // A zero wParam means the application is losing activation.
      if (!wParam && mode != TestMode) return Interrupt();
      break;
    case WM_SETCURSOR:
      // Reporting the message as handled stops the default procedure from bringing back the
      // class's arrow cursor.
      if (mode == FullScreenMode) return 1;
      break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (mode != TestMode) return Interrupt();
      break;
    case WM_TIMER:
      if (LOWORD(wParam) == kPreviewTimer) {
        waitForIdle = 0;
        // Windows timers repeat, so this one is stopped after its first tick.
        KillTimer(hwnd, kPreviewTimer);
      } else if (LOWORD(wParam) == kFpsTimer) {
        // The frames counted since the last tick become the displayed rate, and counting starts
        // afresh.
        fps = frameCounter;
        frameCounter = 0;
      }
      break;
    case WM_MOUSEMOVE:
      if (mode != PreviewMode && settings.exitOnMouseMove) {
        // Tolerates small or system-generated movements: starting from the constructor's 30,
        // thirty messages bring the count to 0 and the next one interrupts.
        if (--mouseMoveCountdown < 0) return Interrupt();
      }
      break;
    case WM_SYSCOMMAND:
      if (mode == FullScreenMode) {
        // Windows uses the low four bits of the command internally, so they are masked off: 0xF063
        // becomes 0xF060, which is SC_CLOSE.
        WPARAM command = wParam & 0xFFF0;
        if (command == SC_CLOSE || command == SC_NEXTWINDOW || command == SC_PREVWINDOW || command == SC_SCREENSAVE)
          return Interrupt();
      }
      break;
    case WM_POWERBROADCAST:
      // A suspend query interrupts the saver only when no password check is set.
      if (wParam == PBT_APMQUERYSUSPEND && !verifyPassword) return Interrupt();
      break;
    case WM_USER:
      SetTimer(hwnd, kPreviewTimer, kPreviewWaitMs, nullptr);
      break;
  }
  return DefaultWindowProc(hwnd, message, wParam, lParam);
}
