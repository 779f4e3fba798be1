// Opening devices: offline rendering into memory and WAVE files, HRTF, the
// primary buffer with its listener, and live devices where there are none.
#include "offline_rig.h"
#include "platform/system/little_endian.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

// Each case opens its own device, loops a half-scale 1 kHz tone on it, renders 4800 frames to a
// file and reads the file back whole. The header is checked field by field and the samples only
// for loudness, so the test does not depend on how the mixer rounds.
TEST(OfflineDevice, RendersIntoWaveFileInBothSampleTypes)
{
    struct Case {
        openal::RenderSampleType type;
        uint16_t tag;
        uint16_t bits;
    } const cases[] = {{openal::RenderSampleType::Int16, WAVE_FORMAT_PCM, 16},
                       {openal::RenderSampleType::Float32, WAVE_FORMAT_IEEE_FLOAT, 32}};
    for (const Case& c : cases) {
        openal::OfflineDeviceOptions options;
        options.sampleRate = 48000;
        options.sampleType = c.type;
        std::string error;
        auto device = openal::OpenOfflineDevice(options, &error);
        ASSERT_TRUE(device) << error;
        EXPECT_EQ(device->SampleRate(), 48000u);

        const auto samples = Sine16(4800, 48000, {1000}, {0.5});
        const WAVEFORMATEX format = PcmFormat(1, 48000, 16);
        // 9600 bytes are 4800 mono frames of 2 bytes, exactly what `samples` holds. The cast is
        // needed because the description takes a pointer to a format that is not const.
        DSBUFFERDESC desc = {sizeof(DSBUFFERDESC), kFlags2D, 9600, 0, const_cast<WAVEFORMATEX*>(&format), GUID_NULL};
        IDirectSoundBuffer* raw = nullptr;
        ASSERT_EQ(device->DirectSound()->CreateSoundBuffer(&desc, &raw, nullptr), DS_OK);
        auto buffer = ComPtr<IDirectSoundBuffer>::Adopt(raw);
        void* memory = nullptr;
        DWORD length = 0;
        // With DSBLOCK_ENTIREBUFFER the byte count of 0 is ignored and `length` comes back as the
        // buffer's whole size, which then bounds the copy.
        ASSERT_EQ(buffer->Lock(0, 0, &memory, &length, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
        std::memcpy(memory, samples.data(), length);
        ASSERT_EQ(buffer->Unlock(memory, length, nullptr, 0), DS_OK);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

        // mkstemp replaces the X's in place, so the array must be writable. It also creates the
        // file; the descriptor is closed because the renderer is given the path.
        char path[] = "/tmp/openal_render_XXXXXX";
        const int descriptor = mkstemp(path);
        ASSERT_GE(descriptor, 0);
        close(descriptor);
        ASSERT_TRUE(device->RenderToWaveFile(path, 4800, &error)) << error;
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::remove(path);

        // The device renders stereo although the buffer is mono: a frame is 2 * 16 / 8 = 4 bytes
        // or 2 * 32 / 8 = 8, so the files are 44 + 19200 = 19244 and 44 + 38400 = 38444 bytes
        // long.
        const uint32_t frameBytes = 2 * c.bits / 8;
        ASSERT_EQ(bytes.size(), 44u + 4800u * frameBytes);
        const auto* header = reinterpret_cast<const uint8_t*>(bytes.data());
        EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
        // The RIFF size leaves out the 8 bytes of the tag and of the size itself. Further on,
        // offset 20 is the format tag, 22 the channel count, 24 the rate, 34 the bits per sample
        // and 40 the size of the data.
        EXPECT_EQ(GetLE32(header + 4), bytes.size() - 8);
        EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(GetLE16(header + 20), c.tag);
        EXPECT_EQ(GetLE16(header + 22), 2);
        EXPECT_EQ(GetLE32(header + 24), 48000u);
        EXPECT_EQ(GetLE16(header + 34), c.bits);
        EXPECT_EQ(GetLE32(header + 40), 4800u * frameBytes);
        // The sine reached the file: some sample is far from silence.
        bool loud = false;
        // Steps by whole frames from the end of the header, so only the left sample of each frame
        // is read. Both thresholds are about a quarter of full scale (8000 / 32768 = 0.244), half
        // the tone's peak of 0.5.
        for (size_t at = 44; at + frameBytes <= bytes.size() && !loud; at += frameBytes) {
            if (c.bits == 16) {
                int16_t value;
                // Copied rather than read through a cast pointer, since a char array promises no
                // alignment for wider types.
                std::memcpy(&value, bytes.data() + at, 2);
                loud = value > 8000;
            } else {
                float value;
                std::memcpy(&value, bytes.data() + at, 4);
                loud = value > 0.25f;
            }
        }
        EXPECT_TRUE(loud);
    }
}

// A refusal must come with a message: one case fails while opening a device, the other while
// writing from a device that opened well.
TEST(OfflineDevice, RefusesWhatItCannotRender)
{
    std::string error;
    openal::OfflineDeviceOptions options;
    options.sampleRate = 0;
    EXPECT_FALSE(openal::OpenOfflineDevice(options, &error));
    EXPECT_FALSE(error.empty());

    OfflineRig rig;
    // Emptied so that the path found below can only come from the second failure.
    error.clear();
    EXPECT_FALSE(rig.Device().RenderToWaveFile("/nonexistent-folder/out.wav", 10, &error));
    EXPECT_NE(error.find("/nonexistent-folder/out.wav"), std::string::npos);
}

// On is a demand and Auto a wish: at 32000 Hz, where HRTF does not start, On gives no device at
// all while Auto opens one with HRTF off.
TEST(OfflineDevice, HrtfIsCheckedAfterTheDeviceStarts)
{
    struct Case {
        uint32_t rate;
        openal::HrtfMode mode;
        bool opens;
        bool hrtf;
    } const cases[] = {
        {44100, openal::HrtfMode::Off, true, false},  {44100, openal::HrtfMode::On, true, true},
        {48000, openal::HrtfMode::On, true, true},    {32000, openal::HrtfMode::On, false, false},
        {32000, openal::HrtfMode::Auto, true, false},
    };
    for (const Case& c : cases) {
        openal::OfflineDeviceOptions options;
        options.sampleRate = c.rate;
        options.hrtf = c.mode;
        std::string error;
        auto device = openal::OpenOfflineDevice(options, &error);
        EXPECT_EQ(device != nullptr, c.opens) << c.rate << " " << error;
        // A refused device must say that HRTF was the cause. There is nothing to query then, so
        // the loop goes on to the next case.
        if (!device) {
            EXPECT_NE(error.find("HRTF"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(device->HrtfEnabled(), c.hrtf) << c.rate;
    }
}

// DS_NO_VIRTUALIZATION is a success code, so a buffer is expected in every case, even where the
// HRTF algorithm asked for is not used. Code that compares the result with DS_OK alone would take
// it for a failure.
TEST(OfflineDevice, HrtfAlgorithmsAnswerNoVirtualizationWithoutHrtf)
{
    struct Case {
        openal::HrtfMode mode;
        GUID algorithm;
        HRESULT expected;
    } const cases[] = {
        {openal::HrtfMode::Off, DS3DALG_HRTF_FULL, DS_NO_VIRTUALIZATION},
        {openal::HrtfMode::Off, DS3DALG_HRTF_LIGHT, DS_NO_VIRTUALIZATION},
        {openal::HrtfMode::Off, DS3DALG_NO_VIRTUALIZATION, DS_OK},
        {openal::HrtfMode::Off, DS3DALG_DEFAULT, DS_OK},
        {openal::HrtfMode::On, DS3DALG_HRTF_FULL, DS_OK},
        {openal::HrtfMode::On, DS3DALG_HRTF_LIGHT, DS_OK},
    };
    for (const Case& c : cases) {
        OfflineRig rig(44100, c.mode);
        const WAVEFORMATEX format = PcmFormat(1, 44100, 16);
        HRESULT result = E_FAIL;
        auto buffer = rig.Make(format, kFlags3D, nullptr, 4410, c.algorithm, &result);
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(buffer);
    }
}

TEST(OfflineDevice, PrimaryBufferGivesTheListenerOnlyWith3D)
{
    OfflineRig rig;
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* plain = nullptr;
    ASSERT_EQ(rig.DirectSound()->CreateSoundBuffer(&desc, &plain, nullptr), DS_OK);
    // Starts as a non-null marker, so the check below proves that the failed query wrote null and
    // did not just leave the pointer untouched.
    void* listener = reinterpret_cast<void*>(1);
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSound3DListener, &listener), E_NOINTERFACE);
    EXPECT_EQ(listener, nullptr);
    // A count of 0 shows that this was the last reference: the failed query left none behind.
    EXPECT_EQ(plain->Release(), 0u);

    IDirectSound3DListener* found = rig.Listener();
    ASSERT_NE(found, nullptr);
    D3DVALUE factor = 0;
    EXPECT_EQ(found->GetRolloffFactor(&factor), DS_OK);
    EXPECT_EQ(factor, DS3D_DEFAULTROLLOFFFACTOR);

    // A primary buffer has no memory of its own and takes no format.
    const WAVEFORMATEX format = PcmFormat(2, 44100, 16);
    // The 3D flag is one that a primary buffer accepts, which leaves the format as the reason for
    // the refusal.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(&format);
    IDirectSoundBuffer* refused = nullptr;
    EXPECT_EQ(rig.DirectSound()->CreateSoundBuffer(&desc, &refused, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(refused, nullptr);
}

// The primary buffer stands for the output: it reports the device's format, cannot be locked or
// duplicated, plays only when asked to loop, and its volume applies on top of each buffer's own.
TEST(OfflineDevice, PrimaryBufferIsTheWholeMix)
{
    OfflineRig rig(44100);
    rig.Listener();
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    IDirectSoundBuffer* raw = nullptr;
    ASSERT_EQ(rig.DirectSound()->CreateSoundBuffer(&desc, &raw, nullptr), DS_OK);
    auto primary = ComPtr<IDirectSoundBuffer>::Adopt(raw);

    WAVEFORMATEX output = {};
    DWORD written = 0;
    ASSERT_EQ(primary->GetFormat(&output, sizeof(output), &written), DS_OK);
    EXPECT_EQ(output.nChannels, 2);
    EXPECT_EQ(output.nSamplesPerSec, 44100u);
    void* memory = nullptr;
    DWORD bytes = 0;
    EXPECT_EQ(primary->Lock(0, 0, &memory, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DSERR_PRIOLEVELNEEDED);
    EXPECT_EQ(primary->Play(0, 0, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    IDirectSoundBuffer* duplicate = nullptr;
    EXPECT_EQ(rig.DirectSound()->DuplicateSoundBuffer(primary.get(), &duplicate), DSERR_INVALIDCALL);

    // Its volume scales everything that plays.
    const auto samples = Sine16(4410, 44100, {1000}, {0.5});
    // 4410 frames hold exactly 100 periods of 1 kHz, so the loop joins without a click that would
    // disturb the level.
    auto buffer = rig.Make(PcmFormat(1, 44100, 16), kFlags2D, samples.data(), 8820);
    ASSERT_EQ(primary->SetVolume(-2000), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The first 4096 frames are rendered but not measured, to leave out the gain ramp. Volume is
    // in hundredths of a decibel: -2000 gives 10^(-2000 / 2000) = 0.1, so the expected RMS is 0.1
    // * 0.5 / 1.414 = 0.035.
    const auto out = rig.Render(4096 + 4410);
    EXPECT_NEAR(Measure(out, 4096, 4096 + 4410).rms[0], 0.1 * 0.5 / std::sqrt(2.0), 1e-4);
}

// The rig comes first because it gets OpenAL running with its ordinary backends; only after that
// must the silent device be refused.
TEST(SilentDeviceLater, IsRefusedOnceOpenAlRunsWithItsOrdinaryBackends)
{
    OfflineRig rig;
    std::string error;
    EXPECT_FALSE(openal::OpenSilentDevice({}, &error));
    EXPECT_NE(error.find("first OpenAL device"), std::string::npos) << error;
}

TEST(LiveDevice, FailsClearlyWhereThereIsNoOutput)
{
    std::string error;
    auto device = openal::OpenLiveDevice({}, &error);
    // The outcome depends on the machine: with an output present the whole test is skipped, the
    // check of an unknown device name included.
    if (device) {
        GTEST_SKIP() << "this machine has an audio output: " << device->Name();
    }
    EXPECT_NE(error.find("output"), std::string::npos) << error;

    openal::LiveDeviceOptions named;
    named.deviceName = "no such output";
    EXPECT_FALSE(openal::OpenLiveDevice(named, &error));
    EXPECT_NE(error.find("no such output"), std::string::npos) << error;
}

} // namespace
