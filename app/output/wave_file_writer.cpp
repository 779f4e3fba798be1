/*
 * Encodes the float mix to WAVE bytes and gathers them in one buffer, which goes to the OutputFile
 * a block at a time. Open writes a header first to take up its space, Write appends samples behind
 * it, and Finish flushes the rest, rewrites the header where the output can seek, and commits.
 */
#include "app/output/wave_file_writer.h"

#include "platform/system/riff_chunks.h"

#include <vector>

namespace soundfile {
namespace {

constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFFull;
// Encoded bytes gathered before a write: few system calls, and small
// enough to stay in the cache.
constexpr size_t kWriteBlockBytes = 256 * 1024;

uint64_t MaxDataBytes(int channels, SampleEncoding encoding)
{
    // The RIFF size field has 32 bits and counts all that follows its own chunk header, so the
    // rest of the WAVE header uses up part of the range. A 44-byte header leaves 4294967295 - 36 =
    // 4294967259 bytes for samples, or 1073741814 whole frames of 16-bit stereo.
    return kMaxRiffBytes - (WaveHeaderBytes(channels, encoding) - kRiffChunkHeaderBytes);
}

} // namespace

uint64_t WaveFileWriter::MaxFrames(int channels, SampleEncoding encoding)
{
    return MaxDataBytes(channels, encoding) / (BytesPerSample(encoding) * static_cast<uint64_t>(channels));
}

bool WaveFileWriter::Open(const std::string& outputPath, const OutputFormat& format, int rate, std::string* error)
{
    channels = format.channels;
    sampleRate = rate;
    encoding = EncodingOf(format);
    dataBytes = 0;
    // Write chooses its encoder by whether a quantizer is present, so a float format must leave
    // this empty.
    quantizer.reset();
    if (!IsFloat(encoding)) {
        quantizer.emplace(format.bits, Dithers(format));
    }
    if (!output.Open(outputPath, error)) {
        return false;
    }
    // A stream cannot be gone back into: its header claims the most there can be.
    const uint32_t claimed = output.Seekable() ? 0 : static_cast<uint32_t>(MaxDataBytes(channels, encoding));
    const std::vector<unsigned char> header = WaveHeader(channels, sampleRate, encoding, claimed);
    return output.Write(header.data(), header.size(), error);
}

bool WaveFileWriter::Write(const float* interleaved, size_t frames, std::string* error)
{
    const size_t samples = frames * static_cast<size_t>(channels);
    const size_t bytes = samples * BytesPerSample(encoding);
    // Checked before anything is encoded, so dataBytes never exceeds what the header's 32-bit
    // sizes can state. It counts bytes still held in the buffer too.
    if (dataBytes + bytes > MaxDataBytes(channels, encoding)) {
        Abandon();
        *error = "too long for a WAVE file";
        return false;
    }
    if (pending.capacity() < kWriteBlockBytes) {
        pending.reserve(kWriteBlockBytes);
    }
    // Flushes first when the new samples would overfill the block: with 260000 bytes held, 4000
    // more exceed 262144. A single call larger than a block still fits, since the resize below
    // grows the buffer.
    if (pending.size() + bytes > kWriteBlockBytes && !Flush(error)) {
        return false;
    }
    const size_t start = pending.size();
    pending.resize(start + bytes);
    if (quantizer) {
        quantizer->Encode(interleaved, samples, pending.data() + start);
    } else {
        EncodeSamples(interleaved, samples, encoding, pending.data() + start);
    }
    dataBytes += bytes;
    return true;
}

bool WaveFileWriter::Flush(std::string* error)
{
    if (pending.empty()) {
        return true;
    }
    const bool written = output.Write(pending.data(), pending.size(), error);
    // Clearing keeps the capacity, so the next block needs no new allocation.
    pending.clear();
    return written;
}

bool WaveFileWriter::Finish(std::string* error)
{
    if (!Flush(error)) {
        return false;
    }
    if (output.Seekable()) {
        // Channels and encoding are unchanged since Open, so this header covers exactly the bytes
        // of the first one and no samples.
        const std::vector<unsigned char> header =
            WaveHeader(channels, sampleRate, encoding, static_cast<uint32_t>(dataBytes));
        if (!output.WriteAt(0, header.data(), header.size(), error)) {
            return false;
        }
    }
    return output.Commit(error);
}

} // namespace soundfile
