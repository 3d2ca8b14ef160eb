// The one store of vertex and index buffers, up to 10000 of each, addressed by
// int ids (-1 = none). The stride follows from the vertex format: 28 bytes for
// ScreenVertex (0x144), 36 for LitVertex (0x152), 56 for the model vertex (0x352).
#pragma once

#include <windows.h>

#include <d3d8.h>

#include "VertexRecords.h"

struct VertexBufferSlot {
  DWORD fvf = 0;
  UINT stride = 0;
  IDirect3DVertexBuffer8* buffer = nullptr;
};

// Index buffers always hold 16-bit indices.
struct IndexBufferSlot {
  IDirect3DIndexBuffer8* buffer = nullptr;
};

class VertexBufferManager {
 public:
  static constexpr int kMaxBuffers = 10000;

  // Bytes per vertex of a known format, or 0.
  static UINT StrideOf(DWORD fvf);

  // Keeps the device and reads its viewport. A NULL device does nothing.
  void SetDevice(IDirect3DDevice8* device, HWND window);

  // Creates the vertex buffer of id in the managed pool. An id of -1 (or any id
  // not yet handed out) takes a new id, written back to id; an existing id is
  // re-created in place. Fails with E_INVALIDARG for a format without a stride
  // (nothing changes), E_OUTOFMEMORY when all ids are taken (id stays -1), or
  // with the device's result, the slot then holding no buffer.
  HRESULT CreateVertices(int& id, DWORD fvf, int vertexCount);
  // A new index buffer of indexCount 16-bit indices; its id, or -1 on failure.
  ResourceId CreateIndices(int indexCount);

  // Lock the whole buffer; NULL when the id holds no buffer or the lock fails.
  void* LockVertices(int id);
  WORD* LockIndices(int id);
  HRESULT UnlockVertices(int id);
  HRESULT UnlockIndices(int id);
  // Copy byteCount bytes (at most the buffer's size) to the buffer's start.
  HRESULT FillVertices(int id, const void* source, int byteCount);
  HRESULT FillIndices(int id, const void* source, int byteCount);

  HRESULT BindIndices(int id);
  // Sets the slot's format as the vertex shader and its buffer on stream. An id
  // without a buffer empties the stream (after setting the slot's format, when
  // it has a slot) and fails.
  HRESULT BindVertices(int stream, int id);

  // Writes the four corners of a rectangle given in fractions of the viewport
  // (y downwards) into the first four ScreenVertex records of id: bottom left,
  // top left, bottom right, top right. z and rhw keep what the buffer holds.
  void WriteScreenQuad(int id, float x, float y, float w, float h, DWORD colour, float uMin, float vMin, float uMax,
                       float vMax);

  int vertexBufferCount = 0;
  VertexBufferSlot vertexBuffers[kMaxBuffers];
  int indexBufferCount = 0;
  IndexBufferSlot indexBuffers[kMaxBuffers];
  HWND window = nullptr;
  IDirect3DDevice8* device = nullptr;
  D3DVIEWPORT8 viewport = {};

 private:
  IDirect3DVertexBuffer8* VertexBuffer(int id) const;
  IDirect3DIndexBuffer8* IndexBuffer(int id) const;
};

// The one buffer store.
extern VertexBufferManager BufferStore;
