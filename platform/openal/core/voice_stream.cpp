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

HRESULT VoiceStream::Create()
{
    TakeAlError();
    alGenBuffers(kSlots, buffers);
    if (FAILED(TakeAlError())) {
        return DSERR_OUTOFMEMORY;
    }
    bufferCount = kSlots;
    for (int index = 0; index < kSlots; ++index) {
        spare[index] = buffers[index];
    }
    spareCount = kSlots;
    return DS_OK;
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
    queue[(queueFirst + queueCount) % kSlots] = {buffer, start, filled};
    ++queueCount;
    return true;
}

uint32_t VoiceStream::Feed()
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
    const uint32_t need = static_cast<uint32_t>(std::ceil(core->StreamTargetFrames() * step)) + kResamplerLookahead;
    uint32_t bufferFrames = static_cast<uint32_t>(std::ceil(core->StreamBufferFrames() * step));
    if (bufferFrames < kMinBufferFrames) {
        bufferFrames = kMinBufferFrames;
    }
    if (state == AL_STOPPED && queueCount > 0) {
        Clear(); // restarted below from the read head
    }
    // Below half its target the queue would run dry before the feeder comes
    // back: locked frames are then played as silence rather than waited for.
    while (!atEnd && unplayed < need && QueueOne(bufferFrames, unplayed < need / 2)) {
        unplayed += queue[(queueFirst + queueCount - 1) % kSlots].frames;
    }
    if (state != AL_PLAYING && queueCount > 0) {
        alSourcePlay(source);
    }
    if (atEnd) {
        return kUnbounded;
    }
    if (unplayed <= kResamplerLookahead) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<float>(unplayed - kResamplerLookahead) / step);
}

uint32_t VoiceStream::Cursor()
{
    const uint32_t total = store->Frames();
    if (!active) {
        return head < total ? head : 0;
    }
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED || queueCount == 0) {
        return atEnd ? 0 : head % total; // played out
    }
    ALint offset = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    // The offset counts from the first buffer still queued.
    uint32_t remaining = offset > 0 ? static_cast<uint32_t>(offset) : 0;
    for (int index = 0; index < queueCount; ++index) {
        const Queued& each = queue[(queueFirst + index) % kSlots];
        if (remaining < each.frames) {
            return static_cast<uint32_t>((uint64_t(each.start) + remaining) % total);
        }
        remaining -= each.frames;
    }
    return atEnd ? 0 : head % total;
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
    Feed();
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
        Feed();
        return;
    }
    looping = true;
    if (atEnd) {
        atEnd = false;
        head = 0; // the pass queued to its end goes on into the next
    }
    Feed();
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
    Feed();
}

void VoiceStream::SetPitch(float newPitch)
{
    pitch = newPitch;
    Feed(); // a higher pitch needs more queued at once
}

void VoiceStream::SetSideGains(float left, float right)
{
    sideGain[0] = left;
    sideGain[1] = right;
}

} // namespace openal
