#include "app/input_file.h"

#include "platform/host/project/project_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace soundfile {
namespace {

constexpr size_t kRiffHeaderBytes = 12;

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

} // namespace

std::optional<std::vector<unsigned char>> ReadWholeFile(const std::string& path, std::string* error)
{
    const bool standardInput = path == "-";
    const std::string name = standardInput ? std::string("standard input") : Quoted(path);
    std::error_code code;
    if (!standardInput && std::filesystem::is_directory(path, code)) {
        *error = "cannot read " + name + ": it is a folder";
        return std::nullopt;
    }
    std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot read " + name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
    const bool failed = std::ferror(file) != 0;
    const int readError = errno;
    if (!standardInput) {
        std::fclose(file);
    }
    if (failed) {
        *error = "cannot read " + name + ": " + std::strerror(readError);
        return std::nullopt;
    }
    return bytes;
}

InputKind RecognizeContent(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() >= kRiffHeaderBytes && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
        std::memcmp(bytes.data() + 8, "WAVE", 4) == 0) {
        return InputKind::Wave;
    }
    if (bytes.size() >= sizeof kProjectMagic && std::memcmp(bytes.data(), kProjectMagic, sizeof kProjectMagic) == 0) {
        return InputKind::Project;
    }
    return InputKind::Other;
}

std::string BaseName(const std::string& path)
{
    return std::filesystem::path(path).stem().string();
}

} // namespace soundfile
