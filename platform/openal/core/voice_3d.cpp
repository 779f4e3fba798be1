/*
 * Carries a 3D voice's settings to its OpenAL source, at once or at the device's next commit.
 * Deferred moves wait in the voice's slot, while other deferred settings wait in `pending` with
 * the voice on the device's dirty list. `wanted` holds what was given and `applied` what was sent,
 * but a move made through the slot can be newer there than in either. Distance muting is checked
 * again when the position, maximum distance, placement or listener changes.
 */
#include "platform/openal/core/device_core.h"
#include "platform/openal/core/voice.h"
#include "platform/openal/core/voice_with_al.h"

#include <limits>
#include <utility>

namespace openal {

Outcome Voice::Move(uint32_t field, const AlVector& value, bool deferred)
{
    // A voice on the listener takes the long way: the commit sends a slot's position as it stands,
    // while ApplySpatial sends the origin for such a voice.
    if (deferred && slot != kNoSlot && !atListener) {
        // Written to the slot only: a frame of moves touches the voice's
        // first cache line and its slot, nothing else of the voice.
        SpatialSlot& own = core->SlotAt(slot);
        (field == kSpatialPosition ? own.position : own.velocity) = value;
        own.fields |= field;
        // `fields` marks what OpenAL still lacks and `given` what `wanted` still lacks; ApplyMoves
        // clears the first and leaves the second.
        own.given |= static_cast<uint8_t>(field);
        core->NoteMove();
        return Outcome::Done;
    }
    return MoveThroughSettings(field, value, deferred);
}

SpatialSlot* Voice::Slot() const
{
    return slot == kNoSlot ? nullptr : &core->SlotAt(slot);
}

// ApplyMoves records a sent position in the slot alone, so `applied.position` can be out of date
// while the voice has a slot.
const AlVector& Voice::AppliedPosition() const
{
    const SpatialSlot* own = Slot();
    return own ? own->appliedPosition : applied.position;
}

void Voice::RefreshSlot()
{
    SpatialSlot* own = Slot();
    if (!own) {
        return;
    }
    // Infinity switches the commit's distance check off; otherwise the square spares it a root, so
    // a maximum of 20 is kept as 400.
    own->muteBeyondSquared = muteBeyondMax && applied.placement != Placement::AtListener
                                 ? applied.maxDistance * applied.maxDistance
                                 : std::numeric_limits<ALfloat>::infinity();
    own->world = applied.placement == Placement::World;
    own->muted = mutedByDistance;
}

void Voice::TakeGivenMoves()
{
    SpatialSlot* own = Slot();
    if (!own || own->given == 0) {
        return;
    }
    if (own->given & kSpatialPosition) {
        wanted.position = own->position;
    }
    if (own->given & kSpatialVelocity) {
        wanted.velocity = own->velocity;
    }
    own->given = 0;
}

// Spatial() takes earlier slot moves over before the new value is written; taken later, they would
// overwrite it.
Outcome Voice::MoveThroughSettings(uint32_t field, const AlVector& value, bool deferred)
{
    (field == kSpatialPosition ? Spatial().position : Spatial().velocity) = value;
    return UpdateSpatial(field, deferred);
}

Outcome Voice::UpdateSpatial(uint32_t fields, bool deferred)
{
    constexpr uint32_t kMoves = kSpatialPosition | kSpatialVelocity;
    SpatialSlot* own = Slot();
    if (deferred) {
        // A deferred move waits in the dense slot.
        if (own && (fields & ~kMoves) == 0 && !atListener) {
            // Brings in a move that `wanted` lacks, which the copies below would otherwise replace
            // with an older value.
            TakeGivenMoves();
            if (fields & kSpatialPosition) {
                own->position = wanted.position;
            }
            if (fields & kSpatialVelocity) {
                own->velocity = wanted.velocity;
            }
            own->fields |= fields;
            core->NoteMove();
            return Outcome::Done;
        }
        pending |= fields;
        core->MarkDirty(this);
        return Outcome::Done;
    }
    // Sent now, these no longer wait for the commit. The voice may stay on the dirty list with
    // nothing pending, which ApplySpatial lets pass.
    pending &= ~fields;
    return WithAl([&] {
        TakeAlError();
        ApplySpatial(fields);
    });
}

void Voice::ApplyPendingSpatial()
{
    ApplySpatial(std::exchange(pending, 0));
}

void Voice::ApplySpatial(uint32_t fields)
{
    if (fields == 0 || count == 0) {
        return;
    }
    const ALuint source = sources[0];
    SpatialSlot* own = Slot();
    TakeGivenMoves();
    // Comes first because `atListener` decides which position and velocity are sent below; a voice
    // leaving the listener gets its real ones back.
    if (fields & kSpatialPlacement) {
        applied.placement = wanted.placement;
        atListener = applied.placement == Placement::AtListener;
        alSourcei(source, AL_SOURCE_RELATIVE, applied.placement == Placement::World ? AL_FALSE : AL_TRUE);
        fields |= kSpatialPosition | kSpatialVelocity; // a voice on the listener sits at its origin
    }
    if (own) {
        own->fields &= ~fields; // what is applied now no longer waits
    }
    if (fields & kSpatialPosition) {
        applied.position = wanted.position;
        if (own) {
            own->appliedPosition = applied.position;
        }
        alSourcefv(source, AL_POSITION, atListener ? kOrigin : applied.position.xyz);
    }
    if (fields & kSpatialVelocity) {
        applied.velocity = wanted.velocity;
        alSourcefv(source, AL_VELOCITY, atListener ? kOrigin : applied.velocity.xyz);
        moving = !atListener && !IsZero(applied.velocity);
        if (own) {
            own->moving = moving;
        }
    }
    if (fields & kSpatialReferenceDistance) {
        applied.referenceDistance = wanted.referenceDistance;
        alSourcef(source, AL_REFERENCE_DISTANCE, applied.referenceDistance);
    }
    if (fields & kSpatialMaxDistance) {
        applied.maxDistance = wanted.maxDistance;
        alSourcef(source, AL_MAX_DISTANCE, applied.maxDistance);
    }
    if (fields & kSpatialCone) {
        applied.coneInnerAngle = wanted.coneInnerAngle;
        applied.coneOuterAngle = wanted.coneOuterAngle;
        applied.coneOuterGain = wanted.coneOuterGain;
        applied.direction = wanted.direction;
        alSourcef(source, AL_CONE_INNER_ANGLE, applied.coneInnerAngle);
        alSourcef(source, AL_CONE_OUTER_ANGLE, applied.coneOuterAngle);
        alSourcef(source, AL_CONE_OUTER_GAIN, applied.coneOuterGain);
        alSourcefv(source, AL_DIRECTION, applied.direction.xyz);
    }
    if (fields & (kSpatialMaxDistance | kSpatialPlacement)) {
        RefreshSlot();
    }
    // Runs once the new placement, distance and position are all stored, as muting depends on the
    // three together.
    if (fields & (kSpatialPosition | kSpatialMaxDistance | kSpatialPlacement)) {
        ApplyMute();
    }
}

// Silent beyond the maximum distance, when the voice was made so.
void Voice::ApplyMute()
{
    if (!muteBeyondMax) {
        return;
    }
    AlVector offset = AppliedPosition();
    if (applied.placement == Placement::AtListener) {
        offset = {};
    } else if (applied.placement == Placement::World) {
        const AlVector& listener = core->AppliedListener().position;
        for (int axis = 0; axis < 3; ++axis) {
            offset.xyz[axis] -= listener.xyz[axis];
        }
    }
    const float squared = offset.xyz[0] * offset.xyz[0] + offset.xyz[1] * offset.xyz[1] + offset.xyz[2] * offset.xyz[2];
    const float maximum = applied.maxDistance;
    // Strictly beyond: with a maximum of 20 and the voice at x = 30, a listener at x = 5 gives 625
    // > 400, muted; one at x = 10 gives 400, still heard.
    const bool muted = squared > maximum * maximum;
    if (muted != mutedByDistance) {
        mutedByDistance = muted;
        if (SpatialSlot* own = Slot()) {
            own->muted = muted;
        }
        // `gain` keeps its value while the voice is muted, so coming back into range restores it.
        alSourcef(sources[0], AL_GAIN, muted ? 0.0f : gain);
    }
}

void Voice::ApplyRolloff(float rolloff)
{
    if (shape == VoiceShape::Spatial && count > 0) {
        alSourcef(sources[0], AL_ROLLOFF_FACTOR, rolloff);
    }
}

// Of the three placements, only World has a distance that changes when the listener moves.
void Voice::ApplyListenerMoved()
{
    if (shape == VoiceShape::Spatial && applied.placement == Placement::World && count > 0) {
        ApplyMute();
    }
}

} // namespace openal
