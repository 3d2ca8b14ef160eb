// Media stored as resources of the program's own file.
#pragma once

#include "RarArchive.h"

// Sets *out to {NULL, 0, 0}, then to a view of the "MediaData" resource with the
// integer id (its low 16 bits) when the program holds it. The bytes belong to
// the loaded program image and stay valid for the whole run.
void LoadMediaResource(MemoryFile* out, int id);
