// A playable sound: DirectSound buffers holding the same samples, and the
// reader that fills them.
#pragma once

#include "platform/dsound/dsound.h"

#include <cstddef>
#include <new>

class WaveMemoryReader;

// Pause between two attempts to restore a lost buffer.
inline constexpr DWORD kRestorePollMilliseconds = 10;
// Restore attempts before a buffer still lost is answered as lost: about half
// a second of 10 ms pauses, longer than a device takes to come back after a
// reset or a change of its format, and short enough that a host's frame
// thread never stalls for longer than that in one call.
inline constexpr DWORD kRestoreAttempts = 50;
// What fills the part of a buffer the samples do not cover: unsigned 8-bit
// samples are silent at their midpoint, signed and float ones at 0.
inline constexpr BYTE kSilenceByte8Bit = 0x80;
inline constexpr BYTE kSilenceByteOther = 0x00;
inline constexpr WORD kEightBitsPerSample = 8;

class CSound {
public:
    // Takes over count buffer references and the reader; fills buffer 0 and
    // rewinds every buffer. If its own array cannot be allocated, or an entry
    // is null, it takes over nothing and BufferAt(0) is null: the caller keeps
    // the references and the reader.
    CSound(IDirectSoundBuffer** buffers, DWORD bufferBytes, DWORD count, WaveMemoryReader* wave);
    virtual ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // Sounds come from dense blocks in the order they are made (see
    // platform/system/object_blocks.h); a larger derived object from the heap.
    static void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
    static void operator delete(void* memory, size_t bytes) noexcept;
    static void operator delete(void* memory, const std::nothrow_t&) noexcept
    {
        operator delete(memory, sizeof(CSound));
    }

    HRESULT RecoverLostBuffer(IDirectSoundBuffer* buffer, BOOL* restored);
    HRESULT FillFromWave(IDirectSoundBuffer* buffer);
    IDirectSoundBuffer* PickIdleBuffer();
    IDirectSoundBuffer* BufferAt(DWORD index);
    HRESULT Query3DInterface(DWORD index, IDirectSound3DBuffer** out);
    HRESULT StartPlayback(DWORD priority, DWORD flags);
    HRESULT StopAll();
    HRESULT RewindAll();
    BOOL AnyPlaying();

    IDirectSoundBuffer** buffers;
    DWORD bufferBytes;
    WaveMemoryReader* wave;
    DWORD bufferCount;
};
