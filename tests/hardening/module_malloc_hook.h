// Routes the malloc-family calls that the module file makes itself (its
// images are malloc blocks) through the allocation hook, so that the n-th
// allocation counts and fails whether the module asked operator new or
// malloc. The test program defines malloc, calloc, realloc and free: a call
// whose return address lies in the module's code goes to the hook, any other
// call straight on to the C library (or to the sanitizer's allocator).
#pragma once

#include <cstddef>

namespace module_malloc {

// Starts routing the calls of the loaded module that holds this address.
// False when no loaded object holds it.
bool RouteModuleAt(const void* addressInModule);
// Stops routing (before the module is closed).
void Stop();
// Module malloc-family calls routed since RouteModuleAt.
std::size_t Routed();

} // namespace module_malloc
