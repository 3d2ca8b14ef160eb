// The scene's six models loaded from media archive 453 and placed as the scene
// places them, and drawn in the scene's order and states (DrawScene steps 6,
// 8, 9 and 10): model ambient 0x050505; the spotlight blended with a
// texture-factor alpha; the blade with specular and the environment cube map
// added on stage 1; the ribbon mesh after it.
#pragma once

#include <d3d8.h>

#include <cmath>
#include <vector>

#include "MediaAccess.h"
#include "MeshModel.h"

namespace actors {

constexpr float kDegree = 0.017453292f;

inline bool Extract(MemoryFile* archive, const char* name, uint8_t** bytes, uint32_t* size) {
  void* data = nullptr;
  if (ExtractArchiveEntry(&data, size, name, archive, "kv") != 1) return false;
  *bytes = static_cast<uint8_t*>(data);
  return true;
}

inline bool Load(MemoryFile* archive, MeshModel& m, const char* entry, float height, float c, float sn,
                 D3DXVECTOR3 pos, const std::vector<const char*>& clips) {
  uint8_t* b = nullptr;
  uint32_t size = 0;
  if (!Extract(archive, entry, &b, &size) || m.LoadModel(entry, b, size) != 0) return false;
  m.LoadTextures();
  m.FitHeight(height);
  m.SetRotationMatrix(D3DXMATRIX(c, 0, -sn, 0, 0, 1, 0, 0, sn, 0, c, 0, 0, 0, 0, 1));
  m.SetPosition(pos.x, pos.y, pos.z);
  for (const char* clip : clips)
    if (Extract(archive, clip, &b, &size)) m.LoadAnimation(clip, b, size);
  return true;
}

struct Models {
  MeshModel *horse = nullptr, *crows = nullptr, *blade = nullptr, *ribbon = nullptr, *spot = nullptr,
            *oak = nullptr;
};

// Loads the six as the scene's model table gives them (the models are static
// storage of the caller).
inline bool LoadAll(MemoryFile* archive, MeshModel& horse, MeshModel& crows, MeshModel& blade, MeshModel& ribbon,
                    MeshModel& spot, MeshModel& oak) {
  const D3DXVECTOR3 bladePos(222.475f, 60.8652f, 62.9201f);
  return Load(archive, horse, "Meshes/Horse.emd", 92, 0.00785366f, 0.99997f, D3DXVECTOR3(-422.248f, 79.8004f, 7.354f),
              {"Meshes/horse_loop.ESA", "Meshes/horse_tail.ESA", "Meshes/horse_leg.ESA", "Meshes/horse_head.ESA",
               "Meshes/horse_tailhl_in.ESA", "Meshes/horse_tailhl_loop.ESA", "Meshes/horse_tailhl_out.ESA"}) &&
         Load(archive, crows, "Meshes/Crow.emd", 164.8f, -0.98643f, 0.164187f, bladePos,
              {"Meshes/Crow1.esa", "Meshes/Crow2.esa", "Meshes/Crow3.esa", "Meshes/Crow4.esa", "Meshes/Crow5.esa",
               "Meshes/Crow6.esa"}) &&
         Load(archive, blade, "Meshes/Tarnvel.emd", 164.8f, -0.98643f, 0.164187f, bladePos, {}) &&
         Load(archive, ribbon, "Meshes/Ribbon.emd", 164.8f, -0.98643f, 0.164187f, bladePos, {}) &&
         Load(archive, spot, "Meshes/SpotLight.emd", 521.9f, 1, 0, D3DXVECTOR3(222.475f, -43.8652f, 62.9201f), {}) &&
         Load(archive, oak, "Meshes/oak.emd", 521.9f, -0.568565f, -0.822646f,
              D3DXVECTOR3(-533.706f, 214.096f, 135.629f), {});
}

// One frame of the models. spotAlpha is the texture factor's alpha of the
// spotlight (0 by day, 255 at night); yaw and pitch are the camera's, in degrees.
inline void DrawModels(IDirect3DDevice8* dev, const Models& m, IDirect3DCubeTexture8* env, float yaw, float pitch,
                       int spotAlpha) {
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  dev->SetRenderState(D3DRS_AMBIENT, 0xFF050505);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  for (MeshModel* mm : {m.oak, m.horse, m.crows})
    if (mm) mm->Render(dev);
  // The darkness quad's states (the quad itself is the caller's).
  dev->SetRenderState(D3DRS_AMBIENT, 0xFF4B4B4B);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHAREF, 0);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  if (m.spot) {
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(spotAlpha, 255, 255, 255));
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m.spot->translucent = 1;
    m.spot->Render(dev);
  }
  if (m.blade) {
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADDSMOOTH);
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    dev->SetTexture(1, env);
    const float y = yaw * kDegree, p = pitch * kDegree;
    D3DXMATRIX a(std::cos(y), 0, std::sin(y), 0, 0, 1, 0, 0, -std::sin(y), 0, std::cos(y), 0, 0, 0, 0, 1);
    D3DXMATRIX b(std::cos(p), 0, -std::sin(p), 0, 0, 1, 0, 0, std::sin(p), 0, std::cos(p), 0, 0, 0, 0, 1);
    D3DXMATRIX ab;
    D3DXMatrixMultiply(&ab, &a, &b);
    dev->SetTransform(D3DTS_TEXTURE1, &ab);
    dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    m.blade->Render(dev);
    dev->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    dev->SetTexture(1, nullptr);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }
  if (m.ribbon) m.ribbon->Render(dev);
}

}  // namespace actors
