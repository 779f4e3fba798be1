/*
 * Opens a device in three steps: an Open function copies its options into a DeviceCore::Config,
 * DeviceCore opens with it, and DeviceFactory::Make puts an IDirectSound8 on that core and wraps
 * both in a SoundOutputDevice. From then on the wrapper mostly passes questions and rendering on
 * to the core. Rendering to a file adds a WAVE header and a loop over fixed-size chunks. Failures
 * come back as null or false, with the reason in an optional string.
 */
#include "platform/openal/openal_device.h"

#include "platform/openal/buffer.h"
#include "platform/openal/core/device_core.h"
#include "platform/openal/device.h"
#include "platform/system/wave_header.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace openal {

namespace {

// Bounds the memory of a file render whatever its length: with stereo float, 4096 frames of 8
// bytes take 32 KiB.
constexpr uint32_t kRenderChunkFrames = 4096;

void SetError(std::string* error, std::string text)
{
    // Callers who do not want the reason pass null.
    if (error) {
        *error = std::move(text);
    }
}

} // namespace

// A friend of SoundOutputDevice, whose constructor is private; the three Open functions below
// share it.
struct DeviceFactory {
    static std::unique_ptr<SoundOutputDevice> Make(Made<ComPtr<DeviceCore>> core, std::string* error)
    {
        // The call that opened the core was given the same `error`, so no text is set here.
        if (!core.ok()) {
            return nullptr;
        }
        // The core is still needed for the wrapper, so it is moved from only further down.
        Result<ComPtr<DirectSoundDevice>> directSound = DirectSoundDevice::Create(core.value());
        if (!directSound.ok()) {
            SetError(error, "out of memory");
            return nullptr;
        }
        // Hands the one reference over to a pointer of the interface type, leaving the count as it
        // was.
        auto device = ComPtr<IDirectSound8>::Adopt(directSound.value().detach());
        // The nothrow form gives null instead of throwing, so running out of memory ends as a
        // readable error like the others.
        SoundOutputDevice* made = new (std::nothrow) SoundOutputDevice(std::move(core.value()), std::move(device));
        if (!made) {
            SetError(error, "out of memory");
            return nullptr;
        }
        return std::unique_ptr<SoundOutputDevice>(made);
    }
};

SoundOutputDevice::SoundOutputDevice(ComPtr<DeviceCore> deviceCore, ComPtr<IDirectSound8> device)
    : core(std::move(deviceCore)), directSound(std::move(device))
{
}

// Defined here because the header only forward-declares DeviceCore, and releasing it needs the
// full type. Members go in reverse order of declaration: the IDirectSound8 first, then the core.
SoundOutputDevice::~SoundOutputDevice() = default;

bool SoundOutputDevice::HrtfEnabled() const
{
    return core->HrtfEnabled();
}
uint32_t SoundOutputDevice::SampleRate() const
{
    return core->SampleRate();
}
const std::string& SoundOutputDevice::Name() const
{
    return core->Name();
}

uint32_t SoundOutputDevice::Channels() const
{
    return core->OutputChannels();
}

const std::string& SoundOutputDevice::ResamplerName() const
{
    return core->ResamplerName();
}

std::string SoundOutputDevice::OpenAlResamplerName() const
{
    // OpenAL queries act on the current context, so it is set before asking.
    MakeCurrent(core->Context());
    const std::vector<ResamplerEntry> all = AvailableResamplers();
    const auto index = static_cast<size_t>(core->ResamplerIndex());
    // The cast turns a negative index into a huge one, so this one comparison covers both ends; an
    // index outside the list gives an empty name.
    return index < all.size() ? all[index].name : std::string();
}

std::vector<std::string> SoundOutputDevice::ResamplerNames() const
{
    // Held until the return, so the context switch and the listing happen under one lock.
    std::lock_guard<std::mutex> guard(core->AlMutex());
    MakeCurrent(core->Context());
    std::vector<std::string> names;
    for (const ResamplerEntry& entry : AvailableResamplers()) {
        names.push_back(entry.alias.empty() ? entry.name : entry.name + " (" + entry.alias + ")");
    }
    return names;
}

uint32_t SoundOutputDevice::FrameBytes() const
{
    // Stereo float gives 2 * 4 = 8 bytes, six channels of Int16 give 6 * 2 = 12.
    return Channels() * (core->SampleType() == RenderSampleType::Int16 ? 2u : 4u);
}

bool SoundOutputDevice::RenderFrames(void* out, uint32_t frames)
{
    return core->RenderFrames(out, frames);
}

bool SoundOutputDevice::RenderToWaveFile(const char* path, uint32_t frames, std::string* error)
{
    // The checks come before fopen, whose "wb" mode empties an existing file, so a refused call
    // leaves that file as it was.
    if (!core->Offline()) {
        SetError(error, "only an offline device renders into a file");
        return false;
    }
    if (!path || !*path) {
        SetError(error, "no file name to render into");
        return false;
    }
    const uint32_t frameBytes = FrameBytes();
    // Widened before multiplying: 600,000,000 frames of 8 bytes are 4,800,000,000, which would
    // wrap in 32 bits.
    const uint64_t dataBytes = uint64_t(frames) * frameBytes;
    // WAVE sizes are 32-bit fields, and the header must fit in the total as well as the data.
    if (dataBytes > UINT32_MAX - kPcmWaveHeaderBytes) {
        SetError(error, "too many frames for one WAVE file");
        return false;
    }
    const bool isFloat = core->SampleType() == RenderSampleType::Float32;
    uint8_t header[kPcmWaveHeaderBytes];
    const auto channels = static_cast<uint16_t>(Channels());
    // Float samples too in the short record.
    WaveHeaderFormat format =
        PcmWaveFormat(channels, core->SampleRate(), static_cast<uint16_t>(frameBytes / channels * 8));
    format.formatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    // The length is known up front, so the header is final and goes out before any sound is
    // rendered.
    PutWaveHeader(header, format, static_cast<uint32_t>(dataBytes));

    FILE* file = std::fopen(path, "wb");
    if (!file) {
        SetError(error, std::string("cannot create ") + path);
        return false;
    }
    void* chunk = std::malloc(size_t(kRenderChunkFrames) * frameBytes);
    // A failed malloc leaves `written` false, which skips the loop but still reaches the cleanup
    // below.
    bool written = chunk && std::fwrite(header, 1, sizeof(header), file) == sizeof(header);
    for (uint32_t done = 0; written && done < frames;) {
        // 10,000 frames go out as 4096, 4096 and 1808; with 0 frames the file is just the header.
        const uint32_t count = frames - done < kRenderChunkFrames ? frames - done : kRenderChunkFrames;
        // A failed render writes nothing more, and a short write ends the loop.
        written = core->RenderFrames(chunk, count) && std::fwrite(chunk, frameBytes, count, file) == count;
        done += count;
    }
    std::free(chunk);
    // fclose flushes what stdio still buffers, so a full disk may show up only here.
    if (std::fclose(file) != 0) {
        written = false;
    }
    if (!written) {
        SetError(error, std::string("cannot write ") + path);
    }
    return written;
}

void SoundOutputDevice::SimulateDeviceLoss(bool lost)
{
    core->SimulateLoss(lost);
}

std::unique_ptr<SoundOutputDevice> OpenLiveDevice(const LiveDeviceOptions& options, std::string* error)
{
    DeviceCore::Config config;
    config.sampleRate = options.sampleRate;
    config.hrtf = options.hrtf;
    config.outputLimiter = options.outputLimiter;
    config.deviceName = options.deviceName;
    config.maxSources = options.maxSources;
    config.resampler = options.resampler;
    // The core is opened before Make runs, and Make adds its own text only when the core did open.
    return DeviceFactory::Make(DeviceCore::OpenLive(config, error), error);
}

std::unique_ptr<SoundOutputDevice> OpenSilentDevice(const SilentDeviceOptions& options, std::string* error)
{
    // Options that a silent device does not have, such as sample rate and HRTF, stay at the
    // defaults of Config.
    DeviceCore::Config config;
    config.outputLimiter = false;
    config.maxSources = options.maxSources;
    config.resampler = options.resampler;
    return DeviceFactory::Make(DeviceCore::OpenSilent(config, error), error);
}

std::unique_ptr<SoundOutputDevice> OpenOfflineDevice(const OfflineDeviceOptions& options, std::string* error)
{
    DeviceCore::Config config;
    // Only this path sets the offline flag, the sample type, the channel count and OpenAL's own
    // resampler.
    config.offline = true;
    config.sampleRate = options.sampleRate;
    config.sampleType = options.sampleType;
    config.hrtf = options.hrtf;
    config.outputLimiter = options.outputLimiter;
    config.maxSources = options.maxSources;
    config.outputChannels = options.channels;
    config.resampler = options.resampler;
    config.openAlResampler = options.openAlResampler;
    return DeviceFactory::Make(DeviceCore::OpenOffline(config, error), error);
}

size_t HeldBufferBytes(IDirectSoundBuffer* buffer)
{
    SoundBuffer* ours = SoundBuffer::From(buffer);
    return ours ? ours->HeldBytes() : 0;
}

} // namespace openal
