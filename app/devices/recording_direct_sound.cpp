/*
 * Wraps a DirectSound device so that each secondary buffer request is kept with its result,
 * whether it succeeded or not. CreateSoundBuffer writes the record, and Format later reads the
 * stored bytes back as a wave format.
 */
#include "app/devices/recording_direct_sound.h"

#include "platform/openal/wave_format.h"

namespace soundfile {

HRESULT RecordingDirectSound::QueryInterface(const IID& iid, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    // Answers with this wrapper, so that buffers created through the returned pointer are still
    // recorded. AddRef goes to the wrapped device's count, so releasing the pointer never deletes
    // the wrapper. Other interfaces come straight from the device.
    if (iid == IID_IUnknown || iid == IID_IDirectSound8) {
        AddRef();
        *object = static_cast<IDirectSound8*>(this);
        return S_OK;
    }
    return device->QueryInterface(iid, object);
}

HRESULT RecordingDirectSound::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer)
{
    // A stand-in's buffer is judged with the real size where that size
    // alone refuses it, and made of the stand-in's size otherwise.
    DSBUFFERDESC real{};
    const bool standIn = desc && standInBytes > 0 && desc->dwBufferBytes == standInBytes;
    if (standIn && realBytes > DSBSIZE_MAX) {
        real = *desc;
        real.dwBufferBytes = realBytes;
    }
    // `real` has a nonzero size only when it was filled in above, so the size also tells which
    // description to pass.
    const HRESULT result = device->CreateSoundBuffer(real.dwBufferBytes ? &real : desc, buffer, outer);
    // A primary buffer leaves the previous record in place.
    if (!desc || (desc->dwFlags & DSBCAPS_PRIMARYBUFFER)) {
        return result;
    }
    BufferRequest request;
    request.flags = desc->dwFlags;
    request.bufferBytes = standIn ? realBytes : desc->dwBufferBytes;
    // The older, shorter description ends before guid3DAlgorithm, so the field is read only when
    // dwSize covers it.
    request.algorithm = desc->dwSize == sizeof(DSBUFFERDESC) ? desc->guid3DAlgorithm : DS3DALG_DEFAULT;
    if (desc->lpwfxFormat) {
        // The reason for a refusal may read the extension (a channel mask, say).
        const auto* record = reinterpret_cast<const unsigned char*>(desc->lpwfxFormat);
        request.formatRecord.assign(record, record + openal::WaveFormatBytes(*desc->lpwfxFormat));
    }
    request.result = result;
    lastRequest = request;
    return result;
}

const WAVEFORMATEX& BufferRequest::Format() const
{
    static const WAVEFORMATEX kNone{};
    if (formatRecord.size() < sizeof(WAVEFORMATEX)) {
        return kNone;
    }
    // The reference points into formatRecord and lasts only until that vector changes or is
    // destroyed.
    return *reinterpret_cast<const WAVEFORMATEX*>(formatRecord.data());
}

std::string AlgorithmName(const GUID& algorithm)
{
    if (algorithm == DS3DALG_NO_VIRTUALIZATION) {
        return "no virtualization";
    }
    if (algorithm == DS3DALG_HRTF_LIGHT) {
        return "light HRTF";
    }
    if (algorithm == DS3DALG_HRTF_FULL) {
        return "full HRTF";
    }
    return "the default algorithm";
}

} // namespace soundfile
