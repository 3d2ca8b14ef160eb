// The sound system: samples and streams held in memory, played through the
// audio library, each named by its position in one of two global lists.
#pragma once

#include <windows.h>

#include <vector>

#include "bass_api.h"

struct SampleEntry {
  DWORD sample = 0;      // library handle, 0 when the load failed
  char name[128] = {};   // file name, or "Sample" for a load from memory
  BYTE loaded = 0;
  DWORD channel = 0;     // channel of the last playback
  float position[3];
  float velocity[3];
};

struct StreamEntry {
  DWORD stream = 0;
  char name[128] = {};
  BYTE loaded = 0;
  float position[3];
  float velocity[3];
};

extern std::vector<SampleEntry> SampleList;
extern std::vector<StreamEntry> StreamList;

class SoundSystem {
 public:
  SoundSystem();

  void Init(HWND window);
  void SetVolume(int volume);
  void SetStreamVolume(int volume);
  void SetSampleVolume(int volume);

  int LoadSampleMemory(const void* data, DWORD length, DWORD flags);
  int LoadStreamMemory(const void* data, DWORD length, DWORD flags);
  int LoadSampleFile(const char* fileName, DWORD flags);
  int LoadStreamFile(const char* fileName, DWORD flags);

  void PlaySample(int index, int loop);
  void PauseSample(int index);
  void ResumeSample(int index);
  void StopSample(int index);
  void SetSampleDefaults(int index, int frequency, int volume, int pan);
  void SetSampleAttributes(int index, int frequency, int volume, int pan);
  void SetSample3DAttributes(int index, float minDistance, float maxDistance, int insideAngle, int outsideAngle,
                             int outsideVolume);
  void SetSample3DPosition(int index, float px, float py, float pz, float vx, float vy, float vz);
  void FreeSample(int index);

  void PlayStream(int index, int loop);
  void PauseStream(int index);
  void ResumeStream(int index);
  void StopStream(int index);
  void SetStreamSync(int index, DWORD syncType, SYNCPROC* procedure);
  void FreeStream(int index);

  void Shutdown();

  int enabled;
  int use3D;
  BYTE volume;
  BYTE savedVolume;
  BYTE streamVolume;
  BYTE sampleVolume;
};
