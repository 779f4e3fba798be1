/*
 * Measures how loud the playing channels are from their own sample data, not from the device's
 * mix. The constructor reads each channel's wave layout once and keeps those it can decode;
 * Decibels then looks up the play cursor and volume of each one's first buffer and returns the
 * loudest level. The meter holds plain pointers to the channels and their samples, so both must
 * outlive it.
 */
#include "app/display/level_meter.h"

#include "app/wave/wave_inspection.h"
#include "platform/system/little_endian.h"
#include "playback/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace soundfile {
namespace {

constexpr double kWindowSeconds = 0.05;
constexpr double kMillibelsPerDecibel = 100.0;

} // namespace

LevelMeter::LevelMeter(const std::vector<Kel_DX8_SoundFile2*>& channels)
{
    for (Kel_DX8_SoundFile2* channel : channels) {
        const WaveLayout layout = ReadWaveLayout(channel->soundData, channel->soundDataSize);
        if (!layout.format || !layout.data) {
            continue;
        }
        const FormatFields& format = *layout.format;
        const bool pcm =
            format.formatTag == WAVE_FORMAT_PCM && (format.bitsPerSample == 8 || format.bitsPerSample == 16);
        const bool isFloat = format.formatTag == WAVE_FORMAT_IEEE_FLOAT && format.bitsPerSample == 32;
        // A zero blockAlign would be a division by zero when the window is rounded to whole
        // frames.
        if (!(pcm || isFloat) || format.blockAlign == 0) {
            continue;
        }
        Source source;
        source.channel = channel;
        source.samples = channel->soundData + layout.data->BodyOffset();
        source.sampleBytes = layout.data->presentBytes;
        source.bitsPerSample = format.bitsPerSample;
        source.blockAlign = format.blockAlign;
        source.bytesPerSecond = format.averageBytesPerSecond;
        source.isFloat = isFloat;
        sources.push_back(source);
    }
}

double LevelMeter::Decibels() const
{
    // Negative infinity stands for silence, so it is also the answer when there are no sources.
    double loudest = -std::numeric_limits<double>::infinity();
    for (const Source& source : sources) {
        loudest = std::max(loudest, SourceDecibels(source));
    }
    return loudest;
}

double LevelMeter::SourceDecibels(const Source& source)
{
    constexpr double kSilence = -std::numeric_limits<double>::infinity();
    const Kel_DX8_SoundFile2& channel = *source.channel;
    const CSound* sound = channel.sound;
    if (!sound || sound->bufferCount == 0 || !sound->buffers || !sound->buffers[0] || !channel.playing ||
        channel.paused) {
        return kSilence;
    }
    IDirectSoundBuffer* buffer = sound->buffers[0];
    DWORD playCursor = 0, writeCursor = 0;
    LONG volume = 0;
    if (FAILED(buffer->GetCurrentPosition(&playCursor, &writeCursor)) || FAILED(buffer->GetVolume(&volume))) {
        return kSilence;
    }
    const uint32_t bytesPerSample = source.bitsPerSample / 8;
    // Rounded down to whole frames: 16-bit stereo at 22050 Hz gives 88200 * 0.05 = 4410 bytes,
    // which becomes 4408 with 4-byte frames.
    const auto window =
        static_cast<uint32_t>(kWindowSeconds * source.bytesPerSecond) / source.blockAlign * source.blockAlign;
    // The window ends at the play cursor, held to the samples present so that reads stay inside
    // the data.
    const uint32_t end = std::min(playCursor / source.blockAlign * source.blockAlign, source.sampleBytes);
    // Near the start the window is just shorter; it does not wrap back to the end of a loop.
    const uint32_t begin = end > window ? end - window : 0;
    double sum = 0;
    uint32_t count = 0;
    for (uint32_t offset = begin; offset + bytesPerSample <= end; offset += bytesPerSample, ++count) {
        double value = 0;
        if (source.isFloat) {
            float sample = 0;
            std::memcpy(&sample, source.samples + offset, sizeof sample);
            // One NaN or infinity would spoil the whole sum, so it counts as zero.
            value = std::isfinite(sample) ? sample : 0.0;
        } else if (source.bitsPerSample == 8) {
            // 8-bit samples are unsigned around 128: 0 becomes -1 and 128 becomes 0.
            value = (source.samples[offset] - 128) / 128.0;
        } else {
            value = static_cast<int16_t>(GetLE16(source.samples + offset)) / 32768.0;
        }
        sum += value * value;
    }
    // Keeps an empty window from dividing by zero and an all-zero one from reaching log10.
    if (count == 0 || sum <= 0) {
        return kSilence;
    }
    // Mean square to decibels, plus the buffer's volume in hundredths of a decibel: a steady 0.5
    // gives about -6 dB, and a volume of -600 brings it to -12.
    return 10.0 * std::log10(sum / count) + volume / kMillibelsPerDecibel;
}

} // namespace soundfile
