/*
 * Turns a WAVE file into one float vector per channel and measures the result. ReadWave loads the
 * whole file through ReadBytes, walks its chunks and decodes the data chunk with the format found
 * before it; Rms and Peak then work on the decoded samples alone. A malformed file is recorded as
 * a test failure and whatever was filled in so far is returned, so the calling test runs on and
 * may see a WaveFile without samples.
 */
#include "wave_reading.h"

#include "platform/system/little_endian.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

// A file that cannot be opened gives an empty vector, not an error; ReadWave then reports it
// through its size check.
std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

WaveFile ReadWave(const std::string& path)
{
    WaveFile wave;
    const std::vector<unsigned char> bytes = ReadBytes(path);
    // EXPECT records the failure but does not stop, so the condition below must test the size
    // again before the first 12 bytes are compared.
    EXPECT_GE(bytes.size(), 12u) << path;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        ADD_FAILURE() << path << " is not a RIFF WAVE file";
        return wave;
    }
    // The RIFF size leaves out the 8 bytes of its own tag and size field: a file of 1044 bytes
    // states 1036.
    EXPECT_EQ(GetLE32(bytes.data() + 4), bytes.size() - 8) << "RIFF size of " << path;
    size_t offset = 12;
    while (offset + 8 <= bytes.size()) {
        const uint32_t size = GetLE32(&bytes[offset + 4]);
        const unsigned char* data = &bytes[offset + 8];
        // Checked before the chunk's contents are used, so the frame count taken from its size
        // stays inside the bytes read.
        if (offset + 8 + size > bytes.size()) {
            ADD_FAILURE() << "chunk runs past the end of " << path;
            return wave;
        }
        if (std::memcmp(&bytes[offset], "fmt ", 4) == 0) {
            wave.formatTag = GetLE16(data);
            wave.channels = GetLE16(data + 2);
            wave.sampleRate = static_cast<int>(GetLE32(data + 4));
            wave.bitsPerSample = GetLE16(data + 14);
            wave.sampleFormat = wave.formatTag;
            // An extensible format names its real coding in the subformat, whose first two bytes
            // hold a plain tag such as 1 for PCM or 3 for float. The fields reach byte 40, hence
            // the size check.
            if (wave.formatTag == 0xFFFE && size >= 40) {
                wave.validBits = GetLE16(data + 18);
                wave.channelMask = GetLE32(data + 20);
                wave.sampleFormat = GetLE16(data + 24);
            }
        } else if (std::memcmp(&bytes[offset], "data", 4) == 0 && wave.channels > 0) {
            // The decoding needs the format, so a data chunk ahead of the fmt chunk finds channels
            // still 0 and is passed over.
            const int bits = wave.bitsPerSample;
            const bool isFloat = wave.sampleFormat == 3 && bits == 32;
            const bool isPcm = wave.sampleFormat == 1 && (bits == 16 || bits == 24 || bits == 32);
            if (!isFloat && !isPcm) {
                ADD_FAILURE() << "unexpected format in " << path;
                return wave;
            }
            const size_t sampleBytes = static_cast<size_t>(bits / 8);
            // The division drops an incomplete last frame.
            const size_t frames = size / (sampleBytes * static_cast<size_t>(wave.channels));
            wave.samples.assign(static_cast<size_t>(wave.channels), std::vector<float>(frames));
            for (size_t frame = 0; frame < frames; ++frame) {
                for (int channel = 0; channel < wave.channels; ++channel) {
                    const unsigned char* sample = data + (frame * wave.channels + channel) * sampleBytes;
                    float value = 0;
                    if (isFloat) {
                        std::memcpy(&value, sample, 4);
                    } else {
                        // Left-justified into 32 bits, then scaled: every width alike.
                        uint32_t word = 0;
                        // The lowest byte of a 24-bit sample moves up by 8 bits and that of a
                        // 16-bit one by 16, so the sign bit lands in bit 31. A 16-bit 0x4000
                        // becomes 0x40000000, which is 0.5 after scaling.
                        for (size_t byte = 0; byte < sampleBytes; ++byte) {
                            word |= uint32_t{sample[byte]} << (8 * (4 - sampleBytes + byte));
                        }
                        value = static_cast<float>(static_cast<int32_t>(word) / 2147483648.0);
                    }
                    wave.samples[static_cast<size_t>(channel)][frame] = value;
                }
            }
        }
        // Chunks start at even offsets: one of 5 bytes takes 8 + 5 + 1 = 14.
        offset += 8 + size + (size & 1u);
    }
    return wave;
}

double Rms(const WaveFile& wave, int channel, double beginSeconds, double endSeconds)
{
    const auto& samples = wave.samples.at(static_cast<size_t>(channel));
    // Negative times are raised to 0 before the cast, since a negative double has no defined
    // size_t value; times past the end stop at the last sample.
    const auto begin = std::min(samples.size(), static_cast<size_t>(std::max(0.0, beginSeconds) * wave.sampleRate));
    const auto end = std::min(samples.size(), static_cast<size_t>(std::max(0.0, endSeconds) * wave.sampleRate));
    // Also covers a range wholly past the end, which would otherwise divide by zero.
    if (end <= begin) {
        return 0;
    }
    double sum = 0;
    for (size_t index = begin; index < end; ++index) {
        sum += double(samples[index]) * samples[index];
    }
    return std::sqrt(sum / static_cast<double>(end - begin));
}

double Peak(const WaveFile& wave, int channel)
{
    double peak = 0;
    for (const float sample : wave.samples.at(static_cast<size_t>(channel))) {
        peak = std::max(peak, std::fabs(double(sample)));
    }
    return peak;
}

// Returns void because ASSERT_TRUE needs it; a failure there leaves this function, not the test
// that called it.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}
