// The scene application object: its defaults, the fire switch in the registry
// and the dialog, the capability query and the sound start and stop. Loading,
// the script and the drawing are in SceneLoading.cpp, SceneDirector.cpp and
// SceneRendering.cpp.
#include "SceneApplication.h"

#include "BassLibrary.h"
#include "EventLists.h"
#include "SceneFade.h"
#include "SceneGlobals.h"
#include "Settings.h"

SceneApplication SceneApp;
SceneTestSwitches SceneTest;

ResourceId MusicLoopStream;
ResourceId MusicIntroStream;
ResourceId AmbientSample;

SoundSystem SoundSys;

ResourceId OverlayQuad;
TextureRef SlideTextures[10];
IDirect3DCubeTexture8* EnvCubeTexture = nullptr;

namespace {

enum { kFireCheckBox = 1112 };

// The bytes of a "SOUND" resource of the program; false when it is missing or
// empty. They stay valid for the whole run (streams play straight from them).
bool SoundResource(int id, const void** data, DWORD* size) {
  HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(id), "SOUND");
  if (!res) return false;
  *size = SizeofResource(nullptr, res);
  if (*size == 0) return false;
  HGLOBAL mem = LoadResource(nullptr, res);
  if (!mem) return false;
  *data = LockResource(mem);
  return *data != nullptr;
}

void LoadStream(int resource, ResourceId& handle) {
  const void* data = nullptr;
  DWORD size = 0;
  if (SoundResource(resource, &data, &size)) handle.id = SoundSys.LoadStreamMemory(data, size, 0);
}

bool LoadSample(int resource, ResourceId& handle) {
  const void* data = nullptr;
  DWORD size = 0;
  if (!SoundResource(resource, &data, &size)) return false;
  handle.id = SoundSys.LoadSampleMemory(data, size, 0);
  return handle.id >= 0 && size_t(handle.id) < SampleList.size() && SampleList[handle.id].loaded;
}

}  // namespace

void SceneApplication::InitDefaults() {
  digitColour[0] = digitColour[1] = digitColour[2] = 255;
  glyphHeight = 0.06375f;
  glyphWidth = 0.047f;
  glyphSpacing = 0.79f;
  clockPosition = {0.69f, 0.92f};
  fpsPosition = {0.01f, 0.01f};
  sfxAvailable = 1;
  forceWindowed = 0;
  logEnabled = 0;
  fire = FireEnabled;
}

void SceneApplication::ReadExtraSettings() {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  // Only a value read whole as a 4-byte REG_DWORD counts: 2 on, 1 off.
  DWORD value = 0, type = 0, size = sizeof value;
  if (RegQueryValueExA(key, "UPS", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof value) {
    if (value == 2)
      fire = 1;
    else if (value == 1)
      fire = 0;
  }
  RegCloseKey(key);
}

void SceneApplication::WriteExtraSettings() {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  DWORD value = fire ? 2 : 1;
  RegSetValueExA(key, "UPS", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegFlushKey(key);
  RegCloseKey(key);
}

void SceneApplication::ResetExtraSettings() { fire = FireEnabled; }

void SceneApplication::InitExtraConfigControls(HWND dialog) {
  SendDlgItemMessageA(dialog, kFireCheckBox, BM_SETCHECK, fire, 0);
  if (HWND box = GetDlgItem(dialog, kFireCheckBox)) EnableWindow(box, TRUE);
}

int SceneApplication::HandleExtraConfigMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wParam) == kFireCheckBox) {
    fire = fire ? 0 : 1;
    SendDlgItemMessageA(dialog, kFireCheckBox, BM_SETCHECK, fire, 0);
  }
  return 0;
}

LRESULT SceneApplication::DefaultWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

int SceneApplication::CheckCaps() {
  if (!deviceEnumerator.d3d) return E_FAIL;
  D3DCAPS8 caps = {};
  return deviceEnumerator.d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
}

void SceneApplication::InitAudio() {
  if (settings.music || settings.sfx) {
    // The master volume is the music-volume setting, held to its 1 to 100.
    int volume = settings.musicVolume < 1 ? 1 : settings.musicVolume > 100 ? 100 : settings.musicVolume;
    SoundSys.volume = static_cast<BYTE>(volume);
    SoundSys.Init(mainWindow);
    // A start that failed leaves the sound system off for the run: the library
    // goes now, and with it its temporary file.
    if (!SoundSys.enabled) UnloadBassLibrary();
    SoundSys.SetStreamVolume(SceneStreamVolume);
    SoundSys.SetSampleVolume(SceneSampleVolume);
  }
  if (settings.music) {
    LoadStream(474, MusicIntroStream);
    LoadStream(468, MusicLoopStream);
    SoundSys.PlayStream(MusicIntroStream.id, 0);
    SoundSys.SetStreamSync(MusicIntroStream.id, 2, OnIntroMusicEnd);
  }
  if (settings.sfx) {
    if (LoadSample(475, AmbientSample)) {
      // The ambient loop starts silent; the director raises it at night.
      SoundSys.SetSampleDefaults(AmbientSample.id, -1, 0, -1);
      SoundSys.PlaySample(AmbientSample.id, 1);
    }
    LoadSample(476, CrowSampleA);
    LoadSample(477, CrowSampleB);
    LoadSample(478, CrowSampleC);
    LoadSample(479, HorseSampleA);
    LoadSample(480, HorseSampleB);
    LoadSample(481, HorseSampleC);
  }
  log.Write("SoundSys Init Comlete.");
  // The horse's list holds the cue samples, so it is built after they load.
  BuildHorseEvents();
}

void SceneApplication::StopAudio() {
  if (settings.music || settings.sfx) SoundSys.Shutdown();
}

void CALLBACK OnIntroMusicEnd(DWORD, DWORD, DWORD, DWORD) { SoundSys.PlayStream(MusicLoopStream.id, 1); }

HRESULT SceneApplication::LoadExtraData(IDirect3DDevice8*) { return 0; }

// The shutdown releases every texture of the store and the device; what the
// scene holds outside the store goes here, before the device.
HRESULT SceneApplication::ReleaseSceneData() {
  TrackFade.Release();
  if (EnvCubeTexture) EnvCubeTexture->Release();
  EnvCubeTexture = nullptr;
  return 0;
}
