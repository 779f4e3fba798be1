// An opt-in trace of every refusal: with SOUNDFILE_DSOUND_TRACE=1 in the
// environment, each call that answers a failure code writes one line to
// standard error: the call, its arguments and the code.
#pragma once

#include "platform/dsound/dsound.h"

#include <cstddef>
#include <type_traits>

namespace openal {

// The arguments of one call, written as text into a fixed line.
class TraceLine {
public:
    void Add(const char* text) noexcept;
    void Add(long long value) noexcept;
    void Add(unsigned long long value) noexcept;
    void Add(double value) noexcept;
    void Add(const void* pointer) noexcept;
    void Add(const GUID& guid) noexcept;
    void Add(const DSBUFFERDESC* desc) noexcept;
    void Add(const DS3DBUFFER* params) noexcept;
    void Add(const DS3DLISTENER* params) noexcept;
    template <typename T> void AddValue(const T& value) noexcept
    {
        if constexpr (std::is_same_v<T, bool>) {
            Add(value ? "true" : "false");
        } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            Add(static_cast<long long>(value));
        } else if constexpr (std::is_integral_v<T>) {
            Add(static_cast<unsigned long long>(value));
        } else if constexpr (std::is_floating_point_v<T>) {
            Add(static_cast<double>(value));
            // Add has an overload for each of these types.
            // NOLINTNEXTLINE(bugprone-branch-clone)
        } else if constexpr (std::is_same_v<T, GUID>) {
            Add(value);
        } else if constexpr (std::is_same_v<T, const DSBUFFERDESC*> || std::is_same_v<T, const DS3DBUFFER*> ||
                             std::is_same_v<T, const DS3DLISTENER*>) {
            Add(value);
        } else {
            Add(static_cast<const void*>(value));
        }
    }
    void Write(const char* call, HRESULT code) noexcept;

private:
    void Next() noexcept; // separates this argument from the one before
    void Append(const char* format, ...) noexcept;
    char text[512] = {};
    size_t length = 0;
    int count = 0;
};

// True when SOUNDFILE_DSOUND_TRACE=1.
bool RefusalTraceOn() noexcept;

// Answers `code`; a refusal is traced first when the trace is on.
template <typename... Args> HRESULT Answer(HRESULT code, const char* call, const Args&... args) noexcept
{
    if (FAILED(code) && RefusalTraceOn()) {
        TraceLine line;
        (line.AddValue(args), ...);
        line.Write(call, code);
    }
    return code;
}

} // namespace openal
