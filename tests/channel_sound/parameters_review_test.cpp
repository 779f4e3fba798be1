// The play cursor for fractions outside 0 to 1: the truncated byte offset is
// passed as its low 32 bits, so a negative fraction asks for a cursor far
// beyond the buffer, which DirectSound refuses, instead of a rewind.

#include "tests/channel_sound/channel_sound_fixture.h"

#include <cstdint>

TEST_F(SoundChannelTest, NegativeCursorFractionPassesTheLow32BitsAndIsRefused)
{
    const Bytes image = MonoPcm(44100, 400);
    Kel_DX8_SoundFile2* channel = ChannelWithSound(image);
    const int64_t size = static_cast<int64_t>(image.size());
    channel->SetCurrentPosition(0.25f);
    const DWORD before = directSound.Buffer(0).position;
    ASSERT_NE(before, 0u);

    struct Row {
        float fraction;
        int64_t offset; // the truncated offset, before its low 32 bits are taken
    };
    const Row rows[] = {
        {-0.5f, -size / 2}, {-1.0f, -size}, {-0.3f, -(size * 3) / 10}, // -133.2 truncates toward zero
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fraction);
        directSound.ClearLog();
        channel->SetCurrentPosition(row.fraction);
        const uint32_t low32 = static_cast<uint32_t>(row.offset);
        EXPECT_EQ(directSound.Calls({"SetCurrentPosition"}),
                  Texts{"buffer0.SetCurrentPosition(" + std::to_string(low32) + ")"});
        EXPECT_EQ(directSound.Log().back().result, DSERR_INVALIDPARAM);
        EXPECT_EQ(directSound.Buffer(0).position, before);
    }

    // A fraction just below 0 that truncates to 0 is the start.
    directSound.ClearLog();
    channel->SetCurrentPosition(-0.001f);
    EXPECT_EQ(directSound.Calls({"SetCurrentPosition"}), Texts{"buffer0.SetCurrentPosition(0)"});
}
