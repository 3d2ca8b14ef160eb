// The audio library DLL: the interface functions over the portable engine, and
// the output thread that mixes into waveOut buffers of the default device.
#include "bass_api.h"

#include <mmsystem.h>

#include <mutex>

#include "engine.h"

namespace {

constexpr int kBlockFrames = 441;  // 10 ms per buffer
constexpr int kBuffers = 5;        // at most 50 ms queued ahead of the device

audio::Engine& Core() {
  static audio::Engine engine;
  return engine;
}

// The open device and what belongs to it. The mixer thread uses its fields without taking mu,
// which works because BASS_Init fills them before it starts the thread and CloseOutput joins the
// thread before it takes them apart.
struct Output {
  std::mutex mu;  // guards opening and closing
  HWAVEOUT device = nullptr;
  // Auto-reset event, signalled by waveOut when a buffer is finished and by CloseOutput to wake
  // the thread.
  HANDLE event = nullptr;
  HANDLE thread = nullptr;
  volatile LONG run = 0;
  // Each header points at its row of pcm. Both live in a static object, so the addresses stay
  // valid while the device holds the buffers.
  WAVEHDR headers[kBuffers] = {};
  int16_t pcm[kBuffers][kBlockFrames * 2] = {};
};

Output& Out() {
  static Output out;
  return out;
}

// Puts the type back on the pointer that BASS_ChannelSetSync stored as void*. The cast has to name
// SYNCPROC so that the call uses the CALLBACK convention, which the engine's default caller does
// not.
void CallSync(void* proc, uint32_t sync, uint32_t channel, uint32_t data, uint32_t user) {
  reinterpret_cast<SYNCPROC*>(proc)(sync, channel, data, user);
}

DWORD WINAPI MixerThread(void*) {
  // The thread holds its own reference to the library, so that a caller that
  // unloads it without BASS_Free cannot pull the code out from under it.
  HMODULE self = nullptr;
  // The flag finds the module by an address inside it, and the call raises its reference count,
  // which the end of the thread has to give back.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&MixerThread), &self);
  Output& o = Out();
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  // Queues all five buffers before the first wait, so that the device starts with 50 ms in hand
  // and there is something whose completion can signal the event.
  for (int i = 0; i < kBuffers; ++i) {
    Core().Render(o.pcm[i], kBlockFrames);
    waveOutWrite(o.device, &o.headers[i], sizeof(WAVEHDR));
  }
  // The device finishes buffers in the order they were written, so one index is enough to find the
  // next free one.
  int next = 0;
  // Exchanging 1 for 1 changes nothing; it is used as an atomic read of run.
  while (InterlockedCompareExchange(&o.run, 1, 1)) {
    // Several completions can merge into one signal, hence the inner loop that takes each finished
    // buffer in turn. The 50 ms limit makes the thread look at the headers even without a signal.
    WaitForSingleObject(o.event, 50);
    // waveOutWrite clears WHDR_DONE, so the loop ends at the first buffer still queued. Testing
    // run here as well lets a close get through while buffers keep finishing.
    while ((o.headers[next].dwFlags & WHDR_DONE) && InterlockedCompareExchange(&o.run, 1, 1)) {
      Core().Render(o.pcm[next], kBlockFrames);
      waveOutWrite(o.device, &o.headers[next], sizeof(WAVEHDR));
      next = (next + 1) % kBuffers;
    }
  }
  // Dropping the reference and then returning would execute code from a library that may be gone;
  // this call does both in one step outside it.
  if (self) FreeLibraryAndExitThread(self, 0);
  return 0;
}

// Takes apart whatever is open, so BASS_Init can call it after a partial failure. The caller holds
// mu. The thread goes first so that nothing writes to the device any more, and the event last
// because the device signals it.
void CloseOutput(Output& o) {
  if (o.thread) {
    // run must be 0 before the event wakes the thread, or it would go back to waiting for up to 50
    // ms.
    InterlockedExchange(&o.run, 0);
    SetEvent(o.event);
    WaitForSingleObject(o.thread, INFINITE);
    CloseHandle(o.thread);
    o.thread = nullptr;
  }
  if (o.device) {
    // Reset returns the queued buffers to the program; a buffer still in the queue cannot be
    // unprepared.
    waveOutReset(o.device);
    for (auto& h : o.headers) waveOutUnprepareHeader(o.device, &h, sizeof(WAVEHDR));
    waveOutClose(o.device);
    o.device = nullptr;
  }
  if (o.event) {
    CloseHandle(o.event);
    o.event = nullptr;
  }
}

// Lets each unsupported function set the error and return its failure value in one expression. T
// comes from the argument, so nullptr needs the type spelled out.
template <class T>
T NotAvailable(T result) {
  audio::SetError(audio::kErrNotAvail);
  return result;
}

// All bits set: the failure value for 64-bit results, where 0 would be a valid position.
const QWORD kQwordError = ~QWORD(0);
const DWORD kDwordError = 0xFFFFFFFFu;

}  // namespace

extern "C" {

// ---- the functions the sound system uses ----

DWORD WINAPI BASS_SetConfig(DWORD option, DWORD value) { return Core().SetConfig(option, value); }

DWORD WINAPI BASS_ErrorGetCode() { return DWORD(audio::LastError()); }

// Opens the device, prepares the buffers, readies the engine and starts the thread, in that order,
// because the thread renders and writes at once. A failure on the way closes what was opened. The
// unnamed arguments do not matter: the output is 16-bit stereo at kOutputRate.
BOOL WINAPI BASS_Init(int device, DWORD, DWORD flags, HWND, GUID*) {
  Output& o = Out();
  std::lock_guard<std::mutex> lock(o.mu);
  if (Core().Initialized()) return audio::SetError(audio::kErrAlready), FALSE;
  // Device 1 (and -1, the default) is the system's default output; 2 and up
  // name the waveOut devices in their order.
  if (device == -1) device = 1;
  UINT count = waveOutGetNumDevs();
  // With two waveOut devices the accepted numbers are 1 to 3, and 3 becomes id 1 below. Device 0
  // is refused.
  if (device < 1 || count == 0 || UINT(device) > count + 1) return audio::SetError(audio::kErrDevice), FALSE;
  UINT id = device == 1 ? WAVE_MAPPER : UINT(device - 2);
  WAVEFORMATEX fmt = {};
  fmt.wFormatTag = WAVE_FORMAT_PCM;
  fmt.nChannels = 2;
  fmt.nSamplesPerSec = audio::kOutputRate;
  fmt.wBitsPerSample = 16;
  fmt.nBlockAlign = 4;
  fmt.nAvgBytesPerSec = audio::kOutputRate * 4;
  o.event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!o.event || waveOutOpen(&o.device, id, &fmt, DWORD_PTR(o.event), 0, CALLBACK_EVENT) != MMSYSERR_NOERROR) {
    // A failed open leaves no device to close, and CloseOutput goes by this handle.
    o.device = nullptr;
    CloseOutput(o);
    return audio::SetError(audio::kErrDriver), FALSE;
  }
  for (int i = 0; i < kBuffers; ++i) {
    WAVEHDR& h = o.headers[i];
    // Clears flags left from an earlier opening, such as WHDR_DONE.
    h = WAVEHDR{};
    h.lpData = reinterpret_cast<LPSTR>(o.pcm[i]);
    h.dwBufferLength = sizeof o.pcm[i];
    waveOutPrepareHeader(o.device, &h, sizeof h);
  }
  // The thread's Render calls go through this pointer, so it is set before the thread exists. The
  // same holds for run below, which is why a plain assignment is enough there.
  Core().SetSyncCaller(CallSync);
  Core().Init(flags);
  o.run = 1;
  o.thread = CreateThread(nullptr, 0, MixerThread, nullptr, 0, nullptr);
  if (!o.thread) {
    CloseOutput(o);
    Core().Free();
    return audio::SetError(audio::kErrDriver), FALSE;
  }
  audio::SetError(audio::kOk);
  return TRUE;
}

// Joins the mixer thread before the engine drops its voices. mu is held during the wait, which
// cannot block the thread because it does not take mu. A sync procedure must not call this: it
// would wait for its own thread.
BOOL WINAPI BASS_Free() {
  Output& o = Out();
  std::lock_guard<std::mutex> lock(o.mu);
  if (!Core().Initialized()) return audio::SetError(audio::kErrInit), FALSE;
  CloseOutput(o);
  Core().Free();
  audio::SetError(audio::kOk);
  return TRUE;
}

BOOL WINAPI BASS_Start() { return Core().Start(); }
BOOL WINAPI BASS_Stop() { return Core().Stop(); }
BOOL WINAPI BASS_SetVolume(DWORD volume) { return Core().SetVolume(volume); }
// The engine's -1 on failure becomes 0xFFFFFFFF.
DWORD WINAPI BASS_GetVolume() { return DWORD(Core().GetVolume()); }
BOOL WINAPI BASS_Set3DFactors(float distf, float rollf, float doppf) { return Core().Set3DFactors(distf, rollf, doppf); }
void WINAPI BASS_Apply3D() { Core().Apply3D(); }

HSAMPLE WINAPI BASS_SampleLoad(BOOL mem, void* file, DWORD offset, DWORD length, DWORD max, DWORD flags) {
  return Core().SampleLoad(mem != FALSE, file, offset, length, max, flags);
}
void WINAPI BASS_SampleFree(HSAMPLE handle) { Core().SampleFree(handle); }
BOOL WINAPI BASS_SampleGetInfo(HSAMPLE handle, BASS_SAMPLE* info) {
  // Compares the sizes; the order of the fields has to be kept equal by hand.
  static_assert(sizeof(BASS_SAMPLE) == sizeof(audio::SampleInfo), "sample record layout");
  return Core().SampleGetInfo(handle, reinterpret_cast<audio::SampleInfo*>(info));
}
BOOL WINAPI BASS_SampleSetInfo(HSAMPLE handle, BASS_SAMPLE* info) {
  return Core().SampleSetInfo(handle, reinterpret_cast<const audio::SampleInfo*>(info));
}
HCHANNEL WINAPI BASS_SampleGetChannel(HSAMPLE handle, BOOL onlynew) {
  return Core().SampleGetChannel(handle, onlynew != FALSE);
}
BOOL WINAPI BASS_SampleStop(HSAMPLE handle) { return Core().SampleStop(handle); }

HSTREAM WINAPI BASS_StreamCreateFile(BOOL mem, void* file, DWORD offset, DWORD length, DWORD flags) {
  return Core().StreamCreateFile(mem != FALSE, file, offset, length, flags);
}
void WINAPI BASS_StreamFree(HSTREAM handle) { Core().StreamFree(handle); }

DWORD WINAPI BASS_ChannelIsActive(DWORD handle) { return Core().ChannelIsActive(handle); }
BOOL WINAPI BASS_ChannelPlay(DWORD handle, BOOL restart) { return Core().ChannelPlay(handle, restart != FALSE); }
BOOL WINAPI BASS_ChannelStop(DWORD handle) { return Core().ChannelStop(handle); }
BOOL WINAPI BASS_ChannelPause(DWORD handle) { return Core().ChannelPause(handle); }
BOOL WINAPI BASS_ChannelSetFlags(DWORD handle, DWORD flags) { return Core().ChannelSetFlags(handle, flags); }
BOOL WINAPI BASS_ChannelSetAttributes(DWORD handle, int freq, int volume, int pan) {
  return Core().ChannelSetAttributes(handle, freq, volume, pan);
}
BOOL WINAPI BASS_ChannelSet3DAttributes(DWORD handle, int mode, float min, float max, int iangle, int oangle,
                                        int outvol) {
  return Core().ChannelSet3DAttributes(handle, mode, min, max, iangle, oangle, outvol);
}
BOOL WINAPI BASS_ChannelSet3DPosition(DWORD handle, BASS_3DVECTOR* pos, BASS_3DVECTOR* orient, BASS_3DVECTOR* vel) {
  // The vectors are read as the engine's own type, and a null pointer goes through as null, which
  // leaves that vector unchanged.
  return Core().ChannelSet3DPosition(handle, reinterpret_cast<audio::Vector3*>(pos),
                                     reinterpret_cast<audio::Vector3*>(orient), reinterpret_cast<audio::Vector3*>(vel));
}
HSYNC WINAPI BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, DWORD user) {
  return Core().ChannelSetSync(handle, type, param, reinterpret_cast<void*>(proc), user);
}

// ---- the rest of the interface: not available in this library ----

DWORD WINAPI BASS_GetConfig(DWORD) { return NotAvailable(kDwordError); }
DWORD WINAPI BASS_GetVersion() { return NotAvailable(DWORD(0)); }
char* WINAPI BASS_GetDeviceDescription(DWORD) { return NotAvailable<char*>(nullptr); }
BOOL WINAPI BASS_SetDevice(DWORD) { return NotAvailable(FALSE); }
DWORD WINAPI BASS_GetDevice() { return NotAvailable(kDwordError); }
void* WINAPI BASS_GetDSoundObject(DWORD) { return NotAvailable<void*>(nullptr); }
BOOL WINAPI BASS_GetInfo(BASS_INFO*) { return NotAvailable(FALSE); }
BOOL WINAPI BASS_Update() { return NotAvailable(FALSE); }
float WINAPI BASS_GetCPU() { return NotAvailable(-1.0f); }
BOOL WINAPI BASS_Pause() { return NotAvailable(FALSE); }
BOOL WINAPI BASS_Get3DFactors(float*, float*, float*) { return NotAvailable(FALSE); }
BOOL WINAPI BASS_Set3DPosition(BASS_3DVECTOR*, BASS_3DVECTOR*, BASS_3DVECTOR*, BASS_3DVECTOR*) {
  return NotAvailable(FALSE);
}
BOOL WINAPI BASS_Get3DPosition(BASS_3DVECTOR*, BASS_3DVECTOR*, BASS_3DVECTOR*, BASS_3DVECTOR*) {
  return NotAvailable(FALSE);
}
BOOL WINAPI BASS_SetEAXParameters(int, float, float, float) { return NotAvailable(FALSE); }
BOOL WINAPI BASS_GetEAXParameters(DWORD*, float*, float*, float*) { return NotAvailable(FALSE); }
HMUSIC WINAPI BASS_MusicLoad(BOOL, void*, DWORD, DWORD, DWORD, DWORD) { return NotAvailable(HMUSIC(0)); }
// The value is thrown away; the call is made for the error code.
void WINAPI BASS_MusicFree(HMUSIC) { NotAvailable(0); }
char* WINAPI BASS_MusicGetName(HMUSIC) { return NotAvailable<char*>(nullptr); }
DWORD WINAPI BASS_MusicGetLength(HMUSIC, BOOL) { return NotAvailable(kDwordError); }
DWORD WINAPI BASS_MusicSetAttribute(HMUSIC, DWORD, DWORD) { return NotAvailable(kDwordError); }
DWORD WINAPI BASS_MusicGetAttribute(HMUSIC, DWORD) { return NotAvailable(kDwordError); }
void* WINAPI BASS_SampleCreate(DWORD, DWORD, DWORD, DWORD) { return NotAvailable<void*>(nullptr); }
HSAMPLE WINAPI BASS_SampleCreateDone() { return NotAvailable(HSAMPLE(0)); }
HSTREAM WINAPI BASS_StreamCreate(DWORD, DWORD, DWORD, STREAMPROC*, DWORD) { return NotAvailable(HSTREAM(0)); }
HSTREAM WINAPI BASS_StreamCreateURL(char*, DWORD, DWORD, DOWNLOADPROC*, DWORD) { return NotAvailable(HSTREAM(0)); }
HSTREAM WINAPI BASS_StreamCreateFileUser(BOOL, DWORD, STREAMFILEPROC*, DWORD) { return NotAvailable(HSTREAM(0)); }
QWORD WINAPI BASS_StreamGetLength(HSTREAM) { return NotAvailable(kQwordError); }
char* WINAPI BASS_StreamGetTags(HSTREAM, DWORD) { return NotAvailable<char*>(nullptr); }
DWORD WINAPI BASS_StreamGetFilePosition(HSTREAM, DWORD) { return NotAvailable(kDwordError); }
char* WINAPI BASS_RecordGetDeviceDescription(DWORD) { return NotAvailable<char*>(nullptr); }
BOOL WINAPI BASS_RecordInit(int) { return NotAvailable(FALSE); }
BOOL WINAPI BASS_RecordSetDevice(DWORD) { return NotAvailable(FALSE); }
DWORD WINAPI BASS_RecordGetDevice() { return NotAvailable(kDwordError); }
BOOL WINAPI BASS_RecordFree() { return NotAvailable(FALSE); }
BOOL WINAPI BASS_RecordGetInfo(BASS_RECORDINFO*) { return NotAvailable(FALSE); }
char* WINAPI BASS_RecordGetInputName(int) { return NotAvailable<char*>(nullptr); }
BOOL WINAPI BASS_RecordSetInput(int, DWORD) { return NotAvailable(FALSE); }
DWORD WINAPI BASS_RecordGetInput(int) { return NotAvailable(kDwordError); }
HRECORD WINAPI BASS_RecordStart(DWORD, DWORD, DWORD, RECORDPROC*, DWORD) { return NotAvailable(HRECORD(0)); }
float WINAPI BASS_ChannelBytes2Seconds(DWORD, QWORD) { return NotAvailable(-1.0f); }
QWORD WINAPI BASS_ChannelSeconds2Bytes(DWORD, float) { return NotAvailable(kQwordError); }
DWORD WINAPI BASS_ChannelGetDevice(DWORD) { return NotAvailable(kDwordError); }
BOOL WINAPI BASS_ChannelGetInfo(DWORD, BASS_CHANNELINFO*) { return NotAvailable(FALSE); }
BOOL WINAPI BASS_ChannelPreBuf(DWORD) { return NotAvailable(FALSE); }
BOOL WINAPI BASS_ChannelGetAttributes(DWORD, DWORD*, DWORD*, int*) { return NotAvailable(FALSE); }
BOOL WINAPI BASS_ChannelSlideAttributes(DWORD, int, int, int, DWORD) { return NotAvailable(FALSE); }
DWORD WINAPI BASS_ChannelIsSliding(DWORD) { return NotAvailable(DWORD(0)); }
BOOL WINAPI BASS_ChannelGet3DAttributes(DWORD, DWORD*, float*, float*, DWORD*, DWORD*, DWORD*) {
  return NotAvailable(FALSE);
}
BOOL WINAPI BASS_ChannelGet3DPosition(DWORD, BASS_3DVECTOR*, BASS_3DVECTOR*, BASS_3DVECTOR*) {
  return NotAvailable(FALSE);
}
BOOL WINAPI BASS_ChannelSetPosition(DWORD, QWORD) { return NotAvailable(FALSE); }
QWORD WINAPI BASS_ChannelGetPosition(DWORD) { return NotAvailable(kQwordError); }
DWORD WINAPI BASS_ChannelGetLevel(DWORD) { return NotAvailable(kDwordError); }
DWORD WINAPI BASS_ChannelGetData(DWORD, void*, DWORD) { return NotAvailable(kDwordError); }
BOOL WINAPI BASS_ChannelRemoveSync(DWORD, HSYNC) { return NotAvailable(FALSE); }
HDSP WINAPI BASS_ChannelSetDSP(DWORD, DSPPROC*, DWORD, int) { return NotAvailable(HDSP(0)); }
BOOL WINAPI BASS_ChannelRemoveDSP(DWORD, HDSP) { return NotAvailable(FALSE); }
HFX WINAPI BASS_ChannelSetFX(DWORD, DWORD, DWORD) { return NotAvailable(HFX(0)); }
BOOL WINAPI BASS_ChannelRemoveFX(DWORD, HFX) { return NotAvailable(FALSE); }
BOOL WINAPI BASS_ChannelSetEAXMix(DWORD, float) { return NotAvailable(FALSE); }
BOOL WINAPI BASS_ChannelGetEAXMix(DWORD, float*) { return NotAvailable(FALSE); }
BOOL WINAPI BASS_ChannelSetLink(DWORD, DWORD) { return NotAvailable(FALSE); }
BOOL WINAPI BASS_ChannelRemoveLink(DWORD, DWORD) { return NotAvailable(FALSE); }
BOOL WINAPI BASS_FXSetParameters(HFX, void*) { return NotAvailable(FALSE); }
BOOL WINAPI BASS_FXGetParameters(HFX, void*) { return NotAvailable(FALSE); }

}  // extern "C"
