/*
 * Builds a CSound from a WAVE image in memory: a reader parses it, DirectSound makes one buffer of
 * the samples' size and format, and duplicates of that buffer complete the set. MakeSound owns the
 * reader and the buffers until the CSound has taken them over, so a failure before that releases
 * what was made so far. The array allocated here is temporary and is freed on success too.
 */
#include "platform/host/sound/sound_manager.h"
#include "playback/sound.h"
#include "playback/wave_memory_reader.h"

#include <new>

namespace {
void ReleaseBuffers(IDirectSoundBuffer** buffers, DWORD count)
{
    for (DWORD i = 0; i < count; ++i) {
        if (buffers[i]) {
            buffers[i]->Release();
            buffers[i] = nullptr;
        }
    }
}
} // namespace

HRESULT SoundDevice::MakeSound(CSound** out, const unsigned char* image, DWORD size, DWORD creationFlags,
                               GUID guid3DAlgorithm, DWORD count)
{
    if (!directSound) {
        return CO_E_NOTINITIALIZED;
    }
    if (!out || count == 0) {
        return E_INVALIDARG;
    }

    IDirectSoundBuffer** buffers = new (std::nothrow) IDirectSoundBuffer*[count]();
    if (!buffers) {
        return E_OUTOFMEMORY;
    }
    WaveMemoryReader* wave = new (std::nothrow) WaveMemoryReader();
    if (!wave) {
        delete[] buffers;
        return E_OUTOFMEMORY;
    }
    // The reader's state, not this result, says whether there are samples.
    wave->OpenInMemory(image, size);
    // A nonzero size also means the format was read, as OpenInMemory sets it last; lpwfxFormat
    // below relies on that.
    if (wave->DataSize() == 0) {
        delete wave;
        delete[] buffers;
        return E_FAIL;
    }

    DSBUFFERDESC description{};
    description.dwSize = sizeof(DSBUFFERDESC);
    description.dwFlags = creationFlags;
    description.dwBufferBytes = wave->DataSize();
    description.dwReserved = 0;
    description.lpwfxFormat = wave->format;
    description.guid3DAlgorithm = guid3DAlgorithm;

    HRESULT result = S_OK;
    HRESULT hr = directSound->CreateSoundBuffer(&description, &buffers[0], nullptr);
    // A success that hands out no buffer has made none.
    if (SUCCEEDED(hr) && !buffers[0]) {
        hr = E_FAIL;
    }
    // This code is returned at the end in place of S_OK, so the caller learns of it and still gets
    // a sound if the rest succeeds.
    if (hr == DS_NO_VIRTUALIZATION) {
        result = hr;
    } else if (FAILED(hr)) {
        delete wave;
        delete[] buffers;
        return hr;
    }

    for (DWORD i = 1; i < count; ++i) {
        hr = directSound->DuplicateSoundBuffer(buffers[0], &buffers[i]);
        if (SUCCEEDED(hr) && !buffers[i]) {
            hr = E_FAIL;
        }
        if (FAILED(hr)) {
            // Only the entries before i hold buffers.
            ReleaseBuffers(buffers, i);
            delete wave;
            delete[] buffers;
            return hr;
        }
    }

    CSound* sound = new (std::nothrow) CSound(buffers, wave->DataSize(), count, wave);
    if (!sound || !sound->BufferAt(0)) {
        delete sound; // took over nothing
        ReleaseBuffers(buffers, count);
        delete wave;
        delete[] buffers;
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    *out = sound;
    // CSound has copied the pointers into its own array.
    delete[] buffers;
    return result;
}
