/*
 * Turns the embedded audio DLL into a table of callable functions. Loading goes from resource to
 * temporary file to module to table, and a failure before the last step returns with the table
 * still null, which callers have to check for. Unloading undoes those steps.
 */
#include "BassLibrary.h"

#include <cstring>

HMODULE BassModule = nullptr;
char BassTempPath[260] = {};
BassFunctions BassFunctionTable = {};

namespace {

// The macro list that declares the table's members also produces these strings, so name i belongs
// to pointer i.
const char* const kBassNames[] = {
#define TARNVEL_BASS_NAME(name) #name,
    TARNVEL_BASS_FUNCTIONS(TARNVEL_BASS_NAME)
#undef TARNVEL_BASS_NAME
};

constexpr int kBassResourceId = 471;

}  // namespace

void LoadBassLibrary() {
  HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(kBassResourceId), "BASS");
  if (!res) return;
  DWORD size = SizeofResource(nullptr, res);
  if (size == 0) return;
  HGLOBAL mem = LoadResource(nullptr, res);
  if (!mem) return;
  const void* bytes = LockResource(mem);
  if (!bytes) return;

  char folder[260] = {};
  GetTempPathA(sizeof folder, folder);
  // Success means an empty file already exists at the path, so the failure exits below delete it.
  if (GetTempFileNameA(folder, "bas", 0, BassTempPath) == 0) return;
  HANDLE file = CreateFileA(BassTempPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileA(BassTempPath);
    return;
  }
  DWORD written = 0;
  WriteFile(file, bytes, size, &written, nullptr);
  CloseHandle(file);

  BassModule = LoadLibraryA(BassTempPath);
  if (!BassModule) {
    // Nothing holds the file: do not leave it behind.
    DeleteFileA(BassTempPath);
    return;
  }
  // The table is a run of pointers in the order of the names.
  static_assert(sizeof(BassFunctions) == sizeof(FARPROC) * (sizeof kBassNames / sizeof kBassNames[0]),
                "one table entry per name");
  FARPROC* slots = reinterpret_cast<FARPROC*>(&BassFunctionTable);
  for (size_t i = 0; i < sizeof kBassNames / sizeof kBassNames[0]; ++i)
    slots[i] = GetProcAddress(BassModule, kBassNames[i]);
}

void UnloadBassLibrary() {
  if (!BassModule) return;
  // Windows does not let a loaded DLL's file be deleted, so the module goes first.
  FreeLibrary(BassModule);
  BassModule = nullptr;
  BassFunctionTable = BassFunctions{};
  DeleteFileA(BassTempPath);
}
