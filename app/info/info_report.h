// What `info` finds out about an input: for each of its Sound File channels
// (one for a WAVE image), the chunks and format from the chunk headers, and
// what Load builds on the offline device, with the channel's messages and
// the device's reason when it builds nothing. info_gathering.h finds it out;
// info_text.h and info_json.h write it.
#pragma once

#include "app/scene/input_file.h"
#include "app/wave/sound_file_decoding.h"
#include "app/wave/wave_inspection.h"

#include <optional>
#include <string>
#include <vector>

namespace soundfile {

// The settings a project holds for a channel.
struct StoredSettings {
    std::string name;
    int repeat = 0;
    float volume = 0, speed = 0, pan = 0;
    int mode3D = 0;
    float minDist = 0, maxDist = 0;
};

struct BuildOutcome {
    bool built = false;
    bool is3D = false;
    std::string algorithm;    // asked for, for a 3D sound
    bool virtualized = false; // false when the device gave no virtualization in its place
    std::vector<std::string> messages;
    std::string reason; // why nothing was built
};

struct InfoChannel {
    std::optional<StoredSettings> stored; // for a project's channel
    WaveLayout layout;
    int mode3D = 0;
    std::optional<BuildOutcome> build; // none with --no-build
};

struct InfoReport {
    std::string path;
    uint64_t bytes = 0;
    InputKind kind = InputKind::Other;
    // What libsndfile reads in a file that the channel gets decoded.
    std::optional<SoundFileFormat> decodedFrom;
    std::string undecodable; // libsndfile's reason, for a file that is no sound file
    std::vector<std::pair<std::string, std::string>> tags;
    // Of the file's own samples: frames, rate and channels (a project: none).
    std::optional<uint64_t> frames;
    uint32_t sampleRate = 0;
    uint16_t channelCount = 0;
    uint16_t bitsPerSample = 0; // 0 where bits do not apply (coded formats)
    std::string encoding;       // "16-bit PCM", "FLAC 16-bit PCM", "IMA ADPCM", ...
    std::vector<InfoChannel> channels;

    bool AllBuilt() const;
    std::optional<double> DurationSeconds() const;
};

// "wave", "project", "sound" (another format libsndfile reads) or "other".
const char* KindName(const InfoReport& report);
// True for a channel built from a coded format (mu-law, A-law, IMA or MS
// ADPCM), which DirectSound on Windows refuses.
bool BuiltFromCodedFormat(const InfoChannel& channel);
// Seconds with three decimals: "2.500".
std::string Seconds(double seconds);
// "HH:MM:SS.ss".
std::string ClockTime(double seconds);

} // namespace soundfile
