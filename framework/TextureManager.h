// The one store of Direct3D textures: up to 1000 slots addressed by the
// textureId of a TextureRef. Images are created from memory through D3DX in a
// compressed format where the device offers one, retried once smaller in a
// 16-bit format, and a warning box names an image that could not be created.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include "VertexRecords.h"
#include "d3dx8.h"

struct TextureSlot {
  IDirect3DTexture8* texture = nullptr;
  IDirect3DSurface8* depthSurface = nullptr;  // kind 2 only
  char name[128] = {};
  char folder[128] = {};
  unsigned char loaded = 0;
  int width = 0;   // size asked of CreateEmpty; 0 for images
  int height = 0;
  int kind = 0;    // 0 image texture, 1 render-target texture, 2 depth-stencil surface
  D3DFORMAT format = D3DFMT_UNKNOWN;
};

class TextureManager {
 public:
  static constexpr int kMaxSlots = 1000;

  // Keeps the device and window and picks the texture formats from what d3d
  // accepts for the back-buffer format. A NULL device does nothing.
  void SetDevice(IDirect3D8* d3d, IDirect3DDevice8* device, D3DFORMAT format, HWND window);

  // Creates a texture from an image held in memory (the caller keeps data).
  // With dedupe an existing slot of the same name and folder is returned.
  TextureRef LoadFromMemory(const void* data, UINT size, const char name[], const char folder[], bool dedupe);
  // As LoadFromMemory, from the disk file folder + name.
  TextureRef LoadFromFile(const char name[], const char folder[], bool dedupe);
  // Re-creates the texture of the slot with that name and folder from disk.
  void Reload(const char name[], const char folder[]);
  // kind 0: managed texture, kind 1: render target, kind 2: depth-stencil surface.
  TextureRef CreateEmpty(int width, int height, int kind, bool dedupe);
  void Release(TextureRef ref);
  D3DSURFACE_DESC GetDesc(TextureRef ref);
  // The caller releases the surface it gets.
  IDirect3DSurface8* GetSurface(TextureRef ref, UINT level);
  IDirect3DTexture8* GetTexture(TextureRef ref);
  void ReleaseRenderTargets();
  void RestoreRenderTargets();
  TextureRef LoadFromBitmap(HBITMAP bitmap);

  // Sets the slot's texture on stage; id -1 clears the stage, an id or stage
  // out of range leaves it alone.
  void Bind(int stage, TextureRef ref);
  // Releases every texture; slots and ids stay.
  void ReleaseAll();

  unsigned char dxtSupported = 0;
  unsigned char useDxt = 1;
  D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
  D3DFORMAT dxtFormat = D3DFMT_UNKNOWN;
  D3DFORMAT fallbackFormat = D3DFMT_UNKNOWN;
  int maxTextureWidth = 0;
  int count = 0;
  TextureSlot slots[kMaxSlots];
  HWND window = nullptr;
  IDirect3DDevice8* device = nullptr;

 private:
  bool InRange(int id) const { return id >= 0 && id < count; }
  HRESULT CreateImage(TextureSlot& slot, const char* fileName);
  HRESULT CreateEmptyIn(TextureSlot& slot, UINT width, UINT height);
};

// The one texture store.
extern TextureManager TextureStore;

// Image textures are created through this function (D3DX by default); tests
// put their own in its place.
using TextureFromMemoryFn = HRESULT (*)(IDirect3DDevice8* device, const void* data, UINT size, UINT width,
                                        UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                        DWORD filter, DWORD mipFilter, D3DCOLOR colourKey,
                                        IDirect3DTexture8** texture);
extern TextureFromMemoryFn CreateTextureFromMemory;
