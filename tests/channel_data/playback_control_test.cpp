// The playback state of a Sound File channel: Play, Stop, Pause, UnPause,
// the loop setting, CallChannel and the per-frame DoEvent, against the
// scripted DirectSound.
#include "tests/channel_data/channel_data_fixture.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// The channel stores no such value: StateOf works it out from the two flags `playing` and
// `paused`. A paused channel keeps `playing` set, so Paused means both flags and Playing means the
// first alone.
enum class State { Idle, Playing, Paused };

const char* Name(State state)
{
    switch (state) {
    case State::Idle:
        return "Idle";
    case State::Playing:
        return "Playing";
    case State::Paused:
        return "Paused";
    }
    // Reached for the -1 that StateOf can return, so a failure message shows "?" for it.
    return "?";
}

// GoogleTest finds this overload by argument-dependent lookup, so a failed comparison of two
// states prints their names.
void PrintTo(State state, std::ostream* out)
{
    *out << Name(state);
}

State StateOf(const Kel_DX8_SoundFile2* channel)
{
    // Two flags have four combinations and the enum names three. Paused without playing becomes
    // -1, which equals no enumerator, so a comparison with an expected state fails instead of
    // passing as Idle.
    if (!channel->playing) {
        return channel->paused ? static_cast<State>(-1) : State::Idle;
    }
    return channel->paused ? State::Paused : State::Playing;
}

// Naming the operations as values lets a table row hold one; Apply turns it back into the call.
enum class Operation { Play, CallChannel, Stop, Pause, UnPause };

const char* Name(Operation operation)
{
    switch (operation) {
    case Operation::Play:
        return "Play";
    case Operation::CallChannel:
        return "CallChannel";
    case Operation::Stop:
        return "Stop";
    case Operation::Pause:
        return "Pause";
    case Operation::UnPause:
        return "UnPause";
    }
    return "?";
}

void Apply(Kel_DX8_SoundFile2* channel, Operation operation)
{
    switch (operation) {
    case Operation::Play:
        channel->Play();
        break;
    case Operation::CallChannel:
        channel->CallChannel();
        break;
    case Operation::Stop:
        channel->Stop();
        break;
    case Operation::Pause:
        channel->Pause();
        break;
    case Operation::UnPause:
        channel->UnPause();
        break;
    }
}

// The log is compared as a whole vector, so both the order and the absence of further calls count.
// The last argument of Play is the looping flag, 0 here because these channels keep the default
// repeat of 0.
const Calls kRestart = {"buffer0.Stop()", "buffer0.SetCurrentPosition(0)", "buffer0.Play(0,0,0)"};
// Resuming must not rewind: a SetCurrentPosition here would lose the place where the sound was
// paused.
const Calls kResume = {"buffer0.Play(0,0,0)"};
const Calls kStopAndRewind = {"buffer0.Stop()", "buffer0.SetCurrentPosition(0)"};
const Calls kStopOnly = {"buffer0.Stop()"};
const Calls kNone = {};

class PlaybackControl : public SoundChannelFixture {};

// Brings a channel with a sound into a state through its own operations.
void Enter(Kel_DX8_SoundFile2* channel, State state)
{
    // Paused is reached through Play and then Pause, because Pause leaves an idle channel idle, as
    // the table below also checks.
    if (state != State::Idle) {
        channel->Play();
    }
    if (state == State::Paused) {
        channel->Pause();
    }
}

// Without a sound only the flags say what state the channel is in.
void SetFlags(Kel_DX8_SoundFile2* channel, State state)
{
    // Enter cannot be used here: without a sound Play leaves the flags as they are, so Playing
    // would never be reached.
    channel->playing = state != State::Idle;
    channel->paused = state == State::Paused;
}

// Each row puts a new channel into `from`, applies one operation, and checks the resulting flags,
// the calls the buffer got and whether the scripted buffer runs. A change to a transition belongs
// in the table, not in the loop.
TEST_F(PlaybackControl, StateTable)
{
    struct Row {
        State from;
        bool withSound;
        Operation operation;
        State to;
        Calls bufferCalls;
    };
    // The rows without a sound expect no buffer calls, yet the flags can still change: Stop takes
    // away just `paused`, so Paused becomes Playing, and Pause still turns Playing into Paused.
    // Play, CallChannel and UnPause change nothing there.
    const Row rows[] = {
        {State::Idle, false, Operation::Play, State::Idle, kNone},
        {State::Playing, false, Operation::Play, State::Playing, kNone},
        {State::Paused, false, Operation::Play, State::Paused, kNone},
        {State::Idle, true, Operation::Play, State::Playing, kRestart},
        {State::Playing, true, Operation::Play, State::Playing, kRestart},
        {State::Paused, true, Operation::Play, State::Playing, kResume},
        {State::Idle, true, Operation::CallChannel, State::Playing, kRestart},
        {State::Paused, true, Operation::CallChannel, State::Playing, kResume},
        {State::Paused, false, Operation::CallChannel, State::Paused, kNone},
        {State::Idle, false, Operation::Stop, State::Idle, kNone},
        {State::Playing, false, Operation::Stop, State::Playing, kNone},
        {State::Paused, false, Operation::Stop, State::Playing, kNone},
        {State::Idle, true, Operation::Stop, State::Idle, kStopAndRewind},
        {State::Playing, true, Operation::Stop, State::Idle, kStopAndRewind},
        {State::Paused, true, Operation::Stop, State::Idle, kStopAndRewind},
        {State::Playing, true, Operation::Pause, State::Paused, kStopOnly},
        {State::Playing, false, Operation::Pause, State::Paused, kNone},
        {State::Paused, true, Operation::Pause, State::Paused, kStopOnly},
        {State::Idle, true, Operation::Pause, State::Idle, kNone},
        {State::Idle, false, Operation::Pause, State::Idle, kNone},
        {State::Paused, true, Operation::UnPause, State::Playing, kResume},
        {State::Paused, false, Operation::UnPause, State::Paused, kNone},
        {State::Idle, true, Operation::UnPause, State::Idle, kNone},
        {State::Playing, true, Operation::UnPause, State::Playing, kNone},
        {State::Idle, false, Operation::UnPause, State::Idle, kNone},
        {State::Playing, false, Operation::UnPause, State::Playing, kNone},
    };
    const Bytes image = MonoImage();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Name(row.from)) + (row.withSound ? " with a sound, " : " without a sound, ") +
                     Name(row.operation));
        // A new host per row starts the buffer numbering again, so the expected calls can say
        // "buffer0", and no flag or log entry carries over from the row before.
        SoundHost local;
        ASSERT_TRUE(local.loaded);
        Kel_DX8_SoundFile2* channel = local.ChannelWith(row.withSound ? image : Bytes{});
        ASSERT_NE(channel, nullptr);
        if (row.withSound) {
            ASSERT_NE(channel->sound, nullptr);
            Enter(channel, row.from);
        } else {
            SetFlags(channel, row.from);
        }
        // If the setup missed its starting state, the row would test another transition, so the
        // test stops here.
        ASSERT_EQ(StateOf(channel), row.from);
        // Entering the state made buffer calls of its own; they must be gone before the operation
        // under test.
        local.device.ClearLog();

        Apply(channel, row.operation);
        EXPECT_EQ(StateOf(channel), row.to) << "now " << Name(StateOf(channel));
        EXPECT_EQ(local.PlaybackCalls(), row.bufferCalls);
        if (row.withSound) {
            // The flags alone could agree while the buffer does something else. The buffer must
            // run exactly when the channel ends in Playing: a Paused or Idle channel has a stopped
            // one.
            EXPECT_EQ(local.device.Buffer(0).playing, row.to == State::Playing);
        }
    }
}

// A 3D channel whose Sound Motion child stands still at (1, 2, 3).
Kel_DX8_SoundFile2* ThreeDChannel(SoundHost& world, Orv_FixedMatrix** motion = nullptr)
{
    Kel_DX8_SoundFile2* channel = world.host.CreateChannel();
    Orv_FixedMatrix* matrix = world.host.AddFixedMatrix(1.0f, 2.0f, 3.0f);
    world.host.Link(channel, 0, matrix);
    // The 3D mode is set before the image is handed over, so the first buffer built, buffer0,
    // already has the 3D interface that the tests look at.
    channel->Set3D(1);
    const Bytes image = MonoImage();
    channel->SetSoundBuffer(static_cast<int>(image.size()), const_cast<uint8_t*>(image.data()));
    // The child is handed back for tests that move it later; the others leave the pointer out.
    if (motion) {
        *motion = matrix;
    }
    return channel;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    // With a start of 0, rfind can match at position 0 alone, so this tests the prefix without
    // searching the rest of the text.
    return text.rfind(prefix, 0) == 0;
}

TEST_F(PlaybackControl, PlayWhilePausedResumesWithoutRewindAfterAForced3DUpdate)
{
    Kel_DX8_SoundFile2* channel = ThreeDChannel(world);
    ASSERT_NE(channel->sound, nullptr);
    ASSERT_NE(device.Buffer(0).buffer3D, nullptr);
    channel->Play();
    channel->Pause();
    device.ClearLog();

    channel->Play();
    // The motion child has not moved, so only a forced update sends the position.
    const Calls calls = device.Calls({"SetPosition", "Play", "Stop", "SetCurrentPosition"});
    // Exactly two calls, with Stop and SetCurrentPosition in the filter too, proves that nothing
    // was rewound. The indexes below also fix the order: the position is sent before the buffer
    // starts.
    ASSERT_EQ(calls.size(), 2u) << ::testing::PrintToString(calls);
    EXPECT_TRUE(StartsWith(calls[0], "buffer0.3d.SetPosition(")) << calls[0];
    EXPECT_EQ(calls[1], "buffer0.Play(0,0,0)");
    EXPECT_EQ(StateOf(channel), State::Playing);
}

TEST_F(PlaybackControl, Play3DUpdateHappensIn2DToo)
{
    Kel_DX8_SoundFile2* channel = world.ChannelWith(MonoImage());
    host.Link(channel, 0, host.AddFixedMatrix(1.0f, 2.0f, 3.0f));
    device.ClearLog();
    // In 2D the update finds no 3D interface, but it asks the buffer for one.
    channel->Play();
    // At least one query is asked for, not an exact number, since the test is about the update
    // being tried at all.
    EXPECT_GE(device.Count("QueryInterface"), 1u);
    device.ClearLog();
    channel->DoEvent(0, 0);
    // The ordinary frame is the contrast: a 2D channel does not look for the 3D interface there,
    // though a motion child is linked.
    EXPECT_EQ(device.Count("QueryInterface"), 0u);
}

TEST_F(PlaybackControl, RepeatSettingChoosesLooping)
{
    struct Row {
        int start;
        int value;
        int stored;
    };
    // -1 is the lowest value the setter takes; anything below it becomes 0 or keeps the old value,
    // as far as these rows go: -2 after 0 leaves 0, and -2 after 3 leaves 3. The row {7, 0, 0}
    // shows that 0 is a real setting that replaces the old one.
    const Row rows[] = {
        {0, -1, -1}, {0, -2, 0}, {3, -2, 3}, {0, 5, 5}, {7, 0, 0}, {0, INT32_MIN, 0}, {0, INT32_MAX, INT32_MAX},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("SetRepeat(" + std::to_string(row.value) + ") after " + std::to_string(row.start));
        SoundHost local;
        Kel_DX8_SoundFile2* channel = local.ChannelWith(MonoImage());
        channel->SetRepeat(row.start);
        channel->SetRepeat(row.value);
        EXPECT_EQ(channel->GetRepeat(), row.stored);

        // The buffer gets a yes or no, not a count: a repeat of 5 and one of -1 both give the flag
        // 1.
        const std::string flags = row.stored != 0 ? "1" : "0";
        local.device.ClearLog();
        // Play and UnPause both start the buffer, so two Play calls are expected, and the resumed
        // one must carry the same looping flag as the first.
        channel->Play();
        channel->Pause();
        channel->UnPause();
        EXPECT_EQ(local.device.Calls({"Play"}),
                  (Calls{"buffer0.Play(0,0," + flags + ")", "buffer0.Play(0,0," + flags + ")"}));
        // A looping sound never reaches its end; a single one does, once.
        EXPECT_EQ(local.device.ReachEnd(0), row.stored == 0);
        // The first frame would already notice the end. The further ones check that the state then
        // stays put, for a looping sound as well as for an ended one.
        for (int frame = 0; frame < 3; ++frame) {
            channel->DoEvent(0, 0);
        }
        EXPECT_EQ(channel->playing, row.stored != 0);
    }
}

TEST_F(PlaybackControl, SingleSoundEndsAtTheNextOrdinaryFrame)
{
    Kel_DX8_SoundFile2* channel = world.ChannelWith(MonoImage());
    channel->Play();
    channel->DoEvent(0, 0);
    EXPECT_EQ(StateOf(channel), State::Playing);

    ASSERT_TRUE(device.ReachEnd(0));
    // The end of the buffer does not change the flags by itself; the channel learns of it in
    // DoEvent.
    EXPECT_EQ(StateOf(channel), State::Playing);
    // A first argument other than 0 is not an ordinary frame, so the end goes unnoticed until the
    // call with 0 below.
    channel->DoEvent(1, 0);
    EXPECT_EQ(StateOf(channel), State::Playing);
    channel->DoEvent(0, 0);
    EXPECT_EQ(StateOf(channel), State::Idle);

    // A paused sound is not playing either, but it has not ended.
    channel->Play();
    // DoEvent must tell a paused buffer from a finished one, as both are stopped; otherwise
    // pausing would drop the channel to Idle one frame later.
    channel->Pause();
    channel->DoEvent(0, 0);
    EXPECT_EQ(StateOf(channel), State::Paused);
}

TEST_F(PlaybackControl, EveryFrameAppliesTheChildrenButOnlyOrdinaryFramesEndOrMove)
{
    Orv_FixedMatrix* motion = nullptr;
    Kel_DX8_SoundFile2* channel = ThreeDChannel(world, &motion);
    // Child slot 0 holds the motion, slot 1 the volume and slot 2 the speed.
    host.Link(channel, 1, host.AddConstantValue(40.0f));
    host.Link(channel, 2, host.AddConstantValue(150.0f));
    channel->Play();
    // The end and the move are both made pending before any frame runs, so the first DoEvent has
    // something to leave undone and the second has to catch up on both.
    ASSERT_TRUE(device.ReachEnd(0));
    motion->SetPosition(4.0f, 5.0f, 6.0f);
    device.ClearLog();

    channel->DoEvent(7, 0);
    EXPECT_EQ(channel->volume, 40.0f);
    EXPECT_EQ(channel->speed, 150.0f);
    EXPECT_EQ(device.Count("SetVolume"), 1u);
    // 33075 is 22050 * 150 / 100: the speed child's value works as a percentage of the sound's
    // rate.
    EXPECT_EQ(device.Calls({"SetFrequency"}), Calls{"buffer0.SetFrequency(33075)"});
    // The counts cannot be negative, so a sum of 0 means that neither call was made.
    EXPECT_EQ(device.Count("SetPosition") + device.Count("SetVelocity"), 0u);
    EXPECT_EQ(StateOf(channel), State::Playing);

    device.ClearLog();
    channel->DoEvent(0, 0);
    // The children's values are unchanged since the last frame, yet volume and frequency are sent
    // again.
    EXPECT_EQ(device.Count("SetVolume"), 1u);
    EXPECT_EQ(device.Count("SetFrequency"), 1u);
    EXPECT_EQ(device.Count("SetPosition"), 1u);
    EXPECT_EQ(StateOf(channel), State::Idle);
    const D3DVECTOR position = device.Buffer(0).buffer3D->params.vPosition;
    EXPECT_EQ(position.x, 4.0f);
    EXPECT_EQ(position.y, 5.0f);
    EXPECT_EQ(position.z, 6.0f);
}

TEST_F(PlaybackControl, ChildrenAreReadWithOrWithoutASound)
{
    struct Row {
        bool withSound;
        bool linked;
    };
    for (const Row& row : {Row{true, false}, Row{false, false}, Row{false, true}, Row{true, true}}) {
        SCOPED_TRACE(std::string(row.withSound ? "with" : "without") + " a sound, children " +
                     (row.linked ? "linked" : "not linked"));
        SoundHost local;
        Kel_DX8_SoundFile2* channel = local.ChannelWith(row.withSound ? MonoImage() : Bytes{});
        // These differ from the linked values 0 and 200, so the getters show which source won.
        channel->SetVolume(30.0f);
        channel->SetSpeed(90.0f);
        if (row.linked) {
            // A volume of 0 checks that a linked child counts even when its value is zero, and is
            // not taken for a missing one.
            local.host.Link(channel, 1, local.host.AddConstantValue(0.0f));
            local.host.Link(channel, 2, local.host.AddConstantValue(200.0f));
        }
        local.device.ClearLog();
        channel->DoEvent(0, 0);
        EXPECT_EQ(channel->GetVolume(), row.linked ? 0.0f : 30.0f);
        EXPECT_EQ(channel->GetSpeed(), row.linked ? 200.0f : 90.0f);
        // The children's values are stored with or without a sound, but they go to a buffer just
        // when there is both a sound and a linked child. Of the four rows, one expects 1 call and
        // three expect 0.
        const size_t sent = row.withSound && row.linked ? 1 : 0;
        EXPECT_EQ(local.device.Count("SetVolume"), sent);
        EXPECT_EQ(local.device.Count("SetFrequency"), sent);
    }
}

} // namespace
