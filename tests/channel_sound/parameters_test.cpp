// Settings of the Sound File channel and the DirectSound values they send.

#include "tests/channel_sound/channel_sound_fixture.h"
#include "tests/support/worked_values.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

// NaN is unequal even to itself, so the tests below look for it with isnan instead of comparing.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Builds the log a setter should leave: no entry when nothing is sent, otherwise one line, so -522
// for SetVolume becomes "buffer0.SetVolume(-522)". It names buffer0, the first buffer a test
// makes; other buffers need the prefix changed.
Texts Expected(const std::string& call, const std::optional<long long>& sent)
{
    if (!sent) {
        return {};
    }
    return {"buffer0." + call + "(" + std::to_string(*sent) + ")"};
}

// Values beyond the scales: the nearest end of DirectSound's range; NaN
// sends nothing.
const WorkedValue kOutOfRangeVolumes[] = {{kNaN, std::nullopt},   {-5, -10000},     {-kInfinity, -10000},
                                          {0.000000001f, -10000}, {1e-38f, -10000}, {1e-45f, -10000},
                                          {100.0001f, 0},         {200, 0},         {kInfinity, 0}};
const WorkedValue kOutOfRangePans[] = {{kNaN, std::nullopt}, {150, 10000},       {100.0001f, 10000},  {-20, -10000},
                                       {-0.0001f, -10000},   {kInfinity, 10000}, {-kInfinity, -10000}};

} // namespace

TEST_F(SoundChannelTest, VolumeSendsTheWorkedValues)
{
    Kel_DX8_SoundFile2* channel = ChannelWithSound(MonoPcm());
    for (const WorkedValue& row : kWorkedVolumes) {
        SCOPED_TRACE(row.given);
        // Emptied for each row, so the comparison sees this setter call alone and a repeated or
        // additional call fails the row.
        directSound.ClearLog();
        channel->SetVolume(row.given);
        EXPECT_EQ(SettingCalls(), Expected("SetVolume", row.sent));
        // -0.0f equals 0.0f in a comparison, so the sign bit is compared separately to show that
        // the stored value is exactly the one given.
        EXPECT_EQ(std::signbit(channel->GetVolume()), std::signbit(row.given));
        EXPECT_EQ(channel->GetVolume(), row.given);
    }
}

TEST_F(SoundChannelTest, PanSendsTheWorkedValues)
{
    Kel_DX8_SoundFile2* channel = ChannelWithSound(MonoPcm());
    for (const WorkedValue& row : kWorkedPans) {
        SCOPED_TRACE(row.given);
        directSound.ClearLog();
        channel->SetPan(row.given);
        EXPECT_EQ(SettingCalls(), Expected("SetPan", row.sent));
        EXPECT_EQ(channel->GetPan(), row.given);
    }
}

TEST_F(SoundChannelTest, OutOfRangeVolumesAndPansSendTheNearestEndAndNaNSendsNothing)
{
    Kel_DX8_SoundFile2* channel = ChannelWithSound(MonoPcm());
    for (const WorkedValue& row : kOutOfRangeVolumes) {
        SCOPED_TRACE(row.given);
        directSound.ClearLog();
        channel->SetVolume(row.given);
        EXPECT_EQ(SettingCalls(), Expected("SetVolume", row.sent));
        // The getter answers the value as given, not the clamped one. NaN is stored as well, even
        // though it sends nothing to the buffer.
        EXPECT_TRUE(std::isnan(row.given) ? std::isnan(channel->GetVolume()) : channel->GetVolume() == row.given);
    }
    for (const WorkedValue& row : kOutOfRangePans) {
        SCOPED_TRACE(row.given);
        directSound.ClearLog();
        channel->SetPan(row.given);
        EXPECT_EQ(SettingCalls(), Expected("SetPan", row.sent));
        EXPECT_TRUE(std::isnan(row.given) ? std::isnan(channel->GetPan()) : channel->GetPan() == row.given);
    }
    // Each one reached the buffer: the last volume was full level.
    EXPECT_EQ(directSound.Buffer(0).volume, DSBVOLUME_MAX);
    // The buffer stands at full level here, so a move to the minimum can only come from this call.
    // The channel still reports -0.5.
    channel->SetVolume(-0.5f);
    EXPECT_EQ(directSound.Buffer(0).volume, DSBVOLUME_MIN);
    EXPECT_EQ(channel->GetVolume(), -0.5f);
}

// Both channels share one DirectSound double, which numbers buffers in order of creation: buffer0
// belongs to the 44100 Hz channel and buffer1 to the 11025 Hz one. Swapping the two creations
// would break the expected texts.
TEST_F(SoundChannelTest, SpeedSendsTheWorkedValuesAt44100And11025)
{
    Kel_DX8_SoundFile2* fast = ChannelWithSound(MonoPcm(44100));
    Kel_DX8_SoundFile2* slow = ChannelWithSound(MonoPcm(11025));
    ASSERT_EQ(fast->baseFrequency, 44100u);
    ASSERT_EQ(slow->baseFrequency, 11025u);
    for (const WorkedSpeed& row : kWorkedSpeeds) {
        SCOPED_TRACE(row.given);
        directSound.ClearLog();
        fast->SetSpeed(row.given);
        EXPECT_EQ(SettingCalls(), Expected("SetFrequency", row.at44100));
        directSound.ClearLog();
        slow->SetSpeed(row.given);
        Texts expected = Expected("SetFrequency", row.at11025);
        // A row that sends nothing has an empty list, which has no first entry to rename.
        if (!expected.empty()) {
            // Overwrites the seven characters of "buffer0", leaving the call and its value as they
            // are.
            expected[0].replace(0, 7, "buffer1");
        }
        EXPECT_EQ(SettingCalls(), expected);
        EXPECT_TRUE(std::isnan(row.given) ? std::isnan(fast->GetSpeed()) : fast->GetSpeed() == row.given);
    }
}

TEST_F(SoundChannelTest, SpeedAtOrBelowOneHundredHertzSendsTheLowestFrequency)
{
    struct Row {
        uint32_t rate;
        DWORD sent;
    };
    // Speed 50 halves the rate. 199 gives 99.5, which is below DirectSound's minimum and goes out
    // as 100; 201 gives 100.5 and 203 gives 101.5, and both lose their fraction, to 100 and 101.
    const Row rows[] = {{199, 100}, {200, 100}, {201, 100}, {203, 101}};
    // Each pass makes one more buffer on the same double, so the row's index is also the buffer's
    // number.
    for (size_t index = 0; index < std::size(rows); ++index) {
        SCOPED_TRACE(rows[index].rate);
        Kel_DX8_SoundFile2* channel = ChannelWithSound(MonoPcm(rows[index].rate));
        ASSERT_EQ(channel->baseFrequency, rows[index].rate);
        channel->SetSpeed(50);
        EXPECT_EQ(SettingCalls(), (Texts{"buffer" + std::to_string(index) + ".SetFrequency(" +
                                         std::to_string(rows[index].sent) + ")"}));
    }
}

TEST_F(SoundChannelTest, SettersWithoutASoundOnlyStoreAndLoadAppliesWhatWasStored)
{
    Kel_DX8_SoundFile2* channel = NewChannel();
    channel->SetVolume(30);
    channel->SetPan(75);
    channel->SetSpeed(50);
    channel->SetMinDist(2.5f);
    channel->SetMaxDist(40);
    channel->SetCurrentPosition(0.5f);
    // Without a sound there is no buffer to call, so the log has to be empty whatever was set.
    EXPECT_EQ(directSound.Calls(), Texts{});
    EXPECT_EQ(channel->GetVolume(), 30.0f);
    EXPECT_EQ(channel->GetPan(), 75.0f);
    EXPECT_EQ(channel->GetSpeed(), 50.0f);
    EXPECT_EQ(channel->GetMinDist(), 2.5f);
    EXPECT_EQ(channel->GetMaxDist(), 40.0f);

    GiveImage(channel, MonoPcm(44100));
    channel->Load();
    // The base frequency is read first because the speed is applied to it: 50 percent of 44100 is
    // 22050. Volume 30 gives -522, which agrees with 1000 * log10(0.3) = -522.9 cut toward zero.
    // The distances do not appear since the sound is 2D, and the stored position is not among the
    // calls SettingCalls filters for.
    EXPECT_EQ(SettingCalls(), (Texts{"buffer0.GetFrequency()", "buffer0.SetVolume(-522)", "buffer0.SetPan(301)",
                                     "buffer0.SetFrequency(22050)"}));
    EXPECT_EQ(directSound.Buffer(0).volume, -522);
}

TEST_F(SoundChannelTest, DistancesAreSentInThreeDimensionalModeOnly)
{
    Kel_DX8_SoundFile2* channel = ChannelWithSound(MonoPcm(), 1);
    // Reaching the 3D interface takes a reference, so the count before and after shows whether the
    // setters gave theirs back.
    const ULONG references = directSound.LiveReferences();
    channel->SetMinDist(2);
    EXPECT_EQ(SettingCalls(), Texts{"buffer0.3d.SetMinDistance(2,1)"});
    // A new minimum does not send the maximum again: the buffer keeps the 100 it got from Load.
    EXPECT_EQ(directSound.Buffer(0).buffer3D->params.flMaxDistance, 100.0f);
    directSound.ClearLog();
    channel->SetMaxDist(100);
    // A setting of 100 is sent as 200 while the minimum is 2, which fits a maximum counted in
    // multiples of the minimum. With the minimum of 1 in the test below, 100 goes out as 100.
    EXPECT_EQ(SettingCalls(), Texts{"buffer0.3d.SetMaxDistance(200,1)"});
    EXPECT_EQ(directSound.LiveReferences(), references); // the interfaces were released

    // A 2D sound has no 3D interface: the values are only stored.
    Kel_DX8_SoundFile2* flat = ChannelWithSound(MonoPcm(), 0);
    flat->SetMinDist(3);
    flat->SetMaxDist(4);
    EXPECT_EQ(SettingCalls(), Texts{});
    EXPECT_EQ(flat->GetMinDist(), 3.0f);
    EXPECT_EQ(flat->GetMaxDist(), 4.0f);
}

// Building and the distance setters treat the mode differently: -1 is enough for a 3D buffer with
// its distances sent once, yet later changes are stored without a call, unlike in mode 1.
TEST_F(SoundChannelTest, NegativeModeBuildsThreeDimensionalButDistanceSettersOnlyStore)
{
    Kel_DX8_SoundFile2* channel = NewChannel();
    GiveImage(channel, MonoPcm());
    channel->Set3D(-1);
    EXPECT_EQ(directSound.descriptions.back().dwFlags, 0x280B0u);
    EXPECT_EQ(directSound.Calls({"SetMinDistance", "SetMaxDistance"}),
              (Texts{"buffer0.3d.SetMinDistance(1,1)", "buffer0.3d.SetMaxDistance(100,1)"}));
    // Drops the calls of the build, so that the empty log below speaks for the two setters alone.
    directSound.ClearLog();
    channel->SetMinDist(5);
    channel->SetMaxDist(7);
    EXPECT_EQ(directSound.Calls(), Texts{});
    EXPECT_EQ(channel->GetMinDist(), 5.0f);
    EXPECT_EQ(channel->GetMaxDist(), 7.0f);
    EXPECT_EQ(channel->Get3D(), -1);
}

TEST_F(SoundChannelTest, Set3DWithTheCurrentModeRebuildsAndStopsAPlayingSound)
{
    Kel_DX8_SoundFile2* channel = ChannelWithSound(MonoPcm());
    // Played directly on the double, without the channel, so there is a running sound for the
    // rebuild to stop.
    directSound.Buffer(0).Play(0, 0, 0);
    directSound.ClearLog();
    channel->Set3D(0);
    EXPECT_EQ(directSound.CallsWithoutReferences().at(0), "buffer0.Stop()");
    // The double keeps its record of a released buffer, so index 0 can still be asked for its
    // count, and the rebuilt sound is index 1.
    EXPECT_EQ(directSound.Buffer(0).references, 0u); // the old sound is gone
    ASSERT_EQ(directSound.BufferCount(), 2u);
    EXPECT_FALSE(directSound.Buffer(1).playing);
    EXPECT_EQ(directSound.Buffer(1).position, 0u);
    EXPECT_EQ(channel->Get3D(), 0);
    ASSERT_NE(channel->sound, nullptr);

    // Mode 2 keeps the same creation flags and differs in the 3D algorithm it asks for.
    channel->Set3D(2);
    EXPECT_EQ(directSound.descriptions.back().dwFlags, 0x280B0u);
    EXPECT_TRUE(directSound.descriptions.back().guid3DAlgorithm == DS3DALG_HRTF_LIGHT);
}

TEST_F(SoundChannelTest, PanOnAThreeDimensionalSoundIsRefusedButStored)
{
    Kel_DX8_SoundFile2* channel = ChannelWithSound(MonoPcm(), 1);
    channel->SetPan(25);
    // 25 mirrors the 75 that sends 301 elsewhere. The call does go out, but the buffer was made
    // without pan control, so it is refused and its pan stays at the centre.
    EXPECT_EQ(SettingCalls(), Texts{"buffer0.SetPan(-301)"});
    EXPECT_EQ(directSound.Log().back().result, DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(directSound.Buffer(0).pan, DSBPAN_CENTER);
    EXPECT_EQ(channel->GetPan(), 25.0f);
}

TEST_F(SoundChannelTest, CurrentPositionIsAFractionOfTheWholeImage)
{
    const Bytes image = MonoPcm(44100, 400);
    Kel_DX8_SoundFile2* channel = ChannelWithSound(image);
    // The fraction is taken of the image with its headers, not of the samples: 400 sample bytes
    // make an image of 444, so 0.5 asks for byte 222 and 1 for byte 444, beyond the sound data.
    const uint32_t size = static_cast<uint32_t>(image.size());
    struct Row {
        float fraction;
        std::optional<long long> sent;
    };
    const Row rows[] = {
        {0, 0},
        {0.5f, size / 2},
        {1, size}, // beyond the samples: refused
        {kNaN, std::nullopt},
        {-0.5f, 4294967296LL - size / 2}, // its low 32 bits: beyond the end
        {1e30f, 4294967295LL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fraction);
        directSound.ClearLog();
        channel->SetCurrentPosition(row.fraction);
        EXPECT_EQ(directSound.Calls({"SetCurrentPosition"}), Expected("SetCurrentPosition", row.sent));
    }
    directSound.ClearLog();
    // The loop compares the calls that were sent; the answer to an offset past the end is checked
    // here.
    channel->SetCurrentPosition(1);
    EXPECT_EQ(directSound.Log().back().result, DSERR_INVALIDPARAM);
}
