// The audio library's interface (version 2.1 of the BASS function set): types,
// constants and the 91 functions the DLL exports. The sound system binds these
// names at run time; the DLL defines them.
#pragma once

#include <windows.h>

#include <cstdint>

typedef uint64_t QWORD;
// The handle types are plain aliases, so the compiler does not tell them apart. The engine puts
// the kind of object in the top four bits of the number, and functions that take a DWORD handle
// accept a sample playback and a stream alike.
typedef DWORD HMUSIC;
typedef DWORD HSAMPLE;
typedef DWORD HCHANNEL;
typedef DWORD HSTREAM;
typedef DWORD HRECORD;
typedef DWORD HSYNC;
typedef DWORD HDSP;
typedef DWORD HFX;

// Error codes (BASS_ErrorGetCode).
#define BASS_OK 0
// These numbers reach the caller as the engine stored them, because BASS_ErrorGetCode does not
// translate, so they have to match the engine's own error constants.
#define BASS_ERROR_MEM 1
#define BASS_ERROR_FILEOPEN 2
#define BASS_ERROR_DRIVER 3
#define BASS_ERROR_HANDLE 5
#define BASS_ERROR_INIT 8
#define BASS_ERROR_START 9
#define BASS_ERROR_ALREADY 14
#define BASS_ERROR_NOCHAN 18
#define BASS_ERROR_ILLTYPE 19
#define BASS_ERROR_ILLPARAM 20
#define BASS_ERROR_NO3D 21
#define BASS_ERROR_DEVICE 23
#define BASS_ERROR_NOPLAY 24
#define BASS_ERROR_NOTAVAIL 37
#define BASS_ERROR_FILEFORM 41

// Given to BASS_Init. Without it, a sample loaded with BASS_SAMPLE_3D loses that flag.
#define BASS_DEVICE_3D 4
#define BASS_SAMPLE_MONO 2
// Decides what happens when the source runs out: restart or end. It can change during playback
// through BASS_ChannelSetFlags, which touches this bit and no other.
#define BASS_SAMPLE_LOOP 4
#define BASS_SAMPLE_3D 8
// The two options BASS_SetConfig knows. Each is a 0..100 factor that multiplies with the master
// volume and the channel's own volume.
#define BASS_CONFIG_GVOL_SAMPLE 4
#define BASS_CONFIG_GVOL_STREAM 5
// Fires when the playback ends and also each time a looping one starts over.
#define BASS_SYNC_END 2
#define BASS_3DMODE_NORMAL 0
// BASS_ChannelIsActive also answers 0 for a handle it does not know, such as a playback that was
// released at its end; the error code tells the two cases apart.
#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2
#define BASS_ACTIVE_PAUSED 3

struct BASS_INFO {
  DWORD size, flags, hwsize, hwfree, freesam, free3d, minrate, maxrate;
  BOOL eax;
  DWORD minbuf, dsver, latency, initflags, speakers;
  const char* driver;
};

struct BASS_RECORDINFO {
  DWORD size, flags, formats, inputs;
  BOOL singlein;
  const char* driver;
};

struct BASS_CHANNELINFO {
  DWORD freq, chans, flags, ctype, origres;
};

// The DLL hands a pointer to this record to the engine as its own SampleInfo, so both must keep
// the same fields in the same order. BASS_SampleSetInfo writes a part of it: length, max and
// origres stay as loading set them. Playbacks copy their values when they are created, so a change
// reaches later ones.
struct BASS_SAMPLE {
  DWORD freq;    // default playback rate
  DWORD volume;  // default volume 0..100
  int pan;       // default pan -100..100
  DWORD flags;
  DWORD length;  // bytes of data
  // From 1 to 65535. Once that many are playing or paused, the override bits in flags decide
  // whether BASS_SampleGetChannel fails or replaces one.
  DWORD max;     // simultaneous playbacks
  DWORD origres;
  DWORD mode3d;
  float mindist;
  float maxdist;
  DWORD iangle;
  DWORD oangle;
  DWORD outvol;
  DWORD vam;
  DWORD priority;
};

struct BASS_3DVECTOR {
  float x, y, z;
};

// These are function types, not pointers, which is why the declarations below take PROC*. CALLBACK
// is part of the type: on 32-bit Windows a procedure with another calling convention would
// unbalance the stack.
typedef DWORD(CALLBACK STREAMPROC)(HSTREAM handle, void* buffer, DWORD length, DWORD user);
typedef DWORD(CALLBACK STREAMFILEPROC)(DWORD action, DWORD param1, DWORD param2, DWORD user);
typedef void(CALLBACK DOWNLOADPROC)(void* buffer, DWORD length, DWORD user);
// Runs on the mixer thread in the middle of a block, so a slow procedure delays the output. It may
// call channel functions, but not BASS_Free, which waits for that very thread to finish. data is 0
// here.
typedef void(CALLBACK SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, DWORD user);
typedef void(CALLBACK DSPPROC)(HDSP handle, DWORD channel, void* buffer, DWORD length, DWORD user);
typedef BOOL(CALLBACK RECORDPROC)(HRECORD handle, void* buffer, DWORD length, DWORD user);

extern "C" {
// Returns the new value, or 0xFFFFFFFF for an unknown option or a value above 100. It works before
// BASS_Init too.
DWORD WINAPI BASS_SetConfig(DWORD option, DWORD value);
DWORD WINAPI BASS_GetConfig(DWORD option);
DWORD WINAPI BASS_GetVersion();
char* WINAPI BASS_GetDeviceDescription(DWORD device);
// The code is kept per thread and overwritten by later calls, successful ones included, so read it
// on the same thread right after the failure.
DWORD WINAPI BASS_ErrorGetCode();
// freq, win and clsid are ignored. A second call fails with BASS_ERROR_ALREADY until BASS_Free has
// run.
BOOL WINAPI BASS_Init(int device, DWORD freq, DWORD flags, HWND win, GUID* clsid);
BOOL WINAPI BASS_SetDevice(DWORD device);
DWORD WINAPI BASS_GetDevice();
BOOL WINAPI BASS_Free();
void* WINAPI BASS_GetDSoundObject(DWORD object);
BOOL WINAPI BASS_GetInfo(BASS_INFO* info);
BOOL WINAPI BASS_Update();
float WINAPI BASS_GetCPU();
BOOL WINAPI BASS_Start();
// Releases sample playbacks, so their handles die, and leaves streams stopped at their position.
// BASS_Start lifts the block on playing but resumes nothing.
BOOL WINAPI BASS_Stop();
BOOL WINAPI BASS_Pause();
BOOL WINAPI BASS_SetVolume(DWORD volume);
DWORD WINAPI BASS_GetVolume();
BOOL WINAPI BASS_Set3DFactors(float distf, float rollf, float doppf);
BOOL WINAPI BASS_Get3DFactors(float* distf, float* rollf, float* doppf);
BOOL WINAPI BASS_Set3DPosition(BASS_3DVECTOR* pos, BASS_3DVECTOR* vel, BASS_3DVECTOR* front, BASS_3DVECTOR* top);
BOOL WINAPI BASS_Get3DPosition(BASS_3DVECTOR* pos, BASS_3DVECTOR* vel, BASS_3DVECTOR* front, BASS_3DVECTOR* top);
void WINAPI BASS_Apply3D();
BOOL WINAPI BASS_SetEAXParameters(int env, float vol, float decay, float damp);
BOOL WINAPI BASS_GetEAXParameters(DWORD* env, float* vol, float* decay, float* damp);
HMUSIC WINAPI BASS_MusicLoad(BOOL mem, void* file, DWORD offset, DWORD length, DWORD flags, DWORD freq);
void WINAPI BASS_MusicFree(HMUSIC handle);
char* WINAPI BASS_MusicGetName(HMUSIC handle);
DWORD WINAPI BASS_MusicGetLength(HMUSIC handle, BOOL playlen);
DWORD WINAPI BASS_MusicSetAttribute(HMUSIC handle, DWORD attrib, DWORD value);
DWORD WINAPI BASS_MusicGetAttribute(HMUSIC handle, DWORD attrib);
// With mem set, file points at length bytes and offset is not used; otherwise it is a path, and
// length 0 means up to the end of the file. Returns 0 on failure.
HSAMPLE WINAPI BASS_SampleLoad(BOOL mem, void* file, DWORD offset, DWORD length, DWORD max, DWORD flags);
void* WINAPI BASS_SampleCreate(DWORD length, DWORD freq, DWORD max, DWORD flags);
HSAMPLE WINAPI BASS_SampleCreateDone();
void WINAPI BASS_SampleFree(HSAMPLE handle);
BOOL WINAPI BASS_SampleGetInfo(HSAMPLE handle, BASS_SAMPLE* info);
BOOL WINAPI BASS_SampleSetInfo(HSAMPLE handle, BASS_SAMPLE* info);
// The new playback is silent until BASS_ChannelPlay. Start it before asking for another of the
// same sample, since the next request releases stopped ones.
HCHANNEL WINAPI BASS_SampleGetChannel(HSAMPLE handle, BOOL onlynew);
BOOL WINAPI BASS_SampleStop(HSAMPLE handle);
HSTREAM WINAPI BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, DWORD user);
HSTREAM WINAPI BASS_StreamCreateFile(BOOL mem, void* file, DWORD offset, DWORD length, DWORD flags);
HSTREAM WINAPI BASS_StreamCreateURL(char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, DWORD user);
HSTREAM WINAPI BASS_StreamCreateFileUser(BOOL buffered, DWORD flags, STREAMFILEPROC* proc, DWORD user);
void WINAPI BASS_StreamFree(HSTREAM handle);
QWORD WINAPI BASS_StreamGetLength(HSTREAM handle);
char* WINAPI BASS_StreamGetTags(HSTREAM handle, DWORD tags);
DWORD WINAPI BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode);
char* WINAPI BASS_RecordGetDeviceDescription(DWORD device);
BOOL WINAPI BASS_RecordInit(int device);
BOOL WINAPI BASS_RecordSetDevice(DWORD device);
DWORD WINAPI BASS_RecordGetDevice();
BOOL WINAPI BASS_RecordFree();
BOOL WINAPI BASS_RecordGetInfo(BASS_RECORDINFO* info);
char* WINAPI BASS_RecordGetInputName(int input);
BOOL WINAPI BASS_RecordSetInput(int input, DWORD setting);
DWORD WINAPI BASS_RecordGetInput(int input);
HRECORD WINAPI BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, DWORD user);
float WINAPI BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD WINAPI BASS_ChannelSeconds2Bytes(DWORD handle, float pos);
DWORD WINAPI BASS_ChannelGetDevice(DWORD handle);
DWORD WINAPI BASS_ChannelIsActive(DWORD handle);
BOOL WINAPI BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
BOOL WINAPI BASS_ChannelSetFlags(DWORD handle, DWORD flags);
BOOL WINAPI BASS_ChannelPreBuf(DWORD handle);
BOOL WINAPI BASS_ChannelPlay(DWORD handle, BOOL restart);
// Ends a sample playback for good, so its handle becomes invalid; a stream keeps its position and
// BASS_ChannelPlay continues from there.
BOOL WINAPI BASS_ChannelStop(DWORD handle);
BOOL WINAPI BASS_ChannelPause(DWORD handle);
// -1 for freq or volume and -101 for pan leave the value alone, and freq 0 returns to the source's
// rate. One value out of range rejects the whole call.
BOOL WINAPI BASS_ChannelSetAttributes(DWORD handle, int freq, int volume, int pan);
BOOL WINAPI BASS_ChannelGetAttributes(DWORD handle, DWORD* freq, DWORD* volume, int* pan);
BOOL WINAPI BASS_ChannelSlideAttributes(DWORD handle, int freq, int volume, int pan, DWORD time);
DWORD WINAPI BASS_ChannelIsSliding(DWORD handle);
BOOL WINAPI BASS_ChannelSet3DAttributes(DWORD handle, int mode, float min, float max, int iangle, int oangle,
                                        int outvol);
BOOL WINAPI BASS_ChannelGet3DAttributes(DWORD handle, DWORD* mode, float* min, float* max, DWORD* iangle,
                                        DWORD* oangle, DWORD* outvol);
BOOL WINAPI BASS_ChannelSet3DPosition(DWORD handle, BASS_3DVECTOR* pos, BASS_3DVECTOR* orient, BASS_3DVECTOR* vel);
BOOL WINAPI BASS_ChannelGet3DPosition(DWORD handle, BASS_3DVECTOR* pos, BASS_3DVECTOR* orient, BASS_3DVECTOR* vel);
BOOL WINAPI BASS_ChannelSetPosition(DWORD handle, QWORD pos);
QWORD WINAPI BASS_ChannelGetPosition(DWORD handle);
DWORD WINAPI BASS_ChannelGetLevel(DWORD handle);
DWORD WINAPI BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
// Accepts BASS_SYNC_END, optionally with the one-time and mix-time bits, and ignores param.
// Returns 0 on failure.
HSYNC WINAPI BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, DWORD user);
BOOL WINAPI BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);
HDSP WINAPI BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, DWORD user, int priority);
BOOL WINAPI BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp);
HFX WINAPI BASS_ChannelSetFX(DWORD handle, DWORD type, DWORD priority);
BOOL WINAPI BASS_ChannelRemoveFX(DWORD handle, HFX fx);
BOOL WINAPI BASS_ChannelSetEAXMix(DWORD handle, float mix);
BOOL WINAPI BASS_ChannelGetEAXMix(DWORD handle, float* mix);
BOOL WINAPI BASS_ChannelSetLink(DWORD handle, DWORD chan);
BOOL WINAPI BASS_ChannelRemoveLink(DWORD handle, DWORD chan);
BOOL WINAPI BASS_FXSetParameters(HFX handle, void* par);
BOOL WINAPI BASS_FXGetParameters(HFX handle, void* par);
}

// The 91 names in the order the sound system looks them up.
#define TARNVEL_BASS_FUNCTIONS(X)                                                                                   \
  X(BASS_SetConfig) X(BASS_GetConfig) X(BASS_GetVersion) X(BASS_GetDeviceDescription) X(BASS_ErrorGetCode)         \
  X(BASS_Init) X(BASS_SetDevice) X(BASS_GetDevice) X(BASS_Free) X(BASS_GetDSoundObject) X(BASS_GetInfo)             \
  X(BASS_Update) X(BASS_GetCPU) X(BASS_Start) X(BASS_Stop) X(BASS_Pause) X(BASS_SetVolume) X(BASS_GetVolume)        \
  X(BASS_Set3DFactors) X(BASS_Get3DFactors) X(BASS_Set3DPosition) X(BASS_Get3DPosition) X(BASS_Apply3D)            \
  X(BASS_SetEAXParameters) X(BASS_GetEAXParameters) X(BASS_MusicLoad) X(BASS_MusicFree) X(BASS_MusicGetName)        \
  X(BASS_MusicGetLength) X(BASS_MusicSetAttribute) X(BASS_MusicGetAttribute) X(BASS_SampleLoad)                     \
  X(BASS_SampleCreate) X(BASS_SampleCreateDone) X(BASS_SampleFree) X(BASS_SampleGetInfo) X(BASS_SampleSetInfo)      \
  X(BASS_SampleGetChannel) X(BASS_SampleStop) X(BASS_StreamCreate) X(BASS_StreamCreateFile)                         \
  X(BASS_StreamCreateURL) X(BASS_StreamCreateFileUser) X(BASS_StreamFree) X(BASS_StreamGetLength)                   \
  X(BASS_StreamGetTags) X(BASS_StreamGetFilePosition) X(BASS_RecordGetDeviceDescription) X(BASS_RecordInit)         \
  X(BASS_RecordSetDevice) X(BASS_RecordGetDevice) X(BASS_RecordFree) X(BASS_RecordGetInfo)                          \
  X(BASS_RecordGetInputName) X(BASS_RecordSetInput) X(BASS_RecordGetInput) X(BASS_RecordStart)                      \
  X(BASS_ChannelBytes2Seconds) X(BASS_ChannelSeconds2Bytes) X(BASS_ChannelGetDevice) X(BASS_ChannelIsActive)        \
  X(BASS_ChannelGetInfo) X(BASS_ChannelSetFlags) X(BASS_ChannelPreBuf) X(BASS_ChannelPlay) X(BASS_ChannelStop)      \
  X(BASS_ChannelPause) X(BASS_ChannelSetAttributes) X(BASS_ChannelGetAttributes) X(BASS_ChannelSlideAttributes)     \
  X(BASS_ChannelIsSliding) X(BASS_ChannelSet3DAttributes) X(BASS_ChannelGet3DAttributes)                            \
  X(BASS_ChannelSet3DPosition) X(BASS_ChannelGet3DPosition) X(BASS_ChannelSetPosition) X(BASS_ChannelGetPosition)   \
  X(BASS_ChannelGetLevel) X(BASS_ChannelGetData) X(BASS_ChannelSetSync) X(BASS_ChannelRemoveSync)                   \
  X(BASS_ChannelSetDSP) X(BASS_ChannelRemoveDSP) X(BASS_ChannelSetFX) X(BASS_ChannelRemoveFX)                       \
  X(BASS_ChannelSetEAXMix) X(BASS_ChannelGetEAXMix) X(BASS_ChannelSetLink) X(BASS_ChannelRemoveLink)                \
  X(BASS_FXSetParameters) X(BASS_FXGetParameters)
