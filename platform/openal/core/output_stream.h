// A real output that plays a stream of stereo float frames made elsewhere
// (by an offline device): one OpenAL source on the output's own device,
// fed a queue of buffers, with the output's loss and its reason.
#pragma once

#include "platform/openal/core/al_objects.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace openal {

class OutputStream {
public:
    // Opens `deviceName` (empty: the default output) for stereo frames at
    // `sampleRate`, with OpenAL's limiter and HRTF off so that the frames
    // are heard as made. Null with the reason in `error`.
    static std::unique_ptr<OutputStream> Open(const std::string& deviceName, uint32_t sampleRate, std::string* error);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // OpenAL's name of the output, and the rate the output itself runs at.
    const std::string& Name() const { return name; }
    uint32_t OutputRate() const { return outputRate; }

    // Queues `frames` interleaved stereo frames; false when OpenAL refuses.
    bool Write(const float* interleaved, uint32_t frames);
    // Frames queued and not yet mixed.
    uint64_t PendingFrames();
    // False once the output has gone; `reason` then says what OpenAL Soft
    // reported, when it said anything.
    bool Connected(std::string* reason);
    // How long the output takes from the mix to the listener.
    double LatencySeconds();
    // Waits, at most `limitSeconds`, until every frame queued has been heard.
    void Drain(double limitSeconds);

private:
    OutputStream() = default;
    void Reclaim();
    void NoteDisconnect(const char* message, int length);

    AlcDeviceOwner device;
    AlcContextOwner context;
    std::string name;
    uint32_t sampleRate = 0;
    uint32_t outputRate = 0;
    ALuint source = 0;
    std::vector<ALuint> idle;                       // buffers free for the next write
    std::deque<std::pair<ALuint, uint32_t>> queued; // in play order, with their frames
    uint64_t pendingFrames = 0;                     // in `queued`
    std::mutex reasonMutex;                         // OpenAL reports on a thread of its own
    std::string disconnectReason;
};

} // namespace openal
