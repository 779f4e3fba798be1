// IDirectSound8: checks the caller's descriptions and makes buffers.
#include "platform/openal/device.h"

#include "platform/openal/buffer.h"
#include "platform/openal/listener.h"
#include "platform/openal/refusal_trace.h"
#include "platform/openal/wave_format.h"

#include <cstddef>
#include <new>
#include <utility>

namespace openal {
namespace {

// The description without its 3D algorithm, as older callers send it.
constexpr DWORD kDescriptionWithoutAlgorithm = offsetof(DSBUFFERDESC, guid3DAlgorithm);

// A flag bit outside this set makes CreateSoundBuffer refuse the whole description. Being listed
// here only gets a flag past that first check: DSBCAPS_LOCHARDWARE is known, yet a secondary
// buffer that asks for it is still turned down later.
constexpr DWORD kKnownFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_STATIC | DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE |
                              DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                              DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLFX | DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS |
                              DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_LOCDEFER |
                              DSBCAPS_TRUEPLAYPOSITION;
// What a primary buffer may ask for.
constexpr DWORD kPrimaryFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                                DSBCAPS_LOCSOFTWARE | DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS;

// Consulted for 3D buffers only, so whatever GUID a 2D description carries is ignored.
bool IsKnownAlgorithm(const GUID& algorithm)
{
    return algorithm == DS3DALG_DEFAULT || algorithm == DS3DALG_NO_VIRTUALIZATION || algorithm == DS3DALG_HRTF_FULL ||
           algorithm == DS3DALG_HRTF_LIGHT;
}

// Both HRTF grades count alike, because the device's rendering is simply on or off.
// CreateSoundBuffer uses this to choose its success code.
bool AsksForHrtf(const GUID& algorithm)
{
    return algorithm == DS3DALG_HRTF_FULL || algorithm == DS3DALG_HRTF_LIGHT;
}

} // namespace

DirectSoundDevice::DirectSoundDevice(ComPtr<DeviceCore> deviceCore) : core(std::move(deviceCore)) {}

// The primary buffer has its own reference count and can outlive the device. It holds the address
// of the `primary` member and clears it when it dies, so it has to be told to drop that address
// before the member's memory goes.
DirectSoundDevice::~DirectSoundDevice()
{
    if (primary) {
        primary->ForgetHolder();
    }
}

// The nothrow new gives null instead of throwing, which lets a failed allocation travel back as
// DSERR_OUTOFMEMORY.
Result<ComPtr<DirectSoundDevice>> DirectSoundDevice::Create(ComPtr<DeviceCore> core)
{
    auto device = ComPtr<DirectSoundDevice>::Adopt(new (std::nothrow) DirectSoundDevice(std::move(core)));
    if (!device) {
        return Result<ComPtr<DirectSoundDevice>>::Fail(DSERR_OUTOFMEMORY);
    }
    return device;
}

HRESULT DirectSoundDevice::QueryInterface(REFIID riid, void** object) noexcept
{
    // The checks sit in a lambda so that every early return still passes through the one Answer
    // call below, together with the method's name and arguments. The other interface methods are
    // built the same way.
    const auto answer = [&]() -> HRESULT {
        if (!object) {
            return DSERR_INVALIDPARAM;
        }
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDirectSound && riid != IID_IDirectSound8) {
            return E_NOINTERFACE;
        }
        *object = static_cast<IDirectSound8*>(this);
        // The pointer handed out carries its own reference, which the caller must Release.
        AddRef();
        return DS_OK;
    };
    return Answer(answer(), "IUnknown::QueryInterface", riid, object);
}

HRESULT DirectSoundDevice::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                             IUnknown* outer) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!buffer) {
            return DSERR_INVALIDPARAM;
        }
        *buffer = nullptr;
        if (outer) {
            return DSERR_NOAGGREGATION;
        }
        // Two sizes are accepted: the full structure, and the shorter one that ends where
        // guid3DAlgorithm would begin. Any other size means the fields can't be relied on to lie
        // where they are read.
        if (!desc || (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != kDescriptionWithoutAlgorithm)) {
            return DSERR_INVALIDPARAM;
        }
        const DWORD flags = desc->dwFlags;
        if (flags & ~kKnownFlags) {
            return DSERR_INVALIDPARAM;
        }
        // A primary buffer has neither size nor format of its own, so both must be left empty.
        // This branch comes before the secondary checks, which would refuse exactly such a
        // description.
        if (flags & DSBCAPS_PRIMARYBUFFER) {
            if ((flags & ~kPrimaryFlags) || desc->dwBufferBytes != 0 || desc->lpwfxFormat) {
                return DSERR_INVALIDPARAM;
            }
            // The address of `primary` is passed, not its value: a new primary buffer writes
            // itself there, and a later request finds it and shares it.
            Result<ComPtr<PrimaryBuffer>> obtained = PrimaryBuffer::Obtain(core, &primary, flags);
            if (!obtained.ok()) {
                return obtained.code();
            }
            *buffer = obtained.value().detach();
            return DS_OK;
        }

        const bool spatial = (flags & DSBCAPS_CTRL3D) != 0;
        // Panning and 3D placement exclude each other on a secondary buffer. Asking for both
        // hardware and software is a contradiction and gives DSERR_INVALIDPARAM here; hardware
        // alone reaches the next check and gives DSERR_INVALIDCALL.
        if ((spatial && (flags & DSBCAPS_CTRLPAN)) ||
            ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE)) || !desc->lpwfxFormat ||
            desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) {
            return DSERR_INVALIDPARAM;
        }
        if (flags & DSBCAPS_LOCHARDWARE) {
            return DSERR_INVALIDCALL; // all mixing is in software
        }
        // With the short description guid3DAlgorithm lies past the end of the caller's structure,
        // so it must not be read; the default stands in for it.
        const GUID algorithm = desc->dwSize == sizeof(DSBUFFERDESC) ? desc->guid3DAlgorithm : DS3DALG_DEFAULT;
        if (spatial && !IsKnownAlgorithm(algorithm)) {
            return DSERR_INVALIDPARAM;
        }
        const ParsedWaveFormat format = ParseWaveFormat(*desc->lpwfxFormat, spatial);
        if (!format.ok()) {
            return format.code();
        }
        // From here on the call can succeed with DS_NO_VIRTUALIZATION as well as DS_OK. It is a
        // success code and the buffer is made, so callers should test with SUCCEEDED rather than
        // compare with DS_OK.
        Result<ComPtr<SoundBuffer>> made = SoundBuffer::Create(core, *desc, format.value());
        if (!made.ok()) {
            return made.code();
        }
        *buffer = made.value().detach();
        // Head-related rendering is the device's; a buffer cannot have it alone.
        return spatial && AsksForHrtf(algorithm) && !core->HrtfEnabled() ? DS_NO_VIRTUALIZATION : DS_OK;
    };
    return Answer(answer(), "IDirectSound8::CreateSoundBuffer", desc, buffer, outer);
}

HRESULT DirectSoundDevice::GetCaps(DSCAPS* caps) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!caps || caps->dwSize != sizeof(DSCAPS)) {
            return DSERR_INVALIDPARAM;
        }
        *caps = {};
        // The clearing above also wiped the caller's dwSize, so it is set again. Fields not
        // assigned below stay zero.
        caps->dwSize = sizeof(DSCAPS);
        caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                        DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                        DSCAPS_SECONDARY16BIT;
        caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
        caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
        // One, in keeping with PrimaryBuffer::Obtain, which shares the existing primary buffer
        // instead of making a second.
        caps->dwPrimaryBuffers = 1;
        return DS_OK;
    };
    return Answer(answer(), "IDirectSound8::GetCaps", caps);
}

HRESULT DirectSoundDevice::DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!original || !duplicate) {
            return DSERR_INVALIDPARAM;
        }
        *duplicate = nullptr;
        SoundBuffer* source = SoundBuffer::From(original);
        if (!source) {
            return DSERR_INVALIDCALL; // a primary buffer, or not one of ours
        }
        Result<ComPtr<SoundBuffer>> made = SoundBuffer::Duplicate(*source);
        if (!made.ok()) {
            return made.code();
        }
        *duplicate = made.value().detach();
        return DS_OK;
    };
    return Answer(answer(), "IDirectSound8::DuplicateSoundBuffer", original, duplicate);
}

HRESULT DirectSoundDevice::SetCooperativeLevel(HWND window, DWORD level) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // The level is checked for range but not kept, so a higher one unlocks nothing: even after
        // DSSCL_WRITEPRIMARY, the primary buffer's Lock answers DSERR_PRIOLEVELNEEDED.
        return level >= DSSCL_NORMAL && level <= DSSCL_WRITEPRIMARY ? DS_OK : DSERR_INVALIDPARAM;
    };
    return Answer(answer(), "IDirectSound8::SetCooperativeLevel", window, level);
}

HRESULT DirectSoundDevice::Compact() noexcept
{
    const auto answer = [&]() -> HRESULT { return DS_OK; };
    return Answer(answer(), "IDirectSound8::Compact");
}

HRESULT DirectSoundDevice::GetSpeakerConfig(DWORD* config) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!config) {
            return DSERR_INVALIDPARAM;
        }
        *config = core->HrtfEnabled() ? DSSPEAKER_HEADPHONE : DSSPEAKER_STEREO;
        return DS_OK;
    };
    return Answer(answer(), "IDirectSound8::GetSpeakerConfig", config);
}

HRESULT DirectSoundDevice::SetSpeakerConfig(DWORD config) noexcept
{
    // Any value is accepted and dropped. GetSpeakerConfig goes on answering from the device's HRTF
    // state, so a caller may not read back what it set.
    const auto answer = [&]() -> HRESULT { return DS_OK; };
    return Answer(answer(), "IDirectSound8::SetSpeakerConfig", config);
}

HRESULT DirectSoundDevice::Initialize(const GUID* device) noexcept
{
    // Create hands out a device that already has its core, so there is nothing left to initialize.
    const auto answer = [&]() -> HRESULT { return DSERR_ALREADYINITIALIZED; };
    return Answer(answer(), "IDirectSound8::Initialize", device);
}

HRESULT DirectSoundDevice::VerifyCertification(DWORD* certified) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!certified) {
            return DSERR_INVALIDPARAM;
        }
        *certified = DS_UNCERTIFIED;
        return DS_OK;
    };
    return Answer(answer(), "IDirectSound8::VerifyCertification", certified);
}

} // namespace openal
