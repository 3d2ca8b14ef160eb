/*
 * Finds the text resource in the running module and passes its bytes to ParseLocalization, which
 * is called with a null pointer and size 0 when a lookup step fails.
 */
#include "Localization.h"

#include <windows.h>

void LoadLocalization() {
  const char* data = nullptr;
  size_t size = 0;
  if (HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCEA(kLocalizationResourceId), "CustomData")) {
    if (HGLOBAL handle = LoadResource(nullptr, info)) {
      data = static_cast<const char*>(LockResource(handle));
      size = data ? SizeofResource(nullptr, info) : 0;
    }
  }
  ParseLocalization(data, size);
}
