// An owned reference to a COM object.
#pragma once

#include "platform/system/counted_ptr.h"

namespace dsound {

template <class T> using ComPtr = sys::CountedPtr<T>;

} // namespace dsound
