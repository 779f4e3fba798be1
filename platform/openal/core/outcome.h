// What the mixer's operations come to, in its own terms: one small value, and
// a made object or the outcome saying why there is none.
#pragma once

#include "platform/system/counted_ptr.h"

#include <cstdint>
#include <utility>

namespace openal {

using sys::CountedPtr;

enum class Outcome : uint8_t {
    Done,
    OutOfMemory,  // memory, OpenAL's sources or buffers, or a thread
    InvalidValue, // a value OpenAL or the store does not take
    InvalidState, // a call the object's state does not allow (OpenAL's invalid operation or name)
    NoDevice,     // no device to open, start or reach
    Failed,       // any other OpenAL failure
};

constexpr bool Failed(Outcome outcome)
{
    return outcome != Outcome::Done;
}

template <class T> class Made {
public:
    Made(T value) : value_(std::move(value)) {}
    static Made Fail(Outcome outcome) { return Made(outcome, 0); }
    bool ok() const { return outcome_ == Outcome::Done; }
    Outcome outcome() const { return outcome_; }
    T& value() { return value_; }
    const T& value() const { return value_; }

private:
    Made(Outcome outcome, int) : value_(), outcome_(outcome) {}
    T value_;
    Outcome outcome_ = Outcome::Done;
};

} // namespace openal
