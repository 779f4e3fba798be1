// The samples of one buffer and its duplicates.
#pragma once

#include "platform/openal/core/al_objects.h"
#include "platform/openal/core/codecs.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace openal {

// How a buffer's sound reaches OpenAL.
enum class VoiceShape {
    // 3D: one mono source placed by the listener's geometry.
    Spatial,
    // 2D ADPCM on a stereo output without HRTF: two mono sources fixed hard
    // left and hard right, each carrying one side's samples.
    SplitMono,
    // 2D ADPCM anywhere else: two stereo direct-channel sources, one holding (left,
    // silence) and one (silence, right).
    DirectStereo,
    // 2D mono or stereo of any kind but ADPCM: one stereo direct-channel
    // source fed from the memory through a short queue (VoiceStream).
    Streamed,
    // 2D of 4, 6 or 8 channels: one source of OpenAL's multichannel format,
    // which OpenAL places on the output's speakers.
    Multichannel,
};

// The memory Lock hands out, and the OpenAL buffers its voices play (none
// when the voices stream from the memory). Where
// OpenAL's own storage has exactly the DirectSound layout, that storage is
// the memory (nothing is copied). Counted: every buffer sharing it holds a
// reference.
class SampleStore {
public:
    // `alMutex` is the device's OpenAL lock (DeviceCore::AlMutex), which
    // outlives the store: every buffer holding the store holds the device.
    static Made<CountedPtr<SampleStore>> Create(ALCcontext* context, std::mutex* alMutex, const SampleFormat& format,
                                                uint32_t bytes, VoiceShape shape);
    // Finds OpenAL Soft's buffer mapping in the current context, once.
    static bool LoadMapBuffer(std::string* error);

    void AddRef() { ++references; }
    void Release();

    uint8_t* Memory() const { return memory; }
    uint32_t Bytes() const { return bytes; }
    uint32_t Frames() const { return frames; } // sample frames OpenAL plays
    const SampleFormat& Format() const { return format; }
    // The OpenAL buffer voice side `side` plays.
    ALuint AlBufferFor(int side) const { return alBuffers[bufferCount == 1 ? 0 : side]; }
    // Hands the bytes [offset, offset + length) of the memory to OpenAL.
    Outcome Commit(uint32_t offset, uint32_t length);
    // Gives the memory back after the device's loss number `lossGeneration`:
    // silenced, memory and storage, the first time a buffer sharing it asks.
    // A later buffer's Restore leaves it as it is, since the buffer restored
    // first may have refilled it and play it. A feeder reading the memory
    // waits for the silencing.
    Outcome GiveBackAfterLoss(uint32_t lossGeneration);
    // Storage that was never filled is silenced before anything plays it.
    void PrepareToPlay();
    size_t HeldBytes() const;
    // Lock regions handed out and not yet given back, for a streamed store on
    // a live device; guarded by the device's stream lock. The device's feeder
    // reads no frame of them (VoiceStream::QueueOne).
    Outcome AddLocked(uint32_t offset, uint32_t length);
    // Gives back the region locked at `offset`, or else the oldest one.
    void RemoveLocked(uint32_t offset);
    // Of the `count` frames from `frame` on (none past the end): how many come
    // before the first locked one, and how many locked ones come first.
    uint32_t UnlockedRun(uint32_t frame, uint32_t count) const;
    uint32_t LockedRun(uint32_t frame, uint32_t count) const;

    // Positions: DirectSound bytes and OpenAL sample frames.
    uint32_t FramesAt(uint32_t byteOffset) const;
    uint32_t BytesAt(uint32_t frame) const;

private:
    SampleStore() = default;
    ~SampleStore();
    Outcome Allocate(ALCcontext* context, VoiceShape shape);
    Outcome AllocateOwnMemory();
    void ZeroStorage();
    Outcome CommitBlocks(uint32_t firstBlock, uint32_t endBlock);

    std::atomic<int> references{1};
    ALCcontext* context = nullptr;
    std::mutex* alMutex = nullptr;
    SampleFormat format;
    SampleKind storedKind = SampleKind::Int16; // what OpenAL's storage holds
    uint32_t bytes = 0;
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
    struct LockedRegion {
        uint32_t offset; // where it was locked
        uint32_t first;  // its first frame
        uint32_t end;    // past its last frame; beyond Frames() it wraps
    };
    std::vector<LockedRegion> locked;
    uint32_t givenBackAfter = UINT32_MAX; // the loss after which the memory was last given back
};

} // namespace openal
