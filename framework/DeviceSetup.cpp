// Device creation, the gamma ramp, the default device states and the loading screen.
#include "DeviceSetup.h"

#include <cmath>
#include <cstring>

#include "SaverApplication.h"
#include "TextureManager.h"
#include "VertexBufferManager.h"
#include "portable/GammaRamp.h"

#ifndef D3DSGR_CALIBRATE
// Creates the Direct3D 8 device and brings it to a drawable state. CreateD3DDevice drives the
// sequence: it builds the present parameters from the window, the desktop or the enumerator's
// selection, creates the device with one fallback, and passes it to TextureStore and BufferStore.
// It then loads the gamma ramp, sets the default states and draws the loading screen. The
// enumerator must already hold a live d3d and a selected mode, and the stores need the device
// before the loading screen uses BufferStore.
#define D3DSGR_CALIBRATE 0x00000001L
#endif

namespace {

// Positions are already in screen space, so the world and projection matrices do not affect these
// quads. The flags must agree with the layout of ScreenVertex.
const DWORD kScreenVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x144

// Loading-screen images: background, then bottom right, bottom left, top left, top right.
const int kLoadingImages[5] = {491, 486, 487, 489, 488};

// Returns a texture the caller must release, or null when the resource is missing or both attempts
// fail. Memory from LockResource needs no freeing.
IDirect3DTexture8* CreateLoadingImage(IDirect3DDevice8* device, int id) {
  HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(id), "CustomData");
  if (!res) return nullptr;
  HGLOBAL mem = LoadResource(nullptr, res);
  const void* data = mem ? LockResource(mem) : nullptr;
  UINT size = SizeofResource(nullptr, res);
  if (!data) return nullptr;
  IDirect3DTexture8* texture = nullptr;
  // The first attempt gives no size or format; the second asks for 128x128 in D3DFMT_R5G6B5, which
  // carries no alpha.
  if (FAILED(CreateTextureFromMemory(device, data, size, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                     D3DX_DEFAULT, 0, &texture)) &&
      FAILED(CreateTextureFromMemory(device, data, size, 128, 128, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED,
                                     D3DX_DEFAULT, D3DX_DEFAULT, 0, &texture)))
    texture = nullptr;
  return texture;
}

}  // namespace

void BuildGammaRamp(int gammaPercent, D3DGAMMARAMP* ramp) {
  uint16_t entries[256];
  BuildGammaChannel(gammaPercent, entries);
  // All three channels get the same curve, so the ramp changes brightness without tinting.
  for (int i = 0; i < 256; ++i) ramp->red[i] = ramp->green[i] = ramp->blue[i] = entries[i];
}

// Hardware processing needs both the capability bit and vertex shader 1.0 or later. A device that
// reports shader version 0 gets software processing.
DWORD VertexProcessingFor(const D3DCAPS8& caps) {
  return (caps.DevCaps & D3DDEVCAPS_TLVERTEXSYSTEMMEMORY) && caps.VertexShaderVersion >= D3DVS_VERSION(1, 0)
             ? D3DCREATE_HARDWARE_VERTEXPROCESSING
             : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
}

// A 24-bit desktop format is replaced by a 16-bit back buffer; any other format passes through.
D3DFORMAT DesktopBackBufferFormat(D3DFORMAT desktop) {
  return desktop == D3DFMT_R8G8B8 ? D3DFMT_R5G6B5 : desktop;
}

// Returns 0 on success, 1 when the desktop mode is needed but unreadable, and 2 when both creation
// attempts fail.
int SaverApplication::CreateD3DDevice(HWND window) {
  IDirect3D8* d3d = deviceEnumerator.d3d;
  D3DDISPLAYMODE desktop = {};
  bool haveDesktop = SUCCEEDED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop));
  if (!haveDesktop && settings.useDesktopSettings) {
    log.Write("Cant get Desktop DisplayMode!");
    return 1;
  }
  const DeviceRecord& rec = deviceEnumerator.adapters[deviceEnumerator.currentAdapter].halDevice;
  const DisplayModeEntry& mode = rec.modes[rec.currentMode];
  // Without a readable desktop mode the windowed developer mode takes the selected mode's format.
  if (!haveDesktop) desktop.Format = mode.format;
  std::memset(&presentParams, 0, sizeof presentParams);
  RECT client = {};
  // The forced window takes precedence over the desktop setting, and the enumerated mode is used
  // only when neither applies.
  if (forceWindowed) {
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 800, 600, SWP_SHOWWINDOW);
    // The 800x600 above is the outer window size, so the back buffer is measured from the client
    // area, which is smaller if the window has a frame.
    GetClientRect(window, &client);
    presentParams.BackBufferWidth = static_cast<UINT>(client.right - client.left);
    presentParams.BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
    presentParams.BackBufferFormat = desktop.Format;
    presentParams.BackBufferCount = 0;
    presentParams.Windowed = TRUE;
  } else if (settings.useDesktopSettings) {
    GetClientRect(mainWindow, &client);
    presentParams.BackBufferWidth = static_cast<UINT>(client.right - client.left);
    presentParams.BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
    presentParams.BackBufferFormat = DesktopBackBufferFormat(desktop.Format);
    presentParams.BackBufferCount = 1;
    presentParams.Windowed = FALSE;
  } else {
    presentParams.BackBufferWidth = static_cast<UINT>(mode.width);
    presentParams.BackBufferHeight = static_cast<UINT>(mode.height);
    presentParams.BackBufferFormat = mode.format;
    presentParams.BackBufferCount = 1;
    presentParams.Windowed = FALSE;
  }
  // Direct3D 8 allows multisampling only with the discard swap effect.
  presentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
  presentParams.FullScreen_RefreshRateInHz = 0;
  presentParams.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(rec.multiSampleType);
  presentParams.EnableAutoDepthStencil = TRUE;
  presentParams.AutoDepthStencilFormat = rec.depthFormat;
  const D3DFORMAT bb = presentParams.BackBufferFormat;
  // The record's depth format may have been proven with another colour format, so it is tested
  // against the chosen back buffer and falls back to D16.
  if (FAILED(d3d->CheckDepthStencilMatch(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, bb, bb,
                                         presentParams.AutoDepthStencilFormat)))
    presentParams.AutoDepthStencilFormat = D3DFMT_D16;
  // The same applies to multisampling, which falls back to none.
  if (FAILED(d3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, bb, FALSE,
                                             presentParams.MultiSampleType)))
    presentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
  DWORD flags = VertexProcessingFor(rec.caps);
  device = nullptr;
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, flags, &presentParams, &device))) {
    device = nullptr;
    log.Write("Cant create HAL D3D_Device, try use safe mode.");
    // The retry lowers size, formats, multisampling and vertex processing together, but leaves the
    // windowed or full-screen choice alone.
    presentParams.BackBufferWidth = 640;
    presentParams.BackBufferHeight = 480;
    presentParams.BackBufferFormat = D3DFMT_R5G6B5;
    presentParams.AutoDepthStencilFormat = D3DFMT_D16;
    presentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 &presentParams, &device))) {
      device = nullptr;
      log.Write("Cant create any HAL D3D_Device!");
      return 2;
    }
  }
  // Reads the format from presentParams, so after a retry the store gets D3DFMT_R5G6B5 and not the
  // format first asked for.
  TextureStore.SetDevice(d3d, device, presentParams.BackBufferFormat, window);
  BufferStore.SetDevice(device, window);
  D3DGAMMARAMP ramp;
  BuildGammaRamp(settings.gammaPercent, &ramp);
  device->SetGammaRamp(D3DSGR_CALIBRATE, &ramp);
  log.Write("Create D3D_Device Complete");
  // Must come before the loading screen, which saves the blend factors set here and puts them back
  // afterwards.
  InitDeviceStates(device);
  log.Write("Init D3D_Device Complete");
  DrawLoadingScreen(device);
  return 0;
}

HRESULT SaverApplication::InitDeviceStates(IDirect3DDevice8* dev) {
  // Additive blending: source colour times its alpha is added to the target. Only the factors are
  // set here; blending itself is not switched on.
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // When alpha testing is on, pixels with alpha below 32 of 255 are rejected.
  dev->SetRenderState(D3DRS_ALPHAREF, 32);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
  dev->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  dev->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  // With lighting off, colours come from the vertices, and the material below matters only once
  // lighting is enabled.
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  D3DMATERIAL8 material = {};
  material.Diffuse = material.Ambient = material.Specular = {1, 1, 1, 1};
  material.Power = 50;
  dev->SetMaterial(&material);
  D3DMATRIX world = {};
  world._11 = world._22 = world._33 = world._44 = 1;
  dev->SetTransform(D3DTS_WORLD, &world);
  dev->SetTransform(D3DTS_PROJECTION, &DefaultProjection());
  return 0;
}

// Built once, on the first call, and shared by reference afterwards.
const D3DMATRIX& DefaultProjection() {
  // Field-of-view value 27 halved and taken as radians; near 0, far 150.
  static const D3DMATRIX m = [] {
    const float nearZ = 0.0f, farZ = 150.0f;
    // The tangent of 13.5 radians is about 1.351, so scale is about 0.740 for both axes, with no
    // aspect correction.
    const float scale = 1.0f / std::tan(27.0f / 2.0f);
    D3DMATRIX p = {};
    p._11 = p._22 = scale;
    // With near at 0, _33 becomes 1 and _43 becomes 0. As _34 and _44 are both 1, w is z + 1 and
    // depth is z / (z + 1), about 0.993 at z = 150.
    p._33 = farZ / (farZ - nearZ);
    p._43 = -nearZ * farZ / (farZ - nearZ);
    p._34 = 1;
    p._44 = 1;
    return p;
  }();
  return m;
}

HRESULT SaverApplication::DrawLoadingScreen(IDirect3DDevice8* dev) {
  log.Write("Load Not_table_alpha texture complete");
  overlayQuadId.id = -1;
  BufferStore.CreateVertices(overlayQuadId.id, kScreenVertexFormat, 4);
  if (auto* v = static_cast<ScreenVertex*>(BufferStore.LockVertices(overlayQuadId.id))) {
    // Strip order is bottom left, top left, bottom right, top right. Positions start at zero and
    // are written by WriteScreenQuad before each draw.
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i)
      v[i] = ScreenVertex(D3DXVECTOR3(0, 0, 0.99f), 1.0f, uv[i][0], uv[i][1], 0xFFFFFFFF);
    BufferStore.UnlockVertices(overlayQuadId.id);
  }
  IDirect3DTexture8* images[5] = {};
  for (int i = 0; i < 5; ++i) images[i] = CreateLoadingImage(dev, kLoadingImages[i]);
  log.Write("Load Loading Texture complete.");

  // These four states are changed below and restored at the end.
  DWORD alphaBlend = 0, srcBlend = 0, destBlend = 0, alphaOp = 0;
  dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &alphaBlend);
  dev->GetRenderState(D3DRS_SRCBLEND, &srcBlend);
  dev->GetRenderState(D3DRS_DESTBLEND, &destBlend);
  dev->GetTextureStageState(0, D3DTSS_ALPHAOP, &alphaOp);

  // Draws and presents the same picture twice. The two flips of frameToggle cancel out, so it ends
  // with its starting value.
  for (int frame = 0; frame < 2; ++frame) {
    // Only depth is cleared, because the background quad is drawn over the whole screen.
    dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    dev->BeginScene();
    D3DVIEWPORT8 viewport = {};
    dev->GetViewport(&viewport);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    BufferStore.WriteScreenQuad(overlayQuadId.id, 0, 0, 1, 1, 0xFFFFFFFF, 0, 0, 1, 1);
    dev->SetVertexShader(kScreenVertexFormat);
    BufferStore.BindVertices(0, overlayQuadId.id);
    dev->SetTexture(0, images[0]);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Converts a 256x128 pixel image to fractions of the viewport. At 1024x768 that is 0.25 by
    // about 0.167, which puts the bottom right image at (0.75, 0.833). An empty viewport gives 0
    // and avoids a division by zero.
    const float fw = viewport.Width ? 256.0f / viewport.Width : 0;
    const float fh = viewport.Height ? 128.0f / viewport.Height : 0;
    // The order must follow kLoadingImages from its second entry on, since corner c uses images[c
    // + 1].
    const float corners[4][2] = {{1 - fw, 1 - fh}, {0, 1 - fh}, {0, 0}, {1 - fw, 0}};
    for (int c = 0; c < 4; ++c) {
      // One vertex buffer serves all quads, so it is rewritten before each draw.
      BufferStore.WriteScreenQuad(overlayQuadId.id, corners[c][0], corners[c][1], fw, fh, 0xFFFFFFFF, 0, 0, 1, 1);
      dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      dev->SetTexture(0, images[c + 1]);
      dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->EndScene();
    frameToggle = 1 - frameToggle;
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  log.Write("Draw Loading Screen complete.");
  // The device holds a reference to the bound texture; unbinding drops it, so the releases below
  // can free the last image.
  dev->SetTexture(0, nullptr);
  for (IDirect3DTexture8* t : images)
    if (t) t->Release();
  log.Write("Unload Loading Data complete.");

  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend);
  dev->SetRenderState(D3DRS_SRCBLEND, srcBlend);
  dev->SetRenderState(D3DRS_DESTBLEND, destBlend);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
  return 0;
}

// Releases through TextureStore only; BufferStore is left as it is.
HRESULT SaverApplication::ReleaseTextures() {
  TextureStore.ReleaseAll();
  return 0;
}
