// MeshModel::LoadTextures: the materials' textures from media archive 453.
#include <cstdio>
#include <cstdlib>

#include "MediaAccess.h"
#include "MeshModel.h"
#include "TextureManager.h"

// Call after LoadModel has filled materials; the names it left in each reference are joined,
// folder first, into the archive entry name.
void MeshModel::LoadTextures() {
  MemoryFile archive;
  LoadMediaResource(&archive, 453);
  for (ModelMaterial& m : materials) {
    for (TextureRef* ref : {&m.texture0, &m.texture1}) {
      char entry[sizeof ref->folder + sizeof ref->fileName];
      std::snprintf(entry, sizeof entry, "%s%s", ref->folder, ref->fileName);
      void* data = nullptr;
      uint32_t size = 0;
      // Any result but 1 leaves the reference unchanged, and the loop goes on.
      if (ExtractArchiveEntry(&data, &size, entry, &archive, "kv") == 1) {
        *ref = TextureStore.LoadFromMemory(data, size, ref->fileName, ref->folder, true);
        // The extracted buffer is released here, only after the store's call has returned.
        std::free(data);
      }
    }
  }
}
