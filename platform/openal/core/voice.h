// The sources of one buffer, moved together, and a 3D voice's place.
#pragma once

#include "platform/openal/core/al_vector.h"
#include "platform/openal/core/pitch_correction.h"
#include "platform/openal/core/sample_store.h"
#include "platform/openal/core/spatial_slot.h"
#include "platform/openal/core/voice_stream.h"

#include <cstdint>

namespace openal {

class DeviceCore;

// Where a 3D voice's position is measured from.
enum class Placement {
    World,            // the world's origin
    ListenerRelative, // the listener
    AtListener,       // none: the voice sits on the listener
};

// A 3D voice's settings in OpenAL's terms.
struct SpatialParams {
    Placement placement = Placement::World;
    AlVector position;
    AlVector velocity;
    AlVector direction;
    ALfloat referenceDistance = 1.0f;
    ALfloat maxDistance = 1.0f;
    ALfloat coneInnerAngle = 360.0f;
    ALfloat coneOuterAngle = 360.0f;
    ALfloat coneOuterGain = 1.0f;
};

class Voice {
public:
    // The settings of a 3D voice, each one bit.
    enum SpatialField : uint32_t {
        kSpatialPosition = 1u << 0,
        kSpatialVelocity = 1u << 1,
        kSpatialReferenceDistance = 1u << 2,
        kSpatialMaxDistance = 1u << 3,
        kSpatialPlacement = 1u << 4,
        kSpatialCone = 1u << 5,
        kSpatialAll = (1u << 6) - 1,
    };

    Voice() = default;
    ~Voice() { Destroy(); }
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Makes the sources on `core`'s context, playing `store`. A 3D voice
    // made with `muteBeyondMax` is silent beyond its maximum distance.
    Outcome Create(DeviceCore* core, VoiceShape shape, SampleStore* store, bool muteBeyondMax);
    void Destroy();
    int Count() const { return count; }
    VoiceShape Shape() const { return shape; }

    Outcome Play(bool looping);
    Outcome SetLooping(bool looping);
    Outcome Pause();
    bool IsPlaying() const { return knownPlayingLooped || AskPlaying(); }
    uint32_t OffsetFrames() const;
    // A streamed voice that plays: the first frame it has not queued yet,
    // where a write is heard in this pass. UINT32_MAX for any other voice.
    uint32_t UnqueuedFrame() const;
    Outcome SetOffsetFrames(uint32_t frame);
    Outcome SetPitch(float pitch);
    // A 2D voice's volume and each side's pan gain.
    Outcome SetVolumeAndSides(float volume, float left, float right);
    // The gain of a 3D or multichannel voice (a 3D one is 0 while muted by
    // distance).
    Outcome SetGain(float gain);

    // A 3D voice's settings as last given; UpdateSpatial hands `fields` of
    // them to OpenAL now, or, when `deferred`, at the device's next commit.
    SpatialParams& Spatial()
    {
        TakeGivenMoves();
        return wanted;
    }
    Outcome UpdateSpatial(uint32_t fields, bool deferred);
    // Gives a 3D voice's position or velocity (`field`: kSpatialPosition or
    // kSpatialVelocity) and hands it on as UpdateSpatial does. A deferred one
    // waits in the device's slot alone, the frame's common case.
    Outcome Move(uint32_t field, const AlVector& value, bool deferred);

    static constexpr uint32_t kNoSlot = UINT32_MAX;

private:
    friend class DeviceCore; // its lists of voices, and what it tells them

    // Asks OpenAL whether the voice plays.
    bool AskPlaying() const;
    // Leaves a source that is stopped or new paused where it is, so that a
    // later play resumes without OpenAL's fade-in.
    void ParkPaused();
    Outcome CreateStream(SampleStore* store);
    template <typename Call> Outcome WithAl(Call call) const;
    // Sets every source's looping; the context is current.
    void ApplyLooping(bool looping);
    // The context is current for each of these.
    void ApplySpatial(uint32_t fields);
    void ApplyPendingSpatial();
    void ApplyRolloff(float rolloff);
    void ApplyListenerMoved();
    void ApplyMute();
    // The device's slot of this voice, or null (2D voices, or no memory for one).
    SpatialSlot* Slot() const;
    // Copies what the commit checks for muting into the slot.
    void RefreshSlot();
    // Takes moves given through the slot into `wanted`.
    void TakeGivenMoves();
    // Move's way through `wanted` and UpdateSpatial.
    Outcome MoveThroughSettings(uint32_t field, const AlVector& value, bool deferred);
    const AlVector& AppliedPosition() const;
    // Exact frequencies (pitch_correction.h); the lock is held and the
    // context current for each. The voice plays `pitch` of its buffer's rate.
    void SetCorrectedPitch(float pitch);
    // On the device's list while it plays and needs correcting.
    void ListForCorrection(bool playing);
    // Sets the pitch for the next `frames` output frames.
    void CorrectSlice(uint32_t frames, bool listenerMoving);
    // Gives every source of the voice `pitch`.
    void ApplyAlPitch(float pitch);

    // What a frame's status query and 3D moves touch comes first: the
    // device, the slot, what the status needs and where the voice sits;
    // then the deferred settings' list, the sources and the settings.
    DeviceCore* core = nullptr; // set while registered with it
    uint32_t slot = kNoSlot;    // index of its SpatialSlot in the device
    // A looping OpenAL source plays until it is paused, stopped or its
    // device goes: once a query has seen it playing, the status is known
    // without asking again until one of those calls. Per-frame status polls
    // of many sounds then cost no OpenAL call.
    bool loops = false;
    mutable bool knownPlayingLooped = false;
    bool atListener = false; // applied.placement is Placement::AtListener
    bool dirty = false;
    uint32_t pending = 0;
    Voice* nextDirty = nullptr;
    bool muteBeyondMax = false;
    bool mutedByDistance = false;
    VoiceShape shape = VoiceShape::Spatial;
    int count = 0;
    float gain = 1.0f;
    ALCcontext* context = nullptr;
    AlSources sources;

    // 3D: what was given last and what OpenAL has.
    SpatialParams wanted;
    SpatialParams applied;

    // The device's list of voices.
    Voice* previousVoice = nullptr;
    Voice* nextVoice = nullptr;

    // A streamed 2D voice's queue; null for every other shape.
    VoiceStream* stream = nullptr;

    // A 3D voice on an offline device plays its frequency exactly: its
    // correction, the pitch OpenAL has, whether it plays, whether OpenAL has
    // a velocity for it (kept in the slot when it has one), and its place
    // in the device's list of corrected voices.
    PitchCorrection pitchCorrection;
    uint32_t bufferRate = 0;
    float alPitch = 1.0f;
    bool started = false;
    bool moving = false;
    bool corrected = false;
    Voice* previousCorrected = nullptr;
    Voice* nextCorrected = nullptr;
};

} // namespace openal
