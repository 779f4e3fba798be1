#include "platform/openal/core/device_core.h"

#include "platform/openal/core/linked_list.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

namespace openal {
namespace {

constexpr float kSpeedOfSoundMetres = 343.3f;

// A streamed voice's queue, in output frames: each buffer covers this many,
// and an offline device keeps two such ahead of what it renders next.
constexpr uint32_t kStreamSliceFrames = 512;
constexpr uint32_t kOfflineStreamAhead = 2 * kStreamSliceFrames;
// A real-time device's feeder wakes this often.
constexpr auto kFeedPeriod = std::chrono::milliseconds(5);
constexpr const char* kDriversVariable = "ALSOFT_DRIVERS";

// OpenAL Soft fixes its list of backends when it starts: either the null
// backend alone (the silent device came first) or the ordinary list.
enum class BackendList { NotStarted, NullOnly, Ordinary };
BackendList gBackendList = BackendList::NotStarted;

void SetError(std::string* error, std::string text)
{
    if (error) {
        *error = std::move(text);
    }
}

// The short names of OpenAL Soft's configuration file for its resamplers.
constexpr struct {
    const char* name;
    const char* alias;
} kResamplerAliases[] = {
    {"Nearest", "point"},           {"Point", "point"},
    {"Linear", "linear"},           {"Cubic", "cubic"},
    {"11th order Sinc", "bsinc12"}, {"23rd order Sinc", "bsinc24"},
};

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t index = 0; index < a.size(); ++index) {
        if (std::tolower(static_cast<unsigned char>(a[index])) != std::tolower(static_cast<unsigned char>(b[index]))) {
            return false;
        }
    }
    return true;
}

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

std::vector<ResamplerEntry> AvailableResamplers()
{
    std::vector<ResamplerEntry> resamplers;
    if (!alIsExtensionPresent("AL_SOFT_source_resampler")) {
        return resamplers;
    }
    const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    for (ALint index = 0; index < count; ++index) {
        const ALchar* name = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, index);
        ResamplerEntry entry;
        entry.name = name ? name : "";
        for (const auto& known : kResamplerAliases) {
            if (entry.name == known.name) {
                entry.alias = known.alias;
            }
        }
        resamplers.push_back(std::move(entry));
    }
    TakeAlError();
    resamplers.push_back({kExactResamplerName, kExactResamplerAlias});
    return resamplers;
}

int FindResampler(const std::vector<ResamplerEntry>& resamplers, const std::string& wanted)
{
    for (size_t index = 0; index < resamplers.size(); ++index) {
        if (SameName(resamplers[index].name, wanted) ||
            (!resamplers[index].alias.empty() && SameName(resamplers[index].alias, wanted))) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

Result<ComPtr<DeviceCore>> DeviceCore::Create(AlcDeviceOwner device, const Config& config, std::string* error)
{
    ComPtr<DeviceCore> core = ComPtr<DeviceCore>::Adopt(new (std::nothrow) DeviceCore());
    if (!core) {
        SetError(error, "out of memory");
        return Result<ComPtr<DeviceCore>>::Fail(DSERR_OUTOFMEMORY);
    }
    core->device = std::move(device);
    core->config = config;
    if (!core->Reset(error) || !core->ChooseResampler(error)) {
        return Result<ComPtr<DeviceCore>>::Fail(DSERR_NODRIVER);
    }
    core->SizeStreams();
    core->ApplyListenerFields(kListenerAll);
    TakeAlError();
    // From here on the feeder shares the context (AlMutex).
    if (!config.offline && !core->StartFeeder(error)) {
        return Result<ComPtr<DeviceCore>>::Fail(DSERR_OUTOFMEMORY);
    }
    return core;
}

bool DeviceCore::Reset(std::string* error)
{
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
    sampleRate = frequency > 0 ? static_cast<uint32_t>(frequency) : config.sampleRate;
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
    StopFeeder();
    DropFreshSources();
    context.reset();
    device.reset();
}

void DeviceCore::Release()
{
    if (--references == 0) {
        delete this;
    }
}

bool DeviceCore::ChooseResampler(std::string* error)
{
    MakeCurrent(context.get());
    const std::vector<ResamplerEntry> resamplers = AvailableResamplers();
    const int exactIndex = static_cast<int>(resamplers.size()) - 1; // the list ends with the exact one
    if (exactIndex < 1) {
        if (error) {
            *error = "OpenAL Soft cannot choose a source's resampler (AL_SOFT_source_resampler)";
        }
        return false;
    }
    int index = exactIndex;
    if (!config.resampler.empty()) {
        index = FindResampler(resamplers, config.resampler);
        if (index < 0) {
            if (error) {
                *error = "OpenAL Soft has no resampler '" + config.resampler + "'; it has";
                for (const ResamplerEntry& entry : resamplers) {
                    *error += " '" + entry.name + "'" + (entry.alias.empty() ? "" : " (" + entry.alias + ")");
                }
            }
            return false;
        }
    }
    resamplerName = resamplers[static_cast<size_t>(index)].name;
    exactResampling = index == exactIndex;
    if (!exactResampling) {
        resamplerIndex = index;
        return true;
    }
    // OpenAL's own for the voices it still resamples.
    if (!config.openAlResampler.empty()) {
        resamplerIndex = FindResampler(resamplers, config.openAlResampler);
        if (resamplerIndex >= 0 && resamplerIndex < exactIndex) {
            return true;
        }
        if (error) {
            *error = "OpenAL Soft has no resampler '" + config.openAlResampler + "'";
        }
        return false;
    }
    if (config.offline) {
        resamplerIndex = exactIndex - 1; // OpenAL lists them from worst to best
        return true;
    }
    resamplerIndex = FindResampler(resamplers, kLiveDefaultResampler);
    if (resamplerIndex < 0) {
        resamplerIndex = alGetInteger(AL_DEFAULT_RESAMPLER_SOFT);
        TakeAlError();
    }
    return true;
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
    return config.offline && !hrtfEnabled && config.outputChannels == channels;
}

bool DeviceCore::RenderFrames(void* out, uint32_t frames)
{
    if (!config.offline || !out) {
        return false;
    }
    ALCdevice* alDevice = device.get();
    std::lock_guard<std::mutex> guard(alMutex);
    if (!firstStream) {
        alcRenderSamplesSOFT(alDevice, out, static_cast<ALCsizei>(frames));
        return SUCCEEDED(TakeAlcError(alDevice));
    }
    MakeCurrent(context.get());
    const size_t frameBytes = size_t(config.outputChannels) *
                              (config.sampleType == RenderSampleType::Int16 ? sizeof(int16_t) : sizeof(float));
    uint8_t* at = static_cast<uint8_t*>(out);
    while (frames > 0) {
        // As far as every queue reaches: all of it once no stream has more to queue.
        const uint32_t slice = std::max<uint32_t>(1, std::min(frames, FeedStreams(frames)));
        alcRenderSamplesSOFT(alDevice, at, static_cast<ALCsizei>(slice));
        at += slice * frameBytes;
        frames -= slice;
    }
    TakeAlError();
    return SUCCEEDED(TakeAlcError(alDevice));
}

// ---- Streams ------------------------------------------------------------------

void DeviceCore::SizeStreams()
{
    streamBufferFrames = kStreamSliceFrames;
    streamTargetFrames = kOfflineStreamAhead;
    if (config.offline) {
        return;
    }
    // A real-time device mixes one update at a time, ahead of what is heard:
    // the queue covers two updates and a feeder period besides.
    ALCint refresh = 0;
    alcGetIntegerv(device.get(), ALC_REFRESH, 1, &refresh);
    alcGetError(device.get());
    const uint32_t update = refresh > 0 ? sampleRate / static_cast<uint32_t>(refresh) : 1024;
    const auto periodFrames = static_cast<uint32_t>(uint64_t(sampleRate) * kFeedPeriod.count() / 1000);
    streamTargetFrames = 2 * update + periodFrames + kStreamSliceFrames;
    // The queue's slots hold the target with one buffer to spare.
    const uint32_t perBuffer = (streamTargetFrames + VoiceStream::kSlots - 3) / (VoiceStream::kSlots - 2);
    streamBufferFrames = std::max(streamBufferFrames, perBuffer);
}

void DeviceCore::AddStream(VoiceStream* stream)
{
    LinkFirst<&VoiceStream::previousStream, &VoiceStream::nextStream>(firstStream, stream);
}

void DeviceCore::RemoveStream(VoiceStream* stream)
{
    Unlink<&VoiceStream::previousStream, &VoiceStream::nextStream>(firstStream, stream);
}

float* DeviceCore::StreamScratch(uint32_t frames)
{
    const size_t floats = size_t(frames) * 2;
    if (streamScratch.size() < floats) {
        try {
            streamScratch.resize(floats);
        } catch (...) {
            return nullptr;
        }
    }
    return streamScratch.data();
}

uint32_t DeviceCore::FeedStreams(uint32_t wanted)
{
    uint32_t covered = VoiceStream::kUnbounded;
    for (VoiceStream* stream = firstStream; stream; stream = stream->nextStream) {
        covered = std::min(covered, stream->Feed(wanted));
    }
    return covered;
}

bool DeviceCore::StartFeeder(std::string* error)
{
    try {
        feeder = std::thread([this] { FeedLoop(); });
    } catch (...) {
        SetError(error, "the device's feeder thread cannot start");
        return false;
    }
    return true;
}

void DeviceCore::StopFeeder()
{
    if (!feeder.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(alMutex);
        stopFeeder = true;
    }
    feederWake.notify_all();
    feeder.join();
}

void DeviceCore::FeedLoop()
{
    // The feeder's own current context leaves the caller's untouched.
    alcSetThreadContext(context.get());
    std::unique_lock<std::mutex> lock(alMutex);
    while (!stopFeeder) {
        FeedStreams();
        alGetError();
        feederWake.wait_for(lock, kFeedPeriod, [this] { return stopFeeder; });
    }
    lock.unlock();
    alcSetThreadContext(nullptr);
}

void DeviceCore::PollConnection()
{
    ALCint connected = ALC_TRUE;
    {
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
        ALCint connected = ALC_FALSE;
        alcGetIntegerv(device.get(), ALC_CONNECTED, 1, &connected);
        alcGetError(device.get());
        disconnected = connected == ALC_FALSE;
    }
    return !disconnected;
}

void DeviceCore::LoseAll()
{
    for (Voice* voice = firstVoice; voice; voice = voice->nextVoice) {
        voice->Pause();
    }
}

void DeviceCore::Register(Voice* voice)
{
    LinkFirst<&Voice::previousVoice, &Voice::nextVoice>(firstVoice, voice);
}

void DeviceCore::Unregister(Voice* voice)
{
    Unlink<&Voice::previousVoice, &Voice::nextVoice>(firstVoice, voice);
    if (voice->dirty) {
        for (Voice** link = &firstDirty; *link; link = &(*link)->nextDirty) {
            if (*link == voice) {
                *link = voice->nextDirty;
                break;
            }
        }
        voice->dirty = false;
        voice->nextDirty = nullptr;
    }
}

void DeviceCore::MarkDirty(Voice* voice)
{
    if (voice->dirty) {
        return;
    }
    voice->dirty = true;
    voice->nextDirty = firstDirty;
    firstDirty = voice;
}

uint32_t DeviceCore::AcquireSlot(Voice* voice, ALuint source)
{
    uint32_t index = Voice::kNoSlot;
    if (!freeSlots.empty()) {
        index = freeSlots.back();
        freeSlots.pop_back();
    } else {
        try {
            // Grown geometrically, like the slots themselves.
            if (freeSlots.capacity() < slots.size() + 1) {
                freeSlots.reserve(std::max<size_t>(2 * freeSlots.capacity(), 64));
            }
            slots.emplace_back();
        } catch (...) {
            return Voice::kNoSlot;
        }
        index = static_cast<uint32_t>(slots.size() - 1);
    }
    SpatialSlot& made = slots[index];
    made = SpatialSlot{};
    made.voice = voice;
    made.source = source;
    return index;
}

void DeviceCore::ReleaseSlot(uint32_t index)
{
    slots[index] = SpatialSlot{};
    freeSlots.push_back(index); // within the capacity reserved when it was made
}

ALuint DeviceCore::TakeFreshSource()
{
    MakeCurrent(context.get());
    TakeAlError();
    if (freshNext == freshCount) {
        freshNext = 0;
        freshCount = 0;
        alGenSources(kFreshBatch, freshSources);
        if (FAILED(TakeAlError())) {
            return 0; // near OpenAL's limit: the voice makes its own
        }
        freshCount = kFreshBatch;
    }
    return freshSources[freshNext++];
}

bool DeviceCore::DropFreshSources()
{
    const int spare = freshCount - freshNext;
    if (spare > 0) {
        MakeCurrent(context.get());
        alDeleteSources(spare, freshSources + freshNext);
        TakeAlError();
    }
    freshNext = 0;
    freshCount = 0;
    return spare > 0;
}

// Every slot's waiting position and velocity, in the slots' order; a voice's
// own object is reached only when its muting changes.
void DeviceCore::ApplyMoves()
{
    movesPending = false;
    const AlVector listenerPosition = applied.position;
    for (SpatialSlot& each : slots) {
        const uint32_t fields = std::exchange(each.fields, 0);
        if (fields == 0) {
            continue;
        }
        if (fields & Voice::kSpatialPosition) {
            each.appliedPosition = each.position;
            alSourcefv(each.source, AL_POSITION, each.position.xyz);
        }
        if (fields & Voice::kSpatialVelocity) {
            alSourcefv(each.source, AL_VELOCITY, each.velocity.xyz);
        }
        if (!(fields & Voice::kSpatialPosition) || each.muteBeyondSquared == std::numeric_limits<ALfloat>::infinity()) {
            continue;
        }
        AlVector offset = each.appliedPosition;
        if (each.world) {
            for (int axis = 0; axis < 3; ++axis) {
                offset.xyz[axis] -= listenerPosition.xyz[axis];
            }
        }
        const float squared =
            offset.xyz[0] * offset.xyz[0] + offset.xyz[1] * offset.xyz[1] + offset.xyz[2] * offset.xyz[2];
        if ((squared > each.muteBeyondSquared) != each.muted) {
            each.voice->ApplyMute();
        }
    }
}

void DeviceCore::ApplyListenerFields(uint32_t fields)
{
    MakeCurrent(context.get());
    if (fields & kListenerPosition) {
        applied.position = listener.position;
        alListenerfv(AL_POSITION, applied.position.xyz);
    }
    if (fields & kListenerVelocity) {
        applied.velocity = listener.velocity;
        alListenerfv(AL_VELOCITY, applied.velocity.xyz);
    }
    if (fields & kListenerOrientation) {
        applied.at = listener.at;
        applied.up = listener.up;
        const ALfloat orientation[6] = {applied.at.xyz[0], applied.at.xyz[1], applied.at.xyz[2],
                                        applied.up.xyz[0], applied.up.xyz[1], applied.up.xyz[2]};
        alListenerfv(AL_ORIENTATION, orientation);
    }
    if (fields & kListenerScale) {
        applied.metresPerUnit = listener.metresPerUnit;
        alSpeedOfSound(kSpeedOfSoundMetres / applied.metresPerUnit);
    }
    if (fields & kListenerDopplerFactor) {
        applied.dopplerFactor = listener.dopplerFactor;
        alDopplerFactor(applied.dopplerFactor);
    }
    if (fields & kListenerRolloffFactor) {
        applied.rolloffFactor = listener.rolloffFactor;
        for (Voice* voice = firstVoice; voice; voice = voice->nextVoice) {
            voice->ApplyRolloff(applied.rolloffFactor);
        }
    }
    if (fields & kListenerPosition) {
        for (Voice* voice = firstVoice; voice; voice = voice->nextVoice) {
            voice->ApplyListenerMoved();
        }
    }
}

HRESULT DeviceCore::UpdateListener(uint32_t fields, bool deferred)
{
    if (deferred) {
        pendingListener |= fields;
        return DS_OK;
    }
    pendingListener &= ~fields;
    std::lock_guard<std::mutex> guard(alMutex);
    MakeCurrent(context.get());
    TakeAlError();
    ApplyListenerFields(fields);
    return TakeAlError();
}

HRESULT DeviceCore::SetListenerGain(float gain)
{
    std::lock_guard<std::mutex> guard(alMutex);
    MakeCurrent(context.get());
    TakeAlError();
    alListenerf(AL_GAIN, gain);
    return TakeAlError();
}

HRESULT DeviceCore::CommitDeferred()
{
    std::lock_guard<std::mutex> guard(alMutex);
    MakeCurrent(context.get());
    // Two OpenAL calls a moved source: the thread's own context spares each
    // call the lookup under OpenAL's global lock.
    const ThreadContextScope batch(context.get());
    TakeAlError();
    alDeferUpdatesSOFT();
    if (pendingListener) {
        ApplyListenerFields(std::exchange(pendingListener, 0));
    }
    // The dense moves first: a voice also waiting below applies its latest
    // settings over them.
    if (movesPending) {
        ApplyMoves();
    }
    Voice* voice = std::exchange(firstDirty, nullptr);
    while (voice) {
        Voice* next = std::exchange(voice->nextDirty, nullptr);
        voice->dirty = false;
        voice->ApplyPendingSpatial();
        voice = next;
    }
    alProcessUpdatesSOFT();
    return TakeAlError();
}

// ---- Opening ------------------------------------------------------------------

bool DeviceCore::ClaimOrdinaryBackends(std::string* error)
{
    if (gBackendList == BackendList::NullOnly) {
        SetError(error, "no audio output device can be opened (OpenAL was started with its null backend only)");
        return false;
    }
    gBackendList = BackendList::Ordinary;
    return true;
}

Result<ComPtr<DeviceCore>> DeviceCore::OpenLive(const Config& config, std::string* error)
{
    if (!ClaimOrdinaryBackends(error)) {
        return Result<ComPtr<DeviceCore>>::Fail(DSERR_NODRIVER);
    }
    const char* name = config.deviceName.empty() ? nullptr : config.deviceName.c_str();
    ALCdevice* device = alcOpenDevice(name);
    if (!device) {
        SetError(error, name ? "the audio output \"" + config.deviceName + "\" cannot be opened"
                             : std::string("no audio output device can be opened"));
        return Result<ComPtr<DeviceCore>>::Fail(DSERR_NODRIVER);
    }
    return Create(AlcDeviceOwner(device), config, error);
}

Result<ComPtr<DeviceCore>> DeviceCore::OpenSilent(const Config& config, std::string* error)
{
    if (gBackendList == BackendList::Ordinary) {
        SetError(error, "the silent device must be the first OpenAL device of the process");
        return Result<ComPtr<DeviceCore>>::Fail(DSERR_NODRIVER);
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
        return Result<ComPtr<DeviceCore>>::Fail(DSERR_NODRIVER);
    }
    return Create(AlcDeviceOwner(device), config, error);
}

Result<ComPtr<DeviceCore>> DeviceCore::OpenOffline(const Config& config, std::string* error)
{
    if (gBackendList == BackendList::NotStarted) {
        gBackendList = BackendList::Ordinary;
    }
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) {
        SetError(error, "OpenAL cannot open a loopback device");
        return Result<ComPtr<DeviceCore>>::Fail(DSERR_NODRIVER);
    }
    AlcDeviceOwner owner(device);
    const ALCenum type = config.sampleType == RenderSampleType::Int16 ? ALC_SHORT_SOFT : ALC_FLOAT_SOFT;
    if (config.sampleRate == 0 ||
        !alcIsRenderFormatSupportedSOFT(device, static_cast<ALCsizei>(config.sampleRate), ALC_STEREO_SOFT, type)) {
        SetError(error, "OpenAL cannot render stereo at " + std::to_string(config.sampleRate) + " Hz");
        return Result<ComPtr<DeviceCore>>::Fail(DSERR_NODRIVER);
    }
    return Create(std::move(owner), config, error);
}

} // namespace openal
