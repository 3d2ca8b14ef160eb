// D3DXAssembleShader and the byte buffer it hands out.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "d3dx8.h"
#include "portable/vs_assembler.h"

namespace {

// Assembles vertex shader source and returns the tokens, or the error text, in reference-counted
// byte buffers. The entry point clears its outputs, runs the assembler into local containers and
// copies the outcome into a Buffer. That object owns its copy, so the pointer it gives out stays
// good until the last Release.
class Buffer final : public ID3DXBuffer {
 public:
  Buffer(const void* data, size_t size) : bytes_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    // Only IUnknown is answered; another id gets a null pointer and no added reference.
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    // The count is returned from the local, since the object may already be deleted.
    return ULONG(left);
  }
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
  DWORD STDMETHODCALLTYPE GetBufferSize() override { return DWORD(bytes_.size()); }

 private:
  // Starts at one: that reference belongs to whoever receives the new buffer.
  LONG refs_ = 1;
  std::vector<uint8_t> bytes_;
};

HRESULT MakeBuffer(const void* data, size_t size, LPD3DXBUFFER* out) {
  *out = new (std::nothrow) Buffer(data, size);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT WINAPI D3DXAssembleShader(LPCVOID src, UINT srcLength, DWORD, LPD3DXBUFFER* constants,
                                  LPD3DXBUFFER* compiledShader, LPD3DXBUFFER* errors) {
  if (constants) *constants = nullptr;
  if (compiledShader) *compiledShader = nullptr;
  if (errors) *errors = nullptr;
  if (!src && srcLength) return D3DERR_INVALIDCALL;
  std::vector<uint32_t> tokens;
  std::string error;
  if (!d3dx8::AssembleVertexShader(static_cast<const char*>(src), src ? srcLength : 0, &tokens, &error)) {
    // The extra byte keeps the terminating zero, so a message of 10 characters gives a buffer of
    // 11 bytes that reads as a C string.
    if (errors) MakeBuffer(error.c_str(), error.size() + 1, errors);
    return D3DXERR_INVALIDDATA;
  }
  // The size is in bytes, so 5 tokens make 20. Without compiledShader the call just checks that
  // the source assembles.
  if (compiledShader) return MakeBuffer(tokens.data(), tokens.size() * sizeof(uint32_t), compiledShader);
  return D3D_OK;
}
