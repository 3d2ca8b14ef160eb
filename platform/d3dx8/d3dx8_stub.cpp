// Placeholders until the texture loaders and the assembler land.
#include "d3dx8.h"

// Answers the texture and shader entry points with E_NOTIMPL after clearing whichever output
// pointers were passed, without touching the device or the input. The same functions are defined
// in d3dx8_shader.cpp and d3dx8_texture.cpp, so one binary can link either these or those, not
// both.
HRESULT WINAPI D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8*, LPCVOID, UINT, UINT, UINT, UINT,
                                                   DWORD, D3DFORMAT, D3DPOOL, DWORD, DWORD, D3DCOLOR,
                                                   D3DXIMAGE_INFO*, PALETTEENTRY*,
                                                   IDirect3DTexture8** texture) {
  if (texture) *texture = nullptr;
  return E_NOTIMPL;
}

HRESULT WINAPI D3DXCreateTextureFromFileExA(IDirect3DDevice8*, LPCSTR, UINT, UINT, UINT, DWORD, D3DFORMAT,
                                            D3DPOOL, DWORD, DWORD, D3DCOLOR, D3DXIMAGE_INFO*,
                                            PALETTEENTRY*, IDirect3DTexture8** texture) {
  if (texture) *texture = nullptr;
  // The image info struct is not written, so it still holds whatever the caller had in it.
  return E_NOTIMPL;
}

HRESULT WINAPI D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice8*, LPCVOID, UINT, UINT, UINT, DWORD,
                                                       D3DFORMAT, D3DPOOL, DWORD, DWORD, D3DCOLOR,
                                                       D3DXIMAGE_INFO*, PALETTEENTRY*,
                                                       IDirect3DCubeTexture8** cube) {
  // Cleared so that a caller who tests or releases the pointer after the failure finds null.
  if (cube) *cube = nullptr;
  return E_NOTIMPL;
}

HRESULT WINAPI D3DXCreateTexture(IDirect3DDevice8*, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                 IDirect3DTexture8** texture) {
  if (texture) *texture = nullptr;
  return E_NOTIMPL;
}

HRESULT WINAPI D3DXAssembleShader(LPCVOID, UINT, DWORD, LPD3DXBUFFER* constants, LPD3DXBUFFER* code,
                                  LPD3DXBUFFER* errors) {
  if (constants) *constants = nullptr;
  if (code) *code = nullptr;
  // No message buffer is made, so callers must cope with a failure that has no text.
  if (errors) *errors = nullptr;
  return E_NOTIMPL;
}
