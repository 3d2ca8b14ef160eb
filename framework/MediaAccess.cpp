/*
 * Looks up an embedded resource and points the caller's MemoryFile at its bytes without copying; a
 * failed step returns with the fields already zeroed.
 */
#include "MediaAccess.h"

#include <windows.h>

void LoadMediaResource(MemoryFile* out, int id) {
  if (!out) return;
  out->data = nullptr;
  out->size = 0;
  out->offset = 0;
  HMODULE module = GetModuleHandleA(nullptr);
  WORD name = static_cast<WORD>(id & 0xFFFF);
  // An id whose low 16 bits are zero, such as 0x10000, names no resource.
  if (name == 0) return;
  HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(name), "MediaData");
  if (!res) return;
  HGLOBAL loaded = LoadResource(module, res);
  if (!loaded) return;
  const void* bytes = LockResource(loaded);
  if (!bytes) return;
  out->size = static_cast<uint32_t>(SizeofResource(module, res));
  out->data = static_cast<const uint8_t*>(bytes);
}
