#include "app/run/frame_driver.h"

#include "app/display/level_meter.h"
#include "app/run/interrupt.h"
#include "channel/conversions.h"
#include "platform/host/channels/host_channels.h"
#include "playback/sound.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace soundfile {
namespace {

constexpr double kProgressIntervalSeconds = 0.1;

// The playback rate, as a multiple of normal, that the channel's buffer
// takes for a speed: a speed that sends nothing leaves the one it had.
double BufferRate(const Kel_DX8_SoundFile2& channel, double speed, double previousRate)
{
    const std::optional<uint32_t> played = PlayedFrequency(channel, speed);
    if (!played) {
        return previousRate;
    }
    return static_cast<double>(*played) / channel.baseFrequency;
}

// The rate the buffer plays at now, as a multiple of normal.
double CurrentRate(Kel_DX8_SoundFile2& channel)
{
    IDirectSoundBuffer* buffer = channel.sound ? channel.sound->BufferAt(0) : nullptr;
    DWORD frequency = 0;
    if (!buffer || channel.baseFrequency == 0 || FAILED(buffer->GetFrequency(&frequency)) || frequency == 0) {
        return 1.0;
    }
    return static_cast<double>(frequency) / channel.baseFrequency;
}

std::vector<Orv_KeyframedValue::Key> KeysOf(const std::vector<CurveKey>& curve)
{
    std::vector<Orv_KeyframedValue::Key> keys;
    keys.reserve(curve.size());
    for (const CurveKey& key : curve) {
        keys.push_back({key.time, key.value});
    }
    return keys;
}

bool PausedAt(const SceneOptions& options, double time)
{
    return options.pauseAt && time >= *options.pauseAt && !(options.resumeAt && time >= *options.resumeAt);
}

} // namespace

double FrequencyForSpeed(const Kel_DX8_SoundFile2& channel, double speedPercent)
{
    // The channel takes the speed as a 32-bit float.
    return channel_conversions::RequestedFrequency(channel.baseFrequency, static_cast<float>(speedPercent));
}

std::optional<uint32_t> PlayedFrequency(const Kel_DX8_SoundFile2& channel, double speedPercent)
{
    if (channel.baseFrequency == 0) {
        return std::nullopt;
    }
    return channel_conversions::SentFrequency(FrequencyForSpeed(channel, speedPercent));
}

bool IsPlayableFrequency(double frequency)
{
    return frequency >= DSBFREQUENCY_MIN && frequency <= DSBFREQUENCY_MAX;
}

double SoundSeconds(Kel_DX8_SoundFile2& channel)
{
    IDirectSoundBuffer* buffer = channel.sound ? channel.sound->BufferAt(0) : nullptr;
    DSBCAPS caps{};
    caps.dwSize = sizeof caps;
    // The whole record: an extensible or ADPCM one is longer than WAVEFORMATEX.
    DWORD recordBytes = 0;
    if (!buffer || FAILED(buffer->GetCaps(&caps)) || FAILED(buffer->GetFormat(nullptr, 0, &recordBytes)) ||
        recordBytes < sizeof(WAVEFORMATEX)) {
        return 0;
    }
    std::vector<unsigned char> record(recordBytes);
    auto* format = reinterpret_cast<WAVEFORMATEX*>(record.data());
    if (FAILED(buffer->GetFormat(format, recordBytes, nullptr)) || format->nAvgBytesPerSec == 0) {
        return 0;
    }
    return static_cast<double>(caps.dwBufferBytes) / format->nAvgBytesPerSec;
}

namespace {

double ChannelRunSeconds(Kel_DX8_SoundFile2& channel, const SceneOptions& options)
{
    if (channel.repeat != 0) {
        return kDefaultLoopSeconds;
    }
    const double length = SoundSeconds(channel);
    const double setRate = CurrentRate(channel);
    if (options.speedCurve.empty() && !options.pauseAt) {
        return std::min(length / setRate, kMaxRunSeconds);
    }

    const Orv_KeyframedValue speedCurve(KeysOf(options.speedCurve));
    const double frameSeconds = 1.0 / options.framesPerSecond;
    // The channel takes a new speed once a frame, so the sound advances at
    // that frame's rate until the next frame.
    double played = 0;
    double rate = setRate;
    for (int64_t frame = 0;; ++frame) {
        const double time = static_cast<double>(frame) * frameSeconds;
        if (time >= kMaxRunSeconds) {
            return kMaxRunSeconds;
        }
        if (options.pauseAt && !options.resumeAt && time >= *options.pauseAt) {
            return time; // paused for good: nothing more to hear
        }
        if (!options.speedCurve.empty()) {
            rate = BufferRate(channel, speedCurve.ValueAt(time), rate);
        }
        const double step = PausedAt(options, time) ? 0.0 : rate * frameSeconds;
        if (step > 0 && played + step >= length) {
            return time + (length - played) / rate;
        }
        played += step;
    }
}

} // namespace

double DefaultRunSeconds(const std::vector<Kel_DX8_SoundFile2*>& channels, const SceneOptions& options)
{
    double longest = 0;
    for (Kel_DX8_SoundFile2* channel : channels) {
        longest = std::max(longest, ChannelRunSeconds(*channel, options));
    }
    return longest;
}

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
    return static_cast<int64_t>(std::llround(seconds * static_cast<double>(rate)));
}

int64_t FrameEndSample(int64_t frame, int64_t rate, int64_t framesPerSecond, int64_t totalSamples)
{
    return std::min(totalSamples, (frame + 1) * rate / framesPerSecond);
}

bool RunOffline(FrameDriver& driver, OfflineDevice& device, SoundFileWriter& writer, TerminalDisplay& display,
                ClipCounter& clips, std::string* error)
{
    using Clock = std::chrono::steady_clock;
    const int64_t rate = device.SampleRate();
    const int64_t fps = driver.FramesPerSecond();
    const int64_t totalSamples = RunSamples(driver.Seconds(), rate);
    std::vector<float> samples;
    const auto start = Clock::now();
    double nextProgress = 0;
    int64_t rendered = 0;
    for (int64_t frame = 0; rendered < totalSamples; ++frame) {
        if (InterruptWatch::Requested()) {
            driver.Stop();
            display.Finish();
            *error = std::string("stopped by ") + InterruptWatch::SignalName();
            return false;
        }
        driver.RunFrame(frame);
        const int64_t frameEnd = FrameEndSample(frame, rate, fps, totalSamples);
        const auto count = static_cast<size_t>(frameEnd - rendered);
        samples.resize(count * static_cast<size_t>(device.Channels()));
        if (count > 0 && !device.Render(samples.data(), count)) {
            *error = "the offline device failed to render";
            return false;
        }
        if (writer.Channels() == 1 && device.Channels() == 2) {
            DownmixStereoToMono(samples.data(), count);
        }
        // What the file gets: a mono file clips where the mean of the two does.
        clips.Count(samples.data(), count * static_cast<size_t>(writer.Channels()));
        if (!writer.Write(samples.data(), count, error)) {
            return false;
        }
        rendered = frameEnd;
        const double renderedSeconds = static_cast<double>(rendered) / static_cast<double>(rate);
        if (!display.Live()) {
            continue;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed >= nextProgress || rendered == totalSamples) {
            display.Show(
                FormatRenderProgress(renderedSeconds, driver.Seconds(), elapsed > 0 ? renderedSeconds / elapsed : 0.0));
            nextProgress = elapsed + kProgressIntervalSeconds;
        }
    }
    driver.Stop();
    display.Finish();
    return true;
}

} // namespace soundfile
