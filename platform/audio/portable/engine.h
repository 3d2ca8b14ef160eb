// The audio library's core: samples and streams, their channels, volumes and
// syncs, and the mixer that renders them to 44.1 kHz 16-bit stereo. Free of
// any platform header: the output layer calls Render from its own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ogg_decoder.h"

namespace audio {

constexpr int kOutputRate = 44100;

// Error codes, as the library reports them.
enum ErrorCode : int32_t {
  kOk = 0,
  kErrMem = 1,
  kErrFileOpen = 2,
  kErrDriver = 3,
  kErrHandle = 5,
  kErrInit = 8,
  kErrStart = 9,
  kErrAlready = 14,
  kErrNoPause = 16,
  kErrNoChan = 18,
  kErrIllType = 19,
  kErrIllParam = 20,
  kErrNo3D = 21,
  kErrDevice = 23,
  kErrNoPlay = 24,
  kErrNotAvail = 37,
  kErrFileForm = 41,
  kErrUnknown = -1,
};

// Flags and constants of the interface.
constexpr uint32_t kSampleMono = 2;
constexpr uint32_t kSampleLoop = 4;
constexpr uint32_t kSample3D = 8;
constexpr uint32_t kSampleOverVol = 0x10000;
constexpr uint32_t kSampleOverPos = 0x20000;
constexpr uint32_t kSampleOverDist = 0x30000;
constexpr uint32_t kSampleOverMask = 0x30000;
constexpr uint32_t kConfigGVolSample = 4;
constexpr uint32_t kConfigGVolStream = 5;
constexpr uint32_t kSyncEnd = 2;
constexpr uint32_t kSyncOneTime = 0x80000000u;
constexpr uint32_t kSyncMixTime = 0x40000000u;
constexpr uint32_t kActiveStopped = 0, kActivePlaying = 1, kActivePaused = 3;

// Sample defaults record, in the interface's layout.
struct SampleInfo {
  uint32_t freq;
  uint32_t volume;
  int32_t pan;
  uint32_t flags;
  uint32_t length;  // bytes of sample data
  uint32_t max;
  uint32_t origres;
  uint32_t mode3d;
  float mindist;
  float maxdist;
  uint32_t iangle;
  uint32_t oangle;
  uint32_t outvol;
  uint32_t vam;
  uint32_t priority;
};

struct Vector3 {
  float x, y, z;
};

// A sync procedure: four 32-bit arguments, called on the mixer's thread.
using SyncCallback = void (*)(void* context, uint32_t sync, uint32_t channel, uint32_t data, uint32_t user);

// The error of the calling thread's last call.
int32_t LastError();
void SetError(int32_t code);

class Engine {
 public:
  Engine();
  ~Engine();

  // Lifecycle, driven by the output layer.
  bool Initialized() const;
  void Init(uint32_t flags);
  void Free();
  // Mixes `frames` frames of interleaved stereo into out.
  void Render(int16_t* out, int frames);
  // Calls the sync procedures through this function (the output layer supplies
  // the calling convention of the interface).
  void SetSyncCaller(SyncCallback caller) { syncCaller_ = caller; }

  // Output and volumes.
  bool Start();
  bool Stop();
  bool SetVolume(uint32_t volume);
  int32_t GetVolume();
  uint32_t SetConfig(uint32_t option, uint32_t value);
  bool Set3DFactors(float distf, float rollf, float doppf);
  void Apply3D();

  // Samples.
  uint32_t SampleLoad(bool mem, const void* file, uint32_t offset, uint32_t length, uint32_t max, uint32_t flags);
  void SampleFree(uint32_t sample);
  bool SampleGetInfo(uint32_t sample, SampleInfo* info);
  bool SampleSetInfo(uint32_t sample, const SampleInfo* info);
  uint32_t SampleGetChannel(uint32_t sample, bool onlyNew);
  bool SampleStop(uint32_t sample);

  // Streams.
  uint32_t StreamCreateFile(bool mem, const void* file, uint32_t offset, uint32_t length, uint32_t flags);
  void StreamFree(uint32_t stream);

  // Channels (sample playbacks and streams).
  uint32_t ChannelIsActive(uint32_t handle);
  bool ChannelPlay(uint32_t handle, bool restart);
  bool ChannelStop(uint32_t handle);
  bool ChannelPause(uint32_t handle);
  bool ChannelSetFlags(uint32_t handle, uint32_t flags);
  bool ChannelSetAttributes(uint32_t handle, int32_t freq, int32_t volume, int32_t pan);
  bool ChannelSet3DAttributes(uint32_t handle, int32_t mode, float min, float max, int32_t iangle, int32_t oangle,
                              int32_t outvol);
  bool ChannelSet3DPosition(uint32_t handle, const Vector3* pos, const Vector3* orient, const Vector3* vel);
  uint32_t ChannelSetSync(uint32_t handle, uint32_t type, uint64_t param, void* proc, uint32_t user);

 private:
  struct Sample;
  struct Voice;
  struct Event {
    uint32_t voice;
    int frame;
    bool final;
  };

  Voice* FindVoice(uint32_t handle);
  Sample* FindSample(uint32_t handle);
  uint32_t NewHandle(uint32_t kind);
  void Restart(Voice* v);
  void DropVoice(uint32_t handle);
  bool Refill(Voice* v);
  void MixVoice(Voice* v, float* mix, int from, int to, std::vector<Event>* events);
  void StopAllLocked();

  mutable std::recursive_mutex mu_;
  bool initialized_ = false;
  bool started_ = false;
  uint32_t initFlags_ = 0;
  uint32_t master_ = 100;
  uint32_t gvolSample_ = 100;
  uint32_t gvolStream_ = 100;
  float factors3d_[3] = {1, 1, 1};
  uint32_t nextId_ = 1;
  uint64_t playSeq_ = 0;
  std::map<uint32_t, std::unique_ptr<Sample>> samples_;
  std::map<uint32_t, std::unique_ptr<Voice>> voices_;
  std::vector<float> mix_;
  std::vector<Event> events_;
  bool inMix_ = false;
  int syncFrame_ = 0;
  SyncCallback syncCaller_ = nullptr;
};

}  // namespace audio
