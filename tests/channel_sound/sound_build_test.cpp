// Building the playable sound: what Load sends to DirectSound, in which order,
// and which message each outcome shows on which outlet.

#include "tests/channel_sound/channel_sound_fixture.h"
#include "tests/support/alloc_failure.h"

namespace {

// Open-ended starts of the logged creation text: Create() completes them with size and algorithm,
// and a search with rfind(prefix, 0) tells a 2D creation from a 3D one when the rest does not
// matter. 0x80E0 is frequency, pan and volume control with global focus; 0x280B0 drops pan and
// adds 3D control and muting at the maximum distance.
const std::string kCreate2D = "device.CreateSoundBuffer(flags=0x000080E0";
const std::string kCreate3D = "device.CreateSoundBuffer(flags=0x000280B0";

// The creations, the frequency read and the settings sent, in order.
const Texts kBuildCalls = {"CreateSoundBuffer", "GetFrequency",   "SetVolume",   "SetPan",     "SetFrequency",
                           "SetMinDistance",    "SetMaxDistance", "SetPosition", "SetVelocity"};

// Completes one of the two prefixes to the full logged line: Create(kCreate2D, 400, "GUID_NULL")
// gives "device.CreateSoundBuffer(flags=0x000080E0,bytes=400,alg=GUID_NULL)".
std::string Create(const std::string& kind, uint32_t bytes, const std::string& algorithm)
{
    return kind + ",bytes=" + std::to_string(bytes) + ",alg=" + algorithm + ")";
}

} // namespace

// Runs one Load per row on a fresh channel and compares everything it leaves behind: the calls
// sent, the messages, the base frequency and whether a sound exists. A new outcome of Load needs
// only a new row.
TEST_F(SoundChannelTest, LoadOutcomes)
{
    struct Row {
        const char* name;
        Bytes image;
        int mode3D;
        // The expected calls, written as if the row's buffer were buffer0; the loop renames the
        // logged ones to match. Empty means that not even a creation was tried.
        Texts calls;
        Texts messages;
        // The rate of the image when a sound was built, 0 when none was.
        uint32_t baseFrequency;
        bool built;
    };
    // Fifteen bytes of plain text. It must not be empty, because an image of size 0 is dropped
    // without a message and would not reach the format check.
    const Bytes notWave = {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', ' ', 'f', 'i', 'l', 'e'};
    const Texts applied2D = {"buffer0.GetFrequency()", "buffer0.SetVolume(0)", "buffer0.SetPan(0)",
                             "buffer0.SetFrequency(44100)"};
    // Only the algorithm differs between the 3D modes. The distances go out before the frequency
    // is read, since they belong to the making of the 3D sound, while volume, pan and frequency
    // follow for 2D and 3D alike.
    auto applied3D = [](const char* algorithm) {
        return Texts{Create(kCreate3D, 400, algorithm),
                     "buffer0.3d.SetMinDistance(1,1)",
                     "buffer0.3d.SetMaxDistance(100,1)",
                     "buffer0.GetFrequency()",
                     "buffer0.SetVolume(0)",
                     "buffer0.SetPan(0)", // refused: a 3D sound has no pan control
                     "buffer0.SetFrequency(44100)"};
    };
    // The creation comes first, then the same four calls that follow each successful 2D build of
    // the 44100 Hz image.
    Texts built2D = {Create(kCreate2D, 400, "GUID_NULL")};
    built2D.insert(built2D.end(), applied2D.begin(), applied2D.end());
    // A plainer sound in place of a 3D one takes the stored settings like any other.
    const Texts fallback = {Create(kCreate2D, 480, "GUID_NULL"), "buffer0.GetFrequency()", "buffer0.SetVolume(0)",
                            "buffer0.SetPan(0)", "buffer0.SetFrequency(22050)"};

    // Mode 0 is 2D, 1 to 3 pick the algorithm, and -1 ends up with the full HRTF one like 3. The
    // float rows show which check comes first: stereo float in 3D gets the mono message, not the
    // compressed one, and in 2D the same image plays without any message. An image without samples
    // fails the build, but a stereo one in 3D has already been answered with the mono message,
    // which then stands alone.
    const Row rows[] = {
        {"2D", MonoPcm(), 0, built2D, {}, 44100, true},
        {"no virtualization", MonoPcm(), 1, applied3D("DS3DALG_NO_VIRTUALIZATION"), {}, 44100, true},
        {"HRTF light", MonoPcm(), 2, applied3D("DS3DALG_HRTF_LIGHT"), {}, 44100, true},
        {"HRTF full", MonoPcm(), 3, applied3D("DS3DALG_HRTF_FULL"), {}, 44100, true},
        {"negative mode", MonoPcm(), -1, applied3D("DS3DALG_HRTF_FULL"), {}, 44100, true},
        {"not a wave image, 2D", notWave, 0, {}, {kBadFormatMessage}, 0, false},
        {"not a wave image, 3D", notWave, 1, {}, {kBadFormatMessage}, 0, false},
        {"stereo in 3D", Image(WAVE_FORMAT_PCM, 2), 1, fallback, {kNotMonoMessage}, 22050, true},
        {"mono float in 3D",
         Image(WAVE_FORMAT_IEEE_FLOAT, 1, 22050, 32),
         1,
         fallback,
         {kCompressedMessage},
         22050,
         true},
        {"stereo float in 3D",
         Image(WAVE_FORMAT_IEEE_FLOAT, 2, 22050, 32),
         3,
         fallback,
         {kNotMonoMessage},
         22050,
         true},
        {"stereo float in 2D", Image(WAVE_FORMAT_IEEE_FLOAT, 2, 22050, 32), 0, fallback, {}, 22050, true},
        {"format but no samples",
         WaveImage().fmt(WAVE_FORMAT_PCM, 1, 44100, 16).bytes(),
         0,
         {},
         {kBuildFailedMessage},
         0,
         false},
        {"format but no samples, 3D",
         WaveImage().fmt(WAVE_FORMAT_PCM, 1, 44100, 16).bytes(),
         1,
         {},
         {kBuildFailedMessage},
         0,
         false},
        {"stereo without samples in 3D",
         WaveImage().fmt(WAVE_FORMAT_PCM, 2, 44100, 16).bytes(),
         1,
         {},
         {kNotMonoMessage},
         0,
         false},
    };
    // The device double lives through all rows, so its log and its buffer numbers carry on from
    // one row to the next and have to be evened out here.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Kel_DX8_SoundFile2* channel = NewChannel();
        GiveImage(channel, row.image);
        channel->mode3D = row.mode3D;
        // Drops what setting up the channel logged, so that the comparison sees the calls of Load
        // alone.
        directSound.ClearLog();
        // Buffers are numbered by creation, so the count before Load is the index of the buffer
        // that Load will make: with 3 buffers so far the new one has index 3.
        const std::size_t buffersBefore = directSound.BufferCount();
        channel->Load();
        Texts calls = directSound.Calls(kBuildCalls);
        // Every row builds at most one buffer; name it buffer0 for comparison.
        const std::string name = scripted::ScriptedDirectSound::BufferName(buffersBefore);
        // Replaces the name only at the start of a call. The creation itself starts with "device."
        // and stays as it is.
        for (std::string& call : calls) {
            if (call.compare(0, name.size(), name) == 0) {
                call.replace(0, name.size(), "buffer0");
            }
        }
        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(host.DebugMessages(), row.messages);
        // With a device present, the outcomes in this table are told on the debug outlet or not at
        // all; the secondary outlet is for the missing sound manager device.
        EXPECT_EQ(host.SecondaryMessages(), Texts{});
        EXPECT_EQ(channel->baseFrequency, row.baseFrequency);
        EXPECT_EQ(channel->sound != nullptr, row.built);
        EXPECT_EQ(channel->mode3D, row.mode3D); // Load changes no setting
        // Load reads the image without using it up, so the size is still there after a failure as
        // well as after a success.
        EXPECT_EQ(channel->soundDataSize, row.image.size());
        // Messages gather in the host until cleared; without this the next row would also see this
        // row's.
        host.ClearMessages();
    }
}

// A header that claims 0 channels must not be treated as "more than one": the 3D creation is still
// tried. Whether that creation then succeeds is left open.
TEST_F(SoundChannelTest, ZeroChannelsCountAsMono)
{
    Kel_DX8_SoundFile2* channel = NewChannel();
    GiveImage(channel, Image(WAVE_FORMAT_PCM, 0));
    channel->mode3D = 1;
    channel->Load();
    // at(0) throws when no creation was logged, which fails the test, and rfind(prefix, 0) returns
    // 0 only if the text begins with the prefix.
    EXPECT_EQ(directSound.Calls({"CreateSoundBuffer"}).at(0).rfind(kCreate3D, 0), 0u);
    // Other messages may appear here; just the two that announce a plain sound in place of a 3D
    // one are ruled out.
    for (const std::string& message : host.DebugMessages()) {
        EXPECT_NE(message, kNotMonoMessage);
        EXPECT_NE(message, kCompressedMessage);
    }
}

// LoadOutcomes compares calls and messages separately and so cannot see their order relative to
// each other. This test can, by noting at the moment of each message how many creations have been
// logged.
TEST_F(SoundChannelTest, MonoMessageComesBeforeTheBuildAndUncompressedMessageAfterIt)
{
    struct Row {
        const char* name;
        Bytes image;
        std::string message;
        // 0 means the message came before the buffer was asked for, 1 that it came after.
        std::size_t creationsBeforeMessage;
    };
    const Row rows[] = {
        {"stereo", Image(WAVE_FORMAT_PCM, 2), kNotMonoMessage, 0},
        {"compressed", Image(WAVE_FORMAT_IEEE_FLOAT, 1, 22050, 32), kCompressedMessage, 1},
    };
    // What the sink needs to reach. The sink takes a function and a context pointer, so the lambda
    // cannot capture and gets this struct through the context instead.
    struct Seen {
        scripted::ScriptedDirectSound* device;
        std::vector<std::pair<std::string, std::size_t>> messages;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Kel_DX8_SoundFile2* channel = NewChannel();
        GiveImage(channel, row.image);
        channel->mode3D = 1;
        Seen seen{&directSound, {}};
        host.engine.debugOutput.SetSink(
            [](void* context, const ShowDebugMessage&, const char* message) {
                auto* state = static_cast<Seen*>(context);
                state->messages.emplace_back(message, state->device->Count("CreateSoundBuffer"));
            },
            &seen);
        channel->Load();
        // The sink holds a pointer to the local `seen`, so it has to be taken out before the end
        // of the loop body destroys that object.
        host.engine.debugOutput.SetSink(nullptr, nullptr);
        EXPECT_EQ(seen.messages,
                  (std::vector<std::pair<std::string, std::size_t>>{{row.message, row.creationsBeforeMessage}}));
        // Whichever message was shown, the one buffer asked for is the plain 2D kind.
        EXPECT_EQ(directSound.Calls({"CreateSoundBuffer"}).at(0).rfind(kCreate2D, 0), 0u);
    }
}

// Covers both ways of having no device. The channels come straight from the host instead of
// NewChannel, and they have a valid image, so the missing device is the only thing that can stop
// Load.
TEST_F(SoundChannelTest, WithoutASoundManagerDeviceEveryLoadReportsOnTheSecondaryOutlet)
{
    // No sound manager at all, then one that hands out no device.
    Kel_DX8_SoundFile2* orphan = host.CreateChannel();
    GiveImage(orphan, MonoPcm());
    host.ClearMessages();
    orphan->Load();
    // The second Load must report again: the message is not limited to the first failure.
    orphan->Load();
    EXPECT_EQ(host.SecondaryMessages(), (Texts{kNoSoundManagerMessage, kNoSoundManagerMessage}));
    EXPECT_EQ(host.DebugMessages(), Texts{});
    EXPECT_EQ(orphan->sound, nullptr);

    // From here on there is a sound manager, but its device is null; the channel has to be created
    // after this switch.
    host.UseSoundManager(nullptr);
    Kel_DX8_SoundFile2* deviceless = host.CreateChannel();
    GiveImage(deviceless, MonoPcm());
    host.ClearMessages();
    deviceless->Load();
    EXPECT_EQ(host.SecondaryMessages(), Texts{kNoSoundManagerMessage});
    EXPECT_EQ(host.DebugMessages(), Texts{});
    EXPECT_EQ(deviceless->sound, nullptr);
    EXPECT_EQ(deviceless->baseFrequency, 0u);
}

// An empty image is no error: the old sound goes, nothing replaces it and neither outlet gets a
// message.
TEST_F(SoundChannelTest, LoadWithoutAnImageDiscardsAPlayingSoundSilently)
{
    Kel_DX8_SoundFile2* channel = ChannelWithSound(MonoPcm());
    // Playback is started on the buffer itself and the flag set by hand, so that the test does not
    // depend on the channel's own play action.
    directSound.Buffer(0).Play(0, 0, DSBPLAY_LOOPING);
    channel->playing = true;
    channel->soundDataSize = 0; // an empty image
    directSound.ClearLog();
    channel->Load();
    // The whole log is compared, so a creation or a setting sent after the stop would fail here.
    // The release does not show in this list and is checked through the reference count below.
    EXPECT_EQ(directSound.CallsWithoutReferences(), (Texts{"buffer0.Stop()", "buffer0.SetCurrentPosition(0)"}));
    EXPECT_EQ(directSound.Buffer(0).references, 0u);
    EXPECT_EQ(channel->sound, nullptr);
    EXPECT_EQ(channel->baseFrequency, 0u);
    EXPECT_TRUE(channel->playing); // the playback flags are not Load's
    EXPECT_EQ(host.DebugMessages(), Texts{});
    EXPECT_EQ(host.SecondaryMessages(), Texts{});
}

// The old sound has to be silent, rewound and released before the new buffer is asked for. The
// playback flags survive, yet the new buffer does not start by itself.
TEST_F(SoundChannelTest, SecondLoadStopsAndDeletesTheFirstSoundBeforeBuilding)
{
    Kel_DX8_SoundFile2* channel = ChannelWithSound(MonoPcm());
    directSound.Buffer(0).Play(0, 0, 0);
    channel->playing = true;
    channel->paused = true;
    channel->Load();
    const Texts calls = directSound.Calls({"Stop", "SetCurrentPosition", "Release", "CreateSoundBuffer"});
    // An assertion rather than an expectation, because the lines below index the list up to 3.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "buffer0.Stop()");
    EXPECT_EQ(calls[1], "buffer0.SetCurrentPosition(0)");
    EXPECT_EQ(calls[2], "buffer0.Release()");
    EXPECT_EQ(calls[3].rfind("device.CreateSoundBuffer", 0), 0u);
    EXPECT_EQ(directSound.Buffer(0).references, 0u);
    // The double goes on counting a buffer after its last reference has gone, so the released one
    // and the new one make 2.
    EXPECT_EQ(directSound.BufferCount(), 2u);
    EXPECT_FALSE(directSound.Buffer(1).playing);
    EXPECT_TRUE(channel->playing);
    EXPECT_TRUE(channel->paused);
}

// maxDist is a multiple of minDist, not a distance: 2.5 * 40 gives the 100 that is sent. Both go
// out with flag 1, DS3D_DEFERRED.
TEST_F(SoundChannelTest, DistancesUseTheStoredMultiple)
{
    Kel_DX8_SoundFile2* channel = NewChannel();
    GiveImage(channel, MonoPcm());
    channel->minDist = 2.5f;
    channel->maxDist = 40;
    // The channel has an image but no sound yet, so switching the mode is what builds it.
    channel->Set3D(1);
    EXPECT_EQ(directSound.Calls({"SetMinDistance", "SetMaxDistance"}),
              (Texts{"buffer0.3d.SetMinDistance(2.5,1)", "buffer0.3d.SetMaxDistance(100,1)"}));
}

// Fixes the complete order for a 3D build: distances, then position and velocity from the motion
// child, then the frequency read, and last volume, pan and frequency. Speed 50 halves 44100 to
// 22050, and both -301 values are 1000 * log10(0.5), rounded. The expected velocity is 25 times
// the position on each axis.
TEST_F(SoundChannelTest, ThreeDimensionalBuildOrderWithAMotionChild)
{
    Kel_DX8_SoundFile2* channel = NewChannel();
    host.Link(channel, 0, host.AddFixedMatrix(1, 2, 3));
    GiveImage(channel, MonoPcm());
    channel->mode3D = 1;
    channel->volume = 50;
    channel->pan = 25;
    channel->speed = 50;
    channel->Load();
    EXPECT_EQ(SettingCalls(),
              (Texts{"buffer0.3d.SetMinDistance(1,1)", "buffer0.3d.SetMaxDistance(100,1)",
                     "buffer0.3d.SetPosition(1,2,3,1)", "buffer0.3d.SetVelocity(25,50,75,1)", "buffer0.GetFrequency()",
                     "buffer0.SetVolume(-301)", "buffer0.SetPan(-301)", "buffer0.SetFrequency(22050)"}));
}

// Without a 3D interface nothing is sent, but the channel still records the child's movement: z is
// 3, and the y velocity is 2 * 25 = 50.
TEST_F(SoundChannelTest, TwoDimensionalBuildStillFollowsTheMotionChild)
{
    Kel_DX8_SoundFile2* channel = NewChannel();
    host.Link(channel, 0, host.AddFixedMatrix(1, 2, 3));
    GiveImage(channel, MonoPcm());
    channel->Load();
    EXPECT_EQ(directSound.Calls({"SetPosition", "SetVelocity"}), Texts{});
    EXPECT_EQ(channel->lastPosition[2], 3.0f);
    EXPECT_EQ(channel->lastVelocity[1], 50.0f);
}

// A success code alone is not enough for a sound to count as built: the creation must also hand
// out a buffer. Both failures end the same way in 2D and 3D, with one message and no setting sent.
TEST_F(SoundChannelTest, BuildFailureIsReportedAndLeavesNoSound)
{
    // A refusal, and a success that hands out no buffer.
    for (bool handsOutNothing : {false, true}) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(mode);
            Kel_DX8_SoundFile2* channel = NewChannel();
            GiveImage(channel, MonoPcm());
            channel->mode3D = mode;
            if (handsOutNothing) {
                directSound.HandOutNothing("CreateSoundBuffer");
            } else {
                directSound.Answer("CreateSoundBuffer", DSERR_OUTOFMEMORY);
            }
            channel->Load();
            EXPECT_EQ(channel->sound, nullptr);
            EXPECT_EQ(channel->baseFrequency, 0u);
            EXPECT_EQ(host.DebugMessages(), Texts{kBuildFailedMessage});
            EXPECT_EQ(directSound.Calls(kSettingCalls), Texts{});
            host.ClearMessages();
        }
    }
}

// Only the distances are lost when the buffer refuses its 3D interface. The sound is kept, takes
// the other settings and is not reported as a failure.
TEST_F(SoundChannelTest, ThreeDimensionalSoundWithoutA3DInterfaceCountsAsBuilt)
{
    Kel_DX8_SoundFile2* channel = NewChannel();
    GiveImage(channel, MonoPcm());
    directSound.Refuse3DInterface();
    channel->Set3D(1);
    ASSERT_NE(channel->sound, nullptr);
    EXPECT_EQ(SettingCalls(), (Texts{"buffer0.GetFrequency()", "buffer0.SetVolume(0)", "buffer0.SetPan(0)",
                                     "buffer0.SetFrequency(44100)"}));
    EXPECT_EQ(host.DebugMessages(), Texts{});
}

// A 3D channel given a stereo or compressed image plays a plain sound at the
// stored volume, pan and speed, and later settings reach it.
TEST_F(SoundChannelTest, FallbackSoundTakesTheStoredSettings)
{
    for (const Bytes& image : {Image(WAVE_FORMAT_PCM, 2), Image(WAVE_FORMAT_IEEE_FLOAT, 1, 22050, 32)}) {
        Kel_DX8_SoundFile2* channel = NewChannel();
        GiveImage(channel, image);
        channel->mode3D = 1;
        channel->volume = 0;
        channel->pan = 25;
        // 150 percent of the image's 22050 Hz is the 33075 expected below; volume 0 becomes
        // -10000, the lowest that DirectSound takes.
        channel->speed = 150;
        channel->Load();
        ASSERT_NE(channel->sound, nullptr);
        // The second image builds a further buffer on the same device, so the name is that of the
        // latest one.
        const std::string buffer = scripted::ScriptedDirectSound::BufferName(directSound.BufferCount() - 1);
        EXPECT_EQ(channel->baseFrequency, 22050u);
        EXPECT_EQ(SettingCalls(), (Texts{buffer + ".GetFrequency()", buffer + ".SetVolume(-10000)",
                                         buffer + ".SetPan(-301)", buffer + ".SetFrequency(33075)"}));
        directSound.ClearLog();
        // Speed is applied to the stored base frequency, not to the last one sent: 50 percent
        // gives 11025, half of 22050 and not half of 33075.
        channel->SetSpeed(50);
        channel->SetVolume(50);
        EXPECT_EQ(SettingCalls(), (Texts{buffer + ".SetFrequency(11025)", buffer + ".SetVolume(-301)"}));
        // No 3D interface on a 2D buffer: nothing moves it.
        directSound.ClearLog();
        channel->SetMinDist(2);
        channel->Update3DSettings(true);
        EXPECT_EQ(SettingCalls(), Texts{});
        host.DestroyChannel(channel);
        directSound.ClearLog();
    }
}

// Fails the allocations inside Load one after another. After each attempt there is either a sound
// and no message, or no sound, one message and no leaked reference.
TEST_F(SoundChannelTest, LoadSurvivesEveryAllocationFailure)
{
    if (!alloc_failure::Available()) {
        GTEST_SKIP() << "allocation hook not linked";
    }
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Kel_DX8_SoundFile2* channel = NewChannel();
        GiveImage(channel, MonoPcm());
        channel->mode3D = mode;
        // The baseline is taken before the first Load, when the channel holds no sound; each
        // failed attempt must come back to exactly this count.
        const ULONG withoutSound = directSound.LiveReferences();
        const std::size_t clean = alloc_failure::ForEachFailure(
            [&] {
                // Cleared per attempt, since the check below expects exactly one message from a
                // failed Load.
                host.ClearMessages();
                channel->Load();
            },
            [&](std::size_t failAt) {
                SCOPED_TRACE(failAt);
                // A failed allocation need not stop the build. If a sound came out all the same,
                // nothing may have been reported.
                if (channel->sound) {
                    EXPECT_EQ(host.DebugMessages(), Texts{});
                    return;
                }
                // The reader without memory finds no format; a sound set
                // without memory is a failed build.
                ASSERT_EQ(host.DebugMessages().size(), 1u);
                const std::string& message = host.DebugMessages()[0];
                EXPECT_TRUE(message == kBadFormatMessage || message == kBuildFailedMessage) << message;
                EXPECT_EQ(directSound.LiveReferences(), withoutSound);
                EXPECT_EQ(channel->baseFrequency, 0u);
            });
        // A result of 0 is taken to mean that no allocation of Load was hit, so the checks above
        // proved nothing and the test is skipped instead of passed.
        if (clean == 0) {
            GTEST_SKIP() << "the allocation hook does not reach the module file here";
        }
        ASSERT_NE(channel->sound, nullptr);
    }
}
