/*
 * Reads an input completely into memory and tells its kind from its leading bytes. ReadWholeFile
 * treats "-" as standard input and reports failure through an empty optional and a message; an
 * empty file is a success with no bytes. RecognizeContent needs only the start of the content, so
 * callers may pass a short probe.
 */
#include "app/input_file.h"

#include "platform/host/project/project_file.h"

#include <cerrno>
#include <cstdint>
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
    // On Linux fopen can open a folder for reading and only the first read fails, so this is
    // tested beforehand. A missing path gives false here and gets its message from fopen.
    if (!standardInput && std::filesystem::is_directory(path, code)) {
        *error = "cannot read " + name + ": it is a folder";
        return std::nullopt;
    }
    std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot read " + name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // A regular file's size is known: the bytes go straight into a block of
    // that size, with no growth and no copy through a chunk. Whatever the
    // file holds beyond it (it grew meanwhile), and any stream, is read on in
    // chunks.
    std::vector<unsigned char> bytes;
    const std::uintmax_t expected = standardInput ? 0 : std::filesystem::file_size(path, code);
    if (!code && expected > 0 && expected <= bytes.max_size()) {
        bytes.resize(static_cast<size_t>(expected));
        // The second resize cuts the block to what was read, in case the file shrank.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    }
    unsigned char chunk[65536];
    size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
    const bool failed = std::ferror(file) != 0;
    // Kept before fclose, which may change errno.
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
    // The length is checked before memcmp reads. Bytes 4 to 7 hold the RIFF size and are not
    // compared.
    if (bytes.size() >= kRiffHeaderBytes && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
        std::memcmp(bytes.data() + 8, "WAVE", 4) == 0) {
        return InputKind::Wave;
    }
    if (bytes.size() >= sizeof kProjectMagic && std::memcmp(bytes.data(), kProjectMagic, sizeof kProjectMagic) == 0) {
        return InputKind::Project;
    }
    return InputKind::Other;
}

// Only the last extension goes: "a.tar.gz" gives "a.tar".
std::string BaseName(const std::string& path)
{
    return std::filesystem::path(path).stem().string();
}

} // namespace soundfile
