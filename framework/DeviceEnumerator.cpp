// Direct3D 8 start, enumeration and display-mode selection.
#include "DeviceEnumerator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Localization.h"
#include "Log.h"
#include "MessageBoxes.h"


// Starts Direct3D 8, records what each adapter's HAL device can do, and keeps one current
// selection of mode, depth format and multisampling. CreateD3D makes the interface and runs
// Enumerate, which fills the adapters array and picks a first selection. Later choices are written
// into the current adapter's DeviceRecord, and ApplySelection then copies them into the public
// fields, so the record is the source and the fields are a copy. SelectMode, SetDefaultMode and
// ReadGameIni read those records, so they need a successful Enumerate first.
const D3DMULTISAMPLE_TYPE MultiSampleTypes[kMultiSampleTypeCount] = {
    D3DMULTISAMPLE_NONE,       D3DMULTISAMPLE_2_SAMPLES,  D3DMULTISAMPLE_3_SAMPLES,  D3DMULTISAMPLE_4_SAMPLES,
    D3DMULTISAMPLE_5_SAMPLES,  D3DMULTISAMPLE_6_SAMPLES,  D3DMULTISAMPLE_7_SAMPLES,  D3DMULTISAMPLE_8_SAMPLES,
    D3DMULTISAMPLE_9_SAMPLES,  D3DMULTISAMPLE_10_SAMPLES, D3DMULTISAMPLE_11_SAMPLES, D3DMULTISAMPLE_12_SAMPLES,
    D3DMULTISAMPLE_13_SAMPLES, D3DMULTISAMPLE_14_SAMPLES, D3DMULTISAMPLE_15_SAMPLES, D3DMULTISAMPLE_16_SAMPLES,
};

int FormatBitCount(D3DFORMAT format) {
  return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ? 32 : 16;
}

DeviceEnumerator::DeviceEnumerator()
    : width(0), height(0), format(D3DFMT_UNKNOWN), depthFormat(D3DFMT_UNKNOWN), multiSampleType(0), windowed(0),
      adapterCount(0), currentAdapter(0), d3d(nullptr), log(nullptr) {
  // Clearing by memset is valid only while the records stay plain data without constructors of
  // their own.
  std::memset(adapters, 0, sizeof adapters);
}

// Returns 0 on success. On failure it returns the error code after ShowError has reported it, and
// d3d is null. The log pointer is optional, so each use tests it.
HRESULT DeviceEnumerator::CreateD3D() {
  d3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (!d3d) return ShowError(D3DAPPERR_NODIRECT3D);
  if (log) log->Write("\xD1reate D3D complete");
  HRESULT hr = Enumerate();
  if (FAILED(hr)) {
    if (log) log->Write("Cant Enumerate Device List");
    // The interface is of no use without a device list, so it is released and nulled before the
    // error is shown.
    d3d->Release();
    d3d = nullptr;
    return ShowError(hr);
  }
  if (log) log->Write("Enumerate Device List complete");
  return 0;
}

// Orders by width, then height. The format is ignored, so 800x600 in 16 and 32 bits compare equal
// and qsort may leave them in either order.
int DeviceEnumerator::CompareModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
  if (a.Width != b.Width) return a.Width < b.Width ? -1 : 1;
  if (a.Height != b.Height) return a.Height < b.Height ? -1 : 1;
  return 0;
}

HRESULT DeviceEnumerator::Enumerate() {
  adapterCount = 0;
  UINT ordinals = d3d->GetAdapterCount();
  for (UINT i = 0; i < ordinals && adapterCount < kMaxAdapterRecords; ++i) {
    // The slot index moves on only when an adapter yields a usable mode. A rejected adapter's slot
    // is cleared and reused, so an index in adapters can differ from the Direct3D ordinal i.
    AdapterRecord& rec = adapters[adapterCount];
    std::memset(&rec, 0, sizeof rec);
    d3d->GetAdapterIdentifier(i, 0, &rec.identifier);

    D3DDISPLAYMODE collected[kMaxCollectedModes];
    D3DFORMAT formats[kMaxCollectedFormats];
    int modeCount = 0, formatCount = 0;
    UINT available = d3d->GetAdapterModeCount(i);
    for (UINT m = 0; m < available; ++m) {
      D3DDISPLAYMODE mode;
      if (FAILED(d3d->EnumAdapterModes(i, m, &mode))) continue;
      if (mode.Width < 640 || mode.Height < 400) continue;
      bool known = false;
      // Modes that differ only in refresh rate count as one, so 800x600 at 60 and 75 Hz in the
      // same format gives a single entry.
      for (int k = 0; k < modeCount && !known; ++k)
        known = collected[k].Width == mode.Width && collected[k].Height == mode.Height &&
                collected[k].Format == mode.Format;
      // Once the array is full, further modes are dropped, and their formats are not collected
      // either.
      if (known || modeCount == kMaxCollectedModes) continue;
      mode.RefreshRate = 0;
      collected[modeCount++] = mode;
      bool knownFormat = false;
      for (int f = 0; f < formatCount && !knownFormat; ++f) knownFormat = formats[f] == mode.Format;
      if (!knownFormat && formatCount < kMaxCollectedFormats) formats[formatCount++] = mode.Format;
    }
    std::qsort(collected, modeCount, sizeof collected[0], [](const void* a, const void* b) {
      return CompareModes(*static_cast<const D3DDISPLAYMODE*>(a), *static_cast<const D3DDISPLAYMODE*>(b));
    });

    DeviceRecord& dev = rec.halDevice;
    d3d->GetDeviceCaps(i, D3DDEVTYPE_HAL, &dev.caps);
    dev.deviceName = "HAL";
    // Runs parallel to formats: usable[f] tells whether the HAL device accepts formats[f] full
    // screen as both display and back buffer format.
    bool usable[kMaxCollectedFormats] = {};
    for (int f = 0; f < formatCount; ++f) {
      D3DFORMAT fmt = formats[f];
      if (FAILED(d3d->CheckDeviceType(i, D3DDEVTYPE_HAL, fmt, fmt, FALSE))) continue;
      usable[f] = true;
      const D3DFORMAT depths[3] = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32};
      int* flags[3] = {&dev.supportsD16, &dev.supportsD24X8, &dev.supportsD32};
      // The depth flags gather results over all usable formats. A set flag means that at least one
      // format works with that depth, not that each does, which is why CreateD3DDevice checks the
      // final pair again.
      for (int d = 0; d < 3; ++d)
        if (SUCCEEDED(d3d->CheckDeviceFormat(i, D3DDEVTYPE_HAL, fmt, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                             depths[d])) &&
            SUCCEEDED(d3d->CheckDepthStencilMatch(i, D3DDEVTYPE_HAL, fmt, fmt, depths[d])))
          *flags[d] = 1;
      // Multisample support is merged over the formats in the same way, indexed by position in
      // MultiSampleTypes and not by sample count.
      for (int k = 0; k < kMultiSampleTypeCount; ++k)
        if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(i, D3DDEVTYPE_HAL, fmt, FALSE, MultiSampleTypes[k])))
          dev.multiSampleSupported[k] = 1;
    }
    // Keeps the sorted order while dropping modes whose format was rejected or did not fit in the
    // formats array.
    for (int m = 0; m < modeCount && dev.modeCount < kMaxDeviceModes; ++m) {
      int f = 0;
      while (f < formatCount && formats[f] != collected[m].Format) ++f;
      if (f == formatCount || !usable[f]) continue;
      DisplayModeEntry& e = dev.modes[dev.modeCount++];
      e.width = static_cast<int>(collected[m].Width);
      e.height = static_cast<int>(collected[m].Height);
      e.format = collected[m].Format;
    }
    if (dev.modeCount > 0) ++adapterCount;
  }
  if (adapterCount == 0) return D3DAPPERR_NOCOMPATIBLEDEVICES;
  // The first selection is mode 0 of the first kept adapter. As modes are sorted, that is one of
  // the narrowest, full screen and without multisampling.
  currentAdapter = 0;
  DeviceRecord& dev = adapters[0].halDevice;
  dev.currentMode = 0;
  dev.multiSampleType = 0;
  dev.windowed = 0;
  // Takes the first supported of D32, D24X8 and D16. D16 is also the result when no flag is set.
  dev.depthFormat = dev.supportsD32 ? D3DFMT_D32 : dev.supportsD24X8 ? D3DFMT_D24X8 : D3DFMT_D16;
  ApplySelection();
  return 0;
}

// Must run after any change to the current record, or the public fields keep the old selection.
void DeviceEnumerator::ApplySelection() {
  const DeviceRecord& dev = adapters[currentAdapter].halDevice;
  depthFormat = dev.depthFormat;
  multiSampleType = dev.multiSampleType;
  const DisplayModeEntry& m = dev.modes[dev.currentMode];
  format = m.format;
  height = m.height;
  width = m.width;
  windowed = dev.windowed;
}

// Mode and multisample type are looked up independently, and a request without a match leaves the
// earlier choice in place. The type is a Direct3D value, not an index: 2 is found at position 1.
// The bit count must be 16 or 32, since FormatBitCount returns nothing else.
void DeviceEnumerator::SelectMode(int w, int h, int bitCount, int type) {
  DeviceRecord& dev = adapters[currentAdapter].halDevice;
  for (int k = 0; k < kMultiSampleTypeCount; ++k)
    if (MultiSampleTypes[k] == type && dev.multiSampleSupported[k]) {
      dev.multiSampleType = type;
      break;
    }
  for (int j = 0; j < dev.modeCount; ++j) {
    const DisplayModeEntry& m = dev.modes[j];
    // Formats with equal bit counts are not told apart, so the first one in the list wins.
    if (m.width == w && m.height == h && FormatBitCount(m.format) == bitCount) {
      dev.currentMode = j;
      break;
    }
  }
  ApplySelection();
}

void DeviceEnumerator::FillDialogLists(HWND dialog) {
  DeviceRecord& dev = adapters[currentAdapter].halDevice;
  HWND samples = GetDlgItem(dialog, 1047);
  SendMessageA(samples, CB_RESETCONTENT, 0, 0);
  int ordinal = 0;
  for (int k = 0; k < kMultiSampleTypeCount; ++k) {
    if (!dev.multiSampleSupported[k]) continue;
    char text[128];
    // Position 0 is no multisampling; after that position k means k + 1 samples, so k = 3 reads as
    // 4.
    if (k == 0)
      std::snprintf(text, sizeof text, "%s", LocalizedText(L"none").c_str());
    else
      std::snprintf(text, sizeof text, "%i %s", k + 1, LocalizedText(L"samples").c_str());
    LRESULT item = SendMessageA(samples, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The item data is the position among the supported types only. With none, 2 and 4 samples
    // supported, the entry for 4 carries 2.
    SendMessageA(samples, CB_SETITEMDATA, static_cast<WPARAM>(item), ordinal);
    if (MultiSampleTypes[k] == dev.multiSampleType) SendMessageA(samples, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    ++ordinal;
  }
  HWND modes = GetDlgItem(dialog, 1011);
  SendMessageA(modes, CB_RESETCONTENT, 0, 0);
  for (int j = 0; j < dev.modeCount; ++j) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld x %ld %s", static_cast<long>(dev.modes[j].width),
                  static_cast<long>(dev.modes[j].height),
                  FormatBitCount(dev.modes[j].format) == 32 ? "32 bits" : "16 bits");
    LRESULT item = SendMessageA(modes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // Stores the index into dev.modes, so the mode can be found even if the combo box places its
    // items in another order.
    SendMessageA(modes, CB_SETITEMDATA, static_cast<WPARAM>(item), j);
    if (j == dev.currentMode) SendMessageA(modes, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
  }
  ApplySelection();
}

const char* DeviceEnumerator::ErrorMessage(HRESULT code) {
  // HRESULT is signed, so the cast lets the value match the unsigned case labels by bit pattern.
  // The returned texts are literals and must not be freed.
  switch (static_cast<unsigned long>(code)) {
    case 0x82000001:
      return "Could not initialize Direct3D. You may\n"
             "want to check that the latest version of\n"
             "DirectX is correctly installed on your\n"
             "system.";
    case 0x82000003:
      return "Could not find any compatible Direct3D\n"
             "devices.";
    case 0x82000004:
      return "This program cannot run in a desktop\n"
             "window with the current display settings.\n"
             "Please change your desktop settings to a\n"
             "16- or 32-bit display mode and re-run this\n"
             "program.";
    case 0x82000005:
      return "No hardware-accelerated Direct3D devices\n"
             "were found.";
    case 0x82000006:
      return "This program requires functionality that is\n"
             "not available on your Direct3D hardware\n"
             "accelerator.";
    case 0x82000007:
      return "Your Direct3D hardware accelerator cannot\n"
             "render into a window.";
    case 0x82000008:
      return "Your Direct3D hardware accelerator cannot\n"
             "render into a window with the current\n"
             "desktop display settings.";
    case 0x82000009:
      return "This program requires functionality that is\n"
             "not available on your Direct3D hardware\n"
             "accelerator with the current desktop display\n"
             "settings.";
    case 0x8200000A:
      return "A D3D object has a non-zero reference\n"
             "count (meaning things were not properly\n"
             "cleaned up.";
    case 0x8200000B:
      return "Could not load required media.";
    case 0x8200000C:
      return "Could not reset the Direct3D device.";
    case 0x8007000E:
      return "Not enough memory.";
    case 0x8876017C:
      return "Not enough video memory.";
    default:
      return "Generic application error.";
  }
}

// Hands the code back unchanged, so a caller can report and return in one statement.
HRESULT DeviceEnumerator::ShowError(HRESULT code) {
  const char* text = ErrorMessage(code);
  if (log) log->Write(text);
  ShowMessageBox(nullptr, text, "Error!", MB_ICONERROR);
  return code;
}

// Settings file beside the program (not used by the saver).
void DeviceEnumerator::WriteGameTxt() {
  FILE* f = std::fopen("game.txt", "w");
  if (!f) return;
  // Translates the depth format to its bit count, with 0 for any other format.
  int depth = depthFormat == D3DFMT_D16 ? 16 : depthFormat == D3DFMT_D24X8 ? 24 : depthFormat == D3DFMT_D32 ? 32 : 0;
  // The key has the opposite sense of the field: windowed = 0 is written as FullScreen=1.
  std::fprintf(f, "FullScreen=%s\n", windowed ? "0" : "1");
  // ReadGameIni expects the same key spelling, so the two must change together.
  std::fprintf(f, "Heigth=%i\n", height);
  std::fprintf(f, "Width=%i\n", width);
  std::fprintf(f, "BitCount=%i\n", FormatBitCount(format));
  std::fprintf(f, "ZBuffer_Depth=%i\n", depth);
  std::fprintf(f, "MultiSampleType=%i\n", multiSampleType);
  std::fclose(f);
}

namespace {
// The code is compared with D3DFORMAT values, not bit counts. An unknown or unsupported code
// leaves the depth format as it was.
void ApplyDepth(DeviceRecord& dev, int code) {
  if (code == D3DFMT_D16 && dev.supportsD16) dev.depthFormat = D3DFMT_D16;
  if (code == D3DFMT_D24X8 && dev.supportsD24X8) dev.depthFormat = D3DFMT_D24X8;
  if (code == D3DFMT_D32 && dev.supportsD32) dev.depthFormat = D3DFMT_D32;
}
}  // namespace

void DeviceEnumerator::SetDefaultMode() {
  DeviceRecord& dev = adapters[currentAdapter].halDevice;
  dev.windowed = 0;
  // Depth, mode and 2-sample multisampling are requests: whichever the device lacks keeps its
  // earlier value.
  ApplyDepth(dev, D3DFMT_D24X8);
  SelectMode(800, 600, 32, 2);
  ApplySelection();
  WriteGameTxt();
}

void DeviceEnumerator::ReadGameIni() {
  FILE* f = std::fopen("game.ini", "r");
  if (!f) {
    SetDefaultMode();
    return;
  }
  // These defaults stand for keys that cannot be read. Zero width, height and bits match no mode,
  // so the current one stays, while type 0 asks for no multisampling.
  int fullScreen = 1, h = 0, w = 0, bits = 0, depth = 0, type = 0;
  // The keys must come in this order. A missing key is passed over, but one out of place stops the
  // later reads at the same spot. The leading blank in each pattern skips the line break.
  std::fscanf(f, " FullScreen=%i", &fullScreen);
  std::fscanf(f, " Heigth=%d", &h);
  std::fscanf(f, " Width=%d", &w);
  std::fscanf(f, " BitCount=%d", &bits);
  std::fscanf(f, " ZBuffer_Depth=%d", &depth);
  std::fscanf(f, " MultiSampleType=%d", &type);
  std::fclose(f);
  DeviceRecord& dev = adapters[currentAdapter].halDevice;
  if (fullScreen == 1) dev.windowed = 0;
  if (fullScreen == 0) dev.windowed = 1;
  // Window state and depth are set before SelectMode because its closing ApplySelection publishes
  // them.
  ApplyDepth(dev, depth);
  SelectMode(w, h, bits, type);
}
