// The clock and frame-rate overlay, drawn from fifteen glyph textures, and the
// framework's own frame (a blue picture with the overlay).
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "MediaAccess.h"
#include "SaverRun.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "portable/OverlayText.h"

namespace {

enum { kDigitArchive = 452 };

const char* const kGlyphNames[kDigitTextureCount] = {
    "digit_0.JPG", "digit_1.JPG", "digit_2.JPG",    "digit_3.JPG",   "digit_4.JPG",
    "digit_5.JPG", "digit_6.JPG", "digit_7.JPG",    "digit_8.JPG",   "digit_9.JPG",
    "digit_ddot.JPG", "digit_dot.JPG", "digit_A.JPG", "digit_M.JPG", "digit_P.JPG",
};
const char kDigitFolder[] = "Digits\\";
const char kDigitArchivePassword[] = "PELLMORE3";

// Draws glyph g (0 to 14; anything else draws nothing) in slot k.
void DrawGlyph(SaverApplication& app, IDirect3DDevice8* device, int g, int k, float x0, float y) {
  if (g < 0 || g >= kDigitTextureCount) return;
  // One pitch per slot, whatever the glyph; a skipped glyph therefore still leaves its slot blank,
  // and the later ones do not move up.
  float x = x0 + k * app.glyphWidth * app.glyphSpacing;
  TextureStore.Bind(0, app.digitTextures[g]);
  // The first of two passes darkens what lies behind the glyph. The source is multiplied by zero
  // and the frame keeps one minus the source colour, so bright source pixels blacken it and black
  // ones leave it alone. The quad is 7 % larger from the same top left corner, which leaves a dark
  // rim at the right and below.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
  BufferStore.WriteScreenQuad(app.overlayQuadId.id, x, y, app.glyphWidth * 1.07f, app.glyphHeight * 1.07f,
                              0xFFFFFFFF, 0, 0, 1, 1);
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  // Packs opaque ARGB: 255, 128, 0 gives 0xFFFF8000. A component above 255 would carry into its
  // neighbour.
  DWORD colour = 0xFF000000u + app.digitColour[0] * 65536u + app.digitColour[1] * 256u + app.digitColour[2];
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  // The second pass adds the coloured glyph to the darkened area, so it must come after the first.
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  BufferStore.WriteScreenQuad(app.overlayQuadId.id, x, y, app.glyphWidth, app.glyphHeight, colour, 0, 0, 1, 1);
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

}  // namespace

int SaverApplication::LoadDigitTextures(IDirect3DDevice8*) {
  MemoryFile archive;
  LoadMediaResource(&archive, kDigitArchive);
  for (int i = 0; i < kDigitTextureCount; ++i) {
    char entry[160];
    std::snprintf(entry, sizeof entry, "%s%s", kDigitFolder, kGlyphNames[i]);
    void* data = nullptr;
    uint32_t size = 0;
    // An entry that cannot be extracted leaves its texture slot as it was, and the loop goes on
    // with the next glyph.
    if (ExtractArchiveEntry(&data, &size, entry, &archive, kDigitArchivePassword) == 1) {
      digitTextures[i] = TextureStore.LoadFromMemory(data, size, kGlyphNames[i], kDigitFolder, true);
      std::free(data);
    }
  }
  log.Write("Load Digit textures complete");
  return 0;
}

int SaverApplication::DrawClockAndFps(IDirect3DDevice8* device) {
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetTexture(0, nullptr);
  device->SetRenderState(D3DRS_ALPHAREF, 0);
  // DrawGlyph rewrites this one quad for each pass but does not bind it, so the binding has to
  // stand before the first glyph.
  BufferStore.BindVertices(0, overlayQuadId.id);
  char now[16] = {};  // _strtime writes nine characters
  _strtime(now);
  const float s = glyphWidth * glyphSpacing;
  int slots[12];
  if (settings.showTime) {
    // The 12-hour clock grows two slots to the left, so that its last slot
    // stays where the 24-hour clock ends.
    const float x0 = settings.digClock24h ? clockPosition.x : clockPosition.x - 2 * s;
    int count = ClockGlyphs(now, settings.digClock24h != 0, slots);
    for (int k = 0; k < count; ++k) DrawGlyph(*this, device, slots[k], k, x0, clockPosition.y);
  }
  if (settings.showFps) {
    int count = CounterGlyphs(fps, slots);
    for (int k = 0; k < count; ++k) DrawGlyph(*this, device, slots[k], k, fpsPosition.x, fpsPosition.y);
  }
  // Sets fixed values, not the ones found on entry; whatever is drawn next starts with depth
  // testing on and blending off.
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  return 0;
}

HRESULT SaverApplication::RenderScene(IDirect3DDevice8* device) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
  device->BeginScene();
  DrawClockAndFps(device);
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);
  return 0;
}
