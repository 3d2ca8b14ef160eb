/*
 * Plays samples and streams by list index through the bound library functions. A load appends an
 * entry and returns its index; the playback and attribute calls turn that index back into an entry
 * and do nothing when it is out of range or its load failed. Samples play on a channel fetched at
 * playback, while a stream's handle is itself the channel. Init has to come first because it binds
 * the functions, and Shutdown frees the handles and unbinds them.
 */
#include "SoundSystem.h"

#include <cstring>

#include "BassLibrary.h"

std::vector<SampleEntry> SampleList;
std::vector<StreamEntry> StreamList;

namespace {

// Every library call goes through here: an entry that is not bound (library
// missing, or unloaded by the shutdown) is never called.
#define BASS_CALL(fn, fallback, ...) \
  (BassFunctionTable.fn ? BassFunctionTable.fn(__VA_ARGS__) : (fallback))
// The do-while makes the macro a single statement, so it can follow an unbraced if and take a
// semicolon.
#define BASS_DO(fn, ...)                                          \
  do {                                                            \
    if (BassFunctionTable.fn) BassFunctionTable.fn(__VA_ARGS__);  \
  } while (0)

// Names that do not fit the 128-character field are cut.
void CopyName(char (&dst)[128], const char* src) {
  std::strncpy(dst, src ? src : "", sizeof dst - 1);
  dst[sizeof dst - 1] = '\0';
}

// The pointer leads into the vector, so it holds only until an entry is added or erased. Passing
// false for needLoaded lets FreeSample reach entries whose load failed.
SampleEntry* Sample(int index, bool needLoaded = true) {
  if (index < 0 || size_t(index) >= SampleList.size()) return nullptr;
  SampleEntry* e = &SampleList[index];
  return (!needLoaded || e->loaded == 1) ? e : nullptr;
}

StreamEntry* Stream(int index, bool needLoaded = true) {
  if (index < 0 || size_t(index) >= StreamList.size()) return nullptr;
  StreamEntry* e = &StreamList[index];
  return (!needLoaded || e->loaded == 1) ? e : nullptr;
}

// A zero handle still gets an entry, marked as not loaded, so the caller receives an index on
// which later playback calls do nothing.
int AddSample(DWORD handle, const char* name) {
  SampleEntry e;
  e.sample = handle;
  CopyName(e.name, name);
  e.loaded = handle != 0;
  e.channel = 0;
  SampleList.push_back(e);
  return int(SampleList.size() - 1);
}

int AddStream(DWORD handle, const char* name) {
  StreamEntry e;
  e.stream = handle;
  CopyName(e.name, name);
  e.loaded = handle != 0;
  StreamList.push_back(e);
  return int(StreamList.size() - 1);
}

}  // namespace

SoundSystem::SoundSystem()
    : enabled(1), use3D(1), volume(100), savedVolume(0), streamVolume(100), sampleVolume(100) {
  SampleList.clear();
  StreamList.clear();
}

// With the library missing, the fallback FALSE leads to the error branch, and the fallback code
// there ends in enabled = 0.
void SoundSystem::Init(HWND window) {
  LoadBassLibrary();
  if (BASS_CALL(BASS_Init, FALSE, 1, 44100, BASS_DEVICE_3D, window, nullptr)) {
    BASS_DO(BASS_Start);
    // Read before SetVolume replaces it, so that Shutdown can put the device's volume back.
    savedVolume = BYTE(BASS_CALL(BASS_GetVolume, 0u));
    SetVolume(volume);
  } else {
    DWORD code = BASS_CALL(BASS_ErrorGetCode, DWORD(-1));
    if (code == BASS_ERROR_NO3D)
      use3D = 0;
    else
      enabled = 0;
  }
  BASS_DO(BASS_Set3DFactors, -1.0f, 1.0f, -1.0f);
  BASS_DO(BASS_Apply3D);
}

void SoundSystem::SetVolume(int value) {
  if (!enabled) return;
  // Only the low 8 bits are kept: 300 would become 44.
  volume = BYTE(value);
  BASS_DO(BASS_SetVolume, volume);
}

void SoundSystem::SetStreamVolume(int value) {
  streamVolume = BYTE(value);
  BASS_DO(BASS_SetConfig, BASS_CONFIG_GVOL_STREAM, DWORD(BYTE(value)));
}

void SoundSystem::SetSampleVolume(int value) {
  sampleVolume = BYTE(value);
  BASS_DO(BASS_SetConfig, BASS_CONFIG_GVOL_SAMPLE, DWORD(BYTE(value)));
}

int SoundSystem::LoadSampleMemory(const void* data, DWORD length, DWORD flags) {
  DWORD h = BASS_CALL(BASS_SampleLoad, 0u, TRUE, const_cast<void*>(data), 0, length, 1, flags);
  return AddSample(h, "Sample");
}

// The library reads from data while the stream plays, so the caller has to keep the buffer until
// the stream is freed.
int SoundSystem::LoadStreamMemory(const void* data, DWORD length, DWORD flags) {
  DWORD h = BASS_CALL(BASS_StreamCreateFile, 0u, TRUE, const_cast<void*>(data), 0, length, flags);
  return AddStream(h, "Stream");
}

// A name already in the list returns its existing index without loading again, and the new flags
// are then ignored.
int SoundSystem::LoadSampleFile(const char* fileName, DWORD flags) {
  if (!fileName) fileName = "";
  for (size_t i = 0; i < SampleList.size(); ++i)
    if (std::strcmp(SampleList[i].name, fileName) == 0) return int(i);
  DWORD h = BASS_CALL(BASS_SampleLoad, 0u, FALSE, const_cast<char*>(fileName), 0, 0, 1, flags);
  return AddSample(h, fileName);
}

int SoundSystem::LoadStreamFile(const char* fileName, DWORD flags) {
  if (!fileName) fileName = "";
  for (size_t i = 0; i < StreamList.size(); ++i)
    if (std::strcmp(StreamList[i].name, fileName) == 0) return int(i);
  DWORD h = BASS_CALL(BASS_StreamCreateFile, 0u, FALSE, const_cast<char*>(fileName), 0, 0, flags);
  return AddStream(h, fileName);
}

void SoundSystem::PlaySample(int index, int loop) {
  SampleEntry* e = Sample(index);
  if (!e) return;
  // A paused channel also counts as active, so PlaySample does not restart it; ResumeSample
  // continues it.
  if (BASS_CALL(BASS_ChannelIsActive, 0u, e->channel) != 0) return;
  if (!BassFunctionTable.BASS_SampleGetChannel) return;
  e->channel = BassFunctionTable.BASS_SampleGetChannel(e->sample, FALSE);
  BASS_DO(BASS_ChannelPlay, e->channel, TRUE);
  BASS_DO(BASS_ChannelSetFlags, e->channel, loop ? BASS_SAMPLE_LOOP : 0);
}

void SoundSystem::PauseSample(int index) {
  SampleEntry* e = Sample(index);
  if (e && BASS_CALL(BASS_ChannelIsActive, 0u, e->channel) != 0) BASS_DO(BASS_ChannelPause, e->channel);
}

// FALSE continues from the paused position. A stopped channel is not active, so it stays silent
// until PlaySample.
void SoundSystem::ResumeSample(int index) {
  SampleEntry* e = Sample(index);
  if (e && BASS_CALL(BASS_ChannelIsActive, 0u, e->channel) != 0) BASS_DO(BASS_ChannelPlay, e->channel, FALSE);
}

void SoundSystem::StopSample(int index) {
  SampleEntry* e = Sample(index);
  if (e && BASS_CALL(BASS_ChannelIsActive, 0u, e->channel) != 0) BASS_DO(BASS_ChannelStop, e->channel);
}

// Starts from the sample's current info and replaces only the values in range. Passing 22050, -1,
// -1 changes the frequency alone; -1 means "keep" for pan too, although it lies within -100 to
// 100.
void SoundSystem::SetSampleDefaults(int index, int frequency, int vol, int pan) {
  SampleEntry* e = Sample(index);
  if (!e || !BassFunctionTable.BASS_SampleGetInfo) return;
  BASS_SAMPLE info = {};
  BassFunctionTable.BASS_SampleGetInfo(e->sample, &info);
  if (frequency >= 100 && frequency <= 100000) info.freq = DWORD(frequency);
  if (vol >= 0 && vol <= 100) info.volume = DWORD(vol);
  if (pan != -1 && pan >= -100 && pan <= 100) info.pan = pan;
  BASS_DO(BASS_SampleSetInfo, e->sample, &info);
}

// Acts on the channel of the last PlaySample, which is 0 before the first one.
void SoundSystem::SetSampleAttributes(int index, int frequency, int vol, int pan) {
  SampleEntry* e = Sample(index);
  if (e) BASS_DO(BASS_ChannelSetAttributes, e->channel, frequency, vol, pan);
}

void SoundSystem::SetSample3DAttributes(int index, float minDistance, float maxDistance, int insideAngle,
                                        int outsideAngle, int outsideVolume) {
  SampleEntry* e = Sample(index);
  if (!e) return;
  BASS_DO(BASS_ChannelSet3DAttributes, e->channel, BASS_3DMODE_NORMAL, minDistance, maxDistance, insideAngle,
          outsideAngle, outsideVolume);
  // The library holds 3D changes back until they are applied.
  BASS_DO(BASS_Apply3D);
}

void SoundSystem::SetSample3DPosition(int index, float px, float py, float pz, float vx, float vy, float vz) {
  SampleEntry* e = Sample(index);
  if (!e) return;
  e->position[0] = px;
  e->position[1] = py;
  e->position[2] = pz;
  e->velocity[0] = vx;
  e->velocity[1] = vy;
  e->velocity[2] = vz;
  BASS_DO(BASS_ChannelSet3DPosition, e->channel, reinterpret_cast<BASS_3DVECTOR*>(e->position), nullptr,
          reinterpret_cast<BASS_3DVECTOR*>(e->velocity));
  BASS_DO(BASS_Apply3D);
}

void SoundSystem::FreeSample(int index) {
  SampleEntry* e = Sample(index, false);
  if (!e) return;
  BASS_DO(BASS_SampleFree, e->sample);
  // Erasing moves the later samples down one place: once index 1 is freed, the old index 2 answers
  // to 1.
  SampleList.erase(SampleList.begin() + index);
}

// There is no activity test as in PlaySample, so a stream that is already playing starts again
// from the beginning.
void SoundSystem::PlayStream(int index, int loop) {
  StreamEntry* e = Stream(index);
  if (!e) return;
  BASS_DO(BASS_ChannelPlay, e->stream, TRUE);
  BASS_DO(BASS_ChannelSetFlags, e->stream, loop ? BASS_SAMPLE_LOOP : 0);
}

void SoundSystem::PauseStream(int index) {
  StreamEntry* e = Stream(index);
  if (e) BASS_DO(BASS_ChannelPause, e->stream);
}

void SoundSystem::ResumeStream(int index) {
  StreamEntry* e = Stream(index);
  if (e) BASS_DO(BASS_ChannelPlay, e->stream, FALSE);
}

void SoundSystem::StopStream(int index) {
  StreamEntry* e = Stream(index);
  if (e) BASS_DO(BASS_ChannelStop, e->stream);
}

// The library keeps the procedure's address beyond this call, so the function has to stay valid as
// long as the sync does.
void SoundSystem::SetStreamSync(int index, DWORD syncType, SYNCPROC* procedure) {
  StreamEntry* e = Stream(index);
  if (e) BASS_DO(BASS_ChannelSetSync, e->stream, syncType, 0, procedure, 0);
}

void SoundSystem::FreeStream(int index) {
  StreamEntry* e = Stream(index, false);
  if (!e) return;
  BASS_DO(BASS_StreamFree, e->stream);
  StreamList.erase(StreamList.begin() + index);
}

// The order matters: SetVolume needs enabled still set, the handles go before BASS_Free, and each
// call needs the table, so the library is unloaded after them. The lists keep their entries, but
// the cleared table turns later library calls into nothing.
void SoundSystem::Shutdown() {
  if (!enabled) return;
  // After a start that failed for missing 3D support the device's volume was
  // never read, so it is left as it is.
  if (use3D) SetVolume(savedVolume);
  for (const SampleEntry& e : SampleList) {
    BASS_DO(BASS_SampleStop, e.sample);
    BASS_DO(BASS_SampleFree, e.sample);
  }
  for (const StreamEntry& e : StreamList) BASS_DO(BASS_StreamFree, e.stream);
  BASS_DO(BASS_Stop);
  BASS_DO(BASS_Free);
  UnloadBassLibrary();
  enabled = 0;
}
