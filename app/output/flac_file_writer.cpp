/*
 * Encodes float samples to FLAC by letting libsndfile write through callbacks into an OutputFile.
 * Open prepares the output and then the encoder, Write quantizes each block and passes it on, and
 * Finish closes the encoder before committing the output. The callbacks share position, end,
 * dropping and outputError with these methods, which is how an output failure inside libsndfile
 * reaches the caller's message.
 */
#include "app/output/flac_file_writer.h"

#include "app/wave/sndfile_library.h"

#include <cstdio>

namespace soundfile {
namespace {

// The user pointer is the `this` that Open gave to libsndfile, so the writer must stay at its
// address while the encoder is open.
FlacFileWriter& Writer(void* self)
{
    return *static_cast<FlacFileWriter*>(self);
}

sf_count_t LengthOf(void* self)
{
    return Writer(self).Length();
}

sf_count_t SeekIn(sf_count_t offset, int whence, void* self)
{
    return Writer(self).Seek(offset, whence);
}

sf_count_t ReadNothing(void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t WriteInto(const void* bytes, sf_count_t count, void* self)
{
    return Writer(self).Put(bytes, count);
}

sf_count_t TellOf(void* self)
{
    return Writer(self).Tell();
}

SF_VIRTUAL_IO OutputCalls()
{
    SF_VIRTUAL_IO calls{};
    calls.get_filelen = LengthOf;
    calls.seek = SeekIn;
    calls.read = ReadNothing;
    calls.write = WriteInto;
    calls.tell = TellOf;
    return calls;
}

} // namespace

FlacFileWriter::~FlacFileWriter()
{
    Abandon();
}

sf_count_t FlacFileWriter::Seek(sf_count_t offset, int whence)
{
    // SEEK_SET falls to base 0. With end at 100, SEEK_END and -10 give 90.
    const sf_count_t base = whence == SEEK_CUR ? position : whence == SEEK_END ? end : 0;
    if (base + offset < 0) {
        return -1;
    }
    position = base + offset;
    return position;
}

sf_count_t FlacFileWriter::Put(const void* bytes, sf_count_t count)
{
    if (dropping) {
        // Claims full success, so libsndfile can finish closing without an error while nothing
        // reaches the output.
        return count;
    }
    const auto size = static_cast<size_t>(count);
    bool written = true;
    if (position == end) {
        written = output.Write(bytes, size, &outputError);
    } else if (output.Seekable()) {
        written = output.WriteAt(static_cast<uint64_t>(position), bytes, size, &outputError);
    }
    // A stream cannot be gone back into: the header keeps what it first said.
    if (!written) {
        // The failed write has already made OutputFile abandon itself and give up its descriptor,
        // so later callbacks must not touch it.
        dropping = true;
        return 0;
    }
    position += count;
    // Rewriting earlier bytes leaves the length alone: with end at 5000, a write that stops at 42
    // keeps 5000.
    end = position > end ? position : end;
    return count;
}

std::string FlacFileWriter::WriteError() const
{
    // The output's own message comes first, since it names the cause; libsndfile knows only that a
    // callback fell short.
    return outputError.empty() ? std::string("the FLAC encoder failed: ") + Sndfile().strerror(file) : outputError;
}

bool FlacFileWriter::Open(const std::string& path, const OutputFormat& format, int sampleRate, std::string* error)
{
    channels = format.channels;
    shift = 32 - format.bits;
    // The callbacks' state is reset and the output opened before openVirtual, which may already
    // call back into Put.
    quantizer.emplace(format.bits, Dithers(format));
    position = end = 0;
    dropping = false;
    outputError.clear();
    if (!output.Open(path, error)) {
        return false;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_FLAC | (format.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    const SndfileCalls& library = Sndfile();
    if (!library.failure.empty()) {
        *error = "cannot write FLAC: " + library.failure;
        output.Abandon();
        return false;
    }
    SF_VIRTUAL_IO calls = OutputCalls();
    file = library.openVirtual(&calls, SFM_WRITE, &info, this);
    if (!file) {
        *error =
            outputError.empty() ? std::string("cannot start a FLAC stream: ") + library.strerror(nullptr) : outputError;
        output.Abandon();
        return false;
    }
    return true;
}

bool FlacFileWriter::Write(const float* interleaved, size_t frames, std::string* error)
{
    const size_t samples = frames * static_cast<size_t>(channels);
    block.resize(samples);
    quantizer->Quantize(interleaved, samples, block.data());
    for (int32_t& sample : block) {
        // Moves the sample to the top of the 32-bit int: at 16 bits the shift is 16, and 1000
        // becomes 65536000.
        sample = static_cast<int32_t>(static_cast<uint32_t>(sample) << shift);
    }
    if (Sndfile().writeInt(file, block.data(), static_cast<sf_count_t>(samples)) != static_cast<sf_count_t>(samples)) {
        *error = WriteError();
        // Comes after WriteError, which still needs the open file for strerror; Abandon closes it
        // and sets it to null.
        Abandon();
        return false;
    }
    return true;
}

bool FlacFileWriter::Close(std::string* error)
{
    const int closed = Sndfile().close(file);
    file = nullptr;
    // Checks outputError too, so a failed write during the closing flush counts even if close
    // returns 0.
    if (closed != 0 || !outputError.empty()) {
        *error = outputError.empty() ? std::string("the FLAC encoder failed: ") + Sndfile().errorNumber(closed)
                                     : outputError;
        return false;
    }
    return true;
}

bool FlacFileWriter::Finish(std::string* error)
{
    // Closing first lets the encoder's last bytes and header changes reach the output before
    // Commit makes it final.
    if (!Close(error)) {
        output.Abandon();
        return false;
    }
    return output.Commit(error);
}

void FlacFileWriter::Abandon()
{
    // Set before close, whose flush calls Put again; otherwise that data would still go to the
    // output. Repeated calls do no harm, as file is null by then.
    dropping = true;
    if (file) {
        Sndfile().close(file);
        file = nullptr;
    }
    output.Abandon();
}

} // namespace soundfile
