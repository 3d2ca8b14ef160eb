// The scene director: once per frame, before the drawing, the ambient volume,
// the horse's and the crows' clips with their cues, the day/night timer, the
// step-driven objects, the particles, the camera along its playlist with the
// snapshot fade at a track switch, and the view with its frustum planes.
#include <cmath>

#include "CameraTracks.h"
#include "EventLists.h"
#include "LightBeam.h"
#include "MathHelpers.h"
#include "MeshModel.h"
#include "SceneApplication.h"
#include "SceneFade.h"
#include "SceneGlobals.h"
#include "ParticleSystem.h"
#include "Ribbon.h"
#include "SceneModels.h"
#include "portable/ClipEvents.h"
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

// The event lists play a model's clips and the sound system's cues.
class ModelClips : public ClipPlayer {
 public:
  explicit ModelClips(MeshModel& m) : model_(m) {}
  float ClipDuration() override { return model_.ClipDuration(); }
  void SelectClip(int clip) override { model_.SelectClip(clip); }
  void SetAnimTime(float ms) override { model_.SetAnimTime(ms); }

 private:
  MeshModel& model_;
};

class SceneCues : public CuePlayer {
 public:
  void PlaySample(int sample) override { SoundSys.PlaySample(sample, 0); }
  void SetSampleVolume(int sample, int volume) override { SoundSys.SetSampleAttributes(sample, -1, volume, -1); }
};

// The playlist entry being flown, or null past the list.
PlaylistEntry* CurrentEntry() {
  if (PlaylistPosition < 0 || PlaylistPosition >= PlaylistCount) return nullptr;
  return &CameraPlaylist[PlaylistPosition];
}

// A track's flags, or null for an index outside the set.
CameraTrack* Track(int index) {
  if (index < 0 || index >= kMaxCameraTracks) return nullptr;
  return &CamTracks.tracks[index];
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

  // 2. and 3. The horse's clips without end; the crows' while they fly.
  SceneCues cues;
  ModelClips horse(Horse), crows(Crows);
  PlayHorseEvents(HorseEvents, HorseEventCount, HorseEventIndex, HorseClipTime, elapsedMs, horse, cues,
                  BuildHorseEvents);
  PlayCrowEvents(CrowEvents, CrowEventCount, CrowEventIndex, CrowClipTime, CrowsActive, elapsedMs, crows, cues);

  // 4. The day/night timer.
  CycleTimer = AdvanceCycleTimer(CycleTimer, CycleMode, elapsedMs);

  // 5. The step-driven objects (one step is 100 ms): the beam, the ribbons.
  const float step = elapsedMs * 0.01f;
  SpotBeam.Update(step, CameraPosition.x, CameraPosition.y, CameraPosition.z);
  UpdateRibbonWind(step);

  // 6. The fade between tracks falls, with a pause of two steps every 30 to
  // 40 steps.
  if (FadeDelayStep(FadeDelayAccumulator, FadeDelayThreshold, step) && TrackFade.fadeUp == 0 && TrackFade.alpha > 0)
    TrackFade.Update(step);

  // 7. The wind's phase for the swaying trees and grass.
  WindPhase += 0.1 * step;

  // 8. At most one new light per frame falling through the beam.
  ParticleEmission p;
  if (EmissionStep(EmissionAccumulator, step, &p))
    BeamParticles.Emit(p.x, p.y, p.z, p.dirX, p.dirY, p.dirZ, p.speed, p.startSize, p.endSize, p.life, p.alpha,
                       p.fadeStart);
  BeamParticles.Update(step);

  // 9. The camera along the current playlist entry's track.
  if (PlaylistEntry* entry = CurrentEntry(); entry && entry->skip == 0) {
    CamTracks.currentTrack = entry->track;
    CamTracks.yaw = CameraYaw;
    CamTracks.pitch = CameraPitch;
    CamTracks.distance = SavedTrackDistance;
    CamTracks.currentSegment = SavedTrackSegment;
    CamTracks.finished = 0;
    CameraTrack* track = Track(CamTracks.currentTrack);
    if (track && track->eyeAtTarget) {
      // The eye stands at the segment's target and turns toward the point
      // travelling along the curve.
      CamTracks.position = LookPoint;
      CamTracks.Advance(step);
      LookPoint = CamTracks.position;
      int k = 3 * CamTracks.currentSegment;
      if (k >= 0 && k < kMaxTrackKeys) {
        Vec3 target = track->keys[k].target;
        EyeAtTargetAngles(LookPoint, target, &CameraYaw, &CameraPitch);
        CameraPosition = target;
      }
    } else {
      CamTracks.Advance(step);
    }

    if (CamTracks.finished) {
      // The old track's last picture goes into the fade, which then runs down
      // over the new one.
      CaptureSceneSnapshot(d);
      TrackFade.Reset();
      PlaylistPosition += 1;
      if (PlaylistPosition == 1) BuildCrowEvents();
      if (PlaylistPosition == 5) CycleMode = 1;
      if (PlaylistPosition == 8) CycleMode = 2;
      if (PlaylistPosition == 9) CycleMode = 0;
      if (PlaylistPosition >= PlaylistCount) BuildCameraPlaylist();
      if (PlaylistEntry* next = CurrentEntry(); next && next->skip == 0) {
        CamTracks.StartTrack(next->track, 0);
        CameraYaw = CamTracks.yaw;
        CameraPitch = CamTracks.pitch;
      }
    }
    SavedTrackDistance = CamTracks.distance;
    SavedTrackSegment = CamTracks.currentSegment;
    CameraTrack* now = Track(CamTracks.currentTrack);
    if (now && !now->eyeAtTarget) {
      CameraYaw = CamTracks.yaw;
      CameraPitch = CamTracks.pitch;
      CameraPosition = CamTracks.position;
    }
  }

  // 10. The view and the frustum planes that culling reads.
  SetView(d);
  return 0;
}
