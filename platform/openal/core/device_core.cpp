/*
 * Opens live, silent and offline OpenAL devices and carries them through loss, recovery and
 * teardown. Each opener first checks or sets the process-wide backend state, then hands its ALC
 * device to Create, which makes the context through Reset, chooses the resampler, sizes the
 * streams, applies the listener and, unless the device is offline, starts the feeder thread last.
 * Reset serves both the first start and a recovery. A loss moves the generation on and pauses the
 * registered voices; TryReconnect resets the device under the same context.
 */
#include "platform/openal/core/device_core.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace openal {
namespace {

constexpr const char* kDriversVariable = "ALSOFT_DRIVERS";

// OpenAL Soft fixes its list of backends when it starts: either the null
// backend alone (the silent device came first) or the ordinary list.
enum class BackendList { NotStarted, NullOnly, Ordinary };
// Shared by every device of the process. Once it leaves NotStarted it never changes again, even if
// the open that set it fails.
BackendList gBackendList = BackendList::NotStarted;

void SetError(std::string* error, std::string text)
{
    if (error) {
        *error = std::move(text);
    }
}

// 0 stands for a count that has no layout here, and Reset turns it into an error: 6 gives 5.1,
// while 3 gives 0.
ALCint ChannelLayout(uint32_t channels)
{
    switch (channels) {
    case 2:
        return ALC_STEREO_SOFT;
    case 4:
        return ALC_QUAD_SOFT;
    case 6:
        return ALC_5POINT1_SOFT;
    case 8:
        return ALC_7POINT1_SOFT;
    default:
        return 0;
    }
}

} // namespace

Made<CountedPtr<DeviceCore>> DeviceCore::Create(AlcDeviceOwner device, const Config& config, std::string* error)
{
    // Adopt takes over the reference the constructor starts with, so every failed return below
    // destroys the half-made core through Release.
    CountedPtr<DeviceCore> core = CountedPtr<DeviceCore>::Adopt(new (std::nothrow) DeviceCore());
    if (!core) {
        SetError(error, "out of memory");
        return Made<CountedPtr<DeviceCore>>::Fail(Outcome::OutOfMemory);
    }
    core->device = std::move(device);
    core->config = config;
    if (!core->Reset(error) || !core->ChooseResampler(error)) {
        return Made<CountedPtr<DeviceCore>>::Fail(Outcome::NoDevice);
    }
    core->SizeStreams();
    core->ApplyListenerFields(kListenerAll);
    TakeAlError();
    // From here on the feeder shares the context (AlMutex).
    if (!config.offline && !core->StartFeeder(error)) {
        return Made<CountedPtr<DeviceCore>>::Fail(Outcome::OutOfMemory);
    }
    return core;
}

bool DeviceCore::Reset(std::string* error)
{
    // An offline device with a rate fills the most: seven pairs and the closing zero, 15 of the 24
    // entries. A new attribute pair must still fit.
    ALCint attributes[24];
    int count = 0;
    if (config.offline) {
        const ALCint layout = ChannelLayout(config.outputChannels);
        if (layout == 0) {
            if (error) {
                *error =
                    "an offline device renders 2, 4, 6 or 8 channels, not " + std::to_string(config.outputChannels);
            }
            return false;
        }
        // A loopback device has no output to take a format from, so its context cannot be made
        // without layout, type and rate.
        attributes[count++] = ALC_FORMAT_CHANNELS_SOFT;
        attributes[count++] = layout;
        attributes[count++] = ALC_FORMAT_TYPE_SOFT;
        attributes[count++] = config.sampleType == RenderSampleType::Int16 ? ALC_SHORT_SOFT : ALC_FLOAT_SOFT;
    }
    if (config.sampleRate != 0) {
        attributes[count++] = ALC_FREQUENCY;
        attributes[count++] = static_cast<ALCint>(config.sampleRate);
    }
    attributes[count++] = ALC_HRTF_SOFT;
    attributes[count++] = config.hrtf == HrtfMode::On    ? ALC_TRUE
                          : config.hrtf == HrtfMode::Off ? ALC_FALSE
                                                         : ALC_DONT_CARE_SOFT;
    attributes[count++] = ALC_MONO_SOURCES;
    attributes[count++] = static_cast<ALCint>(config.maxSources);
    attributes[count++] = ALC_STEREO_SOURCES;
    attributes[count++] = 0;
    attributes[count++] = ALC_OUTPUT_LIMITER_SOFT;
    attributes[count++] = config.outputLimiter ? ALC_TRUE : ALC_FALSE;
    attributes[count++] = 0;

    ALCdevice* alDevice = device.get();
    // Clears any older error, so that the number reported below belongs to the context's creation.
    alcGetError(alDevice);
    if (!context.get()) {
        ALCcontext* made = alcCreateContext(alDevice, attributes);
        if (!made) {
            if (error) {
                *error = "OpenAL could not start the device (ALC error " + std::to_string(alcGetError(alDevice)) + ")";
            }
            return false;
        }
        context.reset(made);
        MakeCurrent(made);
        alDistanceModel(AL_EXPONENT_DISTANCE_CLAMPED);
        TakeAlError();
        if (!SampleStore::LoadMapBuffer(error)) {
            return false;
        }
    } else if (!alcResetDeviceSOFT(alDevice, attributes)) {
        if (error) {
            *error = "OpenAL could not reset the device";
        }
        alcGetError(alDevice);
        return false;
    }

    ALCint hrtf = ALC_FALSE;
    ALCint hrtfStatus = ALC_HRTF_DISABLED_SOFT;
    ALCint frequency = 0;
    alcGetIntegerv(alDevice, ALC_HRTF_SOFT, 1, &hrtf);
    alcGetIntegerv(alDevice, ALC_HRTF_STATUS_SOFT, 1, &hrtfStatus);
    alcGetIntegerv(alDevice, ALC_FREQUENCY, 1, &frequency);
    alcGetError(alDevice);
    hrtfEnabled = hrtf == ALC_TRUE;
    // The device may run at another rate than the one asked for, and a configured rate of 0 leaves
    // the choice to it, so the rate is read back.
    sampleRate = frequency > 0 ? static_cast<uint32_t>(frequency) : config.sampleRate;
    // Only HrtfMode::On insists. During a recovery this failure leaves the device disconnected.
    if (config.hrtf == HrtfMode::On && !hrtfEnabled) {
        if (error) {
            *error = "HRTF is not available on this device at " + std::to_string(sampleRate) +
                     " Hz (OpenAL Soft HRTF status " + std::to_string(hrtfStatus) + ")";
        }
        return false;
    }
    const ALCchar* specifier = alcGetString(alDevice, ALC_DEVICE_SPECIFIER);
    name = specifier ? specifier : "";
    alcGetError(alDevice);
    return true;
}

DeviceCore::~DeviceCore()
{
    // The feeder works on the context, so it ends first; the fresh sources are deleted while their
    // context still exists, and the context goes before the device it belongs to.
    StopFeeder();
    DropFreshSources();
    context.reset();
    device.reset();
}

void DeviceCore::Release()
{
    // The decrement is atomic and yields the new count, so exactly one caller sees 0 and deletes.
    if (--references == 0) {
        delete this;
    }
}

VoiceShape DeviceCore::ShapeFor2D(const SampleFormat& format) const
{
    if (IsStreamable(format.kind)) {
        return VoiceShape::Streamed;
    }
    // Hard-left and hard-right mono sources are exact only on a plain stereo
    // output; HRTF or an output of another layout takes direct channels.
    return config.offline && !hrtfEnabled && config.outputChannels == 2 ? VoiceShape::SplitMono
                                                                        : VoiceShape::DirectStereo;
}

bool DeviceCore::OutputMatches(uint32_t channels) const
{
    // `outputChannels` describes an offline device only. A live one keeps the default 2 whatever
    // its speakers are, hence the test for offline.
    return config.offline && !hrtfEnabled && config.outputChannels == channels;
}

// ---- Loss ---------------------------------------------------------------------

void DeviceCore::PollConnection()
{
    ALCint connected = ALC_TRUE;
    {
        // The lock ends with this block: LoseAll runs without it, here and in SimulateLoss, and a
        // std::mutex cannot be taken twice by one thread.
        std::lock_guard<std::mutex> guard(alMutex);
        alcGetIntegerv(device.get(), ALC_CONNECTED, 1, &connected);
        alcGetError(device.get());
    }
    if (connected == ALC_FALSE) {
        disconnected = true;
        ++lossGeneration;
        LoseAll();
    }
}

void DeviceCore::SimulateLoss(bool lost)
{
    // Only the step from present to lost counts: calls with true, true, false move the generation
    // on once. Clearing the flag restarts no voice.
    if (lost && !simulatedLoss) {
        simulatedLoss = true;
        ++lossGeneration;
        LoseAll();
        return;
    }
    simulatedLoss = lost;
}

bool DeviceCore::TryReconnect()
{
    if (simulatedLoss) {
        return false;
    }
    // The feeder reads the device's rate while it feeds.
    std::lock_guard<std::mutex> guard(alMutex);
    if (disconnected && Reset(nullptr)) {
        SizeStreams();
        // Starts as false, the reverse of PollConnection, so a query that fails leaves the device
        // lost instead of reporting it back.
        ALCint connected = ALC_FALSE;
        alcGetIntegerv(device.get(), ALC_CONNECTED, 1, &connected);
        alcGetError(device.get());
        disconnected = connected == ALC_FALSE;
    }
    return !disconnected;
}

void DeviceCore::LoseAll()
{
    // The link is read after Pause returns, so Pause must leave the voice in this list.
    for (Voice* voice = firstVoice; voice; voice = voice->nextVoice) {
        voice->Pause();
    }
}

// ---- Opening ------------------------------------------------------------------

bool DeviceCore::ClaimOrdinaryBackends(std::string* error)
{
    if (gBackendList == BackendList::NullOnly) {
        SetError(error, "no audio output device can be opened (OpenAL was started with its null backend only)");
        return false;
    }
    // Claimed before anything is opened, so from here on OpenSilent is refused even if the output
    // then fails to open.
    gBackendList = BackendList::Ordinary;
    return true;
}

Made<CountedPtr<DeviceCore>> DeviceCore::OpenLive(const Config& config, std::string* error)
{
    if (!ClaimOrdinaryBackends(error)) {
        return Made<CountedPtr<DeviceCore>>::Fail(Outcome::NoDevice);
    }
    const char* name = config.deviceName.empty() ? nullptr : config.deviceName.c_str();
    ALCdevice* device = alcOpenDevice(name);
    if (!device) {
        SetError(error, name ? "the audio output \"" + config.deviceName + "\" cannot be opened"
                             : std::string("no audio output device can be opened"));
        return Made<CountedPtr<DeviceCore>>::Fail(Outcome::NoDevice);
    }
    return Create(AlcDeviceOwner(device), config, error);
}

Made<CountedPtr<DeviceCore>> DeviceCore::OpenSilent(const Config& config, std::string* error)
{
    if (gBackendList == BackendList::Ordinary) {
        SetError(error, "the silent device must be the first OpenAL device of the process");
        return Made<CountedPtr<DeviceCore>>::Fail(Outcome::NoDevice);
    }
    gBackendList = BackendList::NullOnly;
    const char* previous = std::getenv(kDriversVariable);
    // Copied because the setenv below may invalidate the pointer getenv returned; afterwards
    // `previous` only tells whether the variable was set.
    const std::string saved = previous ? previous : "";
    setenv(kDriversVariable, "null", 1);
    ALCdevice* device = alcOpenDevice(nullptr);
    // The variable matters only while OpenAL Soft starts. It is put back at once, and removed if
    // it was not set before, so that the rest of the process sees its own environment.
    if (previous) {
        setenv(kDriversVariable, saved.c_str(), 1);
    } else {
        unsetenv(kDriversVariable);
    }
    if (!device) {
        SetError(error, "OpenAL's null backend cannot be opened");
        return Made<CountedPtr<DeviceCore>>::Fail(Outcome::NoDevice);
    }
    return Create(AlcDeviceOwner(device), config, error);
}

Made<CountedPtr<DeviceCore>> DeviceCore::OpenOffline(const Config& config, std::string* error)
{
    // A loopback device needs no backend, so it opens under either list. Coming first, it starts
    // OpenAL with the ordinary one, which rules out a silent device later.
    if (gBackendList == BackendList::NotStarted) {
        gBackendList = BackendList::Ordinary;
    }
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) {
        SetError(error, "OpenAL cannot open a loopback device");
        return Made<CountedPtr<DeviceCore>>::Fail(Outcome::NoDevice);
    }
    // Owned before the format check, so the refusal below also closes the device. `config.offline`
    // must already be set by the caller: Reset sends the render format only then.
    AlcDeviceOwner owner(device);
    const ALCenum type = config.sampleType == RenderSampleType::Int16 ? ALC_SHORT_SOFT : ALC_FLOAT_SOFT;
    if (config.sampleRate == 0 ||
        !alcIsRenderFormatSupportedSOFT(device, static_cast<ALCsizei>(config.sampleRate), ALC_STEREO_SOFT, type)) {
        SetError(error, "OpenAL cannot render stereo at " + std::to_string(config.sampleRate) + " Hz");
        return Made<CountedPtr<DeviceCore>>::Fail(Outcome::NoDevice);
    }
    return Create(std::move(owner), config, error);
}

} // namespace openal
