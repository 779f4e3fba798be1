// 2D buffers of 4, 6 and 8 channels: which formats are taken, where each
// channel lands on a 5.1 output and in the downmix of a stereo one, and what
// volume and pan do to them.
#include "offline_rig.h"
#include "platform/openal/refusal_reason.h"

#include <cmath>
#include <cstring>

namespace {

// Buffers and devices share this rate, so samples pass through without resampling and can be
// compared one by one.
constexpr uint32_t kRate = 48000;
// 0.2 seconds, in which every tone used here (a multiple of 100 Hz) completes whole periods: 100
// at 500 Hz, 140 at 700 Hz. Loops therefore join smoothly, and an RMS over kFrames frames is that
// of the pure sine wherever the window starts.
constexpr uint32_t kFrames = 9600;
// OpenAL ramps a gain change over at most 2048 frames: measure after it.
constexpr uint32_t kSettle = 4096;
// A sine of this amplitude has an RMS of 0.5 / 1.414 = 0.354, the level that measured gains are
// divided by.
constexpr double kAmplitude = 0.5;

// Each set bit names one speaker, and the channels follow in the order of the bits: 0x33 is bits
// 0, 1, 4 and 5, four channels.
constexpr DWORD kMaskQuad = 0x33;      // front left/right, back left/right
constexpr DWORD kMask51Back = 0x3F;    // front left/right/centre, LFE, back left/right
constexpr DWORD kMask51Side = 0x60F;   // the same with side left/right
constexpr DWORD kMask71 = 0x63F;       // front, centre, LFE, back and side pairs
// Bits 0, 1, 2 and 8: four speakers, matching the four channels it is used with, so the count is
// right and only the layout is refused.
constexpr DWORD kMaskSurround = 0x107; // front left/right/centre, back centre: no OpenAL layout

// Owns the whole extensible record while callers get a reference to the plain header at its start.
// The object must outlive that reference, because the fields behind the header are reached through
// the same address.
struct Extensible {
    WAVEFORMATEXTENSIBLE record;
    const WAVEFORMATEX& Format() const { return record.Format; }
};

// Builds on the plain PCM header for sizes and rate, then marks it extensible. The sample type
// moves to SubFormat, and a mask of 0 means that no speakers are named.
Extensible ExtensibleFormat(WORD channels, WORD bits, DWORD mask, bool isFloat = false)
{
    Extensible made;
    std::memset(&made.record, 0, sizeof(made.record));
    made.record.Format = PcmFormat(channels, kRate, bits);
    made.record.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // Counts the bytes that follow the plain header, 40 - 18 = 22.
    made.record.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    made.record.Samples.wValidBitsPerSample = bits;
    made.record.dwChannelMask = mask;
    made.record.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    return made;
}

// A tone of its own on each channel: 500 Hz, 700 Hz, 900 Hz, ...
double ChannelSample(uint32_t channel, uint32_t frame)
{
    // The frequencies run from 500 Hz on channel 0 to 1500 Hz on channel 5 and 1900 Hz on channel
    // 7, so swapped channels do not compare equal.
    return kAmplitude * std::sin(2.0 * M_PI * (500.0 + 200.0 * channel) * frame / kRate);
}

// The samples of `channels` channels in `bits`-bit PCM (or float), with only
// channel `only` sounding when it is not -1; `exact` receives each sample as
// the float the data stands for.
std::vector<uint8_t> Samples(WORD channels, WORD bits, bool isFloat, int only, std::vector<float>* exact = nullptr)
{
    const uint32_t bytesPerSample = bits / 8;
    std::vector<uint8_t> data(size_t(kFrames) * channels * bytesPerSample);
    if (exact) {
        exact->assign(size_t(kFrames) * channels, 0.0f);
    }
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        for (uint32_t channel = 0; channel < channels; ++channel) {
            // Silent channels are still written, as zeros, so the data keeps its full size and
            // interleaving whichever channel sounds.
            const double value = (only < 0 || int(channel) == only) ? ChannelSample(channel, frame) : 0.0;
            uint8_t* at = data.data() + (size_t(frame) * channels + channel) * bytesPerSample;
            float stands = 0.0f;
            if (isFloat) {
                stands = static_cast<float>(value);
                std::memcpy(at, &stands, 4);
            } else if (bits == 16) {
                // Scaled by 32767 so that full scale would still fit 16 bits, but read back by
                // dividing by 32768. A value of 0.5 becomes 16383.5, rounds to 16384 and stands
                // for exactly 0.5.
                const int16_t sample = static_cast<int16_t>(std::lround(value * 32767.0));
                std::memcpy(at, &sample, 2);
                stands = sample / 32768.0f;
            } else { // 24
                const int32_t sample = static_cast<int32_t>(std::lround(value * 8388607.0));
                // 24-bit samples are stored as three bytes, lowest first. The casts keep 8 bits
                // each, and the third byte carries the sign: -1 is stored as FF FF FF.
                at[0] = static_cast<uint8_t>(sample);
                at[1] = static_cast<uint8_t>(sample >> 8);
                at[2] = static_cast<uint8_t>(sample >> 16);
                stands = static_cast<float>(sample / 8388608.0);
            }
            if (exact) {
                (*exact)[size_t(frame) * channels + channel] = stands;
            }
        }
    }
    return data;
}

// Takes frames `first` up to but not including `end` of interleaved output. `end` must be greater
// than `first`, or the mean divides by zero.
double ChannelRms(const std::vector<float>& out, uint32_t channels, uint32_t channel, size_t first, size_t end)
{
    double sum = 0;
    for (size_t frame = first; frame < end; ++frame) {
        const double value = out[frame * channels + channel];
        sum += value * value;
    }
    return std::sqrt(sum / double(end - first));
}

openal::OfflineDeviceOptions Output(uint32_t channels)
{
    openal::OfflineDeviceOptions options;
    options.sampleRate = kRate;
    options.channels = channels;
    return options;
}

// Refusals come in two kinds: DSERR_INVALIDPARAM for a channel count that is never taken, or for
// more than two channels in 3D, and DSERR_BADFORMAT for a permitted count whose mask or sample
// coding cannot be played.
TEST(Multichannel, TakesQuadFiveOneAndSevenOneIn2DOnly)
{
    OfflineRig rig(Output(2));
    const WAVEFORMATEX quad8 = PcmFormat(4, kRate, 8), quad16 = PcmFormat(4, kRate, 16),
                       five16 = PcmFormat(6, kRate, 16), five24 = PcmFormat(6, kRate, 24),
                       fiveFloat = FloatFormat(6, kRate), seven16 = PcmFormat(8, kRate, 16),
                       three = PcmFormat(3, kRate, 16), five = PcmFormat(5, kRate, 16), ten = PcmFormat(10, kRate, 16);
    // Differs from the accepted 8-bit quad format only in its tag, so the refusal rests on the
    // coding.
    WAVEFORMATEX muLawQuad = PcmFormat(4, kRate, 8);
    muLawQuad.wFormatTag = WAVE_FORMAT_MULAW;
    const Extensible quad = ExtensibleFormat(4, 16, kMaskQuad), back = ExtensibleFormat(6, 16, kMask51Back),
                     side = ExtensibleFormat(6, 16, kMask51Side), seven = ExtensibleFormat(8, 16, kMask71),
                     floats = ExtensibleFormat(6, 32, kMask51Back, true), noMask = ExtensibleFormat(6, 16, 0),
                     surround = ExtensibleFormat(4, 16, kMaskSurround);
    // The rows point at the format variables above, which must stay alive and unmoved while the
    // table is in use.
    const struct {
        const char* what;
        const WAVEFORMATEX* format;
        DWORD flags;
        HRESULT expected;
    } cases[] = {
        {"quad 8-bit PCM", &quad8, kFlags2D, DS_OK},
        {"quad 16-bit PCM", &quad16, kFlags2D, DS_OK},
        {"5.1 16-bit PCM", &five16, kFlags2D, DS_OK},
        {"5.1 24-bit PCM", &five24, kFlags2D, DS_OK},
        {"5.1 float", &fiveFloat, kFlags2D, DS_OK},
        {"7.1 16-bit PCM", &seven16, kFlags2D, DS_OK},
        {"extensible quad", &quad.Format(), kFlags2D, DS_OK},
        {"extensible 5.1 back", &back.Format(), kFlags2D, DS_OK},
        {"extensible 5.1 side", &side.Format(), kFlags2D, DS_OK},
        {"extensible 7.1", &seven.Format(), kFlags2D, DS_OK},
        {"extensible 5.1 float", &floats.Format(), kFlags2D, DS_OK},
        {"extensible 5.1 without a mask", &noMask.Format(), kFlags2D, DS_OK},
        {"extensible 4 channels with a back centre", &surround.Format(), kFlags2D, DSERR_BADFORMAT},
        {"mu-law quad", &muLawQuad, kFlags2D, DSERR_BADFORMAT},
        {"3 channels", &three, kFlags2D, DSERR_INVALIDPARAM},
        {"5 channels", &five, kFlags2D, DSERR_INVALIDPARAM},
        {"10 channels", &ten, kFlags2D, DSERR_INVALIDPARAM},
        {"3D quad", &quad16, kFlags3D, DSERR_INVALIDPARAM},
        {"3D 5.1", &five16, kFlags3D, DSERR_INVALIDPARAM},
        {"3D extensible 5.1", &back.Format(), kFlags3D, DSERR_INVALIDPARAM},
    };
    for (const auto& c : cases) {
        HRESULT result = E_FAIL;
        // Asks for 100 whole frames, such as 800 bytes for 16-bit quad, so the size is never the
        // cause of a refusal. No sample data is needed to test the format.
        const auto buffer = rig.Make(*c.format, c.flags, nullptr, 100 * c.format->nBlockAlign, GUID_NULL, &result);
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_EQ(bool(buffer), c.expected == DS_OK) << c.what;
    }
    // What a user is told about the refusals of the layouts we cannot place.
    EXPECT_EQ(openal::ExplainBufferRefusal(kFlags2D, 800, surround.Format(), DSERR_BADFORMAT),
              "a channel mask of 0x107: 4 channels play as quad (0x33), 5.1 (0x3F or 0x60F) or 7.1 (0x63F)");
    // The whole text is compared, so a change of wording has to be made here as well. Tag 7 is
    // WAVE_FORMAT_MULAW.
    EXPECT_EQ(openal::ExplainBufferRefusal(kFlags2D, 800, muLawQuad, DSERR_BADFORMAT),
              "format tag 7 with 4 channels: 4, 6 and 8 channels take only PCM or 32-bit float samples");
    EXPECT_EQ(openal::ExplainBufferRefusal(kFlags2D, 800, five, DSERR_INVALIDPARAM),
              "5 channels: a sound plays 1, 2, 4, 6 or 8 channels");
}

// A record that breaks two rules is explained by the one the device refused
// it for, and an extensible record by the rules of its sample type.
TEST(Multichannel, RefusalNamesTheRuleTheDeviceRefusedFor)
{
    OfflineRig rig(Output(2));
    Extensible twelveBit = ExtensibleFormat(1, 12, 0), quadAlign = ExtensibleFormat(4, 16, kMaskQuad);
    quadAlign.record.Format.nBlockAlign = 6;
    WAVEFORMATEX muLawQuad = PcmFormat(4, kRate, 8);
    muLawQuad.wFormatTag = WAVE_FORMAT_MULAW;
    muLawQuad.nBlockAlign = 8; // a frame of 4 mu-law channels is 4 bytes, but the encoding is refused first
    const struct {
        const WAVEFORMATEX* format;
        HRESULT code;
        const char* reason;
    } cases[] = {
        {&twelveBit.Format(), DSERR_BADFORMAT, "12-bit PCM: PCM samples must be 8, 16, 24 or 32 bits"},
        {&quadAlign.Format(), DSERR_INVALIDPARAM, "a block align of 6: a frame of 4 channels of 16 bits is 8 bytes"},
        {&muLawQuad, DSERR_BADFORMAT,
         "format tag 7 with 4 channels: 4, 6 and 8 channels take only PCM or 32-bit float samples"},
    };
    for (const auto& c : cases) {
        HRESULT result = E_FAIL;
        EXPECT_FALSE(rig.Make(*c.format, kFlags2D, nullptr, 100 * c.format->nBlockAlign, GUID_NULL, &result));
        EXPECT_EQ(result, c.code) << c.reason;
        EXPECT_EQ(openal::ExplainBufferRefusal(kFlags2D, 800, *c.format, result), c.reason);
    }
}

// All six channels sound at once, each with its own tone, and the output is compared sample by
// sample with the values the data stands for. A swapped channel, a shift by one frame or a changed
// gain would each fail.
TEST(Multichannel, EachChannelOfFiveOneLandsOnItsSpeaker)
{
    OfflineRig rig(Output(6));
    const Extensible side = ExtensibleFormat(6, 16, kMask51Side);
    const WAVEFORMATEX pcm16 = PcmFormat(6, kRate, 16), pcm24 = PcmFormat(6, kRate, 24), floats = FloatFormat(6, kRate);
    const struct {
        const char* what;
        const WAVEFORMATEX* format;
        bool isFloat;
    } cases[] = {
        {"16-bit PCM", &pcm16, false},
        {"24-bit PCM", &pcm24, false},
        {"float", &floats, true},
        {"extensible with a side mask", &side.Format(), false},
    };
    for (const auto& c : cases) {
        const WAVEFORMATEX& format = *c.format;
        std::vector<float> exact;
        const auto data = Samples(6, format.wBitsPerSample, c.isFloat, -1, &exact);
        auto buffer = rig.Make(format, kFlags2D, data.data(), static_cast<DWORD>(data.size()));
        ASSERT_TRUE(buffer) << c.what;
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        // Equal rates and full volume: every sample reaches its speaker as it is.
        const auto out = rig.Render(kFrames);
        // Input and output are interleaved alike, so one index serves both: sample 13 is frame 2,
        // channel 1. The assertion ends the test at the first mismatch instead of reporting
        // thousands.
        for (size_t sample = 0; sample < exact.size(); ++sample) {
            ASSERT_FLOAT_EQ(out[sample], exact[sample])
                << c.what << ": frame " << sample / 6 << " channel " << sample % 6;
        }
        buffer->Stop();
    }
}

// Pan is accepted and read back on a 5.1 buffer, yet even hard left must not change a level; only
// the volume does.
TEST(Multichannel, VolumeReachesEveryChannelAndPanLeavesThemAlone)
{
    OfflineRig rig(Output(6));
    const auto data = Samples(6, 16, false, -1);
    auto buffer = rig.Make(PcmFormat(6, kRate, 16), kFlags2D, data.data(), static_cast<DWORD>(data.size()));
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->SetVolume(-600), DS_OK);
    ASSERT_EQ(buffer->SetPan(DSBPAN_LEFT), DS_OK);
    LONG pan = 0;
    ASSERT_EQ(buffer->GetPan(&pan), DS_OK);
    EXPECT_EQ(pan, DSBPAN_LEFT);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const auto out = rig.Render(kSettle + kFrames);
    // -600 hundredths of a decibel are 10^(-0.3) = 0.501, expected on all six channels.
    const double gain = std::pow(10.0, -600.0 / 2000.0);
    for (uint32_t channel = 0; channel < 6; ++channel) {
        EXPECT_NEAR(ChannelRms(out, 6, channel, kSettle, kSettle + kFrames) / (kAmplitude / std::sqrt(2.0)), gain, 2e-3)
            << "channel " << channel;
    }
}

TEST(Multichannel, StereoOutputHearsOpenAlsDownmix)
{
    // Where each input channel lands on a stereo device, as gains of the
    // left and right outputs: the fronts stay on their side, the centre goes
    // to both at -4.5 dB, the LFE is left out, the surrounds keep to their
    // side a little lower, and quad's back pair bleeds a little across.
    const struct {
        WORD channels;
        int channel;
        double left, right;
    } cases[] = {
        {6, 0, 1.0, 0.0},     {6, 1, 0.0, 1.0},     {6, 2, 0.596, 0.596}, {6, 3, 0.0, 0.0},
        {6, 4, 0.937, 0.0},   {6, 5, 0.0, 0.937},   {4, 0, 1.0, 0.0},     {4, 1, 0.0, 1.0},
        {4, 2, 0.786, 0.079}, {4, 3, 0.079, 0.786}, {8, 6, 1.0, 0.0},     {8, 7, 0.0, 1.0},
    };
    // The gains in the table are linear: -4.5 dB for the centre is 10^(-4.5 / 20) = 0.596.
    // Channels 6 and 7 of the eight-channel format arrive at full gain, each on one side only.
    OfflineRig rig(Output(2));
    for (const auto& c : cases) {
        // Only one channel sounds per case, because in a stereo mix the RMS of an output could not
        // tell which channel its level came from.
        const auto data = Samples(c.channels, 16, false, c.channel);
        auto buffer =
            rig.Make(PcmFormat(c.channels, kRate, 16), kFlags2D, data.data(), static_cast<DWORD>(data.size()));
        ASSERT_TRUE(buffer);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        const auto out = rig.Render(kSettle + kFrames);
        const double input = kAmplitude / std::sqrt(2.0);
        // Dividing by the input's RMS turns the level into a gain. For quad channel 2 the left
        // output should measure 0.786 * 0.354 = 0.278, and the quotient is again 0.786.
        EXPECT_NEAR(ChannelRms(out, 2, 0, kSettle, kSettle + kFrames) / input, c.left, 5e-3)
            << c.channels << " channels, channel " << c.channel << ", left";
        EXPECT_NEAR(ChannelRms(out, 2, 1, kSettle, kSettle + kFrames) / input, c.right, 5e-3)
            << c.channels << " channels, channel " << c.channel << ", right";
        buffer->Stop();
    }
}

} // namespace
