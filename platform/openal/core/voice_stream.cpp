#include "platform/openal/core/voice_stream.h"

#include "platform/openal/core/device_core.h"

#include <algorithm>
#include <cmath>

namespace openal {
namespace {

// Frames past the play position the resampler reads ahead (OpenAL Soft
// mixes silence for any it finds missing).
constexpr uint32_t kResamplerLookahead = 32;
constexpr uint32_t kMinBufferFrames = 64;
// OpenAL Soft 1.19 reads at most 255 frames per output frame, whatever the pitch.
constexpr float kMaxStep = 255.0f;

} // namespace

VoiceStream::VoiceStream(DeviceCore* core, SampleStore* store, ALuint source)
    : core(core), store(store), source(source), exact(core->ExactResampling()),
      resampler(&VoiceStream::ReadFrames, this)
{
}

uint32_t VoiceStream::ReadFrames(void* self, uint64_t first, float* out, uint32_t frames)
{
    auto* stream = static_cast<VoiceStream*>(self);
    const uint32_t total = stream->store->Frames();
    if (!stream->looping && first >= total) {
        return 0;
    }
    const SampleStore& store = *stream->store;
    const size_t channels = stream->MonoRun() ? 1 : 2;
    uint32_t at = static_cast<uint32_t>(first % total);
    uint32_t filled = 0;
    while (filled < frames) {
        uint32_t count = std::min(frames - filled, total - at);
        // Locked frames read as silence: QueueOne waited for them as long as it could.
        const uint32_t unlocked = store.UnlockedRun(at, count);
        float* into = out + channels * filled;
        if (unlocked > 0) {
            count = unlocked;
            if (channels == 1) {
                StreamMonoFrames(store.Format(), store.Memory(), at, count, into);
            } else {
                StreamFrames(store.Format(), store.Memory(), at, count, stream->sideGain[0], stream->sideGain[1], into);
            }
        } else {
            count = std::max<uint32_t>(1, store.LockedRun(at, count));
            std::fill_n(into, channels * count, 0.0f);
        }
        filled += count;
        at += count;
        if (at == total) {
            if (!stream->looping) {
                break;
            }
            at = 0;
        }
    }
    return filled;
}

void VoiceStream::BeginRun()
{
    const SampleFormat& format = store->Format();
    const auto frequency = static_cast<uint32_t>(std::lround(double(pitch) * format.rate));
    resampler.Begin(head, 0, frequency, core->SampleRate(), MonoRun() ? 1 : 2);
}

void VoiceStream::Refill()
{
    // An offline device feeds each stream exactly what it renders next, so
    // that a change lands on the next frame rendered.
    if (!(exact && core->Offline())) {
        Feed();
    }
}

bool VoiceStream::InputUnlocked(double through) const
{
    // soxr reads ahead of what it writes, by up to about its filter's length.
    constexpr uint32_t kReadAhead = 2048;
    const uint32_t total = store->Frames();
    const uint64_t first = resampler.ReadFrame();
    const auto last = static_cast<uint64_t>(through) + kReadAhead;
    uint32_t count = last > first ? static_cast<uint32_t>(std::min<uint64_t>(last - first, total)) : 0;
    uint32_t at = static_cast<uint32_t>(first % total);
    while (count > 0) {
        const uint32_t piece = std::min(count, total - at);
        if (store->UnlockedRun(at, piece) < piece) {
            return false;
        }
        count -= piece;
        at = 0;
    }
    return true;
}

uint32_t VoiceStream::Head() const
{
    const uint32_t total = store->Frames();
    if (exact && active) {
        return static_cast<uint32_t>(resampler.ReadFrame() % total);
    }
    return head < total ? head : 0;
}

Outcome VoiceStream::Create()
{
    TakeAlError();
    alGenBuffers(kSlots, buffers);
    if (Failed(TakeAlError())) {
        return Outcome::OutOfMemory;
    }
    bufferCount = kSlots;
    for (int index = 0; index < kSlots; ++index) {
        spare[index] = buffers[index];
    }
    spareCount = kSlots;
    return Outcome::Done;
}

VoiceStream::~VoiceStream()
{
    // The voice deleted the source first, so no buffer is queued.
    if (bufferCount) {
        alDeleteBuffers(bufferCount, buffers);
        TakeAlError();
    }
}

float VoiceStream::Step() const
{
    if (exact) {
        return 1.0f; // the queue holds frames at the device's rate
    }
    const float step = pitch * static_cast<float>(store->Format().rate) / static_cast<float>(core->SampleRate());
    return step < kMaxStep ? step : kMaxStep;
}

uint32_t VoiceStream::QueuedFrames() const
{
    uint32_t frames = 0;
    for (int index = 0; index < queueCount; ++index) {
        frames += queue[(queueFirst + index) % kSlots].frames;
    }
    return frames;
}

void VoiceStream::Clear()
{
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    RetireFirst(queueCount);
    queueFirst = 0;
}

void VoiceStream::RetireFirst(int count)
{
    for (; count > 0; --count) {
        spare[spareCount++] = queue[queueFirst].buffer;
        queueFirst = (queueFirst + 1) % kSlots;
        --queueCount;
    }
}

void VoiceStream::Finish()
{
    Clear();
    head = 0;
    active = false;
    atEnd = false;
    resampler.End();
}

void VoiceStream::TakeProcessed()
{
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    if (processed <= 0) {
        return;
    }
    if (processed > queueCount) {
        processed = queueCount;
    }
    ALuint taken[kSlots];
    alSourceUnqueueBuffers(source, processed, taken);
    // OpenAL hands them back in the order they were queued.
    RetireFirst(processed);
}

bool VoiceStream::QueueOne(uint32_t frames, bool overLocked)
{
    float* out = core->StreamScratch(frames);
    if (!out || spareCount == 0) {
        return false;
    }
    if (exact) {
        const double start = resampler.NextInputFrame();
        const double step = resampler.Step();
        if (!overLocked && !InputUnlocked(start + frames * step)) {
            return false; // the locked frames wait for Unlock
        }
        const uint32_t made = resampler.Produce(out, frames);
        if (made < frames) {
            atEnd = true; // the last frame is queued
        }
        if (made == 0) {
            return false;
        }
        if (MonoRun()) {
            // Resampled once, then spread to the sides with their gains; from
            // the last frame down, so that the stereo frames overwrite only
            // mono ones already spread.
            for (uint32_t frame = made; frame-- > 0;) {
                const float sample = out[frame];
                out[2 * size_t(frame)] = sample * sideGain[0];
                out[2 * size_t(frame) + 1] = sample * sideGain[1];
            }
        }
        const ALuint buffer = spare[--spareCount];
        alBufferData(buffer, AL_FORMAT_STEREO_FLOAT32, out, static_cast<ALsizei>(size_t(made) * 2 * sizeof(float)),
                     static_cast<ALsizei>(core->SampleRate()));
        alSourceQueueBuffers(source, 1, &buffer);
        queue[(queueFirst + queueCount) % kSlots] = {buffer, start, step, made};
        ++queueCount;
        return true;
    }
    const SampleFormat& format = store->Format();
    const uint8_t* memory = store->Memory();
    const uint32_t total = store->Frames();
    const uint32_t start = head;
    uint32_t filled = 0;
    while (filled < frames && !atEnd) {
        uint32_t count = frames - filled < total - head ? frames - filled : total - head;
        const uint32_t unlocked = store->UnlockedRun(head, count);
        if (unlocked > 0) {
            count = unlocked;
            StreamFrames(format, memory, head, count, sideGain[0], sideGain[1], out + 2 * size_t(filled));
        } else if (overLocked) {
            count = store->LockedRun(head, count);
            std::fill_n(out + 2 * size_t(filled), 2 * size_t(count), 0.0f);
        } else {
            break; // the locked frames wait for Unlock
        }
        filled += count;
        head += count;
        if (head == total) {
            if (looping) {
                head = 0;
            } else {
                atEnd = true; // the last frame is queued
            }
        }
    }
    if (filled == 0) {
        return false;
    }
    const ALuint buffer = spare[--spareCount];
    alBufferData(buffer, AL_FORMAT_STEREO_FLOAT32, out, static_cast<ALsizei>(size_t(filled) * 2 * sizeof(float)),
                 static_cast<ALsizei>(format.rate));
    alSourceQueueBuffers(source, 1, &buffer);
    queue[(queueFirst + queueCount) % kSlots] = {buffer, double(start), 1.0, filled};
    ++queueCount;
    return true;
}

uint32_t VoiceStream::Feed(uint32_t wanted)
{
    if (!active) {
        return kUnbounded;
    }
    TakeProcessed();
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (queueCount == 0 && atEnd) {
        Finish(); // a one-shot that played out
        return kUnbounded;
    }
    uint32_t unplayed = 0; // a source that ran dry has played what is still queued
    if (state != AL_STOPPED) {
        ALint offset = 0;
        alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
        const uint32_t queued = QueuedFrames();
        unplayed = offset > 0 && uint32_t(offset) < queued ? queued - uint32_t(offset) : queued;
    }
    const float step = Step();
    // Played at pitch 1, a queue of the device's frames needs no frames for
    // OpenAL's resampler to read ahead.
    const uint32_t lookahead = exact ? 0 : kResamplerLookahead;
    const uint32_t target = exact && wanted ? wanted : core->StreamTargetFrames();
    const uint32_t need = static_cast<uint32_t>(std::ceil(target * step)) + lookahead;
    uint32_t bufferFrames = static_cast<uint32_t>(std::ceil(core->StreamBufferFrames() * step));
    if (bufferFrames < kMinBufferFrames) {
        bufferFrames = kMinBufferFrames;
    }
    if (state == AL_STOPPED && queueCount > 0) {
        Clear(); // restarted below from the read head
    }
    // Below half its target the queue would run dry before the feeder comes
    // back: locked frames are then played as silence rather than waited for.
    // An exact queue takes no more than it is asked for.
    while (!atEnd && unplayed < need &&
           QueueOne(exact ? std::min(bufferFrames, need - unplayed) : bufferFrames, unplayed < need / 2)) {
        unplayed += queue[(queueFirst + queueCount - 1) % kSlots].frames;
    }
    if (state != AL_PLAYING && queueCount > 0) {
        alSourcePlay(source);
    }
    if (atEnd) {
        return kUnbounded;
    }
    if (unplayed <= lookahead) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<float>(unplayed - lookahead) / step);
}

uint32_t VoiceStream::Cursor()
{
    const uint32_t total = store->Frames();
    if (!active) {
        return head < total ? head : 0;
    }
    // Everything queued has played: the frame after it.
    const uint32_t after =
        exact ? static_cast<uint32_t>(static_cast<uint64_t>(resampler.NextInputFrame()) % total) : head % total;
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED || queueCount == 0) {
        return atEnd ? 0 : after; // played out
    }
    ALint offset = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    // The offset counts from the first buffer still queued.
    uint32_t remaining = offset > 0 ? static_cast<uint32_t>(offset) : 0;
    for (int index = 0; index < queueCount; ++index) {
        const Queued& each = queue[(queueFirst + index) % kSlots];
        if (remaining < each.frames) {
            // A hair above the exact position, so that a whole frame that
            // double rounding puts just below is counted as reached.
            const double frame = each.start + remaining * each.step + 1e-6;
            return static_cast<uint32_t>(static_cast<uint64_t>(frame) % total);
        }
        remaining -= each.frames;
    }
    return atEnd ? 0 : after;
}

void VoiceStream::Play(bool loop)
{
    if (active) {
        return SetLooping(loop);
    }
    looping = loop;
    active = true;
    atEnd = false;
    if (head >= store->Frames()) {
        head = 0;
    }
    if (exact) {
        BeginRun();
    }
    Refill();
}

void VoiceStream::SetLooping(bool loop)
{
    if (!active || loop == looping) {
        looping = loop;
        return;
    }
    if (!loop) {
        // What is queued may already run past the end into the next pass:
        // queued again from the frame heard, this pass is the last.
        const uint32_t at = Cursor();
        Clear();
        head = at;
        looping = false;
        atEnd = false;
        if (exact) {
            BeginRun();
        }
        Refill();
        return;
    }
    looping = true;
    if (atEnd) {
        atEnd = false;
        head = 0; // the pass queued to its end goes on into the next
        if (exact) {
            BeginRun();
        }
    }
    Refill();
}

void VoiceStream::Pause()
{
    if (!active) {
        return;
    }
    head = Cursor();
    Clear();
    active = false;
    atEnd = false;
    resampler.End();
}

bool VoiceStream::IsPlaying()
{
    if (!active) {
        return false;
    }
    if (looping || !atEnd) {
        return true; // more is still to be queued
    }
    ALint state = AL_PLAYING;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) {
        Finish();
        return false;
    }
    return true;
}

void VoiceStream::Seek(uint32_t frame)
{
    if (!active) {
        head = frame;
        return;
    }
    Clear();
    head = frame;
    atEnd = false;
    if (exact) {
        BeginRun();
    }
    Refill();
}

void VoiceStream::SetPitch(float newPitch)
{
    pitch = newPitch;
    if (exact) {
        // The frequency is a whole number of frames a second.
        resampler.SetFrequency(static_cast<uint32_t>(std::lround(double(pitch) * store->Format().rate)));
        return;
    }
    alSourcef(source, AL_PITCH, pitch);
    Feed(); // a higher pitch needs more queued at once
}

void VoiceStream::SetSideGains(float left, float right)
{
    sideGain[0] = left;
    sideGain[1] = right;
}

} // namespace openal
