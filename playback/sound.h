// A playable sound: DirectSound buffers holding the same samples, and the
// reader that fills them.
#pragma once

#include "platform/dsound/dsound.h"

class WaveMemoryReader;

class CSound {
public:
    // Takes over count buffer references and the reader; fills buffer 0 and
    // rewinds every buffer. May fail to allocate: check BufferAt(0).
    CSound(IDirectSoundBuffer** buffers, DWORD bufferBytes, DWORD count, WaveMemoryReader* wave);
    virtual ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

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
