/*
 * Keeps Direct3D 8 textures and depth surfaces in a fixed table of slots and hands callers a
 * TextureRef, whose textureId is an index into it. SetDevice comes first: it stores the device and
 * picks the formats, and the loaders create nothing without a device. Images come from files,
 * memory or a bitmap, blank surfaces from CreateEmpty, and a failed first attempt is repeated with
 * a capped size. Releasing empties a slot but keeps its place, so ids held by callers stay valid.
 * ReleaseRenderTargets and RestoreRenderTargets belong on either side of a device reset.
 */
#include "TextureManager.h"

#include <cstring>
#include <string>
#include <vector>

#include "MessageBoxes.h"

TextureManager TextureStore;

namespace {

HRESULT CreateWithD3dx(IDirect3DDevice8* device, const void* data, UINT size, UINT width, UINT height,
                       UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                       D3DCOLOR colourKey, IDirect3DTexture8** texture) {
  return D3DXCreateTextureFromFileInMemoryEx(device, data, size, width, height, mipLevels, usage, format, pool, filter,
                                             mipFilter, colourKey, nullptr, nullptr, texture);
}

// The name as a slot would hold it.
struct SlotName {
  // The loaders copy whole slot fields out of this buffer with memcpy, so it must be at least as
  // long as a slot's name and folder.
  char text[128];
  explicit SlotName(const char* s) { CopyBounded(text, sizeof text, s); }
};

// Name and folder must both match, and case counts: "Sky.bmp" and "sky.bmp" take separate slots
// although Windows would open the same file.
bool SameName(const TextureSlot& slot, const SlotName& name, const SlotName& folder) {
  return std::strcmp(slot.name, name.text) == 0 && std::strcmp(slot.folder, folder.text) == 0;
}

// Leaves textureId at its initial value, so a loader that returns early gives back the names
// without a slot.
TextureRef MakeRef(const char* name, const char* folder) {
  TextureRef ref;
  CopyBounded(ref.fileName, sizeof ref.fileName, name);
  CopyBounded(ref.folder, sizeof ref.folder, folder);
  return ref;
}

void Warn(HWND window, HRESULT hr, const char* name) {
  std::string text;
  if (hr == D3DERR_OUTOFVIDEOMEMORY)
    text = std::string("Not enought video memory to load ") + name + ". There why some objects will be white color.";
  else
    text = std::string("Texture ") + name + " not loaded. There why some objects will be white color.";
  ShowMessageBox(window, text.c_str(), "Warning!", MB_ICONWARNING);
  // Takes the cursor off the screen again after the message box.
  SetCursor(nullptr);
}

// Caps a side at limit: with a limit of 256, a maximum of 2048 gives 256 and one of 128 gives 128.
// An unknown maximum of 0 gives 0, which D3DX image loading takes as the image's own size.
UINT Smaller(int maxTextureWidth, int limit) {
  int s = maxTextureWidth < limit ? maxTextureWidth : limit;
  return s > 0 ? static_cast<UINT>(s) : 0u;
}

}  // namespace

// LoadFromMemory creates its textures through this pointer, so assigning another function replaces
// the D3DX call for it.
TextureFromMemoryFn CreateTextureFromMemory = &CreateWithD3dx;

// A null device changes nothing, so earlier settings stay in force. If the caps query fails,
// maxTextureWidth also keeps its earlier value.
void TextureManager::SetDevice(IDirect3D8* d3d, IDirect3DDevice8* newDevice, D3DFORMAT format, HWND newWindow) {
  if (!newDevice) return;
  window = newWindow;
  device = newDevice;
  D3DCAPS8 caps = {};
  if (SUCCEEDED(device->GetDeviceCaps(&caps))) maxTextureWidth = static_cast<int>(caps.MaxTextureWidth);
  backBufferFormat = format;
  auto accepts = [&](D3DFORMAT f) {
    return d3d && SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, format, 0, D3DRTYPE_TEXTURE, f));
  };
  // A1R5G5B5 is preferred because it keeps one bit of alpha; R5G6B5 has none.
  fallbackFormat = accepts(D3DFMT_A1R5G5B5) ? D3DFMT_A1R5G5B5 : D3DFMT_R5G6B5;
  dxtFormat = D3DFMT_UNKNOWN;
  dxtSupported = 0;
  // The first accepted format wins, so the order is the preference. If none is accepted, dxtFormat
  // stays D3DFMT_UNKNOWN and D3DX goes by the image's own format.
  for (D3DFORMAT f : {D3DFMT_DXT5, D3DFMT_DXT4, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3}) {
    if (accepts(f)) {
      dxtFormat = f;
      dxtSupported = 1;
      break;
    }
  }
}

TextureRef TextureManager::LoadFromMemory(const void* data, UINT size, const char name[], const char folder[],
                                          bool dedupe) {
  TextureRef result = MakeRef(name, folder);
  if (!device) return result;
  const SlotName slotName(name), slotFolder(folder);
  if (dedupe) {
    for (int i = 0; i < count; ++i) {
      if (SameName(slots[i], slotName, slotFolder)) {
        result.textureId = i;
        return result;
      }
    }
  }
  // With the table full, the ref goes back without a slot and no warning is shown.
  if (count >= kMaxSlots) return result;
  const int id = count++;
  TextureSlot& slot = slots[id];
  slot.texture = nullptr;
  std::memcpy(slot.name, slotName.text, sizeof slot.name);
  std::memcpy(slot.folder, slotFolder.text, sizeof slot.folder);

  IDirect3DTexture8* texture = nullptr;
  // Zero width, height and mip levels ask for the image's own size and a full mip chain. Managed
  // textures survive a device reset, so RestoreRenderTargets need not rebuild them.
  HRESULT hr = CreateTextureFromMemory(device, data, size, 0, 0, 0, 0, dxtFormat, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                       D3DX_DEFAULT, 0, &texture);
  if (FAILED(hr) || !texture) {
    texture = nullptr;
    const UINT side = Smaller(maxTextureWidth, 256);
    hr = CreateTextureFromMemory(device, data, size, side, side, 0, 0, fallbackFormat, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                 D3DX_DEFAULT, 0, &texture);
    // Success without a texture counts as failure, so the branch below never marks an empty slot
    // as loaded.
    if (SUCCEEDED(hr) && !texture) hr = E_FAIL;
  }
  if (SUCCEEDED(hr)) {
    slot.texture = texture;
    slot.loaded = 1;
  } else {
    slot.texture = nullptr;
    slot.loaded = 0;
    Warn(window, hr, slot.name);
  }
  // Zero width marks a slot filled from an image: CreateEmpty skips such slots when it looks for
  // one to share.
  slot.width = 0;
  slot.height = 0;
  slot.kind = 0;
  result.textureId = id;
  return result;
}

// Overwrites slot.texture without releasing it, so callers release the old texture first. The
// result goes into slot.loaded as well as the return value.
HRESULT TextureManager::CreateImage(TextureSlot& slot, const char* fileName) {
  IDirect3DTexture8* texture = nullptr;
  const D3DFORMAT first = (dxtSupported && useDxt) ? dxtFormat : D3DFMT_UNKNOWN;
  HRESULT hr = D3DXCreateTextureFromFileExA(device, fileName, 0, 0, 0, 0, first, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                            D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
  if (FAILED(hr) || !texture) {
    texture = nullptr;
    const UINT side = Smaller(maxTextureWidth, 256);
    hr = D3DXCreateTextureFromFileExA(device, fileName, side, side, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
    if (SUCCEEDED(hr) && !texture) hr = E_FAIL;
  }
  slot.texture = SUCCEEDED(hr) ? texture : nullptr;
  slot.loaded = SUCCEEDED(hr) ? 1 : 0;
  return hr;
}

TextureRef TextureManager::LoadFromFile(const char name[], const char folder[], bool dedupe) {
  TextureRef result = MakeRef(name, folder);
  if (!device || !name || name[0] == '\0' || std::strcmp(name, "none") == 0) return result;
  const SlotName slotName(name), slotFolder(folder);
  // The two parts are joined as they stand, so the folder must bring its own trailing separator:
  // "tex\\" and "a.bmp" give "tex\\a.bmp".
  const std::string path = std::string(slotFolder.text) + slotName.text;
  int id = -1;
  if (dedupe) {
    for (int i = 0; i < count; ++i) {
      if (SameName(slots[i], slotName, slotFolder)) {
        if (slots[i].loaded) {
          result.textureId = i;
          return result;
        }
        id = i;  // failed before: load again in place
        break;
      }
    }
  }
  if (id < 0) {
    if (count >= kMaxSlots) return result;
    id = count++;
  }
  TextureSlot& slot = slots[id];
  // A newly claimed slot passes through here too, which relies on unused slots holding a null
  // texture.
  if (slot.texture) {
    slot.texture->Release();
    slot.texture = nullptr;
  }
  std::memcpy(slot.name, slotName.text, sizeof slot.name);
  std::memcpy(slot.folder, slotFolder.text, sizeof slot.folder);
  HRESULT hr = CreateImage(slot, path.c_str());
  if (FAILED(hr)) Warn(window, hr, slot.name);
  slot.width = 0;
  slot.height = 0;
  slot.kind = 0;
  // The id is returned even after a failure. Bind then sets no texture for it, and a later
  // successful load into the same slot serves refs already handed out.
  result.textureId = id;
  return result;
}

// Reads the first matching slot's file again in place, so existing refs see the new image. A
// failure leaves the slot empty and shows no warning.
void TextureManager::Reload(const char name[], const char folder[]) {
  if (!device) return;
  const SlotName slotName(name), slotFolder(folder);
  for (int i = 0; i < count; ++i) {
    TextureSlot& slot = slots[i];
    if (!SameName(slot, slotName, slotFolder)) continue;
    if (slot.texture) {
      slot.texture->Release();
      slot.texture = nullptr;
    }
    CreateImage(slot, (std::string(slot.folder) + slot.name).c_str());
    return;
  }
}

// Kind 2 makes a depth surface, kind 1 a render target and kind 0 a plain texture. The slot's old
// pointer is overwritten, so it must have been released before.
HRESULT TextureManager::CreateEmptyIn(TextureSlot& slot, UINT width, UINT height) {
  HRESULT hr = E_FAIL;
  if (slot.kind == 2) {
    IDirect3DSurface8* surface = nullptr;
    hr = device->CreateDepthStencilSurface(width, height, D3DFMT_D16, D3DMULTISAMPLE_NONE, &surface);
    if (SUCCEEDED(hr) && !surface) hr = E_FAIL;
    slot.depthSurface = SUCCEEDED(hr) ? surface : nullptr;
  } else {
    IDirect3DTexture8* texture = nullptr;
    const DWORD usage = slot.kind == 1 ? D3DUSAGE_RENDERTARGET : 0;
    // Direct3D allows render targets only in the default pool, which is why kind 1 has to be
    // rebuilt after a reset.
    const D3DPOOL pool = slot.kind == 1 ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    hr = D3DXCreateTexture(device, width, height, 1, usage, slot.format, pool, &texture);
    if (SUCCEEDED(hr) && !texture) hr = E_FAIL;
    slot.texture = SUCCEEDED(hr) ? texture : nullptr;
  }
  slot.loaded = SUCCEEDED(hr) ? 1 : 0;
  return hr;
}

TextureRef TextureManager::CreateEmpty(int width, int height, int kind, bool dedupe) {
  TextureRef result;
  if (!device || width <= 0 || height <= 0 || kind < 0 || kind > 2) return result;
  int id = -1;
  if (dedupe) {
    for (int i = 0; i < count; ++i) {
      const TextureSlot& s = slots[i];
      if (s.kind != kind || s.width <= 0) continue;
      // A depth surface may be larger than the target it serves, so a 256x256 one satisfies a
      // request for 128x256. Textures must match exactly.
      const bool fits = kind == 2 ? (s.width >= width && s.height >= height) : (s.width == width && s.height == height);
      if (!fits) continue;
      if (s.loaded) {
        result.textureId = i;
        return result;
      }
      id = i;
      break;
    }
  }
  if (id < 0) {
    if (count >= kMaxSlots) return result;
    id = count++;
  }
  TextureSlot& slot = slots[id];
  if (slot.texture) {
    slot.texture->Release();
    slot.texture = nullptr;
  }
  if (slot.depthSurface) {
    slot.depthSurface->Release();
    slot.depthSurface = nullptr;
  }
  slot.name[0] = '\0';
  slot.folder[0] = '\0';
  slot.kind = kind;
  // These keep the requested size even when the smaller fallback below is what gets created. Later
  // searches and RestoreRenderTargets use them, while GetDesc reports the real size.
  slot.width = width;
  slot.height = height;
  slot.format = kind == 2 ? D3DFMT_D16 : backBufferFormat;
  HRESULT hr = CreateEmptyIn(slot, static_cast<UINT>(width), static_cast<UINT>(height));
  if (FAILED(hr)) {
    const UINT side = Smaller(maxTextureWidth, 128);
    hr = CreateEmptyIn(slot, side, side);
  }
  if (FAILED(hr)) Warn(window, hr, "");
  result.textureId = id;
  return result;
}

// There is no count of users: every ref that shares this id loses the texture as well. The slot
// keeps its name and size, so it can be filled again.
void TextureManager::Release(TextureRef ref) {
  if (!InRange(ref.textureId)) return;
  TextureSlot& slot = slots[ref.textureId];
  if (slot.texture) {
    slot.texture->Release();
    slot.texture = nullptr;
  }
  if (slot.depthSurface) {
    slot.depthSurface->Release();
    slot.depthSurface = nullptr;
  }
  slot.loaded = 0;
}

// Describes the top mip level or the depth surface; an invalid ref or an empty slot gives an
// all-zero description.
D3DSURFACE_DESC TextureManager::GetDesc(TextureRef ref) {
  D3DSURFACE_DESC desc = {};
  if (!InRange(ref.textureId)) return desc;
  TextureSlot& slot = slots[ref.textureId];
  if (slot.texture)
    slot.texture->GetLevelDesc(0, &desc);
  else if (slot.depthSurface)
    slot.depthSurface->GetDesc(&desc);
  return desc;
}

IDirect3DSurface8* TextureManager::GetSurface(TextureRef ref, UINT level) {
  if (!InRange(ref.textureId)) return nullptr;
  TextureSlot& slot = slots[ref.textureId];
  if (slot.kind == 2) {
    // GetSurfaceLevel adds a reference for the caller, so this does too. The caller therefore
    // releases the surface whatever its kind.
    if (slot.depthSurface) slot.depthSurface->AddRef();
    return slot.depthSurface;
  }
  IDirect3DSurface8* surface = nullptr;
  if (slot.texture && FAILED(slot.texture->GetSurfaceLevel(level, &surface))) surface = nullptr;
  return surface;
}

// The pointer is lent without an added reference, so the caller must not release it or keep it
// past a reload or release of the slot.
IDirect3DTexture8* TextureManager::GetTexture(TextureRef ref) {
  if (!InRange(ref.textureId)) return nullptr;
  return slots[ref.textureId].texture;
}

// Empties render targets and depth surfaces but keeps their kind, size and format, which
// RestoreRenderTargets needs to rebuild them.
void TextureManager::ReleaseRenderTargets() {
  for (int i = 0; i < count; ++i) {
    TextureSlot& slot = slots[i];
    if (!slot.loaded) continue;
    if (slot.kind == 1 && slot.texture) {
      slot.texture->Release();
      slot.texture = nullptr;
      slot.loaded = 0;
    } else if (slot.kind == 2 && slot.depthSurface) {
      slot.depthSurface->Release();
      slot.depthSurface = nullptr;
      slot.loaded = 0;
    }
  }
}

// Rebuilds each kind 1 or 2 slot at its recorded size, under the same id. The old contents do not
// come back, so they must be drawn again.
void TextureManager::RestoreRenderTargets() {
  if (!device) return;
  for (int i = 0; i < count; ++i) {
    TextureSlot& slot = slots[i];
    if (slot.kind != 1 && slot.kind != 2) continue;
    if (slot.texture) {
      slot.texture->Release();
      slot.texture = nullptr;
    }
    if (slot.depthSurface) {
      slot.depthSurface->Release();
      slot.depthSurface = nullptr;
    }
    CreateEmptyIn(slot, static_cast<UINT>(slot.width), static_cast<UINT>(slot.height));
  }
}

// Builds a complete BMP file in memory and passes it to LoadFromMemory. Sharing is off, so each
// call that finds room takes a new slot, although the name is the same.
TextureRef TextureManager::LoadFromBitmap(HBITMAP bitmap) {
  BITMAP bm = {};
  if (!bitmap || !GetObjectA(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight == 0)
    return LoadFromMemory(nullptr, 0, "Screen", "", false);
  const int planeBits = bm.bmPlanes * bm.bmBitsPixel;
  // Rounds the depth up to 1, 4 or 8 bits, which need a palette; anything deeper, such as 16 or
  // 32, becomes 24 bits without one.
  const WORD bits = planeBits <= 1 ? 1 : planeBits <= 4 ? 4 : planeBits <= 8 ? 8 : 24;
  const DWORD colours = bits <= 8 ? (1u << bits) : 0;
  const LONG height = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
  // BMP rows are padded to four bytes: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 is 8,
  // and 8 * 4 gives 32 bytes.
  const DWORD rowBytes = ((static_cast<DWORD>(bm.bmWidth) * bits + 31) / 32) * 4;
  const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
  const DWORD headerBytes = sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD);
  const DWORD fileBytes = 14 + headerBytes + imageBytes;

  std::vector<BYTE> file(fileBytes, 0);
  BYTE* p = file.data();
  p[0] = 'B';
  p[1] = 'M';
  std::memcpy(p + 2, &fileBytes, 4);
  // Pixels follow the 14-byte file header, the 40-byte info header and the palette: 16 colours of
  // 4 bytes put them at 14 + 40 + 64 = 118.
  const DWORD offset = 14 + headerBytes;
  std::memcpy(p + 10, &offset, 4);
  auto* info = reinterpret_cast<BITMAPINFO*>(p + 14);
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = bm.bmWidth;
  // A positive height means the rows are stored bottom-up, whatever sign the source had.
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = bits;
  info->bmiHeader.biCompression = BI_RGB;
  info->bmiHeader.biSizeImage = imageBytes;
  info->bmiHeader.biClrUsed = colours;
  HDC dc = GetDC(nullptr);
  // Fills the palette behind the header as well as the pixels, so info must point into the file
  // buffer.
  const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), p + offset, info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  if (lines <= 0) return LoadFromMemory(nullptr, 0, "Screen", "", false);
  return LoadFromMemory(file.data(), fileBytes, "Screen", "", false);
}

// An id of -1 clears the stage, while any other id out of range leaves the stage as it was.
void TextureManager::Bind(int stage, TextureRef ref) {
  if (!device || stage < 0 || stage > 7) return;
  if (ref.textureId == -1) {
    device->SetTexture(static_cast<DWORD>(stage), nullptr);
    return;
  }
  if (!InRange(ref.textureId)) return;
  device->SetTexture(static_cast<DWORD>(stage), slots[ref.textureId].texture);
}

// Pointers are cleared as they are released, so a second call finds nothing to do. The slots stay
// claimed.
void TextureManager::ReleaseAll() {
  for (int i = 0; i < count; ++i) {
    TextureSlot& slot = slots[i];
    if (slot.texture && slot.loaded) {
      slot.texture->Release();
      slot.texture = nullptr;
      slot.loaded = 0;
    }
    if (slot.kind == 2 && slot.loaded && slot.depthSurface) {
      slot.depthSurface->Release();
      slot.depthSurface = nullptr;
      slot.loaded = 0;
    }
  }
}
