// Runs host frames at a steady rate: on the wall clock for a live device, or
// as fast as the machine allows for the offline device, rendering each
// frame's samples after the frame.
#pragma once

#include "app/output_device.h"
#include "app/scene.h"
#include "app/sound_file_writer.h"
#include "app/terminal_display.h"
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
    // the host frame.
    void RunFrame(int64_t frame);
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
    bool pausedByRun = false;
    bool resumedByRun = false;
};

struct LiveRunResult {
    bool interrupted = false;
};

// Runs on the wall clock until the run's seconds are over or Ctrl-C.
LiveRunResult RunLive(FrameDriver& driver, TerminalDisplay& display);

// Renders the run into `writer` (a mono writer takes the mean of a stereo
// device's two channels); false with a message when writing fails or Ctrl-C
// stopped it.
bool RunOffline(FrameDriver& driver, OfflineDevice& device, SoundFileWriter& writer, TerminalDisplay& display,
                std::string* error);

} // namespace soundfile
