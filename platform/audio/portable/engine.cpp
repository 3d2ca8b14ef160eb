/*
 * Holds samples, their playbacks and streams, and mixes the playing ones into 16-bit stereo
 * blocks. SampleGetChannel or StreamCreateFile makes a Voice, ChannelPlay starts it, and each
 * Render call pulls decoded frames through Refill into MixVoice, which resamples and adds them up.
 * Ends and loop restarts come back from the mixer as events, and Render calls the registered sync
 * procedures for them, which may start voices within the same block. One mutex guards voices and
 * samples; it is recursive because those procedures call the engine again while Render holds it.
 * Init must come before loading or playing.
 */
#include "engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace audio {

namespace {

// Each thread sees the result of its own last call, so the mixer's calls do not disturb the
// caller's error code.
thread_local int32_t g_error = kOk;

constexpr uint32_t kKindSample = 1, kKindChannel = 2, kKindStream = 3, kKindSync = 4;
constexpr int kWindowFrames = 2048;
// Bounds the work in one block when sync procedures keep restarting something very short; what is
// left of that voice's block stays silent.
constexpr int kMaxSyncPasses = 16;

uint32_t KindOf(uint32_t handle) { return handle >> 28; }

// Stores the code and yields false in any case, so a success is written as Fail(kOk), true.
bool Fail(int32_t code) {
  g_error = code;
  return false;
}

// Length 0 means up to the end, and a length that goes beyond it is cut. In a file of 1000 bytes,
// offset 200 with length 900 reads 800. An offset equal to the size succeeds with no bytes.
bool ReadWholeFile(const char* path, uint32_t offset, uint32_t length, std::vector<uint8_t>* out) {
  if (!path) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || std::streamoff(offset) > size) return false;
  std::streamoff n = size - offset;
  if (length && std::streamoff(length) < n) n = length;
  in.seekg(offset);
  out->resize(size_t(n));
  return n == 0 || bool(in.read(reinterpret_cast<char*>(out->data()), n));
}

void DefaultSyncCaller(void* proc, uint32_t sync, uint32_t channel, uint32_t data, uint32_t user) {
  reinterpret_cast<void (*)(uint32_t, uint32_t, uint32_t, uint32_t)>(proc)(sync, channel, data, user);
}

}  // namespace

int32_t LastError() { return g_error; }
void SetError(int32_t code) { g_error = code; }

struct Engine::Sample {
  std::shared_ptr<DecodedSound> pcm;
  SampleInfo info{};
};

struct Sync {
  uint32_t handle;
  uint32_t type;
  void* proc;
  uint32_t user;
};

// One sample playback or one stream. Its frames come from dec if that is set, otherwise from pcm
// at cursor. The positions bufStart, pos, endAt and wraps count source frames since the last
// Restart.
struct Engine::Voice {
  uint32_t handle = 0;
  bool stream = false;
  uint32_t sample = 0;  // the sample a playback belongs to
  // Source: decoded sample data, or a decoder over the stream's bytes.
  std::shared_ptr<DecodedSound> pcm;
  size_t cursor = 0;
  // Bytes of a stream that was read from a file. They are declared before dec, so the decoder
  // opened on them is destroyed first.
  std::vector<uint8_t> owned;
  std::unique_ptr<OggDecoder> dec;
  int channels = 2;
  int rate = kOutputRate;

  uint32_t state = kActiveStopped;
  // Set at a natural end, not by ChannelStop: ChannelPlay starts an ended voice over and lets a
  // stopped stream go on.
  bool ended = false;
  uint32_t flags = 0;
  int32_t freq = 0;
  int32_t volume = 100;
  int32_t pan = 0;
  int32_t mode3d = 0, iangle = 0, oangle = 0, outvol = 100;
  float min3d = 1, max3d = 1e9f;
  Vector3 pos3d{}, orient3d{}, vel3d{};
  std::vector<Sync> syncs;
  uint64_t seq = 0;

  // Decoded frames [bufStart, bufStart + bufFrames) of the source, which runs
  // on across loop restarts; `pos` is the playback position in that sequence.
  std::vector<float> buf;
  int64_t bufStart = 0;
  int bufFrames = 0;
  double pos = 0;
  int64_t endAt = -1;           // where the source ended (no loop)
  std::vector<int64_t> wraps;   // where it restarted for a loop
  // Frames read since the source last began. Zero when the source has run out means that it is
  // empty.
  int64_t sinceRewind = 0;
  int mixedTo = 0;

  int Read(float* out, int frames) {
    if (dec) return dec->Read(out, frames);
    size_t total = pcm->Frames();
    // The inner min keeps the unsigned subtraction from wrapping if cursor is past the end. A
    // result of 0 tells Refill that the source is finished.
    int n = int(std::min<size_t>(frames, total - std::min(cursor, total)));
    const int16_t* src = pcm->pcm.data() + cursor * channels;
    for (int i = 0; i < n * channels; ++i) out[i] = src[i] * (1.0f / 32768.0f);
    cursor += n;
    return n;
  }
  void RewindSource() {
    if (dec) dec->Rewind();
    cursor = 0;
  }
};

Engine::Engine() : syncCaller_(DefaultSyncCaller) {}
// Defined here because the maps own Voice and Sample through unique_ptr, which needs the complete
// types to delete them.
Engine::~Engine() = default;

bool Engine::Initialized() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return initialized_;
}

// The two group volumes are not reset, so values given to SetConfig before Init hold.
void Engine::Init(uint32_t flags) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  initialized_ = true;
  started_ = true;
  initFlags_ = flags;
  master_ = 100;
  factors3d_[0] = factors3d_[1] = factors3d_[2] = 1.0f;
}

void Engine::Free() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  voices_.clear();
  samples_.clear();
  initialized_ = false;
  started_ = false;
}

// Kind 3 with number 5 gives 0x30000005. When the 28-bit counter comes round to 0, that number is
// skipped. The caller holds mu_, which also protects the counter.
uint32_t Engine::NewHandle(uint32_t kind) {
  uint32_t id = nextId_++ & 0x0FFFFFFFu;
  if (id == 0) id = nextId_++ & 0x0FFFFFFFu;
  return (kind << 28) | id;
}

Engine::Voice* Engine::FindVoice(uint32_t handle) {
  auto it = voices_.find(handle);
  return it == voices_.end() ? nullptr : it->second.get();
}

Engine::Sample* Engine::FindSample(uint32_t handle) {
  auto it = samples_.find(handle);
  return it == samples_.end() ? nullptr : it->second.get();
}

void Engine::DropVoice(uint32_t handle) { voices_.erase(handle); }

// ---- output and volumes ----

bool Engine::Start() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!initialized_) return Fail(kErrInit);
  started_ = true;
  return Fail(kOk), true;
}

// Sample playbacks are erased, streams are kept with their position. Taking erase's return value
// keeps the iterator valid.
void Engine::StopAllLocked() {
  for (auto it = voices_.begin(); it != voices_.end();) {
    if (!it->second->stream) {
      it = voices_.erase(it);
    } else {
      it->second->state = kActiveStopped;
      ++it;
    }
  }
}

bool Engine::Stop() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!initialized_) return Fail(kErrInit);
  StopAllLocked();
  started_ = false;
  return Fail(kOk), true;
}

bool Engine::SetVolume(uint32_t volume) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!initialized_) return Fail(kErrInit);
  if (volume > 100) return Fail(kErrIllParam);
  master_ = volume;
  return Fail(kOk), true;
}

int32_t Engine::GetVolume() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!initialized_) return Fail(kErrInit), -1;
  g_error = kOk;
  return int32_t(master_);
}

uint32_t Engine::SetConfig(uint32_t option, uint32_t value) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  uint32_t* target = option == kConfigGVolSample ? &gvolSample_ : option == kConfigGVolStream ? &gvolStream_ : nullptr;
  if (!target) return Fail(kErrIllType), 0xFFFFFFFFu;
  if (value > 100) return Fail(kErrIllParam), 0xFFFFFFFFu;
  *target = value;
  g_error = kOk;
  return value;
}

bool Engine::Set3DFactors(float distf, float rollf, float doppf) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!initialized_) return Fail(kErrInit);
  float v[3] = {distf, rollf, doppf};
  for (int i = 0; i < 3; ++i)
    if (v[i] >= 0) factors3d_[i] = v[i];
  return Fail(kOk), true;
}

void Engine::Apply3D() { g_error = kOk; }

// ---- samples ----

uint32_t Engine::SampleLoad(bool mem, const void* file, uint32_t offset, uint32_t length, uint32_t max,
                            uint32_t flags) {
  {
    // The lock is held just for this check and not during reading and decoding, so Free may run in
    // between; that is why initialized_ is tested again before the sample is stored.
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (!initialized_) return Fail(kErrInit), 0;
  }
  if (max < 1 || max > 65535) return Fail(kErrIllParam), 0;
  std::vector<uint8_t> bytes;
  const uint8_t* data;
  size_t size;
  if (mem) {
    if (!file || length == 0) return Fail(kErrIllParam), 0;
    data = static_cast<const uint8_t*>(file);
    size = length;
  } else {
    if (!ReadWholeFile(static_cast<const char*>(file), offset, length, &bytes)) return Fail(kErrFileOpen), 0;
    data = bytes.data();
    size = bytes.size();
  }
  // Decoding takes a while: the mixer goes on meanwhile.
  auto pcm = std::make_shared<DecodedSound>();
  if (!DecodeOgg(data, size, (flags & kSampleMono) != 0, pcm.get())) return Fail(kErrFileForm), 0;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!initialized_) return Fail(kErrInit), 0;
  auto s = std::make_unique<Sample>();
  s->pcm = pcm;
  SampleInfo& in = s->info;
  in.freq = uint32_t(pcm->rate);
  in.volume = 100;
  in.pan = 0;
  in.flags = (flags & ~kSample3D) | (pcm->channels == 1 ? kSampleMono : 0);
  if ((flags & kSample3D) && (initFlags_ & 4)) in.flags |= kSample3D;
  in.length = uint32_t(std::min<size_t>(pcm->pcm.size() * sizeof(int16_t), 0xFFFFFFFFu));
  in.max = max;
  in.origres = 16;
  in.mode3d = 0;
  in.mindist = 1.0f;
  in.maxdist = 1e9f;
  in.iangle = 360;
  in.oangle = 360;
  in.outvol = 100;
  uint32_t h = NewHandle(kKindSample);
  samples_[h] = std::move(s);
  g_error = kOk;
  return h;
}

void Engine::SampleFree(uint32_t sample) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!FindSample(sample)) return void(Fail(kErrHandle));
  for (auto it = voices_.begin(); it != voices_.end();)
    it = (!it->second->stream && it->second->sample == sample) ? voices_.erase(it) : std::next(it);
  samples_.erase(sample);
  g_error = kOk;
}

bool Engine::SampleGetInfo(uint32_t sample, SampleInfo* info) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Sample* s = FindSample(sample);
  if (!s) return Fail(kErrHandle);
  if (!info) return Fail(kErrIllParam);
  *info = s->info;
  return Fail(kOk), true;
}

bool Engine::SampleSetInfo(uint32_t sample, const SampleInfo* info) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Sample* s = FindSample(sample);
  if (!s) return Fail(kErrHandle);
  if (!info) return Fail(kErrIllParam);
  SampleInfo& in = s->info;
  // Values out of range are pulled to the nearest limit here, whereas ChannelSetAttributes refuses
  // them.
  in.freq = std::clamp<uint32_t>(info->freq, 100, 100000);
  in.volume = std::min<uint32_t>(info->volume, 100);
  in.pan = std::clamp<int32_t>(info->pan, -100, 100);
  // The loop and override flags may change; the data's own flags stay.
  const uint32_t changeable = kSampleLoop | kSampleOverMask;
  in.flags = (in.flags & ~changeable) | (info->flags & changeable);
  in.mode3d = info->mode3d;
  in.mindist = info->mindist;
  in.maxdist = info->maxdist;
  in.iangle = info->iangle;
  in.oangle = info->oangle;
  in.outvol = info->outvol;
  in.vam = info->vam;
  in.priority = info->priority;
  return Fail(kOk), true;
}

uint32_t Engine::SampleGetChannel(uint32_t sample, bool onlyNew) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Sample* s = FindSample(sample);
  if (!s) return Fail(kErrHandle), 0;
  // Playbacks that are stopped give their place up.
  std::vector<Voice*> busy;
  for (auto it = voices_.begin(); it != voices_.end();) {
    Voice* v = it->second.get();
    if (!v->stream && v->sample == sample) {
      // A new playback is stopped until ChannelPlay, so one that was fetched and not yet started
      // is released here too.
      if (v->state == kActiveStopped) {
        it = voices_.erase(it);
        continue;
      }
      busy.push_back(v);
    }
    ++it;
  }
  // No place is left: without an override flag, or if the caller insists on a new one, the call
  // fails. Otherwise one playback is replaced: the quietest with kSampleOverVol, else the one
  // started earliest. With volumes 80, 30 and 50 the 30 goes; on a tie the first one found is
  // taken.
  if (busy.size() >= s->info.max) {
    uint32_t over = s->info.flags & kSampleOverMask;
    if (onlyNew || over == 0) return Fail(kErrNoChan), 0;
    Voice* victim = busy.front();
    for (Voice* v : busy) {
      if (over == kSampleOverVol ? v->volume < victim->volume : v->seq < victim->seq) victim = v;
    }
    voices_.erase(victim->handle);
  }
  auto v = std::make_unique<Voice>();
  v->handle = NewHandle(kKindChannel);
  v->sample = sample;
  // The decoded data is shared, while cursor and the mixing state belong to the voice. The
  // settings are copies, so a later SampleSetInfo does not reach it.
  v->pcm = s->pcm;
  v->channels = s->pcm->channels;
  v->rate = s->pcm->rate;
  v->freq = int32_t(s->info.freq);
  v->volume = int32_t(s->info.volume);
  v->pan = s->info.pan;
  v->flags = s->info.flags;
  v->mode3d = int32_t(s->info.mode3d);
  v->min3d = s->info.mindist;
  v->max3d = s->info.maxdist;
  v->buf.resize(size_t(kWindowFrames) * v->channels);
  uint32_t h = v->handle;
  voices_[h] = std::move(v);
  g_error = kOk;
  return h;
}

bool Engine::SampleStop(uint32_t sample) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!FindSample(sample)) return Fail(kErrHandle);
  for (auto it = voices_.begin(); it != voices_.end();)
    it = (!it->second->stream && it->second->sample == sample) ? voices_.erase(it) : std::next(it);
  return Fail(kOk), true;
}

// ---- streams ----

uint32_t Engine::StreamCreateFile(bool mem, const void* file, uint32_t offset, uint32_t length, uint32_t flags) {
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (!initialized_) return Fail(kErrInit), 0;
  }
  auto v = std::make_unique<Voice>();
  const uint8_t* data;
  size_t size;
  if (mem) {
    if (!file || length == 0) return Fail(kErrIllParam), 0;
    data = static_cast<const uint8_t*>(file);
    size = length;
  } else {
    if (!ReadWholeFile(static_cast<const char*>(file), offset, length, &v->owned)) return Fail(kErrFileOpen), 0;
    data = v->owned.data();
    size = v->owned.size();
  }
  v->dec = std::make_unique<OggDecoder>();
  if (!v->dec->Open(data, size)) return Fail(kErrFileForm), 0;
  v->stream = true;
  v->channels = v->dec->Channels();
  v->rate = v->dec->Rate();
  v->freq = v->rate;
  v->flags = flags & kSampleLoop;
  v->buf.resize(size_t(kWindowFrames) * v->channels);
  // The voice is complete before the lock is taken, so opening a stream does not hold up the
  // mixer.
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!initialized_) return Fail(kErrInit), 0;
  v->handle = NewHandle(kKindStream);
  uint32_t h = v->handle;
  voices_[h] = std::move(v);
  g_error = kOk;
  return h;
}

void Engine::StreamFree(uint32_t stream) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Voice* v = FindVoice(stream);
  if (!v || !v->stream) return void(Fail(kErrHandle));
  DropVoice(stream);
  g_error = kOk;
}

// ---- channels ----

uint32_t Engine::ChannelIsActive(uint32_t handle) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Voice* v = FindVoice(handle);
  if (!v) return Fail(kErrHandle), kActiveStopped;
  g_error = kOk;
  return v->state;
}

// Returns the voice to the start of its source. Its syncs, flags and attributes stay.
void Engine::Restart(Voice* v) {
  v->RewindSource();
  v->bufStart = 0;
  v->bufFrames = 0;
  v->pos = 0;
  v->endAt = -1;
  v->wraps.clear();
  v->sinceRewind = 0;
  v->ended = false;
}

bool Engine::ChannelPlay(uint32_t handle, bool restart) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Voice* v = FindVoice(handle);
  if (!v) return Fail(kErrHandle);
  if (!started_) return Fail(kErrStart);
  if (restart || v->ended) Restart(v);
  // Resuming counts as a new start, while a plain play on a voice already playing keeps its rank.
  // Only the order of the numbers matters, not the gaps.
  if (v->state != kActivePlaying) v->seq = ++playSeq_;
  if (restart) v->seq = ++playSeq_;
  v->state = kActivePlaying;
  // Started from a sync procedure: the playback begins where the sync happened.
  v->mixedTo = inMix_ ? syncFrame_ : 0;
  return Fail(kOk), true;
}

bool Engine::ChannelStop(uint32_t handle) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Voice* v = FindVoice(handle);
  if (!v) return Fail(kErrHandle);
  if (v->stream)
    v->state = kActiveStopped;
  else
    DropVoice(handle);  // a stopped playback is released
  return Fail(kOk), true;
}

bool Engine::ChannelPause(uint32_t handle) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Voice* v = FindVoice(handle);
  if (!v) return Fail(kErrHandle);
  if (v->state == kActivePaused) return Fail(kErrAlready);
  if (v->state != kActivePlaying) return Fail(kErrNoPlay);
  v->state = kActivePaused;
  return Fail(kOk), true;
}

bool Engine::ChannelSetFlags(uint32_t handle, uint32_t flags) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Voice* v = FindVoice(handle);
  if (!v) return Fail(kErrHandle);
  // Takes effect when Refill next reaches the end of the source. Frames already decoded past a
  // loop point are still played.
  v->flags = (v->flags & ~kSampleLoop) | (flags & kSampleLoop);
  return Fail(kOk), true;
}

bool Engine::ChannelSetAttributes(uint32_t handle, int32_t freq, int32_t volume, int32_t pan) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Voice* v = FindVoice(handle);
  if (!v) return Fail(kErrHandle);
  bool freqOk = freq == -1 || freq == 0 || (freq >= 100 && freq <= 100000);
  bool volOk = volume >= -1 && volume <= 100;
  bool panOk = pan >= -101 && pan <= 100;
  if (!freqOk || !volOk || !panOk) return Fail(kErrIllParam);
  if (freq == 0) v->freq = v->rate;
  else if (freq > 0) v->freq = freq;
  if (volume >= 0) v->volume = volume;
  if (pan != -101) v->pan = pan;
  return Fail(kOk), true;
}

bool Engine::ChannelSet3DAttributes(uint32_t handle, int32_t mode, float min, float max, int32_t iangle,
                                    int32_t oangle, int32_t outvol) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Voice* v = FindVoice(handle);
  if (!v) return Fail(kErrHandle);
  if (mode >= 0) v->mode3d = mode;
  if (min >= 0) v->min3d = min;
  if (max >= 0) v->max3d = max;
  if (iangle >= 0) v->iangle = iangle;
  if (oangle >= 0) v->oangle = oangle;
  if (outvol >= 0) v->outvol = outvol;
  return Fail(kOk), true;
}

bool Engine::ChannelSet3DPosition(uint32_t handle, const Vector3* pos, const Vector3* orient, const Vector3* vel) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Voice* v = FindVoice(handle);
  if (!v) return Fail(kErrHandle);
  if (pos) v->pos3d = *pos;
  if (orient) v->orient3d = *orient;
  if (vel) v->vel3d = *vel;
  return Fail(kOk), true;
}

uint32_t Engine::ChannelSetSync(uint32_t handle, uint32_t type, uint64_t, void* proc, uint32_t user) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Voice* v = FindVoice(handle);
  if (!v) return Fail(kErrHandle), 0;
  // kSyncEnd is the one type handled. The two modifier bits are masked off for the test, and the
  // full type is kept so that Render can see kSyncOneTime.
  if ((type & ~(kSyncOneTime | kSyncMixTime)) != kSyncEnd) return Fail(kErrIllType), 0;
  if (!proc) return Fail(kErrIllParam), 0;
  uint32_t h = NewHandle(kKindSync);
  v->syncs.push_back({h, type, proc, user});
  g_error = kOk;
  return h;
}

// ---- mixing ----

bool Engine::Refill(Voice* v) {
  // Slides the window forward to the playback position and fills it up again. With bufStart 0,
  // 2048 frames and pos 2047.4, 2047 frames are dropped, the last one moves to the front and up to
  // 2047 new ones follow it.
  int ch = v->channels;
  int64_t keep = std::max<int64_t>(v->bufStart, int64_t(std::floor(v->pos)));
  int drop = int(std::min<int64_t>(keep - v->bufStart, v->bufFrames));
  if (drop > 0) {
    std::memmove(v->buf.data(), v->buf.data() + size_t(drop) * ch, size_t(v->bufFrames - drop) * ch * sizeof(float));
    v->bufStart += drop;
    v->bufFrames -= drop;
  }
  bool grew = false;
  while (v->bufFrames < kWindowFrames && v->endAt < 0) {
    int n = v->Read(v->buf.data() + size_t(v->bufFrames) * ch, kWindowFrames - v->bufFrames);
    if (n > 0) {
      v->bufFrames += n;
      v->sinceRewind += n;
      grew = true;
      continue;
    }
    int64_t at = v->bufStart + v->bufFrames;
    // A loop goes on at once in the same buffer, so there is no gap: a source of 1000 frames puts
    // wraps at 1000 and 2000 into a first window of 2048. Without the sinceRewind test, an empty
    // source would rewind for ever.
    if ((v->flags & kSampleLoop) && v->sinceRewind > 0) {
      v->wraps.push_back(at);
      v->RewindSource();
      v->sinceRewind = 0;
    } else {
      v->endAt = at;
    }
  }
  return grew;
}

// Adds the voice to the output frames from `from` up to but not including `to`, moving pos as it
// goes. Loop restarts and the end are reported as events with their output frame; the sync
// procedures themselves run later, from Render.
void Engine::MixVoice(Voice* v, float* mix, int from, int to, std::vector<Event>* events) {
  uint32_t gvol = v->stream ? gvolStream_ : gvolSample_;
  // Three percentages multiplied, so 1e-6 brings them back to 0..1: 100 x 50 x 80 gives 0.4.
  float gain = float(master_) * float(gvol) * float(v->volume) * 1e-6f;
  // Pan lowers the far side and leaves the near one: pan 25 gives left 0.75 and right 1.
  float gl = gain * (v->pan > 0 ? (100 - v->pan) * 0.01f : 1.0f);
  float gr = gain * (v->pan < 0 ? (100 + v->pan) * 0.01f : 1.0f);
  // Source frames per output frame; a freq of half kOutputRate gives 0.5.
  double step = double(v->freq > 0 ? v->freq : v->rate) / kOutputRate;
  const int ch = v->channels;
  for (int i = from; i < to; ++i) {
    int64_t ip = int64_t(v->pos);
    // More than one restart can be passed in a single step if the source is very short, hence the
    // loop.
    while (!v->wraps.empty() && ip >= v->wraps.front()) {
      events->push_back({v->handle, i, false});
      v->wraps.erase(v->wraps.begin());
    }
    // Interpolation needs the frame after ip, so the window is refilled one frame early.
    if (ip + 1 >= v->bufStart + v->bufFrames && v->endAt < 0) Refill(v);
    if (v->endAt >= 0 && ip >= v->endAt) {
      v->state = kActiveStopped;
      v->ended = true;
      events->push_back({v->handle, i, true});
      return;
    }
    if (ip >= v->bufStart + v->bufFrames) {  // nothing decoded: treat as the end
      // Stepping i back repeats this output frame, and the end branch above then takes it, so that
      // the event is raised in one place.
      v->endAt = ip;
      --i;
      continue;
    }
    const float* a = v->buf.data() + size_t(ip - v->bufStart) * ch;
    // The last frame has no successor and is blended with itself.
    const float* b = (ip + 1 < v->bufStart + v->bufFrames) ? a + ch : a;
    float f = float(v->pos - double(ip));
    float* o = mix + size_t(i) * 2;
    if (ch == 1) {
      float s = a[0] + (b[0] - a[0]) * f;
      o[0] += s * gl;
      o[1] += s * gr;
    } else {
      o[0] += (a[0] + (b[0] - a[0]) * f) * gl;
      o[1] += (a[1] + (b[1] - a[1]) * f) * gr;
    }
    v->pos += step;
  }
}

void Engine::Render(int16_t* out, int frames) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Starting from zeros gives silence when the engine is not running or nothing plays.
  mix_.assign(size_t(frames) * 2, 0.0f);
  if (initialized_ && started_) {
    for (auto& kv : voices_) kv.second->mixedTo = 0;
    inMix_ = true;
    // Each pass mixes the voices not yet done, then runs the procedures for what ended or looped.
    // If a stream ends at frame 300 of 441 and its procedure plays it again, ChannelPlay sets
    // mixedTo to 300 and the next pass fills 300 to 440.
    for (int pass = 0; pass < kMaxSyncPasses; ++pass) {
      events_.clear();
      for (auto& kv : voices_) {
        Voice* v = kv.second.get();
        if (v->state != kActivePlaying || v->mixedTo >= frames) continue;
        int from = v->mixedTo;
        v->mixedTo = frames;
        MixVoice(v, mix_.data(), from, frames, &events_);
      }
      if (events_.empty()) break;
      std::vector<Event> evs = events_;
      // Events of different voices are handled in time order; equal frames keep the order they
      // were found in.
      std::stable_sort(evs.begin(), evs.end(), [](const Event& a, const Event& b) { return a.frame < b.frame; });
      for (const Event& ev : evs) {
        Voice* v = FindVoice(ev.voice);
        if (!v) continue;
        syncFrame_ = ev.frame;
        // A copy, because a procedure may add syncs to the voice or free it during the loop.
        std::vector<Sync> syncs = v->syncs;
        for (const Sync& s : syncs) {
          syncCaller_(s.proc, s.handle, ev.voice, 0, s.user);
          if (s.type & kSyncOneTime) {
            Voice* again = FindVoice(ev.voice);
            if (!again) break;
            auto& list = again->syncs;
            list.erase(std::remove_if(list.begin(), list.end(), [&](const Sync& x) { return x.handle == s.handle; }),
                       list.end());
          }
          if (!FindVoice(ev.voice)) break;
        }
        // A finished sample playback is released here, unless its procedure started it again; a
        // stream stays for another play.
        if (ev.final) {
          Voice* after = FindVoice(ev.voice);
          if (after && !after->stream && after->state == kActiveStopped) DropVoice(ev.voice);
        }
      }
    }
    inMix_ = false;
  }
  for (size_t i = 0; i < mix_.size(); ++i) {
    // The sum of several voices can exceed 1, so it is clipped: 1.5 becomes 32767. Without this
    // the conversion to 16 bits would wrap round.
    float s = std::clamp(mix_[i], -1.0f, 1.0f);
    out[i] = int16_t(std::lrint(s * 32767.0f));
  }
}

}  // namespace audio
