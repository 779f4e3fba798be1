#include "app/run/run_length.h"

#include "app/run/frame_driver.h"
#include "app/scene/speed_law.h"
#include "platform/host/channels/host_channels.h"
#include "playback/sound.h"

#include <algorithm>
#include <vector>

namespace soundfile {
namespace {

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

bool PausedAt(const SceneOptions& options, double time)
{
    return options.pauseAt && time >= *options.pauseAt && !(options.resumeAt && time >= *options.resumeAt);
}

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

double DefaultRunSeconds(const std::vector<Kel_DX8_SoundFile2*>& channels, const SceneOptions& options)
{
    double longest = 0;
    for (Kel_DX8_SoundFile2* channel : channels) {
        longest = std::max(longest, ChannelRunSeconds(*channel, options));
    }
    return longest;
}

double RunSeconds(const Scene& scene, const Invocation& invocation)
{
    if (invocation.scene.seconds) {
        return *invocation.scene.seconds;
    }
    return DefaultRunSeconds(scene.Channels(), invocation.scene);
}

} // namespace soundfile
