// Which storage of a 2D sound gives the exact volume and balance law with one
// OpenAL buffer per sound, and does the layer's streamed one? For each
// candidate storage and each kind of output
// (plain stereo, stereo with HRTF, 5.1 as a live device may be), the probe
// renders a second on OpenAL Soft's loopback device and measures how much of
// each input channel reaches each output channel, by demodulating the output
// at each input's own frequency. The law: the left output carries only the
// left input at the left gain, the right output only the right input at the
// right gain, and nothing else sounds.
//
//   storage_probe        prints a Markdown table; exits non-zero when OpenAL fails
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = kRate;         // one second rendered
constexpr int kSkipFrames = kRate / 5; // gain ramps and the HRTF's fade-in settle first
constexpr double kLeftFrequency = 1000.0;
constexpr double kRightFrequency = 1500.0;
constexpr double kAmplitude = 0.5;
constexpr double kPi = 3.14159265358979323846;
// The law's case measured: -6 dB volume, the balance 15 dB to the right.
constexpr int kVolume = -600;
constexpr int kPan = 1500;
// Within this of the law (dB on each side, and leakage below this level) a
// storage counts as exact: 16-bit samples carry about 96 dB.
constexpr double kExactDb = 0.05;
constexpr double kLeakDb = -80.0;

double GainOfHundredths(int hundredths)
{
    return std::pow(10.0, hundredths / 2000.0);
}
const double kLeftGain = GainOfHundredths(kVolume + std::min(0, -kPan));
const double kRightGain = GainOfHundredths(kVolume + std::min(0, kPan));

struct OutputKind {
    const char* name;
    ALCint channels;
    int channelCount;
    bool hrtf;
};

// How much of each input frequency each output channel carries, as a gain.
struct Transfer {
    std::vector<double> fromLeft;
    std::vector<double> fromRight;
};

using Setup = void (*)(std::vector<ALuint>& buffers, std::vector<ALuint>& sources, std::vector<ALuint>& filters,
                       bool stereoData);

struct Storage {
    const char* name;
    int monoCopies;   // images of mono data that OpenAL holds
    int stereoCopies; // the same for stereo data
    Setup setup;
};

std::vector<int16_t> Samples(double frequency, int frames)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    for (int frame = 0; frame < frames; ++frame) {
        const double value = kAmplitude * std::sin(2.0 * kPi * frequency * frame / kRate);
        samples[static_cast<size_t>(frame)] = static_cast<int16_t>(std::lround(value * 32767.0));
    }
    return samples;
}

std::vector<int16_t> Interleaved(const std::vector<int16_t>& left, const std::vector<int16_t>& right)
{
    std::vector<int16_t> samples(left.size() * 2);
    for (size_t frame = 0; frame < left.size(); ++frame) {
        samples[frame * 2] = left[frame];
        samples[frame * 2 + 1] = right[frame];
    }
    return samples;
}

ALuint NewBuffer(std::vector<ALuint>& buffers, ALenum format, const std::vector<int16_t>& samples)
{
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, format, samples.data(), static_cast<ALsizei>(samples.size() * sizeof(int16_t)), kRate);
    buffers.push_back(buffer);
    return buffer;
}

ALuint NewSource(std::vector<ALuint>& sources, ALuint buffer, double gain)
{
    ALuint source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcef(source, AL_GAIN, static_cast<ALfloat>(gain));
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0F, 0.0F, 0.0F);
    sources.push_back(source);
    return source;
}

void PlaceAt(ALuint source, float x)
{
    alSource3f(source, AL_POSITION, x, 0.0F, -std::sqrt(std::max(0.0F, 1.0F - x * x)));
}

// The mono data is the left input; stereo data has both.
std::vector<int16_t> LeftSamples()
{
    return Samples(kLeftFrequency, kFrames);
}
std::vector<int16_t> RightSamples()
{
    return Samples(kRightFrequency, kFrames);
}

// Two stereo buffers, one side silent in each, each read by a direct-channel
// source at its side's gain (the layer's live and HRTF shape): two copies.
void TwoStereoBuffers(std::vector<ALuint>& buffers, std::vector<ALuint>& sources, std::vector<ALuint>&, bool stereoData)
{
    const std::vector<int16_t> left = LeftSamples();
    const std::vector<int16_t> right = stereoData ? RightSamples() : left;
    const std::vector<int16_t> silence(left.size(), 0);
    const ALuint leftBuffer = NewBuffer(buffers, AL_FORMAT_STEREO16, Interleaved(left, silence));
    const ALuint rightBuffer = NewBuffer(buffers, AL_FORMAT_STEREO16, Interleaved(silence, right));
    alSourcei(NewSource(sources, leftBuffer, kLeftGain), AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcei(NewSource(sources, rightBuffer, kRightGain), AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
}

// One stereo buffer (mono data doubled into it) read by two direct-channel
// sources, each at one side's gain.
void OneStereoTwoDirectSources(std::vector<ALuint>& buffers, std::vector<ALuint>& sources, std::vector<ALuint>&,
                               bool stereoData)
{
    const std::vector<int16_t> left = LeftSamples();
    const ALuint buffer = NewBuffer(buffers, AL_FORMAT_STEREO16, Interleaved(left, stereoData ? RightSamples() : left));
    alSourcei(NewSource(sources, buffer, kLeftGain), AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcei(NewSource(sources, buffer, kRightGain), AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
}

// One stereo buffer read by two sources whose stereo angles put both of its
// channels hard left in one and hard right in the other.
void OneStereoTwoAngledSources(std::vector<ALuint>& buffers, std::vector<ALuint>& sources, std::vector<ALuint>&,
                               bool stereoData)
{
    const std::vector<int16_t> left = LeftSamples();
    const ALuint buffer = NewBuffer(buffers, AL_FORMAT_STEREO16, Interleaved(left, stereoData ? RightSamples() : left));
    const float hardLeft[] = {static_cast<float>(kPi / 2), static_cast<float>(kPi / 2)};
    const float hardRight[] = {static_cast<float>(-kPi / 2), static_cast<float>(-kPi / 2)};
    alSourcefv(NewSource(sources, buffer, kLeftGain), AL_STEREO_ANGLES, hardLeft);
    alSourcefv(NewSource(sources, buffer, kRightGain), AL_STEREO_ANGLES, hardRight);
}

// One stereo buffer read by two direct-channel sources, each side's gain given
// by a low-pass filter on the source's direct path (its gain, high
// frequencies untouched).
void OneStereoTwoFilteredSources(std::vector<ALuint>& buffers, std::vector<ALuint>& sources,
                                 std::vector<ALuint>& filters, bool stereoData)
{
    const std::vector<int16_t> left = LeftSamples();
    const ALuint buffer = NewBuffer(buffers, AL_FORMAT_STEREO16, Interleaved(left, stereoData ? RightSamples() : left));
    auto genFilters = reinterpret_cast<LPALGENFILTERS>(alGetProcAddress("alGenFilters"));
    auto filteri = reinterpret_cast<LPALFILTERI>(alGetProcAddress("alFilteri"));
    auto filterf = reinterpret_cast<LPALFILTERF>(alGetProcAddress("alFilterf"));
    for (const double gain : {kLeftGain, kRightGain}) {
        ALuint filter = 0;
        genFilters(1, &filter);
        filteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        filterf(filter, AL_LOWPASS_GAIN, static_cast<float>(gain));
        filterf(filter, AL_LOWPASS_GAINHF, 1.0F);
        filters.push_back(filter);
        const ALuint source = NewSource(sources, buffer, 1.0);
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        alSourcei(source, AL_DIRECT_FILTER, static_cast<ALint>(filter));
    }
}

// One mono buffer (stereo data as its two sides one after the other) read by
// two mono sources placed hard left and hard right (the layer's shape on a
// plain stereo output): one copy.
void OneMonoTwoPlacedSources(std::vector<ALuint>& buffers, std::vector<ALuint>& sources, std::vector<ALuint>&,
                             bool stereoData)
{
    std::vector<int16_t> samples = LeftSamples();
    const std::vector<int16_t> right = stereoData ? RightSamples() : std::vector<int16_t>();
    samples.insert(samples.end(), right.begin(), right.end());
    const ALuint buffer = NewBuffer(buffers, AL_FORMAT_MONO16, samples);
    const ALuint leftSource = NewSource(sources, buffer, kLeftGain);
    const ALuint rightSource = NewSource(sources, buffer, kRightGain);
    PlaceAt(leftSource, -1.0F);
    PlaceAt(rightSource, 1.0F);
    if (stereoData) {
        alSourcei(rightSource, AL_SAMPLE_OFFSET, kFrames);
    }
}

// As above with direct channels asked for on the mono sources.
void OneMonoTwoDirectSources(std::vector<ALuint>& buffers, std::vector<ALuint>& sources, std::vector<ALuint>& filters,
                             bool stereoData)
{
    OneMonoTwoPlacedSources(buffers, sources, filters, stereoData);
    for (const ALuint source : sources) {
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
}

// The layer's storage: no whole-image buffer; the image streams into a queue
// of small stereo float buffers on one direct-channel source, each side's pan
// gain applied as a buffer is filled, the volume as the source's gain. The
// whole second is queued up front here; the layer queues a few at a time.
void StreamedQueue(std::vector<ALuint>& buffers, std::vector<ALuint>& sources, std::vector<ALuint>&, bool stereoData)
{
    constexpr int kQueuedFrames = 512;
    const std::vector<int16_t> left = LeftSamples();
    const std::vector<int16_t> right = stereoData ? RightSamples() : left;
    const float leftPan = static_cast<float>(GainOfHundredths(std::min(0, -kPan)));
    const float rightPan = static_cast<float>(GainOfHundredths(std::min(0, kPan)));
    ALuint source = 0;
    alGenSources(1, &source);
    alSourcef(source, AL_GAIN, static_cast<ALfloat>(GainOfHundredths(kVolume)));
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    sources.push_back(source);
    std::vector<float> fill(2 * kQueuedFrames);
    for (int first = 0; first < kFrames; first += kQueuedFrames) {
        const int count = std::min(kQueuedFrames, kFrames - first);
        for (int frame = 0; frame < count; ++frame) {
            const size_t at = size_t(first) + size_t(frame);
            fill[2 * size_t(frame)] = static_cast<float>(left[at]) / 32768.0F * leftPan;
            fill[2 * size_t(frame) + 1] = static_cast<float>(right[at]) / 32768.0F * rightPan;
        }
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_STEREO_FLOAT32, fill.data(), static_cast<ALsizei>(count * 2 * sizeof(float)),
                     kRate);
        buffers.push_back(buffer);
        alSourceQueueBuffers(source, 1, &buffer);
    }
}

// The gain of `frequency` in one output channel: the amplitude found by
// demodulating it over the settled frames, over the input's amplitude.
double GainAt(const std::vector<float>& out, int channels, int channel, double frequency)
{
    double inPhase = 0.0;
    double quadrature = 0.0;
    for (int frame = kSkipFrames; frame < kFrames; ++frame) {
        const double value =
            out[static_cast<size_t>(frame) * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
        const double phase = 2.0 * kPi * frequency * frame / kRate;
        inPhase += value * std::sin(phase);
        quadrature += value * std::cos(phase);
    }
    const double frames = kFrames - kSkipFrames;
    return 2.0 * std::hypot(inPhase, quadrature) / frames / kAmplitude;
}

bool Measure(const OutputKind& kind, const Storage& storage, bool stereoData, Transfer* transfer, std::string* note)
{
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) {
        *note = "no loopback device";
        return false;
    }
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 kind.channels,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 kRate,
                                 ALC_HRTF_SOFT,
                                 kind.hrtf ? ALC_TRUE : ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT,
                                 ALC_FALSE,
                                 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context) {
        alcCloseDevice(device);
        *note = "no context";
        return false;
    }
    alcMakeContextCurrent(context);
    ALCint hrtfOn = ALC_FALSE;
    alcGetIntegerv(device, ALC_HRTF_SOFT, 1, &hrtfOn);
    bool usable = (hrtfOn == ALC_TRUE) == kind.hrtf;
    if (!usable) {
        *note = "HRTF not as asked";
    }
    std::vector<ALuint> buffers;
    std::vector<ALuint> sources;
    std::vector<ALuint> filters;
    storage.setup(buffers, sources, filters, stereoData);
    if (usable && alGetError() != AL_NO_ERROR) {
        *note = "OpenAL refused the storage";
        usable = false;
    }
    std::vector<float> out(static_cast<size_t>(kFrames * kind.channelCount));
    if (usable) {
        alSourcePlayv(static_cast<ALsizei>(sources.size()), sources.data());
        alcRenderSamplesSOFT(device, out.data(), kFrames);
        transfer->fromLeft.clear();
        transfer->fromRight.clear();
        for (int channel = 0; channel < kind.channelCount; ++channel) {
            transfer->fromLeft.push_back(GainAt(out, kind.channelCount, channel, kLeftFrequency));
            transfer->fromRight.push_back(GainAt(out, kind.channelCount, channel, kRightFrequency));
        }
    }
    alSourceStopv(static_cast<ALsizei>(sources.size()), sources.data());
    for (const ALuint source : sources) {
        alSourcei(source, AL_BUFFER, 0); // also lets go of a queue
    }
    alDeleteSources(static_cast<ALsizei>(sources.size()), sources.data());
    alDeleteBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
    if (!filters.empty()) {
        auto deleteFilters = reinterpret_cast<LPALDELETEFILTERS>(alGetProcAddress("alDeleteFilters"));
        deleteFilters(static_cast<ALsizei>(filters.size()), filters.data());
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return usable;
}

double Db(double gain)
{
    return 20.0 * std::log10(std::max(gain, 1e-12));
}

// "exact", or how far from the law: the worst side's error in dB and the
// loudest leak (a wrong input or a wrong output channel) in dB below full.
std::string Verdict(const Transfer& transfer, bool stereoData)
{
    // Output 0 is the front left, 1 the front right, in every layout here.
    double sideError = 0.0;
    double leak = 0.0;
    const size_t outputs = transfer.fromLeft.size();
    for (size_t channel = 0; channel < outputs; ++channel) {
        const double wantLeftInput = channel == 0 ? kLeftGain : (!stereoData && channel == 1 ? kRightGain : 0.0);
        const double wantRightInput = stereoData && channel == 1 ? kRightGain : 0.0;
        const double pairs[2][2] = {{transfer.fromLeft[channel], wantLeftInput},
                                    {transfer.fromRight[channel], wantRightInput}};
        for (const auto& pair : pairs) {
            if (pair[1] > 0.0) {
                sideError = std::max(sideError, std::fabs(Db(pair[0]) - Db(pair[1])));
            } else {
                leak = std::max(leak, pair[0]);
            }
        }
    }
    if (sideError <= kExactDb && Db(leak) <= kLeakDb) {
        return "exact";
    }
    char text[96];
    if (Db(leak) <= kLeakDb) {
        std::snprintf(text, sizeof text, "off by %.2f dB, no leak", sideError);
    } else {
        std::snprintf(text, sizeof text, "off by %.2f dB, leak %.1f dB", sideError, Db(leak));
    }
    return text;
}

} // namespace

int main()
{
    const OutputKind kinds[] = {
        {"stereo, HRTF off", ALC_STEREO_SOFT, 2, false},
        {"stereo, HRTF on", ALC_STEREO_SOFT, 2, true},
        {"5.1 (a live layout), HRTF off", ALC_5POINT1_SOFT, 6, false},
    };
    const Storage storages[] = {
        {"streamed: a queue of small stereo float buffers, pan in the fill, direct channels (the layer's)", 0, 0,
         StreamedQueue},
        {"two stereo buffers, one side silent in each, direct channels (ADPCM's)", 4, 2, TwoStereoBuffers},
        {"one stereo buffer, two direct-channel sources with a gain each", 2, 1, OneStereoTwoDirectSources},
        {"one stereo buffer, two sources with stereo angles hard left and right", 2, 1, OneStereoTwoAngledSources},
        {"one stereo buffer, two direct-channel sources with a low-pass gain each", 2, 1, OneStereoTwoFilteredSources},
        {"one mono buffer (two halves for stereo), two sources placed hard left and right", 1, 1,
         OneMonoTwoPlacedSources},
        {"the same, direct channels asked for", 1, 1, OneMonoTwoDirectSources},
    };
    std::printf("Volume %d, pan %d: left gain %.4f, right gain %.4f; exact = within %.2f dB, leaks below %.0f dB.\n\n",
                kVolume, kPan, kLeftGain, kRightGain, kExactDb, kLeakDb);
    int failures = 0;
    for (const bool stereoData : {false, true}) {
        std::printf("%s data:\n\n| Storage | Copies in OpenAL |", stereoData ? "Stereo" : "Mono");
        for (const OutputKind& kind : kinds) {
            std::printf(" %s |", kind.name);
        }
        std::printf("\n|---|---:|");
        for (size_t column = 0; column < std::size(kinds); ++column) {
            std::printf("---|");
        }
        std::printf("\n");
        for (const Storage& storage : storages) {
            std::printf("| %s | %d |", storage.name, stereoData ? storage.stereoCopies : storage.monoCopies);
            for (const OutputKind& kind : kinds) {
                Transfer transfer;
                std::string note;
                if (Measure(kind, storage, stereoData, &transfer, &note)) {
                    std::printf(" %s |", Verdict(transfer, stereoData).c_str());
                } else {
                    std::printf(" not measured: %s |", note.c_str());
                    ++failures;
                }
            }
            std::printf("\n");
        }
        std::printf("\n");
    }
    return failures == 0 ? 0 : 1;
}
