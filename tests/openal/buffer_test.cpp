// Buffer creation checks, formats, Lock and Unlock, duplicates, interfaces,
// reference counts and lost devices.
#include "offline_rig.h"

#include <AL/al.h>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Exercises DirectSound buffers implemented over OpenAL, checking both the codes that calls answer
// and the samples that come out. Most tests make a buffer through an offline rig, fill it with
// Lock and Unlock, play it, and then pull a chosen number of frames with Render, so time passes
// only as the test asks. The rig's rate matches the buffers' rate, so output frames can be
// compared with buffer frames one for one. The tests of the source limit open devices of their own
// with a small, known number of sources.
constexpr uint32_t kRate = 44100;
// 4410 frames of 16-bit mono, a tenth of a second at kRate.
constexpr DWORD kBytes = 8820;

class Buffers : public ::testing::Test {
protected:
    // Built anew for each test, so a lost device or a playing buffer in one test does not reach
    // the next.
    OfflineRig rig{kRate};

    // Makes a buffer from a copy of the description and returns the answer. With `out` the caller
    // owns the buffer and must release it; without, it is released here.
    HRESULT Create(DSBUFFERDESC desc, IDirectSoundBuffer** out = nullptr)
    {
        // A value that is neither null nor a real buffer, so a refusal that clears the pointer can
        // be told from one that leaves it alone.
        IDirectSoundBuffer* made = reinterpret_cast<IDirectSoundBuffer*>(1);
        const HRESULT result = rig.DirectSound()->CreateSoundBuffer(&desc, &made, nullptr);
        if (out) {
            *out = made;
        } else if (made && made != reinterpret_cast<IDirectSoundBuffer*>(1)) {
            made->Release();
        }
        if (FAILED(result)) {
            EXPECT_EQ(made, nullptr); // a refused buffer leaves null behind
        }
        return result;
    }
};

// Keeps the pointer to the format, not a copy, so the format must live as long as the description
// is used. The cast is needed because the field is not const.
DSBUFFERDESC Describe(const WAVEFORMATEX* format, DWORD flags = kFlags2D, DWORD bytes = kBytes)
{
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
    return desc;
}

WAVEFORMATEXTENSIBLE Extensible(WORD bits, const GUID& subFormat, WORD channels = 1)
{
    WAVEFORMATEXTENSIBLE format = {};
    format.Format = PcmFormat(channels, kRate, bits);
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // The size of what follows the plain format record: 40 - 18 = 22 bytes.
    format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format.Samples.wValidBitsPerSample = bits;
    // Front centre for mono, front left and front right for stereo.
    format.dwChannelMask = channels == 1 ? 0x4 : 0x3;
    format.SubFormat = subFormat;
    return format;
}

// Goes through one table of descriptions, then through the checks that need a changed size, an
// algorithm or bad pointers. Descriptions that break a rule answer DSERR_INVALIDPARAM, while
// well-formed ones with an encoding that cannot be played answer DSERR_BADFORMAT.
TEST_F(Buffers, DescriptionChecks)
{
    const WAVEFORMATEX mono = PcmFormat(1, kRate, 16);
    const WAVEFORMATEX stereo = PcmFormat(2, kRate, 16);
    WAVEFORMATEX badAlign = mono;
    // One 16-bit mono frame takes 2 bytes, so 3 contradicts the other fields.
    badAlign.nBlockAlign = 3;
    WAVEFORMATEX threeChannels = PcmFormat(3, kRate, 16);
    WAVEFORMATEX slowRate = PcmFormat(1, 50, 16);
    WAVEFORMATEX bits12 = PcmFormat(1, kRate, 12);
    // Two bytes per frame leave room for a whole 12-bit sample, so the answer is about the depth
    // and not the alignment.
    bits12.nBlockAlign = 2;
    WAVEFORMATEX unknownTag = mono;
    unknownTag.wFormatTag = 0x0055;
    WAVEFORMATEX float64 = PcmFormat(1, kRate, 64);
    float64.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    WAVEFORMATEX mulaw = PcmFormat(1, kRate, 8);
    mulaw.wFormatTag = WAVE_FORMAT_MULAW;

    struct Case {
        const char* what;
        DSBUFFERDESC desc;
        HRESULT expected;
    } cases[] = {
        {"2D mono", Describe(&mono), DS_OK},
        {"2D stereo", Describe(&stereo), DS_OK},
        {"3D mono", Describe(&mono, kFlags3D), DS_OK},
        {"3D stereo", Describe(&stereo, kFlags3D), DSERR_INVALIDPARAM},
        {"3D with pan", Describe(&mono, kFlags3D | DSBCAPS_CTRLPAN), DSERR_INVALIDPARAM},
        {"no format", Describe(nullptr), DSERR_INVALIDPARAM},
        {"too small", Describe(&mono, kFlags2D, 3), DSERR_INVALIDPARAM},
        {"too large", Describe(&mono, kFlags2D, DSBSIZE_MAX + 1), DSERR_INVALIDPARAM},
        {"unknown flag", Describe(&mono, kFlags2D | 0x00100000), DSERR_INVALIDPARAM},
        {"both locations", Describe(&mono, kFlags2D | DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE), DSERR_INVALIDPARAM},
        {"block align", Describe(&badAlign), DSERR_INVALIDPARAM},
        {"three channels", Describe(&threeChannels), DSERR_INVALIDPARAM},
        {"rate below 100", Describe(&slowRate), DSERR_INVALIDPARAM},
        {"12-bit", Describe(&bits12), DSERR_BADFORMAT},
        {"unknown tag", Describe(&unknownTag), DSERR_BADFORMAT},
        {"64-bit float", Describe(&float64), DSERR_BADFORMAT},
        {"mu-law 2D", Describe(&mulaw), DS_OK},
        {"mu-law 3D", Describe(&mulaw, kFlags3D), DSERR_BADFORMAT},
    };
    for (Case& c : cases) {
        EXPECT_EQ(Create(c.desc), c.expected) << c.what;
    }

    DSBUFFERDESC sizes = Describe(&mono);
    // Nothing, a size cut short and one beyond the full record: a size must be one of the known
    // ones, not merely large enough.
    for (DWORD size : {DWORD(0), DWORD(36 - 4), DWORD(sizeof(DSBUFFERDESC) + 4)}) {
        sizes.dwSize = size;
        EXPECT_EQ(Create(sizes), DSERR_INVALIDPARAM) << size;
    }
    // The shorter form of the record, which ends before the 3D algorithm, is accepted as well.
    sizes.dwSize = offsetof(DSBUFFERDESC, guid3DAlgorithm);
    EXPECT_EQ(Create(sizes), DS_OK);

    DSBUFFERDESC algorithm = Describe(&mono, kFlags3D);
    // A real identifier, but not that of a 3D algorithm.
    algorithm.guid3DAlgorithm = IID_IUnknown;
    EXPECT_EQ(Create(algorithm), DSERR_INVALIDPARAM);

    IDirectSoundBuffer* made = nullptr;
    const DSBUFFERDESC plain = Describe(&mono);
    // Any outer object that is not null asks for aggregation, which is refused.
    EXPECT_EQ(rig.DirectSound()->CreateSoundBuffer(&plain, &made, reinterpret_cast<IUnknown*>(&made)),
              DSERR_NOAGGREGATION);
    EXPECT_EQ(rig.DirectSound()->CreateSoundBuffer(nullptr, &made, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(rig.DirectSound()->CreateSoundBuffer(&plain, nullptr, nullptr), DSERR_INVALIDPARAM);
}

// Every accepted linear format plays the same sine at the same level.
TEST_F(Buffers, LinearFormatsPlayAlike)
{
    constexpr uint32_t kFrames = 4410;
    std::vector<double> sine(kFrames);
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        sine[frame] = 0.5 * std::sin(2.0 * M_PI * 1000.0 * frame / kRate);
    }
    // Writes the sine in the given format. Eight-bit samples are unsigned around 128, so 0.5
    // becomes 64 + 128 = 192; wider integers are signed, so 0.5 in 16 bits becomes 16384, rounded
    // from 16383.5.
    const auto encode = [&](WORD bits, bool isFloat) {
        std::vector<uint8_t> bytes(kFrames * bits / 8);
        for (uint32_t frame = 0; frame < kFrames; ++frame) {
            // Multiplies before dividing, so 24-bit samples stay packed: frame 3 starts at 3 * 24
            // / 8 = byte 9.
            uint8_t* at = bytes.data() + frame * bits / 8;
            if (isFloat) {
                const float value = static_cast<float>(sine[frame]);
                std::memcpy(at, &value, 4);
            } else if (bits == 8) {
                *at = static_cast<uint8_t>(std::lround(sine[frame] * 127.0) + 128);
            } else {
                // Worked out in 64 bits, which holds the largest value of a 32-bit sample,
                // 2147483647, without overflow.
                const int64_t value = std::llround(sine[frame] * double((int64_t(1) << (bits - 1)) - 1));
                std::memcpy(at, &value, bits / 8); // little-endian low bytes
            }
        }
        return bytes;
    };
    // Named variables rather than temporaries, because the table below points into them.
    const WAVEFORMATEXTENSIBLE extensiblePcm = Extensible(24, KSDATAFORMAT_SUBTYPE_PCM);
    const WAVEFORMATEXTENSIBLE extensibleFloat = Extensible(32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        // Set for the extensible formats, whose extra fields do not fit in `format`; null means
        // that `format` is used.
        const WAVEFORMATEX* record;
        WORD bits;
        bool isFloat;
        double tolerance; // quantisation of the format
    } cases[] = {
        {"PCM 8", PcmFormat(1, kRate, 8), nullptr, 8, false, 0.01},
        {"PCM 16", PcmFormat(1, kRate, 16), nullptr, 16, false, 1e-3},
        {"PCM 24", PcmFormat(1, kRate, 24), nullptr, 24, false, 1e-4},
        {"PCM 32", PcmFormat(1, kRate, 32), nullptr, 32, false, 1e-4},
        {"float 32", FloatFormat(1, kRate), nullptr, 32, true, 1e-4},
        {"extensible PCM 24", {}, &extensiblePcm.Format, 24, false, 1e-4},
        {"extensible float", {}, &extensibleFloat.Format, 32, true, 1e-4},
    };
    for (Case& c : cases) {
        const WAVEFORMATEX* format = c.record ? c.record : &c.format;
        for (DWORD flags : {kFlags2D, kFlags3D}) {
            const auto bytes = encode(c.bits, c.isFloat);
            // Starts as a failure, so the check cannot pass unless Make writes an answer.
            HRESULT result = E_FAIL;
            auto buffer = rig.Make(*format, flags, bytes.data(), static_cast<DWORD>(bytes.size()), GUID_NULL, &result);
            ASSERT_EQ(result, DS_OK) << c.what;
            if (flags & DSBCAPS_CTRL3D) {
                void* found = nullptr;
                ASSERT_EQ(buffer->QueryInterface(IID_IDirectSound3DBuffer, &found), DS_OK);
                // Takes over the reference that QueryInterface added, so it is given back at the
                // end of the block.
                auto in3D = ComPtr<IDirectSound3DBuffer>::Adopt(static_cast<IDirectSound3DBuffer*>(found));
                // Turns off placing in space, so position and distance do not alter the level.
                ASSERT_EQ(in3D->SetMode(DS3DMODE_DISABLE, DS3D_IMMEDIATE), DS_OK);
            }
            ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            // 4410 frames hold whole periods of 1 kHz.
            const auto out = rig.Render(4096 + 4410);
            // Leaves out the first 4096 frames, where playback starts. The rest spans 100 whole
            // periods, so the level does not depend on where in the sine the window begins.
            const ChannelLevels levels = Measure(out, 4096, 4096 + 4410);
            // 2D plays at full level; a centred 3D source at OpenAL's 0.596... of
            // it per side, so compare both with their 16-bit counterpart below.
            const double expected = (flags & DSBCAPS_CTRL3D) ? 0.0 : 0.5 / std::sqrt(2.0);
            // Zero marks the 3D case, for which no exact level is given. For 2D the expected value
            // is 0.5 / sqrt(2), about 0.354.
            if (expected > 0) {
                EXPECT_NEAR(levels.rms[0], expected, c.tolerance) << c.what;
            } else {
                // The level per side should be near 0.596 * 0.354 = 0.211, so 0.15 tells sound
                // from silence with some room.
                EXPECT_GT(levels.rms[0], 0.15) << c.what;
                EXPECT_NEAR(levels.rms[0], levels.rms[1], 1e-5) << c.what;
            }
            buffer->Stop();
        }
    }
}

TEST_F(Buffers, LockWrapsLikeARingAndUnlockChecksPointers)
{
    const WAVEFORMATEX format = PcmFormat(1, kRate, 16);
    auto buffer = rig.Make(format, kFlags2D, nullptr, 1000);
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    // From byte 800 only 200 bytes are left before the end, so the other 200 come from the start
    // as the second part.
    ASSERT_EQ(buffer->Lock(800, 400, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
    EXPECT_EQ(firstBytes, 200u);
    EXPECT_EQ(secondBytes, 200u);
    // The second part begins at the start of the memory, so the first lies exactly the lock's
    // offset beyond it.
    EXPECT_EQ(static_cast<uint8_t*>(first) - static_cast<uint8_t*>(second), 800);
    EXPECT_EQ(buffer->Unlock(first, firstBytes, second, secondBytes), DS_OK);

    // Without a second pointer the lock stops at the end.
    ASSERT_EQ(buffer->Lock(800, 400, &first, &firstBytes, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(firstBytes, 200u);
    EXPECT_EQ(buffer->Unlock(first, firstBytes, nullptr, 0), DS_OK);

    // The flag overrides the length of 0. The lock covers all 1000 bytes from offset 500 on, in
    // two halves.
    ASSERT_EQ(buffer->Lock(500, 0, &first, &firstBytes, &second, &secondBytes, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(firstBytes, 500u);
    EXPECT_EQ(secondBytes, 500u);
    // Unlock refuses ranges outside the memory.
    EXPECT_EQ(buffer->Unlock(first, 501, nullptr, 0), DSERR_INVALIDPARAM);
    int16_t outside[2] = {};
    EXPECT_EQ(buffer->Unlock(outside, 2, nullptr, 0), DSERR_INVALIDPARAM);
    // The two refusals above did not end the lock; the right ranges are still accepted.
    EXPECT_EQ(buffer->Unlock(first, firstBytes, second, secondBytes), DS_OK);

    // An offset equal to the size is already past the last byte, a lock of nothing is refused, and
    // so is one longer than the buffer.
    struct Bad {
        DWORD offset;
        DWORD bytes;
    } const bad[] = {{1000, 10}, {0, 0}, {0, 1001}};
    for (const Bad& b : bad) {
        EXPECT_EQ(buffer->Lock(b.offset, b.bytes, &first, &firstBytes, &second, &secondBytes, 0), DSERR_INVALIDPARAM)
            << b.offset << "+" << b.bytes;
        // The pointers still held values from earlier locks, so null here means that the refused
        // call cleared them.
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(firstBytes, 0u);
    }
    EXPECT_EQ(buffer->Lock(0, 10, nullptr, &firstBytes, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
}

// A write that wraps round the end reaches both ends of what plays.
TEST_F(Buffers, WrappedWriteReachesTheSound)
{
    for (WORD channels : {1, 2}) {
        const WAVEFORMATEX format = PcmFormat(channels, kRate, 16);
        // 1000 frames in either layout: 2000 bytes for mono and 4000 for stereo.
        const DWORD bytes = 1000 * format.nBlockAlign;
        auto buffer = rig.Make(format, kFlags2D, nullptr, bytes);
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0;
        DWORD secondBytes = 0;
        // Frames 900 to 999 and then 0 to 99. Offsets and lengths are multiples of the block
        // align, so each part holds whole frames.
        ASSERT_EQ(buffer->Lock(900 * format.nBlockAlign, 200 * format.nBlockAlign, &first, &firstBytes, &second,
                               &secondBytes, 0),
                  DS_OK);
        // 16384 of 32768 is exactly 0.5, so the output can be compared without a tolerance. The
        // length is in bytes, two per sample.
        const auto fill = [](void* at, DWORD length) {
            auto* samples = static_cast<int16_t*>(at);
            for (DWORD index = 0; index < length / 2; ++index) {
                samples[index] = 16384;
            }
        };
        fill(first, firstBytes);
        fill(second, secondBytes);
        ASSERT_EQ(buffer->Unlock(first, firstBytes, second, secondBytes), DS_OK);
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        // One pass through the buffer, so output frame n is buffer frame n.
        const auto out = rig.Render(1000);
        // The first and last frame of each written part; the loop below takes the frames just
        // inside the gap between them and one in the middle.
        for (uint32_t frame : {0u, 99u, 900u, 999u}) {
            EXPECT_FLOAT_EQ(out[frame * 2], 0.5f) << channels << " " << frame;
            EXPECT_FLOAT_EQ(out[frame * 2 + 1], 0.5f) << channels << " " << frame;
        }
        for (uint32_t frame : {100u, 500u, 899u}) {
            EXPECT_FLOAT_EQ(out[frame * 2], 0.0f) << channels << " " << frame;
        }
    }
}

// Duplicates have one memory between them, but each has its own playing state and may be released
// in any order.
TEST_F(Buffers, DuplicateSharesMemoryAndPlaysOnItsOwn)
{
    const auto samples = Sine16(4410, kRate, {1000}, {0.5});
    auto original = rig.Make(PcmFormat(1, kRate, 16), kFlags2D, samples.data(), 8820);
    IDirectSoundBuffer* raw = nullptr;
    ASSERT_EQ(rig.DirectSound()->DuplicateSoundBuffer(original.get(), &raw), DS_OK);
    auto duplicate = ComPtr<IDirectSoundBuffer>::Adopt(raw);

    // A write through the original is heard through the duplicate.
    void* memory = nullptr;
    DWORD length = 0;
    ASSERT_EQ(original->Lock(0, 0, &memory, &length, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    std::memset(memory, 0, length);
    ASSERT_EQ(original->Unlock(memory, length, nullptr, 0), DS_OK);
    ASSERT_EQ(duplicate->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The buffer was made with a sine of 0.5, so silence here can only come from the zeros written
    // through the original.
    EXPECT_EQ(Measure(rig.Render(4410), 0, 4410).peak[0], 0.0);

    DWORD status = 0;
    ASSERT_EQ(original->GetStatus(&status), DS_OK);
    // Playing the duplicate must not mark the original as playing.
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(duplicate->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);

    // The duplicate outlives the original.
    original.reset();
    ASSERT_EQ(duplicate->Lock(0, 8820, &memory, &length, nullptr, nullptr, 0), DS_OK);
    // The duplicate is still looping from the earlier Play, so the new samples are heard without
    // starting it again.
    std::memcpy(memory, samples.data(), length);
    ASSERT_EQ(duplicate->Unlock(memory, length, nullptr, 0), DS_OK);
    // The sine peaks near 0.5, and 0.4 leaves room for where its samples fall.
    EXPECT_GT(Measure(rig.Render(4410), 0, 4410).peak[0], 0.4);

    EXPECT_EQ(rig.DirectSound()->DuplicateSoundBuffer(nullptr, &raw), DSERR_INVALIDPARAM);
}

// Checks the counts that AddRef and Release return, since they show whether the interfaces of a
// buffer share one life.
TEST_F(Buffers, InterfacesAndReferenceCounts)
{
    const WAVEFORMATEX format = PcmFormat(1, kRate, 16);
    IDirectSoundBuffer* plain = nullptr;
    ASSERT_EQ(Create(Describe(&format), &plain), DS_OK);
    // Not null at the start, so the failed query is seen to clear it.
    void* found = reinterpret_cast<void*>(1);
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSound3DBuffer, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    ASSERT_EQ(plain->QueryInterface(IID_IDirectSoundBuffer, &found), DS_OK);
    EXPECT_EQ(found, plain);
    // Creation gave one reference and the successful query a second; the refused query added none.
    EXPECT_EQ(plain->Release(), 1u);
    EXPECT_EQ(plain->Release(), 0u);

    IDirectSoundBuffer* spatial = nullptr;
    ASSERT_EQ(Create(Describe(&format, kFlags3D), &spatial), DS_OK);
    ASSERT_EQ(spatial->QueryInterface(IID_IDirectSound3DBuffer, &found), DS_OK);
    // The query raised the count from 1 to 2, so the AddRef below answers 3 although it is called
    // through the other interface.
    auto* in3D = static_cast<IDirectSound3DBuffer*>(found);
    // One object, one count.
    EXPECT_EQ(spatial->AddRef(), 3u);
    EXPECT_EQ(in3D->Release(), 2u);
    EXPECT_EQ(spatial->Release(), 1u);
    // The last reference may be given back through either interface, and it ends the whole object.
    EXPECT_EQ(in3D->Release(), 0u);
}

TEST_F(Buffers, ControlsNeedTheirFlagsAndRangesHold)
{
    const WAVEFORMATEX format = PcmFormat(1, kRate, 16);
    // No control flags, so each setter and getter below must refuse even though its arguments are
    // in range.
    auto bare = rig.Make(format, 0, nullptr, kBytes);
    LONG value = 0;
    DWORD frequency = 0;
    EXPECT_EQ(bare->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(bare->GetVolume(&value), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(bare->SetPan(100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(bare->GetPan(&value), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(bare->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(bare->GetFrequency(&frequency), DSERR_CONTROLUNAVAIL);

    auto buffer = rig.Make(format, kFlags2D, nullptr, kBytes);
    // Volume only lowers the level, so it runs from -10000 to 0 and 1 is already too high. Pan
    // runs from -10000 to 10000.
    EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetPan(10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetPan(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetFrequency(99), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetFrequency(200001), DSERR_INVALIDPARAM);
    // The ends of the range themselves are allowed; the values one step outside were refused
    // above.
    EXPECT_EQ(buffer->SetFrequency(100), DS_OK);
    EXPECT_EQ(buffer->SetFrequency(200000), DS_OK);
    // The first argument is reserved and must be 0.
    EXPECT_EQ(buffer->Play(1, 0, 0), DSERR_INVALIDPARAM);

    DSBCAPS caps = {};
    // The caller states the size of the record before the call.
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(buffer->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwBufferBytes, kBytes);
    // Masked, because the answer may carry flags beyond those asked for.
    EXPECT_EQ(caps.dwFlags & kFlags2D, kFlags2D);
    WAVEFORMATEX read = {};
    DWORD written = 0;
    ASSERT_EQ(buffer->GetFormat(&read, sizeof(read), &written), DS_OK);
    EXPECT_EQ(written, sizeof(WAVEFORMATEX));
    EXPECT_EQ(std::memcmp(&read, &format, sizeof(read)), 0);
}

// SOUNDFILE_DSOUND_TRACE=1 writes each refusal (the call, its arguments, the
// code) to standard error; answers that succeed, and every answer while the
// trace is off, write nothing.
TEST_F(Buffers, RefusalsAreTracedOnlyWhenAsked)
{
    const WAVEFORMATEX format = PcmFormat(1, kRate, 16);
    auto bare = rig.Make(format, 0, nullptr, kBytes);
    auto buffer = rig.Make(format, kFlags2D, nullptr, kBytes);
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    // Pan does not go with 3D, which is what makes CreateSoundBuffer refuse this description.
    // Together the flags are 0x10 + 0x40 = 0x50, the value in the expected line.
    desc.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN;
    desc.dwBufferBytes = kBytes;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(&format);
    // Ends before the remaining arguments, whose addresses differ between runs; the check below
    // therefore compares only the beginning of the line.
    const std::string createLine = "dsound: IDirectSound8::CreateSoundBuffer({size " + std::to_string(sizeof(desc)) +
                                   ", flags 0x50, bytes 8820, format {tag 0x1, channels 1, rate 44100, bits 16, "
                                   "align 2}}, ";
    const struct {
        // Value given to the variable for this call; null leaves it unset.
        const char* trace;
        std::function<HRESULT()> call;
        HRESULT answer;
        const char* line; // empty: nothing is written
    } cases[] = {
        {"1", [&] { return bare->SetVolume(-100); }, DSERR_CONTROLUNAVAIL,
         "dsound: IDirectSoundBuffer::SetVolume(-100) -> 0x8878001E\n"},
        {"1", [&] { return buffer->SetFrequency(99); }, DSERR_INVALIDPARAM,
         "dsound: IDirectSoundBuffer::SetFrequency(99) -> 0x80070057\n"},
        {"1", [&] { return buffer->Play(0, 0, DSBPLAY_LOOPING); }, DS_OK, ""},
        {"1", [&] { return buffer->SetCurrentPosition(kBytes); }, DSERR_INVALIDPARAM,
         "dsound: IDirectSoundBuffer::SetCurrentPosition(8820) -> 0x80070057\n"},
        {"1", [&] { return Create(desc); }, DSERR_INVALIDPARAM, createLine.c_str()},
        {"0", [&] { return bare->SetVolume(-100); }, DSERR_CONTROLUNAVAIL, ""},
        {nullptr, [&] { return buffer->SetFrequency(99); }, DSERR_INVALIDPARAM, ""},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.line);
        if (entry.trace) {
            // Set anew for each case, while the buffers stay the same, so the setting must take
            // effect on calls to buffers that already exist.
            setenv("SOUNDFILE_DSOUND_TRACE", entry.trace, 1);
        } else {
            unsetenv("SOUNDFILE_DSOUND_TRACE");
        }
        // Wraps the call alone, so nothing else written to standard error is taken for a trace
        // line.
        testing::internal::CaptureStderr();
        const HRESULT answer = entry.call();
        const std::string written = testing::internal::GetCapturedStderr();
        // Cleared before the checks, so a failure here does not leave the trace on for later
        // tests.
        unsetenv("SOUNDFILE_DSOUND_TRACE");
        EXPECT_EQ(answer, entry.answer);
        if (*entry.line == '\0') {
            EXPECT_EQ(written, "");
        } else {
            EXPECT_EQ(written.rfind(entry.line, 0), 0u) << written;
            // The only line break is the last character, so the refusal wrote exactly one line.
            EXPECT_EQ(written.find('\n'), written.size() - 1) << "one line per refusal";
        }
    }
}

// Follows one buffer through a loss: playback ends, calls are refused, and the return of the
// device is not enough until Restore succeeds. Restore then gives back an empty buffer, stopped at
// the start.
TEST_F(Buffers, LostDeviceLosesBuffersUntilRestored)
{
    const auto samples = Sine16(4410, kRate, {1000}, {0.5});
    auto buffer = rig.Make(PcmFormat(1, kRate, 16), kFlags2D, samples.data(), 8820);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    rig.Render(1000);

    rig.Device().SimulateDeviceLoss(true);
    DWORD status = 0;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    // Compared as a whole: the playing and looping bits are gone, not merely joined by the lost
    // bit.
    EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);
    EXPECT_EQ(Measure(rig.Render(1000), 0, 1000).peak[0], 0.0); // it stopped sounding
    void* memory = nullptr;
    DWORD length = 0;
    EXPECT_EQ(buffer->Lock(0, 8820, &memory, &length, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Restore(), DSERR_BUFFERLOST);
    // Asking again changes nothing while the device is away.
    EXPECT_EQ(buffer->Restore(), DSERR_BUFFERLOST);

    rig.Device().SimulateDeviceLoss(false);
    // Still lost until restored, even with the device back.
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);
    ASSERT_EQ(buffer->Restore(), DS_OK);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    // Starts at 1, so the 0 checked below must have been written by the call.
    DWORD position = 1;
    ASSERT_EQ(buffer->GetCurrentPosition(&position, nullptr), DS_OK);
    EXPECT_EQ(position, 0u);

    // The memory came back without its samples.
    ASSERT_EQ(buffer->Lock(0, 8820, &memory, &length, nullptr, nullptr, 0), DS_OK);
    ASSERT_EQ(length, 8820u);
    const auto* bytes = static_cast<const uint8_t*>(memory);
    size_t nonZero = 0;
    for (DWORD index = 0; index < length; ++index) {
        // Adds 1 for each byte that is not zero, which gives one check with a count instead of
        // thousands of checks.
        nonZero += bytes[index] != 0;
    }
    EXPECT_EQ(nonZero, 0u);
    ASSERT_EQ(buffer->Unlock(memory, length, nullptr, 0), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(Measure(rig.Render(1000), 0, 1000).peak[0], 0.0);

    // A buffer made while the device is away is lost from the start.
    rig.Device().SimulateDeviceLoss(true);
    auto late = rig.Make(PcmFormat(1, kRate, 16), kFlags2D, nullptr, 8820);
    // Creation succeeds even now; the loss shows in the status and not as a refusal.
    ASSERT_TRUE(late);
    ASSERT_EQ(late->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);
}

// After a loss the memory comes back empty once: a duplicate restored,
// refilled and playing keeps its sound when the buffer it shares the memory
// with is restored after it.
TEST_F(Buffers, RestoreAfterADuplicateRefilledKeepsItsSound)
{
    const auto samples = Sine16(4410, kRate, {1000}, {0.5});
    for (const DWORD flags : {kFlags2D, kFlags3D}) {
        SCOPED_TRACE(flags == kFlags2D ? "2D, streamed" : "3D");
        auto original = rig.Make(PcmFormat(1, kRate, 16), flags, samples.data(), 8820);
        ASSERT_TRUE(original);
        IDirectSoundBuffer* raw = nullptr;
        ASSERT_EQ(rig.DirectSound()->DuplicateSoundBuffer(original.get(), &raw), DS_OK);
        auto duplicate = ComPtr<IDirectSoundBuffer>::Adopt(raw);
        // Loss and return together leave both buffers lost, so each needs its own Restore.
        rig.Device().SimulateDeviceLoss(true);
        rig.Device().SimulateDeviceLoss(false);

        ASSERT_EQ(duplicate->Restore(), DS_OK);
        void* memory = nullptr;
        DWORD length = 0;
        ASSERT_EQ(duplicate->Lock(0, 8820, &memory, &length, nullptr, nullptr, 0), DS_OK);
        std::memcpy(memory, samples.data(), length);
        ASSERT_EQ(duplicate->Unlock(memory, length, nullptr, 0), DS_OK);
        ASSERT_EQ(duplicate->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        // Brings the duplicate into the middle of its playback before the original is restored.
        rig.Render(1000);
        // The step under test: it must bring the original back without emptying the memory that
        // the duplicate has just refilled.
        ASSERT_EQ(original->Restore(), DS_OK);
        const std::vector<float> out = rig.Render(4410);
        size_t silentWindows = 0;
        // 44 windows of 100 frames. Each holds more than two periods of the 1 kHz sine, 44.1
        // frames long, so a window without a clear peak means a dropout and not a quiet point of
        // the wave.
        for (size_t first = 0; first + 100 <= 4410; first += 100) {
            silentWindows += Measure(out, first, first + 100).peak[0] < 0.05;
        }
        EXPECT_EQ(silentWindows, 0u);
        // Ends the sound before the next pass, which uses the same rig.
        ASSERT_EQ(duplicate->Stop(), DS_OK);
    }
}

// OpenAL Soft gives at least 256 sources; the limit tests ask for that many.
constexpr uint32_t kLimitSources = 256;

// Opens an offline device with a known source limit, so the tests can run into it after a few
// hundred buffers.
std::unique_ptr<openal::SoundOutputDevice> OpenDeviceOfLimitedSources(std::string* error)
{
    openal::OfflineDeviceOptions options;
    options.sampleRate = kRate;
    options.maxSources = kLimitSources;
    return openal::OpenOfflineDevice(options, error);
}

// Makes buffers, the first as `first` and the rest as `rest`, until the
// device refuses one (or one more than the limit was made); returns what the
// refused call answered.
HRESULT MakeUntilRefused(IDirectSound8* sound, const DSBUFFERDESC& first, const DSBUFFERDESC& rest,
                         std::vector<ComPtr<IDirectSoundBuffer>>& made)
{
    // Allows one buffer more than the limit. A device that never refuses ends the loop with 257
    // made and DS_OK, which the callers' checks then report, instead of running on for ever.
    while (made.size() <= kLimitSources) {
        IDirectSoundBuffer* buffer = nullptr;
        const HRESULT result = sound->CreateSoundBuffer(made.empty() ? &first : &rest, &buffer, nullptr);
        if (FAILED(result)) {
            EXPECT_EQ(buffer, nullptr);
            return result;
        }
        // Holding each buffer keeps its source taken; released at once, the limit would never be
        // reached.
        made.push_back(ComPtr<IDirectSoundBuffer>::Adopt(buffer));
    }
    return DS_OK;
}

// OpenAL's errors come back as DirectSound codes, and none is left behind.
TEST(OpenAlErrors, RunningOutOfSourcesIsOutOfMemoryAndNothingStaysPending)
{
    constexpr uint32_t kSources = kLimitSources;
    std::string error;
    auto device = OpenDeviceOfLimitedSources(&error);
    ASSERT_TRUE(device) << error;
    const WAVEFORMATEX format = PcmFormat(1, kRate, 16);
    // Small buffers of 64 bytes, 32 frames each, since only their number matters.
    const DSBUFFERDESC desc = Describe(&format, kFlags3D, 64);
    // Declared after the device, so the buffers are released before it closes.
    std::vector<ComPtr<IDirectSoundBuffer>> made;
    const HRESULT result = MakeUntilRefused(device->DirectSound(), desc, desc, made);
    EXPECT_EQ(result, DSERR_OUTOFMEMORY);
    EXPECT_EQ(made.size(), kSources); // one source per 3D buffer
    // alGetError returns the oldest error and clears it, so an error the layer left behind would
    // show here and could be taken for that of a later call.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // Giving one back makes room again.
    made.pop_back();
    IDirectSoundBuffer* again = nullptr;
    // Room for one more is there only if releasing the last buffer also gave its source back.
    EXPECT_EQ(device->DirectSound()->CreateSoundBuffer(&desc, &again, nullptr), DS_OK);
    if (again) {
        again->Release();
    }
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// 3D buffers take sources made ahead in batches; those not yet handed out
// never shorten the limit for the other buffers.
TEST(OpenAlErrors, MixedBuffersStillReachTheWholeSourceLimit)
{
    constexpr uint32_t kSources = kLimitSources;
    std::string error;
    auto device = OpenDeviceOfLimitedSources(&error);
    ASSERT_TRUE(device) << error;
    const WAVEFORMATEX format = PcmFormat(1, kRate, 16);
    const DSBUFFERDESC desc3D = Describe(&format, kFlags3D, 64);
    const DSBUFFERDESC desc2D = Describe(&format, kFlags2D, 64);
    std::vector<ComPtr<IDirectSoundBuffer>> made;
    // One 3D buffer, which leaves sources made ahead, then 2D buffers.
    const HRESULT result = MakeUntilRefused(device->DirectSound(), desc3D, desc2D, made);
    EXPECT_EQ(result, DSERR_OUTOFMEMORY);
    // One 3D buffer and 255 2D ones. Sources made ahead and kept back for 3D would make the
    // refusal come earlier.
    EXPECT_EQ(made.size(), kSources); // one source per mono buffer
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // All given back: the whole limit again for 3D buffers, made ahead anew.
    made.clear();
    // All 256 must succeed, which also shows that the 2D buffers gave their sources back in a form
    // that 3D buffers can take.
    for (uint32_t i = 0; i < kSources; ++i) {
        IDirectSoundBuffer* buffer = nullptr;
        ASSERT_EQ(device->DirectSound()->CreateSoundBuffer(&desc3D, &buffer, nullptr), DS_OK) << i;
        made.push_back(ComPtr<IDirectSoundBuffer>::Adopt(buffer));
    }
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// What the layer holds per buffer, as a multiple of the data, for the record:
// a 2D buffer keeps its memory alone, streamed to OpenAL a little at a time.
TEST_F(Buffers, HeldMemoryPerBuffer)
{
    struct Case {
        const char* what;
        WORD channels;
        WORD bits;
        DWORD flags;
        openal::HrtfMode hrtf;
        // Expected bytes held per byte of sound data. A 24-bit 3D buffer holds 4 more bytes for
        // every 3 of its own: 4410 frames are 13230 bytes, and 13230 * (1 + 4 / 3) = 30870.
        double multiple;
    } const cases[] = {
        {"2D mono 16", 1, 16, kFlags2D, openal::HrtfMode::Off, 1.0},
        {"2D stereo 16", 2, 16, kFlags2D, openal::HrtfMode::Off, 1.0},
        {"3D mono 16", 1, 16, kFlags3D, openal::HrtfMode::Off, 1.0},
        {"3D mono 24", 1, 24, kFlags3D, openal::HrtfMode::Off, 1.0 + 4.0 / 3.0},
        {"2D mono 16, HRTF", 1, 16, kFlags2D, openal::HrtfMode::On, 1.0},
        {"2D stereo 16, HRTF", 2, 16, kFlags2D, openal::HrtfMode::On, 1.0},
    };
    for (const Case& c : cases) {
        // A separate device for each case, because the HRTF mode is chosen when it is opened.
        OfflineRig device(kRate, c.hrtf);
        const WAVEFORMATEX format = PcmFormat(c.channels, kRate, c.bits);
        const DWORD bytes = 4410 * format.nBlockAlign;
        auto buffer = device.Make(format, c.flags, nullptr, bytes);
        ASSERT_TRUE(buffer) << c.what;
        const double multiple = double(openal::HeldBufferBytes(buffer.get())) / bytes;
        EXPECT_NEAR(multiple, c.multiple, 1e-9) << c.what;
        // Puts the measured figure in the test report, where it can be read even when the check
        // passes.
        RecordProperty(c.what, std::to_string(multiple));
    }
}

} // namespace
