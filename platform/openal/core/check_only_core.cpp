// The check-only device: the offline device's buffer checks and objects,
// without OpenAL. Its objects make their OpenAL calls through the table while
// it is unloaded, where each call does nothing.
#include "platform/openal/core/device_core.h"

#include <algorithm>
#include <new>

namespace openal {
namespace {

// The lowest rate OpenAL Soft renders at offline.
constexpr uint32_t kLowestRenderRate = 8000;
// OpenAL Soft gives a context at least this many sources, whatever fewer it
// was asked for (its default configuration).
constexpr uint32_t kFewestSources = 256;

void SetError(std::string* error, std::string text)
{
    if (error) {
        *error = std::move(text);
    }
}

} // namespace

Made<CountedPtr<DeviceCore>> DeviceCore::OpenCheckOnly(const Config& config, std::string* error)
{
    if (config.hrtf == HrtfMode::On) {
        SetError(error, "a check-only device has no HRTF");
        return Made<CountedPtr<DeviceCore>>::Fail(Outcome::NoDevice);
    }
    const std::vector<ResamplerEntry> known = {{kExactResamplerName, kExactResamplerAlias}};
    if (!config.resampler.empty() && FindResampler(known, config.resampler) != 0) {
        SetError(error, "a check-only device knows no resampler but the exact one");
        return Made<CountedPtr<DeviceCore>>::Fail(Outcome::NoDevice);
    }
    if (config.sampleRate < kLowestRenderRate) {
        SetError(error, "OpenAL cannot render stereo at " + std::to_string(config.sampleRate) + " Hz");
        return Made<CountedPtr<DeviceCore>>::Fail(Outcome::NoDevice);
    }
    if (!CheckOutputChannels(config.outputChannels, error)) {
        return Made<CountedPtr<DeviceCore>>::Fail(Outcome::NoDevice);
    }
    CountedPtr<DeviceCore> core = CountedPtr<DeviceCore>::Adopt(new (std::nothrow) DeviceCore());
    if (!core) {
        SetError(error, "out of memory");
        return Made<CountedPtr<DeviceCore>>::Fail(Outcome::OutOfMemory);
    }
    if (!HoldOpenAlUnloaded()) {
        SetError(error, "a check-only device cannot open once OpenAL Soft is loaded");
        return Made<CountedPtr<DeviceCore>>::Fail(Outcome::NoDevice);
    }
    core->unloadedHold.held = true;
    core->checkOnly = true;
    core->config = config;
    core->config.offline = true; // shaped as the offline device, which renders on demand
    core->sampleRate = config.sampleRate;
    core->name = "check only";
    core->resamplerName = kExactResamplerName;
    core->exactResampling = true;
    core->SizeStreams();
    return core;
}

bool DeviceCore::TakeCheckOnlySources(int count)
{
    const auto wanted = static_cast<uint32_t>(count);
    if (checkOnlySources + wanted > std::max(config.maxSources, kFewestSources)) {
        return false;
    }
    checkOnlySources += wanted;
    return true;
}

void DeviceCore::GiveBackCheckOnlySources(int count)
{
    checkOnlySources -= static_cast<uint32_t>(count);
}

} // namespace openal
