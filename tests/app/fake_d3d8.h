// A scripted IDirect3D8: adapters with given modes, usable formats, depth and
// multisample answers and caps; records every CreateDevice call and fails it
// (or hands it to a real object when one is given).
#pragma once
#include <windows.h>
#include <d3d8.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

// Answers Direct3D 8 queries from tables that a test fills in, so enumeration and device creation
// run without a display adapter. FakeAdapter holds the answers for one adapter, and FakeD3D8 looks
// them up by adapter index at each call. A test may therefore change a table between enumeration
// and creation and see the new answer used. Creation attempts are stored for later inspection and
// end with createResult.
struct FakeAdapter {
  const char* description = "Fake adapter";
  std::vector<D3DDISPLAYMODE> modes;
  std::set<D3DFORMAT> usableFormats;
  // (display format, depth format) pairs that pass both depth checks.
  std::set<std::pair<D3DFORMAT, D3DFORMAT>> depth;
  std::set<int> multiSample;  // accepted types, for every format
  D3DCAPS8 caps = {};
};

// Takes the refresh rate last so that it can be left out; the structure itself has it before the
// format.
inline D3DDISPLAYMODE Mode(UINT w, UINT h, D3DFORMAT f, UINT hz = 60) { return D3DDISPLAYMODE{w, h, hz, f}; }

class FakeD3D8 : public IDirect3D8 {
 public:
  struct Create {
    DWORD flags;
    D3DPRESENT_PARAMETERS params;
  };
  std::vector<FakeAdapter> adapters;
  bool desktopReadable = true;
  D3DDISPLAYMODE desktop = Mode(1024, 768, D3DFMT_X8R8G8B8);
  std::vector<Create> creates;
  HRESULT createResult = D3DERR_NOTAVAILABLE;
  ULONG refs = 1;

  HRESULT WINAPI QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG WINAPI AddRef() override { return ++refs; }
  // Only counts and never deletes, so the fake can live on the stack or in a fixture.
  ULONG WINAPI Release() override { return --refs; }
  HRESULT WINAPI RegisterSoftwareDevice(void*) override { return E_NOTIMPL; }
  UINT WINAPI GetAdapterCount() override { return static_cast<UINT>(adapters.size()); }
  HRESULT WINAPI GetAdapterIdentifier(UINT a, DWORD, D3DADAPTER_IDENTIFIER8* id) override {
    if (a >= adapters.size()) return D3DERR_INVALIDCALL;
    std::memset(id, 0, sizeof *id);
    std::strncpy(id->Description, adapters[a].description, sizeof id->Description - 1);
    // Gives otherwise equal adapters different identifiers.
    id->DeviceId = a;
    return D3D_OK;
  }
  UINT WINAPI GetAdapterModeCount(UINT a) override {
    return a < adapters.size() ? static_cast<UINT>(adapters[a].modes.size()) : 0;
  }
  HRESULT WINAPI EnumAdapterModes(UINT a, UINT m, D3DDISPLAYMODE* mode) override {
    if (a >= adapters.size() || m >= adapters[a].modes.size()) return D3DERR_INVALIDCALL;
    *mode = adapters[a].modes[m];
    return D3D_OK;
  }
  HRESULT WINAPI GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* mode) override {
    if (!desktopReadable) return D3DERR_INVALIDCALL;
    *mode = desktop;
    return D3D_OK;
  }
  HRESULT WINAPI CheckDeviceType(UINT a, D3DDEVTYPE, D3DFORMAT display, D3DFORMAT back, BOOL) override {
    // No format conversion is offered: display and back buffer format must be equal as well as
    // usable. An adapter index out of range throws here instead of returning an error.
    return display == back && adapters.at(a).usableFormats.count(display) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT WINAPI CheckDeviceFormat(UINT a, D3DDEVTYPE, D3DFORMAT display, DWORD usage, D3DRESOURCETYPE,
                                   D3DFORMAT check) override {
    if (usage != D3DUSAGE_DEPTHSTENCIL) return D3DERR_NOTAVAILABLE;
    return adapters.at(a).depth.count({display, check}) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT WINAPI CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE t) override {
    return adapters.at(a).multiSample.count(t) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT WINAPI CheckDepthStencilMatch(UINT a, D3DDEVTYPE, D3DFORMAT display, D3DFORMAT, D3DFORMAT depth) override {
    // Consults the same pairs as CheckDeviceFormat and ignores the render target format, so a
    // depth format passes both checks or neither.
    return adapters.at(a).depth.count({display, depth}) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT WINAPI GetDeviceCaps(UINT a, D3DDEVTYPE, D3DCAPS8* caps) override {
    *caps = adapters.at(a).caps;
    return D3D_OK;
  }
  HMONITOR WINAPI GetAdapterMonitor(UINT) override { return nullptr; }
  HRESULT WINAPI CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                              IDirect3DDevice8** device) override {
    // Stores a copy of the parameters, so a retry that reuses the caller's structure leaves the
    // earlier record unchanged.
    creates.push_back({flags, *pp});
    *device = nullptr;
    return createResult;
  }
};
