/*
 * Fills the process-wide OpenAL table in a single attempt and keeps its outcome for later callers.
 * Loading and check-only holds exclude each other under `gLoadMutex`: a hold is refused once the
 * table is loaded, and the attempt is refused while a hold is counted.
 */
#include "platform/openal/core/openal_library.h"

#include <dlfcn.h>
#include <mutex>

namespace openal {

OpenAlEntryPoints gOpenAl;

namespace {

constexpr const char* kLibraryName = "libopenal.so.1";

std::mutex gLoadMutex;
bool gTried = false; // under gLoadMutex
bool gLoaded = false;
std::string gFailure;
int gCheckOnlyDevices = 0;

bool FillTable(void* library, OpenAlEntryPoints* table, std::string* failure)
{
    const char* what = "OpenAL Soft";
    SOUNDFILE_OPENAL_ENTRY_POINTS(SOUNDFILE_LIBRARY_FIND)
    return failure->empty();
}

} // namespace

bool LoadOpenAl(std::string* error)
{
    std::lock_guard<std::mutex> guard(gLoadMutex);
    // Refused before `gTried` is set, so a later call can still make the attempt.
    if (!gTried && gCheckOnlyDevices > 0) {
        if (error) {
            *error = "OpenAL Soft cannot be started while a check-only device is open";
        }
        return false;
    }
    if (!gTried) {
        gTried = true;
        void* library = detail::OpenLibrary(kLibraryName, "OpenAL Soft", &gFailure);
        if (library) {
            // Filled aside first, so a library that lacks one entry leaves `gOpenAl` doing nothing
            // instead of half filled.
            OpenAlEntryPoints table;
            if (FillTable(library, &table, &gFailure)) {
                gOpenAl = table;
                gLoaded = true;
            }
        }
    }
    if (!gLoaded && error) {
        *error = gFailure;
    }
    return gLoaded;
}

bool HoldOpenAlUnloaded()
{
    std::lock_guard<std::mutex> guard(gLoadMutex);
    if (gLoaded) {
        return false;
    }
    ++gCheckOnlyDevices;
    return true;
}

void ReleaseOpenAlUnloaded()
{
    std::lock_guard<std::mutex> guard(gLoadMutex);
    --gCheckOnlyDevices;
}

} // namespace openal
