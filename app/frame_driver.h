// Runs host frames at a steady rate: on the wall clock for a live device, or
// as fast as the machine allows for the offline device, rendering each
// frame's samples after the frame.
#pragma once

#include "app/output_device.h"
#include "app/scene.h"
#include "app/terminal_display.h"
#include "app/wave_file_writer.h"

#include <cstdint>
#include <string>

namespace soundfile {

// How long a run lasts when --seconds does not say: the sound's length at
// its speed (following a speed curve frame by frame and adding a pause), or
// DefaultLoopSeconds for a looping sound.
double DefaultRunSeconds(const Kel_DX8_SoundFile2& channel, const SceneOptions& options);

// The length of the channel's image's samples at normal speed, 0 when unknown.
double SoundSeconds(const Kel_DX8_SoundFile2& channel);

class FrameDriver {
public:
    FrameDriver(Scene& scene, const SceneOptions& options, double seconds);

    int FramesPerSecond() const { return framesPerSecond; }
    double Seconds() const { return seconds; }
    Kel_DX8_SoundFile2& Channel() { return *scene.Channel(); }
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
    bool pausedByRun = false;
    bool resumedByRun = false;
};

struct LiveRunResult {
    bool interrupted = false;
};

// Runs on the wall clock until the run's seconds are over or Ctrl-C.
LiveRunResult RunLive(FrameDriver& driver, TerminalDisplay& display);

// Renders the run into `writer`; false with a message when writing fails or
// Ctrl-C stopped it.
bool RunOffline(FrameDriver& driver, OfflineDevice& device, WaveFileWriter& writer, TerminalDisplay& display,
                std::string* error);

} // namespace soundfile
