/*
 * Creates, fills and binds Direct3D 8 vertex and index buffers kept in fixed arrays, with the
 * array index as the id. SetDevice has to come first, because creating and binding fail without a
 * device. CreateVertices or CreateIndices then yields an id, which the lock, fill and bind methods
 * turn back into a buffer through VertexBuffer and IndexBuffer, so an id out of range ends there
 * as a null pointer. No method here lowers the counts, so an id keeps its slot.
 */
#include "VertexBufferManager.h"

#include <cstring>

#include "MathHelpers.h"

VertexBufferManager BufferStore;

UINT VertexBufferManager::StrideOf(DWORD fvf) {
  switch (fvf) {
    case kScreenVertexFvf: return 28;
    case kLitVertexFvf: return 36;
    case kModelVertexFvf: return 56;  // four bytes beyond what the format describes
    default: return 0;
  }
}

void VertexBufferManager::SetDevice(IDirect3DDevice8* newDevice, HWND newWindow) {
  if (!newDevice) return;
  device = newDevice;
  window = newWindow;
  // WriteScreenQuad scales by this copy, not by the viewport the device has at the time of the
  // call.
  device->GetViewport(&viewport);
}

IDirect3DVertexBuffer8* VertexBufferManager::VertexBuffer(int id) const {
  if (id < 0 || id >= vertexBufferCount) return nullptr;
  return vertexBuffers[id].buffer;
}

IDirect3DIndexBuffer8* VertexBufferManager::IndexBuffer(int id) const {
  if (id < 0 || id >= indexBufferCount) return nullptr;
  return indexBuffers[id].buffer;
}

HRESULT VertexBufferManager::CreateVertices(int& id, DWORD fvf, int vertexCount) {
  const UINT stride = StrideOf(fvf);
  // The division keeps vertexCount * stride within 32 bits: at stride 36 the largest count
  // accepted is 119304647.
  if (stride == 0 || vertexCount <= 0 || static_cast<UINT>(vertexCount) > 0xFFFFFFFFu / stride) return E_INVALIDARG;
  if (!device) return E_FAIL;
  if (id < 0 || id >= vertexBufferCount) {
    if (vertexBufferCount >= kMaxBuffers) {
      id = -1;
      return E_OUTOFMEMORY;
    }
    // The id is taken before the buffer exists. If creation fails, the caller still holds it and
    // can try again in the same slot.
    id = vertexBufferCount++;
  }
  VertexBufferSlot& slot = vertexBuffers[id];
  // The old buffer goes first, so a failure below leaves the slot empty, yet already carrying the
  // new format that BindVertices sets for an empty slot.
  if (slot.buffer) {
    slot.buffer->Release();
    slot.buffer = nullptr;
  }
  slot.fvf = fvf;
  slot.stride = stride;
  IDirect3DVertexBuffer8* buffer = nullptr;
  HRESULT hr = device->CreateVertexBuffer(static_cast<UINT>(vertexCount) * stride, 0, fvf, D3DPOOL_MANAGED, &buffer);
  if (FAILED(hr) || !buffer) return FAILED(hr) ? hr : E_FAIL;
  slot.buffer = buffer;
  return hr;
}

ResourceId VertexBufferManager::CreateIndices(int indexCount) {
  ResourceId result;
  if (!device || indexCount <= 0 || indexCount > 0x7FFFFFFF / 2 || indexBufferCount >= kMaxBuffers) return result;
  IDirect3DIndexBuffer8* buffer = nullptr;
  HRESULT hr =
      device->CreateIndexBuffer(static_cast<UINT>(indexCount) * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer);
  if (FAILED(hr) || !buffer) return result;
  // Unlike CreateVertices, the id is counted only after success, so a failed call uses up no slot.
  result.id = indexBufferCount++;
  indexBuffers[result.id].buffer = buffer;
  return result;
}

void* VertexBufferManager::LockVertices(int id) {
  IDirect3DVertexBuffer8* buffer = VertexBuffer(id);
  if (!buffer) return nullptr;
  BYTE* data = nullptr;
  if (FAILED(buffer->Lock(0, 0, &data, 0))) return nullptr;
  return data;
}

WORD* VertexBufferManager::LockIndices(int id) {
  IDirect3DIndexBuffer8* buffer = IndexBuffer(id);
  if (!buffer) return nullptr;
  BYTE* data = nullptr;
  if (FAILED(buffer->Lock(0, 0, &data, 0))) return nullptr;
  return reinterpret_cast<WORD*>(data);
}

HRESULT VertexBufferManager::UnlockVertices(int id) {
  IDirect3DVertexBuffer8* buffer = VertexBuffer(id);
  return buffer ? buffer->Unlock() : D3DERR_INVALIDCALL;
}

HRESULT VertexBufferManager::UnlockIndices(int id) {
  IDirect3DIndexBuffer8* buffer = IndexBuffer(id);
  return buffer ? buffer->Unlock() : D3DERR_INVALIDCALL;
}

namespace {
// Locks the whole buffer and copies at most its size from source.
template <class Buffer, class Desc>
HRESULT FillBuffer(Buffer* buffer, const void* source, int byteCount) {
  if (!buffer || (!source && byteCount > 0)) return D3DERR_INVALIDCALL;
  Desc desc = {};
  if (FAILED(buffer->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  BYTE* data = nullptr;
  if (FAILED(buffer->Lock(0, 0, &data, 0)) || !data) return D3DERR_INVALIDCALL;
  // A negative byteCount counts as 0: the buffer is locked and unlocked with its contents
  // unchanged.
  size_t n = byteCount > 0 ? static_cast<size_t>(byteCount) : 0;
  if (n > desc.Size) n = desc.Size;
  if (n) std::memcpy(data, source, n);
  return buffer->Unlock();
}
}  // namespace

HRESULT VertexBufferManager::FillVertices(int id, const void* source, int byteCount) {
  return FillBuffer<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC>(VertexBuffer(id), source, byteCount);
}

HRESULT VertexBufferManager::FillIndices(int id, const void* source, int byteCount) {
  return FillBuffer<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC>(IndexBuffer(id), source, byteCount);
}

HRESULT VertexBufferManager::BindIndices(int id) {
  IDirect3DIndexBuffer8* buffer = IndexBuffer(id);
  if (!buffer || !device) return D3DERR_INVALIDCALL;
  // The base vertex index is 0, so indices count from the first vertex of the stream.
  return device->SetIndices(buffer, 0);
}

HRESULT VertexBufferManager::BindVertices(int stream, int id) {
  if (!device) return D3DERR_INVALIDCALL;
  IDirect3DVertexBuffer8* buffer = VertexBuffer(id);
  if (!buffer) {
    // Nothing stays bound from before, so a draw that follows paints nothing.
    if (id >= 0 && id < vertexBufferCount && vertexBuffers[id].fvf) device->SetVertexShader(vertexBuffers[id].fvf);
    device->SetStreamSource(stream, nullptr, 0);
    return D3DERR_INVALIDCALL;
  }
  const VertexBufferSlot& slot = vertexBuffers[id];
  HRESULT hr = device->SetVertexShader(slot.fvf);
  // When the format is refused, the stream keeps whatever was bound to it before.
  if (FAILED(hr)) return hr;
  return device->SetStreamSource(stream, buffer, slot.stride);
}

void VertexBufferManager::WriteScreenQuad(int id, float x, float y, float w, float h, DWORD colour, float uMin,
                                          float vMin, float uMax, float vMax) {
  IDirect3DVertexBuffer8* buffer = VertexBuffer(id);
  if (!buffer) return;
  D3DVERTEXBUFFER_DESC desc = {};
  // Four corners of 28 bytes need at least 112 bytes. The size is tested, not the slot's format.
  if (FAILED(buffer->GetDesc(&desc)) || desc.Size < 4 * sizeof(ScreenVertex)) return;
  void* data = LockVertices(id);
  if (!data) return;
  WriteQuadCorners(static_cast<ScreenVertex*>(data), viewport, x, y, w, h, colour, uMin, vMin, uMax, vMax);
  UnlockVertices(id);
}
