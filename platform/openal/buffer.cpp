/*
 * Answers DirectSound's buffer calls with an OpenAL voice, which plays, and a sample store, which
 * holds the memory that callers lock and write. Create makes both; Duplicate makes a new voice
 * over the same store, so duplicates share samples but keep their own cursor, volume, pan and
 * frequency. Setters check their arguments, keep the value in a member and then push it to the
 * voice through ApplyGains or ApplyPitch. Interface methods work out their result in a lambda and
 * return it through Answer, together with the call's name and arguments. A lost device makes Lock
 * and Play fail until Restore has run.
 */
#include "platform/openal/buffer.h"

#include "platform/openal/arguments.h"
#include "platform/openal/refusal_trace.h"
#include "platform/openal/units.h"
#include "platform/openal/wave_format.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace openal {
namespace {

// How far DirectSound's write cursor runs ahead of the play cursor.
constexpr uint32_t kWriteLeadMilliseconds = 10;

DS3DBUFFER Default3DSettings()
{
    // Fields not set below, such as position and velocity, stay zero from this initialisation.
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

// Each buffer starts a cache line, so that its first line holds all a
// frame's status query and 3D moves read.
using BufferPool = BlockPool<sizeof(SoundBuffer), 256, kCacheLineBytes>;

} // namespace

// The pool's blocks fit exactly one SoundBuffer, so a request of another size, as from a derived
// class, gets null. With the nothrow form of new, a null here skips the constructor, and Create
// and Duplicate turn it into DSERR_OUTOFMEMORY.
void* SoundBuffer::operator new(size_t bytes, const std::nothrow_t&) noexcept
{
    return bytes == sizeof(SoundBuffer) ? BufferPool::Take() : nullptr;
}

// Must stay paired with the operator new above: the memory is a pool block, not a heap allocation.
void SoundBuffer::operator delete(void* memory) noexcept
{
    BufferPool::Return(memory);
}

SoundBuffer::SoundBuffer(ComPtr<DeviceCore> deviceCore, ComPtr<SampleStore> sampleStore, DWORD creationFlags)
    : flags(creationFlags), core(std::move(deviceCore)), store(std::move(sampleStore))
{
    // Read through the member, since the parameter has been moved from. Keeping the generation
    // from the start lets IsLost notice a loss even if the device has already come back by the
    // time it is asked.
    lossGeneration = core->LossGeneration();
    // Only stored here; the voice has no shape yet, and Init applies these settings once it does.
    voice.Spatial() = SpatialFrom(Default3DSettings());
}

SoundBuffer::~SoundBuffer()
{
    voice.Destroy(); // sources let go of the OpenAL buffers first
    // Null when Init could not allocate the record, which free accepts.
    std::free(formatRecord);
}

// desc.lpwfxFormat must point to the format that `format` was read from. Any failure after the
// buffer exists drops its one reference on return, so a half-made buffer never reaches the caller.
Result<ComPtr<SoundBuffer>> SoundBuffer::Create(const ComPtr<DeviceCore>& core, const DSBUFFERDESC& desc,
                                                const SampleFormat& format)
{
    // The 3D flag wins over the channel count. Without it, a six-channel format becomes
    // Multichannel, while for mono and stereo the device core chooses the shape.
    const VoiceShape shape = (desc.dwFlags & DSBCAPS_CTRL3D) ? VoiceShape::Spatial
                             : format.channels > 2           ? VoiceShape::Multichannel
                                                             : core->ShapeFor2D(format);
    Result<ComPtr<SampleStore>> store =
        ToResult(SampleStore::Create(core->Context(), &core->AlMutex(), format, desc.dwBufferBytes, shape));
    if (!store.ok()) {
        return Result<ComPtr<SoundBuffer>>::Fail(store.code());
    }
    auto buffer =
        ComPtr<SoundBuffer>::Adopt(new (std::nothrow) SoundBuffer(core, std::move(store.value()), desc.dwFlags));
    if (!buffer) {
        return Result<ComPtr<SoundBuffer>>::Fail(DSERR_OUTOFMEMORY);
    }
    const HRESULT result = buffer->Init(*desc.lpwfxFormat, shape);
    if (FAILED(result)) {
        return Result<ComPtr<SoundBuffer>>::Fail(result);
    }
    return buffer;
}

// The copied volume, pan and frequency must be in place before Init, which applies them to the new
// voice. The shape is taken from the original's voice because the shared store was created for
// that shape.
Result<ComPtr<SoundBuffer>> SoundBuffer::Duplicate(SoundBuffer& original)
{
    auto buffer =
        ComPtr<SoundBuffer>::Adopt(new (std::nothrow) SoundBuffer(original.core, original.store, original.flags));
    if (!buffer) {
        return Result<ComPtr<SoundBuffer>>::Fail(DSERR_OUTOFMEMORY);
    }
    buffer->volume = original.volume;
    buffer->pan = original.pan;
    buffer->frequency = original.frequency;
    const HRESULT result =
        buffer->Init(*reinterpret_cast<const WAVEFORMATEX*>(original.formatRecord), original.voice.Shape());
    if (FAILED(result)) {
        return Result<ComPtr<SoundBuffer>>::Fail(result);
    }
    return buffer;
}

// Completes a freshly constructed buffer. The format is copied whole, with any extra bytes after
// the WAVEFORMATEX, because GetFormat hands it back and Duplicate passes it here again. The voice
// must be created before pitch, gains and 3D settings, which are all set on it.
HRESULT SoundBuffer::Init(const WAVEFORMATEX& format, VoiceShape shape)
{
    formatBytes = static_cast<DWORD>(WaveFormatBytes(format));
    formatRecord = static_cast<uint8_t*>(std::malloc(formatBytes));
    if (!formatRecord) {
        return DSERR_OUTOFMEMORY;
    }
    std::memcpy(formatRecord, &format, formatBytes);
    HRESULT result =
        ToHresult(voice.Create(core.get(), shape, store.get(), (flags & DSBCAPS_MUTE3DATMAXDISTANCE) != 0));
    if (FAILED(result)) {
        return result;
    }
    result = ApplyPitch();
    if (SUCCEEDED(result)) {
        result = ApplyGains();
    }
    if (SUCCEEDED(result) && Is3D()) {
        // Immediate, so that a new 3D buffer has its settings from the first Play without waiting
        // for a commit of deferred ones.
        result = Set3D(Voice::kSpatialAll, DS3D_IMMEDIATE);
    }
    return result;
}

// Null for a null pointer and for a buffer of another class.
SoundBuffer* SoundBuffer::From(IDirectSoundBuffer* buffer)
{
    return dynamic_cast<SoundBuffer*>(buffer);
}

// ---- IUnknown ---------------------------------------------------------------

HRESULT SoundBuffer::QueryInterface(REFIID riid, void** object) noexcept
{
    // A refused interface leaves null in the caller's pointer. The casts matter: the two
    // interfaces are separate bases and may have different addresses in the object. IUnknown is
    // answered through the IDirectSoundBuffer base whichever interface was asked, so callers can
    // compare IUnknown pointers for identity.
    const auto answer = [&]() -> HRESULT {
        if (!object) {
            return DSERR_INVALIDPARAM;
        }
        *object = nullptr;
        // The 3D interface first: a frame asks for it once per channel.
        if (riid == IID_IDirectSound3DBuffer && Is3D()) {
            *object = static_cast<IDirectSound3DBuffer*>(this);
        } else if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
            *object = static_cast<IDirectSoundBuffer*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return DS_OK;
    };
    return Answer(answer(), "IUnknown::QueryInterface", riid, object);
}

// ---- State ------------------------------------------------------------------

bool SoundBuffer::IsLost()
{
    // A buffer is lost while the device is gone, and also when the device went and came back
    // unseen: one that recorded generation 3 is lost once the core reports 4. The flag then stays
    // set until Restore clears it.
    if (!lost && (core->IsLost() || lossGeneration != core->LossGeneration())) {
        lost = true;
    }
    return lost;
}

HRESULT SoundBuffer::ApplyGains()
{
    const float gain = GainFromMillibels(volume);
    // Pan balances the two sides of a mono or stereo buffer; a multichannel
    // buffer keeps its speakers' levels and takes the volume alone.
    if (Is3D() || voice.Shape() == VoiceShape::Multichannel) {
        return ToHresult(voice.SetGain(gain));
    }
    float left = 1.0f;
    float right = 1.0f;
    PanGains(pan, &left, &right);
    return ToHresult(voice.SetVolumeAndSides(gain, left, right));
}

HRESULT SoundBuffer::ApplyPitch()
{
    // The pitch is a ratio to the format's own rate: a 22050 Hz buffer set to 44100 plays at 2.0,
    // and DSBFREQUENCY_ORIGINAL gives 1.0.
    const DWORD rate = frequency == DSBFREQUENCY_ORIGINAL ? FormatFrequency() : frequency;
    return ToHresult(voice.SetPitch(static_cast<float>(rate) / static_cast<float>(FormatFrequency())));
}

bool SoundBuffer::FedByFeeder() const
{
    // A real-time device's feeder reads a streamed memory on its own thread.
    return voice.Shape() == VoiceShape::Streamed && !core->Offline();
}

// Records the range before Lock hands out pointers. It is passed unsplit, so offset plus bytes may
// run past the end of the store when the lock wraps. The mutex is the one the store was created
// with.
HRESULT SoundBuffer::NoteLocked(DWORD offset, DWORD bytes)
{
    if (!FedByFeeder()) {
        return DS_OK;
    }
    std::lock_guard<std::mutex> guard(core->AlMutex());
    return ToHresult(store->AddLocked(offset, bytes));
}

void SoundBuffer::NoteUnlocked(const void* audio)
{
    if (!FedByFeeder()) {
        return;
    }
    const uint8_t* base = store->Memory();
    const auto* at = static_cast<const uint8_t*>(audio);
    // A pointer outside the store is turned into the store's size below, an offset at which no
    // lock can begin because Lock refuses it.
    const bool inside = at && at >= base && at < base + store->Bytes();
    std::lock_guard<std::mutex> guard(core->AlMutex());
    store->RemoveLocked(inside ? static_cast<DWORD>(at - base) : store->Bytes());
}

// Duplicates share one store, so each reports the same bytes; adding them up would count that
// memory more than once.
size_t SoundBuffer::HeldBytes() const
{
    return store->HeldBytes();
}

// ---- IDirectSoundBuffer -------------------------------------------------------

HRESULT SoundBuffer::GetCaps(DSBCAPS* caps) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyCaps(caps, flags, store->Bytes()); };
    return Answer(answer(), "IDirectSoundBuffer::GetCaps", caps);
}

HRESULT SoundBuffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!playCursor && !writeCursor) {
            return DSERR_INVALIDPARAM;
        }
        const DWORD play = store->BytesAt(voice.OffsetFrames());
        DWORD write = play;
        if (voice.IsPlaying()) {
            const SampleFormat& format = store->Format();
            // At 44100 Hz the lead is 441 frames, or 1764 bytes in 16-bit stereo. With the play
            // cursor at 175000 in a 176400-byte buffer, the write cursor wraps round to 364.
            DWORD lead = store->BytesAt(format.rate * kWriteLeadMilliseconds / 1000);
            // Ten milliseconds can come to less than one block, for instance with coded formats,
            // so the lead is raised to a full block.
            if (lead < format.blockAlign) {
                lead = format.blockAlign;
            }
            write = static_cast<DWORD>((uint64_t(play) + lead) % store->Bytes());
            // A streamed voice has read ahead as far as its queue: a write
            // from there on is heard in this pass.
            const uint32_t unqueued = voice.UnqueuedFrame();
            // UINT32_MAX means the voice names no such frame, and the estimate above stands.
            if (unqueued != UINT32_MAX) {
                write = store->BytesAt(unqueued);
            }
        }
        if (playCursor) {
            *playCursor = play;
        }
        if (writeCursor) {
            *writeCursor = write;
        }
        return DS_OK;
    };
    return Answer(answer(), "IDirectSoundBuffer::GetCurrentPosition", playCursor, writeCursor);
}

HRESULT SoundBuffer::GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) noexcept
{
    const auto answer = [&]() -> HRESULT {
        return CopyFormat(formatRecord, formatBytes, format, sizeAllocated, sizeWritten);
    };
    return Answer(answer(), "IDirectSoundBuffer::GetFormat", format, sizeAllocated, sizeWritten);
}

HRESULT SoundBuffer::GetVolume(LONG* out) noexcept
{
    // CopyOut tests the pointer before the control, so a null `out` gives DSERR_INVALIDPARAM even
    // on a buffer without volume control. The setters test the control first.
    const auto answer = [&]() -> HRESULT { return CopyOut(out, volume, flags & DSBCAPS_CTRLVOLUME); };
    return Answer(answer(), "IDirectSoundBuffer::GetVolume", out);
}

HRESULT SoundBuffer::GetPan(LONG* out) noexcept
{
    const auto answer = [&]() -> HRESULT { return CopyOut(out, pan, flags & DSBCAPS_CTRLPAN); };
    return Answer(answer(), "IDirectSoundBuffer::GetPan", out);
}

HRESULT SoundBuffer::GetFrequency(DWORD* out) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // The caller gets a real rate in hertz, not the DSBFREQUENCY_ORIGINAL marker.
        return CopyOut(out, frequency == DSBFREQUENCY_ORIGINAL ? FormatFrequency() : frequency,
                       flags & DSBCAPS_CTRLFREQUENCY);
    };
    return Answer(answer(), "IDirectSoundBuffer::GetFrequency", out);
}

HRESULT SoundBuffer::GetStatus(DWORD* status) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!status) {
            return DSERR_INVALIDPARAM;
        }
        // A lost buffer reports the loss alone, without the playing or looping bits.
        if (IsLost()) {
            *status = DSBSTATUS_BUFFERLOST;
            return DS_OK;
        }
        *status = 0;
        if (voice.IsPlaying()) {
            *status = DSBSTATUS_PLAYING | (looping ? DSBSTATUS_LOOPING : 0);
        }
        return DS_OK;
    };
    return Answer(answer(), "IDirectSoundBuffer::GetStatus", status);
}

HRESULT SoundBuffer::Initialize(IDirectSound8* device, const DSBUFFERDESC* desc) noexcept
{
    // Create and Duplicate only hand out finished buffers, so this is refused whatever the
    // arguments.
    const auto answer = [&]() -> HRESULT { return DSERR_ALREADYINITIALIZED; };
    return Answer(answer(), "IDirectSoundBuffer::Initialize", device, desc);
}

HRESULT SoundBuffer::Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* audioBytes1, void** audio2,
                          DWORD* audioBytes2, DWORD lockFlags) noexcept
{
    // The arguments traced are the ones given: the answer works on copies.
    auto answer = [&, offset, bytes]() mutable -> HRESULT {
        // The second part is optional, but a caller that asks for its pointer must also take its
        // size.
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
            // Replaces the caller's offset, which is therefore not checked. Combined with
            // DSBLOCK_ENTIREBUFFER, the lock runs from the write cursor right round to it again.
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
            // With 1024-byte blocks, a length of 1500 becomes 2048. The sum is made in 64 bits so
            // it cannot overflow, and the result is capped at the buffer's size.
            const uint64_t rounded = (uint64_t(bytes) + format.blockAlign - 1) / format.blockAlign * format.blockAlign;
            bytes = rounded < size ? static_cast<DWORD>(rounded) : size;
        }
        // The part up to the end of the buffer. In a 1000-byte buffer, 300 bytes from offset 900
        // give 100 here and 200 at the start.
        const DWORD first = bytes < size - offset ? bytes : size - offset;
        const HRESULT noted = NoteLocked(offset, bytes);
        if (FAILED(noted)) {
            return noted;
        }
        *audio1 = store->Memory() + offset;
        *audioBytes1 = first;
        // Without `audio2` the wrapped part is not handed out; the caller sees this from a first
        // size smaller than it asked for.
        if (audio2 && bytes > first) {
            *audio2 = store->Memory();
            *audioBytes2 = bytes - first;
        }
        return DS_OK;
    };
    return Answer(answer(), "IDirectSoundBuffer::Lock", offset, bytes, audio1, audioBytes1, audio2, audioBytes2,
                  lockFlags);
}

HRESULT SoundBuffer::Play(DWORD reserved, DWORD priority, DWORD playFlags) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // A priority is accepted only for buffers made with DSBCAPS_LOCDEFER, and is not used
        // beyond this check.
        if (reserved != 0 || (priority != 0 && !(flags & DSBCAPS_LOCDEFER))) {
            return DSERR_INVALIDPARAM;
        }
        if (IsLost()) {
            return DSERR_BUFFERLOST;
        }
        looping = (playFlags & DSBPLAY_LOOPING) != 0;
        store->PrepareToPlay();
        if (voice.IsPlaying()) {
            return ToHresult(voice.SetLooping(looping)); // playing on from where it is
        }
        return ToHresult(voice.Play(looping));
    };
    return Answer(answer(), "IDirectSoundBuffer::Play", reserved, priority, playFlags);
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD newPosition) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (newPosition >= store->Bytes()) {
            return DSERR_INVALIDPARAM;
        }
        // The position need not fall on a frame. With 4-byte frames in a 10-byte buffer, position
        // 9 would give frame 2, while the last whole frame is 1.
        uint32_t frame = store->FramesAt(newPosition);
        if (frame >= store->Frames()) {
            frame = store->Frames() - 1; // inside a trailing partial frame
        }
        return ToHresult(voice.SetOffsetFrames(frame));
    };
    return Answer(answer(), "IDirectSoundBuffer::SetCurrentPosition", newPosition);
}

HRESULT SoundBuffer::SetFormat(const WAVEFORMATEX* format) noexcept
{
    // DirectSound lets only a primary buffer change its format.
    const auto answer = [&]() -> HRESULT { return DSERR_INVALIDCALL; };
    return Answer(answer(), "IDirectSoundBuffer::SetFormat", format);
}

HRESULT SoundBuffer::SetVolume(LONG newVolume) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!(flags & DSBCAPS_CTRLVOLUME)) {
            return DSERR_CONTROLUNAVAIL;
        }
        if (newVolume < DSBVOLUME_MIN || newVolume > DSBVOLUME_MAX) {
            return DSERR_INVALIDPARAM;
        }
        // Stored first because ApplyGains reads the member; a refused value leaves the old volume
        // in force.
        volume = newVolume;
        return ApplyGains();
    };
    return Answer(answer(), "IDirectSoundBuffer::SetVolume", newVolume);
}

HRESULT SoundBuffer::SetPan(LONG newPan) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!(flags & DSBCAPS_CTRLPAN)) {
            return DSERR_CONTROLUNAVAIL;
        }
        if (newPan < DSBPAN_LEFT || newPan > DSBPAN_RIGHT) {
            return DSERR_INVALIDPARAM;
        }
        // On a 3D or multichannel buffer the pan is kept for GetPan, but ApplyGains leaves it out
        // of the sound.
        pan = newPan;
        return ApplyGains();
    };
    return Answer(answer(), "IDirectSoundBuffer::SetPan", newPan);
}

HRESULT SoundBuffer::SetFrequency(DWORD newFrequency) noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!(flags & DSBCAPS_CTRLFREQUENCY)) {
            return DSERR_CONTROLUNAVAIL;
        }
        // DSBFREQUENCY_ORIGINAL lies below DSBFREQUENCY_MIN, so it has to be let through
        // separately.
        if (newFrequency != DSBFREQUENCY_ORIGINAL &&
            (newFrequency < DSBFREQUENCY_MIN || newFrequency > DSBFREQUENCY_MAX)) {
            return DSERR_INVALIDPARAM;
        }
        frequency = newFrequency;
        return ApplyPitch();
    };
    return Answer(answer(), "IDirectSoundBuffer::SetFrequency", newFrequency);
}

HRESULT SoundBuffer::Stop() noexcept
{
    // `looping` is left as it was; GetStatus reports it only while the voice plays, and the next
    // Play sets it anew.
    const auto answer = [&]() -> HRESULT { return ToHresult(voice.Pause()); };
    return Answer(answer(), "IDirectSoundBuffer::Stop");
}

HRESULT SoundBuffer::Unlock(void* audio1, DWORD audioBytes1, void* audio2, DWORD audioBytes2) noexcept
{
    const auto answer = [&]() -> HRESULT {
        // Done before the pointers are checked, so it happens even when the call is then refused.
        NoteUnlocked(audio1);
        const uint8_t* base = store->Memory();
        const uint64_t size = store->Bytes();
        // A null part is fine only with length zero. The end is computed in 64 bits, so a huge
        // length cannot wrap round and pass.
        const auto inside = [&](const void* pointer, DWORD length) {
            if (!pointer) {
                return length == 0;
            }
            const uint8_t* at = static_cast<const uint8_t*>(pointer);
            return at >= base && uint64_t(at - base) + length <= size;
        };
        // Both parts are checked before either is committed, so a bad second part leaves the first
        // uncommitted too.
        if (!inside(audio1, audioBytes1) || !inside(audio2, audioBytes2)) {
            return DSERR_INVALIDPARAM;
        }
        HRESULT result = DS_OK;
        if (audio1 && audioBytes1) {
            result =
                ToHresult(store->Commit(static_cast<DWORD>(static_cast<const uint8_t*>(audio1) - base), audioBytes1));
        }
        if (SUCCEEDED(result) && audio2 && audioBytes2) {
            result =
                ToHresult(store->Commit(static_cast<DWORD>(static_cast<const uint8_t*>(audio2) - base), audioBytes2));
        }
        return result;
    };
    return Answer(answer(), "IDirectSoundBuffer::Unlock", audio1, audioBytes1, audio2, audioBytes2);
}

HRESULT SoundBuffer::Restore() noexcept
{
    const auto answer = [&]() -> HRESULT {
        if (!IsLost()) {
            return DS_OK;
        }
        // The first buffer to be restored reconnects the device; those after it find the core
        // working and go straight to their own memory.
        if (core->IsLost() && !core->TryReconnect()) {
            return DSERR_BUFFERLOST;
        }
        // The memory comes back, its samples do not (once for all the
        // buffers that share it).
        HRESULT result = ToHresult(store->GiveBackAfterLoss(core->LossGeneration()));
        voice.Pause();
        if (SUCCEEDED(result)) {
            result = ToHresult(voice.SetOffsetFrames(0));
        }
        // `lost` is still set on this path, so the buffer stays lost and Restore can be tried
        // again.
        if (FAILED(result)) {
            return result;
        }
        looping = false;
        lost = false;
        // Without taking over the current generation, the next IsLost would find a mismatch and
        // mark the buffer lost again.
        lossGeneration = core->LossGeneration();
        return DS_OK;
    };
    return Answer(answer(), "IDirectSoundBuffer::Restore");
}

} // namespace openal
