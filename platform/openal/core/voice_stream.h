// A 2D voice fed from its buffer's memory: a short queue of small stereo
// float buffers on one direct-channel source, each filled with the memory's
// next frames and the two sides' pan gains as it is queued. With exact
// resampling the frames are resampled to the device's rate in the fill and
// OpenAL plays them at pitch 1; otherwise OpenAL resamples them.
#pragma once

#include "platform/openal/core/sample_store.h"
#include "platform/openal/core/stream_resampler.h"

#include <cstdint>

namespace openal {

class DeviceCore;

class VoiceStream {
public:
    // Output frames a stream covers once it has queued its last frame.
    static constexpr uint32_t kUnbounded = UINT32_MAX;
    static constexpr int kSlots = 8;

    VoiceStream(DeviceCore* core, SampleStore* store, ALuint source);
    ~VoiceStream();
    VoiceStream(const VoiceStream&) = delete;
    VoiceStream& operator=(const VoiceStream&) = delete;
    Outcome Create();

    // Each of these runs with the device's stream lock held and the
    // context current.
    void Play(bool looping);
    void SetLooping(bool looping);
    void Pause();
    bool IsPlaying();
    // The frame the listener hears: the read head less what is queued and
    // not yet played.
    uint32_t Cursor();
    void Seek(uint32_t frame);
    void SetPitch(float pitch);
    void SetSideGains(float left, float right);
    // Takes back the played buffers, queues the memory's next frames up to
    // `wanted` output frames ahead (0: the device's target), and restarts a
    // source that ran dry. Returns the output frames the queue covers
    // (kUnbounded once the end is queued).
    uint32_t Feed(uint32_t wanted = 0);

    bool Active() const { return active; }
    uint32_t Head() const;
    bool LoopingHeld() const { return looping; }
    const SampleStore* Store() const { return store; }

private:
    friend class DeviceCore; // its list of streams

    struct Queued {
        ALuint buffer = 0;
        double start = 0;    // the memory's frame the buffer begins at (counted on past a loop's end)
        double step = 1;     // the memory's frames one of its frames advances by
        uint32_t frames = 0; // frames it holds (it may wrap past the end)
    };

    // The resampler's reader: the memory's frames from `first` on.
    static uint32_t ReadFrames(void* self, uint64_t first, float* out, uint32_t frames);
    // Starts the resampler's run at the read head.
    void BeginRun();
    // Feeds now, unless the device feeds exact amounts before it renders.
    void Refill();
    // True when no frame the resampler reads to reach input frame `through`
    // is locked.
    bool InputUnlocked(double through) const;

    // Stops the source and takes back every buffer; the read head stays.
    void Clear();
    // Gives the first `count` queued buffers back to the spares.
    void RetireFirst(int count);
    // Ends a one-shot that played out: stopped, at the start.
    void Finish();
    void TakeProcessed();
    // Queues up to `frames` of the memory from the read head. Frames locked
    // for writing are never read: the fill stops short of them, or, with
    // `overLocked`, plays them as silence (DirectSound's play cursor never
    // waits for a lock). False when nothing was queued.
    bool QueueOne(uint32_t frames, bool overLocked);
    uint32_t QueuedFrames() const;
    float Step() const;
    // A mono sound resampled exactly: resampled as one channel, then spread.
    bool MonoRun() const { return exact && store->Format().channels == 1; }

    DeviceCore* core;
    SampleStore* store;
    ALuint source;
    ALuint buffers[kSlots] = {};
    int bufferCount = 0;
    Queued queue[kSlots];
    int queueFirst = 0;
    int queueCount = 0;
    ALuint spare[kSlots] = {};
    int spareCount = 0;

    uint32_t head = 0; // the next frame of the memory to queue
    float pitch = 1.0f;
    bool exact = false; // resampled here at exact ratios
    StreamResampler resampler;
    float sideGain[2] = {1.0f, 1.0f};
    bool looping = false;
    bool active = false; // playing: its queue is live
    bool atEnd = false;  // a one-shot has queued its last frame
    VoiceStream* previousStream = nullptr;
    VoiceStream* nextStream = nullptr;
};

} // namespace openal
