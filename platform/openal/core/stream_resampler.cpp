#include "platform/openal/core/stream_resampler.h"

#include "platform/openal/core/soxr_library.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <numeric>

namespace openal {
namespace {

constexpr unsigned kMaxChannels = 2;
// Input frames read ahead of a run's first output, so that a run that
// resumes mid-sound starts with the filter full rather than from silence.
constexpr uint64_t kHistoryFrames = 128;
// Above this many output frames between whole input positions, a ratio
// starts without history.
constexpr uint32_t kMaxPeriod = 1024;

// The variable-rate interpolator: a Kaiser-windowed sinc of kZeroCrossings
// on each side, cut at kCutoff of the lower Nyquist frequency, tabulated at
// kPhases points per zero crossing and interpolated linearly between them.
// Its stop band starts at that Nyquist frequency, near -100 dB.
constexpr int kZeroCrossings = 32;
constexpr int kPhases = 512;
constexpr double kCutoff = 0.9;
constexpr double kKaiserBeta = 10.0;
constexpr uint32_t kVariableBlock = 256; // output frames per window read

// The kernel at `x` zero crossings from its centre.
double Kernel(double x)
{
    const double ratio = std::fabs(x) / kZeroCrossings;
    if (ratio >= 1) {
        return 0.0;
    }
    const double window =
        std::cyl_bessel_i(0.0, kKaiserBeta * std::sqrt(1 - ratio * ratio)) / std::cyl_bessel_i(0.0, kKaiserBeta);
    return (x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x)) * window;
}

// Any cut-off: the kernel by its distance.
class SincTable {
public:
    SincTable()
    {
        values = new (std::nothrow) float[kTableSize + 2];
        if (!values) {
            return;
        }
        for (int index = 0; index <= kTableSize + 1; ++index) {
            values[index] = static_cast<float>(Kernel(static_cast<double>(index) / kPhases));
        }
    }
    ~SincTable() { delete[] values; }
    SincTable(const SincTable&) = delete;
    SincTable& operator=(const SincTable&) = delete;

    bool Ready() const { return values != nullptr; }
    // The kernel at `x` zero crossings from its centre (|x| a hair above
    // kZeroCrossings still reads the table's zero end).
    float At(float x) const
    {
        const float at = std::min(std::fabs(x) * kPhases, static_cast<float>(kTableSize));
        const auto index = static_cast<int>(at);
        const float part = at - static_cast<float>(index);
        return values[index] + part * (values[index + 1] - values[index]);
    }

private:
    static constexpr int kTableSize = kZeroCrossings * kPhases;
    float* values = nullptr;
};

const SincTable& Sinc()
{
    static const SincTable table;
    return table;
}

// Upward (the cut-off at kCutoff): the weights of all kPolyTaps input frames
// around a position, by the position's fraction in kPolyPhases steps, each
// row contiguous, so that one output is two rows blended and a dot product.
constexpr int kPolyBefore = 35; // taps before the position's whole frame
constexpr int kPolyTaps = 72;
constexpr int kPolyPhases = 512;
static_assert(kPolyBefore >= kZeroCrossings / kCutoff - 1 && kPolyTaps - kPolyBefore >= kZeroCrossings / kCutoff);

class PolyphaseTable {
public:
    PolyphaseTable()
    {
        rows = new (std::nothrow) float[size_t(kPolyPhases + 1) * kPolyTaps];
        if (!rows) {
            return;
        }
        for (int phase = 0; phase <= kPolyPhases; ++phase) {
            const double fraction = static_cast<double>(phase) / kPolyPhases;
            for (int tap = 0; tap < kPolyTaps; ++tap) {
                const double distance = (fraction + kPolyBefore - tap) * kCutoff;
                rows[size_t(phase) * kPolyTaps + size_t(tap)] = static_cast<float>(kCutoff * Kernel(distance));
            }
        }
    }
    ~PolyphaseTable() { delete[] rows; }
    PolyphaseTable(const PolyphaseTable&) = delete;
    PolyphaseTable& operator=(const PolyphaseTable&) = delete;

    bool Ready() const { return rows != nullptr; }
    const float* Row(int phase) const { return rows + size_t(phase) * kPolyTaps; }

private:
    float* rows = nullptr;
};

const PolyphaseTable& Polyphase()
{
    static const PolyphaseTable table;
    return table;
}

} // namespace

StreamResampler::~StreamResampler()
{
    Release();
}

void StreamResampler::Release()
{
    if (resampler) {
        soxr_delete(resampler);
        resampler = nullptr;
    }
    delete[] input;
    input = nullptr;
    delete[] window;
    window = nullptr;
    windowFrames = 0;
}

void StreamResampler::End()
{
    Release();
    running = false;
    ended = false;
}

uint32_t StreamResampler::OutputPeriod() const
{
    return deviceRate / std::gcd(runFrequency, deviceRate);
}

uint32_t StreamResampler::InputPeriod() const
{
    return runFrequency / std::gcd(runFrequency, deviceRate);
}

double StreamResampler::NextInputFrame() const
{
    if (mode == Mode::Variable) {
        return static_cast<double>(whole) + static_cast<double>(fraction) / deviceRate;
    }
    return static_cast<double>(origin) + static_cast<double>(produced * runFrequency) / deviceRate;
}

size_t StreamResampler::Input(void* self, const void** data, size_t requested)
{
    auto* resampler = static_cast<StreamResampler*>(self);
    const auto frames = static_cast<uint32_t>(std::min<size_t>(requested, kInputFrames));
    const uint32_t got = resampler->reader(resampler->readerContext, resampler->readFrame, resampler->input, frames);
    resampler->readFrame += got;
    *data = resampler->input; // none: the end of the input
    return got;
}

bool StreamResampler::StartSoxr(uint64_t first, uint32_t discard)
{
    Release();
    readFrame = first;
    pendingDiscard = discard;
    input = new (std::nothrow) float[size_t(kInputFrames) * channels];
    if (!input || !LoadSoxr(nullptr)) {
        return false;
    }
    // 20-bit quality, linear phase: images and aliases near -120 dB.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler = soxr_create(runFrequency, deviceRate, channels, &error, &io, &quality, &runtime);
    if (!error && resampler) {
        error = soxr_set_input_fn(resampler, &StreamResampler::Input, this, kInputFrames);
    }
    if (error || !resampler) {
        Release();
        return false;
    }
    return true;
}

void StreamResampler::Begin(uint64_t first, uint64_t floor, uint32_t newFrequency, uint32_t rate, unsigned runChannels)
{
    End();
    channels = runChannels == 1 ? 1 : kMaxChannels;
    deviceRate = rate > 0 ? rate : 1;
    frequency = runFrequency = newFrequency > 0 ? newFrequency : deviceRate;
    origin = first;
    historyFloor = floor < first ? floor : first;
    produced = 0;
    inputEnd = UINT64_MAX;
    running = true;
    if (runFrequency == deviceRate) {
        mode = Mode::Copy;
        readFrame = first;
        return;
    }
    mode = Mode::Fixed;
    uint64_t history = 0;
    const uint32_t inputPeriod = InputPeriod();
    if (OutputPeriod() <= kMaxPeriod) {
        const uint64_t room = first - historyFloor;
        const uint64_t wanted = (kHistoryFrames + inputPeriod - 1) / inputPeriod * inputPeriod;
        history = std::min(wanted, room / inputPeriod * inputPeriod);
    }
    const auto discard = static_cast<uint32_t>(history / inputPeriod * OutputPeriod());
    if (!StartSoxr(first - history, discard)) {
        ended = true; // no memory for the filter: the run plays nothing
    }
}

void StreamResampler::SetFrequency(uint32_t newFrequency)
{
    if (newFrequency == 0 || newFrequency == frequency) {
        return;
    }
    if (!running || ended || mode == Mode::Variable) {
        frequency = newFrequency;
        return;
    }
    if (produced == 0) {
        Begin(origin, historyFloor, newFrequency, deviceRate, channels); // nothing heard yet: a fresh run
        return;
    }
    SwitchToVariable(); // at the position the steady ratio reached
    frequency = newFrequency;
}

void StreamResampler::SwitchToVariable()
{
    const uint64_t advanced = produced * runFrequency;
    whole = origin + advanced / deviceRate;
    fraction = advanced % deviceRate;
    Release();
    mode = Mode::Variable;
}

void StreamResampler::Advance()
{
    fraction += frequency;
    whole += fraction / deviceRate;
    fraction %= deviceRate;
}

bool StreamResampler::ReserveWindow(size_t frames)
{
    if (frames <= windowFrames) {
        return true;
    }
    delete[] window;
    window = new (std::nothrow) float[frames * channels];
    windowFrames = window ? frames : 0;
    return window != nullptr;
}

uint32_t StreamResampler::ProduceVariable(float* out, uint32_t frames)
{
    return channels == 1 ? ProduceVariableAs<1>(out, frames) : ProduceVariableAs<2>(out, frames);
}

template <unsigned Channels> uint32_t StreamResampler::ProduceVariableAs(float* out, uint32_t frames)
{
    const SincTable& sinc = Sinc();
    const PolyphaseTable& polyphase = Polyphase();
    if (!sinc.Ready() || !polyphase.Ready()) {
        return 0;
    }
    // Downward, the cut-off follows the output's Nyquist frequency.
    const double step = Step();
    const bool upward = step <= 1.0;
    const double cutoff = kCutoff / std::max(1.0, step);
    const double span = upward ? kPolyTaps - kPolyBefore : kZeroCrossings / cutoff; // input frames each side
    uint32_t written = 0;
    while (written < frames) {
        uint32_t count = std::min(frames - written, kVariableBlock);
        const double firstAt = static_cast<double>(whole) + static_cast<double>(fraction) / deviceRate;
        const double lastAt = firstAt + step * (count - 1);
        const auto windowFirst = static_cast<int64_t>(std::floor(firstAt - span));
        const auto windowEnd = static_cast<int64_t>(std::ceil(lastAt + span)) + 1;
        const auto needed = static_cast<size_t>(windowEnd - windowFirst);
        if (!ReserveWindow(needed)) {
            break;
        }
        // Before the history floor and past a one-shot's end, silence.
        std::fill_n(window, needed * Channels, 0.0f);
        const int64_t readFrom = std::max<int64_t>(windowFirst, static_cast<int64_t>(historyFloor));
        if (readFrom < windowEnd && static_cast<uint64_t>(readFrom) < inputEnd) {
            const auto wanted = static_cast<uint32_t>(windowEnd - readFrom);
            float* at = window + size_t(readFrom - windowFirst) * Channels;
            const uint32_t got = reader(readerContext, static_cast<uint64_t>(readFrom), at, wanted);
            if (got < wanted) {
                inputEnd = std::min<uint64_t>(inputEnd, static_cast<uint64_t>(readFrom) + got);
            }
            readFrame = std::max<uint64_t>(readFrame, static_cast<uint64_t>(readFrom) + got);
        }
        for (uint32_t index = 0; index < count; ++index) {
            if (whole >= inputEnd) {
                ended = true; // past the one-shot's last frame
                return written;
            }
            const double at = static_cast<double>(whole) + static_cast<double>(fraction) / deviceRate;
            const double local = at - static_cast<double>(windowFirst);
            float left = 0.0f, right = 0.0f;
            if (upward) {
                const double base = std::floor(local);
                const double phases = (local - base) * kPolyPhases;
                const auto phase = static_cast<int>(phases);
                const auto blend = static_cast<float>(phases - phase);
                const float* lower = polyphase.Row(phase);
                const float* upper = polyphase.Row(phase + 1);
                const float* frame = window + (static_cast<size_t>(base) - kPolyBefore) * Channels;
                for (int tap = 0; tap < kPolyTaps; ++tap) {
                    const float weight = lower[tap] + blend * (upper[tap] - lower[tap]);
                    left += weight * frame[Channels * tap];
                    if constexpr (Channels == 2) {
                        right += weight * frame[2 * tap + 1];
                    }
                }
                out[size_t(written) * Channels] = left;
                if constexpr (Channels == 2) {
                    out[size_t(written) * 2 + 1] = right;
                }
                Advance();
                ++written;
                continue;
            }
            // Every tap within the kernel's span; the window starts a span
            // before the block's first position and ends one past its last.
            const auto firstTap = static_cast<size_t>(std::ceil(local - span));
            const auto lastTap = static_cast<size_t>(std::floor(local + span));
            // In double: a float stepped across a long span strays.
            double distance = (local - static_cast<double>(firstTap)) * cutoff;
            const float* frame = window + firstTap * Channels;
            for (size_t tap = firstTap; tap <= lastTap; ++tap, frame += Channels, distance -= cutoff) {
                const float weight = sinc.At(static_cast<float>(distance));
                left += weight * frame[0];
                if constexpr (Channels == 2) {
                    right += weight * frame[1];
                }
            }
            out[size_t(written) * Channels] = left * static_cast<float>(cutoff);
            if constexpr (Channels == 2) {
                out[size_t(written) * 2 + 1] = right * static_cast<float>(cutoff);
            }
            Advance();
            ++written;
        }
    }
    return written;
}

uint32_t StreamResampler::ProduceCopy(float* out, uint32_t frames)
{
    const uint32_t got = reader(readerContext, readFrame, out, frames);
    readFrame += got;
    return got;
}

uint32_t StreamResampler::ProduceSoxr(float* out, uint32_t frames)
{
    while (pendingDiscard > 0) {
        const size_t dropped = soxr_output(resampler, out, std::min(frames, pendingDiscard));
        if (dropped == 0) {
            return 0;
        }
        pendingDiscard -= static_cast<uint32_t>(dropped);
    }
    return static_cast<uint32_t>(soxr_output(resampler, out, frames));
}

uint32_t StreamResampler::Produce(float* out, uint32_t frames)
{
    if (!running || ended) {
        return 0;
    }
    if (mode == Mode::Variable) {
        return ProduceVariable(out, frames);
    }
    const uint32_t got = mode == Mode::Copy ? ProduceCopy(out, frames) : ProduceSoxr(out, frames);
    produced += got;
    if (got < frames) {
        ended = true; // a one-shot's last frame, and soxr's tail after it
    }
    return got;
}

} // namespace openal
