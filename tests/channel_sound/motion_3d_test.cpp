// Following the Sound Motion child: positions and derived velocities sent to
// the 3D interface of the channel's sound.

#include "tests/channel_sound/channel_sound_fixture.h"
#include "tests/support/alloc_failure.h"

#include <array>

namespace {

const Texts kMotionCalls = {"SetPosition", "SetVelocity"};

// One update: where the child stands and the exact motion calls that must follow. An empty list
// demands that nothing is sent.
struct Step {
    std::array<float, 3> position;
    Texts sent;
};

} // namespace

// Expected velocities are the movement since the last update times 25 times the velocity scale,
// which is 1 here unless a test changes it.
class MotionTest : public SoundChannelTest {
protected:
    // A 3D sound built before the child is linked, so the first update
    // measures the movement from the origin.
    void SetUp() override
    {
        SoundChannelTest::SetUp();
        channel = ChannelWithSound(MonoPcm(), 1);
        motion = host.AddFixedMatrix(0, 0, 0);
        host.Link(channel, 0, motion);
    }

    // The channel keeps its last position and velocity between calls, so a second RunSteps
    // continues from where the first one ended.
    void RunSteps(const std::vector<Step>& steps, bool force = false)
    {
        for (std::size_t index = 0; index < steps.size(); ++index) {
            const Step& step = steps[index];
            SCOPED_TRACE("update " + std::to_string(index));
            motion->SetPosition(step.position[0], step.position[1], step.position[2]);
            directSound.ClearLog();
            // An equal count after the update shows that an interface fetched for sending was
            // released again.
            const ULONG references = directSound.LiveReferences();
            channel->Update3DSettings(force);
            EXPECT_EQ(directSound.Calls(kMotionCalls), step.sent);
            EXPECT_EQ(directSound.LiveReferences(), references);
            for (int axis = 0; axis < 3; ++axis) {
                // The position must be remembered even in steps that send nothing, or the next
                // movement would be measured from the wrong place.
                EXPECT_EQ(channel->lastPosition[axis], step.position[axis]);
            }
        }
    }

    Kel_DX8_SoundFile2* channel = nullptr;
    Orv_FixedMatrix* motion = nullptr;
};

// From the origin to (1,2,0) gives 25 and 50. Standing still then sends a zero velocity once and
// no position. Moving y by 0.5 gives 12.5, and the same movement again leaves the velocity
// unchanged, so only the position goes out.
TEST_F(MotionTest, WorkedExample)
{
    RunSteps({
        {{1, 2, 0}, {"buffer0.3d.SetPosition(1,2,0,1)", "buffer0.3d.SetVelocity(25,50,0,1)"}},
        {{1, 2, 0}, {"buffer0.3d.SetVelocity(0,0,0,1)"}},
        {{1, 2, 0}, {}},
        {{1, 2.5f, 0}, {"buffer0.3d.SetPosition(1,2.5,0,1)", "buffer0.3d.SetVelocity(0,12.5,0,1)"}},
        {{1, 3, 0}, {"buffer0.3d.SetPosition(1,3,0,1)"}},
    });
    EXPECT_EQ(channel->lastVelocity[0], 0.0f);
    EXPECT_EQ(channel->lastVelocity[1], 12.5f);
    EXPECT_EQ(channel->lastVelocity[2], 0.0f);
}

// The remembered velocity starts at zero, so a sound at rest has no change to report. Steps of 2
// give 50 each time, which is sent only with the first of them.
TEST_F(MotionTest, SoundAtRestSendsNothingAndConstantVelocitySendsItOnce)
{
    RunSteps({
        {{0, 0, 0}, {}},
        {{0, 0, 0}, {}},
        {{2, 0, 0}, {"buffer0.3d.SetPosition(2,0,0,1)", "buffer0.3d.SetVelocity(50,0,0,1)"}},
        {{4, 0, 0}, {"buffer0.3d.SetPosition(4,0,0,1)"}},
        {{6, 0, 0}, {"buffer0.3d.SetPosition(6,0,0,1)"}},
        {{8, 0, 0}, {"buffer0.3d.SetPosition(8,0,0,1)"}},
        {{8, 0, 0}, {"buffer0.3d.SetVelocity(0,0,0,1)"}},
        {{8, 0, 0}, {}},
    });
}

// Forcing repeats the position without any movement, but the velocity still goes out only when it
// differs from the last one: 75, then 0, then nothing.
TEST_F(MotionTest, ForcedUpdateAtRestSendsThePositionOnly)
{
    RunSteps({{{3, 0, 0}, {"buffer0.3d.SetPosition(3,0,0,1)", "buffer0.3d.SetVelocity(75,0,0,1)"}}});
    RunSteps({{{3, 0, 0}, {"buffer0.3d.SetPosition(3,0,0,1)", "buffer0.3d.SetVelocity(0,0,0,1)"}},
              {{3, 0, 0}, {"buffer0.3d.SetPosition(3,0,0,1)"}}},
             true);
}

// With scale 0 the velocity is zero although the child moves, and the unforced updates then send
// no position. RunSteps still checks that each position was remembered.
TEST_F(MotionTest, ZeroScaleSendsPositionsOnlyWhenForced)
{
    RunSteps({{{1, 0, 0}, {"buffer0.3d.SetPosition(1,0,0,1)", "buffer0.3d.SetVelocity(25,0,0,1)"}}});
    host.velocityScale->SetValue(0);
    RunSteps({
        {{2, 0, 0}, {"buffer0.3d.SetVelocity(0,0,0,1)"}}, // zero velocity once
        {{3, 0, 0}, {}},
        {{4, 0, 0}, {}},
    });
    RunSteps({{{5, 0, 0}, {"buffer0.3d.SetPosition(5,0,0,1)"}}}, true);
}

// The movement (1,-1,0.5) times 25 times -2 gives (-50,50,-25), while the position itself is not
// scaled.
TEST_F(MotionTest, NegativeScaleGivesAVelocityOppositeToTheMovement)
{
    host.velocityScale->SetValue(-2);
    RunSteps({{{1, -1, 0.5f}, {"buffer0.3d.SetPosition(1,-1,0.5,1)", "buffer0.3d.SetVelocity(-50,50,-25,1)"}}});
}

TEST_F(MotionTest, UnlinkedChildChangesNothingAndARelinkShowsTheJump)
{
    RunSteps({{{1, 0, 0}, {"buffer0.3d.SetPosition(1,0,0,1)", "buffer0.3d.SetVelocity(25,0,0,1)"}}});
    host.Link(channel, 0, nullptr);
    // Moved while unlinked, so this place must leave no trace in the channel.
    motion->SetPosition(9, 9, 9);
    directSound.ClearLog();
    channel->Update3DSettings(true);
    EXPECT_EQ(directSound.Calls(), Texts{});
    EXPECT_EQ(channel->lastPosition[0], 1.0f);
    EXPECT_EQ(channel->lastVelocity[0], 25.0f);

    host.Link(channel, 0, motion);
    // Measured from the remembered x of 1, not from 9: (5 - 1) * 25 = 100, and y and z have not
    // moved.
    RunSteps({{{5, 0, 0}, {"buffer0.3d.SetPosition(5,0,0,1)", "buffer0.3d.SetVelocity(100,0,0,1)"}}});
}

// RunSteps does not fit here, because it compares the remembered position with EXPECT_EQ and NaN
// is not equal to itself.
TEST_F(MotionTest, NotANumberCountsAsMovement)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    motion->SetPosition(nan, 0, 0);
    channel->Update3DSettings(false);
    EXPECT_EQ(directSound.Calls(kMotionCalls),
              (Texts{"buffer0.3d.SetPosition(nan,0,0,1)", "buffer0.3d.SetVelocity(nan,0,0,1)"}));
}

// The last z velocity is 3 * 25 = 75, so the movement is worked out and stored even though a 2D
// sound has no 3D interface to send it to.
TEST_F(SoundChannelTest, TwoDimensionalSoundSendsNoMotionButRemembersIt)
{
    Kel_DX8_SoundFile2* channel = ChannelWithSound(MonoPcm(), 0);
    Orv_FixedMatrix* motion = host.AddFixedMatrix(1, 2, 3);
    host.Link(channel, 0, motion);
    channel->Update3DSettings(true);
    EXPECT_EQ(directSound.Calls(kMotionCalls), Texts{});
    EXPECT_EQ(channel->lastPosition[1], 2.0f);
    EXPECT_EQ(channel->lastVelocity[2], 75.0f);
}

TEST_F(SoundChannelTest, NoUpdateWithoutAChildAScaleSourceOrASound)
{
    struct Row {
        const char* name;
        bool velocityScale;
        bool child;
        bool sound;
    };
    const Row rows[] = {
        {"no child", true, false, true},
        {"no sound", true, true, false},
    };
    // Here the remembered values must stay zero even for a child at (1,2,3), unlike the 2D case,
    // where a sound exists and they are updated.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Kel_DX8_SoundFile2* channel = row.sound ? ChannelWithSound(MonoPcm(), 1) : NewChannel();
        if (row.child) {
            host.Link(channel, 0, host.AddFixedMatrix(1, 2, 3));
        }
        channel->Update3DSettings(true);
        EXPECT_EQ(directSound.Calls(), Texts{});
        EXPECT_EQ(channel->lastPosition[0], 0.0f);
        EXPECT_EQ(channel->lastVelocity[0], 0.0f);
    }
}

// A matrix channel that has no matrix to give (GetMatrix answers null).
class NoMatrix : public Orv_PositionMatrix {
public:
    float* GetMatrix(float*) override
    {
        ++asked;
        return nullptr;
    }
    void PositionAt(double, float position[3]) const override { position[0] = position[1] = position[2] = 0; }
    int asked = 0;
};

TEST_F(SoundChannelTest, MatrixChildWithoutAMatrixCountsAsNoChild)
{
    Kel_DX8_SoundFile2* channel = ChannelWithSound(MonoPcm(), 1);
    NoMatrix empty;
    host.Link(channel, 0, &empty);
    // A marker value: it would turn into 0 if a missing matrix were taken for a position at the
    // origin.
    channel->lastPosition[0] = 4;
    channel->Update3DSettings(true);
    channel->Update3DSettings(false);
    channel->DoEvent(0, 0);
    // Two updates and one DoEvent each ask once, which proves that the child was reached and that
    // its null answer was what stopped the work.
    EXPECT_EQ(empty.asked, 3);
    EXPECT_EQ(directSound.Calls(kMotionCalls), Texts{});
    EXPECT_EQ(channel->lastPosition[0], 4.0f);
    EXPECT_EQ(channel->lastVelocity[0], 0.0f);
    // The child lives in this test body while the host belongs to the fixture and outlives it, so
    // the link is cut before the child is destroyed.
    host.Link(channel, 0, nullptr);
}

TEST(MotionWithoutScaleSource, NoUpdateEverGetsPastTheFirstStep)
{
    scripted::ScriptedDirectSound directSound;
    ModuleHost host;
    ASSERT_TRUE(host.LoadModule()) << host.module.Error();
    host.UseSoundManager(&directSound);
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    host.Link(channel, 0, host.AddFixedMatrix(1, 2, 3));
    const Bytes image = MonoPcm();
    channel->soundData = static_cast<unsigned char*>(std::malloc(image.size()));
    std::memcpy(channel->soundData, image.data(), image.size());
    channel->soundDataSize = static_cast<uint32_t>(image.size());
    channel->Set3D(1);
    // Without this check the empty call list below could simply mean that no sound was built.
    ASSERT_NE(channel->sound, nullptr);
    channel->Update3DSettings(true);
    channel->Update3DSettings(false);
    EXPECT_EQ(directSound.Calls({"SetPosition", "SetVelocity"}), Texts{});
    EXPECT_EQ(channel->lastPosition[0], 0.0f);
}

TEST_F(MotionTest, UpdateAllocatesNothing)
{
    if (!alloc_failure::Available()) {
        GTEST_SKIP() << "allocation hook not linked";
    }
    // Where the hook reaches the module, a Load counts allocations.
    {
        alloc_failure::ArmedScope counting(0);
        channel->Load();
        // A count of zero for a Load means the hook sees nothing of the module, and the real check
        // would then pass without proving anything.
        if (alloc_failure::Count() == 0) {
            GTEST_SKIP() << "the allocation hook does not reach the module file here";
        }
    }
    // Gives the first update a position and a velocity to send; the second has no movement and
    // sends the return to zero, so both run through the sending code.
    motion->SetPosition(1, 2, 3);
    alloc_failure::ArmedScope counting(0); // counts without failing
    channel->Update3DSettings(true);
    channel->Update3DSettings(false);
    EXPECT_EQ(alloc_failure::Count(), 0u);
}
