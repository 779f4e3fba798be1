// Everything a command line can ask of the program, after parsing and checking.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace soundfile {

// Ranges the channel accepts for its settings, and the program's own limits.
inline constexpr double kMinVolume = 0.0;
inline constexpr double kMaxVolume = 100.0;
inline constexpr double kMinPan = 0.0;
inline constexpr double kMaxPan = 100.0;
inline constexpr double kMaxSpeedPercent = 1000.0; // speeds must also be above 0
inline constexpr double kMaxDistance = 1e9;        // DirectSound's largest 3D distance
inline constexpr int kMinMode3D = 0;
inline constexpr int kMaxMode3D = 3;
inline constexpr double kMaxRunSeconds = 24.0 * 3600.0;
inline constexpr double kDefaultLoopSeconds = 10.0;
inline constexpr double kDefaultOrbitPeriodSeconds = 4.0;
inline constexpr int kDefaultFramesPerSecond = 60;
inline constexpr int kMinFramesPerSecond = 1;
inline constexpr int kMaxFramesPerSecond = 1000;
inline constexpr int kDefaultSampleRate = 48000;
inline constexpr int kMinSampleRate = 8000;
inline constexpr int kMaxSampleRate = 192000;
inline constexpr float kDefaultVelocityScale = 1.0f;
// The 3D mode that --orbit turns on when --mode3d is not given.
inline constexpr int kOrbitDefaultMode3D = 1;
inline constexpr int kDefaultOutputChannels = 2;
inline constexpr int kDefaultOutputBits = 16;
inline constexpr int kFloatOutputBits = 32;

enum class Command { Play, Render, Save, Info, Devices, Demo };
// IfAvailable: on where the device can give it, else off (what auto settles to
// when a channel asks for HRTF).
enum class HrtfChoice { Auto, On, Off, IfAvailable };

// One key of a curve: at `time` seconds the child's value is `value`.
struct CurveKey {
    double time;
    float value;
};

// The settings a project stores with the channel. Unset ones keep what the
// channel already holds (its defaults, or what a project brought).
struct ChannelSettings {
    std::optional<float> volume;
    std::optional<float> pan;
    std::optional<float> speed;
    std::optional<bool> loop;
    std::optional<int> mode3D;
    std::optional<float> minDist;
    std::optional<float> maxDist;
};

struct Orbit {
    float radius = 0;
    double periodSeconds = kDefaultOrbitPeriodSeconds;
};

// What the host builds around the channel and how long it runs it.
struct SceneOptions {
    std::optional<double> seconds;
    std::optional<Orbit> orbit;
    float velocityScale = kDefaultVelocityScale;
    std::vector<CurveKey> volumeCurve;
    std::vector<CurveKey> speedCurve;
    std::optional<double> pauseAt;
    std::optional<double> resumeAt;
    int framesPerSecond = kDefaultFramesPerSecond;
};

struct DeviceOptions {
    std::string deviceName; // empty: the default output device
    HrtfChoice hrtf = HrtfChoice::Auto;
    int sampleRate = kDefaultSampleRate;
    // Channels the offline device mixes to: 2, 4, 6 or 8.
    int channels = kDefaultOutputChannels;
    std::string resampler; // OpenAL Soft's name or its short one; empty: the device's default
    // OpenAL sources the run may need; 0: the device's own default. Fewer
    // make a device that opens faster (OpenAL sets up each one).
    int sources = 0;
};

// The file a render writes: its type, and how its samples are stored.
enum class OutputType { Wave, Flac };
struct OutputFormat {
    OutputType type = OutputType::Wave;
    int bits = kDefaultOutputBits;         // 16, 24 or 32
    bool isFloat = false;                  // 32-bit float samples
    int channels = kDefaultOutputChannels; // 1 (a downmix of stereo), 2, 4, 6 or 8
    bool dither = true;                    // TPDF dither where the mix is reduced to 16 or 24 bits
};

// A single field `info` prints in place of its report, as soxi's flags do.
enum class InfoFieldChoice {
    All,
    Type,
    Rate,
    Channels,
    Samples,
    Duration,
    Seconds,
    Bits,
    Bitrate,
    Precision,
    Encoding,
    Tags
};

// How much the program says on standard error besides errors and the
// channel's messages.
enum class Chatter { Normal, Quiet };

struct Invocation {
    Command command = Command::Info;
    std::vector<std::string> inputs; // WAVE or project files; "-" is standard input
    std::string output;   // render's WAVE file, save's project, demo's optional WAVE file; "-" standard output
    bool force = false;   // save: write a project over a file that is not one
    bool noBuild = false; // info: chunk headers only
    bool json = false;    // info: machine-readable
    InfoFieldChoice infoField = InfoFieldChoice::All;
    bool infoTotal = false; // info -T: with -s, -d or -D, the total of every file
    Chatter chatter = Chatter::Normal;
    bool showProgress = false; // the status line even when standard error is no terminal
    ChannelSettings channel;
    SceneOptions scene;
    DeviceOptions device;
    OutputFormat outputFormat; // render's, and demo's with -o
};

} // namespace soundfile
