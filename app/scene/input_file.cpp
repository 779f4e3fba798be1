#include "app/scene/input_file.h"

#include "app/cli/interrupt.h"
#include "app/wave/wave_inspection.h"
#include "platform/host/project/project_file.h"
#include "platform/system/riff_chunks.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace soundfile {
namespace {

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

// The bytes a regular file holds from where it stands (standard input may
// be one); 0 for a stream, whose length is not known.
uint64_t BytesAhead(std::FILE* file)
{
    struct stat status {};
    const int descriptor = fileno(file);
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        return 0;
    }
    const off_t position = lseek(descriptor, 0, SEEK_CUR);
    return status.st_size > position && position >= 0 ? static_cast<uint64_t>(status.st_size - position) : 0;
}

} // namespace

std::string TooLarge(const std::string& name, const std::string& size)
{
    return name + " is too large for a sound (" + size + "; at most " + ByteSize(kMaxInputBytes) + ")";
}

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
    struct CloseFile {
        std::FILE* file;
        bool owned;
        ~CloseFile()
        {
            if (owned) {
                std::fclose(file);
            }
        }
    } closeFile{file, !standardInput};
    const uint64_t expected = BytesAhead(file);
    if (expected > kMaxInputBytes) {
        *error = TooLarge(name, ByteSize(expected));
        return std::nullopt;
    }
    // A regular file's size is known: the bytes go straight into a block of
    // that size, with no growth and no copy through a chunk. Whatever the
    // file holds beyond it (it grew meanwhile), and any stream, is read on in
    // chunks, up to the limit.
    std::vector<unsigned char> bytes;
    try {
        if (expected > 0) {
            bytes.resize(static_cast<size_t>(expected));
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        }
        unsigned char chunk[65536];
        for (;;) {
            const size_t count = std::fread(chunk, 1, sizeof chunk, file);
            if (bytes.size() + count > kMaxInputBytes) {
                *error = TooLarge(name, "more than " + ByteSize(kMaxInputBytes));
                return std::nullopt;
            }
            bytes.insert(bytes.end(), chunk, chunk + count);
            // A signal breaks a read off: a stop signal ends it, any other
            // lets it go on.
            if (std::ferror(file) != 0 && errno == EINTR) {
                if (InterruptWatch::Requested()) {
                    *error = std::string("stopped by ") + InterruptWatch::SignalName() + " while reading " + name;
                    return std::nullopt;
                }
                std::clearerr(file);
                continue;
            }
            if (count == 0) {
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        *error = "cannot read " + name + ": there is not enough memory for its " +
                 ByteSize(std::max<uint64_t>(expected, bytes.size()));
        return std::nullopt;
    }
    if (std::ferror(file) != 0) {
        *error = "cannot read " + name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return bytes;
}

InputKind RecognizeContent(const std::vector<unsigned char>& bytes)
{
    if (StartsRiffForm(bytes.data(), bytes.size(), FOURCC_WAVE)) {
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
