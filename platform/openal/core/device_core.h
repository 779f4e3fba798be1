// The device: OpenAL's device and context, the listener, the voices made on
// it, and its lost state. Opening, resetting and loss are in device_core.cpp,
// the choice of resampler in resamplers.cpp, the streams and their feeder in
// stream_feeder.cpp, the voices' registry, slots and commit in
// voice_registry.cpp, and the listener in listener_state.cpp.
#pragma once

#include "platform/openal/core/al_objects.h"
#include "platform/openal/core/listener_state.h"
#include "platform/openal/core/output_options.h"
#include "platform/openal/core/resamplers.h"
#include "platform/openal/core/sample_store.h"
#include "platform/openal/core/spatial_slot.h"
#include "platform/openal/core/voice.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace openal {

class DeviceCore {
public:
    struct Config {
        bool offline = false;
        uint32_t sampleRate = 0;
        RenderSampleType sampleType = RenderSampleType::Float32;
        HrtfMode hrtf = HrtfMode::Off;
        bool outputLimiter = false;
        uint32_t maxSources = kDefaultMaxSources;
        std::string deviceName;      // a live device's output; empty: the default
        uint32_t outputChannels = 2; // an offline device's: 2, 4, 6 or 8
        std::string resampler;       // a name or alias from AvailableResamplers; empty: the default
        std::string openAlResampler; // with the exact one, OpenAL's for the other voices; empty: the default
    };
    // A device on an output, on OpenAL Soft's null backend (which must come
    // first in the process), or rendering offline (`config.offline`). On
    // failure `error` says why.
    static Made<CountedPtr<DeviceCore>> OpenLive(const Config& config, std::string* error);
    static Made<CountedPtr<DeviceCore>> OpenSilent(const Config& config, std::string* error);
    static Made<CountedPtr<DeviceCore>> OpenOffline(const Config& config, std::string* error);
    // Fixes OpenAL's backend list as the ordinary one, for opening a real
    // output; false when the silent device already fixed it as null only.
    static bool ClaimOrdinaryBackends(std::string* error);
    // A device that checks buffer descriptions and makes buffers as the
    // offline device of `config` does, without OpenAL (check_only_core.cpp):
    // no context, no sound. Its stores keep only their memory, and its voices
    // count the sources they would take against `config.maxSources`. It opens
    // only while OpenAL Soft is not loaded, and keeps it so while it lives;
    // it has no HRTF and knows only the exact resampler.
    static Made<CountedPtr<DeviceCore>> OpenCheckOnly(const Config& config, std::string* error);
    bool CheckOnly() const { return checkOnly; }
    // A check-only device's sources: false when `count` more would pass its limit.
    bool TakeCheckOnlySources(int count);
    void GiveBackCheckOnlySources(int count);

    // The reference count: the device interface, its primary buffer and
    // every buffer hold a reference.
    void AddRef() { ++references; }
    void Release();

    ALCcontext* Context() const { return context.get(); }
    bool Offline() const { return config.offline; }
    bool HrtfEnabled() const { return hrtfEnabled; }
    uint32_t SampleRate() const { return sampleRate; }
    RenderSampleType SampleType() const { return config.sampleType; }
    const std::string& Name() const { return name; }
    // How a 2D buffer of `format` (one or two channels) is stored and played.
    VoiceShape ShapeFor2D(const SampleFormat& format) const;
    uint32_t OutputChannels() const { return config.outputChannels; }
    // True when a multichannel buffer of `channels` can feed the output's
    // speakers one to one (an offline device of that layout).
    bool OutputMatches(uint32_t channels) const;
    // OpenAL's resampler of the voices it resamples, as its index, and the
    // name of the device's choice.
    ALint ResamplerIndex() const { return resamplerIndex; }
    const std::string& ResamplerName() const { return resamplerName; }
    // True when streamed voices resample in the fill at exact ratios.
    bool ExactResampling() const { return exactResampling; }

    // Renders in slices the streamed voices' queues cover, feeding each
    // before every slice.
    bool RenderFrames(void* out, uint32_t frames);

    // The device's OpenAL lock. OpenAL Soft keeps one error per context, and
    // the feeder thread of a real-time device makes its calls and reads its
    // errors on the same context: every OpenAL call on the context is made
    // with this lock held, so that each error read is that of its own calls.
    // It also guards every stream's state and a streamed store's locked
    // regions and memory.
    std::mutex& AlMutex() { return alMutex; }
    // Streamed voices. These three run with the lock held.
    void AddStream(VoiceStream* stream);
    void RemoveStream(VoiceStream* stream);
    // Stereo float frames for one buffer's fill, reused; null without memory.
    float* StreamScratch(uint32_t frames);
    // Output frames one queued buffer covers, and how many a stream keeps
    // queued ahead of what is heard.
    uint32_t StreamBufferFrames() const { return streamBufferFrames; }
    uint32_t StreamTargetFrames() const { return streamTargetFrames; }

    // Loss: a generation that moves on each time the device goes away. Every
    // voice pauses when it goes.
    bool IsLost()
    {
        if (simulatedLoss) {
            return true;
        }
        // A loopback device renders on demand and has no output to lose:
        // only the test hook takes it away.
        if (!disconnected && !config.offline) {
            PollConnection();
        }
        return disconnected;
    }
    uint32_t LossGeneration() const { return lossGeneration; }
    void SimulateLoss(bool lost);
    // Tries to get a disconnected device back; true when it is usable.
    bool TryReconnect();

    // Voices register so that loss, rolloff and listener moves reach them.
    void Register(Voice* voice);
    void Unregister(Voice* voice);
    void MarkDirty(Voice* voice);
    // A 3D voice's slot among the device's dense moves; Voice::kNoSlot when
    // there is no memory for one (the voice then defers through MarkDirty).
    uint32_t AcquireSlot(Voice* voice, ALuint source);
    void ReleaseSlot(uint32_t slot);
    // A fresh source for a 3D voice, with the context current. Sources are
    // made ahead a batch at a time, so that OpenAL's per-source state lies
    // together as the voices do; 0 when no batch can be made. The lock is held.
    ALuint TakeFreshSource();
    // Deletes the fresh sources not yet handed out, which count against
    // OpenAL's source limit; false when there were none. The lock is held.
    bool DropFreshSources();
    SpatialSlot& SlotAt(uint32_t slot) { return slots[slot]; }
    // Notes a deferred move written into a slot.
    void NoteMove() { movesPending = true; }
    // 3D voices whose pitch is corrected before each rendered slice, on an
    // offline device. The lock is held.
    void ListCorrected(Voice* voice);
    void UnlistCorrected(Voice* voice);

    // Listener settings, each field one bit.
    enum ListenerField : uint32_t {
        kListenerPosition = 1u << 0,
        kListenerVelocity = 1u << 1,
        kListenerOrientation = 1u << 2,
        kListenerScale = 1u << 3,
        kListenerRolloffFactor = 1u << 4,
        kListenerDopplerFactor = 1u << 5,
        kListenerAll = (1u << 6) - 1,
    };
    // The listener as last given, and as OpenAL has it. UpdateListener hands
    // `fields` of it to OpenAL now, or, when `deferred`, at the next commit.
    ListenerParams& Listener() { return listener; }
    const ListenerParams& AppliedListener() const { return applied; }
    Outcome UpdateListener(uint32_t fields, bool deferred);
    Outcome SetListenerGain(float gain);
    // Applies every deferred listener and voice setting in one mix update.
    Outcome CommitDeferred();

private:
    DeviceCore() = default;
    ~DeviceCore();
    static Made<CountedPtr<DeviceCore>> Create(AlcDeviceOwner device, const Config& config, std::string* error);
    // False with the reason when an offline device cannot render `channels`.
    static bool CheckOutputChannels(uint32_t channels, std::string* error);
    bool Reset(std::string* error);
    bool ChooseResampler(std::string* error);
    void LoseAll();
    // Asks OpenAL whether a live device's output is still there; loses every
    // voice when it is not.
    void PollConnection();
    void ApplyListenerFields(uint32_t fields);
    void ApplyMoves();
    void SizeStreams();
    bool StartFeeder(std::string* error);
    void StopFeeder();
    void FeedLoop();
    // Feeds every stream (the lock held), each `wanted` output frames ahead
    // (0: the device's target); the output frames all of them cover.
    uint32_t FeedStreams(uint32_t wanted = 0);
    // Sets every corrected voice's pitch for the next `frames`.
    void CorrectPitches(uint32_t frames);

    // Gives OpenAL back to the process once a check-only device is gone;
    // first, so that it goes last.
    struct UnloadedHold {
        bool held = false;
        ~UnloadedHold()
        {
            if (held) {
                ReleaseOpenAlUnloaded();
            }
        }
    } unloadedHold;
    bool checkOnly = false;
    uint32_t checkOnlySources = 0; // under alMutex

    std::atomic<int> references{1};
    Config config;
    AlcDeviceOwner device;
    AlcContextOwner context;
    std::string name;
    uint32_t sampleRate = 0;
    bool hrtfEnabled = false;
    bool simulatedLoss = false;
    bool disconnected = false;
    uint32_t lossGeneration = 0;
    ALint resamplerIndex = 0;
    std::string resamplerName;
    bool exactResampling = false;
    ListenerParams listener;
    ListenerParams applied;
    uint32_t pendingListener = 0;
    Voice* firstVoice = nullptr;
    Voice* firstDirty = nullptr;
    Voice* firstCorrected = nullptr;
    std::vector<SpatialSlot, LineAllocator<SpatialSlot>> slots;
    std::vector<uint32_t> freeSlots; // its capacity covers every slot, so releasing never allocates
    bool movesPending = false;
    static constexpr int kFreshBatch = 32;
    ALuint freshSources[kFreshBatch] = {};
    int freshNext = 0;
    int freshCount = 0;

    std::mutex alMutex;
    VoiceStream* firstStream = nullptr;
    std::vector<float> streamScratch;
    uint32_t streamBufferFrames = 0;
    uint32_t streamTargetFrames = 0;
    std::thread feeder;
    std::condition_variable feederWake;
    bool stopFeeder = false;
};

} // namespace openal
