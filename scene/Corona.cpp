/*
 * Draws a glow, and flares if there are some, with a single quad buffer that DrawQuad rewrites
 * before each draw. CreateQuad and Load come first; then each render call has Place turn the
 * device's current transforms into a screen position and size, and draws nothing when the spot is
 * hidden. The caller must therefore have set the world, view and projection matrices.
 */
#include "Corona.h"

#include <cstdlib>

#include "MediaAccess.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "portable/CoronaPlacement.h"

Corona SunCorona;

namespace {

// The negated test sends NaN to 0 along with zero and negative values, so the integer conversion
// never sees one. Fractions are cut off: 230 at scale 0.45 is 103.5 and gives 103.
DWORD Channel(int value, float scale) {
  float v = float(value) * scale;
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : DWORD(v);
}

DWORD Scaled(int red, int green, int blue, float scale) {
  return 0xFF000000u | Channel(red, scale) << 16 | Channel(green, scale) << 8 | Channel(blue, scale);
}

}  // namespace

// The quad's depth: just inside the far plane, so that the depth-tested pass
// lies behind everything the scene has drawn (with the scene's near plane of
// 0.05 a depth of 0.99 would be only about 5 units from the eye) and glows
// only where the sky shows.
constexpr float kQuadDepth = 0.999999f;

HRESULT Corona::CreateQuad(IDirect3DDevice8*) {
  HRESULT hr = BufferStore.CreateVertices(quadBuffer.id, kScreenVertexFvf, 4);
  if (FAILED(hr)) return hr;
  ScreenVertex* v = static_cast<ScreenVertex*>(BufferStore.LockVertices(quadBuffer.id));
  if (!v) return E_FAIL;
  const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) v[i] = ScreenVertex(D3DXVECTOR3(0, 0, kQuadDepth), 0.5f, uv[i][0], uv[i][1], 0xFFFFFFFF);
  return BufferStore.UnlockVertices(quadBuffer.id);
}

void Corona::Load() {
  textureCount = 1;
  // The one slot exists even when the archive entry cannot be read; it then keeps a default
  // TextureRef, which the render calls bind.
  textures.assign(1, TextureRef());
  MemoryFile archive;
  LoadMediaResource(&archive, 453);
  void* data = nullptr;
  uint32_t size = 0;
  if (ExtractArchiveEntry(&data, &size, "Texture/corona.tga", &archive, "kv") == 1) {
    textures[0] = TextureStore.LoadFromMemory(data, size, "corona.tga", "Texture/", false);
    std::free(data);
  }
  baseSize = 0.35f;
  sizeGain = 0.75f;
  nearAngle = 22;
  maxAngle = 35;
  red = 230;
  green = 180;
  blue = 55;
  flareCount = 0;
  flares.clear();
}

bool Corona::Place(IDirect3DDevice8* device, float* sx, float* sy, float* size) {
  D3DMATRIX world, view, projection;
  device->GetTransform(D3DTS_WORLD, &world);
  device->GetTransform(D3DTS_VIEW, &view);
  device->GetTransform(D3DTS_PROJECTION, &projection);
  CoronaShape shape;
  shape.baseSize = baseSize;
  shape.sizeGain = sizeGain;
  shape.nearAngle = nearAngle;
  shape.maxAngle = maxAngle;
  CoronaSpot spot = PlaceCorona(azimuth, elevation, distance, shape, &world._11, &view._11, &projection._11);
  // The angle is stored even when the spot is hidden, so viewAngle is current after every call.
  viewAngle = spot.viewAngle;
  *sx = spot.sx;
  *sy = spot.sy;
  *size = spot.size;
  return spot.visible;
}

void Corona::DrawQuad(IDirect3DDevice8* device, float cx, float cy, float size, DWORD colour) {
  // Positions and sizes are viewport fractions, the width being three quarters of the height,
  // which is square on a 4:3 viewport. Size 0.4 centred on (0.5, 0.5) starts at (0.35, 0.3) and
  // measures 0.3 by 0.4.
  BufferStore.WriteScreenQuad(quadBuffer.id, cx - 0.375f * size, cy - 0.5f * size, 0.75f * size, size, colour, 0, 0,
                              1, 1);
  if (FAILED(BufferStore.BindVertices(0, quadBuffer.id))) return;
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

void Corona::Render(IDirect3DDevice8* device, float intensity) {
  float sx, sy, size;
  if (!device || !Place(device, &sx, &sy, &size)) return;
  TextureStore.Bind(0, textureCount > 0 && !textures.empty() ? textures[0] : TextureRef());
  DrawQuad(device, sx, sy, size, Scaled(red, green, blue, intensity));
}

void Corona::RenderWithFlares(IDirect3DDevice8* device, float intensity) {
  float sx, sy, size;
  if (!device || !Place(device, &sx, &sy, &size)) return;
  TextureStore.Bind(0, textureCount > 0 && !textures.empty() ? textures[0] : TextureRef());
  DrawQuad(device, sx, sy, size, Scaled(red, green, blue, 0.45f * intensity));
  const int count = flareCount < int(flares.size()) ? flareCount : int(flares.size());
  // Intensity fades a flare through alpha alone, its colour staying as stored, whereas the glow is
  // faded through its colour. Intensity 0.5 gives 127, a top byte of 0x7F.
  const DWORD alpha = Channel(255, intensity) << 24;
  for (int i = 0; i < count; ++i) {
    const CoronaFlare& f = flares[i];
    if (f.texture < 0 || f.texture >= textureCount || f.texture >= int(textures.size())) continue;
    float fx, fy;
    FlareCentre(sx, sy, f.position, &fx, &fy);
    TextureStore.Bind(0, textures[f.texture]);
    DWORD colour = alpha | DWORD(f.red & 0xFF) << 16 | DWORD(f.green & 0xFF) << 8 | DWORD(f.blue & 0xFF);
    DrawQuad(device, fx, fy, f.size, colour);
  }
}
