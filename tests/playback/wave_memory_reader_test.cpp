// The WAVE memory reader on built images and on files made by sox.
#include "playback/wave_memory_reader.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/wave_image.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <stdlib.h>

namespace {

constexpr WORD kFloat = WAVE_FORMAT_IEEE_FLOAT;

// Keeps a copy of the image next to the reader that opened it, so a temporary can be passed in.
// The image is declared before the reader and is therefore destroyed after it.
struct Opened {
    explicit Opened(const Bytes& bytes) : image(bytes)
    {
        // The result is only stored, since several tests open images that must fail.
        result = reader.OpenInMemory(image.data(), static_cast<DWORD>(image.size()));
    }
    Bytes image;
    WaveMemoryReader reader;
    HRESULT result;
};

// The format record's bytes: 18 + cbSize.
Bytes FormatBytes(const WAVEFORMATEX* format)
{
    // The pointer must not be null, and cbSize must match what was allocated: a record with cbSize
    // 22 is read as 18 + 22 = 40 bytes.
    const BYTE* bytes = reinterpret_cast<const BYTE*>(format);
    return Bytes(bytes, bytes + sizeof(WAVEFORMATEX) + format->cbSize);
}

Bytes ReadAll(WaveMemoryReader& reader, DWORD count, HRESULT* result = nullptr)
{
    // The 0xEE filling stands in the bytes that ReadData does not write, and the cut to the
    // reported count below removes it.
    Bytes out(count, 0xEE);
    // Starts as a large number so that a count left unwritten gives 65535 bytes and fails the
    // comparison, instead of looking like an empty read.
    DWORD read = 0xFFFF;
    HRESULT hr = reader.ReadData(out.data(), count, &read);
    if (result) {
        *result = hr;
    }
    out.resize(read);
    return out;
}

TEST(WaveMemoryReader, AcceptsAndRejectsImageShapes)
{
    Bytes samples = PatternBytes(600);
    Bytes extra22 = PatternBytes(22, 0x40);
    struct Case {
        const char* name;
        Bytes image;
        HRESULT result;
        // Whether a format record is kept, which is not the same as success: with a valid fmt but
        // no data chunk the open fails and the record stays.
        bool hasFormat;
        WORD tag;
        WORD cbSize;
        // The size the reader reports, limited to the bytes present: 600 samples declared as 5000
        // still give 600.
        DWORD dataSize;
        Bytes extraBytes; // expected after cbSize in the record
    };
    // The sizes used below follow from the layout. A 12-byte RIFF header, an 8-byte chunk header
    // and 30 bytes cut a 40-byte fmt body short. A RIFF count of 4 + 24 covers the form type and a
    // whole 16-byte PCM fmt chunk, so the data chunk lies outside. For PCM the recorded cbSize is
    // 0 whatever the chunk carries.
    const Case cases[] = {
        {"plain PCM", WaveImage().fmt(1, 1, 22050, 8).data(samples).bytes(), S_OK, true, 1, 0, 600, {}},
        {"not RIFF", WaveImage().riffId("RIFX").fmt(1, 1, 22050, 8).data(samples).bytes(), E_FAIL, false, 0, 0, 0, {}},
        {"not WAVE", WaveImage().form("AVI ").fmt(1, 1, 22050, 8).data(samples).bytes(), E_FAIL, false, 0, 0, 0, {}},
        {"odd LIST before fmt",
         WaveImage().chunk("LIST", PatternBytes(7)).fmt(1, 2, 44100, 16).data(samples).bytes(),
         S_OK,
         true,
         1,
         0,
         600,
         {}},
        {"fmt of 14 bytes",
         WaveImage().fmt(1, 1, 22050, 8).resize(14).data(samples).bytes(),
         E_FAIL,
         false,
         0,
         0,
         0,
         {}},
        {"PCM fmt of 18 with cbSize 5",
         WaveImage().fmt(1, 1, 22050, 8).extra(PatternBytes(5)).resize(18).data(samples).bytes(),
         S_OK,
         true,
         1,
         0,
         600,
         {}},
        {"PCM fmt of 40",
         WaveImage().fmt(1, 1, 22050, 8).extra(extra22).data(samples).bytes(),
         S_OK,
         true,
         1,
         0,
         600,
         {}},
        {"float fmt of 18, extra 0",
         WaveImage().fmt(kFloat, 1, 48000, 32).data(samples).bytes(),
         S_OK,
         true,
         kFloat,
         0,
         600,
         {}},
        {"non-PCM with 22 extra bytes", WaveImage().fmt(0xFFFE, 1, 48000, 24).extra(extra22).data(samples).bytes(),
         S_OK, true, 0xFFFE, 22, 600, extra22},
        // The extra size is taken from the first two bytes of the next chunk's id: "da".
        {"non-PCM fmt of 16",
         WaveImage().fmt(kFloat, 1, 48000, 32).resize(16).data(samples).bytes(),
         E_FAIL,
         false,
         0,
         0,
         0,
         {}},
        {"extra bytes past the image",
         WaveImage().fmt(kFloat, 1, 48000, 32).extra(extra22).truncate(12 + 8 + 30).bytes(),
         E_FAIL,
         false,
         0,
         0,
         0,
         {}},
        {"data before fmt",
         WaveImage().data(samples).chunk("LIST", {1}).fmt(1, 1, 8000, 8).bytes(),
         S_OK,
         true,
         1,
         0,
         600,
         {}},
        {"no data", WaveImage().fmt(1, 1, 8000, 8).chunk("LIST", {1, 2}).bytes(), E_FAIL, true, 1, 0, 0, {}},
        {"empty data", WaveImage().fmt(1, 1, 8000, 8).data({}).bytes(), S_OK, true, 1, 0, 0, {}},
        {"data past the image",
         WaveImage().fmt(1, 1, 8000, 8).data(samples).declare(5000).bytes(),
         S_OK,
         true,
         1,
         0,
         600,
         {}},
        {"huge data declared in a tiny image",
         WaveImage().fmt(1, 1, 22050, 16).data(PatternBytes(1000)).declare(268435440).bytes(),
         S_OK,
         true,
         1,
         0,
         1000,
         {}},
        {"fmt past the image", WaveImage().fmt(1, 1, 8000, 8).declare(400).bytes(), E_FAIL, false, 0, 0, 0, {}},
        {"fmt outside the RIFF count",
         WaveImage().fmt(1, 1, 8000, 8).data(samples).riffCount(4 + 4).bytes(),
         E_FAIL,
         false,
         0,
         0,
         0,
         {}},
        {"data outside the RIFF count",
         WaveImage().fmt(1, 1, 8000, 8).data(samples).riffCount(4 + 24).bytes(),
         E_FAIL,
         true,
         1,
         0,
         0,
         {}},
        {"riff count past the image",
         WaveImage().fmt(1, 1, 8000, 8).data(samples).riffCount(0xFFFFFFF0u).bytes(),
         S_OK,
         true,
         1,
         0,
         600,
         {}},
        {"second data ignored",
         WaveImage().fmt(1, 1, 8000, 8).data({1, 2, 3}).data(samples).bytes(),
         S_OK,
         true,
         1,
         0,
         3,
         {}},
        {"header only", WaveImage().bytes(), E_FAIL, false, 0, 0, 0, {}},
        {"empty image", Bytes{}, E_FAIL, false, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened opened(c.image);
        EXPECT_EQ(opened.result, c.result);
        EXPECT_EQ(opened.reader.DataSize(), c.dataSize);
        // An ASSERT, because the record is dereferenced below when the case expects one.
        ASSERT_EQ(opened.reader.format != nullptr, c.hasFormat);
        // The stream and the record exist together, even when the open failed for want of a data
        // chunk.
        EXPECT_EQ(opened.reader.stream != nullptr, c.hasFormat);
        if (!c.hasFormat) {
            continue;
        }
        const WAVEFORMATEX& format = *opened.reader.format;
        EXPECT_EQ(format.wFormatTag, c.tag);
        EXPECT_EQ(format.cbSize, c.cbSize);
        Bytes record = FormatBytes(opened.reader.format);
        // The extra bytes start right after the 18 bytes of WAVEFORMATEX; for a cbSize of 0 both
        // sides are empty.
        EXPECT_EQ(Bytes(record.begin() + 18, record.end()), c.extraBytes);
    }
}

TEST(WaveMemoryReader, RecordStartsWithTheFormatChunksFirst16Bytes)
{
    Bytes image = WaveImage().chunk("LIST", {1}).fmt(0xFFFE, 2, 96000, 24).extra(PatternBytes(22)).data({1}).bytes();
    Opened opened(image);
    ASSERT_NE(opened.reader.format, nullptr);
    // Finds where the body of the second chunk begins: 12 bytes of RIFF header, 8 + 1 bytes of
    // LIST, 1 pad byte and 8 bytes of fmt header make 30.
    std::size_t body = WaveImage().chunk("LIST", {1}).bodyOffset(1);
    Bytes record = FormatBytes(opened.reader.format);
    // Stops at 16 because cbSize follows there, which the reader sets itself for PCM.
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 16), Bytes(image.begin() + body, image.begin() + body + 16));
    EXPECT_EQ(opened.reader.format->nSamplesPerSec, 96000u);
    // Two channels of 24 bits take 2 * 3 = 6 bytes per frame.
    EXPECT_EQ(opened.reader.format->nBlockAlign, 6);
}

TEST(WaveMemoryReader, ReadsAtMostTheDataChunkThenZeroUntilRewound)
{
    Bytes samples = PatternBytes(600, 3);
    // The LIST chunk after the samples would show up in the result if a read ran past the end of
    // the data chunk.
    Opened opened(WaveImage().fmt(1, 1, 8000, 8).data(samples).chunk("LIST", PatternBytes(50)).bytes());
    EXPECT_EQ(ReadAll(opened.reader, 1000), samples);
    // Starts as a failure so that S_OK must come from the call: reading at the end is a success
    // with 0 bytes, not an error.
    HRESULT hr = E_FAIL;
    EXPECT_EQ(ReadAll(opened.reader, 1000, &hr), Bytes{});
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(opened.reader.RewindToData(), S_OK);
    // Reads go on where the last one ended, so 250 bytes now leave 350 for the next request of
    // 1000.
    EXPECT_EQ(ReadAll(opened.reader, 250), Bytes(samples.begin(), samples.begin() + 250));
    EXPECT_EQ(ReadAll(opened.reader, 1000), Bytes(samples.begin() + 250, samples.end()));
    EXPECT_EQ(opened.reader.RewindToData(), S_OK);
    EXPECT_EQ(ReadAll(opened.reader, 1000), samples);
    // The reported size is that of the whole chunk and does not shrink as it is read.
    EXPECT_EQ(opened.reader.DataSize(), 600u);
}

TEST(WaveMemoryReader, DataRunningPastTheImageCopiesWhatIsThereThenFails)
{
    Bytes samples = PatternBytes(100);
    Opened opened(WaveImage().fmt(1, 1, 8000, 8).data(samples).declare(1000).bytes());
    EXPECT_EQ(opened.reader.DataSize(), 100u); // what the image holds
    // A request that stays within the bytes present succeeds even though the chunk declares more.
    EXPECT_EQ(ReadAll(opened.reader, 100), samples);
    EXPECT_EQ(opened.reader.RewindToData(), S_OK);
    Bytes out(1000, 0xEE);
    // A value other than 0 shows that the failing read really resets the count.
    DWORD read = 77;
    // The chunk still counts 1000 bytes while the image has 100. The read copies those 100 and
    // then fails with a count of 0, so a caller must not rely on the count to learn what was
    // copied.
    EXPECT_EQ(opened.reader.ReadData(out.data(), 1000, &read), E_FAIL);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 100), samples);
    EXPECT_EQ(out[100], 0xEE);                     // nothing written past what the image holds
    EXPECT_EQ(opened.reader.dataChunk.cksize, 0u); // the whole request was counted
    EXPECT_EQ(opened.reader.RewindToData(), S_OK);
    // While reading, cksize counts the bytes still left; rewinding sets it back to the declared
    // size, not to the 100 present.
    EXPECT_EQ(opened.reader.dataChunk.cksize, 1000u);
}

// Every prefix of valid images, held in blocks of exactly that size (so the
// sanitizer build sees any read past the end), opens and reads safely.
TEST(WaveMemoryReader, EveryTruncationStaysInsideTheImage)
{
    // The three images differ in what a cut can hit: an odd chunk before fmt, a format with extra
    // bytes, and data placed before fmt.
    const Bytes images[] = {
        WaveImage().chunk("LIST", PatternBytes(5)).fmt(1, 2, 8000, 16).data(PatternBytes(40)).bytes(),
        WaveImage().fmt(0xFFFE, 1, 8000, 24).extra(PatternBytes(22)).data(PatternBytes(33)).bytes(),
        WaveImage().data(PatternBytes(9)).fmt(kFloat, 1, 8000, 32).bytes(),
    };
    for (const Bytes& whole : images) {
        // The upper bound is included, so the complete image is tested as well.
        for (std::size_t size = 0; size <= whole.size(); ++size) {
            SCOPED_TRACE(size);
            std::unique_ptr<BYTE[]> block(new BYTE[size == 0 ? 1 : size]);
            std::copy(whole.begin(), whole.begin() + size, block.get());
            WaveMemoryReader reader;
            // The result is ignored on purpose, because many prefixes are too short to open.
            // Whether there is anything to read is decided by the data size below.
            reader.OpenInMemory(block.get(), static_cast<DWORD>(size));
            if (reader.DataSize() == 0) {
                continue;
            }
            // Asked before reading, while the position is still at the start of the samples.
            DWORD present = reader.AvailableDataBytes();
            // The chunk's offset counts from the start of the image, so it can be added to the
            // block directly.
            const BYTE* samples = block.get() + reader.dataChunk.dwDataOffset;
            Bytes out(reader.DataSize());
            DWORD read = 0;
            HRESULT hr = reader.ReadData(out.data(), reader.DataSize(), &read);
            // A read of the full size must succeed exactly when all those bytes are present, and
            // otherwise report 0.
            EXPECT_EQ(SUCCEEDED(hr), present == reader.DataSize());
            EXPECT_EQ(read, SUCCEEDED(hr) ? reader.DataSize() : 0u);
            EXPECT_TRUE(std::equal(samples, samples + present, out.begin()));
        }
    }
}

TEST(WaveMemoryReader, StatusCodesWithoutStreamOrArguments)
{
    WaveMemoryReader fresh;
    BYTE byte = 0;
    DWORD read = 0;
    EXPECT_EQ(fresh.RewindToData(), CO_E_NOTINITIALIZED);
    EXPECT_EQ(fresh.ReadData(&byte, 1, &read), CO_E_NOTINITIALIZED);
    // Closing without a stream is a success, so it can be called whatever state the reader is in.
    EXPECT_EQ(fresh.CloseStream(), S_OK);

    WaveMemoryReader nullImage;
    // The null pointer must be refused in spite of the size of 100, before any byte is read.
    EXPECT_EQ(nullImage.OpenInMemory(nullptr, 100), E_FAIL);
    EXPECT_EQ(nullImage.format, nullptr);

    Opened opened(WaveImage().fmt(1, 1, 8000, 8).data({1, 2}).bytes());
    // Arguments are checked while a stream is open; the fresh reader above got CO_E_NOTINITIALIZED
    // with valid ones.
    EXPECT_EQ(opened.reader.ReadData(nullptr, 1, &read), E_INVALIDARG);
    EXPECT_EQ(opened.reader.ReadData(&byte, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(opened.reader.CloseStream(), S_OK);
    EXPECT_EQ(opened.reader.stream, nullptr);
    // After closing, the reader answers like one that was never opened.
    EXPECT_EQ(opened.reader.ReadData(&byte, 1, &read), CO_E_NOTINITIALIZED);
    EXPECT_NE(opened.reader.format, nullptr); // kept until destruction
}

TEST(WaveMemoryReader, FormatRecordAllocationFailureLeavesNoRecord)
{
    if (!alloc_failure::Available()) {
        GTEST_SKIP() << "allocation hook not linked";
    }
    // Covers both a PCM and a non-PCM format.
    for (WORD tag : {WAVE_FORMAT_PCM, kFloat}) {
        Bytes image = WaveImage().fmt(tag, 1, 8000, 8).data({1, 2}).bytes();
        WaveMemoryReader reader;
        HRESULT hr = S_OK;
        {
            // Makes the first allocation inside the scope fail, which is the format record. The
            // image and the reader are built before it, and the scope ends before the remaining
            // checks so that they can allocate again.
            alloc_failure::ArmedScope armed(1);
            hr = reader.OpenInMemory(image.data(), static_cast<DWORD>(image.size()));
            EXPECT_TRUE(alloc_failure::Triggered());
        }
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(reader.format, nullptr);
        // No stream is left either, so later reads answer CO_E_NOTINITIALIZED.
        EXPECT_EQ(reader.stream, nullptr);
        EXPECT_EQ(reader.DataSize(), 0u);
    }
}

// ---- Files made by sox ------------------------------------------------------

#ifdef SOX_PROGRAM
class SoxFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be a writable array: mkdtemp replaces the X characters in place with the name it
        // created.
        char pattern[] = "/tmp/playback_sox_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload does not throw, so a failed clean-up does not fail the test.
        std::filesystem::remove_all(folder, ignored);
    }
    // Runs sox with fixed arguments of this test; answers whether it succeeded.
    bool Sox(const std::string& arguments)
    {
        // -D turns off dithering, whose random noise could make the raw file differ from the WAVE
        // file. The text goes through the shell unquoted, so arguments must not contain spaces or
        // special characters within a name.
        std::string command = std::string(SOX_PROGRAM) + " -q -D " + arguments + " 2>&1";
        return std::system(command.c_str()) == 0;
    }
    Bytes Load(const std::string& name)
    {
        // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty
        // result.
        std::ifstream in(folder / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::path folder;
};

TEST_F(SoxFiles, ReadsFormatAndSamplesInSeveralEncodings)
{
    struct Case {
        // Also the base name of the files written for the case, so it has to be unique in the
        // table.
        const char* name;
        const char* options; // sox output options
        WORD tag;
        WORD channels;
        WORD bits;
        WORD cbSize;
        bool rawComparable; // sox can write the same samples headerless
    };
    // The two 24-bit rows hold the same kind of samples under different headers: wavpcm forces the
    // plain PCM tag, while the normal wav type writes the extensible format with its 22 extra
    // bytes.
    const Case cases[] = {
        {"u8", "-e unsigned -b 8 -c 1", WAVE_FORMAT_PCM, 1, 8, 0, true},
        {"s16", "-e signed -b 16 -c 2", WAVE_FORMAT_PCM, 2, 16, 0, true},
        {"s24pcm", "-t wavpcm -e signed -b 24 -c 1", WAVE_FORMAT_PCM, 1, 24, 0, true},
        {"s24ext", "-e signed -b 24 -c 1", WAVE_FORMAT_EXTENSIBLE, 1, 24, 22, true},
        {"f32", "-e float -b 32 -c 1", WAVE_FORMAT_IEEE_FLOAT, 1, 32, 0, true},
        {"ulaw", "-e u-law -c 1", WAVE_FORMAT_MULAW, 1, 8, 0, true},
        {"alaw", "-e a-law -c 2", WAVE_FORMAT_ALAW, 2, 8, 0, true},
        {"ima", "-e ima-adpcm -c 1", WAVE_FORMAT_IMA_ADPCM, 1, 4, 2, false},
        {"msadpcm", "-e ms-adpcm -c 2", WAVE_FORMAT_ADPCM, 2, 4, 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string wav = (folder / (std::string(c.name) + ".wav")).string();
        std::string options = c.options;
        // True when the options do not start with "-t "; such cases get the ordinary wav type,
        // while s24pcm keeps its own.
        if (options.rfind("-t ", 0) != 0) {
            options = "-t wav " + options;
        }
        // Without an input file, synth makes 0.2 seconds at 11025 Hz, which is 2205 frames. In the
        // 8-bit mono case that is an odd number of bytes, so the chunk also needs a pad byte.
        ASSERT_TRUE(Sox("-n -r 11025 " + options + " " + wav + " synth 0.2 sine 300 sine 500"));
        Bytes image = Load(std::string(c.name) + ".wav");
        WaveMemoryReader reader;
        EXPECT_EQ(reader.OpenInMemory(image.data(), static_cast<DWORD>(image.size())), S_OK);
        ASSERT_NE(reader.format, nullptr);
        EXPECT_EQ(reader.format->wFormatTag, c.tag);
        EXPECT_EQ(reader.format->nChannels, c.channels);
        EXPECT_EQ(reader.format->nSamplesPerSec, 11025u);
        EXPECT_EQ(reader.format->wBitsPerSample, c.bits);
        EXPECT_EQ(reader.format->cbSize, c.cbSize);
        ASSERT_GT(reader.DataSize(), 0u);
        // Asks for 100 bytes more than there are; the result must still end at the data size,
        // without the pad byte.
        Bytes samples = ReadAll(reader, reader.DataSize() + 100);
        ASSERT_EQ(samples.size(), reader.DataSize());
        // sox writes the data chunk last (pad byte aside).
        std::size_t tail = image.size() - samples.size() - (samples.size() % 2);
        // Compares with the end of the file itself, independently of the offsets the reader found.
        // For 2205 bytes of samples the tail starts 2206 bytes before the end.
        EXPECT_EQ(samples, Bytes(image.begin() + tail, image.begin() + tail + samples.size()));
        if (c.rawComparable) {
            std::string raw = (folder / (std::string(c.name) + ".raw")).string();
            // Sox decodes its own WAVE file into headerless samples in the same encoding, which
            // gives a second check that does not depend on where the data chunk lies.
            ASSERT_TRUE(Sox(wav + " -t raw " + raw));
            EXPECT_EQ(samples, Load(std::string(c.name) + ".raw"));
        }
    }
}
#else
// Has the same name as the real test, so the report shows it as skipped instead of leaving it out.
TEST(SoxFiles, ReadsFormatAndSamplesInSeveralEncodings)
{
    GTEST_SKIP() << "sox is not installed";
}
#endif

} // namespace
