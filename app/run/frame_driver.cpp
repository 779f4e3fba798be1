/*
 * Advances the scene by one host frame at a time and applies the run's own events to its channels:
 * start, pause, resume and the speed warning. Live and offline runs share it: they call RunFrame
 * with rising frame numbers, then use FrameEndSample to learn how many samples to render. Flags
 * kept between frames make each event happen once.
 */
#include "app/run/frame_driver.h"

#include "app/scene/speed_law.h"
#include "platform/host/channels/host_channels.h"
#include "playback/sound.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace soundfile {

std::vector<Orv_KeyframedValue::Key> KeysOf(const std::vector<CurveKey>& curve)
{
    std::vector<Orv_KeyframedValue::Key> keys;
    keys.reserve(curve.size());
    for (const CurveKey& key : curve) {
        keys.push_back({key.time, key.value});
    }
    return keys;
}

// Scene and options are held by reference and must outlive the driver. The warning flags are sized
// here and indexed by channel in RunFrame, so the scene's channels must be complete by now.
FrameDriver::FrameDriver(Scene& scene, const SceneOptions& options, double seconds, SpeedWarning warn)
    : scene(scene), options(options), seconds(seconds), framesPerSecond(options.framesPerSecond), warn(std::move(warn)),
      speedCurve(KeysOf(options.speedCurve)), warnedOfSpeed(scene.Channels().size(), false)
{
}

void FrameDriver::RunFrame(int64_t frame, bool outputLost)
{
    const double time = FrameTime(frame);
    const std::vector<Kel_DX8_SoundFile2*>& channels = scene.Channels();
    // Children and the Play's forced 3D update read the clock of this frame.
    scene.Engine().SetTime(time);
    // Decided once before the loop, so all channels pause in the same frame. The test is "at or
    // after", so a pause due at 1.0 s while the output is lost happens in the first frame after
    // its return. A resume needs a pause from an earlier frame; with equal times it comes one
    // frame later.
    const bool pauseNow = !outputLost && options.pauseAt && !pausedByRun && time >= *options.pauseAt;
    const bool resumeNow = !outputLost && options.resumeAt && pausedByRun && !resumedByRun && time >= *options.resumeAt;
    for (size_t index = 0; index < channels.size(); ++index) {
        Kel_DX8_SoundFile2* channel = channels[index];
        if (!started && !outputLost) {
            channel->CallChannel();
        }
        if (pauseNow) {
            channel->Pause();
        }
        if (resumeNow) {
            channel->UnPause();
        }
        if (!options.speedCurve.empty() && warn && !warnedOfSpeed[index] && channel->sound) {
            const double speed = speedCurve.ValueAt(time);
            const double frequency = FrequencyForSpeed(*channel, speed);
            if (!IsPlayableFrequency(frequency)) {
                warnedOfSpeed[index] = true;
                warn(index, speed, frequency, PlayedFrequency(*channel, speed), time);
            }
        }
    }
    // Set only after the loop: set inside it, the first channel would start and the others would
    // not.
    started = started || !outputLost;
    pausedByRun = pausedByRun || pauseNow;
    resumedByRun = resumedByRun || resumeNow;
    scene.RunFrame(time);
}

void FrameDriver::Stop()
{
    for (Kel_DX8_SoundFile2* channel : scene.Channels()) {
        channel->Stop();
    }
}

const char* FrameDriver::State() const
{
    // One state stands for all channels, the liveliest winning: a looping channel beside a paused
    // one gives "looping". "ended" also covers channels that have not started.
    bool anyPaused = false, anyPlaying = false, anyLooping = false;
    for (const Kel_DX8_SoundFile2* channel : scene.Channels()) {
        anyPaused = anyPaused || channel->paused;
        anyPlaying = anyPlaying || (channel->playing && !channel->paused);
        anyLooping = anyLooping || (channel->playing && !channel->paused && channel->repeat != 0);
    }
    if (anyLooping) {
        return "looping";
    }
    if (anyPlaying) {
        return "playing";
    }
    return anyPaused ? "paused" : "ended";
}

int64_t RunSamples(double seconds, int64_t rate)
{
    // Rounds to the nearest sample, so a product that floating point leaves just below a whole
    // number does not lose one.
    return static_cast<int64_t>(std::llround(seconds * static_cast<double>(rate)));
}

int64_t FrameEndSample(int64_t frame, int64_t rate, int64_t framesPerSecond, int64_t totalSamples)
{
    // Multiplying before dividing keeps the remainder from adding up: 44100 Hz at 24 frames a
    // second ends frame 0 at 1837 and frame 1 at 3675, so the frames get 1837 and 1838 samples.
    // The cap shortens the last frame to the run's end.
    return std::min(totalSamples, (frame + 1) * rate / framesPerSecond);
}

} // namespace soundfile
