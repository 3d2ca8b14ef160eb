// The saver's own application: the scene's answers to the framework's virtual
// operations (overlay layout, the fire switch, the sound start and stop, the
// scene's loading, script and drawing), the one application object SceneApp,
// the one sound system SoundSys and the scene's Direct3D globals.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include "SaverApplication.h"
#include "SoundSystem.h"
#include "VertexRecords.h"

class SceneApplication : public SaverApplication {
 public:
  SceneApplication() = default;

  void InitDefaults() override;
  void ReadExtraSettings() override;
  void WriteExtraSettings() override;
  void ResetExtraSettings() override;
  void InitExtraConfigControls(HWND dialog) override;
  int HandleExtraConfigMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT DefaultWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
  void InitAudio() override;
  void StopAudio() override;
  int CheckCaps() override;
  HRESULT InitDeviceStates(IDirect3DDevice8* device) override;
  HRESULT LoadSceneData(IDirect3DDevice8* device) override;
  HRESULT LoadExtraData(IDirect3DDevice8* device) override;
  HRESULT UpdateScene(IDirect3DDevice8* device, float elapsedMs) override;
  HRESULT RenderScene(IDirect3DDevice8* device) override;
  HRESULT ReleaseSceneData() override;
  // The fade's render target and depth surface around a device reset.
  HRESULT ReleaseDeviceObjects() override;
  HRESULT RestoreDeviceObjects() override;

  // The 3D scene in its fixed order (between BeginScene and EndScene).
  void DrawScene(IDirect3DDevice8* device);
  // The scene drawn once more into the fade's texture, at a track switch.
  void CaptureSceneSnapshot(IDirect3DDevice8* device);

  BYTE fire = 0;  // the fire switch, stored as "UPS"; nothing in the scene reads it
};

// The one application object and the one sound system.
extern SceneApplication SceneApp;
extern SoundSystem SoundSys;

// Positions of the music streams and the ambient loop in the sound system's
// lists; -1 when not loaded.
extern ResourceId MusicIntroStream;  // "SOUND" 474, played once
extern ResourceId MusicLoopStream;   // 468, looped after the intro
extern ResourceId AmbientSample;     // 475, its volume follows the night

// The end-of-stream procedure of the intro: starts the looping music. Runs on
// the audio library's thread.
void CALLBACK OnIntroMusicEnd(DWORD sync, DWORD channel, DWORD data, DWORD user);

// Switches of the saver's test build, which sets them from its environment
// before start-up; the shipped program keeps these values. seed: the random
// source's seed (-1: the time, as shipped). startPosition: the camera playlist
// starts at this position, with the day/night mode the track switches up to it
// would have set, and in full night at the night positions. timeScale: the
// frame time the scene sees, multiplied. drawStepDone: called after each step
// of the drawing with its number (1 to 13 the 3D scene's steps in their order,
// 14 the fade, 15 the slides, 16 the clock, 17 the present), for the
// benchmark's timing of the steps; null as shipped.
struct SceneTestSwitches {
  long long seed = -1;
  int startPosition = 0;
  float timeScale = 1;
  void (*drawStepDone)(int step) = nullptr;
};
extern SceneTestSwitches SceneTest;

// A float's 32 bits, for render states that take a float.
DWORD FloatToDword(float value);

// The scene's Direct3D globals: the screen quad of the overlays, the ten night
// slides and the blade's environment cube map.
extern ResourceId OverlayQuad;
extern TextureRef SlideTextures[10];
extern IDirect3DCubeTexture8* EnvCubeTexture;
