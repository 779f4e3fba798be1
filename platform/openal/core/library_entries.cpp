/*
 * Opens a shared library with its symbols resolved at once and kept local, turning a failure into
 * a sentence for the caller.
 */
#include "platform/openal/core/library_entries.h"

#include <dlfcn.h>

namespace openal::detail {

void* OpenLibrary(const char* library, const char* what, std::string* failure)
{
    void* opened = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!opened) {
        const char* why = dlerror();
        *failure = std::string(what) + " cannot be loaded (" + (why ? why : "no reason given") + ")";
    }
    return opened;
}

} // namespace openal::detail
