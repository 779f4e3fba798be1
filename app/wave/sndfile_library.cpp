/*
 * Loads libsndfile at run time and hands out its entry points as one table of function pointers.
 * The first call of Sndfile opens the library and looks the names up; later calls return the same
 * table. Callers check `failure` before they call through a pointer, since a pointer may be null
 * when it is not empty.
 */
#include "app/wave/sndfile_library.h"

#include <dlfcn.h>

namespace soundfile {
namespace {

template <typename Entry> bool Find(void* library, const char* name, Entry* entry, std::string* failure)
{
    *entry = reinterpret_cast<Entry>(dlsym(library, name));
    // The first missing name is kept as the reason; later ones do not overwrite it.
    if (!*entry && failure->empty()) {
        *failure = std::string("libsndfile has no ") + name;
    }
    return *entry != nullptr;
}

SndfileCalls LoadSndfile()
{
    SndfileCalls calls;
    // RTLD_NOW makes unresolved symbols fail here, where the reason can be reported, and not in
    // the middle of a decode.
    void* library = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL); // kept open for the run
    if (!library) {
        const char* why = dlerror();
        calls.failure = std::string("libsndfile cannot be loaded (") + (why ? why : "no reason given") + ")";
        // The pointers are still null here; the text in `failure` is what tells callers so.
        return calls;
    }
    std::string* failure = &calls.failure;
    Find(library, "sf_open", &calls.open, failure);
    Find(library, "sf_open_virtual", &calls.openVirtual, failure);
    Find(library, "sf_close", &calls.close, failure);
    Find(library, "sf_strerror", &calls.strerror, failure);
    Find(library, "sf_error", &calls.error, failure);
    Find(library, "sf_error_number", &calls.errorNumber, failure);
    Find(library, "sf_get_string", &calls.getString, failure);
    Find(library, "sf_readf_short", &calls.readShort, failure);
    Find(library, "sf_readf_int", &calls.readInt, failure);
    Find(library, "sf_readf_float", &calls.readFloat, failure);
    Find(library, "sf_write_int", &calls.writeInt, failure);
    return calls;
}

} // namespace

const SndfileCalls& Sndfile()
{
    // A local static is initialised once, even with several threads calling. A failed load is
    // remembered as well and not tried again.
    static const SndfileCalls calls = LoadSndfile();
    return calls;
}

} // namespace soundfile
