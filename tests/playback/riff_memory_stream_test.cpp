// The RIFF memory stream: chunk walk, bounds and the read window.
#include "platform/system/riff_memory_stream.h"
#include "tests/support/wave_image.h"

#include <gtest/gtest.h>

namespace {

constexpr DWORD kData = MakeFourCC('d', 'a', 't', 'a');
constexpr DWORD kWave = MakeFourCC('W', 'A', 'V', 'E');

// Keeps its own copy of the image, because the stream reads straight from the block it was opened
// on. The constructor parameter shadows the member, so this->image is needed: without it the
// stream would point at the caller's bytes, often a temporary that is gone after the statement.
struct Opened {
    explicit Opened(const Bytes& image) : image(image) { EXPECT_TRUE(stream.Open(this->image.data(), Size())); }
    DWORD Size() const { return static_cast<DWORD>(image.size()); }
    Bytes image;
    RiffMemoryStream stream;
    RiffChunkInfo riff;
};

// The id goes in as the search key and the chunk comes back filled in. The search is bounded by
// opened.riff, so the RIFF must have been descended into first.
bool Find(Opened& opened, DWORD id, RiffChunkInfo& chunk)
{
    chunk = RiffChunkInfo{};
    chunk.ckid = id;
    return opened.stream.FindChunk(chunk, &opened.riff);
}

TEST(RiffMemoryStream, DescendsIntoRiffAndWalksOddChunksWithPadBytes)
{
    Opened opened(WaveImage().chunk("LIST", {1, 2, 3}).chunk("odd ", {9}).data({4, 5, 6, 7}).bytes());
    ASSERT_TRUE(opened.stream.Descend(opened.riff, nullptr));
    EXPECT_EQ(opened.riff.ckid, FOURCC_RIFF);
    EXPECT_EQ(opened.riff.fccType, kWave);
    // The form type counts as the RIFF's first four data bytes, so the data offset is 8 while
    // reading goes on at 12.
    EXPECT_EQ(opened.riff.dwDataOffset, 8u);
    EXPECT_EQ(opened.stream.Position(), 12u);

    RiffChunkInfo data;
    ASSERT_TRUE(Find(opened, kData, data));
    EXPECT_EQ(data.cksize, 4u);
    // RIFF header 12, LIST 8 + 3 + 1 pad, odd 8 + 1 + 1 pad, then the data header's 8: 42.
    EXPECT_EQ(data.dwDataOffset, 12u + 12 + 10 + 8);
    BYTE samples[8] = {};
    EXPECT_EQ(opened.stream.Read(samples, 8), 4u); // stops at the image's end
    EXPECT_EQ(samples[0], 4);
    EXPECT_EQ(samples[3], 7);
}

TEST(RiffMemoryStream, SearchesStopAtTheRiffCountAndAtTheImageEnd)
{
    struct Case {
        const char* name;
        Bytes image;
        bool found;
    };
    WaveImage fmtThenData = WaveImage().fmt(1, 1, 8000, 8).data({1, 2});
    // The fmt chunk takes bytes 12 to 36 and the data header 36 to 44. The short count ends the
    // RIFF at 8 + 32 = 40, inside that header. In 32 bits the huge junk count would give 20 +
    // 0xFFFFFFFF + 1 pad = 20, exactly where the real data header lies, so a wrapped sum would
    // find it.
    const Case cases[] = {
        {"whole image", fmtThenData.bytes(), true},
        // RIFF count ends inside the data header: the chunk is outside the RIFF.
        {"riff count short", WaveImage(fmtThenData).riffCount(4 + 24 + 4).bytes(), false},
        {"riff count huge", WaveImage(fmtThenData).riffCount(0xFFFFFFFFu).bytes(), true},
        {"image cut inside the data header", WaveImage(fmtThenData).truncate(12 + 24 + 6).bytes(), false},
        // A count of 0xFFFFFFFF must not wrap the next header's offset round to the start.
        {"huge skip count", WaveImage().chunk("junk", {}).declare(0xFFFFFFFFu).data({1}).bytes(), false},
        {"skip count to just past the end", WaveImage().chunk("junk", {1, 2}).declare(0xFFFFFFF0u).data({1}).bytes(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened opened(c.image);
        ASSERT_TRUE(opened.stream.Descend(opened.riff, nullptr));
        RiffChunkInfo data;
        EXPECT_EQ(Find(opened, kData, data), c.found);
        if (!c.found) {
            EXPECT_EQ(opened.stream.Position(), 12u); // a failed search changes nothing
        }
    }
}

TEST(RiffMemoryStream, AscendPassesPadByteAndRefusesAnEndPastTheImage)
{
    Opened opened(WaveImage().chunk("odd ", {1, 2, 3}).data({7}).bytes());
    ASSERT_TRUE(opened.stream.Descend(opened.riff, nullptr));
    RiffChunkInfo odd;
    ASSERT_TRUE(opened.stream.Descend(odd, &opened.riff));
    ASSERT_TRUE(opened.stream.Ascend(odd));
    EXPECT_EQ(opened.stream.Position(), 12u + 8 + 4);

    RiffChunkInfo tooLong = odd;
    tooLong.cksize = 0xFFFFFFFFu;
    // In 32 bits 20 + 0xFFFFFFFF wraps to 19, which would pass for a place inside the image.
    EXPECT_FALSE(opened.stream.Ascend(tooLong));
    EXPECT_FALSE(opened.stream.Seek(opened.Size() + 1));
    // The end itself is a valid position, where reads give 0 bytes.
    EXPECT_TRUE(opened.stream.Seek(opened.Size()));
    BYTE byte = 0;
    EXPECT_EQ(opened.stream.Read(&byte, 1), 0u);
}

TEST(RiffMemoryStream, WindowPointsIntoTheCallersBlock)
{
    Opened opened(WaveImage().data(PatternBytes(10)).bytes());
    // Byte 20 is the first sample, after the 12-byte RIFF header and the 8-byte data header.
    ASSERT_TRUE(opened.stream.Seek(20));
    RiffReadWindow window;
    ASSERT_TRUE(opened.stream.GetWindow(window));
    EXPECT_EQ(window.next, opened.image.data() + 20);
    EXPECT_EQ(window.endRead, opened.image.data() + opened.image.size());
    window.next += 4;
    // Moving window.next alone leaves the stream where it was; SetWindow carries the position
    // back.
    ASSERT_TRUE(opened.stream.SetWindow(window));
    EXPECT_EQ(opened.stream.Position(), 24u);

    window.next = window.endRead;
    // Advance succeeds even at the end, so a reader has to compare next with endRead to know it is
    // done.
    ASSERT_TRUE(opened.stream.Advance(window));
    EXPECT_EQ(window.next, window.endRead); // nothing after the end
    BYTE elsewhere = 0;
    window.next = &elsewhere;
    EXPECT_FALSE(opened.stream.SetWindow(window));
}

TEST(RiffMemoryStream, NullBlockDoesNotOpen)
{
    RiffMemoryStream stream;
    EXPECT_FALSE(stream.Open(nullptr, 100));
    RiffChunkInfo chunk;
    EXPECT_FALSE(stream.Descend(chunk, nullptr));
    RiffReadWindow window;
    EXPECT_FALSE(stream.GetWindow(window));
}

} // namespace
