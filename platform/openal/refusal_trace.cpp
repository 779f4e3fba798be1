/*
 * Builds one line of text about a refused call and prints it to standard error. Answer makes a
 * TraceLine on the stack, passes the arguments through AddValue in order, and calls Write last.
 * Each Add first calls Next for the separator and then Append, which does all the writing into the
 * fixed buffer and keeps `length` at its end. A line that grows too long is cut, not reallocated.
 */
#include "platform/openal/refusal_trace.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace openal {

bool RefusalTraceOn() noexcept
{
    // Read at each refusal, which is rare: a trace can be turned on late.
    const char* value = std::getenv("SOUNDFILE_DSOUND_TRACE");
    // getenv gives null for an unset variable, hence the test before strcmp. Only the exact text
    // "1" counts; "true" or "01" leaves the trace off.
    return value && std::strcmp(value, "1") == 0;
}

void TraceLine::Append(const char* format, ...) noexcept
{
    // One byte is kept for the terminator, so the line is full at 511 characters and later pieces
    // are dropped.
    if (length >= sizeof(text) - 1) {
        return;
    }
    va_list list;
    va_start(list, format);
    const int written = std::vsnprintf(text + length, sizeof(text) - length, format, list);
    va_end(list);
    // vsnprintf returns the length it wanted, not what fitted. At length 500, a 40-character piece
    // stores 11 characters but returns 40; the clamp brings 540 back to 511, so the next size
    // computation cannot wrap. A negative result leaves `length` unchanged.
    if (written > 0) {
        length += static_cast<size_t>(written);
        if (length > sizeof(text) - 1) {
            length = sizeof(text) - 1;
        }
    }
}

void TraceLine::Next() noexcept
{
    // The count goes up even for the first argument, which gets no comma before it.
    if (count++ > 0) {
        Append(", ");
    }
}

// AddValue comes here only with "true" or "false"; a char pointer given to it is printed as an
// address, so its text is not read.
void TraceLine::Add(const char* value) noexcept
{
    Next();
    Append("%s", value);
}

void TraceLine::Add(long long value) noexcept
{
    Next();
    Append("%lld", value);
}

void TraceLine::Add(unsigned long long value) noexcept
{
    Next();
    Append("%llu", value);
}

void TraceLine::Add(double value) noexcept
{
    Next();
    Append("%g", value);
}

void TraceLine::Add(const void* pointer) noexcept
{
    Next();
    // What %p prints for null differs between C libraries, so null is spelled out.
    if (pointer) {
        Append("%p", pointer);
    } else {
        Append("null");
    }
}

void TraceLine::Add(const GUID& guid) noexcept
{
    Next();
    // The usual GUID form: the first two bytes of Data4 make the fourth group, the other six the
    // last.
    Append("{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned long>(guid.Data1), guid.Data2,
           guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
           guid.Data4[6], guid.Data4[7]);
}

void TraceLine::Add(const DSBUFFERDESC* desc) noexcept
{
    Next();
    if (!desc) {
        Append("null");
        return;
    }
    const WAVEFORMATEX* format = desc->lpwfxFormat;
    // The format pointer is tested before its fields are read, because a refused description may
    // well lack one.
    if (format) {
        Append("{size %lu, flags 0x%lX, bytes %lu, format {tag 0x%X, channels %u, rate %lu, bits %u, align %u}}",
               static_cast<unsigned long>(desc->dwSize), static_cast<unsigned long>(desc->dwFlags),
               static_cast<unsigned long>(desc->dwBufferBytes), format->wFormatTag, format->nChannels,
               static_cast<unsigned long>(format->nSamplesPerSec), format->wBitsPerSample, format->nBlockAlign);
    } else {
        Append("{size %lu, flags 0x%lX, bytes %lu, format null}", static_cast<unsigned long>(desc->dwSize),
               static_cast<unsigned long>(desc->dwFlags), static_cast<unsigned long>(desc->dwBufferBytes));
    }
}

void TraceLine::Add(const DS3DBUFFER* params) noexcept
{
    Next();
    if (!params) {
        Append("null");
        return;
    }
    // The cone shows inside angle, outside angle, orientation and outside volume. Values are
    // matched to the format by position alone, so change both together.
    Append("{size %lu, position (%g %g %g), velocity (%g %g %g), cone %lu %lu (%g %g %g) %ld, distance %g %g, "
           "mode %lu}",
           static_cast<unsigned long>(params->dwSize), params->vPosition.x, params->vPosition.y, params->vPosition.z,
           params->vVelocity.x, params->vVelocity.y, params->vVelocity.z,
           static_cast<unsigned long>(params->dwInsideConeAngle),
           static_cast<unsigned long>(params->dwOutsideConeAngle), params->vConeOrientation.x,
           params->vConeOrientation.y, params->vConeOrientation.z, static_cast<long>(params->lConeOutsideVolume),
           params->flMinDistance, params->flMaxDistance, static_cast<unsigned long>(params->dwMode));
}

void TraceLine::Add(const DS3DLISTENER* params) noexcept
{
    Next();
    if (!params) {
        Append("null");
        return;
    }
    Append("{size %lu, position (%g %g %g), velocity (%g %g %g), front (%g %g %g), top (%g %g %g), distance %g, "
           "rolloff %g, doppler %g}",
           static_cast<unsigned long>(params->dwSize), params->vPosition.x, params->vPosition.y, params->vPosition.z,
           params->vVelocity.x, params->vVelocity.y, params->vVelocity.z, params->vOrientFront.x,
           params->vOrientFront.y, params->vOrientFront.z, params->vOrientTop.x, params->vOrientTop.y,
           params->vOrientTop.z, params->flDistanceFactor, params->flRolloffFactor, params->flDopplerFactor);
}

void TraceLine::Write(const char* call, HRESULT code) noexcept
{
    // HRESULT failures are negative. Going through uint32_t first keeps 0x80070057 at eight digits
    // where long has 64 bits; a direct cast would print FFFFFFFF in front.
    std::fprintf(stderr, "dsound: %s(%s) -> 0x%08lX\n", call, text,
                 static_cast<unsigned long>(static_cast<uint32_t>(code)));
}

} // namespace openal
