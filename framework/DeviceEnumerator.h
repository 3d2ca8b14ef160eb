// Direct3D 8 start, enumeration of the adapters' full-screen modes, depth formats
// and multisample types, and the current selection.
#pragma once
#include <windows.h>
#include <d3d8.h>

class Log;

enum {
  kMaxAdapterRecords = 10,
  kMaxDeviceModes = 150,
  kMaxCollectedModes = 100,
  kMaxCollectedFormats = 20,
  kMultiSampleTypeCount = 16,
};

// Error codes of the Direct3D start.
enum : HRESULT {
  D3DAPPERR_NODIRECT3D = (HRESULT)0x82000001,
  D3DAPPERR_NOCOMPATIBLEDEVICES = (HRESULT)0x82000003,
  D3DAPPERR_NODESKTOPHAL = (HRESULT)0x82000004,
  D3DAPPERR_NOHARDWAREDEVICE = (HRESULT)0x82000005,
  D3DAPPERR_HALNOTCOMPATIBLE = (HRESULT)0x82000006,
  D3DAPPERR_NOWINDOWEDHAL = (HRESULT)0x82000007,
  D3DAPPERR_NODESKTOPHALWINDOW = (HRESULT)0x82000008,
  D3DAPPERR_NOHALTHISMODE = (HRESULT)0x82000009,
  D3DAPPERR_NONZEROREFCOUNT = (HRESULT)0x8200000A,
  D3DAPPERR_MEDIANOTFOUND = (HRESULT)0x8200000B,
  D3DAPPERR_RESIZEFAILED = (HRESULT)0x8200000C,
};

struct DisplayModeEntry {
  int width;
  int height;
  D3DFORMAT format;
};

struct DeviceRecord {
  D3DCAPS8 caps;
  const char* deviceName;
  int modeCount;
  DisplayModeEntry modes[kMaxDeviceModes];
  int currentMode;
  int windowed;
  int multiSampleType;
  int multiSampleSupported[kMultiSampleTypeCount];
  D3DFORMAT depthFormat;
  int supportsD16;
  int supportsD24X8;
  int supportsD32;
};

struct AdapterRecord {
  D3DADAPTER_IDENTIFIER8 identifier;
  DeviceRecord halDevice;
};

// 0 (none), 2, 3, ..., 16.
extern const D3DMULTISAMPLE_TYPE MultiSampleTypes[kMultiSampleTypeCount];

// 32 for D3DFMT_A8R8G8B8 and D3DFMT_X8R8G8B8, 16 for every other format.
int FormatBitCount(D3DFORMAT format);

class DeviceEnumerator {
 public:
  DeviceEnumerator();

  HRESULT CreateD3D();
  HRESULT Enumerate();
  static int CompareModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b);
  void ApplySelection();
  void SelectMode(int width, int height, int bitCount, int multiSampleType);
  void FillDialogLists(HWND dialog);
  HRESULT ShowError(HRESULT code);
  void WriteGameTxt();
  void SetDefaultMode();
  void ReadGameIni();

  // The message of an error code (with line breaks).
  static const char* ErrorMessage(HRESULT code);

  // Current selection (a copy of the current adapter's device record).
  int width;
  int height;
  D3DFORMAT format;
  D3DFORMAT depthFormat;
  int multiSampleType;
  int windowed;

  AdapterRecord adapters[kMaxAdapterRecords];
  int adapterCount;
  int currentAdapter;
  IDirect3D8* d3d;
  Log* log;
};
