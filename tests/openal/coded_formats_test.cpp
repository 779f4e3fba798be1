// 2D buffers of coded data that OpenAL Soft decodes (mu-law, A-law, IMA and
// Microsoft ADPCM), from WAVE files sox makes at test time: both sides keep
// the balance law, and positions and locks move in whole blocks.
#include "offline_rig.h"
#include "platform/system/little_endian.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t kRate = 44100;

struct WaveFile {
    std::vector<uint8_t> format; // the fmt chunk, as a format record
    std::vector<uint8_t> data;
    std::vector<int16_t> decoded; // sox's own decoding, interleaved
    const WAVEFORMATEX& Format() const { return *reinterpret_cast<const WAVEFORMATEX*>(format.data()); }
};

// Runs sox to make a file of 1 kHz (left) and 1.5 kHz (right) at half scale.
bool MakeWithSox(const std::string& encoding, int channels, WaveFile* wave)
{
    char path[] = "/tmp/openal_coded_XXXXXX.wav";
    const int descriptor = mkstemps(path, 4);
    if (descriptor < 0) {
        return false;
    }
    close(descriptor);
    const std::string tones = channels == 1 ? "sine 1000" : "sine 1000 sine 1500";
    const std::string command = std::string(SOX_PROGRAM) + " -q -D -n -r " + std::to_string(kRate) + " -c " +
                                std::to_string(channels) + " -e " + encoding + " " + path + " synth 0.5 " + tones +
                                " vol 0.5";
    const std::string raw = std::string(path) + ".raw";
    const std::string decode = std::string(SOX_PROGRAM) + " -q -D " + path + " -t s16 " + raw;
    const bool made = std::system(command.c_str()) == 0 && std::system(decode.c_str()) == 0;
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::ifstream rawFile(raw, std::ios::binary);
    const std::vector<char> samples((std::istreambuf_iterator<char>(rawFile)), std::istreambuf_iterator<char>());
    std::remove(path);
    std::remove(raw.c_str());
    wave->decoded.resize(samples.size() / 2);
    std::memcpy(wave->decoded.data(), samples.data(), wave->decoded.size() * 2);
    if (!made || bytes.size() < 12) {
        return false;
    }
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = GetLE32(&bytes[at + 4]);
        if (at + 8 + size > bytes.size()) {
            break;
        }
        const auto body = bytes.begin() + static_cast<long>(at + 8);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
            wave->format.assign(body, body + size);
            wave->format.resize(std::max<size_t>(size, sizeof(WAVEFORMATEX)));
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            wave->data.assign(body, body + size);
        }
        at += 8 + size + (size & 1);
    }
    return !wave->format.empty() && !wave->data.empty();
}

struct Encoding {
    const char* soxName;
    WORD tag;
    float tolerance; // against sox's decoding
};

// One 16-bit step, except for Microsoft ADPCM: OpenAL Soft's decoder and
// sox's part by up to 59 steps on the second channel of these files (seen on
// OpenAL's own decoding of the file as it is, too).
const Encoding kEncodings[] = {
    {"mu-law", WAVE_FORMAT_MULAW, 1.0f / 32768.0f},
    {"a-law", WAVE_FORMAT_ALAW, 1.0f / 32768.0f},
    {"ima-adpcm", WAVE_FORMAT_IMA_ADPCM, 1.0f / 32768.0f},
    {"ms-adpcm", WAVE_FORMAT_ADPCM, 64.0f / 32768.0f},
};

class CodedFormats : public ::testing::TestWithParam<openal::HrtfMode> {};

// Hard left and hard right: the heard side carries sox's own decoding of the
// file (to 16-bit rounding), the other side is exactly silent.
TEST_P(CodedFormats, PlayEachSideByTheBalanceLaw)
{
    OfflineRig rig(kRate, GetParam());
    constexpr uint32_t kFrames = 8820;
    for (const Encoding& encoding : kEncodings) {
        for (int channels : {1, 2}) {
            WaveFile wave;
            ASSERT_TRUE(MakeWithSox(encoding.soxName, channels, &wave)) << encoding.soxName;
            ASSERT_EQ(wave.Format().wFormatTag, encoding.tag);
            ASSERT_GE(wave.decoded.size(), size_t(kFrames) * channels);
            for (LONG pan : {DSBPAN_LEFT, DSBPAN_RIGHT}) {
                // A fresh buffer each time: a changed gain would ramp in.
                HRESULT result = E_FAIL;
                auto buffer = rig.Make(wave.Format(), kFlags2D, wave.data.data(), static_cast<DWORD>(wave.data.size()),
                                       GUID_NULL, &result);
                ASSERT_EQ(result, DS_OK) << encoding.soxName << " " << channels;
                ASSERT_EQ(buffer->SetPan(pan), DS_OK);
                ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
                const auto out = rig.Render(kFrames);
                const int heard = pan == DSBPAN_LEFT ? 0 : 1;
                const int from = channels == 1 ? 0 : heard;
                float largest = 0;
                for (uint32_t frame = 0; frame < kFrames; ++frame) {
                    const float expected = wave.decoded[size_t(frame) * channels + from] / 32768.0f;
                    largest = std::max(largest, std::fabs(out[frame * 2 + heard] - expected));
                }
                const std::string what =
                    std::string(encoding.soxName) + " " + std::to_string(channels) + " pan " + std::to_string(pan);
                EXPECT_LE(largest, encoding.tolerance) << what;
                EXPECT_GT(Measure(out, 0, kFrames).rms[heard], 0.3) << what;
                EXPECT_EQ(Measure(out, 0, kFrames).peak[1 - heard], 0.0) << what;
                ASSERT_EQ(buffer->Stop(), DS_OK);
            }
        }
    }
}

TEST_P(CodedFormats, AdpcmPositionsAndLocksMoveInWholeBlocks)
{
    OfflineRig rig(kRate, GetParam());
    for (const char* name : {"ima-adpcm", "ms-adpcm"}) {
        WaveFile wave;
        ASSERT_TRUE(MakeWithSox(name, 1, &wave)) << name;
        auto buffer = rig.Make(wave.Format(), kFlags2D, wave.data.data(), static_cast<DWORD>(wave.data.size()));
        ASSERT_TRUE(buffer) << name;
        const DWORD block = wave.Format().nBlockAlign;
        void* first = nullptr;
        DWORD firstBytes = 0;
        ASSERT_EQ(buffer->Lock(block + 3, 5, &first, &firstBytes, nullptr, nullptr, 0), DS_OK);
        DWORD base = 0;
        {
            void* whole = nullptr;
            DWORD wholeBytes = 0;
            ASSERT_EQ(buffer->Lock(0, block, &whole, &wholeBytes, nullptr, nullptr, 0), DS_OK);
            base = static_cast<DWORD>(static_cast<uint8_t*>(first) - static_cast<uint8_t*>(whole));
            ASSERT_EQ(buffer->Unlock(whole, wholeBytes, nullptr, 0), DS_OK);
        }
        EXPECT_EQ(base, block) << name;
        EXPECT_EQ(firstBytes, block) << name;
        ASSERT_EQ(buffer->Unlock(first, firstBytes, nullptr, 0), DS_OK);

        ASSERT_EQ(buffer->SetCurrentPosition(2 * block + 7), DS_OK);
        DWORD play = 0;
        ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
        EXPECT_EQ(play, 2 * block) << name;
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        rig.Render(1000);
        ASSERT_EQ(buffer->Stop(), DS_OK);
        ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
        EXPECT_EQ(play % block, 0u) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, CodedFormats, ::testing::Values(openal::HrtfMode::Off, openal::HrtfMode::On),
                         [](const auto& info) { return info.param == openal::HrtfMode::On ? "Hrtf" : "Plain"; });

} // namespace
