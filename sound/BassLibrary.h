// Binding of the audio library: its DLL is kept among the program's resources,
// written to a temporary file, loaded by path and bound by name.
#pragma once

#include <windows.h>

#include "bass_api.h"

// One pointer for each function of the library, in lookup order.
struct BassFunctions {
#define TARNVEL_BASS_ENTRY(name) decltype(&::name) name;
  TARNVEL_BASS_FUNCTIONS(TARNVEL_BASS_ENTRY)
#undef TARNVEL_BASS_ENTRY
};

extern HMODULE BassModule;
extern char BassTempPath[260];
extern BassFunctions BassFunctionTable;

// Writes the library (resource 471 of type "BASS") to a new temporary file,
// loads it and looks its functions up.
void LoadBassLibrary();
// Unloads the library and deletes its file; the table is cleared.
void UnloadBassLibrary();
