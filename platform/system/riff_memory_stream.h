// A read-only RIFF stream over a caller's memory block: the chunk walk and the
// buffered read window that the WAVE reader needs. The block is never copied.
#pragma once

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

class RiffMemoryStream;
