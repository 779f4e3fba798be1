/*
 * Steps a scene through numbered frames, either paced by the steady clock or as fast as an offline
 * device renders. FrameDriver derives each frame's time from its index, and the loops call
 * RunFrame with indexes rising from 0, because frame 0 starts the sound and the pause flags latch.
 * DefaultRunSeconds predicts the run's length by walking the same frame times without touching the
 * scene. Both loops poll for an interrupt once a frame, before running it.
 */
#include "app/frame_driver.h"

#include "app/interrupt.h"
#include "app/level_meter.h"
#include "app/wave_inspection.h"
#include "platform/host/host_channels.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace soundfile {
namespace {

constexpr double PercentScale = 100.0;
constexpr double StatusIntervalSeconds = 0.1;
constexpr double ProgressIntervalSeconds = 0.1;
// What a live device still holds queued when the last frame has run.
constexpr auto LiveOutputTail = std::chrono::milliseconds(150);

// The playback rate, as a multiple of normal, that the channel's buffer
// takes for a speed: a frequency the buffer cannot take leaves the one it had.
double BufferRate(uint32_t baseFrequency, double speed, double previousRate)
{
    // A base of 44100 at speed 50 asks for 22050 and gives a rate of 0.5.
    const double frequency = baseFrequency * (speed / PercentScale);
    // The negated comparison also catches NaN. The lower limit itself is refused, the upper one
    // accepted.
    if (baseFrequency == 0 || !(frequency > DSBFREQUENCY_MIN) || frequency > DSBFREQUENCY_MAX)
        return previousRate;
    return speed / PercentScale;
}

bool PausedAt(const SceneOptions& options, double time)
{
    // With a pause at 2 and a resume at 5, this holds from 2 up to but not including 5.
    return options.pauseAt && time >= *options.pauseAt && !(options.resumeAt && time >= *options.resumeAt);
}

} // namespace

double SoundSeconds(const Kel_DX8_SoundFile2& channel)
{
    // Data bytes over bytes per second: 352800 at 176400 is 2 seconds. An unread format or a zero
    // byte rate gives 0 instead of a division by zero.
    const ReaderView reader = ReadWaveFormat(channel.soundData, channel.soundDataSize);
    if (!reader.formatRead || reader.averageBytesPerSecond == 0)
        return 0;
    return static_cast<double>(reader.dataBytes) / reader.averageBytesPerSecond;
}

double DefaultRunSeconds(const Kel_DX8_SoundFile2& channel, const SceneOptions& options)
{
    if (channel.repeat != 0)
        return DefaultLoopSeconds;
    const double length = SoundSeconds(channel);
    // Starting from 1.0 keeps the divisor below positive when the stored speed is unplayable.
    const double normalRate = BufferRate(channel.baseFrequency, channel.speed, 1.0);
    // A constant speed needs no frame walk: 10 seconds at speed 200 last 5.
    if (options.speedCurve.empty() && !options.pauseAt)
        return std::min(length / normalRate, MaxRunSeconds);

    std::vector<Orv_KeyframedValue::Key> keys;
    for (const CurveKey& key : options.speedCurve)
        keys.push_back({key.time, key.value});
    const Orv_KeyframedValue speedCurve(std::move(keys));
    const double frameSeconds = 1.0 / options.framesPerSecond;
    // The channel takes a new speed once a frame, so the sound advances at
    // that frame's rate until the next frame.
    double played = 0;
    // Carried from frame to frame, so a curve value the buffer cannot take continues at the last
    // rate it could.
    double rate = 1.0;
    for (int64_t frame = 0;; ++frame) {
        const double time = static_cast<double>(frame) * frameSeconds;
        // The loop has no other bound, so this cap ends it when the sound would not finish.
        if (time >= MaxRunSeconds)
            return MaxRunSeconds;
        if (options.pauseAt && !options.resumeAt && time >= *options.pauseAt)
            return time; // paused for good: nothing more to hear
        const double speed = options.speedCurve.empty() ? channel.speed : speedCurve.ValueAt(time);
        rate = BufferRate(channel.baseFrequency, speed, rate);
        // A paused frame adds no sound while its time still passes, which lengthens the run by the
        // pause.
        const double step = PausedAt(options, time) ? 0.0 : rate * frameSeconds;
        // Only part of the last frame is needed. With 0.5 s of sound at rate 2 and 10 frames a
        // second, 0.4 s has played by time 0.2, and the result is 0.2 + 0.1 / 2 = 0.25.
        if (step > 0 && played + step >= length)
            return time + (length - played) / rate;
        played += step;
    }
}

// Scene and options are held by reference and must outlive the driver.
FrameDriver::FrameDriver(Scene& scene, const SceneOptions& options, double seconds)
    : scene(scene), options(options), seconds(seconds), framesPerSecond(options.framesPerSecond)
{
}

void FrameDriver::RunFrame(int64_t frame)
{
    const double time = FrameTime(frame);
    Kel_DX8_SoundFile2* channel = scene.Channel();
    // Children and the Play's forced 3D update read the clock of this frame.
    scene.Engine().SetTime(time);
    if (frame == 0)
        channel->CallChannel();
    // Frames seldom land on the requested time, so the first one at or after it acts: at 60 frames
    // a second a pause at 1.01 falls on frame 61. The flag keeps it from repeating.
    if (options.pauseAt && !pausedByRun && time >= *options.pauseAt) {
        channel->Pause();
        pausedByRun = true;
    }
    // Needs the pause to have happened first. A resume time at or before the pause time therefore
    // undoes the pause within the same frame, matching PausedAt.
    if (options.resumeAt && pausedByRun && !resumedByRun && time >= *options.resumeAt) {
        channel->UnPause();
        resumedByRun = true;
    }
    scene.RunFrame(time);
}

void FrameDriver::Stop()
{
    scene.Channel()->Stop();
}

const char* FrameDriver::State() const
{
    const Kel_DX8_SoundFile2* channel = scene.Channel();
    if (channel->paused)
        return "paused";
    if (!channel->playing)
        return "ended";
    return channel->repeat != 0 ? "looping" : "playing";
}

LiveRunResult RunLive(FrameDriver& driver, TerminalDisplay& display)
{
    using Clock = std::chrono::steady_clock;
    LiveRunResult result;
    LevelMeter meter(driver.Channel());
    const auto start = Clock::now();
    const auto frameDuration = std::chrono::duration<double>(1.0 / driver.FramesPerSecond());
    double nextStatus = 0;
    for (int64_t frame = 0; driver.FrameTime(frame) < driver.Seconds(); ++frame) {
        // Deadlines count from the start, not from the previous frame, so one late frame does not
        // delay the rest; overdue frames run at once until the loop catches up.
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(frameDuration * frame));
        if (InterruptWatch::Requested()) {
            result.interrupted = true;
            break;
        }
        driver.RunFrame(frame);
        const double time = driver.FrameTime(frame);
        if (display.Live() && time >= nextStatus) {
            display.Show(FormatPlayStatus(time, driver.Seconds(), driver.State(), meter.Decibels()));
            nextStatus = time + StatusIntervalSeconds;
        }
    }
    // The last frame's time lies below the total, so the closing status is drawn with the full
    // time. The wait must come before Stop, or the queued tail would be cut off; an interrupt
    // skips both.
    if (!result.interrupted) {
        if (display.Live())
            display.Show(FormatPlayStatus(driver.Seconds(), driver.Seconds(), driver.State(), meter.Decibels()));
        std::this_thread::sleep_for(LiveOutputTail);
    }
    driver.Stop();
    display.Finish();
    return result;
}

bool RunOffline(FrameDriver& driver, OfflineDevice& device, WaveFileWriter& writer, TerminalDisplay& display,
                std::string* error)
{
    using Clock = std::chrono::steady_clock;
    const int64_t rate = device.SampleRate();
    const int64_t fps = driver.FramesPerSecond();
    // The sample total, not the frame time, decides when the loop ends.
    const auto totalSamples = static_cast<int64_t>(std::llround(driver.Seconds() * static_cast<double>(rate)));
    std::vector<float> samples;
    const auto start = Clock::now();
    double nextProgress = 0;
    int64_t rendered = 0;
    for (int64_t frame = 0; rendered < totalSamples; ++frame) {
        if (InterruptWatch::Requested()) {
            driver.Stop();
            display.Finish();
            *error = "interrupted; nothing was written";
            return false;
        }
        driver.RunFrame(frame);
        // Whole samples per frame, so no frame's share drifts: frame n ends at sample floor((n+1)*rate/fps).
        const int64_t frameEnd = std::min(totalSamples, (frame + 1) * rate / fps);
        // At 44100 samples and 24 frames a second, the first two frames get 1837 and 1838. With
        // more frames than samples a second some get 0, and the device is not asked to render
        // those.
        const auto count = static_cast<size_t>(frameEnd - rendered);
        samples.resize(count * static_cast<size_t>(device.Channels()));
        if (count > 0 && !device.Render(samples.data(), count)) {
            *error = "the offline device failed to render";
            return false;
        }
        if (!writer.Write(samples.data(), count, error))
            return false;
        rendered = frameEnd;
        const double renderedSeconds = static_cast<double>(rendered) / static_cast<double>(rate);
        if (!display.Live())
            continue;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // Throttled by wall time, since rendering may outrun the sound. The final state is shown
        // even if the interval is not over.
        if (elapsed >= nextProgress || rendered == totalSamples) {
            display.Show(
                FormatRenderProgress(renderedSeconds, driver.Seconds(), elapsed > 0 ? renderedSeconds / elapsed : 0.0));
            nextProgress = elapsed + ProgressIntervalSeconds;
        }
    }
    driver.Stop();
    display.Finish();
    return true;
}

} // namespace soundfile
