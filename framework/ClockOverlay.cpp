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

namespace {

enum {
  kDigitArchive = 452,
  kDotGlyph = 11,
  kAGlyph = 12,
  kMGlyph = 13,
  kPGlyph = 14,
};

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
  float x = x0 + k * app.glyphWidth * app.glyphSpacing;
  TextureStore.Bind(0, app.digitTextures[g]);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
  BufferStore.WriteScreenQuad(app.overlayQuadId.id, x, y, app.glyphWidth * 1.07f, app.glyphHeight * 1.07f,
                              0xFFFFFFFF, 0, 0, 1, 1);
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  DWORD colour = 0xFF000000u + app.digitColour[0] * 65536u + app.digitColour[1] * 256u + app.digitColour[2];
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  BufferStore.WriteScreenQuad(app.overlayQuadId.id, x, y, app.glyphWidth, app.glyphHeight, colour, 0, 0, 1, 1);
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

// The glyph for character c of the clock or counter text: digits, the colon, and
// anything below '0' (the minus sign) as the dot; other characters have none.
int GlyphOf(char c) {
  if (c >= '0' && c <= ':') return c - '0';
  if (c < '0') return kDotGlyph;
  return -1;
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
  BufferStore.BindVertices(0, overlayQuadId.id);
  char now[16] = {};
  _strtime(now);
  const float s = glyphWidth * glyphSpacing;
  if (settings.showTime) {
    float x0 = clockPosition.x;
    const float y = clockPosition.y;
    if (settings.digClock24h) {
      for (int k = 0; k < 8; ++k) DrawGlyph(*this, device, GlyphOf(now[k]), k, x0, y);
    } else {
      x0 -= 2 * s;
      int hour = (now[0] - '0') * 10 + (now[1] - '0');
      int h1 = now[0] - '0', h2 = now[1] - '0';
      bool pm = false;
      if (hour >= 12) {
        pm = true;
        if (hour != 12) hour -= 12;
        if (hour < 10) {
          h1 = 0;
          h2 = hour;
        } else {
          h1 = 1;
          h2 = hour - 10;
        }
      } else if (hour == 0) {
        h1 = 1;
        h2 = 2;
      }
      for (int k = 0; k < 8; ++k) {
        int g = k == 0 ? h1 : (k == 1 ? h2 : GlyphOf(now[k]));
        if (k == 0 && h1 == 0) continue;
        DrawGlyph(*this, device, g, k, x0, y);
      }
      DrawGlyph(*this, device, pm ? kPGlyph : kAGlyph, 8, x0, y);
      DrawGlyph(*this, device, kMGlyph, 9, x0, y);
    }
  }
  if (settings.showFps) {
    char text[16];
    std::snprintf(text, sizeof text, "%i", fps);
    for (int k = 0; text[k]; ++k) DrawGlyph(*this, device, GlyphOf(text[k]), k, fpsPosition.x, fpsPosition.y);
  }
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
