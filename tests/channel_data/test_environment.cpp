#include "tests/channel_data/test_environment.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

TempFolder::TempFolder()
{
    std::string pattern = (fs::temp_directory_path() / "channel_data_XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a temporary folder");
    }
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
    if (!out) {
        throw std::runtime_error("cannot write " + full.string());
    }
    return full.string();
}

std::string TempFolder::MakeFolder(const std::string& name) const
{
    const fs::path full = fs::path(path) / name;
    fs::create_directories(full);
    return full.string();
}

std::string CurrentFolder()
{
    return fs::current_path().string();
}

size_t OpenFileCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CurrentFolderScope::CurrentFolderScope(const std::string& folder) : previous(fs::current_path())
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
