// Texture creation: image files decoded by the portable readers, fitted to the
// device, filtered into a mip chain and packed into the texture's format (the
// packing spread over the cores; its threads end before the call returns).
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "d3dx8.h"
#include "portable/image.h"

namespace {

using d3dx8::DecodedFile;
using d3dx8::Image;

// Turns an image file in memory or on disk into a flat or cube texture, or creates an unfilled
// one. The path is decode, choose a format, fit the size and level count to the device, create,
// then build the mip levels and pack them into locked surfaces. The format is chosen before the
// size because DXT needs whole blocks, and the size before the level count that depends on it.
// Default-pool textures are filled through a system-memory copy. References are held by Ref until
// success, so early returns leak nothing.
bool IsDefault(UINT v) { return v == 0 || v == D3DX_DEFAULT; }

// 300 gives 512, and 0 gives 1. The bound at 0x80000000 stops the shift from wrapping p to zero,
// which would loop forever.
UINT RoundUpPow2(UINT v) {
  UINT p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

// Owns one COM reference and releases it at scope end. Setting p to null hands the reference on;
// copying a Ref would release it twice.
template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
};

// Sizes the device can take: powers of two and square where its caps ask,
// within its largest texture, and whole 4x4 blocks for DXT formats.
void FitSize(const D3DCAPS8& caps, bool cube, D3DFORMAT format, UINT* w, UINT* h) {
  bool pow2 = cube ? (caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) != 0
                   : (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
  if (pow2) {
    *w = RoundUpPow2(*w);
    *h = RoundUpPow2(*h);
  }
  // Squaring follows the rounding, so both sides are already powers of two: 300x100 becomes
  // 512x128 and then 512x512.
  if (cube || (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)) *w = *h = std::max(*w, *h);
  // A cap of zero is read as not reported, and 2048 is used in its place.
  UINT maxW = caps.MaxTextureWidth ? caps.MaxTextureWidth : 2048;
  UINT maxH = caps.MaxTextureHeight ? caps.MaxTextureHeight : 2048;
  // Cube faces must stay square, so both sides share the smaller limit. In the loops below,
  // halving keeps a power of two where plain clamping might not.
  if (cube) maxW = maxH = std::min(maxW, maxH);
  while (*w > maxW) *w = pow2 ? *w / 2 : maxW;
  while (*h > maxH) *h = pow2 ? *h / 2 : maxH;
  if (d3dx8::IsDxt(format)) {
    *w = (*w + 3) & ~3u;
    *h = (*h + 3) & ~3u;
  }
}

// Expects the size after FitSize. A device without the mip cap gets one level whatever was asked,
// and too large a request is cut to the full chain.
UINT FitLevels(const D3DCAPS8& caps, bool cube, UINT levels, UINT w, UINT h) {
  UINT full = UINT(d3dx8::FullMipCount(int(w), int(h)));
  DWORD mipCap = cube ? D3DPTEXTURECAPS_MIPCUBEMAP : D3DPTEXTURECAPS_MIPMAP;
  if (!(caps.TextureCaps & mipCap)) return 1;
  return IsDefault(levels) ? full : std::min(levels, full);
}

// The requested format when the device offers it for this use and we can write
// it, else the nearest one that is both (alpha kept where the source has it).
D3DFORMAT PickFormat(IDirect3DDevice8* device, D3DFORMAT want, DWORD usage, D3DRESOURCETYPE type,
                     bool alpha) {
  Ref<IDirect3D8> d3d;
  D3DDEVICE_CREATION_PARAMETERS params;
  D3DDISPLAYMODE mode;
  // If the device can't be queried, the wanted format goes back unchecked and the later create
  // call decides.
  if (FAILED(device->GetDirect3D(&d3d.p)) || FAILED(device->GetCreationParameters(&params)) ||
      FAILED(device->GetDisplayMode(&mode)))
    return want;
  auto usable = [&](D3DFORMAT f) {
    return d3dx8::CanPack(f) &&
           SUCCEEDED(d3d.p->CheckDeviceFormat(params.AdapterOrdinal, params.DeviceType, mode.Format, usage, type, f));
  };
  if (usable(want)) return want;
  // Both lists run from most to least preferred, and each ends with formats from the other kind as
  // a last resort.
  const D3DFORMAT withAlpha[] = {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
  const D3DFORMAT opaque[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5};
  // Alpha is sought only when the source has it and the wanted format could hold it. An R5G6B5
  // request therefore takes the opaque list even for a source with alpha.
  bool wantAlpha = alpha && (want == D3DFMT_UNKNOWN || d3dx8::HasAlpha(want));
  for (D3DFORMAT f : wantAlpha ? withAlpha : opaque)
    if (usable(f)) return f;
  return want;
}

// Describes the file as decoded, not the fitted texture. It needs a successful decode, since it
// reads the first face, and a null info is allowed.
void FillInfo(D3DXIMAGE_INFO* info, const DecodedFile& file, D3DRESOURCETYPE type) {
  if (!info) return;
  info->Width = UINT(file.faces[0].width);
  info->Height = UINT(file.faces[0].height);
  info->Depth = 1;
  info->MipLevels = UINT(file.mipLevels);
  info->Format = D3DFORMAT(file.format);
  info->ResourceType = type;
  info->ImageFileFormat = D3DXIMAGE_FILEFORMAT(file.kind);
}

// One surface of a chain: the image it gets and how to lock it.
struct Level {
  Image image;
  // These callbacks hold a plain texture pointer, so the texture must outlive the Level.
  std::function<HRESULT(D3DLOCKED_RECT*)> lock;
  std::function<void()> unlock;
};

// Appends the levels of one chain: the image fitted to level 0, and each next
// level filtered from the one above and fitted to its own size.
template <class Lock, class Unlock, class Desc>
HRESULT AddChain(Image image, UINT levels, Lock lock, Unlock unlock, Desc desc, std::vector<Level>* out) {
  for (UINT level = 0; level < levels; ++level) {
    D3DSURFACE_DESC d;
    // Sizes are read from the texture itself, so the images match the surfaces that were really
    // created.
    HRESULT hr = desc(level, &d);
    if (FAILED(hr)) return hr;
    // Filters the previous level after its fitting, so the order matters: level 0 must be
    // resampled before level 1 is derived.
    if (level > 0) image = d3dx8::NextMipLevel(image);
    if (UINT(image.width) != d.Width || UINT(image.height) != d.Height)
      image = d3dx8::Resample(image, int(d.Width), int(d.Height));
    // Captured by value, because the callbacks run after this loop has ended.
    out->push_back({image, [=](D3DLOCKED_RECT* r) { return lock(level, r); }, [=] { unlock(level); }});
  }
  return D3D_OK;
}

// Locks every level, packs them all into format (on several threads: packing
// is most of a texture's load time) and unlocks them.
HRESULT FillLevels(std::vector<Level>& levels, D3DFORMAT format) {
  std::vector<d3dx8::PackJob> jobs;
  HRESULT hr = D3D_OK;
  // Counts the successful locks, which is also how many surfaces must be unlocked. If the third
  // lock fails it stays at 2, and just those two are released.
  size_t locked = 0;
  for (; locked < levels.size(); ++locked) {
    D3DLOCKED_RECT rect;
    hr = levels[locked].lock(&rect);
    if (FAILED(hr)) break;
    // The job points into levels, so the vector must not grow or shrink until packing is over. The
    // pitch goes along because a locked row can be wider than its pixels.
    jobs.push_back({&levels[locked].image, uint32_t(format), static_cast<uint8_t*>(rect.pBits), size_t(rect.Pitch)});
  }
  // Nothing is packed unless every lock succeeded. The locked memory is valid only until unlock,
  // so packing has to finish before the next loop.
  const bool ok = SUCCEEDED(hr) && d3dx8::PackAll(jobs);
  for (size_t i = 0; i < locked; ++i) levels[i].unlock();
  // A lock error is passed on as it is; a packing failure becomes D3DERR_INVALIDCALL.
  if (FAILED(hr)) return hr;
  return ok ? D3D_OK : D3DERR_INVALIDCALL;
}

// Takes the level count from the texture, then prepares every image before the first surface is
// locked.
HRESULT FillTexture(IDirect3DTexture8* tex, const Image& top, D3DFORMAT format) {
  std::vector<Level> levels;
  HRESULT hr = AddChain(
      top, tex->GetLevelCount(), [tex](UINT l, D3DLOCKED_RECT* r) { return tex->LockRect(l, r, nullptr, 0); },
      [tex](UINT l) { tex->UnlockRect(l); }, [tex](UINT l, D3DSURFACE_DESC* d) { return tex->GetLevelDesc(l, d); },
      &levels);
  return SUCCEEDED(hr) ? FillLevels(levels, format) : hr;
}

}  // namespace

// Creates the texture without writing pixels. A side given as 0 or D3DX_DEFAULT becomes 256, and
// an unknown format starts as A8R8G8B8 before the device check.
HRESULT WINAPI D3DXCreateTexture(IDirect3DDevice8* device, UINT width, UINT height, UINT mipLevels,
                                 DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** texture) {
  if (texture) *texture = nullptr;
  if (!device || !texture) return D3DERR_INVALIDCALL;
  D3DCAPS8 caps;
  HRESULT hr = device->GetDeviceCaps(&caps);
  if (FAILED(hr)) return hr;
  if (format == D3DFMT_UNKNOWN) format = D3DFMT_A8R8G8B8;
  format = PickFormat(device, format, usage, D3DRTYPE_TEXTURE, d3dx8::HasAlpha(format));
  UINT w = IsDefault(width) ? 256 : width, h = IsDefault(height) ? 256 : height;
  FitSize(caps, false, format, &w, &h);
  UINT levels = FitLevels(caps, false, mipLevels, w, h);
  return device->CreateTexture(w, h, levels, usage, format, pool, texture);
}

// The two filter arguments and the palette are unnamed and have no effect.
HRESULT WINAPI D3DXCreateTextureFromFileInMemoryEx(
    IDirect3DDevice8* device, LPCVOID data, UINT dataSize, UINT width, UINT height, UINT mipLevels,
    DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD, DWORD, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
    PALETTEENTRY*, IDirect3DTexture8** texture) {
  if (texture) *texture = nullptr;
  if (!device || !data || !dataSize || !texture) return D3DERR_INVALIDCALL;
  DecodedFile file;
  if (!d3dx8::DecodeImage(static_cast<const uint8_t*>(data), dataSize, &file)) return D3DXERR_INVALIDDATA;
  // Filled in ahead of the device calls, so the info can be valid even when the texture creation
  // fails.
  FillInfo(srcInfo, file, D3DRTYPE_TEXTURE);
  Image& top = file.faces[0];
  if (colorKey) d3dx8::ApplyColorKey(&top, colorKey);
  // A color key of zero means none. Any other key counts as alpha, since keyed pixels need a way
  // to be transparent.
  bool alpha = d3dx8::HasAlpha(file.format) || colorKey != 0;
  D3DCAPS8 caps;
  HRESULT hr = device->GetDeviceCaps(&caps);
  if (FAILED(hr)) return hr;
  // Keeps the file's own format unless a key was applied to one without alpha: a keyed R5G6B5 file
  // becomes A8R8G8B8.
  if (format == D3DFMT_UNKNOWN) format = D3DFORMAT(alpha && !d3dx8::HasAlpha(file.format) ? d3dx8::kFormatA8R8G8B8 : file.format);
  format = PickFormat(device, format, usage, D3DRTYPE_TEXTURE, alpha);
  UINT w = IsDefault(width) ? UINT(top.width) : width;
  UINT h = IsDefault(height) ? UINT(top.height) : height;
  FitSize(caps, false, format, &w, &h);
  UINT levels = FitLevels(caps, false, mipLevels, w, h);

  Ref<IDirect3DTexture8> tex;
  hr = device->CreateTexture(w, h, levels, usage, format, pool, &tex.p);
  if (FAILED(hr)) return hr;
  if (pool == D3DPOOL_DEFAULT) {
    // Not lockable: fill a system-memory copy and send it over.
    Ref<IDirect3DTexture8> staging;
    // Size, level count and format repeat those of the real texture, as UpdateTexture copies level
    // to level without converting.
    hr = device->CreateTexture(w, h, levels, 0, format, D3DPOOL_SYSTEMMEM, &staging.p);
    if (SUCCEEDED(hr)) hr = FillTexture(staging.p, top, format);
    if (SUCCEEDED(hr)) hr = device->UpdateTexture(staging.p, tex.p);
  } else {
    hr = FillTexture(tex.p, top, format);
  }
  if (FAILED(hr)) return hr;
  *texture = tex.p;
  // The caller now owns the reference; left in place, the destructor would release it.
  tex.p = nullptr;
  return D3D_OK;
}

HRESULT WINAPI D3DXCreateTextureFromFileExA(IDirect3DDevice8* device, LPCSTR srcFile, UINT width, UINT height,
                                            UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                            IDirect3DTexture8** texture) {
  if (texture) *texture = nullptr;
  if (!device || !srcFile || !texture) return D3DERR_INVALIDCALL;
  HANDLE file = CreateFileA(srcFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return D3DXERR_INVALIDDATA;
  LARGE_INTEGER size;
  std::vector<uint8_t> bytes;
  // Refuses empty files and those of 1 GiB (1073741824 bytes) or more, which also keeps the size
  // within the DWORD that ReadFile takes.
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (LONGLONG(1) << 30);
  if (ok) {
    bytes.resize(size_t(size.QuadPart));
    DWORD got = 0;
    // A short read counts as failure, so a partly filled buffer never reaches the decoder.
    ok = ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size();
  }
  CloseHandle(file);
  // A file that can't be opened or read gives the same code as one that can't be decoded.
  if (!ok) return D3DXERR_INVALIDDATA;
  return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), width, height, mipLevels,
                                             usage, format, pool, filter, mipFilter, colorKey, srcInfo, palette,
                                             texture);
}

HRESULT WINAPI D3DXCreateCubeTextureFromFileInMemoryEx(
    IDirect3DDevice8* device, LPCVOID data, UINT dataSize, UINT size, UINT mipLevels, DWORD usage,
    D3DFORMAT format, D3DPOOL pool, DWORD, DWORD, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
    IDirect3DCubeTexture8** cubeTexture) {
  if (cubeTexture) *cubeTexture = nullptr;
  if (!device || !data || !dataSize || !cubeTexture) return D3DERR_INVALIDCALL;
  DecodedFile file;
  // A valid image that is not a cube map is refused too, as the loop below needs six faces.
  if (!d3dx8::DecodeImage(static_cast<const uint8_t*>(data), dataSize, &file) || !file.cube)
    return D3DXERR_INVALIDDATA;
  FillInfo(srcInfo, file, D3DRTYPE_CUBETEXTURE);
  if (colorKey)
    for (Image& face : file.faces) d3dx8::ApplyColorKey(&face, colorKey);
  bool alpha = d3dx8::HasAlpha(file.format) || colorKey != 0;
  D3DCAPS8 caps;
  HRESULT hr = device->GetDeviceCaps(&caps);
  if (FAILED(hr)) return hr;
  if (format == D3DFMT_UNKNOWN) format = D3DFORMAT(alpha && !d3dx8::HasAlpha(file.format) ? d3dx8::kFormatA8R8G8B8 : file.format);
  format = PickFormat(device, format, usage, D3DRTYPE_CUBETEXTURE, alpha);
  // One size serves both sides. The default comes from the first face.
  UINT w = IsDefault(size) ? UINT(file.faces[0].width) : size, h = w;
  FitSize(caps, true, format, &w, &h);
  UINT levels = FitLevels(caps, true, mipLevels, w, h);

  Ref<IDirect3DCubeTexture8> cube;
  hr = device->CreateCubeTexture(w, levels, usage, format, pool, &cube.p);
  if (FAILED(hr)) return hr;
  // The texture that gets locked and filled: the result itself, or the staging copy for the
  // default pool.
  IDirect3DCubeTexture8* target = cube.p;
  Ref<IDirect3DCubeTexture8> staging;
  if (pool == D3DPOOL_DEFAULT) {
    hr = device->CreateCubeTexture(w, levels, 0, format, D3DPOOL_SYSTEMMEM, &staging.p);
    if (FAILED(hr)) return hr;
    target = staging.p;
  }
  // Gathers the levels of all six faces, so one packing run covers them: with 4 levels each, 24
  // surfaces.
  std::vector<Level> chains;
  for (int f = 0; f < 6 && SUCCEEDED(hr); ++f) {
    // The index serves as both face number and position in the file's list, so the decoded faces
    // must be in D3DCUBEMAP_FACES order, from positive X to negative Z.
    D3DCUBEMAP_FACES face = D3DCUBEMAP_FACES(f);
    hr = AddChain(
        file.faces[size_t(f)], target->GetLevelCount(),
        [target, face](UINT l, D3DLOCKED_RECT* r) { return target->LockRect(face, l, r, nullptr, 0); },
        [target, face](UINT l) { target->UnlockRect(face, l); },
        [target](UINT l, D3DSURFACE_DESC* d) { return target->GetLevelDesc(l, d); }, &chains);
  }
  if (SUCCEEDED(hr)) hr = FillLevels(chains, format);
  // staging.p is set only for the default pool; otherwise the result was filled directly.
  if (SUCCEEDED(hr) && staging.p) hr = device->UpdateTexture(staging.p, cube.p);
  if (FAILED(hr)) return hr;
  *cubeTexture = cube.p;
  // Gives up ownership as in the flat version; the staging copy is still released on return.
  cube.p = nullptr;
  return D3D_OK;
}
