#include "playback/sound.h"

#include "platform/system/file_system.h"
#include "platform/system/object_blocks.h"
#include "playback/wave_memory_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Every channel's sound, and the one-entry buffer array each channel asks
// for, one after another (larger arrays come from the heap). Blocks double
// from the first up to about 256 KiB.
constexpr size_t kSoundsInFirstBlock = 64;
constexpr size_t kArraysInFirstBlock = 512;
constinit ObjectBlocks soundBlocks{sizeof(CSound), kSoundsInFirstBlock, kLargestPoolBlockBytes / sizeof(CSound)};
// Arrays of interface pointers: sizeof a pointer is meant.
// NOLINTBEGIN(bugprone-sizeof-expression)
constinit ObjectBlocks arrayBlocks{sizeof(IDirectSoundBuffer*), kArraysInFirstBlock,
                                   kLargestPoolBlockBytes / sizeof(IDirectSoundBuffer*)};
// NOLINTEND(bugprone-sizeof-expression)

IDirectSoundBuffer** NewBufferArray(DWORD count)
{
    if (count == 1) {
        return static_cast<IDirectSoundBuffer**>(arrayBlocks.Take());
    }
    return new (std::nothrow) IDirectSoundBuffer*[count];
}

// count must be the one NewBufferArray got, as it alone tells block memory from heap memory.
void DeleteBufferArray(IDirectSoundBuffer** array, DWORD count)
{
    if (count == 1) {
        arrayBlocks.Return(array);
    } else {
        delete[] array;
    }
}
} // namespace

void* CSound::operator new(size_t bytes, const std::nothrow_t&) noexcept
{
    return soundBlocks.New(bytes);
}

// The virtual destructor passes the size of the complete object, so a larger derived one goes back
// to the heap.
void CSound::operator delete(void* memory, size_t bytes) noexcept
{
    soundBlocks.Delete(memory, bytes);
}

CSound::CSound(IDirectSoundBuffer** given, DWORD bytes, DWORD count, WaveMemoryReader* reader)
    : buffers(nullptr), bufferBytes(bytes), wave(nullptr), bufferCount(0)
{
    if (!given || count == 0) {
        return;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (!given[i]) {
            return; // every entry of a set is a buffer
        }
    }
    buffers = NewBufferArray(count);
    if (!buffers) {
        return;
    }
    for (DWORD i = 0; i < count; ++i) {
        buffers[i] = given[i];
    }
    // From here the sound owns the references and the reader; FillFromWave needs wave set.
    wave = reader;
    bufferCount = count;

    // MakeSound passes duplicates of buffer 0, which share its memory, so one fill serves the set.
    FillFromWave(buffers[0]);
    for (DWORD i = 0; i < bufferCount; ++i) {
        buffers[i]->SetCurrentPosition(0);
    }
}

CSound::~CSound()
{
    for (DWORD i = 0; buffers && i < bufferCount; ++i) {
        if (buffers[i]) {
            buffers[i]->Release();
            buffers[i] = nullptr;
        }
    }
    if (buffers) {
        DeleteBufferArray(buffers, bufferCount);
    }
    buffers = nullptr;
    delete wave;
    wave = nullptr;
}

// Answers S_FALSE when the buffer was not lost and S_OK after a restore. Both pass SUCCEEDED, so a
// caller that must refill looks at restored instead.
HRESULT CSound::RecoverLostBuffer(IDirectSoundBuffer* buffer, BOOL* restored)
{
    if (!buffer) {
        return CO_E_NOTINITIALIZED;
    }
    if (restored) {
        *restored = FALSE;
    }

    DWORD status = 0;
    HRESULT hr = buffer->GetStatus(&status);
    if (FAILED(hr)) {
        return hr;
    }
    if (!(status & DSBSTATUS_BUFFERLOST)) {
        return S_FALSE;
    }

    // DirectSound answers "still lost" until it can give the memory back. The
    // host's thread waits for a short loss; one that outlasts the bound is
    // answered as lost, and the next Play tries again.
    for (DWORD attempt = 1;; ++attempt) {
        hr = buffer->Restore();
        if (hr == DS_OK) {
            break;
        }
        if (hr != DSERR_BUFFERLOST) {
            return hr;
        }
        // Tested before the pause, so 50 attempts sleep 49 times, 490 ms in all.
        if (attempt == kRestoreAttempts) {
            return DSERR_BUFFERLOST;
        }
        sys::Sleep(kRestorePollMilliseconds);
    }
    if (restored) {
        *restored = TRUE;
    }
    return S_OK;
}

// Copies the samples from their start into the buffer and pads the rest with silence. A lost
// buffer is restored first, since it cannot be locked.
HRESULT CSound::FillFromWave(IDirectSoundBuffer* buffer)
{
    if (!buffer || !wave) {
        return CO_E_NOTINITIALIZED;
    }
    HRESULT hr = RecoverLostBuffer(buffer, nullptr);
    if (FAILED(hr)) {
        return hr;
    }

    void* locked = nullptr;
    DWORD lockedBytes = 0;
    // A lock from offset 0 over the buffer's length does not wrap, so no second region is asked
    // for.
    hr = buffer->Lock(0, bufferBytes, &locked, &lockedBytes, nullptr, nullptr, 0);
    if (FAILED(hr)) {
        return hr;
    }
    BYTE* audio = static_cast<BYTE*>(locked);

    BYTE silence =
        (wave->format && wave->format->wBitsPerSample == kEightBitsPerSample) ? kSilenceByte8Bit : kSilenceByteOther;
    wave->RewindToData();
    // A failed read leaves the bytes the image held; the rest must not play
    // whatever the memory held before.
    DWORD present = wave->AvailableDataBytes();
    // present has to be taken before the read, because ReadData lowers the chunk's count even when
    // the copy fails.
    DWORD read = 0;
    hr = wave->ReadData(audio, lockedBytes, &read);
    if (FAILED(hr)) {
        if (present < lockedBytes) {
            std::memset(audio + present, silence, lockedBytes - present);
        }
        buffer->Unlock(locked, lockedBytes, nullptr, 0);
        return hr;
    }
    // With 1000 bytes locked and 600 read, 400 bytes of silence start at offset 600.
    if (read < lockedBytes) {
        std::memset(audio + read, silence, lockedBytes - read);
    }
    buffer->Unlock(locked, lockedBytes, nullptr, 0);
    return S_OK;
}

IDirectSoundBuffer* CSound::PickIdleBuffer()
{
    if (!buffers) {
        return nullptr;
    }
    for (DWORD i = 0; i < bufferCount; ++i) {
        DWORD status = 0;
        buffers[i]->GetStatus(&status);
        if (!(status & DSBSTATUS_PLAYING)) {
            return buffers[i];
        }
    }
    // All are playing, so a random one is picked. bufferCount is at least 1 once the constructor
    // has set buffers.
    return buffers[static_cast<unsigned>(std::rand()) % bufferCount];
}

IDirectSoundBuffer* CSound::BufferAt(DWORD index)
{
    if (!buffers || index >= bufferCount) {
        return nullptr;
    }
    return buffers[index];
}

HRESULT CSound::Query3DInterface(DWORD index, IDirectSound3DBuffer** out)
{
    if (!buffers) {
        return CO_E_NOTINITIALIZED;
    }
    if (index >= bufferCount || !out) {
        return E_INVALIDARG;
    }
    *out = nullptr;
    return buffers[index]->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(out));
}

HRESULT CSound::StartPlayback(DWORD priority, DWORD flags)
{
    if (!buffers) {
        return CO_E_NOTINITIALIZED;
    }
    IDirectSoundBuffer* buffer = PickIdleBuffer();
    if (!buffer) {
        return E_FAIL;
    }

    BOOL restored = FALSE;
    HRESULT hr = RecoverLostBuffer(buffer, &restored);
    if (FAILED(hr)) {
        return hr;
    }
    // A restored buffer has lost its samples, so it must be filled before Play.
    if (restored) {
        hr = FillFromWave(buffer);
        if (FAILED(hr)) {
            return hr;
        }
        RewindAll();
    }
    return buffer->Play(0, priority, flags);
}

HRESULT CSound::StopAll()
{
    if (!buffers) {
        return CO_E_NOTINITIALIZED;
    }
    HRESULT combined = S_OK;
    for (DWORD i = 0; i < bufferCount; ++i) {
        // Failure codes have the sign bit set, so one failure makes the result negative. Codes can
        // blend: 0x80004005 with 0x80070057 gives 0x80074057, so test the result with SUCCEEDED or
        // FAILED, not against one code.
        combined |= buffers[i]->Stop();
    }
    return combined;
}

HRESULT CSound::RewindAll()
{
    if (!buffers) {
        return CO_E_NOTINITIALIZED;
    }
    HRESULT combined = S_OK;
    for (DWORD i = 0; i < bufferCount; ++i) {
        combined |= buffers[i]->SetCurrentPosition(0);
    }
    return combined;
}

BOOL CSound::AnyPlaying()
{
    if (!buffers) {
        return FALSE;
    }
    BOOL playing = FALSE;
    for (DWORD i = 0; i < bufferCount; ++i) {
        // Starting at 0 counts the buffer as stopped if GetStatus writes nothing.
        DWORD status = 0;
        buffers[i]->GetStatus(&status);
        if (status & DSBSTATUS_PLAYING) {
            playing = TRUE;
        }
    }
    return playing;
}
