// The DirectSound 8 calls the module makes and the answers it relies on,
// asked of the platform's DirectSound (conformance_device.h). Every call and
// its answer go into a table printed at the end of the run, so that the
// answers of two implementations can be put side by side; the expectations
// are DirectSound's documented behaviour.
#include "tests/conformance/conformance_device.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// ---- The table of calls and answers ------------------------------------------

struct TableRow {
    // The running test's name, filled in by Record, so rows of one test stand together in the
    // printed table.
    std::string group;
    // Two leading spaces mark a row that belongs to the call above it, such as the status after a
    // Play.
    std::string call;
    std::string answer;
};

// The rows live in a function's static, built on first use, so recording does not depend on the
// order in which globals are set up. They are kept in recording order until the end of the run.
std::vector<TableRow>& Table()
{
    static std::vector<TableRow> rows;
    return rows;
}

// Turns a result into the name shown in the table and in failure messages. Where two names share
// one value, the first in the list is shown: E_NOTIMPL appears as DSERR_UNSUPPORTED.
std::string CodeName(HRESULT code)
{
    static const struct {
        HRESULT code;
        const char* name;
    } names[] = {
        {DS_OK, "DS_OK"},
        {S_FALSE, "S_FALSE"},
        {DS_NO_VIRTUALIZATION, "DS_NO_VIRTUALIZATION"},
        {DSERR_INVALIDPARAM, "DSERR_INVALIDPARAM"},
        {DSERR_CONTROLUNAVAIL, "DSERR_CONTROLUNAVAIL"},
        {DSERR_INVALIDCALL, "DSERR_INVALIDCALL"},
        {DSERR_BADFORMAT, "DSERR_BADFORMAT"},
        {DSERR_BUFFERLOST, "DSERR_BUFFERLOST"},
        {DSERR_GENERIC, "DSERR_GENERIC"},
        {DSERR_OUTOFMEMORY, "DSERR_OUTOFMEMORY"},
        {DSERR_UNSUPPORTED, "DSERR_UNSUPPORTED"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
    };
    for (const auto& entry : names) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    char text[16];
    // An unlisted code is shown as eight hex digits, for example 0x8878000A; with the prefix and
    // the terminator that takes 11 of the 16 characters.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

std::string CurrentGroup()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // GoogleTest has no current test outside a test body and its fixture, for example during suite
    // setup; such rows get an empty group.
    return test ? test->name() : "";
}

void Record(const std::string& call, const std::string& answer)
{
    Table().push_back({CurrentGroup(), call, answer});
}

// Answers the code it was given, so a call can be recorded and checked in one expression. Plain
// numbers have to go through to_string first: an integer would pick this overload and be printed
// as a result code.
HRESULT Record(const std::string& call, HRESULT code)
{
    Record(call, CodeName(code));
    return code;
}

std::string Vector(const D3DVECTOR& v)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%g, %g, %g)", v.x, v.y, v.z);
    return text;
}

// %g keeps six significant digits, which is enough for the frame counts here: 96000 prints in
// full, while 1234567 would become 1.23457e+06.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// GoogleTest tears an environment down after the last test, which is when the table is complete.
// The device is closed by then, so its name is kept here as text.
class TablePrinter : public ::testing::Environment {
public:
    void TearDown() override
    {
        std::printf("\nDirectSound conformance: %s\n", deviceName.c_str());
        std::printf("| test | call | answer |\n|---|---|---|\n");
        for (const TableRow& row : Table()) {
            std::printf("| %s | %s | %s |\n", row.group.c_str(), row.call.c_str(), row.answer.c_str());
        }
        std::fflush(stdout);
    }

    // Shown when no device could be opened; otherwise the suite's setup replaces it.
    std::string deviceName = "no device";
};

// Registered while globals are initialized, so before the tests run, as GoogleTest requires.
// GoogleTest owns the object and deletes it; this pointer is just for setting the name.
TablePrinter* printer = static_cast<TablePrinter*>(::testing::AddGlobalTestEnvironment(new TablePrinter));

// ---- Formats, buffers and references -------------------------------------------

constexpr DWORD kFlags2D = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
// DSBCAPS_CTRLPAN is left out, which is why SetPan on a 3D buffer is expected to answer
// DSERR_CONTROLUNAVAIL.
constexpr DWORD kFlags3D =
    DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_MUTE3DATMAXDISTANCE;
// Ties the named flags to the numbers used in the table's texts, so that a changed flag stops the
// build instead of mislabelling rows.
static_assert(kFlags2D == 0x80E0 && kFlags3D == 0x280B0, "the module's creation flags");

// GetStatus can also report where a buffer is located. Those bits vary by device and would break
// the comparisons with 0, so Status masks them out.
constexpr DWORD kStatusBits = DSBSTATUS_PLAYING | DSBSTATUS_BUFFERLOST | DSBSTATUS_LOOPING;

WAVEFORMATEX PcmFormat(WORD channels, DWORD rate, WORD bits)
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    // Bytes in one frame across its channels: 16-bit stereo gives 2 * 16 / 8 = 4, and at 44100 Hz
    // 176400 bytes a second.
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    format.cbSize = 0;
    return format;
}

// Byte count of the given time in the given format, whole frames.
DWORD BytesFor(const WAVEFORMATEX& format, DWORD milliseconds)
{
    // The division comes before the multiplication by the frame size, so the result never ends
    // inside a frame: 50 ms at 22050 Hz is 1102.5 frames, cut to 1102, or 2204 bytes at 16 bits.
    // The first product is 64-bit, so long times do not overflow.
    return static_cast<DWORD>(uint64_t(format.nSamplesPerSec) * milliseconds / 1000) * format.nBlockAlign;
}

// One reference to a COM object, released when it goes.
template <typename Interface> class Ref {
public:
    Ref() = default;
    // Copying is deleted above because two owners of one reference would both release it here.
    ~Ref() { Reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    // For passing to a call that creates an object. What was held is released first, so one Ref
    // can serve several creations, and the pointer is null unless the call writes to it; the tests
    // read that as no object made.
    Interface** Out()
    {
        Reset();
        return &object;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    Interface* operator->() const { return object; }
    Interface* Get() const { return object; }
    explicit operator bool() const { return object != nullptr; }
    void Reset()
    {
        if (object) {
            object->Release();
            // Cleared after the release, so a second Reset or the destructor does nothing more.
            object = nullptr;
        }
    }

private:
    Interface* object = nullptr;
};

// The tests share one device, opened before the first and closed after the last. Buffers belong to
// the test that made them, but settings of the device or its listener carry over, so a test must
// not leave any pending.
class DirectSoundConformance : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        // The raw static pointer owns the device from here on, and TearDownTestSuite deletes it.
        // It is null when opening failed, and the reason is kept for SetUp to show.
        device = OpenConformanceDevice(error).release();
        openError = error;
        if (device) {
            printer->deviceName = device->Name();
        }
    }
    static void TearDownTestSuite()
    {
        // The buffers are released by then, since their Ref objects are locals of the tests.
        delete device;
        device = nullptr;
    }

    // A fatal failure in SetUp keeps the test body from running, so the tests use the device
    // without checking for null.
    void SetUp() override { ASSERT_NE(device, nullptr) << "no DirectSound device: " << openError; }

    IDirectSound8* ds() { return device->DirectSound(); }

    HRESULT Create(Ref<IDirectSoundBuffer>& buffer, DWORD flags, const WAVEFORMATEX& format, DWORD bytes,
                   const GUID& algorithm = GUID_NULL, DWORD descriptionSize = sizeof(DSBUFFERDESC))
    {
        // The description takes a pointer to a format that is not const, so the caller's const
        // format is handed over as a copy. Only the plain WAVEFORMATEX is copied, without any
        // bytes that follow it.
        WAVEFORMATEX copy = format;
        return CreateFromRecord(buffer, flags, &copy, bytes, algorithm, descriptionSize);
    }

    // As Create, with a format record that goes on past WAVEFORMATEX
    // (extensible, ADPCM), handed over as it is.
    HRESULT CreateFromRecord(Ref<IDirectSoundBuffer>& buffer, DWORD flags, WAVEFORMATEX* record, DWORD bytes,
                             const GUID& algorithm = GUID_NULL, DWORD descriptionSize = sizeof(DSBUFFERDESC))
    {
        DSBUFFERDESC description{};
        // Normally the struct's own size; a test of the size check passes another value here.
        description.dwSize = descriptionSize;
        description.dwFlags = flags;
        description.dwBufferBytes = bytes;
        description.dwReserved = 0;
        description.lpwfxFormat = record;
        description.guid3DAlgorithm = algorithm;
        return ds()->CreateSoundBuffer(&description, buffer.Out(), nullptr);
    }

    // A buffer of the given time, filled with a quiet square wave.
    void MakeFilled(Ref<IDirectSoundBuffer>& buffer, DWORD flags, const WAVEFORMATEX& format, DWORD milliseconds)
    {
        const DWORD bytes = BytesFor(format, milliseconds);
        // Tested with SUCCEEDED because DS_NO_VIRTUALIZATION is a success as well. ASSERT returns
        // from the function it stands in, so this helper has to return void.
        ASSERT_TRUE(SUCCEEDED(Create(buffer, flags, format, bytes)));
        void* audio = nullptr;
        DWORD audioBytes = 0;
        // A lock from 0 over the buffer's whole length cannot wrap, so no second part is asked
        // for.
        ASSERT_EQ(buffer->Lock(0, bytes, &audio, &audioBytes, nullptr, nullptr, 0), DS_OK);
        auto* samples = static_cast<int16_t*>(audio);
        for (DWORD i = 0; i < audioBytes / 2; ++i) {
            // The samples change sign every 50, starting at -1000. This writes 16-bit values, so
            // the format must be 16-bit, and the restore test relies on the first two samples
            // being -1000.
            samples[i] = (i / 50) % 2 ? 1000 : -1000;
        }
        ASSERT_EQ(buffer->Unlock(audio, audioBytes, nullptr, 0), DS_OK);
    }

    DWORD Status(IDirectSoundBuffer* buffer)
    {
        DWORD status = 0;
        // EXPECT instead of ASSERT, since a function that answers a value cannot contain ASSERT.
        // After a failed call the status is 0.
        EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
        return status & kStatusBits;
    }

    static ConformanceDevice* device;
    static std::string openError;
};

// Null outside the suite's run: set by its setup and cleared again by its teardown.
ConformanceDevice* DirectSoundConformance::device = nullptr;
std::string DirectSoundConformance::openError;

std::string StatusText(DWORD status)
{
    std::string text;
    if (status & DSBSTATUS_PLAYING) {
        text += "PLAYING ";
    }
    if (status & DSBSTATUS_LOOPING) {
        text += "LOOPING ";
    }
    if (status & DSBSTATUS_BUFFERLOST) {
        text += "BUFFERLOST ";
    }
    // Cuts the space after the last word, so a looping buffer shows "PLAYING LOOPING"; no bits at
    // all show as "0".
    return text.empty() ? "0" : text.substr(0, text.size() - 1);
}

// ---- Creation ----------------------------------------------------------------------

TEST_F(DirectSoundConformance, CreatesBuffersWithTheModulesFlags)
{
    const WAVEFORMATEX mono16 = PcmFormat(1, 22050, 16);
    const WAVEFORMATEX stereo16 = PcmFormat(2, 44100, 16);
    const WAVEFORMATEX mono8 = PcmFormat(1, 11025, 8);
    const struct {
        const char* call;
        DWORD flags;
        WAVEFORMATEX format;
        GUID algorithm;
        // Two answers can be right for one call. Where just one is, the same code stands in both
        // fields.
        HRESULT accepted;
        HRESULT alsoAccepted;
    } cases[] = {
        {"CreateSoundBuffer 0x80E0 mono 16-bit 22050 Hz", kFlags2D, mono16, GUID_NULL, DS_OK, DS_OK},
        {"CreateSoundBuffer 0x80E0 stereo 16-bit 44100 Hz", kFlags2D, stereo16, GUID_NULL, DS_OK, DS_OK},
        {"CreateSoundBuffer 0x80E0 mono 8-bit 11025 Hz", kFlags2D, mono8, GUID_NULL, DS_OK, DS_OK},
        {"CreateSoundBuffer 0x280B0 mono, DS3DALG_DEFAULT", kFlags3D, mono16, DS3DALG_DEFAULT, DS_OK, DS_OK},
        {"CreateSoundBuffer 0x280B0 mono, DS3DALG_NO_VIRTUALIZATION", kFlags3D, mono16, DS3DALG_NO_VIRTUALIZATION,
         DS_OK, DS_OK},
        // A device without HRTF makes the buffer without virtualization and says so.
        {"CreateSoundBuffer 0x280B0 mono, DS3DALG_HRTF_LIGHT", kFlags3D, mono16, DS3DALG_HRTF_LIGHT, DS_OK,
         DS_NO_VIRTUALIZATION},
        {"CreateSoundBuffer 0x280B0 mono, DS3DALG_HRTF_FULL", kFlags3D, mono16, DS3DALG_HRTF_FULL, DS_OK,
         DS_NO_VIRTUALIZATION},
        // 3D buffers are mono.
        {"CreateSoundBuffer 0x280B0 stereo", kFlags3D, stereo16, GUID_NULL, DSERR_INVALIDPARAM, DSERR_INVALIDPARAM},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so a buffer is released before the next one is created.
        Ref<IDirectSoundBuffer> buffer;
        const HRESULT answer = Record(c.call, Create(buffer, c.flags, c.format, BytesFor(c.format, 100), c.algorithm));
        EXPECT_TRUE(answer == c.accepted || answer == c.alsoAccepted) << c.call << ": " << CodeName(answer);
        // A buffer must exist exactly when the answer is a success. That includes
        // DS_NO_VIRTUALIZATION, which reports a fallback and still makes the buffer.
        EXPECT_EQ(bool(buffer), SUCCEEDED(answer)) << c.call;
        if (!buffer) {
            continue;
        }
        DWORD frequency = 0;
        EXPECT_EQ(buffer->GetFrequency(&frequency), DS_OK);
        Record(std::string("  GetFrequency"), std::to_string(frequency));
        // A new buffer starts at its format's rate, the base from which the module works out its
        // speeds.
        EXPECT_EQ(frequency, c.format.nSamplesPerSec) << c.call;
    }
}

TEST_F(DirectSoundConformance, CreatesMultichannel2DBuffers)
{
    const WAVEFORMATEX quad = PcmFormat(4, 44100, 16);
    const WAVEFORMATEX fiveOne = PcmFormat(6, 44100, 16);
    WAVEFORMATEXTENSIBLE extensible{};
    extensible.Format = PcmFormat(6, 44100, 16);
    extensible.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // The bytes that follow WAVEFORMATEX: 40 - 18 = 22. Without this count the mask and the
    // subformat would not be read as part of the format.
    extensible.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    extensible.Samples.wValidBitsPerSample = 16;
    // Six bits are set, one for each of the six channels.
    extensible.dwChannelMask = 0x3F; // front left, right and centre, LFE, back left and right
    extensible.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;

    // One Ref serves the five calls below: asking it for its address releases the buffer of the
    // previous call.
    Ref<IDirectSoundBuffer> buffer;
    EXPECT_EQ(
        Record("CreateSoundBuffer 0x80E0 quad 16-bit 44100 Hz", Create(buffer, kFlags2D, quad, BytesFor(quad, 100))),
        DS_OK);
    EXPECT_EQ(Record("CreateSoundBuffer 0x80E0 5.1 16-bit 44100 Hz",
                     Create(buffer, kFlags2D, fiveOne, BytesFor(fiveOne, 100))),
              DS_OK);
    // Uses CreateFromRecord because Create copies a bare WAVEFORMATEX and would lose the fields
    // after it.
    EXPECT_EQ(Record("CreateSoundBuffer 0x80E0 WAVE_FORMAT_EXTENSIBLE 5.1 16-bit, mask 0x3F",
                     CreateFromRecord(buffer, kFlags2D, &extensible.Format, BytesFor(fiveOne, 100))),
              DS_OK);
    // 3D buffers are mono, whatever the channel count.
    EXPECT_EQ(Record("CreateSoundBuffer 0x280B0 quad", Create(buffer, kFlags3D, quad, BytesFor(quad, 100))),
              DSERR_INVALIDPARAM);
    EXPECT_EQ(Record("CreateSoundBuffer 0x280B0 WAVE_FORMAT_EXTENSIBLE 5.1, mask 0x3F",
                     CreateFromRecord(buffer, kFlags3D, &extensible.Format, BytesFor(fiveOne, 100))),
              DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundConformance, AnswersForCodedFormats)
{
    // mu-law and A-law: one byte a sample. IMA ADPCM: 512-byte mono blocks
    // of 1017 frames. MS ADPCM: 256-byte mono blocks of 500 frames with the
    // seven standard predictor pairs.
    WAVEFORMATEX muLaw = PcmFormat(1, 8000, 8);
    // Changing the tag is enough: PcmFormat has already given one byte a frame and 8000 bytes a
    // second, which hold for both companded formats.
    muLaw.wFormatTag = WAVE_FORMAT_MULAW;
    WAVEFORMATEX aLaw = muLaw;
    aLaw.wFormatTag = WAVE_FORMAT_ALAW;
    // The additional bytes must follow the format directly, as the ADPCM records lay them out. A
    // byte array needs no alignment, so no gap comes between them, and cbSize says how many of
    // them count.
    struct {
        WAVEFORMATEX format;
        uint8_t extra[32];
    } ima{}, ms{};
    // In order: tag, channels, rate, bytes a second, block size, bits and additional bytes. The
    // byte rate is 22050 * 512 / 1017 = 11100. A 512-byte block has a 4-byte header holding one
    // sample and 508 bytes of two samples each, so 1017 frames.
    ima.format = {WAVE_FORMAT_IMA_ADPCM, 1, 22050, 22050 * 512 / 1017, 512, 4, 2};
    // Frames in a block, low byte first: 1017 is 0x03F9, stored as F9 03.
    ima.extra[0] = 1017 & 0xFF;
    ima.extra[1] = 1017 >> 8;
    // A 256-byte block has a 7-byte header holding two samples and 249 bytes of two each, so 500
    // frames. The 32 additional bytes are the frame count, the number of pairs and seven pairs of
    // 4 bytes.
    ms.format = {WAVE_FORMAT_ADPCM, 1, 22050, 22050 * 256 / 500, 256, 4, 32};
    const int16_t coefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    ms.extra[0] = 500 & 0xFF;
    ms.extra[1] = 500 >> 8;
    ms.extra[2] = 7;
    for (int index = 0; index < 7; ++index) {
        for (int half = 0; half < 2; ++half) {
            // Taken as unsigned so that shifting a negative coefficient is well defined: -256
            // becomes 0xFF00, stored as 00 FF.
            const auto value = static_cast<uint16_t>(coefficients[index][half]);
            // The pairs start after the two 16-bit counts, 4 bytes apart. The last value, index 6
            // and half 1, fills bytes 30 and 31, the end of the array.
            ms.extra[4 + 4 * index + 2 * half] = static_cast<uint8_t>(value);
            ms.extra[5 + 4 * index + 2 * half] = static_cast<uint8_t>(value >> 8);
        }
    }
    const struct {
        const char* name;
        WAVEFORMATEX* record;
        // Whole blocks for the ADPCM formats, four of each; one second for the two 8-bit formats.
        DWORD bytes;
    } formats[] = {
        {"mu-law 8-bit 8000 Hz", &muLaw, 8000},
        {"A-law 8-bit 8000 Hz", &aLaw, 8000},
        {"IMA ADPCM 22050 Hz", &ima.format, 4 * 512},
        {"MS ADPCM 22050 Hz", &ms.format, 4 * 256},
    };
    // The device says which behaviour to expect, so the same test holds for one that decodes these
    // formats and for one that refuses them.
    const bool decodes = device->PlaysCodedFormats();
    for (const auto& f : formats) {
        for (const bool spatial : {false, true}) {
            Ref<IDirectSoundBuffer> buffer;
            const std::string call = std::string("CreateSoundBuffer ") + (spatial ? "0x280B0 " : "0x80E0 ") + f.name;
            const HRESULT answer =
                Record(call, CreateFromRecord(buffer, spatial ? kFlags3D : kFlags2D, f.record, f.bytes));
            if (decodes) {
                EXPECT_EQ(answer, spatial ? DSERR_BADFORMAT : DS_OK) << call; // 3D takes linear samples only
            } else {
                // Either refusal is accepted, since implementations name it differently; the table
                // shows which one came.
                EXPECT_TRUE(answer == DSERR_BADFORMAT || answer == E_NOTIMPL) << call << ": " << CodeName(answer);
            }
            EXPECT_EQ(bool(buffer), SUCCEEDED(answer)) << call;
        }
    }
}

TEST_F(DirectSoundConformance, RefusesADescriptionOfAnotherSize)
{
    const WAVEFORMATEX format = PcmFormat(1, 22050, 16);
    Ref<IDirectSoundBuffer> buffer;
    // First the right size, to show that nothing else in this description is the cause of the
    // refusal below.
    Record("CreateSoundBuffer dwSize = sizeof(DSBUFFERDESC) = " + std::to_string(sizeof(DSBUFFERDESC)),
           Create(buffer, kFlags2D, format, 4096));
    EXPECT_TRUE(buffer);
    // DirectSound checks dwSize against its own struct, whose size follows
    // the pointer width: 36 bytes only in a 32-bit process.
    const DWORD otherSize = sizeof(void*) == 8 ? 36 : 40;
    // The size the struct has at the other pointer width: four 4-byte fields, a pointer and a
    // 16-byte GUID make 40 bytes with 8-byte pointers and 36 with 4-byte ones.
    const HRESULT answer = Record("CreateSoundBuffer dwSize = " + std::to_string(otherSize),
                                  Create(buffer, kFlags2D, format, 4096, GUID_NULL, otherSize));
    EXPECT_EQ(answer, DSERR_INVALIDPARAM);
    // The buffer from the first call was released when the Ref was handed out again, so a null
    // here means that the refused call made nothing.
    EXPECT_FALSE(buffer);
}

// ---- Lock and Unlock ----------------------------------------------------------------

TEST_F(DirectSoundConformance, LocksTheWholeBufferAndWrapsAtItsEnd)
{
    const WAVEFORMATEX format = PcmFormat(1, 22050, 16);
    // 100 ms is 2205 frames of 2 bytes, so 4410 bytes.
    const DWORD size = BytesFor(format, 100);
    Ref<IDirectSoundBuffer> buffer;
    ASSERT_EQ(Create(buffer, kFlags2D, format, size), DS_OK);

    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    ASSERT_EQ(Record("Lock(0, size, flags 0)", buffer->Lock(0, size, &first, &firstBytes, nullptr, nullptr, 0)), DS_OK);
    Record("  first length", std::to_string(firstBytes) + (firstBytes == size ? " (= size)" : ""));
    EXPECT_EQ(firstBytes, size);
    ASSERT_NE(first, nullptr);
    auto* bytes = static_cast<uint8_t*>(first);
    for (DWORD i = 0; i < firstBytes; ++i) {
        // Multiples of 7 cut to a byte run through all 256 values before repeating, so cleared or
        // slightly shifted memory would not match at the second lock.
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    EXPECT_EQ(Record("Unlock(first, length, null, 0)", buffer->Unlock(first, firstBytes, nullptr, 0)), DS_OK);

    // With DSBLOCK_ENTIREBUFFER the length of 0 is ignored and the whole buffer is answered as one
    // part, leaving the second empty.
    ASSERT_EQ(Record("Lock(0, 0, DSBLOCK_ENTIREBUFFER)",
                     buffer->Lock(0, 0, &first, &firstBytes, &second, &secondBytes, DSBLOCK_ENTIREBUFFER)),
              DS_OK);
    EXPECT_EQ(firstBytes, size);
    EXPECT_EQ(secondBytes, 0u);
    bool kept = true;
    for (DWORD i = 0; i < firstBytes; ++i) {
        kept = kept && static_cast<uint8_t*>(first)[i] == static_cast<uint8_t>(i * 7);
    }
    Record("  bytes written before", kept ? "kept" : "changed");
    EXPECT_TRUE(kept);
    EXPECT_EQ(buffer->Unlock(first, firstBytes, second, secondBytes), DS_OK);

    // 8 bytes from 4406 in a 4410-byte buffer: 4 up to the end and 4 from the start, answered as
    // two parts.
    ASSERT_EQ(Record("Lock(size - 4, 8) across the end",
                     buffer->Lock(size - 4, 8, &first, &firstBytes, &second, &secondBytes, 0)),
              DS_OK);
    Record("  lengths", std::to_string(firstBytes) + " + " + std::to_string(secondBytes));
    EXPECT_EQ(firstBytes, 4u);
    EXPECT_EQ(secondBytes, 4u);
    // The first part starts at size - 4 and the second at 0, so the first plus 4 and the second
    // plus size are the same address, just past the end.
    EXPECT_EQ(static_cast<uint8_t*>(first) + 4, static_cast<uint8_t*>(second) + size) << "one ring of memory";
    EXPECT_EQ(buffer->Unlock(first, firstBytes, second, secondBytes), DS_OK);

    // An offset equal to the size is already outside, since the last byte is at size - 1. A
    // refused lock holds nothing, so no Unlock follows.
    EXPECT_EQ(Record("Lock(size, 4) at the end", buffer->Lock(size, 4, &first, &firstBytes, &second, &secondBytes, 0)),
              DSERR_INVALIDPARAM);
    EXPECT_EQ(Record("Lock(0, size + 2) longer than the buffer",
                     buffer->Lock(0, size + 2, &first, &firstBytes, &second, &secondBytes, 0)),
              DSERR_INVALIDPARAM);
}

// ---- Play, Stop and GetStatus ----------------------------------------------------------

TEST_F(DirectSoundConformance, PlaysStopsAndReportsItsStatus)
{
    const WAVEFORMATEX format = PcmFormat(1, 22050, 16);
    Ref<IDirectSoundBuffer> buffer;
    // One second of sound, so the buffer cannot reach its end during the 100 ms played below.
    MakeFilled(buffer, kFlags2D, format, 1000);

    Record("GetStatus of a new buffer", StatusText(Status(buffer.Get())));
    EXPECT_EQ(Status(buffer.Get()), 0u);
    EXPECT_EQ(Record("Play(0, 0, 0)", buffer->Play(0, 0, 0)), DS_OK);
    Record("  GetStatus", StatusText(Status(buffer.Get())));
    EXPECT_EQ(Status(buffer.Get()), DSBSTATUS_PLAYING);
    device->Advance(100);
    EXPECT_EQ(Record("Stop()", buffer->Stop()), DS_OK);
    Record("  GetStatus", StatusText(Status(buffer.Get())));
    EXPECT_EQ(Status(buffer.Get()), 0u);

    // Stop keeps the cursor where it was; SetCurrentPosition(0) rewinds.
    DWORD play = 0;
    DWORD write = 0;
    EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    Record("  play cursor after 100 ms and Stop", play > 0 ? "moved on" : "0");
    // Just any movement is asked for, because a real-time device does not advance by an exact
    // amount.
    EXPECT_GT(play, 0u);
    EXPECT_EQ(Record("SetCurrentPosition(0)", buffer->SetCurrentPosition(0)), DS_OK);
    EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    Record("  play cursor", std::to_string(play));
    EXPECT_EQ(play, 0u);
    // Stopping twice is no error, so a caller need not ask for the status first.
    EXPECT_EQ(Record("Stop() when stopped", buffer->Stop()), DS_OK);

    EXPECT_EQ(Record("Play(0, 0, DSBPLAY_LOOPING)", buffer->Play(0, 0, DSBPLAY_LOOPING)), DS_OK);
    Record("  GetStatus", StatusText(Status(buffer.Get())));
    // The looping bit is reported together with the playing one, so the comparison needs both.
    EXPECT_EQ(Status(buffer.Get()), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_EQ(buffer->Stop(), DS_OK);
    EXPECT_EQ(Record("Restore() of a buffer that is not lost", buffer->Restore()), DS_OK);
}

TEST_F(DirectSoundConformance, ABufferPlayedOnceEndsByItself)
{
    const WAVEFORMATEX format = PcmFormat(1, 22050, 16);
    Ref<IDirectSoundBuffer> buffer;
    MakeFilled(buffer, kFlags2D, format, 50);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    DWORD status = Status(buffer.Get());
    // Waits in steps of 50 ms for up to 2 seconds and leaves as soon as the buffer has stopped. A
    // real-time device may need more than the sound's own length.
    for (int wait = 0; wait < 40 && status != 0; ++wait) {
        device->Advance(50);
        status = Status(buffer.Get());
    }
    Record("GetStatus after a 50 ms buffer played once", StatusText(status));
    EXPECT_EQ(status, 0u);
}

// ---- Volume, pan and frequency ------------------------------------------------------------

TEST_F(DirectSoundConformance, VolumePanAndFrequencyRanges)
{
    const WAVEFORMATEX format = PcmFormat(1, 22050, 16);
    Ref<IDirectSoundBuffer> buffer2D;
    Ref<IDirectSoundBuffer> buffer3D;
    ASSERT_EQ(Create(buffer2D, kFlags2D, format, 4096), DS_OK);
    ASSERT_TRUE(SUCCEEDED(Create(buffer3D, kFlags3D, format, 4096)));

    enum class Control { Volume, Pan, Frequency };
    const struct {
        const char* call;
        bool on3D;
        Control control;
        // Wide enough for the signed volumes and pans as well as the unsigned frequencies, with
        // the values one beyond each limit; cast back to the setter's own type at the call.
        int64_t value;
        HRESULT expected;
    } cases[] = {
        {"SetVolume(0)", false, Control::Volume, DSBVOLUME_MAX, DS_OK},
        {"SetVolume(-10000)", false, Control::Volume, DSBVOLUME_MIN, DS_OK},
        {"SetVolume(1)", false, Control::Volume, DSBVOLUME_MAX + 1, DSERR_INVALIDPARAM},
        {"SetVolume(-10001)", false, Control::Volume, DSBVOLUME_MIN - 1, DSERR_INVALIDPARAM},
        {"SetPan(-10000)", false, Control::Pan, DSBPAN_LEFT, DS_OK},
        {"SetPan(10000)", false, Control::Pan, DSBPAN_RIGHT, DS_OK},
        {"SetPan(-10001)", false, Control::Pan, DSBPAN_LEFT - 1, DSERR_INVALIDPARAM},
        {"SetPan(10001)", false, Control::Pan, DSBPAN_RIGHT + 1, DSERR_INVALIDPARAM},
        {"SetFrequency(100)", false, Control::Frequency, DSBFREQUENCY_MIN, DS_OK},
        {"SetFrequency(200000)", false, Control::Frequency, DSBFREQUENCY_MAX, DS_OK},
        {"SetFrequency(99)", false, Control::Frequency, DSBFREQUENCY_MIN - 1, DSERR_INVALIDPARAM},
        {"SetFrequency(200001)", false, Control::Frequency, DSBFREQUENCY_MAX + 1, DSERR_INVALIDPARAM},
        {"SetFrequency(0) = original", false, Control::Frequency, DSBFREQUENCY_ORIGINAL, DS_OK},
        {"3D: SetVolume(-600)", true, Control::Volume, -600, DS_OK},
        {"3D: SetFrequency(11025)", true, Control::Frequency, 11025, DS_OK},
        // 3D buffers are made without DSBCAPS_CTRLPAN.
        {"3D: SetPan(0)", true, Control::Pan, DSBPAN_CENTER, DSERR_CONTROLUNAVAIL},
    };
    for (const auto& c : cases) {
        // Both buffers serve the whole table, so settings carry over from row to row. The rows
        // check answers, not stored values, and do not depend on that.
        IDirectSoundBuffer* buffer = c.on3D ? buffer3D.Get() : buffer2D.Get();
        HRESULT answer = DS_OK;
        switch (c.control) {
        case Control::Volume:
            answer = buffer->SetVolume(static_cast<LONG>(c.value));
            break;
        case Control::Pan:
            answer = buffer->SetPan(static_cast<LONG>(c.value));
            break;
        case Control::Frequency:
            answer = buffer->SetFrequency(static_cast<DWORD>(c.value));
            break;
        }
        EXPECT_EQ(Record(c.call, answer), c.expected) << c.call;
    }

    LONG volume = 0;
    LONG pan = 0;
    DWORD frequency = 0;
    ASSERT_EQ(buffer2D->SetVolume(-2500), DS_OK);
    EXPECT_EQ(buffer2D->GetVolume(&volume), DS_OK);
    Record("GetVolume after SetVolume(-2500)", std::to_string(volume));
    EXPECT_EQ(volume, -2500);
    ASSERT_EQ(buffer2D->SetPan(1234), DS_OK);
    EXPECT_EQ(buffer2D->GetPan(&pan), DS_OK);
    Record("GetPan after SetPan(1234)", std::to_string(pan));
    EXPECT_EQ(pan, 1234);
    ASSERT_EQ(buffer2D->SetFrequency(30000), DS_OK);
    EXPECT_EQ(buffer2D->GetFrequency(&frequency), DS_OK);
    Record("GetFrequency after SetFrequency(30000)", std::to_string(frequency));
    EXPECT_EQ(frequency, 30000u);
    // DSBFREQUENCY_ORIGINAL is 0, which is no rate but a request for the format's own: the buffer
    // goes from 30000 back to 22050.
    ASSERT_EQ(buffer2D->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    EXPECT_EQ(buffer2D->GetFrequency(&frequency), DS_OK);
    Record("GetFrequency after SetFrequency(0)", std::to_string(frequency));
    EXPECT_EQ(frequency, format.nSamplesPerSec);
    ASSERT_EQ(buffer2D->SetVolume(DSBVOLUME_MIN - 1), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer2D->GetVolume(&volume), DS_OK);
    Record("GetVolume after a refused SetVolume", std::to_string(volume));
    // The refused call left the earlier setting alone; it was not clamped to the minimum.
    EXPECT_EQ(volume, -2500);
}

// ---- Exact rates ---------------------------------------------------------------------------

// A buffer plays exactly its frequency's frames a second, whatever the
// device's own rate: at the format's rate and at one SetFrequency gives, 3D
// buffers recorded beside the 2D ones. Where time cannot be let pass
// exactly, each answer is put against the device's own clock, read from a
// buffer at its rate, and only recorded: a real-time device's cursor moves
// in mixing periods, and Wine's on ALSA's null output runs faster than real
// time.
TEST_F(DirectSoundConformance, PlaysExactlyItsFrequencysFramesASecond)
{
    const struct {
        // The rate the samples are recorded at; SetFrequency then changes how fast they are
        // consumed, not the format.
        DWORD rate;
        DWORD frequency; // 0: the format's
        bool spatial;
    } cases[] = {
        {48000, 0, false}, // first: the clock of a real-time device
        {8000, 0, false},  {11025, 0, false}, {22050, 0, false},     {44100, 0, false},
        {88200, 0, false}, {96000, 0, false}, {44100, 22050, false}, {44100, 30000, false},
        {8000, 0, true},   {44100, 0, true},  {22050, 0, true},      {44100, 30000, true},
    };
    // How long the device really played for one requested second. It stays at 1 for a device with
    // exact time and is otherwise measured by the first case.
    double deviceSeconds = 1.0;
    for (const auto& c : cases) {
        const WAVEFORMATEX format = PcmFormat(1, c.rate, 16);
        Ref<IDirectSoundBuffer> buffer;
        // Four times the time played, so the cursor does not wrap even on a clock that runs well
        // ahead; after a wrap the position would no longer count the frames played.
        MakeFilled(buffer, c.spatial ? kFlags3D : kFlags2D, format, 4000);
        if (c.frequency) {
            ASSERT_EQ(buffer->SetFrequency(c.frequency), DS_OK);
        }
        const DWORD frequency = c.frequency ? c.frequency : c.rate;
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        device->Advance(1000);
        DWORD play = 0;
        DWORD write = 0;
        EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
        EXPECT_EQ(buffer->Stop(), DS_OK);
        // The cursor is in bytes: 88200 bytes of 16-bit mono are 44100 frames.
        const DWORD wholeFrames = play / format.nBlockAlign;
        const double frames = wholeFrames;
        // Compares addresses to find the first row, so the loop has to take its cases by
        // reference. If that row moved 48480 frames at 48000 Hz, the device's second was 1.01 s
        // long, and a 22050 Hz row is then expected at 22270.5 frames.
        if (&c == &cases[0] && !device->KeepsExactTime()) {
            deviceSeconds = frames / frequency;
        }
        const double expected = frequency * deviceSeconds;
        // The deviation in millionths: one frame too many at 22050 Hz is about 45 ppm.
        const double ppm = (frames / expected - 1.0) * 1e6;
        const std::string call = std::string(c.spatial ? "3D" : "2D") + " at " + std::to_string(c.rate) + " Hz" +
                                 (c.frequency ? ", SetFrequency(" + std::to_string(c.frequency) + ")" : "") +
                                 ": play cursor after 1 s";
        // In real time the start, the wait and the reading of the cursor are not at exact moments,
        // so the test asks just for progress and leaves the numbers to the table.
        if (!device->KeepsExactTime()) {
            Record(call, Number(frames) + " frames (" + Number(ppm) + " ppm by the device's clock, real time)");
            EXPECT_GT(frames, 0.0) << call;
            continue;
        }
        Record(call, Number(frames) + " frames (" + Number(ppm) + " ppm)");
        // One frame of tolerance, as a cursor can only stand on whole frames.
        EXPECT_NEAR(frames, expected, 1.0) << call;
    }
}

// ---- The play cursor ----------------------------------------------------------------------

TEST_F(DirectSoundConformance, RefusesACursorAtOrBeyondTheEnd)
{
    const WAVEFORMATEX format = PcmFormat(1, 22050, 16);
    const DWORD size = BytesFor(format, 100);
    Ref<IDirectSoundBuffer> buffer;
    ASSERT_EQ(Create(buffer, kFlags2D, format, size), DS_OK);

    DWORD play = 0;
    DWORD write = 0;
    // The start of the last 2-byte frame, the highest position that holds a whole one.
    EXPECT_EQ(Record("SetCurrentPosition(size - 2)", buffer->SetCurrentPosition(size - 2)), DS_OK);
    EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    Record("  play cursor", play == size - 2 ? "size - 2" : std::to_string(play));
    EXPECT_EQ(play, size - 2);
    // Cursors are kept in whole sample frames.
    EXPECT_EQ(Record("SetCurrentPosition(3), 2-byte frames", buffer->SetCurrentPosition(3)), DS_OK);
    EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    Record("  play cursor", std::to_string(play));
    EXPECT_EQ(play, 2u);
    // Back to a known place that is not 0, so that a refused call, which leaves the cursor, can be
    // told from one that rewinds.
    ASSERT_EQ(buffer->SetCurrentPosition(size - 2), DS_OK);

    const HRESULT atEnd = Record("SetCurrentPosition(size)", buffer->SetCurrentPosition(size));
    EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    Record("  play cursor", play == size - 2 ? "size - 2" : std::to_string(play));
    const HRESULT beyond = Record("SetCurrentPosition(size + 1000)", buffer->SetCurrentPosition(size + 1000));
    // Kept apart from play, which still holds the cursor after the first call and is checked
    // further down.
    DWORD playAfterBeyond = 0;
    EXPECT_EQ(buffer->GetCurrentPosition(&playAfterBeyond, &write), DS_OK);
    Record("  play cursor", playAfterBeyond == size - 2 ? "size - 2" : std::to_string(playAfterBeyond));
    // Taking the position modulo 4410 turns size into 0 and size + 1000 into 1000, and both calls
    // succeed.
    if (device->WrapsCursorBeyondTheEnd()) {
        EXPECT_EQ(atEnd, DS_OK);
        EXPECT_EQ(play, 0u);
        EXPECT_EQ(beyond, DS_OK);
        EXPECT_EQ(playAfterBeyond, 1000u);
        return;
    }
    EXPECT_EQ(atEnd, DSERR_INVALIDPARAM);
    EXPECT_EQ(play, size - 2);
    EXPECT_EQ(beyond, DSERR_INVALIDPARAM);
    EXPECT_EQ(playAfterBeyond, size - 2);
}

// ---- Duplicates ----------------------------------------------------------------------------

TEST_F(DirectSoundConformance, ADuplicateSharesTheMemoryButNotThePlayState)
{
    const WAVEFORMATEX format = PcmFormat(1, 22050, 16);
    Ref<IDirectSoundBuffer> original;
    MakeFilled(original, kFlags2D, format, 200);
    Ref<IDirectSoundBuffer> duplicate;
    ASSERT_EQ(Record("DuplicateSoundBuffer(2D)", ds()->DuplicateSoundBuffer(original.Get(), duplicate.Out())), DS_OK);
    ASSERT_TRUE(duplicate);

    // Written through the original, read through the duplicate.
    void* audio = nullptr;
    DWORD audioBytes = 0;
    ASSERT_EQ(original->Lock(0, 4, &audio, &audioBytes, nullptr, nullptr, 0), DS_OK);
    // Four different bytes, unlike the square wave that filled the buffer, so a match cannot come
    // from the old contents.
    std::memcpy(audio, "\x11\x22\x33\x44", 4);
    ASSERT_EQ(original->Unlock(audio, audioBytes, nullptr, 0), DS_OK);
    // The original's lock is given back before the duplicate takes one on the same memory.
    ASSERT_EQ(duplicate->Lock(0, 4, &audio, &audioBytes, nullptr, nullptr, 0), DS_OK);
    const bool shared = std::memcmp(audio, "\x11\x22\x33\x44", 4) == 0;
    ASSERT_EQ(duplicate->Unlock(audio, audioBytes, nullptr, 0), DS_OK);
    Record("  bytes written through the original, seen by the duplicate", shared ? "same" : "different");
    EXPECT_TRUE(shared);

    DWORD frequency = 0;
    EXPECT_EQ(duplicate->GetFrequency(&frequency), DS_OK);
    Record("  duplicate's GetFrequency", std::to_string(frequency));
    EXPECT_EQ(frequency, format.nSamplesPerSec);

    ASSERT_EQ(duplicate->SetVolume(-1000), DS_OK);
    // Starts at 1, which no buffer's volume can be, so the expected 0 has to come from GetVolume.
    LONG volume = 1;
    EXPECT_EQ(original->GetVolume(&volume), DS_OK);
    Record("  original's GetVolume after the duplicate's SetVolume(-1000)", std::to_string(volume));
    EXPECT_EQ(volume, 0);

    ASSERT_EQ(duplicate->Play(0, 0, 0), DS_OK);
    Record("  statuses with the duplicate playing",
           StatusText(Status(original.Get())) + " / " + StatusText(Status(duplicate.Get())));
    // Playing is a state of the single buffer: the original stays stopped while its duplicate
    // plays the same samples.
    EXPECT_EQ(Status(original.Get()), 0u);
    EXPECT_EQ(Status(duplicate.Get()), DSBSTATUS_PLAYING);
    EXPECT_EQ(duplicate->Stop(), DS_OK);

    // Releasing the original leaves the duplicate and its memory usable.
    original.Reset();
    ASSERT_EQ(Record("Lock on the duplicate after the original's Release",
                     duplicate->Lock(0, 4, &audio, &audioBytes, nullptr, nullptr, 0)),
              DS_OK);
    // The bytes are still there after the first owner has gone, so the memory lives as long as a
    // buffer that uses it.
    EXPECT_EQ(std::memcmp(audio, "\x11\x22\x33\x44", 4), 0);
    EXPECT_EQ(duplicate->Unlock(audio, audioBytes, nullptr, 0), DS_OK);

    Ref<IDirectSoundBuffer> original3D;
    MakeFilled(original3D, kFlags3D, format, 100);
    Ref<IDirectSoundBuffer> duplicate3D;
    EXPECT_EQ(Record("DuplicateSoundBuffer(3D)", ds()->DuplicateSoundBuffer(original3D.Get(), duplicate3D.Out())),
              DS_OK);
    ASSERT_TRUE(duplicate3D);
    // The module needs this interface to place the copy; getting it shows that the duplicate kept
    // the 3D control of its original.
    Ref<IDirectSound3DBuffer> interface3D;
    EXPECT_EQ(Record("  duplicate's QueryInterface(IID_IDirectSound3DBuffer)",
                     duplicate3D->QueryInterface(IID_IDirectSound3DBuffer, interface3D.OutVoid())),
              DS_OK);
}

// Restore never takes samples from a buffer that shares the memory and plays:
// a buffer that is not lost keeps its memory, and after a loss the memory
// comes back empty once, so what the buffer restored first refilled stays.
TEST_F(DirectSoundConformance, RestoreKeepsWhatASharingBufferPlays)
{
    const WAVEFORMATEX format = PcmFormat(1, 22050, 16);
    Ref<IDirectSoundBuffer> original;
    MakeFilled(original, kFlags2D, format, 200);
    Ref<IDirectSoundBuffer> duplicate;
    ASSERT_EQ(ds()->DuplicateSoundBuffer(original.Get(), duplicate.Out()), DS_OK);
    // Compares the first four bytes of the shared memory, read through the duplicate, which may be
    // playing at the time. A failed lock leaves the pointer null and counts as not holding the
    // pattern.
    const auto memoryHolds = [&](const char* pattern) {
        void* audio = nullptr;
        DWORD audioBytes = 0;
        EXPECT_EQ(duplicate->Lock(0, 4, &audio, &audioBytes, nullptr, nullptr, 0), DS_OK);
        const bool holds = audio && std::memcmp(audio, pattern, 4) == 0;
        EXPECT_EQ(duplicate->Unlock(audio, audioBytes, nullptr, 0), DS_OK);
        return holds;
    };
    // -1000 is 0xFC18 in 16 bits, stored low byte first as 18 FC, twice for the first two samples.
    const char square[4] = {'\x18', '\xFC', '\x18', '\xFC'}; // -1000, -1000
    ASSERT_TRUE(memoryHolds(square));

    ASSERT_EQ(duplicate->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    device->Advance(20);
    EXPECT_EQ(Record("Restore() of a buffer that is not lost, its duplicate playing", original->Restore()), DS_OK);
    Record("  the memory the duplicate plays", memoryHolds(square) ? "kept" : "cleared");
    EXPECT_TRUE(memoryHolds(square));
    EXPECT_EQ(duplicate->Stop(), DS_OK);

    // Everything below needs a real loss. Where the device cannot produce one the test ends here,
    // and the table says so.
    if (!device->LoseBuffers()) {
        Record("  after a loss", "not asked: this DirectSound loses no buffers to a test");
        return;
    }
    Record("GetStatus of both after a loss",
           StatusText(Status(original.Get())) + " / " + StatusText(Status(duplicate.Get())));
    // The order matters: the duplicate is restored and refilled first, so that the original's
    // later Restore has samples it could wrongly clear.
    EXPECT_EQ(Record("Restore() of the lost duplicate", duplicate->Restore()), DS_OK);
    // Differs from both the square wave and cleared memory, so the check below tells a kept refill
    // from either.
    const char refill[4] = {'\x11', '\x22', '\x33', '\x44'};
    void* audio = nullptr;
    DWORD audioBytes = 0;
    ASSERT_EQ(duplicate->Lock(0, 4, &audio, &audioBytes, nullptr, nullptr, 0), DS_OK);
    std::memcpy(audio, refill, 4);
    ASSERT_EQ(duplicate->Unlock(audio, audioBytes, nullptr, 0), DS_OK);
    ASSERT_EQ(duplicate->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    device->Advance(20);
    EXPECT_EQ(Record("Restore() of the lost original after that", original->Restore()), DS_OK);
    Record("  the samples the duplicate refilled and plays", memoryHolds(refill) ? "kept" : "cleared");
    EXPECT_TRUE(memoryHolds(refill));
    // The original's Restore must not stop the duplicate either, besides leaving its samples
    // alone.
    EXPECT_EQ(Status(duplicate.Get()), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_EQ(duplicate->Stop(), DS_OK);
}

// ---- The 3D interface, deferred settings and commit -------------------------------------------

TEST_F(DirectSoundConformance, The3DInterfaceAndDeferredSettings)
{
    const WAVEFORMATEX format = PcmFormat(1, 22050, 16);
    Ref<IDirectSoundBuffer> buffer2D;
    Ref<IDirectSoundBuffer> buffer3D;
    ASSERT_EQ(Create(buffer2D, kFlags2D, format, 4096), DS_OK);
    ASSERT_TRUE(SUCCEEDED(Create(buffer3D, kFlags3D, format, 4096)));

    Ref<IDirectSound3DBuffer> none;
    EXPECT_EQ(Record("2D: QueryInterface(IID_IDirectSound3DBuffer)",
                     buffer2D->QueryInterface(IID_IDirectSound3DBuffer, none.OutVoid())),
              E_NOINTERFACE);
    // The refused query must leave no interface behind, since callers decide by the pointer
    // whether to use it.
    EXPECT_FALSE(none);
    Ref<IDirectSound3DBuffer> sound3D;
    ASSERT_EQ(Record("3D: QueryInterface(IID_IDirectSound3DBuffer)",
                     buffer3D->QueryInterface(IID_IDirectSound3DBuffer, sound3D.OutVoid())),
              DS_OK);
    ASSERT_TRUE(sound3D);

    D3DVALUE minimum = 0;
    D3DVALUE maximum = 0;
    // Not the default, so that a getter which wrote nothing would be noticed; the two distances
    // start at 0 for the same reason.
    D3DVECTOR position{9, 9, 9};
    EXPECT_EQ(sound3D->GetMinDistance(&minimum), DS_OK);
    EXPECT_EQ(sound3D->GetMaxDistance(&maximum), DS_OK);
    EXPECT_EQ(sound3D->GetPosition(&position), DS_OK);
    Record("defaults: min, max distance, position", Number(minimum) + ", " + Number(maximum) + ", " + Vector(position));
    EXPECT_EQ(minimum, DS3D_DEFAULTMINDISTANCE);
    EXPECT_EQ(maximum, DS3D_DEFAULTMAXDISTANCE);
    EXPECT_EQ(position.x, 0.0f);

    // The listener lives on the 3D primary buffer, as the host's sound manager takes it.
    DSBUFFERDESC primaryDescription{};
    // A primary buffer takes no length and no format of its own, so those fields stay zero.
    primaryDescription.dwSize = sizeof(DSBUFFERDESC);
    primaryDescription.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    Ref<IDirectSoundBuffer> primary;
    ASSERT_EQ(Record("CreateSoundBuffer(DSBCAPS_PRIMARYBUFFER + DSBCAPS_CTRL3D)",
                     ds()->CreateSoundBuffer(&primaryDescription, primary.Out(), nullptr)),
              DS_OK);
    Ref<IDirectSound3DListener> listener;
    ASSERT_EQ(Record("  QueryInterface(IID_IDirectSound3DListener)",
                     primary->QueryInterface(IID_IDirectSound3DListener, listener.OutVoid())),
              DS_OK);
    // Nothing deferred from before this test.
    ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);

    // Deferred settings are held back until the listener's commit, so position, velocity and
    // distances take effect together. The four calls here go with the single commit below.
    EXPECT_EQ(Record("SetPosition(1, 2, 3, DS3D_DEFERRED)", sound3D->SetPosition(1, 2, 3, DS3D_DEFERRED)), DS_OK);
    EXPECT_EQ(Record("SetVelocity(4, 5, 6, DS3D_DEFERRED)", sound3D->SetVelocity(4, 5, 6, DS3D_DEFERRED)), DS_OK);
    EXPECT_EQ(Record("SetMinDistance(2, DS3D_DEFERRED)", sound3D->SetMinDistance(2, DS3D_DEFERRED)), DS_OK);
    EXPECT_EQ(Record("SetMaxDistance(200, DS3D_DEFERRED)", sound3D->SetMaxDistance(200, DS3D_DEFERRED)), DS_OK);
    // What the getters answer before the commit is not documented; recorded only.
    EXPECT_EQ(sound3D->GetPosition(&position), DS_OK);
    EXPECT_EQ(sound3D->GetMinDistance(&minimum), DS_OK);
    // Recorded as text without a check, since implementations may answer the old or the new values
    // at this point.
    Record("  before commit: position, min distance (not checked)", Vector(position) + ", " + Number(minimum));

    EXPECT_EQ(Record("CommitDeferredSettings()", listener->CommitDeferredSettings()), DS_OK);
    // Starts at zero, so the 6 checked below has to come from the buffer.
    D3DVECTOR velocity{};
    EXPECT_EQ(sound3D->GetPosition(&position), DS_OK);
    EXPECT_EQ(sound3D->GetVelocity(&velocity), DS_OK);
    EXPECT_EQ(sound3D->GetMinDistance(&minimum), DS_OK);
    EXPECT_EQ(sound3D->GetMaxDistance(&maximum), DS_OK);
    Record("  after commit: position, velocity, min, max",
           Vector(position) + ", " + Vector(velocity) + ", " + Number(minimum) + ", " + Number(maximum));
    EXPECT_EQ(position.x, 1.0f);
    EXPECT_EQ(position.y, 2.0f);
    EXPECT_EQ(position.z, 3.0f);
    EXPECT_EQ(velocity.z, 6.0f);
    EXPECT_EQ(minimum, 2.0f);
    EXPECT_EQ(maximum, 200.0f);

    // An immediate setting takes effect without a commit, so the getter is asked straight away.
    EXPECT_EQ(Record("SetPosition(7, 8, 9, DS3D_IMMEDIATE)", sound3D->SetPosition(7, 8, 9, DS3D_IMMEDIATE)), DS_OK);
    EXPECT_EQ(sound3D->GetPosition(&position), DS_OK);
    Record("  position", Vector(position));
    EXPECT_EQ(position.x, 7.0f);

    // The module passes the user's distances on unchecked; the answers to
    // out-of-range ones are recorded, not checked.
    Record("SetMinDistance(0, DS3D_DEFERRED) (not checked)", sound3D->SetMinDistance(0, DS3D_DEFERRED));
    Record("SetMaxDistance(-1, DS3D_DEFERRED) (not checked)", sound3D->SetMaxDistance(-1, DS3D_DEFERRED));
    // Flushes the two deferred distances, so nothing is left pending on the device that the suite
    // shares.
    EXPECT_EQ(listener->CommitDeferredSettings(), DS_OK);
}

} // namespace
