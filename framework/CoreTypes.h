// The framework core types the application object holds by value: the log, the
// texture handle and the buffer id. Until the core headers exist, minimal
// stand-ins with the same names keep the application object compiling.
#pragma once

#if __has_include("Log.h")
#include "Log.h"
#else
#define TARNVEL_LOG_STANDIN 1
class Log {
 public:
  Log() : isOpen(0), enabled(1) {}
  void Open(const char*) {}
  void Write(const char*) {}
  void Close() {}
  unsigned char isOpen;
  unsigned char enabled;
};
#endif

#if __has_include("VertexRecords.h")
#include "VertexRecords.h"
#else
#define TARNVEL_RECORDS_STANDIN 1
struct TextureRef {
  char fileName[128] = {};
  char folder[128] = {};
  int textureId = -1;
};
struct ResourceId {
  int id = -1;
};
#endif

#if __has_include("MessageBoxes.h")
#include "MessageBoxes.h"
#else
#include <windows.h>
inline int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  return MessageBoxA(owner, text, caption, type);
}
#endif

#if __has_include("Localization.h")
#include "Localization.h"
#elif __has_include("Localisation.h")
#include "Localisation.h"
#else
#define TARNVEL_LOCALIZATION_STANDIN 1
inline const char* LocalizedText(const wchar_t*) { return ""; }
#endif
