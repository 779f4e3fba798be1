/*
 * Makes, plays, seeks, pauses and frees the OpenAL sources behind one voice. A voice has one
 * source, or two that act as a left and right pair and so are started, paused and moved together;
 * a streamed voice hands playback to its VoiceStream instead. Create comes before the other calls,
 * and it destroys whatever the object held first. A null core marks a voice that holds nothing.
 * The device's mutex guards creation and destruction, since the device's own lists point at the
 * voice and its stream.
 */
#include "platform/openal/core/voice.h"

#include "platform/openal/core/device_core.h"
#include "platform/openal/core/voice_with_al.h"

#include <mutex>
#include <new>

namespace openal {
namespace {

// The fixed places of the two sides of a split 2D voice.
constexpr ALfloat kLeftSide[3] = {-1.0f, 0.0f, 0.0f};
constexpr ALfloat kRightSide[3] = {1.0f, 0.0f, 0.0f};

} // namespace

Outcome Voice::Create(DeviceCore* deviceCore, VoiceShape voiceShape, SampleStore* store, bool muteAtMaxDistance)
{
    // Destroy locks the same non-recursive mutex, so it has to finish before the guard below is
    // taken.
    Destroy();
    core = deviceCore;
    std::lock_guard<std::mutex> guard(core->AlMutex());
    core->Register(this);
    context = core->Context();
    shape = voiceShape;
    muteBeyondMax = muteAtMaxDistance;
    // Shapes outside these three get a source per side, and SetVolumeAndSides relies on that
    // second source.
    count = shape == VoiceShape::Spatial || shape == VoiceShape::Multichannel || shape == VoiceShape::Streamed ? 1 : 2;
    if (core->CheckOnly() && !core->TakeCheckOnlySources(count)) {
        // With count at 0, Destroy gives back none of the sources that were refused here.
        count = 0;
        return Outcome::OutOfMemory; // as OpenAL at its source limit
    }
    Outcome result = Outcome::Done;
    // A spatial voice first tries a source made ahead; 0 means there was none and one is generated
    // instead.
    const ALuint fresh = shape == VoiceShape::Spatial ? core->TakeFreshSource() : 0;
    if (fresh != 0) {
        sources.Adopt(context, fresh);
    } else {
        result = sources.Generate(context, count);
        // The sources made ahead count against OpenAL's limit.
        if (Failed(result) && core->DropFreshSources()) {
            result = sources.Generate(context, count);
        }
    }
    // The voice stays registered with its core after a failure; Destroy undoes that, and count 0
    // keeps the per-source loops from touching sources that don't exist.
    if (Failed(result)) {
        count = 0;
        return result;
    }
    if (shape == VoiceShape::Streamed) {
        return CreateStream(store);
    }
    bufferRate = store->Format().rate;
    SetCorrectedPitch(1.0f);
    for (int side = 0; side < count; ++side) {
        const ALuint source = sources[side];
        alSourcei(source, AL_BUFFER, static_cast<ALint>(store->AlBufferFor(side)));
        alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, core->ResamplerIndex());
        if (shape == VoiceShape::Spatial) {
            alSourcef(source, AL_ROLLOFF_FACTOR, core->AppliedListener().rolloffFactor);
            slot = core->AcquireSlot(this, source);
            // A slot may not have been had, so the voice must also work without one.
            if (SpatialSlot* own = Slot()) {
                own->appliedPosition = applied.position;
                RefreshSlot();
            }
            continue;
        }
        // Relative to the listener and without rolloff, the source keeps its place and loudness
        // wherever the listener moves.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
        if (shape == VoiceShape::SplitMono) {
            alSourcefv(source, AL_POSITION, side == 0 ? kLeftSide : kRightSide);
        } else if (shape == VoiceShape::Multichannel) {
            // OpenAL places each channel at its speaker's angle; on an output
            // of the same layout the channels go straight to their speakers.
            alSourcefv(source, AL_POSITION, kOrigin);
            alSourcei(source, AL_DIRECT_CHANNELS_SOFT,
                      core->OutputMatches(store->Format().channels) ? AL_TRUE : AL_FALSE);
        } else {
            alSourcefv(source, AL_POSITION, kOrigin);
            alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        }
    }
    // OpenAL holds its first error until it is read, so this one check covers the settings made in
    // the loop.
    return TakeAlError();
}

// Runs with the device's mutex already held by Create. The stream is stored and listed only once
// it is complete, so after a failure Destroy finds no stream and just frees the source.
Outcome Voice::CreateStream(SampleStore* store)
{
    const ALuint source = sources[0];
    alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, core->ResamplerIndex());
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcefv(source, AL_POSITION, kOrigin);
    alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    Outcome result = TakeAlError();
    if (Failed(result)) {
        return result;
    }
    VoiceStream* made = new (std::nothrow) VoiceStream(core, store, source);
    if (!made) {
        return Outcome::OutOfMemory;
    }
    result = made->Create();
    if (Failed(result)) {
        delete made;
        return result;
    }
    stream = made;
    core->AddStream(stream);
    return Outcome::Done;
}

void Voice::Destroy()
{
    knownPlayingLooped = false;
    if (!core) {
        return; // never made: no sources
    }
    std::lock_guard<std::mutex> guard(core->AlMutex());
    // Unlisted under the mutex before anything is freed: the feeder walks this list with the mutex
    // held and would otherwise reach a deleted stream.
    if (stream) {
        core->RemoveStream(stream);
        sources.reset(); // the source lets go of the queue before its buffers go
        MakeCurrent(context);
        delete stream;
        stream = nullptr;
    }
    if (slot != kNoSlot) {
        // Moves handed to the slot are read back into the voice while the slot is still its own.
        TakeGivenMoves();
        core->ReleaseSlot(slot);
        slot = kNoSlot;
    }
    ListForCorrection(false);
    core->Unregister(this);
    if (core->CheckOnly()) {
        core->GiveBackCheckOnlySources(count);
    }
    sources.reset();
    // Makes a second Destroy return early. The guard refers to the mutex itself, so it still
    // unlocks after this.
    core = nullptr;
}

void Voice::ApplyLooping(bool looping)
{
    loops = looping;
    // The remembered answer holds only for the looping state it was asked under.
    knownPlayingLooped = false;
    for (int side = 0; side < count; ++side) {
        alSourcei(sources[side], AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    }
}

Outcome Voice::Play(bool looping)
{
    return WithAl([&] {
        if (stream) {
            return stream->Play(looping);
        }
        ApplyLooping(looping);
        // One call for both sources starts the two sides at the same instant.
        alSourcePlayv(count, sources.data());
        pitchCorrection.Restart();
        ListForCorrection(true);
    });
}

Outcome Voice::SetLooping(bool looping)
{
    return WithAl([&] {
        if (stream) {
            return stream->SetLooping(looping);
        }
        ApplyLooping(looping);
    });
}

Outcome Voice::Pause()
{
    return WithAl([&] {
        if (stream) {
            return stream->Pause();
        }
        knownPlayingLooped = false;
        alSourcePausev(count, sources.data());
        // A paused voice doesn't advance, so its pitch needs no correcting until Play lists it
        // again.
        ListForCorrection(false);
    });
}

bool Voice::AskPlaying() const
{
    bool playing = false;
    if (stream) {
        std::lock_guard<std::mutex> guard(core->AlMutex());
        // A looping stream is answered from its held state, without OpenAL.
        if (stream->Active() && stream->LoopingHeld()) {
            return true;
        }
    }
    WithAl([&] {
        if (stream) {
            playing = stream->IsPlaying();
            return;
        }
        // Stays as it is if the query fails, which then reads as not playing.
        ALint state = AL_STOPPED;
        alGetSourcei(sources[0], AL_SOURCE_STATE, &state);
        // Only a looping source is remembered as playing, because a one-shot can end by itself
        // without any call here. Source 0 answers for both sides.
        knownPlayingLooped = loops && state == AL_PLAYING;
        playing = state == AL_PLAYING;
    });
    return playing;
}

uint32_t Voice::OffsetFrames() const
{
    uint32_t frame = 0;
    WithAl([&] {
        if (stream) {
            frame = stream->Cursor();
            return;
        }
        ALint offset = 0;
        alGetSourcei(sources[0], AL_SAMPLE_OFFSET, &offset);
        frame = offset > 0 ? static_cast<uint32_t>(offset) : 0;
    });
    return frame;
}

// UINT32_MAX stands for a voice with no active stream; otherwise the answer is the stream's head.
uint32_t Voice::UnqueuedFrame() const
{
    if (!stream) {
        return UINT32_MAX;
    }
    std::lock_guard<std::mutex> guard(core->AlMutex());
    return stream->Active() ? stream->Head() : UINT32_MAX;
}

// OpenAL ignores a pause on a new or stopped source, so it must be played first to end up paused.
void Voice::ParkPaused()
{
    alSourcePlayv(count, sources.data());
    alSourcePausev(count, sources.data());
}

// Seeking keeps a playing voice playing and leaves any other paused at the new place. For example,
// frame 4800 on a stopped voice parks it, sets both sides to 4800 and leaves it waiting for Play.
Outcome Voice::SetOffsetFrames(uint32_t frame)
{
    return WithAl([&] {
        if (stream) {
            return stream->Seek(frame);
        }
        knownPlayingLooped = false;
        ALint state = AL_INITIAL;
        alGetSourcei(sources[0], AL_SOURCE_STATE, &state);
        const bool playing = state == AL_PLAYING;
        if (state != AL_PAUSED && !playing) {
            if (frame == 0) {
                return; // a stopped or new source starts at 0
            }
            // On a stopped source an offset would only wait for the next play; on a paused one it
            // takes effect now.
            ParkPaused();
        }
        // Both sides stand still while their offsets are set one after the other, or they would
        // drift apart by the time between the two calls.
        if (playing) {
            alSourcePausev(count, sources.data());
        }
        for (int side = 0; side < count; ++side) {
            alSourcei(sources[side], AL_SAMPLE_OFFSET, static_cast<ALint>(frame));
        }
        pitchCorrection.Restart();
        if (playing) {
            alSourcePlayv(count, sources.data());
        }
    });
}

Outcome Voice::SetPitch(float pitch)
{
    return WithAl([&] {
        if (stream) {
            stream->SetPitch(pitch); // the stream knows how it plays a pitch
            return;
        }
        SetCorrectedPitch(pitch);
    });
}

Outcome Voice::SetVolumeAndSides(float volume, float left, float right)
{
    if (stream) {
        // The volume is the source's gain, at once; the pan gains go into
        // the frames queued from now on.
        // OpenAL mixes nothing at or below its silence threshold: a side
        // that quiet is silenced in the fill too.
        constexpr float kSilenceThreshold = 0.00001f;
        return WithAl([&] {
            alSourcef(sources[0], AL_GAIN, volume);
            // The product decides whether a side is audible, but only the pan gain is passed on,
            // as the source applies the volume itself. Volume 0.5 and left 0.8 give 0.4 in the
            // end; volume 0.5 and left 0.00001 give 0.000005, so that side is filled with 0.
            stream->SetSideGains(volume * left > kSilenceThreshold ? left : 0.0f,
                                 volume * right > kSilenceThreshold ? right : 0.0f);
        });
    }
    // Without a stream each side has its own source, so volume and pan are folded into one gain:
    // 0.5 and 0.8 become 0.4.
    left *= volume;
    right *= volume;
    return WithAl([&] {
        // Both sides change in the same mix.
        alDeferUpdatesSOFT();
        alSourcef(sources[0], AL_GAIN, left);
        alSourcef(sources[1], AL_GAIN, right);
        alProcessUpdatesSOFT();
    });
}

Outcome Voice::SetGain(float newGain)
{
    // Kept even while distance mutes the voice: 0.7 given then sends 0 to OpenAL, and 0.7 is still
    // there when the muting ends.
    gain = newGain;
    return WithAl([&] { alSourcef(sources[0], AL_GAIN, mutedByDistance ? 0.0f : gain); });
}

} // namespace openal
