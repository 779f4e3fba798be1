/*
 * Walks the chunks of a RIFF image in memory by moving one position over the caller's block.
 * Descend and FindChunk both read headers through ReadHeader and leave the position at the chunk's
 * contents; Ascend uses the chunk they filled in to step past its end. Read and the window calls
 * share that same position, so plain and windowed reading can be mixed once a window is handed
 * back. Every move keeps the position at or below the size, and the unsigned subtraction in Read
 * relies on this.
 */
#include "platform/system/riff_memory_stream.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint64_t kChunkHeaderBytes = 8;
constexpr uint64_t kFormTypeBytes = 4;

bool HasFormType(DWORD ckid)
{
    return ckid == FOURCC_RIFF || ckid == FOURCC_LIST;
}

// The pad byte that follows an odd-sized chunk.
uint64_t PaddedSize(DWORD cksize)
{
    // Widened first, so that a count of 0xFFFFFFFF becomes 0x100000000 instead of wrapping to 0
    // and sending FindChunk into the chunk's own data.
    return static_cast<uint64_t>(cksize) + (cksize & 1u);
}
} // namespace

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

// Assembles a little-endian value from single bytes, whatever the alignment or host order: 01 02
// 00 00 gives 0x201. It checks no bounds; ReadHeader does so before each call.
DWORD RiffMemoryStream::DwordAt(uint64_t at) const
{
    DWORD value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | block[at + static_cast<uint64_t>(i)];
    }
    return value;
}

// Reads a header at `at` that must end at or before limit.
bool RiffMemoryStream::ReadHeader(uint64_t at, uint64_t limit, RiffChunkInfo& chunk, uint64_t& dataStart) const
{
    if (at + kChunkHeaderBytes > limit) {
        return false;
    }
    DWORD ckid = DwordAt(at);
    DWORD cksize = DwordAt(at + 4);
    DWORD fccType = 0;
    dataStart = at + kChunkHeaderBytes;
    if (HasFormType(ckid)) {
        if (dataStart + kFormTypeBytes > limit) {
            return false;
        }
        fccType = DwordAt(dataStart);
    }
    chunk.ckid = ckid;
    chunk.cksize = cksize;
    chunk.fccType = fccType;
    // This offset is that of the form type, if there is one, because cksize counts those four
    // bytes too; offset plus cksize is therefore the chunk's end. The cast loses nothing, as
    // dataStart is within the 32-bit image size.
    chunk.dwDataOffset = static_cast<DWORD>(dataStart);
    chunk.dwFlags = 0;
    return true;
}

bool RiffMemoryStream::Descend(RiffChunkInfo& chunk, const RiffChunkInfo* parent)
{
    if (!block) {
        return false;
    }
    uint64_t limit = size;
    if (parent) {
        limit = std::min<uint64_t>(limit, static_cast<uint64_t>(parent->dwDataOffset) + parent->cksize);
    }
    // Read into a local so that a failed call leaves the caller's chunk alone.
    RiffChunkInfo found;
    uint64_t dataStart = 0;
    if (!ReadHeader(position, limit, found, dataStart)) {
        return false;
    }
    chunk = found;
    position = static_cast<DWORD>(dataStart + (HasFormType(found.ckid) ? kFormTypeBytes : 0));
    return true;
}

bool RiffMemoryStream::FindChunk(RiffChunkInfo& chunk, const RiffChunkInfo* parent)
{
    if (!block) {
        return false;
    }
    uint64_t limit = size;
    if (parent) {
        limit = std::min<uint64_t>(limit, static_cast<uint64_t>(parent->dwDataOffset) + parent->cksize);
    }
    uint64_t at = position;
    RiffChunkInfo found;
    uint64_t dataStart = 0;
    while (ReadHeader(at, limit, found, dataStart)) {
        // Only the id is compared, so a search for LIST stops at the first one, whatever its form
        // type.
        if (found.ckid == chunk.ckid) {
            chunk = found;
            position = static_cast<DWORD>(dataStart + (HasFormType(found.ckid) ? kFormTypeBytes : 0));
            return true;
        }
        // With data at 20, a count of 5 leads to 26. Each pass moves at least a header's length,
        // so even empty chunks cannot stall the loop.
        at = dataStart + PaddedSize(found.cksize);
    }
    return false;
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
    if ((chunk.cksize & 1u) && end < size) {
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
