/*
 * Writes a WAVE file piece by piece under a temporary name and gives it its real name only when it
 * is complete. Open comes first, then any number of Write calls, then Finish, which patches the
 * two sizes the header could not know. A failure before the file is closed goes through Fail,
 * which sets the message and deletes the temporary file. The error pointer must not be null, since
 * failures write through it.
 */
#include "app/wave_file_writer.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace soundfile {
namespace {

constexpr size_t HeaderBytes = 44; // RIFF header, 16-byte "fmt " chunk, "data" header
constexpr size_t RiffSizeOffset = 4;
// 12 bytes of RIFF header, 24 of "fmt " chunk and the 4 of the "data" id come before it.
constexpr size_t DataSizeOffset = 40;
constexpr uint64_t MaxRiffBytes = 0xFFFFFFFFull;

void PutLittleEndian32(unsigned char* out, uint32_t value)
{
    for (int index = 0; index < 4; ++index)
        out[index] = static_cast<unsigned char>(value >> (8 * index));
}

size_t BytesPerSample(SampleEncoding encoding)
{
    return encoding == SampleEncoding::Float32 ? 4 : 2;
}

} // namespace

WaveFileWriter::~WaveFileWriter()
{
    Abandon();
}

// Needs at least one channel, as it divides by the count. Stereo 16-bit gives 4294967251 / 4 =
// 1073741812 frames.
uint64_t WaveFileWriter::MaxFrames(int channels, SampleEncoding encoding)
{
    return (MaxRiffBytes - HeaderBytes) / (BytesPerSample(encoding) * static_cast<uint64_t>(channels));
}

// The reason arrives as a finished string, so the closing and removing in Abandon cannot change
// the errno it came from.
bool WaveFileWriter::Fail(std::string* error, const std::string& what)
{
    *error = "cannot write '" + path + "': " + what;
    Abandon();
    return false;
}

void WaveFileWriter::Abandon()
{
    // Makes a second call, or one after Finish, do nothing. It also leaves the disk alone when
    // Open never got a file.
    if (!file)
        return;
    std::fclose(file);
    file = nullptr;
    std::remove(temporaryPath.c_str());
}

bool WaveFileWriter::Open(const std::string& outputPath, int channelCount, int sampleRate,
                          SampleEncoding sampleEncoding, std::string* error)
{
    path = outputPath;
    temporaryPath = outputPath + ".partial";
    channels = channelCount;
    encoding = sampleEncoding;
    dataBytes = 0;
    file = std::fopen(temporaryPath.c_str(), "wb");
    if (!file)
        return Fail(error, std::strerror(errno));
    // The header of an empty image of this format; Finish fills in the sizes.
    const std::vector<unsigned char> header = BuildWaveImage({}, channels, sampleRate, encoding);
    // Finish seeks to fixed offsets, so a header of another length must be refused here.
    if (header.size() != HeaderBytes || std::fwrite(header.data(), 1, header.size(), file) != header.size())
        return Fail(error, std::strerror(errno));
    return true;
}

bool WaveFileWriter::Write(const float* interleaved, size_t frames, std::string* error)
{
    const size_t samples = frames * static_cast<size_t>(channels);
    std::vector<unsigned char> encoded;
    encoded.reserve(samples * BytesPerSample(encoding));
    AppendEncodedSamples(interleaved, samples, encoding, encoded);
    const size_t bytes = encoded.size();
    // Checked before writing and in 64 bits, which keeps both sizes within the 32-bit fields
    // Finish fills.
    if (dataBytes + bytes > MaxRiffBytes - HeaderBytes)
        return Fail(error, "too long for a WAVE file");
    if (std::fwrite(encoded.data(), 1, bytes, file) != bytes)
        return Fail(error, std::strerror(errno));
    dataBytes += bytes;
    return true;
}

bool WaveFileWriter::Finish(std::string* error)
{
    unsigned char size[4];
    // The RIFF size leaves out its own 8 bytes: 1000 bytes of samples give 1036.
    PutLittleEndian32(size, static_cast<uint32_t>(HeaderBytes - 8 + dataBytes));
    if (std::fseek(file, RiffSizeOffset, SEEK_SET) != 0 || std::fwrite(size, 1, 4, file) != 4)
        return Fail(error, std::strerror(errno));
    PutLittleEndian32(size, static_cast<uint32_t>(dataBytes));
    if (std::fseek(file, DataSizeOffset, SEEK_SET) != 0 || std::fwrite(size, 1, 4, file) != 4)
        return Fail(error, std::strerror(errno));
    // Closing flushes buffered bytes and can fail, so its result decides whether the file may be
    // renamed. The pointer is then cleared so that the destructor does not close it again.
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!closed || std::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        // Taken before the removal, which may overwrite errno.
        const std::string reason = std::strerror(errno);
        std::remove(temporaryPath.c_str());
        *error = "cannot write '" + path + "': " + reason;
        return false;
    }
    return true;
}

} // namespace soundfile
