#include "app/run/live_run.h"

#include "app/cli/interrupt.h"
#include "app/display/level_meter.h"
#include "platform/host/channels/host_channels.h"
#include "playback/sound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace soundfile {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStatusIntervalSeconds = 0.1;
// How far the mix runs ahead of the output: enough for a late frame,
// little enough to start soon and to stop on time.
constexpr double kAheadSeconds = 0.05;
constexpr auto kPacePoll = std::chrono::milliseconds(1); // the shortest sleep while paced
// How often a lost output is tried again.
constexpr double kRetrySeconds = 0.5;
// The longest wait for the output to play out what it was given.
constexpr double kDrainLimitSeconds = 3.0;

// A time for a message, to the hundredth of a second.
std::string Time(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

Clock::duration Seconds(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// What a channel was doing when the output went, and where its buffer stood.
struct HeldSound {
    Kel_DX8_SoundFile2* channel = nullptr;
    bool paused = false;
    DWORD position = 0;
};

std::vector<HeldSound> HoldSounds(const std::vector<Kel_DX8_SoundFile2*>& channels)
{
    std::vector<HeldSound> held;
    for (Kel_DX8_SoundFile2* channel : channels) {
        IDirectSoundBuffer* buffer = channel->sound ? channel->sound->BufferAt(0) : nullptr;
        DWORD position = 0;
        if (!buffer || !channel->playing || FAILED(buffer->GetCurrentPosition(&position, nullptr))) {
            continue;
        }
        held.push_back({channel, channel->paused, position});
    }
    return held;
}

// Where a buffer that played on for `seconds` from `from` would stand, or
// nothing when a sound that does not loop would have ended.
std::optional<DWORD> PositionBy(IDirectSoundBuffer* buffer, DWORD from, double seconds, bool looping)
{
    DSBCAPS caps{};
    caps.dwSize = sizeof caps;
    // The whole record: an extensible or ADPCM one is longer than WAVEFORMATEX.
    DWORD recordBytes = 0;
    DWORD frequency = 0;
    if (FAILED(buffer->GetCaps(&caps)) || FAILED(buffer->GetFrequency(&frequency)) ||
        FAILED(buffer->GetFormat(nullptr, 0, &recordBytes)) || recordBytes < sizeof(WAVEFORMATEX)) {
        return from;
    }
    std::vector<unsigned char> record(recordBytes);
    auto* format = reinterpret_cast<WAVEFORMATEX*>(record.data());
    if (FAILED(buffer->GetFormat(format, recordBytes, nullptr)) || format->nBlockAlign == 0 ||
        format->nSamplesPerSec == 0 || caps.dwBufferBytes == 0) {
        return from;
    }
    // Bytes a second at the buffer's frequency: a coded format's blocks hold many frames.
    const double bytesPerSecond =
        static_cast<double>(format->nAvgBytesPerSec) * frequency / static_cast<double>(format->nSamplesPerSec);
    const double bytes = static_cast<double>(from) + seconds * bytesPerSecond;
    const auto size = static_cast<double>(caps.dwBufferBytes);
    if (!looping && bytes >= size) {
        return std::nullopt;
    }
    const auto wrapped = static_cast<DWORD>(std::fmod(bytes, size));
    return wrapped - wrapped % format->nBlockAlign;
}

// The host's part when the output is back: each sound that was playing is
// played again by the channel itself (which restores and refills its lost
// buffer) and moved on to where it would be by now; a paused one is
// restored and paused again where it was.
void PlayOn(const std::vector<HeldSound>& held, double lostSeconds)
{
    for (const HeldSound& sound : held) {
        Kel_DX8_SoundFile2* channel = sound.channel;
        if (!channel->sound) {
            continue;
        }
        channel->Play();
        IDirectSoundBuffer* buffer = channel->sound->BufferAt(0);
        if (sound.paused) {
            channel->Pause();
            buffer->SetCurrentPosition(sound.position);
            continue;
        }
        const std::optional<DWORD> position = PositionBy(buffer, sound.position, lostSeconds, channel->repeat != 0);
        if (!position) {
            channel->Stop();
            continue;
        }
        buffer->SetCurrentPosition(*position);
    }
}

} // namespace

LiveRunResult RunLive(FrameDriver& driver, LiveDevice& device, TerminalDisplay& display, const LiveMessage& message)
{
    LiveRunResult result;
    ClipCounter clips;
    const LevelMeter meter(driver.Channels());
    const int64_t rate = device.SampleRate();
    const int64_t fps = driver.FramesPerSecond();
    const int64_t totalSamples = RunSamples(driver.Seconds(), rate);
    const auto ahead = static_cast<size_t>(kAheadSeconds * static_cast<double>(rate));
    std::vector<float> samples;
    double nextStatus = 0;
    int64_t rendered = 0;

    bool lost = false;
    std::vector<HeldSound> held;
    double lostAt = 0;          // run time the output went
    Clock::time_point lossWall; // and the wall clock then
    Clock::time_point nextRetry;
    double lastTime = 0;
    for (int64_t frame = 0; rendered < totalSamples; ++frame) {
        const double time = driver.FrameTime(frame);
        lastTime = time;
        std::string reason;
        // Paced by the output: the next frame once what is queued runs low,
        // sleeping about as long as the output takes to play the surplus.
        for (size_t pending = 0; !lost && device.OutputConnected(&reason) &&
                                 (pending = device.PendingFrames()) > ahead && !InterruptWatch::Requested();) {
            const double surplus = static_cast<double>(pending - ahead) / static_cast<double>(rate);
            std::this_thread::sleep_for(std::max<Clock::duration>(kPacePoll, Seconds(surplus)));
        }
        if (InterruptWatch::Requested()) {
            result.interrupted = true;
            break;
        }
        if (!lost && !device.OutputConnected(&reason)) {
            lost = true;
            lostAt = time;
            lossWall = Clock::now();
            nextRetry = lossWall + Seconds(kRetrySeconds);
            held = HoldSounds(driver.Channels());
            device.LoseBuffers(true);
            message("lost the output device '" + device.OutputName() + "' at " + Time(time) +
                    " (OpenAL Soft: " + (reason.empty() ? std::string("the device is disconnected") : reason) +
                    "); trying it again every " + Time(kRetrySeconds));
        }
        if (lost) {
            // The run's clock goes on on the wall clock.
            std::this_thread::sleep_until(lossWall + Seconds(time - lostAt));
            if (Clock::now() >= nextRetry) {
                nextRetry += Seconds(kRetrySeconds);
                if (device.ReopenOutput()) {
                    lost = false;
                    const double gone = time - lostAt;
                    result.lostSeconds += gone;
                    device.LoseBuffers(false);
                    PlayOn(held, gone);
                    message("the output device '" + device.OutputName() + "' is back at " + Time(time) + " after " +
                            Time(gone) + " without sound; the sounds play on where they would be by now");
                }
            }
        }
        driver.RunFrame(frame, lost);
        const int64_t frameEnd = FrameEndSample(frame, rate, fps, totalSamples);
        const auto count = static_cast<size_t>(frameEnd - rendered);
        rendered = frameEnd;
        if (!lost && count > 0) {
            samples.resize(count * static_cast<size_t>(device.Channels()));
            if (device.Render(samples.data(), count)) {
                clips.Count(samples.data(), samples.size());
                device.Play(samples.data(), count);
            }
        }
        if (display.Live() && time >= nextStatus) {
            display.Show(FormatPlayStatus(time, driver.Seconds(), driver.State(), meter.Decibels()));
            nextStatus = time + kStatusIntervalSeconds;
        }
    }
    if (lost) {
        result.lostAtEnd = true;
        result.lostSeconds += (result.interrupted ? lastTime : driver.Seconds()) - lostAt;
    }
    if (display.Live()) {
        // A run stopped early says so, where it stopped.
        display.Show(result.interrupted
                         ? FormatPlayStatus(lastTime, driver.Seconds(), "stopped", meter.Decibels())
                         : FormatPlayStatus(driver.Seconds(), driver.Seconds(), driver.State(), meter.Decibels()));
    }
    driver.Stop();
    if (!result.interrupted && !lost) {
        device.Drain(kDrainLimitSeconds);
    }
    display.Finish();
    result.clippedSamples = clips.Clipped();
    return result;
}

} // namespace soundfile
