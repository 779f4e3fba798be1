// Runs host frames at a steady rate: on the wall clock for a live device, or
// as fast as the machine allows for the offline device, rendering each
// frame's samples after the frame.
#pragma once

#include "app/devices/output_device.h"
#include "app/display/terminal_display.h"
#include "app/output/sound_file_writer.h"
#include "app/scene/scene.h"
#include "platform/host/channels/host_channels.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace soundfile {

// How long a run lasts when --seconds does not say: the longest sound's
// length at the speed its buffer took (following a speed curve frame by
// frame and adding a pause), or kDefaultLoopSeconds when a sound loops.
double DefaultRunSeconds(const std::vector<Kel_DX8_SoundFile2*>& channels, const SceneOptions& options);

// The length of the channel's buffer at normal speed, 0 when it has none.
double SoundSeconds(Kel_DX8_SoundFile2& channel);

// The frequency a speed asks of the channel's buffer, whether a buffer can
// play it, and the frequency the channel sends for it (none while the
// channel has no base frequency, or for NaN).
double FrequencyForSpeed(const Kel_DX8_SoundFile2& channel, double speedPercent);
bool IsPlayableFrequency(double frequency);
std::optional<uint32_t> PlayedFrequency(const Kel_DX8_SoundFile2& channel, double speedPercent);

class FrameDriver {
public:
    // Told, once per channel (by its index), of a speed curve asking for a
    // frequency the buffer cannot play, what it plays instead, and when.
    using SpeedWarning = std::function<void(size_t channel, double speedPercent, double frequency,
                                            std::optional<uint32_t> played, double time)>;
    FrameDriver(Scene& scene, const SceneOptions& options, double seconds, SpeedWarning warn = nullptr);

    int FramesPerSecond() const { return framesPerSecond; }
    double Seconds() const { return seconds; }
    const std::vector<Kel_DX8_SoundFile2*>& Channels() const { return scene.Channels(); }
    double FrameTime(int64_t frame) const { return static_cast<double>(frame) / framesPerSecond; }
    // Starts the sound at frame 0, pauses and resumes when asked, then runs
    // the host frame. While the output is lost the start, a pause or a
    // resume waits for its return: starting or resuming restores a lost
    // buffer, which would wait for the output.
    void RunFrame(int64_t frame, bool outputLost = false);
    // Stops the sound: the end of a run.
    void Stop();
    // "playing", "paused", "looping" or "ended", for the status line.
    const char* State() const;

private:
    Scene& scene;
    const SceneOptions& options;
    double seconds;
    int framesPerSecond;
    SpeedWarning warn;
    Orv_KeyframedValue speedCurve;
    std::vector<bool> warnedOfSpeed;
    bool started = false;
    bool pausedByRun = false;
    bool resumedByRun = false;
};

// Samples above full scale in a mix, which a 16-bit output clips.
class ClipCounter {
public:
    void Count(const float* samples, size_t count)
    {
        for (size_t index = 0; index < count; ++index) {
            clipped += samples[index] > 1.0f || samples[index] < -1.0f;
        }
    }
    uint64_t Clipped() const { return clipped; }

private:
    uint64_t clipped = 0;
};

// The sample at which frame `frame` of a run ends: whole samples per frame,
// so no frame's share drifts (frame n ends at floor((n+1)*rate/fps)).
int64_t FrameEndSample(int64_t frame, int64_t rate, int64_t framesPerSecond, int64_t totalSamples);
int64_t RunSamples(double seconds, int64_t rate);

struct LiveRunResult {
    bool interrupted = false;
    bool lostAtEnd = false; // the output was still gone when the run ended
    double lostSeconds = 0; // how long the output was gone, all told
    uint64_t clippedSamples = 0;
};

// Messages of a live run, for the display.
using LiveMessage = std::function<void(const std::string&)>;

// Runs the frames as fast as the live device plays them, mixing each
// frame's samples after the frame as render does, until the run's samples
// are all played or Ctrl-C. When the output goes away the frames go on on
// the wall clock, the output is tried again twice a second, and on its
// return every sound that was playing plays on where it would be by now.
LiveRunResult RunLive(FrameDriver& driver, LiveDevice& device, TerminalDisplay& display, const LiveMessage& message);

// Renders the run into `writer` (a mono writer takes the mean of a stereo
// device's two channels); false with a message when writing fails or Ctrl-C
// stopped it.
bool RunOffline(FrameDriver& driver, OfflineDevice& device, SoundFileWriter& writer, TerminalDisplay& display,
                ClipCounter& clips, std::string* error);

} // namespace soundfile
