// Reads a RIFF WAVE image held in memory: its format record and its samples.
#pragma once

#include "platform/dsound/dsound.h"
#include "platform/system/riff_memory_stream.h"

class WaveMemoryReader {
public:
    WaveMemoryReader();
    ~WaveMemoryReader();
    WaveMemoryReader(const WaveMemoryReader&) = delete;
    WaveMemoryReader& operator=(const WaveMemoryReader&) = delete;

    HRESULT OpenInMemory(const unsigned char* image, DWORD size);
    DWORD DataSize();
    HRESULT RewindToData();
    HRESULT ReadData(BYTE* destination, DWORD count, DWORD* read);
    HRESULT ParseFormat();
    HRESULT CloseStream();

    WAVEFORMATEX* format;        // owned, 18 + cbSize bytes; null until read
    RiffMemoryStream* stream;    // null when no stream is open
    RiffChunkInfo dataChunk;     // cksize counts the sample bytes not yet read
    RiffChunkInfo riffChunk;
    DWORD dataBytes;
};
