// A secondary sound buffer: IDirectSoundBuffer (buffer.cpp) and, for buffers
// made with DSBCAPS_CTRL3D, IDirectSound3DBuffer (buffer_3d.cpp) on one
// object with one reference count.
#pragma once

#include "platform/openal/com_object.h"
#include "platform/openal/core/device_core.h"
#include "platform/openal/outcome_codes.h"
#include "platform/system/block_pool.h"

namespace openal {

class SoundBuffer final : public ComObject<SoundBuffer, IDirectSoundBuffer, IDirectSound3DBuffer> {
public:
    // A new buffer over new memory; `desc` and `format` are already checked.
    static Result<ComPtr<SoundBuffer>> Create(const ComPtr<DeviceCore>& core, const DSBUFFERDESC& desc,
                                              const SampleFormat& format);
    // A new buffer sharing the memory of `original`.
    static Result<ComPtr<SoundBuffer>> Duplicate(SoundBuffer& original);
    // Our buffer behind a buffer interface, or null for anyone else's.
    static SoundBuffer* From(IDirectSoundBuffer* buffer);

    // Buffers come from dense blocks: a frame of many 3D buffers reads them
    // one after another.
    static void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
    static void operator delete(void* memory) noexcept;
    static void operator delete(void* memory, const std::nothrow_t&) noexcept { operator delete(memory); }

    // IUnknown (AddRef and Release: ComObject)
    HRESULT SF_STDCALL QueryInterface(REFIID riid, void** object) noexcept override;

    // IDirectSoundBuffer
    HRESULT SF_STDCALL GetCaps(DSBCAPS* caps) noexcept override;
    HRESULT SF_STDCALL GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) noexcept override;
    HRESULT SF_STDCALL GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) noexcept override;
    HRESULT SF_STDCALL GetVolume(LONG* volume) noexcept override;
    HRESULT SF_STDCALL GetPan(LONG* pan) noexcept override;
    HRESULT SF_STDCALL GetFrequency(DWORD* frequency) noexcept override;
    HRESULT SF_STDCALL GetStatus(DWORD* status) noexcept override;
    HRESULT SF_STDCALL Initialize(IDirectSound8* device, const DSBUFFERDESC* desc) noexcept override;
    HRESULT SF_STDCALL Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* audioBytes1, void** audio2,
                            DWORD* audioBytes2, DWORD flags) noexcept override;
    HRESULT SF_STDCALL Play(DWORD reserved, DWORD priority, DWORD flags) noexcept override;
    HRESULT SF_STDCALL SetCurrentPosition(DWORD newPosition) noexcept override;
    HRESULT SF_STDCALL SetFormat(const WAVEFORMATEX* format) noexcept override;
    HRESULT SF_STDCALL SetVolume(LONG volume) noexcept override;
    HRESULT SF_STDCALL SetPan(LONG pan) noexcept override;
    HRESULT SF_STDCALL SetFrequency(DWORD frequency) noexcept override;
    HRESULT SF_STDCALL Stop() noexcept override;
    HRESULT SF_STDCALL Unlock(void* audio1, DWORD audioBytes1, void* audio2, DWORD audioBytes2) noexcept override;
    HRESULT SF_STDCALL Restore() noexcept override;

    // IDirectSound3DBuffer
    HRESULT SF_STDCALL GetAllParameters(DS3DBUFFER* params) noexcept override;
    HRESULT SF_STDCALL GetConeAngles(DWORD* inside, DWORD* outside) noexcept override;
    HRESULT SF_STDCALL GetConeOrientation(D3DVECTOR* orientation) noexcept override;
    HRESULT SF_STDCALL GetConeOutsideVolume(LONG* volume) noexcept override;
    HRESULT SF_STDCALL GetMaxDistance(D3DVALUE* distance) noexcept override;
    HRESULT SF_STDCALL GetMinDistance(D3DVALUE* distance) noexcept override;
    HRESULT SF_STDCALL GetMode(DWORD* mode) noexcept override;
    HRESULT SF_STDCALL GetPosition(D3DVECTOR* position) noexcept override;
    HRESULT SF_STDCALL GetVelocity(D3DVECTOR* velocity) noexcept override;
    HRESULT SF_STDCALL SetAllParameters(const DS3DBUFFER* params, DWORD apply) noexcept override;
    HRESULT SF_STDCALL SetConeAngles(DWORD inside, DWORD outside, DWORD apply) noexcept override;
    HRESULT SF_STDCALL SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) noexcept override;
    HRESULT SF_STDCALL SetConeOutsideVolume(LONG volume, DWORD apply) noexcept override;
    HRESULT SF_STDCALL SetMaxDistance(D3DVALUE distance, DWORD apply) noexcept override;
    HRESULT SF_STDCALL SetMinDistance(D3DVALUE distance, DWORD apply) noexcept override;
    HRESULT SF_STDCALL SetMode(DWORD mode, DWORD apply) noexcept override;
    HRESULT SF_STDCALL SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) noexcept override;
    HRESULT SF_STDCALL SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) noexcept override;

    bool Is3D() const { return (flags & DSBCAPS_CTRL3D) != 0; }
    size_t HeldBytes() const;

private:
    friend ComObject; // deletes the object on its last Release

    SoundBuffer(ComPtr<DeviceCore> core, ComPtr<SampleStore> store, DWORD flags);
    ~SoundBuffer();
    HRESULT Init(const WAVEFORMATEX& format, VoiceShape shape);
    bool IsLost();
    HRESULT ApplyGains();
    HRESULT ApplyPitch();
    // Lock regions of a streamed memory handed out, and given back (the one
    // that starts at `audio`, else the oldest): the feeder reads none of them.
    bool FedByFeeder() const;
    HRESULT NoteLocked(DWORD offset, DWORD bytes);
    void NoteUnlocked(const void* audio);
    // The voice's 3D settings (held in OpenAL's terms) go to OpenAL: `fields`
    // of them now, or at the listener's commit.
    HRESULT Set3D(uint32_t fields, DWORD apply);
    static SpatialParams SpatialFrom(const DS3DBUFFER& params);
    DWORD FormatFrequency() const { return store->Format().rate; }

    // What a frame's status query and 3D moves read comes first, in the
    // object's first cache line with the interfaces' tables and the count:
    // the flags, the loss state, the device and the voice's own first fields.
    DWORD flags;
    uint32_t lossGeneration = 0;
    bool looping = false;
    bool lost = false;
    ComPtr<DeviceCore> core;
    Voice voice; // destroyed first (~SoundBuffer), before the store whose OpenAL buffers it plays
    ComPtr<SampleStore> store;
    uint8_t* formatRecord = nullptr; // the creation format, as given
    DWORD formatBytes = 0;
    LONG volume = DSBVOLUME_MAX;
    LONG pan = DSBPAN_CENTER;
    DWORD frequency = DSBFREQUENCY_ORIGINAL;

    // 3D: the voice holds the settings; only the cone's outside volume is
    // kept as given, since its gain does not turn back into it exactly.
    LONG coneOutsideVolume = DS3D_DEFAULTCONEOUTSIDEVOLUME;
};

} // namespace openal
