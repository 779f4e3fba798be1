/*
 * Plays stereo float frames by copying each write into an OpenAL buffer and queueing it on one
 * source. `Open` makes the device, its context and the source in that order, and the destructor
 * takes them down in reverse. A buffer moves from `idle` to `queued` when written and back in
 * `Reclaim` once played, while `pendingFrames` stays the sum of the frames in `queued`. The
 * disconnect reason arrives by a callback and has its own mutex.
 */
#include "platform/openal/core/output_stream.h"

#include "platform/openal/core/device_core.h"

#include <AL/alext.h>
#include <chrono>
#include <new>
#include <thread>

namespace openal {
namespace {

constexpr int kStereo = 2;
constexpr auto kDrainPoll = std::chrono::milliseconds(2);
// AL_SOFTX_events of OpenAL Soft 1.19: the output's loss, with its reason.
constexpr ALenum kEventDisconnected = 0x1227;
using EventCallback = void(AL_APIENTRY*)(ALenum, ALuint, ALuint, ALsizei, const ALchar*, void*);
using EventCallbackSetter = void(AL_APIENTRY*)(EventCallback, void*);
using EventControl = void(AL_APIENTRY*)(ALsizei, const ALenum*, ALboolean);
using Integer64Getter = void(ALC_APIENTRY*)(ALCdevice*, ALCenum, ALCsizei, ALCint64SOFT*);

} // namespace

std::unique_ptr<OutputStream> OutputStream::Open(const std::string& deviceName, uint32_t sampleRate, std::string* error)
{
    if (!DeviceCore::ClaimOrdinaryBackends(error)) {
        return nullptr;
    }
    std::unique_ptr<OutputStream> stream(new (std::nothrow) OutputStream());
    if (!stream) {
        *error = "out of memory";
        return nullptr;
    }
    stream->sampleRate = sampleRate;
    stream->device = AlcDeviceOwner(alcOpenDevice(deviceName.empty() ? nullptr : deviceName.c_str()));
    ALCdevice* alDevice = stream->device.get();
    if (!alDevice) {
        *error = deviceName.empty() ? std::string("no audio output device can be opened")
                                    : "the audio output \"" + deviceName + "\" cannot be opened";
        return nullptr;
    }
    // Pairs of attribute and value, closed by the lone 0. One stereo source is enough, as all
    // frames go through it.
    const ALCint attributes[] = {ALC_FREQUENCY,
                                 static_cast<ALCint>(sampleRate),
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT,
                                 ALC_FALSE,
                                 ALC_MONO_SOURCES,
                                 0,
                                 ALC_STEREO_SOURCES,
                                 1,
                                 0};
    stream->context.reset(alcCreateContext(alDevice, attributes));
    if (!stream->context.get()) {
        *error = "OpenAL could not start the output (ALC error " + std::to_string(alcGetError(alDevice)) + ")";
        return nullptr;
    }
    MakeCurrent(stream->context.get());
    TakeAlError();
    alGenSources(1, &stream->source);
    if (Failed(TakeAlError())) {
        *error = "OpenAL gives the output no source";
        return nullptr;
    }
    // The frames go to the speakers as they are: no panning, no distance.
    alSourcei(stream->source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcei(stream->source, AL_SOURCE_RELATIVE, AL_TRUE);
    const ALint resamplers = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    if (resamplers > 0) {
        alSourcei(stream->source, AL_SOURCE_RESAMPLER_SOFT, resamplers - 1); // the best, should the rates differ
    }
    // Drops any error from the settings above, so an output that refuses one of them still opens.
    TakeAlError();

    auto setCallback = reinterpret_cast<EventCallbackSetter>(alGetProcAddress("alEventCallbackSOFT"));
    auto control = reinterpret_cast<EventControl>(alGetProcAddress("alEventControlSOFT"));
    // Without both functions the stream plays the same, but a loss is then reported with no
    // reason.
    if (setCallback && control) {
        setCallback(
            [](ALenum type, ALuint, ALuint, ALsizei length, const ALchar* message, void* self) {
                if (type == kEventDisconnected) {
                    static_cast<OutputStream*>(self)->NoteDisconnect(message, length);
                }
            },
            stream.get());
        control(1, &kEventDisconnected, AL_TRUE);
        TakeAlError();
    }

    const ALCchar* specifier = alcGetString(alDevice, ALC_ALL_DEVICES_SPECIFIER);
    stream->name = specifier ? specifier : "";
    ALCint frequency = 0;
    alcGetIntegerv(alDevice, ALC_FREQUENCY, 1, &frequency);
    alcGetError(alDevice);
    // Falls back to the requested rate when OpenAL reports none.
    stream->outputRate = frequency > 0 ? static_cast<uint32_t>(frequency) : sampleRate;
    return stream;
}

OutputStream::~OutputStream()
{
    // Reached without a context when `Open` failed early; no source or buffer exists then.
    if (!context.get()) {
        return;
    }
    MakeCurrent(context.get());
    if (source) {
        // The order matters: OpenAL drops the queue only of a source that is not playing, and
        // deletes a buffer only when no source holds it.
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
    }
    for (const auto& [buffer, frames] : queued) {
        idle.push_back(buffer);
    }
    if (!idle.empty()) {
        alDeleteBuffers(static_cast<ALsizei>(idle.size()), idle.data());
    }
    TakeAlError();
    // OpenAL's event thread may call back into this object until its context is gone.
    context.reset();
    // OpenAL does not close a device that still has a context, so this follows the context's end.
    device.reset();
}

void OutputStream::NoteDisconnect(const char* message, int length)
{
    std::lock_guard<std::mutex> guard(reasonMutex);
    // Takes the text by its given length, and nothing at all when the message is null.
    disconnectReason.assign(message ? message : "", message && length > 0 ? static_cast<size_t>(length) : 0);
}

// Works on the current context, so callers make theirs current first.
void OutputStream::Reclaim()
{
    // Stays zero if the query fails, and then nothing is unqueued.
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && !queued.empty(); --processed) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        // OpenAL returns buffers in the order they were queued, so the front entry belongs to the
        // one just taken.
        pendingFrames -= queued.front().second;
        queued.pop_front();
        idle.push_back(buffer);
    }
}

bool OutputStream::Write(const float* interleaved, uint32_t frames)
{
    if (frames == 0) {
        return true;
    }
    MakeCurrent(context.get());
    TakeAlError();
    // Done before choosing a buffer, so a new one is generated only when all the others are still
    // queued.
    Reclaim();
    ALuint buffer = 0;
    if (!idle.empty()) {
        buffer = idle.back();
        idle.pop_back();
    } else {
        alGenBuffers(1, &buffer);
        if (Failed(TakeAlError())) {
            return false;
        }
    }
    // The size is in bytes: 480 frames make 480 * 2 * 4 = 3840.
    alBufferData(buffer, AL_FORMAT_STEREO_FLOAT32, interleaved, static_cast<ALsizei>(frames * kStereo * sizeof(float)),
                 static_cast<ALsizei>(sampleRate));
    alSourceQueueBuffers(source, 1, &buffer);
    // One check covers both the fill and the queueing. On failure the buffer returns to `idle` and
    // the counts stay as they were.
    if (Failed(TakeAlError())) {
        idle.push_back(buffer);
        return false;
    }
    queued.emplace_back(buffer, frames);
    pendingFrames += frames;
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
        alSourcePlay(source); // the first write, or after the queue ran dry
    }
    // A failure to start leaves the frames queued and counted, unlike the failures above.
    return !Failed(TakeAlError());
}

uint64_t OutputStream::PendingFrames()
{
    MakeCurrent(context.get());
    Reclaim();
    ALint offset = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    TakeAlError();
    // The offset counts from the start of the buffers still queued, so 1000 pending frames at
    // offset 300 leave 700. The comparison below keeps the unsigned difference from wrapping.
    const auto mixed = static_cast<uint64_t>(offset > 0 ? offset : 0);
    return pendingFrames > mixed ? pendingFrames - mixed : 0;
}

bool OutputStream::Connected(std::string* reason)
{
    // Starts as true, so a query that gives no answer counts as connected.
    ALCint connected = ALC_TRUE;
    alcGetIntegerv(device.get(), ALC_CONNECTED, 1, &connected);
    alcGetError(device.get());
    if (connected != ALC_FALSE) {
        return true;
    }
    if (reason) {
        std::lock_guard<std::mutex> guard(reasonMutex);
        *reason = disconnectReason;
    }
    return false;
}

double OutputStream::LatencySeconds()
{
    auto get = reinterpret_cast<Integer64Getter>(alcGetProcAddress(device.get(), "alcGetInteger64vSOFT"));
    ALCint64SOFT nanoseconds = 0;
    if (get) {
        get(device.get(), ALC_DEVICE_LATENCY_SOFT, 1, &nanoseconds);
        alcGetError(device.get());
    }
    // Nanoseconds to seconds: 20000000 becomes 0.02. A missing function or a value not above zero
    // gives no latency.
    return nanoseconds > 0 ? static_cast<double>(nanoseconds) * 1e-9 : 0.0;
}

void OutputStream::Drain(double limitSeconds)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limitSeconds));
    // A lost output may never play the rest, so the loss ends the wait as the deadline does.
    while (Connected(nullptr) && PendingFrames() > 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(kDrainPoll);
    }
    // The last frames are mixed; the output still holds them for its latency.
    if (Connected(nullptr)) {
        // Shares the deadline above: with 5 ms left and a latency of 20 ms it sleeps 5 ms.
        std::this_thread::sleep_until(
            std::min(deadline, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(LatencySeconds()))));
    }
}

} // namespace openal
