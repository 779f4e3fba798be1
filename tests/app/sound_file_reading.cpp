/*
 * Decodes a whole sound file through libsndfile and splits its interleaved frames into one float
 * vector per channel, recording problems as test failures and not as exceptions.
 */
#include "sound_file_reading.h"

#include <gtest/gtest.h>
#include <sndfile.h>

WaveFile ReadSoundFile(const std::string& path)
{
    WaveFile wave;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        // With no handle to ask, the null argument fetches the error of the failed open.
        ADD_FAILURE() << "libsndfile cannot read " << path << ": " << sf_strerror(nullptr);
        return wave;
    }
    wave.channels = info.channels;
    wave.sampleRate = info.samplerate;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    // Whatever is neither 16-bit nor 24-bit PCM counts as 32.
    wave.bitsPerSample = subtype == SF_FORMAT_PCM_24 ? 24 : subtype == SF_FORMAT_PCM_16 ? 16 : 32;
    std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t frames = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    EXPECT_EQ(frames, info.frames) << path;
    wave.samples.assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(frames)));
    for (sf_count_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < info.channels; ++channel) {
            // In stereo, frame 2 of channel 1 comes from index 2 * 2 + 1 = 5.
            wave.samples[static_cast<size_t>(channel)][static_cast<size_t>(frame)] =
                interleaved[static_cast<size_t>(frame * info.channels + channel)];
        }
    }
    return wave;
}
