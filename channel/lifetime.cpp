/*
 * Ties a channel's life to pooled memory, the host engine and the sound manager. The constructor
 * fills in defaults first, then looks up the two channels it works with, registers with the
 * manager and declares its child slots; without an engine it ends after the defaults. Destruction
 * withdraws from the engine, releases the sound and its image, and gives the manager's handle back
 * last.
 */
#include "channel/child_slots.h"
#include "channel/sound_file_channel.h"
#include "platform/host/channels/channel_interfaces.h"
#include "platform/host/channels/guids.h"
#include "platform/host/sound/sound_manager.h"
#include "playback/object_blocks.h"
#include "playback/sound.h"

#include <cstdlib>
#include <cstring>

// Construction, destruction and the engine ties of the channel.

namespace {
struct ChildSlot {
    const char* typeName;
    GUID type;
    const char* childName;
};

// In slot order (child_slots.h).
constexpr ChildSlot kChildSlots[kChildSlotCount] = {
    {"Matrix", MatrixTypeGuid, "Sound Motion"},
    {"Value", ValueTypeGuid, "Volume"},
    {"Value", ValueTypeGuid, "Speed"},
};

// Channels in the order the host makes them: 16 in the first block, then
// blocks that double up to about 256 KiB.
constexpr size_t kChannelsInFirstBlock = 16;
// constinit makes the pool ready before any dynamic initialisation, so even a static object's
// constructor can create a channel.
constinit ObjectBlocks channelBlocks{sizeof(Kel_DX8_SoundFile2), kChannelsInFirstBlock,
                                     ObjectBlocks::kLargestBlockBytes / sizeof(Kel_DX8_SoundFile2)};

// Cuts text that does not fit: with N = 4, "Value" copies "Valu", then the last byte becomes the
// terminator, leaving "Val".
template <size_t N> void CopyText(char (&field)[N], const char* text)
{
    const size_t length = std::strlen(text);
    std::memcpy(field, text, length < N ? length + 1 : N);
    field[N - 1] = 0;
}
} // namespace

void* Kel_DX8_SoundFile2::operator new(size_t bytes, const std::nothrow_t&) noexcept
{
    return channelBlocks.New(bytes);
}

void Kel_DX8_SoundFile2::operator delete(void* memory, size_t bytes) noexcept
{
    channelBlocks.Delete(memory, bytes);
}

Kel_DX8_SoundFile2::Kel_DX8_SoundFile2()
{
    soundData = nullptr;
    soundDataSize = 0;
    repeat = 0;
    std::memset(fileName, 0, sizeof fileName);
    soundManager = nullptr;
    velocityScaleSource = nullptr;
    managerHandle = 0;

    volume = 100.0f;
    sound = nullptr;
    mode3D = 0;
    pan = 50.0f;
    paused = false;
    playing = false;
    speed = 100.0f;
    // A multiple of minDist, not a distance: SetMaxDist sends 1 x 100 = 100 with these defaults.
    maxDist = 100.0f;
    minDist = 1.0f;
    // While this is zero, SetSpeed stores the speed but sends no frequency.
    baseFrequency = 0;
    for (int axis = 0; axis < 3; ++axis) {
        lastPosition[axis] = 0.0f;
        lastVelocity[axis] = 0.0f;
    }
    // Made before the host has an engine: the channel asks and declares
    // nothing, and InitDLL destroys it at once.
    if (!engine) {
        return;
    }

    SetChannelName("Sound File");
    soundManager = static_cast<Orv_SoundManager*>(engine->LookupChannel(SoundManagerGuid, 0));
    velocityScaleSource = static_cast<Orv_ValueChannel*>(engine->LookupChannel(VelocityScaleGuid, 0));
    managerHandle = soundManager ? soundManager->RegisterSound(this) : 0;

    SetChildCreationCount(kChildSlotCount);
    for (int index = 0; index < kChildSlotCount; ++index) {
        ChildCreation record;
        CopyText(record.type.typeName, kChildSlots[index].typeName);
        record.type.typeGuid = kChildSlots[index].type;
        record.slotIndex = index;
        CopyText(record.childName, kChildSlots[index].childName);
        SetChildCreateType(record, index);
    }
}

Kel_DX8_SoundFile2::~Kel_DX8_SoundFile2()
{
    if (engine) {
        engine->WithdrawChannel(this, 0);
    }
    Release();
    if (soundManager) {
        soundManager->UnregisterSound(managerHandle);
    }
}

void Kel_DX8_SoundFile2::OneTimeInitialize()
{
    engine->EnlistChannel(this, 0);
}

// Names the same two channels the constructor looks up, so the two lists must stay in step.
void Kel_DX8_SoundFile2::DoDependencyInit(Orv_List* list)
{
    AddChannelGuidDepend(SoundManagerGuid, list);
    AddChannelGuidDepend(VelocityScaleGuid, list);
}

// The image is a malloc-family block (every owner of soundData uses malloc/free).
void Kel_DX8_SoundFile2::Release()
{
    // Must precede the delete, since Stop clears playing only while a sound exists.
    Stop();
    if (sound) {
        // The sound reads soundData in place, so it goes before the image is freed.
        delete sound;
        sound = nullptr;
    }
    if (soundData) {
        std::free(soundData);
        soundData = nullptr;
    }
}
