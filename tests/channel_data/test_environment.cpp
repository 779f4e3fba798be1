/*
 * Gives a test surroundings of its own and undoes them when a scope ends: a temporary folder, a
 * current folder, a limit on the address space. The constructors throw when a folder cannot be
 * made or entered, while the destructors swallow errors, since throwing there would end the
 * program. The free functions answer questions about the process and its files, and share no state
 * with the classes.
 */
#include "tests/channel_data/test_environment.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#if defined(_WIN32)
#include <atomic>
#include <chrono>
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

TempFolder::TempFolder()
{
#if defined(_WIN32)
    // No mkdtemp: a name of this process's own, made with create_directory,
    // which fails when the folder is already there.
    static std::atomic<unsigned> made{0};
    std::string pattern;
    // An existing folder makes create_directory answer false instead of throwing, so the loop goes
    // on with the next counter value and a new time stamp. After 100 failures the pattern is still
    // empty.
    for (int attempt = 0; pattern.empty() && attempt < 100; ++attempt) {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        const fs::path candidate =
            fs::temp_directory_path() / ("channel_data_" + std::to_string(GetCurrentProcessId()) + "_" +
                                         std::to_string(made++) + "_" + std::to_string(stamp));
        std::error_code failed;
        if (fs::create_directory(candidate, failed)) {
            pattern = candidate.string();
        }
    }
    if (pattern.empty()) {
        throw std::runtime_error("cannot make a temporary folder");
    }
#else
    std::string pattern = (fs::temp_directory_path() / "channel_data_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // memory; afterwards pattern names the new folder.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a temporary folder");
    }
#endif
    // The canonical form, so paths compare equal to what getcwd answers.
    path = fs::canonical(pattern).string();
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    const fs::path full = fs::path(path) / name;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in its failed state too, so this check covers a file that
    // could not be opened.
    if (!out) {
        throw std::runtime_error("cannot write " + full.string());
    }
    // Joined as the host joins a folder and a name, on every platform.
    return Join(path, name);
}

std::string TempFolder::MakeFolder(const std::string& name) const
{
    const fs::path full = fs::path(path) / name;
    fs::create_directories(full);
    return Join(path, name);
}

std::string CurrentFolder()
{
    return fs::current_path().string();
}

size_t OpenFileCount()
{
#if defined(_WIN32)
    // Every handle of the process: a file left open shows as one more.
    DWORD handles = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &handles) ? handles : 0;
#else
    size_t count = 0;
    // The iterator's own descriptor is counted as well. It adds one to every answer, so compare
    // two counts rather than reading one alone.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
#endif
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string NarrowPathOf(const fs::path& folder)
{
#if defined(_WIN32)
    wchar_t shortName[MAX_PATH];
    const DWORD length = GetShortPathNameW(folder.c_str(), shortName, MAX_PATH);
    // On success the length leaves out the terminator; when the array is too small it is the size
    // needed. Hence MAX_PATH itself already means failure.
    if (length == 0 || length >= MAX_PATH) {
        throw std::runtime_error("no short name for a folder");
    }
    return fs::path(shortName).string();
#else
    return folder.string();
#endif
}

// The old folder is read before the change. If the change throws, no destructor runs, and none is
// needed.
CurrentFolderScope::CurrentFolderScope(const fs::path& folder) : previous(fs::current_path())
{
    fs::current_path(folder);
}

CurrentFolderScope::~CurrentFolderScope()
{
    std::error_code ignored;
    fs::current_path(previous, ignored);
}

bool BuiltWithAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

#if defined(_WIN32)
// Windows has no limit of a process's address space to set for a scope: the
// limit never becomes active.
AddressSpaceLimit::AddressSpaceLimit(uint64_t) {}

AddressSpaceLimit::~AddressSpaceLimit() {}
#else
AddressSpaceLimit::AddressSpaceLimit(uint64_t extraBytes)
{
    rlimit saved{};
    if (getrlimit(RLIMIT_AS, &saved) != 0) {
        return;
    }
    savedSoft = saved.rlim_cur;
    savedHard = saved.rlim_max;
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    rlimit limited = saved;
    // The pages in use now plus the allowance: 50000 pages of 4096 bytes and 1000000 extra give
    // 205800000. The hard limit stays, so the soft one can be raised again later.
    limited.rlim_cur = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + extraBytes;
    active = setrlimit(RLIMIT_AS, &limited) == 0;
}

AddressSpaceLimit::~AddressSpaceLimit()
{
    if (active) {
        rlimit saved{savedSoft, savedHard};
        setrlimit(RLIMIT_AS, &saved);
    }
}
#endif
