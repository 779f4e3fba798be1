// The RIFF layout, and the one walk over its chunk headers that every reader
// of the tree makes: a chunk is a four-character id, a 32-bit little-endian
// byte count and that many bytes, padded to an even length; a RIFF or LIST
// chunk's body starts with a form type.
//
// Every count is outside input: offsets are 64-bit, so no 32-bit count can
// overflow them, and a walk reads only headers that lie wholly before its end.
#pragma once

#include "platform/system/little_endian.h"
#include "platform/system/win_types.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

inline constexpr DWORD FOURCC_RIFF = MakeFourCC('R', 'I', 'F', 'F');
inline constexpr DWORD FOURCC_LIST = MakeFourCC('L', 'I', 'S', 'T');
inline constexpr DWORD FOURCC_WAVE = MakeFourCC('W', 'A', 'V', 'E');
inline constexpr DWORD FOURCC_INFO = MakeFourCC('I', 'N', 'F', 'O');
inline constexpr DWORD FOURCC_FMT = MakeFourCC('f', 'm', 't', ' ');
inline constexpr DWORD FOURCC_FACT = MakeFourCC('f', 'a', 'c', 't');
inline constexpr DWORD FOURCC_DATA = MakeFourCC('d', 'a', 't', 'a');

inline constexpr uint64_t kRiffChunkHeaderBytes = 8;
inline constexpr uint64_t kRiffFormTypeBytes = 4;
inline constexpr uint64_t kRiffFormHeaderBytes = kRiffChunkHeaderBytes + kRiffFormTypeBytes;

// A chunk header as found at `offset`.
struct RiffChunkHeader {
    DWORD id = 0;
    DWORD size = 0;
    uint64_t offset = 0;

    uint64_t BodyOffset() const { return offset + kRiffChunkHeaderBytes; }
    // Where the chunk that follows starts: past the body and its pad byte.
    uint64_t NextOffset() const { return BodyOffset() + size + (size & 1u); }
    bool HasFormType() const { return id == FOURCC_RIFF || id == FOURCC_LIST; }
};

// The header whose 8 bytes are `bytes`, found at `offset`.
inline RiffChunkHeader DecodeRiffChunkHeader(const uint8_t* bytes, uint64_t offset)
{
    return RiffChunkHeader{GetLE32(bytes), GetLE32(bytes + 4), offset};
}

// Whether `count` bytes start with a RIFF chunk of form type `form`.
inline bool StartsRiffForm(const uint8_t* bytes, size_t count, DWORD form)
{
    return count >= kRiffFormHeaderBytes && GetLE32(bytes) == FOURCC_RIFF &&
           GetLE32(bytes + kRiffChunkHeaderBytes) == form;
}

// Walks the chunk headers from `begin` on, one after another, while a whole
// header lies before `end`. read(offset, bytes) fills the 8 header bytes at
// offset and answers false when it cannot; visit(header) answers false to
// stop the walk.
template <class Read, class Visit> void WalkRiffChunks(uint64_t begin, uint64_t end, Read&& read, Visit&& visit)
{
    for (uint64_t at = begin; at + kRiffChunkHeaderBytes <= end;) {
        uint8_t bytes[kRiffChunkHeaderBytes];
        if (!read(at, bytes)) {
            return;
        }
        const RiffChunkHeader chunk = DecodeRiffChunkHeader(bytes, at);
        if (!visit(chunk)) {
            return;
        }
        at = chunk.NextOffset();
    }
}

// The same over `size` bytes of memory; the walk ends at `end` or at the
// block's end, whichever comes first.
template <class Visit>
void WalkRiffChunks(const uint8_t* block, uint64_t size, uint64_t begin, uint64_t end, Visit&& visit)
{
    const auto read = [block](uint64_t at, uint8_t* bytes) {
        std::copy_n(block + at, kRiffChunkHeaderBytes, bytes);
        return true;
    };
    WalkRiffChunks(begin, std::min(end, size), read, visit);
}
