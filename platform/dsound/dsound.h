// DirectSound 8 as the module sees it: interfaces with the real methods in the
// real order (so a real DirectSound object can be called through them), the
// structs, constants, status codes and GUIDs. Written from public facts.
#pragma once

#include "platform/system/win_types.h"

using D3DVALUE = float;

// Three packed floats, 12 bytes. The getters fill one of these, while the setters take the three
// components as separate arguments.
struct D3DVECTOR {
    D3DVALUE x;
    D3DVALUE y;
    D3DVALUE z;
};

#pragma pack(push, 1)
// Packed because the DWORD members would otherwise round the size up to 20, and whatever follows
// the header, such as the extensible part, has to begin at byte 18.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    // For PCM this is nSamplesPerSec times nBlockAlign: 22050 Hz mono at 16 bits gives 22050 * 2 =
    // 44100.
    DWORD nAvgBytesPerSec;
    // Bytes of one sample across all channels, for PCM nChannels * wBitsPerSample / 8; 16-bit
    // stereo gives 4. Positions and lengths in a buffer should be multiples of it, or channels and
    // sample halves get mixed up.
    WORD nBlockAlign;
    WORD wBitsPerSample;
    // Bytes that follow this 18-byte header, not the size of the whole record. An extensible
    // format has 40 - 18 = 22.
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

#pragma pack(push, 1)
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    // One WORD under three names; which name applies depends on the format, so only one of them
    // has a meaning at a time.
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    // One bit for each speaker position; 0x3 is front left and front right.
    DWORD dwChannelMask;
    // Carries the real sample type, since wFormatTag just says WAVE_FORMAT_EXTENSIBLE. Code that
    // looks at the tag alone cannot tell PCM from float here.
    GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

inline constexpr WORD WAVE_FORMAT_PCM = 0x0001;
inline constexpr WORD WAVE_FORMAT_ADPCM = 0x0002;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr WORD WAVE_FORMAT_ALAW = 0x0006;
inline constexpr WORD WAVE_FORMAT_MULAW = 0x0007;
inline constexpr WORD WAVE_FORMAT_IMA_ADPCM = 0x0011;
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// {00000001-0000-0010-8000-00AA00389B71} and {00000003-...}
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// The first field of both subtypes equals the matching plain format tag, 1 for PCM and 3 for
// float; the rest of the GUID is the same.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The caller sets dwSize to sizeof the struct before the call, since DirectSound uses it to
// recognise the layout. The same goes for the other structs here that begin with dwSize.
struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    // May point at the Format member of a WAVEFORMATEXTENSIBLE; cbSize then tells that more
    // follows. A primary buffer is created with null here.
    WAVEFORMATEX* lpwfxFormat;
    GUID guid3DAlgorithm;
};
// Four DWORDs, a pointer and a 16-byte GUID: 16 + 4 + 16 = 36 with 32-bit pointers, 16 + 8 + 16 =
// 40 with 64-bit ones.
static_assert(sizeof(DSBUFFERDESC) == (sizeof(void*) == 4 ? 36 : 40));

struct DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
};
// 24 DWORDs of 4 bytes. A member left out would shift every later one under the wrong name.
static_assert(sizeof(DSCAPS) == 96);

struct DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};

// All members are four-byte aligned, so it needs no packing: 64 bytes in all.
struct DS3DBUFFER {
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    // Full cone angles in degrees; the outside angle must not be smaller than the inside one.
    DWORD dwInsideConeAngle;
    DWORD dwOutsideConeAngle;
    D3DVECTOR vConeOrientation;
    // In hundredths of a decibel, within DSBVOLUME_MIN and DSBVOLUME_MAX.
    LONG lConeOutsideVolume;
    D3DVALUE flMinDistance;
    D3DVALUE flMaxDistance;
    DWORD dwMode;
};

// The front and top vectors are directions that should stand at right angles to each other.
struct DS3DLISTENER {
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    D3DVECTOR vOrientFront;
    D3DVECTOR vOrientTop;
    D3DVALUE flDistanceFactor;
    D3DVALUE flRolloffFactor;
    D3DVALUE flDopplerFactor;
};

// ---- Status codes -------------------------------------------------------
inline constexpr HRESULT DS_OK = 0;
// A success code, since its high bit is clear: SUCCEEDED is true for it although it differs from
// DS_OK. A buffer was created, but without the requested 3D algorithm.
inline constexpr HRESULT DS_NO_VIRTUALIZATION = 0x0878000A;
// Failure codes have the high bit set and do not fit a signed 32-bit value as written, hence the
// unsigned literal and the cast. The result is negative, which is what FAILED tests.
inline constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
// The codes that begin with 0x8007 or 0x8000 are the general COM ones under a second name, this
// one being E_INVALIDARG, so a comparison with either name matches.
inline constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
inline constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046u);
inline constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
inline constexpr HRESULT DSERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
inline constexpr HRESULT DSERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x88780082u);
inline constexpr HRESULT DSERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
// The buffer's memory is gone until Restore succeeds, and Restore does not bring the samples back:
// they have to be written again.
inline constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
inline constexpr HRESULT DSERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x887800A0u);
inline constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AAu);
inline constexpr HRESULT DSERR_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT DSERR_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT DSERR_BUFFERTOOSMALL = static_cast<HRESULT>(0x887800B4u);
inline constexpr HRESULT DSERR_DS8_REQUIRED = static_cast<HRESULT>(0x887800BEu);

// ---- Buffer capabilities -------------------------------------------------
inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
inline constexpr DWORD DSBCAPS_STATIC = 0x00000002;
// Hardware and software placement exclude each other; with neither set, DirectSound chooses.
inline constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
inline constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
// The control flags must be requested when the buffer is created. Calling SetVolume, SetPan or
// SetFrequency without the matching one fails with DSERR_CONTROLUNAVAIL.
inline constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
inline constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
inline constexpr DWORD DSBCAPS_CTRLFX = 0x00000200;
inline constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
// Keeps the buffer audible while another application's window has the focus.
inline constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
inline constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
inline constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000;
inline constexpr DWORD DSBCAPS_LOCDEFER = 0x00040000;
inline constexpr DWORD DSBCAPS_TRUEPLAYPOSITION = 0x00080000;

inline constexpr DWORD DSBPLAY_LOOPING = 0x00000001;

// Status values are bits to be tested with a mask, not compared whole: a looping buffer that plays
// reports at least 1 + 4 = 5.
inline constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
inline constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
inline constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
inline constexpr DWORD DSBSTATUS_LOCHARDWARE = 0x00000008;
inline constexpr DWORD DSBSTATUS_LOCSOFTWARE = 0x00000010;
inline constexpr DWORD DSBSTATUS_TERMINATED = 0x00000020;

inline constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
// Makes Lock ignore its byte count and cover the whole buffer.
inline constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

// Cooperative levels are plain numbers, not bits to combine.
inline constexpr DWORD DSSCL_NORMAL = 1;
inline constexpr DWORD DSSCL_PRIORITY = 2;
inline constexpr DWORD DSSCL_EXCLUSIVE = 3;
inline constexpr DWORD DSSCL_WRITEPRIMARY = 4;

inline constexpr DWORD DS3DMODE_NORMAL = 0;
inline constexpr DWORD DS3DMODE_HEADRELATIVE = 1;
inline constexpr DWORD DS3DMODE_DISABLE = 2;

inline constexpr DWORD DS3D_IMMEDIATE = 0;
// Holds a 3D change back until the listener's CommitDeferredSettings, so that several changes take
// effect together.
inline constexpr DWORD DS3D_DEFERRED = 1;

// Hundredths of a decibel, and attenuation only: 0 is the sound as recorded, -600 is 6 dB down,
// about half the amplitude.
inline constexpr LONG DSBVOLUME_MIN = -10000;
inline constexpr LONG DSBVOLUME_MAX = 0;
// Also in hundredths of a decibel: a pan to one side lowers the opposite channel and does not
// raise the near one.
inline constexpr LONG DSBPAN_LEFT = -10000;
inline constexpr LONG DSBPAN_CENTER = 0;
inline constexpr LONG DSBPAN_RIGHT = 10000;
// Not a rate but a request for the one the buffer was created with; it is valid although it lies
// below DSBFREQUENCY_MIN.
inline constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
inline constexpr DWORD DSBFREQUENCY_MIN = 100;
inline constexpr DWORD DSBFREQUENCY_MAX = 200000;
inline constexpr DWORD DSBSIZE_MIN = 4;
// In bytes: 268,435,455, one short of 256 MiB.
inline constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

// Device capabilities, speaker configurations and certification answers.
inline constexpr DWORD DSCAPS_PRIMARYMONO = 0x00000001;
inline constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x00000002;
inline constexpr DWORD DSCAPS_PRIMARY8BIT = 0x00000004;
inline constexpr DWORD DSCAPS_PRIMARY16BIT = 0x00000008;
inline constexpr DWORD DSCAPS_CONTINUOUSRATE = 0x00000010;
inline constexpr DWORD DSCAPS_SECONDARYMONO = 0x00000100;
inline constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x00000200;
inline constexpr DWORD DSCAPS_SECONDARY8BIT = 0x00000400;
inline constexpr DWORD DSCAPS_SECONDARY16BIT = 0x00000800;
inline constexpr DWORD DSSPEAKER_HEADPHONE = 0x00000001;
inline constexpr DWORD DSSPEAKER_STEREO = 0x00000004;
// Zero is the positive answer, so testing the returned value as a boolean reads it the wrong way
// round.
inline constexpr DWORD DS_CERTIFIED = 0x00000000;
inline constexpr DWORD DS_UNCERTIFIED = 0x00000001;

// The smallest normal positive float, which keeps the distance factor above zero.
inline constexpr D3DVALUE DS3D_MINDISTANCEFACTOR = 1.175494351e-38f;
inline constexpr D3DVALUE DS3D_DEFAULTDISTANCEFACTOR = 1.0f;
// Zero switches off the fading with distance.
inline constexpr D3DVALUE DS3D_MINROLLOFFFACTOR = 0.0f;
inline constexpr D3DVALUE DS3D_MAXROLLOFFFACTOR = 10.0f;
inline constexpr D3DVALUE DS3D_DEFAULTROLLOFFFACTOR = 1.0f;
inline constexpr D3DVALUE DS3D_MINDOPPLERFACTOR = 0.0f;
inline constexpr D3DVALUE DS3D_MAXDOPPLERFACTOR = 10.0f;
inline constexpr D3DVALUE DS3D_DEFAULTDOPPLERFACTOR = 1.0f;
inline constexpr D3DVALUE DS3D_DEFAULTMINDISTANCE = 1.0f;
inline constexpr D3DVALUE DS3D_DEFAULTMAXDISTANCE = 1000000000.0f;
inline constexpr DWORD DS3D_MINCONEANGLE = 0;
inline constexpr DWORD DS3D_MAXCONEANGLE = 360;
// With a full circle inside the cone, direction has no effect on the volume.
inline constexpr DWORD DS3D_DEFAULTCONEANGLE = 360;
inline constexpr LONG DS3D_DEFAULTCONEOUTSIDEVOLUME = 0;

// ---- GUIDs -----------------------------------------------------------------
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDirectSound = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectSound8 = {0xC50A7E93, 0xF395, 0x4834, {0x9E, 0xF6, 0x7F, 0xA9, 0x9D, 0xE5, 0x09, 0x66}};
inline constexpr IID IID_IDirectSoundBuffer = {
    0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectSoundBuffer8 = {
    0x6825A449, 0x7524, 0x4D82, {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};
inline constexpr IID IID_IDirectSound3DBuffer = {
    0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectSound3DListener = {
    0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

// The null GUID, so a zero-initialised DSBUFFERDESC already asks for the default algorithm.
inline constexpr GUID DS3DALG_DEFAULT = GUID_NULL;
inline constexpr GUID DS3DALG_NO_VIRTUALIZATION = {
    0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
inline constexpr GUID DS3DALG_HRTF_FULL = {
    0xC2413340, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
inline constexpr GUID DS3DALG_HRTF_LIGHT = {
    0xC2413342, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};

// ---- Interfaces --------------------------------------------------------------
// Abstract classes with exactly the COM methods in order: no virtual destructor,
// no overloads, no extra virtuals.

struct IUnknown {
    // On success the caller owns a new reference and must release it.
    virtual HRESULT SF_STDCALL QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG SF_STDCALL AddRef() = 0;
    // The object destroys itself when its last reference goes, so the pointer must not be used
    // after giving up one's own. The returned count is of use for diagnostics only.
    virtual ULONG SF_STDCALL Release() = 0;
};

// Declared ahead because the two interfaces name each other: the device creates buffers, and a
// buffer's Initialize takes the device.
struct IDirectSoundBuffer;

// Calls go through the method table by position. The three IUnknown methods take slots 0 to 2, so
// CreateSoundBuffer is slot 3 and VerifyCertification slot 11; moving a declaration would silently
// call another method.
struct IDirectSound8 : IUnknown {
    virtual HRESULT SF_STDCALL CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                                 IUnknown* outer) = 0;
    virtual HRESULT SF_STDCALL GetCaps(DSCAPS* caps) = 0;
    // The duplicate shares the original's sample memory, so writing through one changes what both
    // play, while position, volume and play state are separate.
    virtual HRESULT SF_STDCALL DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
    virtual HRESULT SF_STDCALL SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT SF_STDCALL Compact() = 0;
    virtual HRESULT SF_STDCALL GetSpeakerConfig(DWORD* config) = 0;
    virtual HRESULT SF_STDCALL SetSpeakerConfig(DWORD config) = 0;
    virtual HRESULT SF_STDCALL Initialize(const GUID* device) = 0;
    virtual HRESULT SF_STDCALL VerifyCertification(DWORD* certified) = 0;
};

struct IDirectSoundBuffer : IUnknown {
    virtual HRESULT SF_STDCALL GetCaps(DSBCAPS* caps) = 0;
    virtual HRESULT SF_STDCALL GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
    virtual HRESULT SF_STDCALL GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) = 0;
    virtual HRESULT SF_STDCALL GetVolume(LONG* volume) = 0;
    virtual HRESULT SF_STDCALL GetPan(LONG* pan) = 0;
    virtual HRESULT SF_STDCALL GetFrequency(DWORD* frequency) = 0;
    virtual HRESULT SF_STDCALL GetStatus(DWORD* status) = 0;
    virtual HRESULT SF_STDCALL Initialize(IDirectSound8* device, const DSBUFFERDESC* desc) = 0;
    // The range may wrap round the end and then comes back in two parts: 300 bytes at offset 900
    // of a 1000-byte buffer give 100 bytes in the first and 200 in the second. Without a wrap the
    // second pointer is null.
    virtual HRESULT SF_STDCALL Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* audioBytes1, void** audio2,
                                    DWORD* audioBytes2, DWORD flags) = 0;
    // On a buffer that already plays this does not start over; it goes on from where it is with
    // the new flags.
    virtual HRESULT SF_STDCALL Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    // A byte offset into the buffer, not a time or a sample number.
    virtual HRESULT SF_STDCALL SetCurrentPosition(DWORD newPosition) = 0;
    virtual HRESULT SF_STDCALL SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SF_STDCALL SetVolume(LONG volume) = 0;
    virtual HRESULT SF_STDCALL SetPan(LONG pan) = 0;
    virtual HRESULT SF_STDCALL SetFrequency(DWORD frequency) = 0;
    // Leaves the play cursor where it is, so the next Play resumes there; starting over takes
    // SetCurrentPosition(0) as well.
    virtual HRESULT SF_STDCALL Stop() = 0;
    // Takes the two pointers that Lock returned, with the number of bytes written to each part.
    virtual HRESULT SF_STDCALL Unlock(void* audio1, DWORD audioBytes1, void* audio2, DWORD audioBytes2) = 0;
    virtual HRESULT SF_STDCALL Restore() = 0;
};

// Obtained by QueryInterface from a buffer created with DSBCAPS_CTRL3D. The apply argument of the
// setters is DS3D_IMMEDIATE or DS3D_DEFERRED.
struct IDirectSound3DBuffer : IUnknown {
    virtual HRESULT SF_STDCALL GetAllParameters(DS3DBUFFER* params) = 0;
    virtual HRESULT SF_STDCALL GetConeAngles(DWORD* inside, DWORD* outside) = 0;
    virtual HRESULT SF_STDCALL GetConeOrientation(D3DVECTOR* orientation) = 0;
    virtual HRESULT SF_STDCALL GetConeOutsideVolume(LONG* volume) = 0;
    virtual HRESULT SF_STDCALL GetMaxDistance(D3DVALUE* distance) = 0;
    virtual HRESULT SF_STDCALL GetMinDistance(D3DVALUE* distance) = 0;
    virtual HRESULT SF_STDCALL GetMode(DWORD* mode) = 0;
    virtual HRESULT SF_STDCALL GetPosition(D3DVECTOR* position) = 0;
    virtual HRESULT SF_STDCALL GetVelocity(D3DVECTOR* velocity) = 0;
    virtual HRESULT SF_STDCALL SetAllParameters(const DS3DBUFFER* params, DWORD apply) = 0;
    virtual HRESULT SF_STDCALL SetConeAngles(DWORD inside, DWORD outside, DWORD apply) = 0;
    virtual HRESULT SF_STDCALL SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT SF_STDCALL SetConeOutsideVolume(LONG volume, DWORD apply) = 0;
    virtual HRESULT SF_STDCALL SetMaxDistance(D3DVALUE distance, DWORD apply) = 0;
    virtual HRESULT SF_STDCALL SetMinDistance(D3DVALUE distance, DWORD apply) = 0;
    virtual HRESULT SF_STDCALL SetMode(DWORD mode, DWORD apply) = 0;
    virtual HRESULT SF_STDCALL SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    // Used for the Doppler shift alone; it does not move the sound, whose position must still be
    // set.
    virtual HRESULT SF_STDCALL SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
};

// Obtained by QueryInterface from the primary buffer created with DSBCAPS_CTRL3D; its settings
// affect every 3D buffer of the device.
struct IDirectSound3DListener : IUnknown {
    virtual HRESULT SF_STDCALL GetAllParameters(DS3DLISTENER* params) = 0;
    virtual HRESULT SF_STDCALL GetDistanceFactor(D3DVALUE* factor) = 0;
    virtual HRESULT SF_STDCALL GetDopplerFactor(D3DVALUE* factor) = 0;
    virtual HRESULT SF_STDCALL GetOrientation(D3DVECTOR* front, D3DVECTOR* top) = 0;
    virtual HRESULT SF_STDCALL GetPosition(D3DVECTOR* position) = 0;
    virtual HRESULT SF_STDCALL GetRolloffFactor(D3DVALUE* factor) = 0;
    virtual HRESULT SF_STDCALL GetVelocity(D3DVECTOR* velocity) = 0;
    virtual HRESULT SF_STDCALL SetAllParameters(const DS3DLISTENER* params, DWORD apply) = 0;
    virtual HRESULT SF_STDCALL SetDistanceFactor(D3DVALUE factor, DWORD apply) = 0;
    virtual HRESULT SF_STDCALL SetDopplerFactor(D3DVALUE factor, DWORD apply) = 0;
    virtual HRESULT SF_STDCALL SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop,
                                              D3DVALUE yTop, D3DVALUE zTop, DWORD apply) = 0;
    virtual HRESULT SF_STDCALL SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT SF_STDCALL SetRolloffFactor(D3DVALUE factor, DWORD apply) = 0;
    virtual HRESULT SF_STDCALL SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    // Applies the deferred changes of the 3D buffers as well as the listener's own.
    virtual HRESULT SF_STDCALL CommitDeferredSettings() = 0;
};
