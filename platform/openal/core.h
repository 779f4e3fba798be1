// The core under the DirectSound objects: it owns the OpenAL device, context,
// buffers and sources, and knows nothing of DirectSound's argument rules.
#pragma once

#include "platform/openal/al_objects.h"
#include "platform/openal/openal_device.h"
#include "platform/openal/sample_format.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace openal {

class SoundBuffer;
class PrimaryBuffer;

// How a buffer's sound reaches OpenAL.
enum class VoiceShape {
    // 3D: one mono source placed by the listener's geometry.
    Spatial,
    // 2D on a stereo output without HRTF: two mono sources fixed hard left
    // and hard right, each carrying one side's samples.
    SplitMono,
    // 2D anywhere: two stereo direct-channel sources, one holding (left,
    // silence) and one (silence, right).
    DirectStereo,
};

// DirectSound's listener settings, in DirectSound's (left-handed) axes.
struct ListenerParams {
    D3DVECTOR position = {0, 0, 0};
    D3DVECTOR velocity = {0, 0, 0};
    D3DVECTOR front = {0, 0, 1};
    D3DVECTOR top = {0, 1, 0};
    float distanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
    float rolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
    float dopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;
};

// Samples of one buffer and its duplicates: the memory Lock hands out, and
// the OpenAL buffers its voices play. Where OpenAL's own storage has exactly
// the DirectSound layout, that storage is the memory (nothing is copied).
class SampleStore {
public:
    static Result<SampleStore*> Create(ALCcontext* context, const SampleFormat& format, DWORD bytes, VoiceShape shape);
    void AddRef() { ++references; }
    void Release();

    uint8_t* Memory() const { return memory; }
    DWORD Bytes() const { return bytes; }
    uint32_t Frames() const { return frames; } // sample frames OpenAL plays
    const SampleFormat& Format() const { return format; }
    int AlBufferCount() const { return bufferCount; }
    // The OpenAL buffer voice side `side` plays.
    ALuint AlBufferFor(int side) const { return alBuffers[bufferCount == 1 ? 0 : side]; }
    // Hands the bytes [offset, offset + length) of the memory to OpenAL.
    HRESULT Commit(DWORD offset, DWORD length);
    // Silences the whole memory and storage.
    HRESULT Zero();
    // Storage that was never filled is silenced before anything plays it.
    void PrepareToPlay();
    size_t HeldBytes() const;

    // Positions: DirectSound bytes and OpenAL sample frames.
    uint32_t FramesAt(DWORD byteOffset) const;
    DWORD BytesAt(uint32_t frame) const;

private:
    SampleStore() = default;
    ~SampleStore();
    HRESULT Allocate(ALCcontext* context, VoiceShape shape);
    void ZeroStorage();
    HRESULT CommitBlocks(uint32_t firstBlock, uint32_t endBlock);

    std::atomic<int> references{1};
    ALCcontext* context = nullptr;
    SampleFormat format;
    SampleKind storedKind = SampleKind::Int16; // what OpenAL's storage holds
    DWORD bytes = 0;
    uint32_t frames = 0;
    uint32_t units = 0; // whole frames, or whole blocks for block-coded data
    uint8_t* memory = nullptr;
    uint8_t* ownMemory = nullptr; // ours when the memory is not OpenAL's storage
    uint8_t* scratch = nullptr;   // coded blocks on their way to OpenAL
    size_t scratchBytes = 0;
    int bufferCount = 0;
    AlBuffers alBuffers;
    ChannelRoute routes[2];
    uint8_t* mapped[2] = {nullptr, nullptr};
    size_t storageBytes[2] = {0, 0};
    bool storageFresh = false; // mapped storage never written or silenced
};

// The sources of one buffer, moved together.
class Voice {
public:
    HRESULT Create(ALCcontext* context, VoiceShape shape, SampleStore* store);
    void Destroy()
    {
        knownPlayingLooped = false;
        sources.reset();
    }
    int Count() const { return count; }
    VoiceShape Shape() const { return shape; }
    ALuint Source(int side) const { return sources[side]; }

    HRESULT Play(bool looping);
    HRESULT SetLooping(bool looping);
    HRESULT Pause();
    bool IsPlaying() const;
    uint32_t OffsetFrames() const;
    HRESULT SetOffsetFrames(uint32_t frame);
    HRESULT SetPitch(float pitch);
    HRESULT SetSideGains(float left, float right);
    HRESULT SetGain(float gain);

private:
    // Leaves a source that is stopped or new paused where it is, so that a
    // later play resumes without OpenAL's fade-in.
    void ParkPaused();
    // Sets every source's looping; the context is current.
    void ApplyLooping(bool looping);

    ALCcontext* context = nullptr;
    VoiceShape shape = VoiceShape::Spatial;
    int count = 0;
    AlSources sources;
    // A looping OpenAL source plays until it is paused, stopped or its
    // device goes: once a query has seen it playing, the status is known
    // without asking again until one of those calls. Per-frame status polls
    // of many sounds then cost no OpenAL call.
    bool loops = false;
    mutable bool knownPlayingLooped = false;
};

// The device: OpenAL's device and context, the listener, the buffers made
// on it, and its lost state. Counted: the device interface and every buffer
// hold a reference.
class DeviceCore {
public:
    struct Config {
        bool offline = false;
        uint32_t sampleRate = 0;
        RenderSampleType sampleType = RenderSampleType::Float32;
        HrtfMode hrtf = HrtfMode::Off;
        bool outputLimiter = false;
        uint32_t maxSources = 1024;
        std::string deviceName;
    };
    // Takes over the opened device and makes its context.
    static Result<DeviceCore*> Create(AlcDeviceOwner device, const Config& config, std::string* error);

    void AddRef() { ++references; }
    void Release();

    ALCcontext* Context() const { return context.get(); }
    ALCdevice* Device() const { return device.get(); }
    bool Offline() const { return config.offline; }
    bool HrtfEnabled() const { return hrtfEnabled; }
    uint32_t SampleRate() const { return sampleRate; }
    RenderSampleType SampleType() const { return config.sampleType; }
    const std::string& Name() const { return name; }
    VoiceShape ShapeFor2D() const;

    bool RenderFrames(void* out, uint32_t frames);

    // Loss: a generation that moves on each time the device goes away.
    bool IsLost();
    uint32_t LossGeneration() const { return lossGeneration; }
    void SimulateLoss(bool lost);
    // Tries to get a disconnected device back; true when it is usable.
    bool TryReconnect();

    // Buffers register so that loss, rolloff and listener moves reach them.
    void Register(SoundBuffer* buffer);
    void Unregister(SoundBuffer* buffer);
    void MarkDirty(SoundBuffer* buffer);

    // Listener settings, each field one bit.
    enum ListenerField : uint32_t {
        kListenerPosition = 1u << 0,
        kListenerVelocity = 1u << 1,
        kListenerOrientation = 1u << 2,
        kListenerDistanceFactor = 1u << 3,
        kListenerRolloffFactor = 1u << 4,
        kListenerDopplerFactor = 1u << 5,
        kListenerAll = (1u << 6) - 1,
    };
    // The listener as last set (answered by the getters), as OpenAL has it,
    // and the fields that wait for the commit.
    ListenerParams listener;
    ListenerParams applied;
    uint32_t pendingListener = 0;
    void ApplyListenerFields(uint32_t fields);
    // Applies every deferred listener and buffer setting in one mix update.
    HRESULT CommitDeferred();
    // The primary buffer, while one exists (it is not counted here).
    PrimaryBuffer* primary = nullptr;

private:
    DeviceCore() = default;
    ~DeviceCore();
    bool Reset(std::string* error);
    void LoseAll();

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
    SoundBuffer* firstBuffer = nullptr;
    SoundBuffer* firstDirty = nullptr;
};

// DirectSound's volume and pan in hundredths of a decibel, as gains.
float GainFromMillibels(LONG millibels);
void PanGains(LONG pan, float* left, float* right);

// DirectSound's left-handed vector in OpenAL's right-handed axes.
inline void ToAl(const D3DVECTOR& vector, ALfloat out[3])
{
    out[0] = vector.x;
    out[1] = vector.y;
    out[2] = -vector.z;
}

} // namespace openal
