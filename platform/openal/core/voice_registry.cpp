/*
 * Keeps the device's voices, their slots and a stock of ready sources, and sends the deferred 3D
 * changes in one commit. Moves written to slots and voices put on the dirty list gather until
 * CommitDeferred, which applies the listener, then the slots, then the listed voices. Slots are
 * addressed by index and reused after release, so a voice's index stays good while others come and
 * go.
 */
#include "platform/openal/core/device_core.h"
#include "platform/openal/core/linked_list.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace openal {

void DeviceCore::Register(Voice* voice)
{
    LinkFirst<&Voice::previousVoice, &Voice::nextVoice>(firstVoice, voice);
}

void DeviceCore::Unregister(Voice* voice)
{
    Unlink<&Voice::previousVoice, &Voice::nextVoice>(firstVoice, voice);
    // A voice left on this list would still be reached by the next commit after it is gone.
    if (voice->dirty) {
        // `link` is the pointer that leads to a voice, so the head needs no case of its own:
        // taking B from A, B, C makes A's `nextDirty` point to C.
        for (Voice** link = &firstDirty; *link; link = &(*link)->nextDirty) {
            if (*link == voice) {
                *link = voice->nextDirty;
                break;
            }
        }
        voice->dirty = false;
        voice->nextDirty = nullptr;
    }
}

void DeviceCore::MarkDirty(Voice* voice)
{
    // Listed twice, a voice would overwrite its own `nextDirty` and cut or loop the list.
    if (voice->dirty) {
        return;
    }
    voice->dirty = true;
    voice->nextDirty = firstDirty;
    firstDirty = voice;
}

uint32_t DeviceCore::AcquireSlot(Voice* voice, ALuint source)
{
    uint32_t index = Voice::kNoSlot;
    if (!freeSlots.empty()) {
        index = freeSlots.back();
        freeSlots.pop_back();
    } else {
        try {
            // Grown geometrically, like the slots themselves.
            if (freeSlots.capacity() < slots.size() + 1) {
                // Room for the index is reserved before the slot exists, so releasing it needs no
                // allocation: with 64 slots and a capacity of 64, the 65th raises it to at least
                // 128.
                freeSlots.reserve(std::max<size_t>(2 * freeSlots.capacity(), 64));
            }
            slots.emplace_back();
        } catch (...) {
            // The voice then goes without a slot, and its deferred moves wait in `pending`.
            return Voice::kNoSlot;
        }
        index = static_cast<uint32_t>(slots.size() - 1);
    }
    SpatialSlot& made = slots[index];
    made = SpatialSlot{};
    made.voice = voice;
    made.source = source;
    return index;
}

void DeviceCore::ReleaseSlot(uint32_t index)
{
    // ApplyMoves walks free slots too, so a released one must hold no waiting fields.
    slots[index] = SpatialSlot{};
    freeSlots.push_back(index); // within the capacity reserved when it was made
}

ALuint DeviceCore::TakeFreshSource()
{
    MakeCurrent(context.get());
    TakeAlError();
    if (freshNext == freshCount) {
        // Zeroed before the attempt, so that after a failure the next call tries again and
        // DropFreshSources finds nothing to delete.
        freshNext = 0;
        freshCount = 0;
        alGenSources(kFreshBatch, freshSources);
        if (Failed(TakeAlError())) {
            return 0; // near OpenAL's limit: the voice makes its own
        }
        freshCount = kFreshBatch;
    }
    return freshSources[freshNext++];
}

bool DeviceCore::DropFreshSources()
{
    const int spare = freshCount - freshNext;
    if (spare > 0) {
        MakeCurrent(context.get());
        alDeleteSources(spare, freshSources + freshNext);
        TakeAlError();
    }
    freshNext = 0;
    freshCount = 0;
    return spare > 0;
}

// Every slot's waiting position and velocity, in the slots' order; a voice's
// own object is reached only when its muting changes.
void DeviceCore::ApplyMoves()
{
    movesPending = false;
    // CommitDeferred has already applied the listener's waiting changes, so muting is measured
    // from its new place.
    const AlVector listenerPosition = applied.position;
    for (SpatialSlot& each : slots) {
        const uint32_t fields = std::exchange(each.fields, 0);
        if (fields == 0) {
            continue;
        }
        if (fields & Voice::kSpatialPosition) {
            each.appliedPosition = each.position;
            alSourcefv(each.source, AL_POSITION, each.position.xyz);
        }
        if (fields & Voice::kSpatialVelocity) {
            alSourcefv(each.source, AL_VELOCITY, each.velocity.xyz);
            each.moving = !IsZero(each.velocity);
        }
        if (!(fields & Voice::kSpatialPosition) || each.muteBeyondSquared == std::numeric_limits<ALfloat>::infinity()) {
            continue;
        }
        AlVector offset = each.appliedPosition;
        if (each.world) {
            for (int axis = 0; axis < 3; ++axis) {
                offset.xyz[axis] -= listenerPosition.xyz[axis];
            }
        }
        const float squared =
            offset.xyz[0] * offset.xyz[0] + offset.xyz[1] * offset.xyz[1] + offset.xyz[2] * offset.xyz[2];
        if ((squared > each.muteBeyondSquared) != each.muted) {
            each.voice->ApplyMute();
        }
    }
}

Outcome DeviceCore::CommitDeferred()
{
    std::lock_guard<std::mutex> guard(alMutex);
    MakeCurrent(context.get());
    // Two OpenAL calls a moved source: the thread's own context spares each
    // call the lookup under OpenAL's global lock.
    const ThreadContextScope batch(context.get());
    TakeAlError();
    // Holds the changes back until alProcessUpdatesSOFT, so that the listener and the sources move
    // together.
    alDeferUpdatesSOFT();
    if (pendingListener) {
        ApplyListenerFields(std::exchange(pendingListener, 0));
    }
    // The dense moves first: a voice also waiting below applies its latest
    // settings over them.
    if (movesPending) {
        ApplyMoves();
    }
    // The list is detached and each link cleared before its voice is applied, which leaves the
    // voice free to be marked again.
    Voice* voice = std::exchange(firstDirty, nullptr);
    while (voice) {
        Voice* next = std::exchange(voice->nextDirty, nullptr);
        voice->dirty = false;
        voice->ApplyPendingSpatial();
        voice = next;
    }
    alProcessUpdatesSOFT();
    return TakeAlError();
}

} // namespace openal
