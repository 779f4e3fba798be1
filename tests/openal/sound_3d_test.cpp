// 3D buffers rendered offline: distance law, mute beyond the maximum
// distance, DirectSound's axes, Doppler and deferred settings.
#include "offline_rig.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/alc.h>
#include <AL/alext.h>
#include <cmath>

namespace {

// Plays looping sines through 3D buffers, renders them offline and judges the settings by measured
// levels and zero crossings. A test makes a source with MakeSource, places it, starts it and
// renders; playback goes on from one render to the next, so a change made in between shows in the
// second. Levels are often compared as a ratio to an earlier render of the same source, which
// cancels the output's own gain. The rig and listener belong to the fixture, which googletest
// builds anew for each test: listener settings carry over between the cases of one test, but not
// between tests.
constexpr uint32_t kRate = 48000;
constexpr uint32_t kSettle = 4096; // past OpenAL's gain ramp
// 0.2 s at 48 kHz, which is 200 whole periods of the 1 kHz sine, so no partial period skews the
// RMS.
constexpr uint32_t kMeasure = 9600;
// OpenAL's default, in units per second. The Doppler cases give velocities as fractions of it, so
// their expected pitches hold only while the device uses the same value.
constexpr float kSpeedOfSound = 343.3f;

class Sound3D : public ::testing::Test {
protected:
    OfflineRig rig{kRate};
    // Initialised from rig, so it must stay declared after it.
    IDirectSound3DListener* listener = rig.Listener();

    // A looping mono 1 kHz sine with its 3D interface.
    struct Spatial {
        ComPtr<IDirectSoundBuffer> buffer;
        ComPtr<IDirectSound3DBuffer> in3D;
    };
    Spatial MakeSource(double frequency = 1000.0)
    {
        // Half a second holds 500 whole periods at 1 kHz, so the loop wraps in phase without a
        // click. Another frequency needs to be a multiple of 2 Hz to do the same.
        const auto samples = Sine16(kRate / 2, kRate, {frequency}, {0.5});
        Spatial made;
        made.buffer = rig.Make(PcmFormat(1, kRate, 16), kFlags3D, samples.data(),
                               static_cast<DWORD>(samples.size() * sizeof(int16_t)));
        void* found = nullptr;
        // EXPECT rather than ASSERT, since googletest's ASSERT macros need a function that returns
        // void. QueryInterface hands over a counted reference, so the pointer is adopted and not
        // counted again.
        EXPECT_EQ(made.buffer->QueryInterface(IID_IDirectSound3DBuffer, &found), DS_OK);
        made.in3D = ComPtr<IDirectSound3DBuffer>::Adopt(static_cast<IDirectSound3DBuffer*>(found));
        return made;
    }

    // Levels of the settled part of a fresh render.
    ChannelLevels RenderLevels()
    {
        const auto out = rig.Render(kSettle + kMeasure);
        return Measure(out, kSettle, kSettle + kMeasure);
    }
    static double Total(const ChannelLevels& levels)
    {
        // Sums the power of both sides, so that the level can be compared wherever the source is
        // panned: 0.3 and 0.4 give 0.5.
        return std::sqrt(levels.rms[0] * levels.rms[0] + levels.rms[1] * levels.rms[1]);
    }
};

// Beyond the minimum distance the gain is minimum / distance, and within it the gain stays at 1.
// With a minimum of 2, a distance of 1 gives 1, 4 gives 2/4 and 20 gives 2/20.
TEST_F(Sound3D, TwiceTheMinimumDistanceIsHalfTheLevel)
{
    auto source = MakeSource();
    ASSERT_EQ(source.in3D->SetMinDistance(2.0f, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(source.in3D->SetPosition(0, 0, 2.0f, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(source.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const double atMinimum = Total(RenderLevels());
    // Guards the ratios below against a reference that is close to silence.
    ASSERT_GT(atMinimum, 0.1);

    struct Case {
        float distance;
        double ratio;
    } const cases[] = {{1.0f, 1.0}, {4.0f, 0.5}, {8.0f, 0.25}, {20.0f, 0.1}};
    for (const Case& c : cases) {
        ASSERT_EQ(source.in3D->SetPosition(0, 0, c.distance, DS3D_IMMEDIATE), DS_OK);
        // Distance gain is exact to float rounding (tolerance 0.5 %).
        EXPECT_NEAR(Total(RenderLevels()) / atMinimum, c.ratio, 0.005 * c.ratio) << c.distance;
    }
}

// The rolloff factor acts as an exponent: at twice the default minimum of 1, a factor of 2 gives
// (1/2)^2 = 0.25. OpenAL's plain inverse distance model would give 1 / (1 + 2 * (2 - 1)) = 1/3 and
// fail here. The reference is taken at the minimum distance, where the rolloff has no effect.
TEST_F(Sound3D, RolloffFactorScalesTheDistanceLaw)
{
    auto source = MakeSource();
    ASSERT_EQ(source.in3D->SetPosition(0, 0, 1.0f, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(source.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const double reference = Total(RenderLevels());
    ASSERT_EQ(listener->SetRolloffFactor(2.0f, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(source.in3D->SetPosition(0, 0, 2.0f, DS3D_IMMEDIATE), DS_OK);
    EXPECT_NEAR(Total(RenderLevels()) / reference, 0.25, 0.002);
}

TEST_F(Sound3D, BeyondTheMaximumDistanceIsSilentWithMute)
{
    auto source = MakeSource();
    ASSERT_EQ(source.in3D->SetMaxDistance(10.0f, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(source.in3D->SetPosition(0, 0, 9.0f, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(source.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_GT(Total(RenderLevels()), 0.01);

    ASSERT_EQ(source.in3D->SetPosition(0, 0, 11.0f, DS3D_IMMEDIATE), DS_OK);
    const ChannelLevels muted = RenderLevels();
    // Exactly zero, not merely faint: the distance law alone would still leave about 1/11 of the
    // level.
    EXPECT_EQ(muted.peak[0], 0.0);
    EXPECT_EQ(muted.peak[1], 0.0);

    // The listener walking up brings it back.
    ASSERT_EQ(listener->SetPosition(0, 0, 5.0f, DS3D_IMMEDIATE), DS_OK);
    // The distance is now 11 - 5 = 6, back within the maximum of 10.
    EXPECT_GT(Total(RenderLevels()), 0.01);
}

// DirectSound is left-handed with +z ahead, while OpenAL by default looks along -z in a
// right-handed system, so a missing sign change would swap the sides. The right-hand side is up x
// front: up +y and front +x give -z, which is why the last case is louder on the right.
TEST_F(Sound3D, DirectSoundAxesPutPositiveXOnTheRight)
{
    struct Case {
        D3DVECTOR position;
        D3DVECTOR front;
        bool louderRight;
    } const cases[] = {
        {{1, 0, 0}, {0, 0, 1}, true},
        {{-1, 0, 0}, {0, 0, 1}, false},
        // Facing -z (turned round), +x is on the left.
        {{1, 0, 0}, {0, 0, -1}, false},
        // Facing +x, a source at +z (the old front) is on the left.
        {{0, 0, 1}, {1, 0, 0}, false},
        {{0, 0, -1}, {1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        auto source = MakeSource();
        ASSERT_EQ(listener->SetOrientation(c.front.x, c.front.y, c.front.z, 0, 1, 0, DS3D_IMMEDIATE), DS_OK);
        ASSERT_EQ(source.in3D->SetPosition(c.position.x, c.position.y, c.position.z, DS3D_IMMEDIATE), DS_OK);
        ASSERT_EQ(source.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        const ChannelLevels levels = RenderLevels();
        // One side must have twice the level of the other, so a slight imbalance does not pass as
        // panning.
        if (c.louderRight) {
            EXPECT_GT(levels.rms[1], 2 * levels.rms[0]) << c.position.x << "," << c.position.z;
        } else {
            EXPECT_GT(levels.rms[0], 2 * levels.rms[1]) << c.position.x << "," << c.position.z;
        }
        // Stopped so that it does not sound in the next case's render.
        source.buffer->Stop();
    }
}

// The expected pitch is c / (c - v) for an approach at v: a tenth of the speed of sound gives 1 /
// 0.9 = 1.11, and moving away at the same speed gives 1 / 1.1 = 0.91.
TEST_F(Sound3D, ApproachingAtATenthOfTheSpeedOfSoundRaisesPitch)
{
    struct Case {
        float velocityZ; // source in front at z = 10, moving along z
        double pitch;
    } const cases[] = {{0.0f, 1.0}, {-kSpeedOfSound / 10, 1.0 / 0.9}, {kSpeedOfSound / 10, 1.0 / 1.1}};
    for (const Case& c : cases) {
        auto source = MakeSource(1000.0);
        ASSERT_EQ(source.in3D->SetPosition(0, 0, 10.0f, DS3D_IMMEDIATE), DS_OK);
        // Velocity only feeds the Doppler shift; it does not move the source, which stays at z =
        // 10 for the whole render.
        ASSERT_EQ(source.in3D->SetVelocity(0, 0, c.velocityZ, DS3D_IMMEDIATE), DS_OK);
        ASSERT_EQ(source.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        const auto out = rig.Render(kSettle + kRate / 4);
        // Crossings over a quarter second: 2 per period; 0.5 % tolerance.
        const double measured = ZeroCrossings(out, 0, kSettle, kSettle + kRate / 4) / 2.0 * 4.0;
        EXPECT_NEAR(measured / 1000.0, c.pitch, 0.005) << c.velocityZ;
        source.buffer->Stop();
    }
}

// Both factors multiply the speed before it is set against the speed of sound. A twentieth of it
// with either factor at 2 therefore shifts like a tenth with both at 1, and a Doppler factor of 0
// removes the shift.
TEST_F(Sound3D, DopplerAndDistanceFactorsScaleTheShift)
{
    struct Case {
        float dopplerFactor;
        float distanceFactor; // metres per unit
        float approachSpeed;  // units per second
        double pitch;
    } const cases[] = {
        {1.0f, 1.0f, kSpeedOfSound / 10, 1.0 / 0.9},
        {0.0f, 1.0f, kSpeedOfSound / 10, 1.0},
        {2.0f, 1.0f, kSpeedOfSound / 20, 1.0 / 0.9},
        {1.0f, 2.0f, kSpeedOfSound / 20, 1.0 / 0.9},
    };
    for (const Case& c : cases) {
        // Each case sets both factors, because the listener keeps those of the case before.
        ASSERT_EQ(listener->SetDopplerFactor(c.dopplerFactor, DS3D_DEFERRED), DS_OK);
        ASSERT_EQ(listener->SetDistanceFactor(c.distanceFactor, DS3D_DEFERRED), DS_OK);
        ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
        auto source = MakeSource(1000.0);
        ASSERT_EQ(source.in3D->SetPosition(0, 0, 10.0f, DS3D_IMMEDIATE), DS_OK);
        ASSERT_EQ(source.in3D->SetVelocity(0, 0, -c.approachSpeed, DS3D_IMMEDIATE), DS_OK);
        ASSERT_EQ(source.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        const auto out = rig.Render(kSettle + kRate / 4);
        const double measured = ZeroCrossings(out, 0, kSettle, kSettle + kRate / 4) / 2.0 * 4.0;
        EXPECT_NEAR(measured / 1000.0, c.pitch, 0.005) << c.dopplerFactor << " " << c.distanceFactor;
        source.buffer->Stop();
    }
}

// The outside volume is in hundredths of a decibel: -2000 is -20 dB, a gain of 0.1. Equal inside
// and outside angles leave no transition zone, so the listener is either fully inside or fully
// outside the cone.
TEST_F(Sound3D, ConeOutsideVolumeAppliesBehindTheSource)
{
    auto source = MakeSource();
    DS3DBUFFER all = {};
    all.dwSize = sizeof(all);
    // SetAllParameters writes the whole structure, so it is filled with the current values first
    // and only the fields under test are changed. DirectSound needs dwSize set before the read.
    ASSERT_EQ(source.in3D->GetAllParameters(&all), DS_OK);
    all.vPosition = {0, 0, 2};
    all.vConeOrientation = {0, 0, -1}; // towards the listener
    all.dwInsideConeAngle = 90;
    all.dwOutsideConeAngle = 90;
    all.lConeOutsideVolume = -2000;
    ASSERT_EQ(source.in3D->SetAllParameters(&all, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(source.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const double facing = Total(RenderLevels());

    ASSERT_EQ(source.in3D->SetConeOrientation(0, 0, 1, DS3D_IMMEDIATE), DS_OK); // away from it
    // Only the cone has turned; the distance is 2 in both renders and cancels out of the ratio.
    EXPECT_NEAR(Total(RenderLevels()) / facing, 0.1, 0.002);
}

TEST_F(Sound3D, DeferredPositionWaitsForTheCommit)
{
    auto source = MakeSource();
    ASSERT_EQ(source.in3D->SetPosition(0, 0, 1.0f, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(source.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const double near = Total(RenderLevels());

    ASSERT_EQ(source.in3D->SetPosition(0, 0, 4.0f, DS3D_DEFERRED), DS_OK);
    ASSERT_EQ(listener->SetRolloffFactor(2.0f, DS3D_DEFERRED), DS_OK);
    D3DVECTOR position = {};
    ASSERT_EQ(source.in3D->GetPosition(&position), DS_OK);
    EXPECT_EQ(position.z, 4.0f); // the getter answers what was set
    // Still the level at distance 1. Had the deferred position reached the voice already, the
    // ratio would be 1/4.
    EXPECT_NEAR(Total(RenderLevels()) / near, 1.0, 0.002);

    ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
    // (1/4)^2 after the commit.
    EXPECT_NEAR(Total(RenderLevels()) / near, 1.0 / 16.0, 0.002);
}

// The commit runs its batch under the thread's own context and gives the
// thread back what it had: none, or the same context it had set itself.
TEST_F(Sound3D, CommitLeavesTheThreadsOwnContextAsItWas)
{
    auto source = MakeSource();
    ASSERT_EQ(source.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(source.in3D->SetPosition(0, 0, 1.0f, DS3D_DEFERRED), DS_OK);
    // The starting condition for the first half: this thread has no context of its own, so the
    // commit has to leave none behind.
    ASSERT_EQ(alcGetThreadContext(), nullptr);
    ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
    EXPECT_EQ(alcGetThreadContext(), nullptr);
    // With no thread context set, this returns the process-wide current one. The second half sets
    // the same context as the thread's own, the case where a commit could wrongly clear it.
    ALCcontext* const ours = alcGetCurrentContext();
    ASSERT_NE(ours, nullptr);
    const double near = Total(RenderLevels());

    ASSERT_TRUE(alcSetThreadContext(ours));
    ASSERT_EQ(source.in3D->SetPosition(0, 0, 4.0f, DS3D_DEFERRED), DS_OK);
    ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
    EXPECT_EQ(alcGetThreadContext(), ours);
    EXPECT_EQ(alcGetCurrentContext(), ours);
    // The thread's context is not part of the fixture and would outlive it, so it is cleared
    // before the rig goes away.
    alcSetThreadContext(nullptr);
    EXPECT_NEAR(Total(RenderLevels()) / near, 0.25, 0.002); // four times as far
}

// A deferred move is the latest setting for everything that follows it: the
// getters, a whole-parameter read and a mode change applied at the commit,
// which puts the voice again where it was last given.
TEST_F(Sound3D, DeferredMovesAreTheLatestForWhatFollows)
{
    auto source = MakeSource();
    ASSERT_EQ(source.in3D->SetPosition(0, 0, 1.0f, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(source.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const double near = Total(RenderLevels());

    ASSERT_EQ(source.in3D->SetPosition(0, 0, 4.0f, DS3D_DEFERRED), DS_OK);
    ASSERT_EQ(source.in3D->SetVelocity(0, 0, 2.0f, DS3D_DEFERRED), DS_OK);
    DS3DBUFFER all = {};
    all.dwSize = sizeof(all);
    ASSERT_EQ(source.in3D->GetAllParameters(&all), DS_OK);
    EXPECT_EQ(all.vPosition.z, 4.0f);
    EXPECT_EQ(all.vVelocity.z, 2.0f);
    D3DVECTOR velocity = {};
    ASSERT_EQ(source.in3D->GetVelocity(&velocity), DS_OK);
    EXPECT_EQ(velocity.z, 2.0f);

    // The listener sits at the origin, so head-relative places it alike.
    ASSERT_EQ(source.in3D->SetMode(DS3DMODE_HEADRELATIVE, DS3D_DEFERRED), DS_OK);
    ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
    // Had the mode change put the voice back at the last immediate position, z = 1, the ratio
    // would be 1.
    EXPECT_NEAR(Total(RenderLevels()) / near, 1.0 / 4.0, 0.002);

    // Deferred, then at once: the immediate one wins and nothing waits.
    ASSERT_EQ(source.in3D->SetPosition(0, 0, 8.0f, DS3D_DEFERRED), DS_OK);
    ASSERT_EQ(source.in3D->SetPosition(0, 0, 2.0f, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
    // A distance of 2 gives 1/2. If the deferred 8 had still been waiting, the commit would have
    // brought the level down to 1/8.
    EXPECT_NEAR(Total(RenderLevels()) / near, 1.0 / 2.0, 0.002);
    D3DVECTOR position = {};
    ASSERT_EQ(source.in3D->GetPosition(&position), DS_OK);
    EXPECT_EQ(position.z, 2.0f);
}

TEST_F(Sound3D, HeadRelativeAndDisabledModesIgnoreTheListener)
{
    auto source = MakeSource();
    ASSERT_EQ(listener->SetPosition(100, 0, 0, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(source.in3D->SetMode(DS3DMODE_HEADRELATIVE, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(source.in3D->SetPosition(1, 0, 0, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(source.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const ChannelLevels relative = RenderLevels();
    // Taken as a world position, x = 1 would lie 99 units to the left of the listener at x = 100.
    // Louder on the right shows that it is taken relative to the head.
    EXPECT_GT(relative.rms[1], 2 * relative.rms[0]);

    ASSERT_EQ(source.in3D->SetMode(DS3DMODE_DISABLE, DS3D_IMMEDIATE), DS_OK);
    const ChannelLevels centred = RenderLevels();
    // Disabled, the source is neither panned nor attenuated, although its position is still one
    // unit to the right.
    EXPECT_NEAR(centred.rms[0], centred.rms[1], 1e-4);
    EXPECT_GT(centred.rms[0], 0.1);
}

TEST_F(Sound3D, SettersRefuseBadValuesAndKeepTheOldOnes)
{
    auto source = MakeSource();
    // NaN compares false with everything, so a check that only rejects values below or above a
    // limit would let it through.
    const float nan = std::nanf("");
    EXPECT_EQ(source.in3D->SetPosition(nan, 0, 0, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    // 7 is neither DS3D_IMMEDIATE nor DS3D_DEFERRED; the position itself is valid.
    EXPECT_EQ(source.in3D->SetPosition(0, 0, 0, 7), DSERR_INVALIDPARAM);
    EXPECT_EQ(source.in3D->SetMinDistance(0.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(source.in3D->SetMaxDistance(-1.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(source.in3D->SetMode(3, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    // DirectSound's rolloff range ends at 10, so 11 is just outside it.
    EXPECT_EQ(listener->SetRolloffFactor(11.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(listener->SetDopplerFactor(-1.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(listener->SetDistanceFactor(0.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    // A front vector of zero length gives no direction to face.
    EXPECT_EQ(listener->SetOrientation(0, 0, 0, 0, 1, 0, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);

    DS3DBUFFER all = {};
    all.dwSize = sizeof(all);
    // Nothing valid was set before, so each value read back must still be its default.
    ASSERT_EQ(source.in3D->GetAllParameters(&all), DS_OK);
    EXPECT_EQ(all.flMinDistance, DS3D_DEFAULTMINDISTANCE);
    EXPECT_EQ(all.flMaxDistance, DS3D_DEFAULTMAXDISTANCE);
    EXPECT_EQ(all.dwMode, DS3DMODE_NORMAL);
    EXPECT_EQ(all.vPosition.x, 0.0f);
    DS3DLISTENER listenerParams = {};
    listenerParams.dwSize = sizeof(listenerParams);
    ASSERT_EQ(listener->GetAllParameters(&listenerParams), DS_OK);
    EXPECT_EQ(listenerParams.flRolloffFactor, DS3D_DEFAULTROLLOFFFACTOR);
    EXPECT_EQ(listenerParams.vOrientFront.z, 1.0f);
}

} // namespace
