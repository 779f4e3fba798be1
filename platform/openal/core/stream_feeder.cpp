#include "platform/openal/core/device_core.h"
#include "platform/openal/core/linked_list.h"

#include <algorithm>
#include <chrono>

namespace openal {
namespace {

// A streamed voice's queue, in output frames: each buffer covers this many,
// and an offline device keeps two such ahead of what it renders next.
constexpr uint32_t kStreamSliceFrames = 512;
constexpr uint32_t kOfflineStreamAhead = 2 * kStreamSliceFrames;
// A real-time device's feeder wakes this often.
constexpr auto kFeedPeriod = std::chrono::milliseconds(5);
// A corrected voice's pitch is chosen again this often: it stays less than
// a quarter of a frame ahead of its exact place at this length.
constexpr uint32_t kCorrectedSliceFrames = 1024;

} // namespace

bool DeviceCore::RenderFrames(void* out, uint32_t frames)
{
    if (!config.offline || checkOnly || !out) {
        return false;
    }
    ALCdevice* alDevice = device.get();
    std::lock_guard<std::mutex> guard(alMutex);
    if (!firstStream && !firstCorrected) {
        alcRenderSamplesSOFT(alDevice, out, static_cast<ALCsizei>(frames));
        return !Failed(TakeAlcError(alDevice));
    }
    MakeCurrent(context.get());
    const size_t frameBytes = size_t(config.outputChannels) *
                              (config.sampleType == RenderSampleType::Int16 ? sizeof(int16_t) : sizeof(float));
    uint8_t* at = static_cast<uint8_t*>(out);
    while (frames > 0) {
        // As far as every queue reaches: all of it once no stream has more to queue.
        uint32_t slice = firstStream ? std::max<uint32_t>(1, std::min(frames, FeedStreams(frames))) : frames;
        if (firstCorrected) {
            slice = std::min(slice, kCorrectedSliceFrames);
            CorrectPitches(slice);
        }
        alcRenderSamplesSOFT(alDevice, at, static_cast<ALCsizei>(slice));
        at += slice * frameBytes;
        frames -= slice;
    }
    TakeAlError();
    return !Failed(TakeAlcError(alDevice));
}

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
        if (error) {
            *error = "the device's feeder thread cannot start";
        }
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

} // namespace openal
