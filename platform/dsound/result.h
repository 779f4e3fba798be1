// A value, or the DirectSound code saying why there is none.
#pragma once

#include "platform/dsound/dsound.h"

#include <utility>

namespace dsound {

template <class T> class Result {
public:
    Result(T value) : value_(std::move(value)), code_(DS_OK) {}
    static Result Fail(HRESULT code) { return Result(code, 0); }
    bool ok() const { return SUCCEEDED(code_); }
    HRESULT code() const { return code_; }
    T& value() { return value_; }
    const T& value() const { return value_; }

private:
    Result(HRESULT code, int) : value_(), code_(code) {}
    T value_;
    HRESULT code_;
};

} // namespace dsound
