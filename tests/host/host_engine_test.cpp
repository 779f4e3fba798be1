// The engine: shared channels, enlisting, the current engine, the message
// outlets and the frame loop.
#include "platform/host/engine.h"
#include "platform/host/host_trace.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps one entry per event in two parallel vectors, so index i of kinds and of times describes
// the same call. Tests enlist it and read the sizes to see how many frames reached it.
struct CountingChannel : Orv_Channel {
    void DoEvent(int eventKind, unsigned long time) override
    {
        kinds.push_back(eventKind);
        times.push_back(time);
    }
    std::vector<int> kinds;
    std::vector<unsigned long> times;
};

TEST(Engine, SharedChannelsByGuid)
{
    Orv_Engine engine;
    CurrentEngineScope scope(engine);
    Orv_Channel manager;
    Orv_Channel scale;
    // Nothing is registered yet: an unknown GUID answers null. The lookup of ValueTypeGuid below
    // shows the same once other entries exist.
    EXPECT_EQ(engine.LookupChannel(SoundManagerGuid, 0), nullptr);
    engine.RegisterSharedChannel(SoundManagerGuid, &manager);
    engine.RegisterSharedChannel(VelocityScaleGuid, &scale);
    EXPECT_EQ(engine.LookupChannel(SoundManagerGuid, 0), &manager);
    EXPECT_EQ(engine.LookupChannel(VelocityScaleGuid, 0), &scale);
    EXPECT_EQ(engine.LookupChannel(ValueTypeGuid, 0), nullptr);

    // Registering null takes the entry back. Only this GUID is cleared; the scale channel
    // registered beside it must still be found.
    engine.RegisterSharedChannel(SoundManagerGuid, nullptr);
    EXPECT_EQ(engine.LookupChannel(SoundManagerGuid, 0), nullptr);
    EXPECT_EQ(engine.LookupChannel(VelocityScaleGuid, 0), &scale);
}

TEST(Engine, AChannelGoingAwayIsForgotten)
{
    Orv_Engine engine;
    CurrentEngineScope scope(engine);
    // On the heap so that the test can end the channel's life while the engine is still there to
    // be asked about it.
    auto* channel = new Orv_Channel;
    engine.EnlistChannel(channel, 0);
    // Enlisted twice on purpose: the size of 1 below shows that a repeat adds no second entry.
    engine.EnlistChannel(channel, 0);
    engine.RegisterSharedChannel(ValueTypeGuid, channel);
    EXPECT_EQ(engine.EnlistedChannels().size(), 1u);
    // Deleting the channel is all the caller does. It must vanish from both the enlisted list and
    // the shared channels, or the next frame or lookup would use a dangling pointer.
    delete channel;
    EXPECT_TRUE(engine.EnlistedChannels().empty());
    EXPECT_EQ(engine.LookupChannel(ValueTypeGuid, 0), nullptr);
}

TEST(Engine, ChannelsBelongToTheCurrentEngine)
{
    Orv_Engine outer;
    Orv_Engine inner;
    Orv_Channel beforeAny;
    EXPECT_NE(beforeAny.GetEngine(), nullptr) << "a process-wide engine stands in";
    {
        CurrentEngineScope first(outer);
        Orv_Channel a;
        EXPECT_EQ(a.GetEngine(), &outer);
        {
            // Scopes nest: b gets the inner engine, and when this scope closes the outer engine
            // must be current again, which c checks.
            CurrentEngineScope second(inner);
            Orv_Channel b;
            EXPECT_EQ(b.GetEngine(), &inner);
        }
        Orv_Channel c;
        EXPECT_EQ(c.GetEngine(), &outer);
    }
}

TEST(Engine, AChannelMayOutliveItsEngine)
{
    auto* engine = new Orv_Engine;
    Orv_Channel* channel = nullptr;
    {
        // The scope closes before the engine is deleted, so no deleted engine is left current. The
        // channel stays enlisted, so both ends of that link are still in place when the engine
        // goes.
        CurrentEngineScope scope(*engine);
        channel = new Orv_Channel;
        engine->EnlistChannel(channel, 0);
    }
    delete engine;
    delete channel; // must not reach the engine that is gone
}

// Hooks join the engine current when they are made and leave it when they go.
TEST(Engine, FrameEndHooksRunAfterTheChannelsUntilTheyGo)
{
    // Recorder and Hook append to the same vector, so the order of its entries is the order in
    // which the engine called them.
    struct Recorder : Orv_Channel {
        void DoEvent(int, unsigned long) override { order->push_back("channel"); }
        std::vector<std::string>* order = nullptr;
    };
    struct Hook final : FrameEndHook {
        void FrameEnded() override { order->push_back("hook"); }
        std::vector<std::string>* order = nullptr;
    };
    std::vector<std::string> order;
    // Never made current, so the hook below must not join it and its RunFrame must add nothing to
    // the order.
    Orv_Engine other;
    Orv_Engine engine;
    CurrentEngineScope scope(engine);
    Recorder channel;
    channel.order = &order;
    engine.EnlistChannel(&channel, 0);
    // Made inside the scope, because the hook joins whichever engine is current at that moment.
    // The unique_ptr lets the test end it between two frames.
    auto hook = std::make_unique<Hook>();
    hook->order = &order;
    engine.RunFrame(0.0);
    other.RunFrame(0.0);
    EXPECT_EQ(order, (std::vector<std::string>{"channel", "hook"})) << "only the engine the hook joined calls it";

    hook.reset();
    engine.RunFrame(0.02);
    EXPECT_EQ(order, (std::vector<std::string>{"channel", "hook", "channel"}));
}

TEST(Engine, FramesReachEnlistedChannelsOnly)
{
    Orv_Engine engine;
    CurrentEngineScope scope(engine);
    CountingChannel enlisted;
    // Made under the same engine but never enlisted: belonging to an engine is not enough to be
    // run by it.
    CountingChannel idle;
    engine.EnlistChannel(&enlisted, 0);
    engine.RunFrame(0.5);
    engine.RunFrame(1.25);
    EXPECT_EQ(enlisted.kinds, (std::vector<int>{0, 0}));
    // RunFrame takes seconds and channels receive milliseconds: 0.5 arrives as 500 and 1.25 as
    // 1250.
    EXPECT_EQ(enlisted.times, (std::vector<unsigned long>{500, 1250}));
    EXPECT_TRUE(idle.kinds.empty());
    EXPECT_EQ(engine.Time(), 1.25);

    // The frame at 2.0 comes after the withdrawal, so the count stays at the two events already
    // recorded.
    engine.WithdrawChannel(&enlisted, 0);
    engine.RunFrame(2.0);
    EXPECT_EQ(enlisted.kinds.size(), 2u);
}

// Withdraws another channel when it runs.
struct WithdrawingChannel : CountingChannel {
    // Records the event first, then withdraws the victim from inside the frame, while the engine
    // is still going through its channels. With no victim set it still makes the call, passing
    // null; the last frame of the test below depends on that doing no harm.
    void DoEvent(int eventKind, unsigned long time) override
    {
        CountingChannel::DoEvent(eventKind, time);
        GetEngine()->WithdrawChannel(victim, 0);
    }
    Orv_Channel* victim = nullptr;
};

TEST(Engine, AChannelWithdrawnDuringAFrameIsNotRunInIt)
{
    Orv_Engine engine;
    CurrentEngineScope scope(engine);
    WithdrawingChannel first;
    CountingChannel second;
    CountingChannel third;
    // The victim stands behind first in the enlisting order, so it is withdrawn before its turn
    // comes. The second channel sits between them and must not be skipped. In the frame at 1.0 the
    // victim is withdrawn again although it is already gone.
    first.victim = &third;
    engine.EnlistChannel(&first, 0);
    engine.EnlistChannel(&second, 0);
    engine.EnlistChannel(&third, 0);
    engine.RunFrame(0.5);
    engine.RunFrame(1.0);
    EXPECT_EQ(first.kinds.size(), 2u);
    EXPECT_EQ(second.kinds.size(), 2u);
    EXPECT_TRUE(third.kinds.empty());

    // Frames after a withdrawal run every channel still enlisted.
    first.victim = nullptr;
    // Enlisted again after two frames it never saw, so 1500 is the only time it may hold.
    engine.EnlistChannel(&third, 0);
    engine.RunFrame(1.5);
    EXPECT_EQ(second.times.back(), 1500u);
    EXPECT_EQ(third.times, (std::vector<unsigned long>{1500}));
}

TEST(Messages, EachOutletIsCapturedApartAndPrintedWithItsPrefix)
{
    Orv_Engine engine;
    engine.StartCapture();
    // Google Test holds stderr back until GetCapturedStderr, so each capture must be ended before
    // the next one starts.
    testing::internal::CaptureStderr();
    engine.debugOutput("SoundFile: Loading of the sound file failed (file not found?): ", "/tmp/x.wav");
    engine.secondaryDebugOutput("Soundfile: could not init soundfile, soundmanager does not exist");
    engine.debugOutput("plain");
    const std::string printed = testing::internal::GetCapturedStderr();

    // Captured lines are picked by outlet and hold the two arguments joined, without the prefix
    // and line end that the printed form has.
    EXPECT_EQ(engine.Captured(engine.debugOutput),
              (std::vector<std::string>{"SoundFile: Loading of the sound file failed (file not found?): /tmp/x.wav",
                                        "plain"}));
    EXPECT_EQ(engine.Captured(engine.secondaryDebugOutput),
              (std::vector<std::string>{"Soundfile: could not init soundfile, soundmanager does not exist"}));
    EXPECT_EQ(printed, "[debug] SoundFile: Loading of the sound file failed (file not found?): /tmp/x.wav\n"
                       "[secondary] Soundfile: could not init soundfile, soundmanager does not exist\n"
                       "[debug] plain\n");

    engine.ClearCaptured();
    // Turning the echo off stops only the printing; the message is still captured, as the last
    // check shows.
    engine.SetEcho(false);
    testing::internal::CaptureStderr();
    engine.debugOutput("quiet");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(engine.Captured(engine.debugOutput), (std::vector<std::string>{"quiet"}));
}

TEST(HostTrace, RecordsOnlyWhileInstalledAndNests)
{
    Orv_Engine engine;
    CurrentEngineScope scope(engine);
    Orv_Channel channel;
    // Made before a trace exists, so this call must not turn up in the outer trace.
    channel.SetChannelName("before");
    HostCallTrace outer;
    channel.SetChannelName("one");
    {
        // While the inner trace lives it takes the calls alone: LookupChannel is missing from the
        // outer list below, which goes on with SetChildCreationCount once the inner one is gone.
        HostCallTrace inner;
        engine.LookupChannel(ValueTypeGuid, 0);
        // An assertion rather than an expectation, since the next line reads the first element.
        ASSERT_EQ(inner.Names(), (std::vector<std::string>{"LookupChannel"}));
        EXPECT_EQ(inner.calls[0].guid, ValueTypeGuid);
    }
    channel.SetChildCreationCount(2);
    EXPECT_EQ(outer.Names(), (std::vector<std::string>{"SetChannelName", "SetChildCreationCount"}));
    EXPECT_EQ(outer.calls[0].text, "one");
    EXPECT_EQ(outer.calls[1].number, 2);
}

} // namespace
