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

#if __has_include("TextureManager.h")
#include "TextureManager.h"
#else
#define TARNVEL_TEXTURE_STANDIN 1
struct TextureRef {
  char fileName[128] = {};
  char folder[128] = {};
  int textureId = -1;
};
#endif

#if __has_include("ResourceId.h")
#include "ResourceId.h"
#elif !defined(TARNVEL_HAS_RESOURCE_ID)
#define TARNVEL_RESOURCE_ID_STANDIN 1
struct ResourceId {
  int id = -1;
};
#endif
