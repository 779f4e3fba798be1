// libsoxr, opened with dlopen when the first exact-ratio resampler starts:
// a process that resamples nothing never loads it and the OpenMP runtime it
// brings. Its calls go through one table (library_entries.h); before it is
// loaded each does nothing and answers zero.
#pragma once

#include "platform/openal/core/library_entries.h"

#include <soxr.h>
#include <string>

namespace openal {

#define SOUNDFILE_SOXR_ENTRY_POINTS(X)                                                                                 \
    X(soxr_create)                                                                                                     \
    X(soxr_delete)                                                                                                     \
    X(soxr_io_spec)                                                                                                    \
    X(soxr_output)                                                                                                     \
    X(soxr_quality_spec)                                                                                               \
    X(soxr_runtime_spec)                                                                                               \
    X(soxr_set_input_fn)

struct SoxrEntryPoints {
    SOUNDFILE_SOXR_ENTRY_POINTS(SOUNDFILE_LIBRARY_ENTRY)
};

extern SoxrEntryPoints gSoxr;

// Opens libsoxr and fills the table, once; false with the reason when it
// cannot be loaded.
bool LoadSoxr(std::string* error);

#define SOUNDFILE_SOXR_CALL(name) inline constexpr detail::EntryCall<&gSoxr, &SoxrEntryPoints::name> name{};
SOUNDFILE_SOXR_ENTRY_POINTS(SOUNDFILE_SOXR_CALL)
#undef SOUNDFILE_SOXR_CALL

} // namespace openal
