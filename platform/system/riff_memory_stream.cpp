#include "platform/system/riff_memory_stream.h"

#include <algorithm>
#include <cstring>

// A null image leaves a stream that is already open as it was.
bool RiffMemoryStream::Open(const BYTE* image, DWORD imageSize)
{
    if (!image) {
        return false;
    }
    block = image;
    size = imageSize;
    position = 0;
    return true;
}

void RiffMemoryStream::Close()
{
    block = nullptr;
    size = 0;
    position = 0;
}

// The search and descent end at the parent's declared end or the image's
// end, whichever comes first.
uint64_t RiffMemoryStream::Limit(const RiffChunkInfo* parent) const
{
    uint64_t limit = size;
    if (parent) {
        limit = std::min<uint64_t>(limit, static_cast<uint64_t>(parent->dwDataOffset) + parent->cksize);
    }
    return limit;
}

bool RiffMemoryStream::FormTypeFits(const RiffChunkHeader& header, uint64_t limit) const
{
    return !header.HasFormType() || header.BodyOffset() + kRiffFormTypeBytes <= limit;
}

// Fills in chunk from header and stands at its data, after the form type.
void RiffMemoryStream::StandAt(const RiffChunkHeader& header, RiffChunkInfo& chunk)
{
    chunk.ckid = header.id;
    chunk.cksize = header.size;
    chunk.fccType = header.HasFormType() ? GetLE32(block + header.BodyOffset()) : 0;
    chunk.dwDataOffset = static_cast<DWORD>(header.BodyOffset());
    chunk.dwFlags = 0;
    position = static_cast<DWORD>(header.BodyOffset() + (header.HasFormType() ? kRiffFormTypeBytes : 0));
}

bool RiffMemoryStream::Descend(RiffChunkInfo& chunk, const RiffChunkInfo* parent)
{
    if (!block) {
        return false;
    }
    const uint64_t limit = Limit(parent);
    bool found = false;
    WalkRiffChunks(block, size, position, limit, [&](const RiffChunkHeader& header) {
        found = FormTypeFits(header, limit);
        if (found) {
            StandAt(header, chunk);
        }
        return false; // the header at the position only
    });
    return found;
}

bool RiffMemoryStream::FindChunk(RiffChunkInfo& chunk, const RiffChunkInfo* parent)
{
    if (!block) {
        return false;
    }
    const uint64_t limit = Limit(parent);
    bool found = false;
    WalkRiffChunks(block, size, position, limit, [&](const RiffChunkHeader& header) {
        if (!FormTypeFits(header, limit)) {
            return false; // a form type cut off ends the search
        }
        if (header.id != chunk.ckid) {
            return true;
        }
        StandAt(header, chunk);
        found = true;
        return false;
    });
    return found;
}

bool RiffMemoryStream::Ascend(const RiffChunkInfo& chunk)
{
    if (!block) {
        return false;
    }
    uint64_t end = static_cast<uint64_t>(chunk.dwDataOffset) + chunk.cksize;
    if (end > size) {
        return false;
    }
    if ((chunk.cksize & 1u) && end < size) { // the pad byte
        ++end;
    }
    position = static_cast<DWORD>(end);
    return true;
}

bool RiffMemoryStream::Seek(DWORD offset)
{
    // An offset equal to the size is allowed; reads there return 0.
    if (!block || offset > size) {
        return false;
    }
    position = offset;
    return true;
}

DWORD RiffMemoryStream::Read(void* destination, DWORD count)
{
    if (!block || !destination) {
        return 0;
    }
    DWORD available = size - position;
    DWORD copied = std::min(count, available);
    if (copied) {
        std::memcpy(destination, block + position, copied);
    }
    position += copied;
    return copied;
}

bool RiffMemoryStream::GetWindow(RiffReadWindow& window) const
{
    if (!block) {
        return false;
    }
    window.next = block + position;
    window.endRead = block + size;
    return true;
}

bool RiffMemoryStream::Advance(RiffReadWindow& window)
{
    // If the window is refused, both it and the position stay unchanged.
    if (!SetWindow(window)) {
        return false;
    }
    return GetWindow(window);
}

bool RiffMemoryStream::SetWindow(const RiffReadWindow& window)
{
    // Compared as addresses: a foreign pointer must not pass.
    auto next = reinterpret_cast<uintptr_t>(window.next);
    auto start = reinterpret_cast<uintptr_t>(block);
    // The end of the block itself is accepted, as a fully consumed window points there. endRead is
    // not looked at.
    if (!block || next < start || next - start > size) {
        return false;
    }
    position = static_cast<DWORD>(window.next - block);
    return true;
}
