#include "platform/openal/buffer.h"

#include "platform/openal/arguments.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace openal {
namespace {

// How far DirectSound's write cursor runs ahead of the play cursor.
constexpr uint32_t kWriteLeadMilliseconds = 10;

// A control's getter: `value` through `out`, or DSERR_CONTROLUNAVAIL when the
// buffer was made without the control.
template <typename T> HRESULT ControlOut(T* out, DWORD flags, DWORD control, const std::type_identity_t<T>& value)
{
    if (!out) {
        return DSERR_INVALIDPARAM;
    }
    if (!(flags & control)) {
        return DSERR_CONTROLUNAVAIL;
    }
    *out = value;
    return DS_OK;
}

DS3DBUFFER Default3DSettings()
{
    DS3DBUFFER settings = {};
    settings.dwSize = sizeof(DS3DBUFFER);
    settings.dwInsideConeAngle = DS3D_DEFAULTCONEANGLE;
    settings.dwOutsideConeAngle = DS3D_DEFAULTCONEANGLE;
    settings.vConeOrientation = {0.0f, 0.0f, 1.0f};
    settings.lConeOutsideVolume = DS3D_DEFAULTCONEOUTSIDEVOLUME;
    settings.flMinDistance = DS3D_DEFAULTMINDISTANCE;
    settings.flMaxDistance = DS3D_DEFAULTMAXDISTANCE;
    settings.dwMode = DS3DMODE_NORMAL;
    return settings;
}

} // namespace

SoundBuffer::SoundBuffer(DeviceCore* deviceCore, SampleStore* sampleStore, DWORD creationFlags)
    : core(deviceCore), store(sampleStore), flags(creationFlags)
{
    core->AddRef();
    lossGeneration = core->LossGeneration();
    settings3D = Default3DSettings();
    applied3D = settings3D;
    core->Register(this);
}

SoundBuffer::~SoundBuffer()
{
    core->Unregister(this);
    voice.Destroy(); // sources let go of the OpenAL buffers first
    store->Release();
    std::free(formatRecord);
    core->Release();
}

Result<SoundBuffer*> SoundBuffer::Create(DeviceCore* core, const DSBUFFERDESC& desc, const SampleFormat& format)
{
    const VoiceShape shape = (desc.dwFlags & DSBCAPS_CTRL3D) ? VoiceShape::Spatial : core->ShapeFor2D();
    Result<SampleStore*> store = SampleStore::Create(core->Context(), format, desc.dwBufferBytes, shape);
    if (!store.ok()) {
        return Result<SoundBuffer*>::Fail(store.code());
    }
    SoundBuffer* buffer = new (std::nothrow) SoundBuffer(core, store.value(), desc.dwFlags);
    if (!buffer) {
        store.value()->Release();
        return Result<SoundBuffer*>::Fail(DSERR_OUTOFMEMORY);
    }
    const HRESULT result = buffer->Init(*desc.lpwfxFormat, shape);
    if (FAILED(result)) {
        buffer->Release();
        return Result<SoundBuffer*>::Fail(result);
    }
    return buffer;
}

Result<SoundBuffer*> SoundBuffer::Duplicate(SoundBuffer& original)
{
    original.store->AddRef();
    SoundBuffer* buffer = new (std::nothrow) SoundBuffer(original.core, original.store, original.flags);
    if (!buffer) {
        original.store->Release();
        return Result<SoundBuffer*>::Fail(DSERR_OUTOFMEMORY);
    }
    buffer->volume = original.volume;
    buffer->pan = original.pan;
    buffer->frequency = original.frequency;
    const HRESULT result =
        buffer->Init(*reinterpret_cast<const WAVEFORMATEX*>(original.formatRecord), original.voice.Shape());
    if (FAILED(result)) {
        buffer->Release();
        return Result<SoundBuffer*>::Fail(result);
    }
    return buffer;
}

HRESULT SoundBuffer::Init(const WAVEFORMATEX& format, VoiceShape shape)
{
    formatBytes = static_cast<DWORD>(WaveFormatBytes(format));
    formatRecord = static_cast<uint8_t*>(std::malloc(formatBytes));
    if (!formatRecord) {
        return DSERR_OUTOFMEMORY;
    }
    std::memcpy(formatRecord, &format, formatBytes);
    HRESULT result = voice.Create(core->Context(), shape, store);
    if (FAILED(result)) {
        return result;
    }
    result = ApplyPitch();
    if (SUCCEEDED(result)) {
        result = ApplyGains();
    }
    if (SUCCEEDED(result) && Is3D()) {
        ApplyRolloff(core->applied.rolloffFactor);
        Apply3D(kPendingAll);
        result = TakeAlError();
    }
    return result;
}

SoundBuffer* SoundBuffer::From(IDirectSoundBuffer* buffer)
{
    return dynamic_cast<SoundBuffer*>(buffer);
}

// ---- IUnknown ---------------------------------------------------------------

HRESULT SoundBuffer::QueryInterface(REFIID riid, void** object)
{
    if (!object) {
        return DSERR_INVALIDPARAM;
    }
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
        *object = static_cast<IDirectSoundBuffer*>(this);
    } else if (riid == IID_IDirectSound3DBuffer && Is3D()) {
        *object = static_cast<IDirectSound3DBuffer*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return DS_OK;
}

// ---- State ------------------------------------------------------------------

bool SoundBuffer::IsLost()
{
    if (!lost && (core->IsLost() || lossGeneration != core->LossGeneration())) {
        lost = true;
    }
    return lost;
}

void SoundBuffer::OnDeviceLost()
{
    voice.Pause();
    lost = true;
}

HRESULT SoundBuffer::ApplyGains()
{
    const float gain = GainFromMillibels(volume);
    if (Is3D()) {
        return voice.SetGain(mutedByDistance ? 0.0f : gain);
    }
    float left = 1.0f;
    float right = 1.0f;
    PanGains(pan, &left, &right);
    return voice.SetSideGains(gain * left, gain * right);
}

HRESULT SoundBuffer::ApplyPitch()
{
    const DWORD rate = frequency == DSBFREQUENCY_ORIGINAL ? FormatFrequency() : frequency;
    return voice.SetPitch(static_cast<float>(rate) / static_cast<float>(FormatFrequency()));
}

size_t SoundBuffer::HeldBytes() const
{
    return store->HeldBytes();
}

// ---- IDirectSoundBuffer -------------------------------------------------------

HRESULT SoundBuffer::GetCaps(DSBCAPS* caps)
{
    return CopyCaps(caps, flags, store->Bytes());
}

HRESULT SoundBuffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor)
{
    if (!playCursor && !writeCursor) {
        return DSERR_INVALIDPARAM;
    }
    const DWORD play = store->BytesAt(voice.OffsetFrames());
    DWORD write = play;
    if (voice.IsPlaying()) {
        const SampleFormat& format = store->Format();
        DWORD lead = store->BytesAt(format.rate * kWriteLeadMilliseconds / 1000);
        if (lead < format.blockAlign) {
            lead = format.blockAlign;
        }
        write = static_cast<DWORD>((uint64_t(play) + lead) % store->Bytes());
    }
    if (playCursor) {
        *playCursor = play;
    }
    if (writeCursor) {
        *writeCursor = write;
    }
    return DS_OK;
}

HRESULT SoundBuffer::GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten)
{
    return CopyFormat(formatRecord, formatBytes, format, sizeAllocated, sizeWritten);
}

HRESULT SoundBuffer::GetVolume(LONG* out)
{
    return ControlOut(out, flags, DSBCAPS_CTRLVOLUME, volume);
}

HRESULT SoundBuffer::GetPan(LONG* out)
{
    return ControlOut(out, flags, DSBCAPS_CTRLPAN, pan);
}

HRESULT SoundBuffer::GetFrequency(DWORD* out)
{
    return ControlOut(out, flags, DSBCAPS_CTRLFREQUENCY,
                      frequency == DSBFREQUENCY_ORIGINAL ? FormatFrequency() : frequency);
}

HRESULT SoundBuffer::GetStatus(DWORD* status)
{
    if (!status) {
        return DSERR_INVALIDPARAM;
    }
    if (IsLost()) {
        *status = DSBSTATUS_BUFFERLOST;
        return DS_OK;
    }
    *status = 0;
    if (voice.IsPlaying()) {
        *status = DSBSTATUS_PLAYING | (looping ? DSBSTATUS_LOOPING : 0);
    }
    return DS_OK;
}

HRESULT SoundBuffer::Initialize(IDirectSound8*, const DSBUFFERDESC*)
{
    return DSERR_ALREADYINITIALIZED;
}

HRESULT SoundBuffer::Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* audioBytes1, void** audio2,
                          DWORD* audioBytes2, DWORD lockFlags)
{
    if (!audio1 || !audioBytes1 || (audio2 && !audioBytes2)) {
        return DSERR_INVALIDPARAM;
    }
    *audio1 = nullptr;
    *audioBytes1 = 0;
    if (audio2) {
        *audio2 = nullptr;
        *audioBytes2 = 0;
    }
    if (IsLost()) {
        return DSERR_BUFFERLOST;
    }
    const DWORD size = store->Bytes();
    if (lockFlags & DSBLOCK_FROMWRITECURSOR) {
        GetCurrentPosition(nullptr, &offset);
    }
    if (lockFlags & DSBLOCK_ENTIREBUFFER) {
        bytes = size;
    }
    if (offset >= size || bytes == 0 || bytes > size) {
        return DSERR_INVALIDPARAM;
    }
    const SampleFormat& format = store->Format();
    if (format.IsBlockCoded()) {
        // Coded data moves in whole blocks.
        offset -= offset % format.blockAlign;
        const uint64_t rounded = (uint64_t(bytes) + format.blockAlign - 1) / format.blockAlign * format.blockAlign;
        bytes = rounded < size ? static_cast<DWORD>(rounded) : size;
    }
    const DWORD first = bytes < size - offset ? bytes : size - offset;
    *audio1 = store->Memory() + offset;
    *audioBytes1 = first;
    if (audio2 && bytes > first) {
        *audio2 = store->Memory();
        *audioBytes2 = bytes - first;
    }
    return DS_OK;
}

HRESULT SoundBuffer::Play(DWORD reserved, DWORD priority, DWORD playFlags)
{
    if (reserved != 0 || (priority != 0 && !(flags & DSBCAPS_LOCDEFER))) {
        return DSERR_INVALIDPARAM;
    }
    if (IsLost()) {
        return DSERR_BUFFERLOST;
    }
    looping = (playFlags & DSBPLAY_LOOPING) != 0;
    store->PrepareToPlay();
    if (voice.IsPlaying()) {
        return voice.SetLooping(looping); // playing on from where it is
    }
    return voice.Play(looping);
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD newPosition)
{
    if (newPosition >= store->Bytes()) {
        return DSERR_INVALIDPARAM;
    }
    uint32_t frame = store->FramesAt(newPosition);
    if (frame >= store->Frames()) {
        frame = store->Frames() - 1; // inside a trailing partial frame
    }
    return voice.SetOffsetFrames(frame);
}

HRESULT SoundBuffer::SetFormat(const WAVEFORMATEX*)
{
    return DSERR_INVALIDCALL;
}

HRESULT SoundBuffer::SetVolume(LONG newVolume)
{
    if (!(flags & DSBCAPS_CTRLVOLUME)) {
        return DSERR_CONTROLUNAVAIL;
    }
    if (newVolume < DSBVOLUME_MIN || newVolume > DSBVOLUME_MAX) {
        return DSERR_INVALIDPARAM;
    }
    volume = newVolume;
    return ApplyGains();
}

HRESULT SoundBuffer::SetPan(LONG newPan)
{
    if (!(flags & DSBCAPS_CTRLPAN)) {
        return DSERR_CONTROLUNAVAIL;
    }
    if (newPan < DSBPAN_LEFT || newPan > DSBPAN_RIGHT) {
        return DSERR_INVALIDPARAM;
    }
    pan = newPan;
    return ApplyGains();
}

HRESULT SoundBuffer::SetFrequency(DWORD newFrequency)
{
    if (!(flags & DSBCAPS_CTRLFREQUENCY)) {
        return DSERR_CONTROLUNAVAIL;
    }
    if (newFrequency != DSBFREQUENCY_ORIGINAL && (newFrequency < DSBFREQUENCY_MIN || newFrequency > DSBFREQUENCY_MAX)) {
        return DSERR_INVALIDPARAM;
    }
    frequency = newFrequency;
    return ApplyPitch();
}

HRESULT SoundBuffer::Stop()
{
    return voice.Pause();
}

HRESULT SoundBuffer::Unlock(void* audio1, DWORD audioBytes1, void* audio2, DWORD audioBytes2)
{
    const uint8_t* base = store->Memory();
    const uint64_t size = store->Bytes();
    const auto inside = [&](const void* pointer, DWORD length) {
        if (!pointer) {
            return length == 0;
        }
        const uint8_t* at = static_cast<const uint8_t*>(pointer);
        return at >= base && uint64_t(at - base) + length <= size;
    };
    if (!inside(audio1, audioBytes1) || !inside(audio2, audioBytes2)) {
        return DSERR_INVALIDPARAM;
    }
    HRESULT result = DS_OK;
    if (audio1 && audioBytes1) {
        result = store->Commit(static_cast<DWORD>(static_cast<const uint8_t*>(audio1) - base), audioBytes1);
    }
    if (SUCCEEDED(result) && audio2 && audioBytes2) {
        result = store->Commit(static_cast<DWORD>(static_cast<const uint8_t*>(audio2) - base), audioBytes2);
    }
    return result;
}

HRESULT SoundBuffer::Restore()
{
    if (!IsLost()) {
        return DS_OK;
    }
    if (core->IsLost() && !core->TryReconnect()) {
        return DSERR_BUFFERLOST;
    }
    // The memory comes back, its samples do not.
    HRESULT result = store->Zero();
    voice.Pause();
    if (SUCCEEDED(result)) {
        result = voice.SetOffsetFrames(0);
    }
    if (FAILED(result)) {
        return result;
    }
    looping = false;
    lost = false;
    lossGeneration = core->LossGeneration();
    return DS_OK;
}

} // namespace openal
