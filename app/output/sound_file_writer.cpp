/*
 * Derives what an output needs from its OutputFormat: the writer to build, the stored sample
 * encoding, dithering, the frame limit and the wording for messages. RenderScene compares a run's
 * length with the limit before it opens a writer, and WaveFileWriter::Open takes its encoding and
 * dithering from here. No state is kept between calls.
 */
#include "app/output/sound_file_writer.h"

#include "app/output/flac_file_writer.h"
#include "app/output/wave_file_writer.h"

#include <limits>

namespace soundfile {
namespace {

// FLAC counts a stream's samples in 36 bits.
constexpr uint64_t kMaxFlacFrames = (uint64_t{1} << 36) - 1;

std::string LayoutName(int channels)
{
    switch (channels) {
    case 1:
        return "mono";
    case 2:
        return "stereo";
    case 4:
        return "quad";
    case 6:
        return "5.1";
    case 8:
        return "7.1";
    default:
        return std::to_string(channels) + "-channel";
    }
}

} // namespace

std::unique_ptr<SoundFileWriter> MakeSoundFileWriter(OutputType type)
{
    if (type == OutputType::Flac) {
        return std::make_unique<FlacFileWriter>();
    }
    return std::make_unique<WaveFileWriter>();
}

SampleEncoding EncodingOf(const OutputFormat& format)
{
    if (format.isFloat) {
        return SampleEncoding::Float32;
    }
    // A depth other than 24 or 32 falls through to 16-bit, so an unexpected value is not reported
    // here.
    return format.bits == 24   ? SampleEncoding::Pcm24
           : format.bits == 32 ? SampleEncoding::Pcm32
                               : SampleEncoding::Pcm16;
}

bool Dithers(const OutputFormat& format)
{
    // 32-bit steps lie below the float mix's own precision.
    return format.dither && !format.isFloat && format.bits < kFloatOutputBits;
}

uint64_t MaxOutputFrames(const OutputFormat& format)
{
    if (format.type == OutputType::Flac) {
        return kMaxFlacFrames;
    }
    return WaveFileWriter::MaxFrames(format.channels, EncodingOf(format));
}

std::string DescribeOutputFormat(const OutputFormat& format)
{
    const std::string samples = format.isFloat ? "float" : std::to_string(format.bits) + "-bit";
    return samples + " " + LayoutName(format.channels);
}

const char* TypeName(OutputType type)
{
    return type == OutputType::Flac ? "FLAC" : "WAVE";
}

void DownmixStereoToMono(float* samples, size_t frames)
{
    // Works in place because the write index never passes the read index: frame 1 reads samples 2
    // and 3 and writes sample 1, which frame 0 has already read.
    for (size_t frame = 0; frame < frames; ++frame) {
        samples[frame] = 0.5f * (samples[2 * frame] + samples[2 * frame + 1]);
    }
}

} // namespace soundfile
