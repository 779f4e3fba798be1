/*
 * Loads libsoxr on the first call to LoadSoxr and remembers the outcome, so later calls repeat the
 * same success or failure text without trying again. gSoxr is filled only once LoadSoxr has
 * returned true.
 */
#include "platform/openal/core/soxr_library.h"

#include <dlfcn.h>
#include <mutex>

namespace openal {

SoxrEntryPoints gSoxr;

namespace {

struct Loaded {
    bool ok = false;
    std::string failure;
};

Loaded Load()
{
    Loaded loaded;
    void* library = detail::OpenLibrary("libsoxr.so.0", "libsoxr", &loaded.failure);
    if (!library) {
        return loaded;
    }
    SoxrEntryPoints filled;
    SoxrEntryPoints* table = &filled;
    std::string* failure = &loaded.failure;
    const char* what = "libsoxr";
    SOUNDFILE_SOXR_ENTRY_POINTS(SOUNDFILE_LIBRARY_FIND)
    loaded.ok = failure->empty();
    // Copied only when nothing failed, so gSoxr is never left half filled.
    if (loaded.ok) {
        gSoxr = filled;
    }
    return loaded;
}

} // namespace

bool LoadSoxr(std::string* error)
{
    static const Loaded loaded = Load(); // once, whichever thread comes first
    if (!loaded.ok && error) {
        *error = loaded.failure;
    }
    return loaded.ok;
}

} // namespace openal
