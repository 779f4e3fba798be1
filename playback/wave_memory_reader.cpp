/*
 * Turns a RIFF WAVE image in memory into an owned format record and a run of sample bytes.
 * OpenInMemory parses the format before it looks for the samples, because RewindToData searches
 * inside the riffChunk that ParseFormat fills. ReadData then draws down dataChunk.cksize as it
 * copies, and another RewindToData finds the chunk again and restores the full count. The stream
 * pointer doubles as the open flag: while it is null, parsing, rewinding and reading fail at once.
 */
#include "playback/wave_memory_reader.h"

#include "platform/system/wave_header.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// wFormatTag to wBitsPerSample: the part of a format chunk every WAVE has.
constexpr DWORD kFormatBaseBytes = kWaveFormatBaseBytes;
constexpr DWORD kExtraSizeBytes = kWaveFormatExtraSizeBytes;

void FreeFormat(WAVEFORMATEX*& format)
{
    // The record was allocated as a BYTE array in NewFormat, so it must be deleted as one.
    delete[] reinterpret_cast<BYTE*>(format);
    format = nullptr;
}

// A record of 18 + extra bytes holding base, cbSize = extra.
WAVEFORMATEX* NewFormat(const BYTE (&base)[kFormatBaseBytes], WORD extra)
{
    BYTE* record = new (std::nothrow) BYTE[sizeof(WAVEFORMATEX) + extra];
    if (!record) {
        return nullptr;
    }
    // The 16 copied bytes stop just short of cbSize, which holds garbage until it is set below.
    std::memcpy(record, base, kFormatBaseBytes);
    auto* format = reinterpret_cast<WAVEFORMATEX*>(record);
    format->cbSize = extra;
    return format;
}
} // namespace

WaveMemoryReader::WaveMemoryReader() : format(nullptr), stream(nullptr), dataChunk(), riffChunk(), dataBytes(0) {}

WaveMemoryReader::~WaveMemoryReader()
{
    CloseStream();
    FreeFormat(format);
}

HRESULT WaveMemoryReader::OpenInMemory(const unsigned char* image, DWORD size)
{
    if (streamStorage.Open(image, size)) {
        stream = &streamStorage;
    }
    // On a new reader a failed Open leaves stream null, and ParseFormat turns that into E_FAIL.
    HRESULT hr = ParseFormat();
    if (FAILED(hr)) {
        CloseStream();
        return hr;
    }
    hr = RewindToData();
    // The sample bytes the image holds: a data chunk may declare more than
    // there is, and a sound is only as long as its samples.
    if (SUCCEEDED(hr)) {
        // Taken right after the rewind, while cksize is still whole: a chunk declaring 1000 bytes
        // with 600 left in the image gives 600. Later reads shrink cksize but not this value.
        dataBytes = AvailableDataBytes();
    }
    return hr;
}

DWORD WaveMemoryReader::DataSize()
{
    return dataBytes;
}

HRESULT WaveMemoryReader::ParseFormat()
{
    // Freed first, so a parse that fails leaves format null and not the record of an earlier
    // image.
    FreeFormat(format);
    if (!stream) {
        return E_FAIL;
    }
    if (!stream->Descend(riffChunk, nullptr) || riffChunk.ckid != FOURCC_RIFF || riffChunk.fccType != FOURCC_WAVE) {
        return E_FAIL;
    }

    RiffChunkInfo formatChunk;
    formatChunk.ckid = FOURCC_FMT;
    if (!stream->FindChunk(formatChunk, &riffChunk)) {
        return E_FAIL;
    }
    if (formatChunk.cksize < kFormatBaseBytes) {
        return E_FAIL;
    }
    BYTE base[kFormatBaseBytes];
    if (stream->Read(base, kFormatBaseBytes) != kFormatBaseBytes) {
        return E_FAIL;
    }

    WAVEFORMATEX* record = nullptr;
    WORD formatTag = static_cast<WORD>(base[0] | (base[1] << 8));
    if (formatTag == WAVE_FORMAT_PCM) {
        // Whatever a PCM chunk holds after its first 16 bytes is ignored.
        record = NewFormat(base, 0);
        if (!record) {
            return E_FAIL;
        }
    } else {
        // The extra size and bytes follow straight on, even past the chunk's count.
        BYTE extraSize[kExtraSizeBytes];
        if (stream->Read(extraSize, kExtraSizeBytes) != kExtraSizeBytes) {
            return E_FAIL;
        }
        // Little-endian: the bytes 0x16 0x00 give 22, and the record then takes 18 + 22 = 40
        // bytes.
        WORD extra = static_cast<WORD>(extraSize[0] | (extraSize[1] << 8));
        record = NewFormat(base, extra);
        if (!record) {
            return E_FAIL;
        }
        if (stream->Read(reinterpret_cast<BYTE*>(record) + sizeof(WAVEFORMATEX), extra) != extra) {
            FreeFormat(record);
            return E_FAIL;
        }
    }
    if (!stream->Ascend(formatChunk)) {
        FreeFormat(record);
        return E_FAIL;
    }
    // The record becomes visible only once it is complete and the chunk has been left; until then
    // each failure path frees it.
    format = record;
    return S_OK;
}

HRESULT WaveMemoryReader::RewindToData()
{
    if (!stream) {
        return CO_E_NOTINITIALIZED;
    }
    // The first sub-chunk follows the form type.
    uint64_t firstSubChunk = static_cast<uint64_t>(riffChunk.dwDataOffset) + sizeof(DWORD);
    // The sum is made in 64 bits, since an offset near the top of a DWORD would wrap round to a
    // small one and pass the size check.
    if (firstSubChunk > stream->Size() || !stream->Seek(static_cast<DWORD>(firstSubChunk))) {
        return E_FAIL;
    }
    RiffChunkInfo found;
    found.ckid = FOURCC_DATA;
    if (!stream->FindChunk(found, &riffChunk)) {
        return E_FAIL;
    }
    dataChunk = found;
    return S_OK;
}

HRESULT WaveMemoryReader::ReadData(BYTE* destination, DWORD count, DWORD* read)
{
    if (!stream) {
        return CO_E_NOTINITIALIZED;
    }
    if (!destination || !read) {
        return E_INVALIDARG;
    }
    *read = 0;

    RiffReadWindow window;
    if (!stream->GetWindow(window)) {
        return E_FAIL;
    }
    // Asking for 100 bytes with 30 left reads 30 and succeeds; with none left it succeeds with
    // *read at 0.
    DWORD wanted = std::min(count, dataChunk.cksize);
    dataChunk.cksize -= wanted;
    DWORD copied = 0;
    while (copied < wanted) {
        if (window.next == window.endRead) {
            if (!stream->Advance(window)) {
                return E_FAIL;
            }
            if (window.next == window.endRead) {
                return E_FAIL; // the image ends inside the data chunk
            }
        }
        DWORD step = static_cast<DWORD>(std::min<uint64_t>(wanted - copied, window.endRead - window.next));
        std::memcpy(destination + copied, window.next, step);
        window.next += step;
        copied += step;
    }
    // The loop moved next only in the local window, so the stream has to be told where the
    // following read starts.
    if (!stream->SetWindow(window)) {
        return E_FAIL;
    }
    *read = wanted;
    return S_OK;
}

DWORD WaveMemoryReader::AvailableDataBytes() const
{
    if (!stream) {
        return 0;
    }
    return std::min(dataChunk.cksize, stream->Size() - stream->Position());
}

HRESULT WaveMemoryReader::CloseStream()
{
    if (stream) {
        stream->Close();
    }
    stream = nullptr;
    return S_OK;
}
