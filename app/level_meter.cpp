/*
 * Measures how loud a channel is playing. The constructor parses the channel's WAVE image once and
 * keeps its format and a pointer to its sample bytes; Decibels then reads the samples just before
 * the play cursor, takes their RMS level and adds the buffer's volume. For formats other than 8-
 * or 16-bit PCM and 32-bit float, samples stays null, which Decibels reports as silence.
 */
#include "app/level_meter.h"

#include "app/wave_inspection.h"
#include "playback/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace soundfile {
namespace {

constexpr double WindowSeconds = 0.05;
constexpr double MillibelsPerDecibel = 100.0;

} // namespace

LevelMeter::LevelMeter(Kel_DX8_SoundFile2& channel) : channel(channel)
{
    const std::vector<unsigned char> image(channel.soundData, channel.soundData + channel.soundDataSize);
    const WaveInspection inspection = InspectWave(image);
    const ReaderView& reader = inspection.reader;
    const bool pcm = reader.formatTag == WAVE_FORMAT_PCM && (reader.bitsPerSample == 8 || reader.bitsPerSample == 16);
    isFloat = reader.formatTag == WAVE_FORMAT_IEEE_FLOAT && reader.bitsPerSample == 32;
    if (!reader.formatRead || !(pcm || isFloat) || reader.blockAlign == 0)
        return;
    for (const ChunkEntry& chunk : inspection.chunks) {
        if (chunk.id != "data")
            continue;
        // Points into the channel's own image, not the local copy, which dies with the
        // constructor, so soundData must stay in place while the meter is used. The 8 skips the
        // chunk's id and size.
        samples = channel.soundData + chunk.offset + 8;
        sampleBytes = chunk.presentBytes;
        break;
    }
    bitsPerSample = reader.bitsPerSample;
    blockAlign = reader.blockAlign;
    bytesPerSecond = reader.averageBytesPerSecond;
}

double LevelMeter::Decibels()
{
    constexpr double silence = -std::numeric_limits<double>::infinity();
    CSound* sound = channel.sound;
    if (!samples || !sound || sound->bufferCount == 0 || !sound->buffers || !sound->buffers[0] || !channel.playing ||
        channel.paused)
        return silence;
    IDirectSoundBuffer* buffer = sound->buffers[0];
    DWORD playCursor = 0, writeCursor = 0;
    LONG volume = 0;
    if (FAILED(buffer->GetCurrentPosition(&playCursor, &writeCursor)) || FAILED(buffer->GetVolume(&volume)))
        return silence;
    const uint32_t bytesPerSample = bitsPerSample / 8;
    // Cut to whole frames: 176400 bytes per second with 4-byte frames gives 8820 bytes, so a
    // cursor at 10001 reads from 1180 to 10000.
    const auto window = static_cast<uint32_t>(WindowSeconds * bytesPerSecond) / blockAlign * blockAlign;
    const uint32_t end = std::min(playCursor / blockAlign * blockAlign, sampleBytes);
    const uint32_t begin = end > window ? end - window : 0;
    double sum = 0;
    uint32_t count = 0;
    for (uint32_t offset = begin; offset + bytesPerSample <= end; offset += bytesPerSample, ++count) {
        double value = 0;
        if (isFloat) {
            float sample = 0;
            std::memcpy(&sample, samples + offset, sizeof sample);
            // A NaN or infinity counts as zero; otherwise one bad sample would spoil the whole
            // sum.
            value = std::isfinite(sample) ? sample : 0.0;
        } else if (bitsPerSample == 8) {
            value = (samples[offset] - 128) / 128.0;
        } else {
            value = static_cast<int16_t>(samples[offset] | samples[offset + 1] << 8) / 32768.0;
        }
        sum += value * value;
    }
    // Keeps a zero count out of the division and a zero sum out of the logarithm.
    if (count == 0 || sum <= 0)
        return silence;
    // The sum holds squares, hence 10 and not 20: samples all at 0.5 give about -6 dB, and a
    // volume of -600 brings that to -12.
    return 10.0 * std::log10(sum / count) + volume / MillibelsPerDecibel;
}

} // namespace soundfile
