// What `info` finds out about an input: for each of its Sound File channels
// (one for a WAVE image), the chunks and format from the chunk headers, and
// what Load builds on the offline device, with the channel's messages and
// the device's reason when it builds nothing.
#pragma once

#include "app/cli/run_options.h"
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

// False with a message when the input cannot be read. Only the headers of a
// sound file are read: its sound is built from its own format with a short
// stand-in for its samples, and judged by its declared size.
bool GatherInfo(const Invocation& invocation, const std::string& path, InfoReport* report, std::string* error);
std::string InfoAsText(const InfoReport& report);
// One JSON object; its schema is in the README.
std::string InfoAsJson(const InfoReport& report);
// One field, as soxi prints it: "44100", "00:10:00.00", ...; empty when the field is unknown.
std::string InfoField(const InfoReport& report, InfoFieldChoice field);
// The total of reports' samples, or of their durations, in that field's form.
std::string InfoTotal(const std::vector<InfoReport>& reports, InfoFieldChoice field);
// "HH:MM:SS.ss".
std::string ClockTime(double seconds);

} // namespace soundfile
