// The program's devices over the DirectSound 8 implementation on OpenAL Soft.
#include "app/devices/output_device.h"
#include "platform/openal/core/output_stream.h"
#include "platform/openal/openal_device.h"
#include "platform/openal/refusal_reason.h"

#include <AL/alc.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace soundfile {
namespace {

constexpr int kStereoChannels = 2; // a live device's mix

openal::HrtfMode ToHrtfMode(HrtfChoice choice)
{
    switch (choice) {
    case HrtfChoice::On:
        return openal::HrtfMode::On;
    case HrtfChoice::Off:
        return openal::HrtfMode::Off;
    case HrtfChoice::IfAvailable: // tried on first, see OpenWithHrtf
    case HrtfChoice::Auto:
        break;
    }
    return openal::HrtfMode::On;
}

std::string Describe(const openal::SoundOutputDevice& device)
{
    const std::string name = device.Name().empty() ? "the default output" : device.Name();
    return name + ", " + std::to_string(device.SampleRate()) + " Hz, HRTF " + (device.HrtfEnabled() ? "on" : "off") +
           ", resampler " + device.ResamplerName();
}

// Keeps what the sound libraries print to standard error while they probe
// for an output (ALSA's complaints on a machine without a sound card) off
// the terminal: the program says in one line of its own why no device opened.
class QuietStandardError {
public:
    QuietStandardError()
    {
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        const int none = open("/dev/null", O_WRONLY);
        if (saved >= 0 && none >= 0) {
            dup2(none, STDERR_FILENO);
        }
        if (none >= 0) {
            close(none);
        }
    }
    ~QuietStandardError()
    {
        if (saved < 0) {
            return;
        }
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved = -1;
};

class LiveOpenAlDevice : public LiveDevice {
public:
    LiveOpenAlDevice(std::unique_ptr<openal::SoundOutputDevice> mixer, std::unique_ptr<openal::OutputStream> output,
                     std::string deviceName)
        : mixer(std::move(mixer)), output(std::move(output)), deviceName(std::move(deviceName))
    {
    }
    IDirectSound8* DirectSound() override { return mixer->DirectSound(); }
    bool HrtfEnabled() const override { return mixer->HrtfEnabled(); }
    std::string Description() override
    {
        std::string text = OutputName() + ", " + std::to_string(mixer->SampleRate()) + " Hz, HRTF " +
                           (mixer->HrtfEnabled() ? "on" : "off") + ", resampler " + mixer->ResamplerName();
        if (output && output->OutputRate() != mixer->SampleRate()) {
            text += " (the output itself runs at " + std::to_string(output->OutputRate()) + " Hz)";
        }
        return text;
    }
    bool Render(float* interleaved, size_t frames) override
    {
        return mixer->RenderFrames(interleaved, static_cast<uint32_t>(frames));
    }
    int SampleRate() const override { return static_cast<int>(mixer->SampleRate()); }
    int Channels() const override { return kStereoChannels; }
    bool Play(const float* interleaved, size_t frames) override
    {
        return output && output->Write(interleaved, static_cast<uint32_t>(frames));
    }
    size_t PendingFrames() override { return output ? static_cast<size_t>(output->PendingFrames()) : 0; }
    bool OutputConnected(std::string* reason) override { return output && output->Connected(reason); }
    bool ReopenOutput() override
    {
        output.reset(); // an output may take one stream only
        std::string error;
        QuietStandardError quiet;
        output = openal::OutputStream::Open(deviceName, mixer->SampleRate(), &error);
        return output && output->Connected(nullptr);
    }
    void LoseBuffers(bool lost) override { mixer->SimulateDeviceLoss(lost); }
    std::string OutputName() override
    {
        if (output && !output->Name().empty()) {
            lastName = output->Name();
        }
        return !lastName.empty() ? lastName : deviceName.empty() ? "the default output" : deviceName;
    }
    void Drain(double limitSeconds) override
    {
        if (output) {
            output->Drain(limitSeconds);
        }
    }

private:
    std::unique_ptr<openal::SoundOutputDevice> mixer;
    std::unique_ptr<openal::OutputStream> output;
    std::string deviceName;
    std::string lastName;
};

class OfflineOpenAlDevice : public OfflineDevice {
public:
    explicit OfflineOpenAlDevice(std::unique_ptr<openal::SoundOutputDevice> device) : device(std::move(device)) {}
    IDirectSound8* DirectSound() override { return device->DirectSound(); }
    std::string Description() override { return "the offline renderer, " + Describe(*device); }
    bool HrtfEnabled() const override { return device->HrtfEnabled(); }
    bool Render(float* interleaved, size_t frames) override
    {
        return device->RenderFrames(interleaved, static_cast<uint32_t>(frames));
    }
    int SampleRate() const override { return static_cast<int>(device->SampleRate()); }
    int Channels() const override { return static_cast<int>(device->Channels()); }

private:
    std::unique_ptr<openal::SoundOutputDevice> device;
};

// Whether this process has asked OpenAL for a live device or the device
// list: OpenAL starts its backends at the first call and never again.
bool backendsWanted = false;

// render, info and save need no sound card. When the loopback device is the
// first OpenAL call, OpenAL starts with its null backend only, so that no
// backend probes a sound server (a stopped one made the first call wait).
class NoBackendProbe {
public:
    NoBackendProbe()
    {
        if (backendsWanted) {
            return;
        }
        const char* given = std::getenv(kDriversVariable);
        previous = given ? std::optional<std::string>(given) : std::nullopt;
        setenv(kDriversVariable, "null", 1);
        overridden = true;
    }
    ~NoBackendProbe()
    {
        if (!overridden) {
            return;
        }
        if (previous) {
            setenv(kDriversVariable, previous->c_str(), 1);
        } else {
            unsetenv(kDriversVariable);
        }
    }
    NoBackendProbe(const NoBackendProbe&) = delete;
    NoBackendProbe& operator=(const NoBackendProbe&) = delete;

private:
    static constexpr const char* kDriversVariable = "ALSOFT_DRIVERS";
    std::optional<std::string> previous;
    bool overridden = false;
};

// Opens with the HRTF choice; "if available" tries on first, then off.
template <typename Options, typename Open>
std::unique_ptr<openal::SoundOutputDevice> OpenWithHrtf(Options options, HrtfChoice choice, Open open,
                                                        std::string* error)
{
    options.hrtf = choice == HrtfChoice::Off ? openal::HrtfMode::Off : ToHrtfMode(choice);
    auto device = open(options, error);
    if (!device && choice == HrtfChoice::IfAvailable) {
        options.hrtf = openal::HrtfMode::Off;
        device = open(options, error);
    }
    return device;
}

} // namespace

std::unique_ptr<LiveDevice> OpenLiveDevice(const DeviceOptions& options, std::string* error)
{
    // OpenAL Soft's own log would repeat what the program says of a lost
    // output in its own words; a level the user set is kept.
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    std::unique_ptr<openal::OutputStream> output;
    backendsWanted = true;
    {
        QuietStandardError quiet;
        output = openal::OutputStream::Open(options.deviceName, static_cast<uint32_t>(options.sampleRate), error);
    }
    if (!output) {
        return nullptr;
    }
    // The mix is the offline device's, as `render` makes it; only OpenAL's
    // resampler of the voices the exact one leaves to it is the live one,
    // for its cost.
    openal::OfflineDeviceOptions mix;
    mix.sampleRate = static_cast<uint32_t>(options.sampleRate);
    mix.sampleType = openal::RenderSampleType::Float32;
    mix.resampler = options.resampler;
    mix.openAlResampler = openal::kLiveDefaultResampler;
    if (options.sources > 0) {
        mix.maxSources = static_cast<uint32_t>(options.sources);
    }
    auto mixer = OpenWithHrtf(mix, options.hrtf, openal::OpenOfflineDevice, error);
    if (!mixer) {
        return nullptr;
    }
    return std::make_unique<LiveOpenAlDevice>(std::move(mixer), std::move(output), options.deviceName);
}

namespace {

openal::OfflineDeviceOptions OfflineOptions(const DeviceOptions& options)
{
    openal::OfflineDeviceOptions offline;
    offline.sampleRate = static_cast<uint32_t>(options.sampleRate);
    // Float always: the program writes integer samples itself, the same way every time.
    offline.sampleType = openal::RenderSampleType::Float32;
    offline.resampler = options.resampler;
    offline.channels = static_cast<uint32_t>(options.channels);
    if (options.sources > 0) {
        offline.maxSources = static_cast<uint32_t>(options.sources);
    }
    return offline;
}

} // namespace

std::unique_ptr<OfflineDevice> OpenOfflineDevice(const DeviceOptions& options, std::string* error)
{
    const NoBackendProbe noProbe;
    auto device = OpenWithHrtf(OfflineOptions(options), options.hrtf, openal::OpenOfflineDevice, error);
    if (!device && options.hrtf == HrtfChoice::On) {
        // Where the device opens without HRTF, HRTF was what failed.
        openal::OfflineDeviceOptions plain = OfflineOptions(options);
        plain.hrtf = openal::HrtfMode::Off;
        std::string ignored;
        if (openal::OpenOfflineDevice(plain, &ignored)) {
            *error = HrtfUnavailableReason(options);
        }
    }
    if (!device) {
        return nullptr;
    }
    return std::make_unique<OfflineOpenAlDevice>(std::move(device));
}

std::string HrtfUnavailableReason(const DeviceOptions& options)
{
    constexpr int kStereo = 2;
    if (options.channels != kStereo) {
        return "HRTF needs a stereo mix, not " + std::to_string(options.channels) + " channels";
    }
    constexpr int kCommonRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
    constexpr uint32_t kProbeSources = 4;
    const NoBackendProbe noProbe;
    std::vector<int> rates;
    for (const int rate : kCommonRates) {
        openal::OfflineDeviceOptions probe;
        probe.sampleRate = static_cast<uint32_t>(rate);
        probe.hrtf = openal::HrtfMode::On;
        probe.maxSources = kProbeSources;
        std::string ignored;
        if (openal::OpenOfflineDevice(probe, &ignored)) {
            rates.push_back(rate);
        }
    }
    const std::string here = "HRTF is not available at " + std::to_string(options.sampleRate) + " Hz";
    if (rates.empty()) {
        return here + ", nor at any common rate: OpenAL Soft finds no HRTF data set";
    }
    std::string list;
    for (size_t index = 0; index < rates.size(); ++index) {
        list += (index == 0 ? "" : index + 1 == rates.size() ? " and " : ", ") + std::to_string(rates[index]);
    }
    return here + "; OpenAL Soft has it at " + list + " Hz (--rate " + std::to_string(rates.back()) + ")";
}

std::vector<std::string> ListOutputDevices()
{
    backendsWanted = true;
    QuietStandardError quiet;
    const bool full = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
    const ALCchar* names = alcGetString(nullptr, full ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
    std::vector<std::string> devices;
    // A list of names, each ended by a zero, the list by an empty name.
    for (const ALCchar* name = names; name && *name; name += std::strlen(name) + 1) {
        devices.emplace_back(name);
    }
    return devices;
}

namespace {

// The resamplers, read from an offline device; the best one is render's default.
std::vector<std::string> OfflineResamplers(std::string* renderDefault)
{
    std::string error;
    const NoBackendProbe noProbe;
    const auto device = openal::OpenOfflineDevice(openal::OfflineDeviceOptions{}, &error);
    if (!device) {
        return {};
    }
    *renderDefault = device->OpenAlResamplerName();
    return device->ResamplerNames();
}

} // namespace

std::vector<std::string> ListResamplers(std::string* renderDefault, std::string* playDefault)
{
    backendsWanted = true;
    *playDefault = openal::kLiveDefaultResampler;
    return OfflineResamplers(renderDefault);
}

std::string ResamplerProblem(const std::string& name, bool liveLater)
{
    backendsWanted = backendsWanted || liveLater;
    std::string renderDefault;
    const std::vector<std::string> entries = OfflineResamplers(&renderDefault);
    const auto same = [&name](const std::string& other) { return strcasecmp(other.c_str(), name.c_str()) == 0; };
    std::string known;
    for (size_t index = 0; index < entries.size(); ++index) {
        // "11th order Sinc (bsinc12)": the name, and the short name in parentheses.
        const std::string& entry = entries[index];
        const size_t open = entry.rfind(" (");
        const std::string full = open == std::string::npos ? entry : entry.substr(0, open);
        const std::string alias = open == std::string::npos ? "" : entry.substr(open + 2, entry.size() - open - 3);
        if (same(full) || (!alias.empty() && same(alias))) {
            return {};
        }
        known += (index == 0 ? "" : index + 1 == entries.size() ? " and " : ", ") + entry;
    }
    // Without a list the device itself says what it lacks.
    return entries.empty() ? std::string() : "'" + name + "' is not a resampler; the resamplers are " + known;
}

std::string ExactResamplerName()
{
    return openal::kExactResamplerName;
}

std::string DefaultOutputDeviceName()
{
    backendsWanted = true;
    QuietStandardError quiet;
    const bool full = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
    const ALCchar* name =
        alcGetString(nullptr, full ? ALC_DEFAULT_ALL_DEVICES_SPECIFIER : ALC_DEFAULT_DEVICE_SPECIFIER);
    return name ? name : "";
}

std::string ExplainRefusal(const BufferRequest& request)
{
    return openal::ExplainBufferRefusal(request.flags, request.bufferBytes, request.Format(), request.result);
}

} // namespace soundfile
