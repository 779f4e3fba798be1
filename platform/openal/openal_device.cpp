#include "platform/openal/openal_device.h"

#include "platform/openal/buffer.h"
#include "platform/openal/core.h"
#include "platform/openal/device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace openal {

struct DeviceFactory {
    static std::unique_ptr<SoundOutputDevice> Make(AlcDeviceOwner device, const DeviceCore::Config& config,
                                                   std::string* error)
    {
        Result<DeviceCore*> core = DeviceCore::Create(std::move(device), config, error);
        if (!core.ok()) {
            return nullptr;
        }
        DirectSoundDevice* directSound = DirectSoundDevice::Create(core.value());
        if (!directSound) {
            core.value()->Release();
            if (error) {
                *error = "out of memory";
            }
            return nullptr;
        }
        SoundOutputDevice* made = new (std::nothrow) SoundOutputDevice(core.value(), directSound);
        if (!made) {
            directSound->Release();
            core.value()->Release();
            if (error) {
                *error = "out of memory";
            }
            return nullptr;
        }
        return std::unique_ptr<SoundOutputDevice>(made);
    }
};

namespace {

constexpr const char* kDriversVariable = "ALSOFT_DRIVERS";
constexpr uint32_t kRenderChunkFrames = 4096;
constexpr uint32_t kOutputChannels = 2;

void SetError(std::string* error, std::string text)
{
    if (error) {
        *error = std::move(text);
    }
}

// OpenAL Soft fixes its list of backends when it starts: either the null
// backend alone (the silent device came first) or the ordinary list.
enum class BackendList { NotStarted, NullOnly, Ordinary };
BackendList gBackendList = BackendList::NotStarted;

void PutU16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value)
{
    for (int index = 0; index < 4; ++index) {
        at[index] = static_cast<uint8_t>(value >> (8 * index));
    }
}

} // namespace

SoundOutputDevice::SoundOutputDevice(DeviceCore* deviceCore, IDirectSound8* device)
    : core(deviceCore), directSound(device)
{
}

SoundOutputDevice::~SoundOutputDevice()
{
    directSound->Release();
    core->Release();
}

bool SoundOutputDevice::IsOffline() const
{
    return core->Offline();
}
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

uint32_t SoundOutputDevice::FrameBytes() const
{
    return kOutputChannels * (core->SampleType() == RenderSampleType::Int16 ? 2u : 4u);
}

bool SoundOutputDevice::RenderFrames(void* out, uint32_t frames)
{
    return core->RenderFrames(out, frames);
}

bool SoundOutputDevice::RenderToWaveFile(const char* path, uint32_t frames, std::string* error)
{
    if (!core->Offline()) {
        SetError(error, "only an offline device renders into a file");
        return false;
    }
    if (!path || !*path) {
        SetError(error, "no file name to render into");
        return false;
    }
    const uint32_t frameBytes = FrameBytes();
    const uint64_t dataBytes = uint64_t(frames) * frameBytes;
    constexpr uint32_t kHeaderBytes = 44;
    if (dataBytes > UINT32_MAX - kHeaderBytes) {
        SetError(error, "too many frames for one WAVE file");
        return false;
    }
    const bool isFloat = core->SampleType() == RenderSampleType::Float32;
    uint8_t header[kHeaderBytes];
    std::memcpy(header, "RIFF", 4);
    PutU32(header + 4, static_cast<uint32_t>(dataBytes) + kHeaderBytes - 8);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutU32(header + 16, 16);
    PutU16(header + 20, isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
    PutU16(header + 22, kOutputChannels);
    PutU32(header + 24, core->SampleRate());
    PutU32(header + 28, core->SampleRate() * frameBytes);
    PutU16(header + 32, static_cast<uint16_t>(frameBytes));
    PutU16(header + 34, static_cast<uint16_t>(frameBytes / kOutputChannels * 8));
    std::memcpy(header + 36, "data", 4);
    PutU32(header + 40, static_cast<uint32_t>(dataBytes));

    FILE* file = std::fopen(path, "wb");
    if (!file) {
        SetError(error, std::string("cannot create ") + path);
        return false;
    }
    void* chunk = std::malloc(size_t(kRenderChunkFrames) * frameBytes);
    bool written = chunk && std::fwrite(header, 1, sizeof(header), file) == sizeof(header);
    for (uint32_t done = 0; written && done < frames;) {
        const uint32_t count = frames - done < kRenderChunkFrames ? frames - done : kRenderChunkFrames;
        written = core->RenderFrames(chunk, count) && std::fwrite(chunk, frameBytes, count, file) == count;
        done += count;
    }
    std::free(chunk);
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
    if (gBackendList == BackendList::NullOnly) {
        SetError(error, "no audio output device can be opened (OpenAL was started with its null backend only)");
        return nullptr;
    }
    gBackendList = BackendList::Ordinary;
    const char* name = options.deviceName.empty() ? nullptr : options.deviceName.c_str();
    ALCdevice* device = alcOpenDevice(name);
    if (!device) {
        SetError(error, name ? "the audio output \"" + options.deviceName + "\" cannot be opened"
                             : std::string("no audio output device can be opened"));
        return nullptr;
    }
    AlcDeviceOwner owner(device);
    DeviceCore::Config config;
    config.sampleRate = options.sampleRate;
    config.hrtf = options.hrtf;
    config.outputLimiter = options.outputLimiter;
    config.deviceName = options.deviceName;
    config.maxSources = options.maxSources;
    return DeviceFactory::Make(std::move(owner), config, error);
}

std::unique_ptr<SoundOutputDevice> OpenSilentDevice(const SilentDeviceOptions& options, std::string* error)
{
    if (gBackendList == BackendList::Ordinary) {
        SetError(error, "the silent device must be the first OpenAL device of the process");
        return nullptr;
    }
    gBackendList = BackendList::NullOnly;
    const char* previous = std::getenv(kDriversVariable);
    const std::string saved = previous ? previous : "";
    setenv(kDriversVariable, "null", 1);
    ALCdevice* device = alcOpenDevice(nullptr);
    if (previous) {
        setenv(kDriversVariable, saved.c_str(), 1);
    } else {
        unsetenv(kDriversVariable);
    }
    if (!device) {
        SetError(error, "OpenAL's null backend cannot be opened");
        return nullptr;
    }
    AlcDeviceOwner owner(device);
    DeviceCore::Config config;
    config.outputLimiter = false;
    config.maxSources = options.maxSources;
    return DeviceFactory::Make(std::move(owner), config, error);
}

std::unique_ptr<SoundOutputDevice> OpenOfflineDevice(const OfflineDeviceOptions& options, std::string* error)
{
    if (gBackendList == BackendList::NotStarted) {
        gBackendList = BackendList::Ordinary;
    }
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) {
        SetError(error, "OpenAL cannot open a loopback device");
        return nullptr;
    }
    AlcDeviceOwner owner(device);
    const ALCenum type = options.sampleType == RenderSampleType::Int16 ? ALC_SHORT_SOFT : ALC_FLOAT_SOFT;
    if (options.sampleRate == 0 ||
        !alcIsRenderFormatSupportedSOFT(device, static_cast<ALCsizei>(options.sampleRate), ALC_STEREO_SOFT, type)) {
        SetError(error, "OpenAL cannot render stereo at " + std::to_string(options.sampleRate) + " Hz");
        return nullptr;
    }
    DeviceCore::Config config;
    config.offline = true;
    config.sampleRate = options.sampleRate;
    config.sampleType = options.sampleType;
    config.hrtf = options.hrtf;
    config.outputLimiter = options.outputLimiter;
    config.maxSources = options.maxSources;
    return DeviceFactory::Make(std::move(owner), config, error);
}

size_t HeldBufferBytes(IDirectSoundBuffer* buffer)
{
    SoundBuffer* ours = SoundBuffer::From(buffer);
    return ours ? ours->HeldBytes() : 0;
}

} // namespace openal
