// A Sound File channel's construction, destruction, engine ties and table of
// virtual operations, seen from the host.
#include "platform/host/host_trace.h"
#include "tests/support/module_fixture.h"
#include "tests/support/scripted_dsound.h"
#include "tests/support/wave_image.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Runs a channel through creation, use and destruction and compares the host calls, fields and raw
// bytes it leaves with exact expected values. A HostCallTrace records from the moment it is made,
// so each test places it right before the step it examines, after the setup calls. Tests that need
// a sound manager install it before creating the channel, because the channel looks it up while
// being constructed. Tests that run with and without a manager build their own ModuleHost in each
// pass, so no registration carries over. The last part reaches the same channel through its
// function table by slot number, as a host without the C++ class would.
class ChannelLifetime : public ModuleFixture {};

TEST_F(ChannelLifetime, FreshChannelDefaults)
{
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetRepeat(), 0);
    EXPECT_EQ(channel->Get3D(), 0);
    EXPECT_EQ(channel->GetVolume(), 100.0f);
    EXPECT_EQ(channel->GetPan(), 50.0f);
    EXPECT_EQ(channel->GetSpeed(), 100.0f);
    EXPECT_EQ(channel->GetMaxDist(), 100.0f);
    EXPECT_EQ(channel->GetMinDist(), 1.0f);
    EXPECT_STREQ(channel->GetFileName(), "");
    EXPECT_EQ(channel->soundData, nullptr);
    EXPECT_EQ(channel->soundDataSize, 0u);
    EXPECT_EQ(channel->sound, nullptr);
    EXPECT_EQ(channel->baseFrequency, 0u);
    EXPECT_EQ(channel->managerHandle, 0u);
    EXPECT_EQ(channel->soundManager, nullptr);
    EXPECT_EQ(channel->velocityScaleSource, nullptr);
    EXPECT_FALSE(channel->paused);
    EXPECT_FALSE(channel->playing);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(channel->lastPosition[axis], 0.0f);
        EXPECT_EQ(channel->lastVelocity[axis], 0.0f);
    }
    // One chain of inheritance: all views of the channel share one address.
    EXPECT_EQ(static_cast<void*>(static_cast<Orv_Channel*>(channel)), static_cast<void*>(channel));
    EXPECT_EQ(static_cast<void*>(static_cast<DllInterface*>(channel)), static_cast<void*>(channel));
}

TEST_F(ChannelLifetime, ConstructionHostCallsWithAndWithoutSoundManager)
{
    // The two lookups come in a fixed order, first the sound manager and then the velocity scale,
    // as the guid checks below show. Both are made whether or not the host has such a channel.
    const Names base = {"SetChannelName", "LookupChannel", "LookupChannel"};
    const Names slots = {"SetChildCreationCount", "SetChildCreateType", "SetChildCreateType", "SetChildCreateType"};
    for (bool withManager : {false, true}) {
        SCOPED_TRACE(withManager ? "with a sound manager" : "without a sound manager");
        // A new host for each pass, so the second pass does not find channels or registrations of
        // the first.
        ModuleHost local;
        ASSERT_TRUE(local.LoadModule()) << local.module.Error();
        if (withManager) {
            local.UseSoundManager(nullptr);
        }
        // Must be in place before the channel is created, since the constructor makes the lookup
        // that fills velocityScaleSource.
        local.UseVelocityScale(2.0f);
        HostCallTrace trace;
        // With false the channel is constructed but not enlisted, so no EnlistChannel appears in
        // the expected calls.
        Kel_DX8_SoundFile2* channel = local.CreateChannel(false);
        ASSERT_NE(channel, nullptr);

        // Registration falls between the lookups and the child slots: the manager has to be found
        // first, and the slots follow in either case.
        Names expected = base;
        if (withManager) {
            expected.push_back("RegisterSound");
        }
        expected.insert(expected.end(), slots.begin(), slots.end());
        // Stops the test on a mismatch, because the checks below index into the calls by position.
        ASSERT_EQ(trace.Names(), expected);

        EXPECT_EQ(trace.calls[0].text, "Sound File");
        EXPECT_EQ(trace.calls[1].guid, SoundManagerGuid);
        EXPECT_EQ(trace.calls[2].guid, VelocityScaleGuid);
        // RegisterSound, when made, takes index 3 and pushes the slot calls back by one. Without a
        // manager the count is call 3 and the types are calls 4 to 6; with one they are call 4 and
        // calls 5 to 7.
        const size_t countCall = withManager ? 4 : 3;
        EXPECT_EQ(trace.calls[countCall].number, 3);
        for (int index = 0; index < 3; ++index) {
            EXPECT_EQ(trace.calls[countCall + 1 + index].number, index);
        }
        EXPECT_EQ(channel->velocityScaleSource, static_cast<Orv_Channel*>(local.velocityScale.get()));
        if (withManager) {
            EXPECT_EQ(channel->soundManager, static_cast<Orv_Channel*>(local.soundManager.get()));
            EXPECT_EQ(trace.calls[3].channel, channel);
            // The number recorded for RegisterSound is the handle, which the channel must keep in
            // order to unregister the same entry later.
            EXPECT_EQ(channel->managerHandle, static_cast<uint32_t>(trace.calls[3].number));
            EXPECT_TRUE(local.soundManager->IsRegistered(channel->managerHandle));
        }
    }
}

TEST_F(ChannelLifetime, DestructionHostCallsWithAndWithoutSoundManager)
{
    for (bool withManager : {false, true}) {
        SCOPED_TRACE(withManager ? "with a sound manager" : "without a sound manager");
        ModuleHost local;
        ASSERT_TRUE(local.LoadModule()) << local.module.Error();
        if (withManager) {
            local.UseSoundManager(nullptr);
        }
        Kel_DX8_SoundFile2* channel = local.CreateChannel();
        ASSERT_NE(channel, nullptr);
        // Read now, because the channel no longer exists when the unregister call is checked.
        const uint32_t handle = channel->managerHandle;
        HostCallTrace trace;
        local.DestroyChannel(channel);

        // Withdrawal comes first, so the engine has let go of the channel before anything is taken
        // down, and the base class destructor comes last, as C++ runs it after the derived one.
        const Names expected = withManager ? Names{"WithdrawChannel", "UnregisterSound", "~Orv_Channel"}
                                           : Names{"WithdrawChannel", "~Orv_Channel"};
        ASSERT_EQ(trace.Names(), expected);
        // The channel is gone by now. Its pointer serves only as an identity to compare and must
        // not be followed.
        EXPECT_EQ(trace.calls[0].channel, channel);
        EXPECT_FALSE(local.engine.IsEnlisted(channel));
        if (withManager) {
            EXPECT_EQ(static_cast<uint32_t>(trace.calls[1].number), handle);
            EXPECT_EQ(local.soundManager->RegisteredCount(), 0u);
        }
    }
}

TEST_F(ChannelLifetime, SoundManagerArrivingLaterIsNeverUsed)
{
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    ASSERT_NE(channel, nullptr);
    // The manager arrives after construction, when the channel's only lookup has already found
    // nothing.
    host.UseSoundManager(nullptr);
    EXPECT_EQ(channel->soundManager, nullptr);
    EXPECT_EQ(host.soundManager->RegisteredCount(), 0u);

    HostCallTrace trace;
    host.DestroyChannel(channel);
    // No UnregisterSound: the channel holds no handle, so the manager that came later must not
    // hear from it.
    EXPECT_EQ(trace.Names(), (Names{"WithdrawChannel", "~Orv_Channel"}));
}

TEST_F(ChannelLifetime, OneTimeInitializeEnlistsAndDependenciesNameBothGuids)
{
    // Created without being enlisted, so that the explicit OneTimeInitialize below is what causes
    // the single EnlistChannel.
    Kel_DX8_SoundFile2* channel = host.CreateChannel(false);
    ASSERT_NE(channel, nullptr);
    HostCallTrace trace;
    channel->OneTimeInitialize();
    ASSERT_EQ(trace.Names(), (Names{"EnlistChannel"}));
    EXPECT_EQ(trace.calls[0].channel, channel);
    EXPECT_TRUE(host.engine.IsEnlisted(channel));

    // Drops the EnlistChannel call, so the next comparison sees just the calls of
    // DoDependencyInit.
    trace.Clear();
    Orv_List list;
    channel->DoDependencyInit(&list);
    ASSERT_EQ(trace.Names(), (Names{"AddChannelGuidDepend", "AddChannelGuidDepend"}));
    EXPECT_EQ(trace.calls[0].guid, SoundManagerGuid);
    EXPECT_EQ(trace.calls[1].guid, VelocityScaleGuid);
    // The guids are checked twice, in the calls made and in the list they filled. The size is
    // asserted first because both entries are then indexed.
    ASSERT_EQ(list.guids.size(), 2u);
    EXPECT_EQ(list.guids[0], SoundManagerGuid);
    EXPECT_EQ(list.guids[1], VelocityScaleGuid);
}

TEST_F(ChannelLifetime, ReleaseFreesTheImageOfAChannelWithoutSound)
{
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    ASSERT_NE(channel, nullptr);
    // As the channel's own loaders leave it: a malloc-family block (the
    // sanitizer and valgrind runs see a leak or a mismatched free).
    channel->soundData = static_cast<unsigned char*>(std::malloc(64));
    channel->soundDataSize = 64;
    HostCallTrace trace;
    host.DestroyChannel(channel);
    // Freeing the image makes no host call, so this shows only that the ordinary order of
    // destruction is unchanged.
    EXPECT_EQ(trace.Names(), (Names{"WithdrawChannel", "~Orv_Channel"}));
}

// The sound must be silent and released while its manager still knows it, so the test merges two
// logs, the device's and the host's, into one order of events.
TEST_F(ChannelLifetime, DestroyingAPlayingChannelStopsAndDeletesTheSoundBeforeUnregistering)
{
    scripted::ScriptedDirectSound device; // outlives the host below
    // Hides the fixture's host. Locals are destroyed in reverse order, so this host goes before
    // the device it uses.
    ModuleHost host;
    ASSERT_TRUE(host.LoadModule()) << host.module.Error();
    host.UseSoundManager(&device);
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    ASSERT_NE(channel, nullptr);
    Bytes image = WaveImage().fmt(WAVE_FORMAT_PCM, 1, 22050, 8).data(PatternBytes(600)).bytes();
    channel->SetSoundBuffer(static_cast<int>(image.size()), image.data());
    if (!channel->sound) {
        GTEST_SKIP() << "the channel does not build sounds yet";
    }
    channel->Play();

    // One timeline: the device's calls and the host's, in the order made.
    std::vector<std::string> timeline;
    // Starts at the present end of the device log, which leaves out the calls that built and
    // played the sound.
    size_t seen = device.Log().size();
    // Appends the device calls made since the last time. The observer runs it before adding each
    // host call, so device calls made between two host calls land between them in the timeline.
    auto catchUp = [&] {
        for (; seen < device.Log().size(); ++seen) {
            // The result is part of the text so that a Release can be matched by the count it
            // returned.
            timeline.push_back(device.Log()[seen].Text() + "=" + std::to_string(device.Log()[seen].result));
        }
    };
    HostCallTrace trace;
    trace.observer = [&](const HostCall& call) {
        catchUp();
        timeline.push_back("host." + call.name);
    };
    host.DestroyChannel(channel);
    // Picks up device calls made after the last host call, which no observer call would have
    // collected.
    catchUp();

    // Gives the index of the first event that begins with the prefix, or -1 when there is none. As
    // the withdrawal is asserted at index 0, a missing event at -1 fails its comparison below.
    auto at = [&](const std::string& prefix) {
        for (size_t i = 0; i < timeline.size(); ++i) {
            if (timeline[i].rfind(prefix, 0) == 0) {
                return static_cast<long>(i);
            }
        }
        return -1L;
    };
    const long withdraw = at("host.WithdrawChannel");
    const long stop = at("buffer0.Stop(");
    const long rewind = at("buffer0.SetCurrentPosition(0)");
    // The count of 0 makes this the release that ends the buffer; an earlier Release that returned
    // 1 would not match.
    const long released = at("buffer0.Release()=0");
    const long unregister = at("host.UnregisterSound");
    const long base = at("host.~Orv_Channel");
    std::string all;
    for (const std::string& event : timeline) {
        all += event + "\n";
    }
    // Index 0 also means that the device was not touched before the channel was withdrawn.
    ASSERT_EQ(withdraw, 0) << all;
    EXPECT_GT(stop, withdraw) << all;
    EXPECT_GT(rewind, stop) << all;
    EXPECT_GT(released, rewind) << all;
    EXPECT_GT(unregister, released) << all;
    EXPECT_GT(base, unregister) << all;
    // Can still be read after the channel is gone, because the device outlives the host and keeps
    // its record of the buffer.
    EXPECT_FALSE(device.Buffer(0).playing);
}

// Compares the records byte by byte, because a host reads them by offset; a moved field shows up
// as the offset where the bytes differ.
TEST_F(ChannelLifetime, ChildSlotRecordBytes)
{
    struct Slot {
        const char* typeName;
        GUID type;
        const char* childName;
    };
    const Slot slots[] = {
        {"Matrix", MatrixTypeGuid, "Sound Motion"},
        {"Value", ValueTypeGuid, "Volume"},
        {"Value", ValueTypeGuid, "Speed"},
    };
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->GetChildCreationCount(), 3);
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE("slot " + std::to_string(index));
        const auto* record = reinterpret_cast<const uint8_t*>(channel->GetChildCreateType(index));
        ASSERT_NE(record, nullptr);
        // The first offset after the name's terminator. For "Volume" it is 138 + 6 + 1 = 145, so
        // bytes 145 to 239 are skipped.
        const size_t childNameEnd = 138 + std::strlen(slots[index].childName) + 1;

        // Starts as zeros, so every compared byte that is not filled in below must be zero in the
        // record too.
        std::array<uint8_t, 264> expected{};
        std::memcpy(&expected[0], slots[index].typeName, std::strlen(slots[index].typeName) + 1);
        const auto type = GuidBytes(slots[index].type);
        std::memcpy(&expected[80], type.data(), 16);
        std::memset(&expected[96], 0x11, 16);
        // The indexes are 0 to 2, so only the low byte is set and the other three stay zero.
        expected[132] = static_cast<uint8_t>(index); // little-endian int32
        std::memcpy(&expected[138], slots[index].childName, std::strlen(slots[index].childName) + 1);
        const auto none = GuidBytes(GUID_NULL);
        std::memcpy(&expected[240], none.data(), 16);
        expected[260] = 1;

        // The bytes of the child name field after its terminator are not part of the record's contents.
        for (size_t offset = 0; offset < expected.size(); ++offset) {
            if (offset >= childNameEnd && offset < 240) {
                continue;
            }
            EXPECT_EQ(record[offset], expected[offset]) << "byte " << offset;
        }
    }
}

// The table of virtual operations as a host written in another language
// reaches it: the object's first word points to an array of function
// pointers, each called with the object as its first argument. Slots are
// counted from the first operation after the destructor, which takes two
// slots in the Itanium C++ ABI and one in the Windows (MSVC) one.
#if defined(_MSC_VER)
constexpr size_t kDestructorSlots = 1;
#else
// One entry destroys the object and the other destroys it and frees its memory.
constexpr size_t kDestructorSlots = 2;
#endif
// On 32-bit Windows members take the object in a register (thiscall), in
// both ABIs.
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define SLOT_CALL __thiscall
#else
#define SLOT_CALL
#endif

// Positions in the table, not counting the destructor. kGetTimeStamp, 8, is therefore entry 10
// with two destructor slots and entry 9 with one. Adding, removing or reordering a virtual
// function ahead of these moves them and breaks any host that calls by position.
enum Slot : size_t {
    kGetTimeStamp = 8,
    kSetTimeStamp = 9,
    kGetRepeat = 22,
    kGetFileName = 25,
    kSetSpeed = 30,
    kSetPan = 31,
    kSetVolume = 32,
    kGetSpeed = 33,
    kGetPan = 34,
    kGetVolume = 35,
    kGet3D = 37,
    kGetMinDist = 39,
    kGetMaxDist = 41,
};

using RawSlot = void (*)();

// Copies the table pointer out of the object's first word with memcpy, which avoids reading the
// object through an unrelated pointer type. This relies on the channel having a single chain of
// bases, with its table pointer at the start.
RawSlot SlotOf(Kel_DX8_SoundFile2* channel, Slot slot)
{
    RawSlot* table = nullptr;
    std::memcpy(&table, static_cast<void*>(channel), sizeof table);
    return table[kDestructorSlots + slot];
}

// Builds the function type from Result, which the caller names, and from the argument types as
// passed. They must match the real operation exactly: 11.0f gives a float parameter, while a plain
// 11 would give an int and a wrong call.
template <typename Result, typename... Arguments>
Result CallSlot(Kel_DX8_SoundFile2* channel, Slot slot, Arguments... arguments)
{
    using Function = Result(SLOT_CALL*)(void*, Arguments...);
    return reinterpret_cast<Function>(SlotOf(channel, slot))(channel, arguments...);
}

TEST_F(ChannelLifetime, SoundOperationsThroughTheTableAsRawFunctionPointers)
{
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(CallSlot<float>(channel, kGetVolume), 100.0f);
    EXPECT_EQ(CallSlot<float>(channel, kGetPan), 50.0f);

    // Distinct values show that every getter sits in its own slot.
    channel->repeat = 7;
    // Set directly in the fields, so a getter that sits in the wrong slot returns a different
    // number or none of these.
    channel->mode3D = 2;
    channel->minDist = 44.0f;
    channel->maxDist = 55.0f;
    std::strcpy(channel->fileName, "mirror.wav");
    CallSlot<void>(channel, kSetSpeed, 11.0f);
    CallSlot<void>(channel, kSetPan, 22.0f);
    CallSlot<void>(channel, kSetVolume, 33.0f);
    // Reads the fields rather than the getters, so a setter and a getter swapped in the same way
    // cannot hide each other.
    EXPECT_EQ(channel->speed, 11.0f);
    EXPECT_EQ(channel->pan, 22.0f);
    EXPECT_EQ(channel->volume, 33.0f);
    EXPECT_EQ(CallSlot<int>(channel, kGetRepeat), 7);
    EXPECT_EQ(CallSlot<int>(channel, kGet3D), 2);
    EXPECT_EQ(CallSlot<float>(channel, kGetSpeed), 11.0f);
    EXPECT_EQ(CallSlot<float>(channel, kGetPan), 22.0f);
    EXPECT_EQ(CallSlot<float>(channel, kGetVolume), 33.0f);
    EXPECT_EQ(CallSlot<float>(channel, kGetMinDist), 44.0f);
    EXPECT_EQ(CallSlot<float>(channel, kGetMaxDist), 55.0f);
    // Compares addresses: the operation hands out the channel's own name buffer, not a copy.
    EXPECT_EQ(CallSlot<char*>(channel, kGetFileName), channel->fileName);

    // The base part of the table: the host's own time stamp operations, and
    // its GetChannelType answering the descriptor.
    const unsigned long stamp = CallSlot<unsigned long>(channel, kGetTimeStamp);
    CallSlot<void>(channel, kSetTimeStamp);
    // The setter takes no value; each call moves the stamp on by one.
    EXPECT_EQ(CallSlot<unsigned long>(channel, kGetTimeStamp), stamp + 1);
    EXPECT_STREQ(channel->GetChannelType().typeName, "Sound File");
    EXPECT_EQ(channel->GetChannelType().typeGuid, SoundFileTypeGuid);
}

} // namespace
