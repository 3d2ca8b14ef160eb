// The scene director: once per frame, before the drawing, the ambient volume,
// the horse's and the crows' clips with their cues, the day/night timer, the
// step-driven objects, the particles, the camera along its playlist with the
// snapshot fade at a track switch, and the view with its frustum planes.
#include <cmath>

#include "LightBeam.h"
#include "MathHelpers.h"
#include "MeshModel.h"
#include "SceneApplication.h"
#include "SceneGlobals.h"
#include "ParticleSystem.h"
#include "Ribbon.h"
#include "SceneModels.h"
#include "portable/DayNight.h"
#include "portable/SceneScript.h"

namespace {

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The view from CameraPosition along the camera's angles. A camera state that
// is not finite keeps the last view (and planes) instead.
void SetView(IDirect3DDevice8* d) {
  Vec3 eye = CameraPosition, at = eye + LookDirection(CameraYaw, CameraPitch);
  if (!Finite(eye) || !Finite(at)) return;
  D3DXVECTOR3 e(eye.x, eye.y, eye.z), a(at.x, at.y, at.z), up(0, 1, 0);
  D3DXMATRIX view;
  LookAtViewMatrix(&view, &e, &a, &up);
  d->SetTransform(D3DTS_VIEW, &view);
  ExtractFrustumPlanes(d, FrustumPlanes);
}

}  // namespace

HRESULT SceneApplication::UpdateScene(IDirect3DDevice8* d, float elapsedMs) {
  elapsedMs *= SceneTest.timeScale;
  // 1. The ambient loop's volume, every 50 ms.
  AmbientVolumeTimer += elapsedMs;
  if (AmbientVolumeTimer > 50) {
    AmbientVolumeTimer = 0;
    SoundSys.SetSampleAttributes(AmbientSample.id, -1, AmbientVolume(CycleTimer), -1);
  }

  // 4. The day/night timer.
  CycleTimer = AdvanceCycleTimer(CycleTimer, CycleMode, elapsedMs);

  // 5. The step-driven objects (one step is 100 ms): the beam, the ribbons.
  const float step = elapsedMs * 0.01f;
  SpotBeam.Update(step, CameraPosition.x, CameraPosition.y, CameraPosition.z);
  UpdateRibbonWind(step);

  // 7. The wind's phase for the swaying trees and grass.
  WindPhase += 0.1 * step;

  // 8. At most one new light per frame falling through the beam.
  ParticleEmission p;
  if (EmissionStep(EmissionAccumulator, step, &p))
    BeamParticles.Emit(p.x, p.y, p.z, p.dirX, p.dirY, p.dirZ, p.speed, p.startSize, p.endSize, p.life, p.alpha,
                       p.fadeStart);
  BeamParticles.Update(step);

  // 10. The view and the frustum planes that culling reads.
  SetView(d);
  return 0;
}
