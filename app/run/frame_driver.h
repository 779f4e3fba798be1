// Runs host frames at a steady rate: on the wall clock for a live device
// (live_run.h), or as fast as the machine allows for the offline device
// (offline_run.h), rendering each frame's samples after the frame.
#pragma once

#include "app/scene/scene.h"
#include "platform/host/channels/host_channels.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace soundfile {

// The host's keys of a curve given on the command line.
std::vector<Orv_KeyframedValue::Key> KeysOf(const std::vector<CurveKey>& curve);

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

} // namespace soundfile
