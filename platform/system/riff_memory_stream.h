// A read-only RIFF stream over a caller's memory block: the chunk walk and the
// buffered read window that the WAVE reader needs. The block is never copied.
//
// Every count in the image is outside input: chunk searches stay within both
// the parent chunk's declared end and the image's end, reads stop at the
// image's end, and offsets are computed without 32-bit overflow.
#pragma once

#include "platform/system/riff_chunks.h"
#include "platform/system/win_types.h"

// A chunk as found by a descent: id, byte count, form type (RIFF and LIST
// only) and the offset of its data.
struct RiffChunkInfo {
    DWORD ckid = 0;
    DWORD cksize = 0;
    DWORD fccType = 0;
    DWORD dwDataOffset = 0;
    DWORD dwFlags = 0;
};

// The bytes that can be read straight from the block: [next, endRead).
struct RiffReadWindow {
    const BYTE* next = nullptr;
    const BYTE* endRead = nullptr;
};

class RiffMemoryStream {
public:
    RiffMemoryStream() = default;
    RiffMemoryStream(const RiffMemoryStream&) = delete;
    RiffMemoryStream& operator=(const RiffMemoryStream&) = delete;

    // Opens over block, which must stay unchanged while the stream is open.
    // Fails only for a null block. The position starts at 0.
    bool Open(const BYTE* block, DWORD size);
    void Close();
    bool IsOpen() const { return block != nullptr; }
    DWORD Position() const { return position; }
    DWORD Size() const { return size; }

    // Reads the chunk header at the current position: id, byte count and, for
    // RIFF and LIST chunks, the form type. Stands at the chunk's data (after
    // the form type). The header must lie within parent, when given, and
    // within the image; otherwise nothing changes and the call fails.
    bool Descend(RiffChunkInfo& chunk, const RiffChunkInfo* parent);
    // From the current position, finds the first chunk whose id is chunk.ckid,
    // skipping others by their counts and pad bytes, and descends into it. The
    // search ends at parent's end (when given) or the image's end, whichever
    // comes first. On failure nothing changes.
    bool FindChunk(RiffChunkInfo& chunk, const RiffChunkInfo* parent);
    // Moves to the end of chunk, past its pad byte (a pad byte missing at the
    // very end of the image is tolerated). Fails when the end lies past the
    // image.
    bool Ascend(const RiffChunkInfo& chunk);
    // Moves to an absolute offset; fails beyond the image's end.
    bool Seek(DWORD offset);
    // Copies up to count bytes from the current position, stopping at the
    // image's end. Answers the number copied.
    DWORD Read(void* destination, DWORD count);

    // The read window: everything from the current position to the image's
    // end. Consumers move window.next forward, then hand the window back with
    // SetWindow, or call Advance to commit it and get the window that follows
    // (empty at the image's end).
    bool GetWindow(RiffReadWindow& window) const;
    bool Advance(RiffReadWindow& window);
    bool SetWindow(const RiffReadWindow& window);

private:
    uint64_t Limit(const RiffChunkInfo* parent) const;
    bool FormTypeFits(const RiffChunkHeader& header, uint64_t limit) const;
    void StandAt(const RiffChunkHeader& header, RiffChunkInfo& chunk);

    const BYTE* block = nullptr;
    DWORD size = 0;
    DWORD position = 0;
};
