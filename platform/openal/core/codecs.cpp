// Conversion of DirectSound's sample data into the layouts OpenAL stores.
#include "platform/openal/core/codecs.h"

#include <cstring>

namespace openal {
namespace {

// Full scale is 2 to the 23rd, so -8388608 becomes exactly -1.0 and 8388607 lands just below 1.0.
constexpr float kInt24Scale = 1.0f / 8388608.0f;
constexpr float kInt32Scale = 1.0f / 2147483648.0f;

// One sample of the DirectSound data, as the stored kind.
// A value stored in memory at `at`, whatever its alignment.
template <typename T> T LoadUnaligned(const uint8_t* at)
{
    T value;
    // Samples can start at an odd address, where reading through a cast pointer would be
    // undefined; a copy of fixed size is valid anywhere.
    std::memcpy(&value, at, sizeof(value));
    return value;
}

// Each specialisation pairs the size of a sample in the source (kBytes) with the type written to
// the target (Stored). The two can differ: Int24 reads 3 bytes and writes a 4-byte float, so
// source and target offsets must be worked out separately.
template <SampleKind Kind> struct Sample;
template <> struct Sample<SampleKind::UInt8> {
    using Stored = uint8_t;
    static constexpr size_t kBytes = 1;
    static Stored Read(const uint8_t* at) { return *at; }
    static constexpr Stored kSilence = SilenceByte(SampleKind::UInt8);
};
template <> struct Sample<SampleKind::MuLaw> {
    using Stored = uint8_t;
    static constexpr size_t kBytes = 1;
    static Stored Read(const uint8_t* at) { return *at; }
    static constexpr Stored kSilence = SilenceByte(SampleKind::MuLaw);
};
template <> struct Sample<SampleKind::ALaw> {
    using Stored = uint8_t;
    static constexpr size_t kBytes = 1;
    static Stored Read(const uint8_t* at) { return *at; }
    static constexpr Stored kSilence = SilenceByte(SampleKind::ALaw);
};
// A-law has no code for zero, so where a voice needs true silence beside
// A-law data the samples are decoded here (G.711) into 16 bits.
int16_t DecodeALaw(uint8_t code)
{
    // The XOR undoes A-law's inversion of every other bit. Code 0xD5 becomes 0x80, which is
    // segment 0 with the sign bit set, and decodes to +8; 0x55 becomes 0 and decodes to -8. These
    // are the two values nearest to zero.
    code ^= 0x55;
    int magnitude = (code & 0x0F) << 4;
    const int segment = (code & 0x70) >> 4;
    if (segment == 0) {
        magnitude += 8;
    } else {
        // 0x108 is the implied leading bit (0x100) plus half a step (8). Code 0xAA becomes 0xFF:
        // magnitude 240 in segment 7 gives (240 + 264) << 6 = 32256.
        magnitude = (magnitude + 0x108) << (segment - 1);
    }
    return static_cast<int16_t>((code & 0x80) ? magnitude : -magnitude);
}

// Reads one byte and writes two, and its silence is a true zero, unlike the A-law specialisation
// above, which passes the codes through unchanged.
struct ALawAsInt16 {
    using Stored = int16_t;
    static constexpr size_t kBytes = 1;
    static Stored Read(const uint8_t* at) { return DecodeALaw(*at); }
    static constexpr Stored kSilence = 0;
};

template <> struct Sample<SampleKind::Int16> {
    using Stored = int16_t;
    static constexpr size_t kBytes = 2;
    static Stored Read(const uint8_t* at) { return LoadUnaligned<Stored>(at); }
    static constexpr Stored kSilence = 0;
};
// DirectSound clamps float samples to full scale; a NaN is heard as silence.
// OpenAL Soft takes them unchecked, and one NaN, infinity or huge value turns
// a live output's limiter to NaN for the rest of the run. Selects, not
// branches (a NaN fails both comparisons and the last test), so that the
// loops over samples still vectorise.
inline float ClampToFullScale(float value)
{
    // A NaN makes this -1 and passes the next line as -1; only the self-comparison at the end
    // turns it into 0. Compiler options that assume there are no NaNs would remove that test.
    // Positive infinity comes out as 1.
    const float lower = value > -1.0f ? value : -1.0f;
    const float clamped = lower < 1.0f ? lower : 1.0f;
    return value == value ? clamped : 0.0f;
}

template <> struct Sample<SampleKind::Float32> {
    using Stored = float;
    static constexpr size_t kBytes = 4;
    static Stored Read(const uint8_t* at) { return ClampToFullScale(LoadUnaligned<Stored>(at)); }
    static constexpr Stored kSilence = 0.0f;
};
template <> struct Sample<SampleKind::Int24> {
    using Stored = float;
    static constexpr size_t kBytes = 3;
    static Stored Read(const uint8_t* at)
    {
        // Sign-extend the 24 bits through the top of a 32-bit word.
        const uint32_t bits = (uint32_t(at[0]) << 8) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 24);
        // The signed shift brings the value back down with its sign: bytes FF FF FF form
        // 0xFFFFFF00, which shifts to -1 and not to 16777215.
        return static_cast<float>(static_cast<int32_t>(bits) >> 8) * kInt24Scale;
    }
    static constexpr Stored kSilence = 0.0f;
};
template <> struct Sample<SampleKind::Int32> {
    using Stored = float;
    static constexpr size_t kBytes = 4;
    // A float holds 24 significant bits, so the low bits of large samples are rounded away;
    // 2147483647 rounds up and comes out as exactly 1.0.
    static Stored Read(const uint8_t* at) { return static_cast<float>(LoadUnaligned<int32_t>(at)) * kInt32Scale; }
    static constexpr Stored kSilence = 0.0f;
};

// One pass over the frames writes every target; channel and target counts
// are fixed at compile time so the loop stays tight.
template <class S, uint32_t SourceChannels, uint32_t TargetChannels, int Targets>
void ConvertAs(const uint8_t* source, uint32_t firstFrame, uint32_t frameCount, const ChannelRoute* routes,
               uint8_t* const* targets)
{
    using Stored = typename S::Stored;
    constexpr size_t kFrameBytes = SourceChannels * S::kBytes;
    // Source and targets both point at the start of their whole buffers, and the first frame is
    // skipped in each. From frame 10, 16-bit stereo split to mono reads at byte 40 and writes at
    // sample 10.
    const uint8_t* in = source + size_t(firstFrame) * kFrameBytes;
    Stored* out[Targets];
    int from[Targets][TargetChannels];
    for (int target = 0; target < Targets; ++target) {
        out[target] = reinterpret_cast<Stored*>(targets[target]) + size_t(firstFrame) * TargetChannels;
        for (uint32_t channel = 0; channel < TargetChannels; ++channel) {
            // Local copies spare the loop from reading the routes again after each write, since
            // byte-sized targets could alias them as far as the compiler knows.
            from[target][channel] = routes[target].sourceChannel[channel];
        }
    }
    for (uint32_t frame = 0; frame < frameCount; ++frame) {
        const uint8_t* at = in + size_t(frame) * kFrameBytes;
        for (int target = 0; target < Targets; ++target) {
            for (uint32_t channel = 0; channel < TargetChannels; ++channel) {
                // A negative source channel means silence in the stored kind's own code, which is
                // not zero for every kind. A route of (0, -1) gives the left channel beside
                // silence.
                const int channelFrom = from[target][channel];
                out[target][size_t(frame) * TargetChannels + channel] =
                    channelFrom < 0 ? S::kSilence : S::Read(at + channelFrom * S::kBytes);
            }
        }
    }
}

// A stereo buffer split into its left and right sides, each a mono target:
// the shape of every stereo 2D buffer on a plain stereo output. With the
// channels fixed the loop has no per-sample branch and vectorizes.
template <class S>
void SplitSides(const uint8_t* source, uint32_t firstFrame, uint32_t frameCount, uint8_t* const* targets)
{
    using Stored = typename S::Stored;
    constexpr size_t kFrameBytes = 2 * S::kBytes;
    // The restrict qualifiers promise that the source and both sides do not overlap, so this must
    // not be used to convert a buffer in place.
    const uint8_t* __restrict in = source + size_t(firstFrame) * kFrameBytes;
    Stored* __restrict left = reinterpret_cast<Stored*>(targets[0]) + firstFrame;
    Stored* __restrict right = reinterpret_cast<Stored*>(targets[1]) + firstFrame;
    for (uint32_t frame = 0; frame < frameCount; ++frame) {
        left[frame] = S::Read(in + size_t(frame) * kFrameBytes);
        right[frame] = S::Read(in + size_t(frame) * kFrameBytes + S::kBytes);
    }
}

template <class S, uint32_t SourceChannels, uint32_t TargetChannels>
void ConvertTargets(const uint8_t* source, uint32_t firstFrame, uint32_t frameCount, const ChannelRoute* routes,
                    int routeCount, uint8_t* const* targets)
{
    if constexpr (SourceChannels == 2 && TargetChannels == 1) {
        // Only the plain order, left into the first target and right into the second, may take the
        // fast path, because SplitSides never looks at the routes. Swapped or silent routes go
        // through ConvertAs, which does.
        if (routeCount == 2 && routes[0].sourceChannel[0] == 0 && routes[1].sourceChannel[0] == 1) {
            return SplitSides<S>(source, firstFrame, frameCount, targets);
        }
    }
    if (routeCount == 2) {
        return ConvertAs<S, SourceChannels, TargetChannels, 2>(source, firstFrame, frameCount, routes, targets);
    }
    // Any count other than two is handled as a single route, so there must be at least one route
    // and one target.
    return ConvertAs<S, SourceChannels, TargetChannels, 1>(source, firstFrame, frameCount, routes, targets);
}

// Every channel of a multichannel buffer, in its order, into one target.
template <class S>
void ConvertInterleaved(uint32_t channels, const uint8_t* source, uint32_t firstFrame, uint32_t frameCount,
                        uint8_t* target)
{
    using Stored = typename S::Stored;
    // Offsets here count samples and not frames: frame 100 of a six-channel buffer starts at
    // sample 600 in both source and target.
    const size_t first = size_t(firstFrame) * channels;
    const size_t count = size_t(frameCount) * channels;
    const uint8_t* in = source + first * S::kBytes;
    Stored* out = reinterpret_cast<Stored*>(target) + first;
    for (size_t sample = 0; sample < count; ++sample) {
        // Even with the channel order unchanged, each sample passes through Read, which clamps
        // floats and widens 24-bit and 32-bit integers.
        out[sample] = S::Read(in + sample * S::kBytes);
    }
}

template <class Kind>
void ConvertKind(uint32_t sourceChannels, const uint8_t* source, uint32_t firstFrame, uint32_t frameCount,
                 const ChannelRoute* routes, int routeCount, uint8_t* const* targets)
{
    // The first route decides for all of them. Beyond two channels, its channel map and any second
    // route are ignored and only the first target is written.
    if (routes[0].channels > 2) {
        return ConvertInterleaved<Kind>(sourceChannels, source, firstFrame, frameCount, targets[0]);
    }
    const bool stereoTargets = routes[0].channels == 2;
    if (sourceChannels == 1) {
        return stereoTargets ? ConvertTargets<Kind, 1, 2>(source, firstFrame, frameCount, routes, routeCount, targets)
                             : ConvertTargets<Kind, 1, 1>(source, firstFrame, frameCount, routes, routeCount, targets);
    }
    // Every source that is not mono is stepped through as stereo here, so a source with more
    // channels must come with a route wider than two.
    return stereoTargets ? ConvertTargets<Kind, 2, 2>(source, firstFrame, frameCount, routes, routeCount, targets)
                         : ConvertTargets<Kind, 2, 1>(source, firstFrame, frameCount, routes, routeCount, targets);
}

} // namespace

// Picks the sample reader once per call, so that the loops below it are compiled for one kind and
// carry no test of it. Apart from A-law, the output type follows from the source kind alone: Int24
// and Int32 are written as floats whatever `stored` says, and the targets must have room for that.
void ConvertFrames(const SampleFormat& format, SampleKind stored, const uint8_t* source, uint32_t firstFrame,
                   uint32_t frameCount, const ChannelRoute* routes, int routeCount, uint8_t* const* targets)
{
    const uint32_t channels = format.channels;
    // This has to come before the switch, whose A-law case would copy the codes unchanged into
    // storage meant for 16-bit samples.
    if (format.kind == SampleKind::ALaw && stored == SampleKind::Int16) {
        return ConvertKind<ALawAsInt16>(channels, source, firstFrame, frameCount, routes, routeCount, targets);
    }
    switch (format.kind) {
    case SampleKind::UInt8:
        return ConvertKind<Sample<SampleKind::UInt8>>(channels, source, firstFrame, frameCount, routes, routeCount,
                                                      targets);
    case SampleKind::Int16:
        return ConvertKind<Sample<SampleKind::Int16>>(channels, source, firstFrame, frameCount, routes, routeCount,
                                                      targets);
    case SampleKind::Int24:
        return ConvertKind<Sample<SampleKind::Int24>>(channels, source, firstFrame, frameCount, routes, routeCount,
                                                      targets);
    case SampleKind::Int32:
        return ConvertKind<Sample<SampleKind::Int32>>(channels, source, firstFrame, frameCount, routes, routeCount,
                                                      targets);
    case SampleKind::Float32:
        return ConvertKind<Sample<SampleKind::Float32>>(channels, source, firstFrame, frameCount, routes, routeCount,
                                                        targets);
    case SampleKind::MuLaw:
        return ConvertKind<Sample<SampleKind::MuLaw>>(channels, source, firstFrame, frameCount, routes, routeCount,
                                                      targets);
    case SampleKind::ALaw:
        return ConvertKind<Sample<SampleKind::ALaw>>(channels, source, firstFrame, frameCount, routes, routeCount,
                                                     targets);
    default:
        return; // block-coded data is handed over block by block, not converted
    }
}

uint32_t RouteBlockBytes(const SampleFormat& format, const ChannelRoute& route)
{
    // Each channel takes an equal share of a coded block: a 1024-byte stereo block routed to one
    // channel needs 512 bytes, and a 512-byte mono block routed to two needs 1024. The division
    // comes first, so the block size must be a multiple of the channel count.
    return format.blockAlign / format.channels * route.channels;
}

// Compares channels only, not how the samples are stored. Mono to mono from channel 0 is an
// identity; stereo routed as (0, -1) is not, because its second channel is silence.
bool IsIdentityRoute(const SampleFormat& format, const ChannelRoute& route)
{
    if (route.channels != format.channels) {
        return false;
    }
    if (route.channels > 2) {
        return true; // multichannel routes take the data as it is
    }
    for (uint32_t channel = 0; channel < route.channels; ++channel) {
        if (route.sourceChannel[channel] != static_cast<int>(channel)) {
            return false;
        }
    }
    return true;
}

namespace {

constexpr int16_t kImaSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the low three bits of a nibble: small differences (0 to 3) move one step down the
// table, and large ones (4 to 7) move two to eight steps up.
constexpr int kImaIndexSteps[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
// Must stay the last index of kImaSteps, since both clamps in the decoder rely on it to keep reads
// inside the table.
constexpr int kImaLastStep = 88;

// IMA ADPCM: a header per channel (first sample, step index, a spare byte),
// then 4-byte groups of 8 samples, one group per channel in turn, the low
// nibble first. Decodes one block into interleaved 16-bit frames.
void DecodeImaBlock(const SampleFormat& format, const uint8_t* in, int16_t* out)
{
    const uint32_t channels = format.channels;
    // The header supplies the first frame and the groups supply the rest, so a block of 505 frames
    // has 504 / 8 = 63 groups.
    const uint32_t groups = (format.framesPerBlock - 1) / 8;
    for (uint32_t channel = 0; channel < channels; ++channel) {
        const uint8_t* header = in + kImaHeaderBytesPerChannel * channel;
        int predictor = static_cast<int16_t>(ReadWord(header));
        // The header byte comes straight from the sample data and can be as high as 255, far past
        // the end of the step table.
        int index = header[2] > kImaLastStep ? kImaLastStep : header[2];
        out[channel] = static_cast<int16_t>(predictor);
        for (uint32_t group = 0; group < groups; ++group) {
            // Groups of the channels alternate after all the headers. In stereo, group 1 of
            // channel 1 starts (1 * 2 + 1) * 4 = 12 bytes after them.
            const uint8_t* word = in + kImaHeaderBytesPerChannel * channels + (size_t(group) * channels + channel) * 4;
            for (uint32_t sample = 0; sample < 8; ++sample) {
                // Two samples share a byte: sample 2 is the low nibble of byte 1, and sample 3 is
                // the high one.
                const int nibble = (word[sample / 2] >> (sample % 2 == 0 ? 0 : 4)) & 0x0F;
                const int step = kImaSteps[index];
                // Adds up the fractions of the step that the nibble selects, and an eighth is
                // always included. The shifts must stay separate, as each drops its own low bits:
                // with step 7, nibble 7 gives 0 + 1 + 3 + 7 = 11.
                int difference = step >> 3;
                if (nibble & 1) {
                    difference += step >> 2;
                }
                if (nibble & 2) {
                    difference += step >> 1;
                }
                if (nibble & 4) {
                    difference += step;
                }
                predictor += (nibble & 8) ? -difference : difference;
                // Each sample builds on the one before, so the predictor must be held to 16 bits
                // here, not just when it is written; an overshoot carried on would shift the rest
                // of the block.
                predictor = predictor < INT16_MIN ? INT16_MIN : predictor > INT16_MAX ? INT16_MAX : predictor;
                // The index moves only after its step has been used, so a nibble changes the step
                // size of the next sample and not of its own.
                index += kImaIndexSteps[nibble & 7];
                index = index < 0 ? 0 : index > kImaLastStep ? kImaLastStep : index;
                // The leading 1 leaves room for the header's sample: group 2, sample 3 is frame 1
                // + 16 + 3 = 20.
                const size_t frame = 1 + size_t(group) * 8 + sample;
                out[frame * channels + channel] = static_cast<int16_t>(predictor);
            }
        }
    }
}

// Microsoft ADPCM: predictor bytes, then deltas, first and second samples
// (16 bits each) for every channel, then one nibble per channel per frame,
// high nibble first. An all-zero channel decodes to silence.
void ConvertMsAdpcmBlock(const SampleFormat& format, const uint8_t* in, const ChannelRoute& route, uint8_t* out)
{
    // The samples stay coded: header fields and nibbles are only moved to their new channel
    // positions, so routing loses nothing.
    const uint32_t channels = format.channels;
    const uint32_t targets = route.channels;
    for (uint32_t channel = 0; channel < targets; ++channel) {
        const int from = route.sourceChannel[channel];
        out[channel] = from < 0 ? 0 : in[from];
        for (uint32_t field = 0; field < 3; ++field) {
            // Fields are grouped by kind and then by channel, after one predictor byte per
            // channel. With two targets, field 1 of channel 1 goes to byte 2 + 2 * (1 * 2 + 1) =
            // 8.
            uint8_t* to = out + targets + 2 * (field * targets + channel);
            if (from < 0) {
                std::memset(to, 0, 2);
            } else {
                std::memcpy(to, in + channels + 2 * (field * channels + size_t(from)), 2);
            }
        }
    }
    const uint8_t* nibblesIn = in + kMsAdpcmHeaderBytesPerChannel * channels;
    uint8_t* nibblesOut = out + kMsAdpcmHeaderBytesPerChannel * targets;
    // The header already carries the first two frames in full, so only the others have nibbles.
    const uint32_t codedFrames = format.framesPerBlock - 2;
    // Rounds up to whole bytes: 7 coded frames of mono fill 4 bytes, the last one only half used.
    const size_t outBytes = (size_t(codedFrames) * targets + 1) / 2;
    // The loop below ORs nibbles into place, so the bytes must start at zero. This also leaves
    // zero nibbles for the silent channels that the loop skips.
    std::memset(nibblesOut, 0, outBytes);
    for (uint32_t frame = 0; frame < codedFrames; ++frame) {
        for (uint32_t channel = 0; channel < targets; ++channel) {
            const int from = route.sourceChannel[channel];
            if (from < 0) {
                continue;
            }
            const size_t inIndex = size_t(frame) * channels + size_t(from);
            // Even positions are the high nibble. Frame 3 of the right channel in stereo is nibble
            // 7, the low half of byte 3; routed to mono it becomes nibble 3, the low half of byte
            // 1.
            const uint8_t nibble = (nibblesIn[inIndex / 2] >> (inIndex % 2 == 0 ? 4 : 0)) & 0x0F;
            const size_t outIndex = size_t(frame) * targets + channel;
            nibblesOut[outIndex / 2] |= static_cast<uint8_t>(nibble << (outIndex % 2 == 0 ? 4 : 0));
        }
    }
}

} // namespace

void ConvertBlocks(const SampleFormat& format, const uint8_t* source, uint32_t firstBlock, uint32_t blockCount,
                   const ChannelRoute& route, uint8_t* target)
{
    const uint32_t targetBlockBytes = RouteBlockBytes(format, route);
    for (uint32_t block = 0; block < blockCount; ++block) {
        const uint8_t* in = source + size_t(firstBlock + block) * format.blockAlign;
        // The target counts from zero, unlike in ConvertFrames and DecodeImaBlocks: with
        // firstBlock 5, block 5 of the source is written at the very start of the target.
        uint8_t* out = target + size_t(block) * targetBlockBytes;
        ConvertMsAdpcmBlock(format, in, route, out);
    }
}

void DecodeImaBlocks(const SampleFormat& format, const uint8_t* source, uint32_t firstBlock, uint32_t blockCount,
                     const ChannelRoute* routes, int routeCount, uint8_t* const* targets, int16_t* scratch)
{
    const uint32_t frames = format.framesPerBlock;
    for (uint32_t block = firstBlock; block < firstBlock + blockCount; ++block) {
        // Each block is decoded once and then shared by all the routes. Scratch must hold
        // framesPerBlock times the source's channel count of 16-bit samples, and every block
        // overwrites the last.
        DecodeImaBlock(format, source + size_t(block) * format.blockAlign, scratch);
        // Targets are whole buffers here, so a block lands at its own place in them: with 505
        // frames per block, block 3 starts at frame 1515.
        const size_t firstFrame = size_t(block) * frames;
        for (int route = 0; route < routeCount; ++route) {
            const ChannelRoute& to = routes[route];
            int16_t* out = reinterpret_cast<int16_t*>(targets[route]) + firstFrame * to.channels;
            for (uint32_t frame = 0; frame < frames; ++frame) {
                for (uint32_t channel = 0; channel < to.channels; ++channel) {
                    const int from = to.sourceChannel[channel];
                    out[size_t(frame) * to.channels + channel] =
                        from < 0 ? int16_t(0) : scratch[size_t(frame) * format.channels + from];
                }
            }
        }
    }
}

// ---- Streaming ------------------------------------------------------------------
namespace {

constexpr float kInt16Scale = 1.0f / 32768.0f;
constexpr float kUInt8Scale = 1.0f / 128.0f;

// G.711 mu-law code to its 16-bit value.
constexpr int16_t DecodeMuLaw(uint8_t code)
{
    // Mu-law codes are stored inverted. Code 0xFF becomes 0 and decodes to 0x84 - 0x84 = 0, so
    // unlike A-law it has an exact silence.
    code = static_cast<uint8_t>(~code);
    // The bias of 0x84 is added before the shift and taken off after it. Code 0x00 becomes 0xFF:
    // (120 + 132) << 7 = 32256, which with the sign bit set gives 132 - 32256 = -32124.
    const int magnitude = (((code & 0x0F) << 3) + 0x84) << ((code & 0x70) >> 4);
    return static_cast<int16_t>((code & 0x80) ? 0x84 - magnitude : magnitude - 0x84);
}

struct CodeTable {
    float value[256];
};

CodeTable MakeTable(int16_t (*decode)(uint8_t))
{
    CodeTable table = {};
    for (int code = 0; code < 256; ++code) {
        // Scaling is done while the table is built, so streaming a coded sample costs one lookup
        // and no arithmetic before the gain.
        table.value[code] = static_cast<float>(decode(static_cast<uint8_t>(code))) * kInt16Scale;
    }
    return table;
}

const CodeTable& MuLawTable()
{
    // Built on first use, and the language makes other threads wait until it is complete. It then
    // lives to the end of the program, so readers may keep a pointer into it.
    static const CodeTable table = MakeTable(DecodeMuLaw);
    return table;
}

const CodeTable& ALawTable()
{
    static const CodeTable table = MakeTable(DecodeALaw);
    return table;
}

// One sample as a float, for each streamed kind.
struct ReadUInt8 {
    static constexpr size_t kBytes = 1;
    // Unsigned bytes are centred on 128: 128 gives 0.0, 0 gives -1.0 and 255 gives 127 / 128, or
    // about 0.992.
    float operator()(const uint8_t* at) const { return static_cast<float>(int(*at) - 128) * kUInt8Scale; }
};
struct ReadInt16 {
    static constexpr size_t kBytes = 2;
    float operator()(const uint8_t* at) const { return static_cast<float>(LoadUnaligned<int16_t>(at)) * kInt16Scale; }
};
// Fits only the kinds whose Read already returns a scaled float (Int24, Int32 and Float32). For
// others it would pass on raw codes or unscaled integers, which is why those have readers of their
// own.
template <SampleKind Kind> struct ReadAsStored {
    static constexpr size_t kBytes = Sample<Kind>::kBytes;
    float operator()(const uint8_t* at) const { return Sample<Kind>::Read(at); }
};
struct ReadCode {
    static constexpr size_t kBytes = 1;
    const float* table;
    float operator()(const uint8_t* at) const { return table[*at]; }
};

// No branch per sample, so the loop vectorises. Out of line: inlined into
// StreamFrames' switch, GCC 12 leaves the float clamp's selects as branches
// and the float loops scalar (five times slower).
// Out: 2, each side scaled by its gain; 1 (mono in only), the samples alone.
template <uint32_t Channels, uint32_t Out, class Read>
[[gnu::noinline]] void StreamAs(Read read, const uint8_t* source, uint32_t firstFrame, uint32_t frameCount,
                                float leftGain, float rightGain, float* __restrict out)
{
    constexpr size_t kFrameBytes = Channels * Read::kBytes;
    // Only the source is offset by the first frame. The output starts at index 0, so streaming
    // from frame 100 writes its first result to out[0].
    const uint8_t* __restrict in = source + size_t(firstFrame) * kFrameBytes;
    for (uint32_t frame = 0; frame < frameCount; ++frame) {
        const uint8_t* at = in + size_t(frame) * kFrameBytes;
        const float left = read(at);
        if constexpr (Out == 1) {
            out[frame] = left;
            continue;
        }
        // Mono feeds the same sample to both sides. The second read happens for stereo alone; in
        // mono it would take the next frame, and run past the data on the last one.
        const float right = Channels == 2 ? read(at + Read::kBytes) : left;
        // Results replace what the output held and are not added to it, so mixing several sounds
        // needs a separate step.
        out[2 * size_t(frame)] = left * leftGain;
        out[2 * size_t(frame) + 1] = right * rightGain;
    }
}

template <uint32_t Out, class Read>
void StreamKind(uint32_t channels, Read read, const uint8_t* source, uint32_t firstFrame, uint32_t frameCount,
                float leftGain, float rightGain, float* out)
{
    if (Out == 2 && channels == 2) {
        return StreamAs<2, 2>(read, source, firstFrame, frameCount, leftGain, rightGain, out);
    }
    // Everything else is stepped through as mono, so a single-channel output needs a
    // single-channel source: stereo data would have its left and right samples taken as successive
    // frames.
    return StreamAs<1, Out>(read, source, firstFrame, frameCount, leftGain, rightGain, out);
}

} // namespace

bool IsStreamable(SampleKind kind)
{
    // In both ADPCM kinds a sample depends on those before it in its block, so decoding cannot
    // begin at an arbitrary frame as the streaming functions do.
    return kind != SampleKind::ImaAdpcm && kind != SampleKind::MsAdpcm;
}

template <uint32_t Out>
void StreamFramesAs(const SampleFormat& format, const uint8_t* source, uint32_t firstFrame, uint32_t frameCount,
                    float leftGain, float rightGain, float* out)
{
    const uint32_t channels = format.channels;
    switch (format.kind) {
    case SampleKind::UInt8:
        return StreamKind<Out>(channels, ReadUInt8{}, source, firstFrame, frameCount, leftGain, rightGain, out);
    case SampleKind::Int16:
        return StreamKind<Out>(channels, ReadInt16{}, source, firstFrame, frameCount, leftGain, rightGain, out);
    case SampleKind::Int24:
        return StreamKind<Out>(channels, ReadAsStored<SampleKind::Int24>{}, source, firstFrame, frameCount, leftGain,
                               rightGain, out);
    case SampleKind::Int32:
        return StreamKind<Out>(channels, ReadAsStored<SampleKind::Int32>{}, source, firstFrame, frameCount, leftGain,
                               rightGain, out);
    case SampleKind::Float32:
        return StreamKind<Out>(channels, ReadAsStored<SampleKind::Float32>{}, source, firstFrame, frameCount, leftGain,
                               rightGain, out);
    case SampleKind::MuLaw:
        // The table is fetched once per call, so its initialisation check stays out of the sample
        // loop.
        return StreamKind<Out>(channels, ReadCode{MuLawTable().value}, source, firstFrame, frameCount, leftGain,
                               rightGain, out);
    case SampleKind::ALaw:
        return StreamKind<Out>(channels, ReadCode{ALawTable().value}, source, firstFrame, frameCount, leftGain,
                               rightGain, out);
    default:
        // The output is left untouched in this case, so a caller has to ask IsStreamable first or
        // it will play whatever the memory held.
        return; // block-coded kinds are not streamed
    }
}

void StreamFrames(const SampleFormat& format, const uint8_t* source, uint32_t firstFrame, uint32_t frameCount,
                  float leftGain, float rightGain, float* out)
{
    // Writes interleaved left and right, so `out` needs room for two floats per frame, for mono
    // sources too.
    StreamFramesAs<2>(format, source, firstFrame, frameCount, leftGain, rightGain, out);
}

void StreamMonoFrames(const SampleFormat& format, const uint8_t* source, uint32_t firstFrame, uint32_t frameCount,
                      float* out)
{
    // The gains are placeholders, since the single-channel loop writes each sample before any gain
    // is applied; `out` needs one float per frame.
    StreamFramesAs<1>(format, source, firstFrame, frameCount, 1.0f, 1.0f, out);
}

} // namespace openal
