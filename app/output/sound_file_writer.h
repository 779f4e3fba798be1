// Writes the rendered mix into a sound file through an OutputFile: a
// regular file appears only once it is complete; an output that cannot seek
// (a pipe) takes the file as it is made, with the sizes a stream can give.
#pragma once

#include "app/cli/run_options.h"
#include "app/wave/wave_image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace soundfile {

class SoundFileWriter {
public:
    virtual ~SoundFileWriter() = default;
    virtual bool Open(const std::string& path, const OutputFormat& format, int sampleRate, std::string* error) = 0;
    // frames * Channels() samples in -1..1, interleaved.
    virtual bool Write(const float* interleaved, size_t frames, std::string* error) = 0;
    // Fills in the sizes and makes the file final.
    virtual bool Finish(std::string* error) = 0;
    // Drops the unfinished file; a stream keeps what it got.
    virtual void Abandon() = 0;
    // Whether the output takes the bytes as they come (a pipe, a device).
    virtual bool Streams() const = 0;
    virtual int Channels() const = 0;
};

std::unique_ptr<SoundFileWriter> MakeSoundFileWriter(OutputType type);

// How the format's samples are stored.
SampleEncoding EncodingOf(const OutputFormat& format);
// Whether the mix is reduced to fewer bits than the float mix keeps, and so dithered.
bool Dithers(const OutputFormat& format);
// The most frames a file of the format holds.
uint64_t MaxOutputFrames(const OutputFormat& format);
// "16-bit stereo", "24-bit 5.1", "float mono".
std::string DescribeOutputFormat(const OutputFormat& format);
// "WAVE" or "FLAC".
const char* TypeName(OutputType type);

// The mean of left and right, frame by frame, written over the first half of `samples`.
void DownmixStereoToMono(float* samples, size_t frames);

} // namespace soundfile
