// libsndfile, with the codec libraries it brings, opened with dlopen at the
// first file that needs it: a run on WAVE files alone never loads it.
#pragma once

#include <sndfile.h>
#include <string>

namespace soundfile {

struct SndfileCalls {
    decltype(&::sf_open) open = nullptr;
    decltype(&::sf_open_virtual) openVirtual = nullptr;
    decltype(&::sf_close) close = nullptr;
    decltype(&::sf_strerror) strerror = nullptr;
    decltype(&::sf_error) error = nullptr;
    decltype(&::sf_error_number) errorNumber = nullptr;
    decltype(&::sf_get_string) getString = nullptr;
    decltype(&::sf_readf_short) readShort = nullptr;
    decltype(&::sf_readf_int) readInt = nullptr;
    decltype(&::sf_readf_float) readFloat = nullptr;
    decltype(&::sf_write_int) writeInt = nullptr;
    std::string failure; // why it cannot be used; empty when it can
};

// Loaded at the first call, kept for the run.
const SndfileCalls& Sndfile();

} // namespace soundfile
