// Sound files of any format libsndfile reads, decoded into the WAVE images
// the channel takes: 16-bit PCM, 24-bit PCM or 32-bit float, whichever holds
// the file's samples without loss.
#pragma once

#include "app/wave/wave_inspection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace soundfile {

enum class DecodedEncoding { Pcm16, Pcm24, Float32 };

// What libsndfile says of a file, read from its headers.
struct SoundFileFormat {
    std::string container; // "FLAC", "MP3", "AIFF", "WAVE", ...
    std::string coding;    // "16-bit PCM", "Vorbis", "64-bit float", ...
    int channels = 0;
    int sampleRate = 0;
    std::optional<uint64_t> frames; // none when the file does not say
    DecodedEncoding target = DecodedEncoding::Float32;
    // Float samples rounded to 24-bit PCM, since a 3D sound takes PCM only.
    bool roundedFor3D = false;
    std::vector<std::pair<std::string, std::string>> tags; // ("Title", "..."), in libsndfile's order
};

// "16-bit PCM", "24-bit PCM", "32-bit float".
const char* EncodingName(DecodedEncoding encoding);
uint16_t BitsOf(DecodedEncoding encoding);

// Header of the WAVE image a file of this format becomes, for `frames` frames.
std::vector<unsigned char> DecodedWaveHeader(const SoundFileFormat& format, uint32_t dataBytes);
// The sample bytes such an image holds: the count as wide as it is.
uint64_t DecodedDataBytes(const SoundFileFormat& format, uint64_t frames);

// The format of the sound file at `path` (headers only), or none when
// libsndfile cannot read it, with its reason in *error.
std::optional<SoundFileFormat> ProbeSoundFile(const std::string& path, std::string* error);
// The same for a file's bytes in memory.
std::optional<SoundFileFormat> ProbeSoundBytes(const std::vector<unsigned char>& bytes, std::string* error);

// What the channel gets of a file of this format: with `for3D`, float
// samples become 24-bit PCM, the closest a 3D sound (PCM only) holds them.
SoundFileFormat ForChannel(SoundFileFormat format, bool for3D);

struct DecodedImage {
    SoundFileFormat format;
    std::vector<unsigned char> image; // a complete RIFF WAVE image
    uint64_t nonFiniteSamples = 0;    // float samples that were not finite, written as silence
    uint64_t clippedSamples = 0;      // float samples beyond full scale, rounded to 24 bits
};

// Decodes a whole file held in memory into the image ForChannel names. None
// with a message when libsndfile cannot read it, or when its samples would
// not fit a sound buffer.
std::optional<DecodedImage> DecodeSoundBytes(const std::vector<unsigned char>& bytes, bool for3D, std::string* error);

// Whether a RIFF WAVE image's format is one the channel's sound cannot be
// made of while libsndfile can decode it into one that can (64-bit float,
// GSM 6.10, ...). Coded formats the device decodes itself (mu-law, A-law,
// IMA and MS ADPCM) and images with faults the channel reports stay as
// they are.
bool WaveNeedsDecoding(const std::vector<unsigned char>& image);
// The first half of that: the device refuses the image's encoding, and it
// is not one of those (nor an extensible one of more than two channels,
// whose mask names its speakers).
bool WaveFormatRefused(const WaveLayout& layout, const ReadAt& read);
// Whether the device takes a decoded image of this format.
bool DeviceTakes(const SoundFileFormat& format);

} // namespace soundfile
