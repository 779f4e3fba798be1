// Reads a RIFF WAVE image held in memory: its format record and its samples.
// The image is read in place and must stay unchanged while the reader may
// still read it; closing and destroying the reader do not touch it.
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
    // The data chunk's sample bytes that the image holds: its declared count,
    // cut at the image's end.
    DWORD DataSize();
    HRESULT RewindToData();
    HRESULT ReadData(BYTE* destination, DWORD count, DWORD* read);
    HRESULT ParseFormat();
    HRESULT CloseStream();
    // Sample bytes a read from the current position can deliver: the bytes
    // left in the data chunk, cut at the image's end.
    DWORD AvailableDataBytes() const;

    WAVEFORMATEX* format;     // owned, 18 + cbSize bytes; null until read
    RiffMemoryStream* stream; // null when no stream is open
    RiffChunkInfo dataChunk;  // cksize counts the sample bytes not yet read
    RiffChunkInfo riffChunk;
    DWORD dataBytes;
    // The stream `stream` points at while open: opening costs no allocation.
    RiffMemoryStream streamStorage;
};
