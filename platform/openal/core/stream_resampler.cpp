#include "platform/openal/core/stream_resampler.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <soxr.h>

namespace openal {
namespace {

constexpr unsigned kChannels = 2;
// Input frames read ahead of a run's first output, so that a run that
// resumes mid-sound starts with the filter full rather than from silence.
constexpr uint64_t kHistoryFrames = 128;
// Above this many output frames between whole input positions, a ratio is
// treated as irrational: no history, and a switch to variable rate lands on
// the nearest input frame.
constexpr uint32_t kMaxPeriod = 1024;
// A switch to variable rate waits for a whole input frame at most this many
// output frames; beyond, it lands on the nearest input frame at once.
constexpr uint32_t kMaxSwitchWait = 16;
// soxr's variable-rate engine puts its output about 1.6 frames later than
// the fixed engine does; a switch drops two more frames to meet it.
constexpr uint32_t kVariableLag = 2;
// The highest ratio a variable-rate run allows: DirectSound's highest
// frequency onto an 8 kHz device.
constexpr double kMaxVariableRatio = 200000.0 / 8000.0;

soxr_quality_spec_t Quality(bool variable)
{
    // 20-bit quality, linear phase: images and aliases near -120 dB.
    return soxr_quality_spec(SOXR_HQ, variable ? SOXR_VR : 0);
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
}

void StreamResampler::End()
{
    Release();
    running = false;
    ended = false;
    switchWanted = false;
}

uint32_t StreamResampler::OutputPeriod() const
{
    return deviceRate / std::gcd(runFrequency, deviceRate);
}

uint32_t StreamResampler::InputPeriod() const
{
    return runFrequency / std::gcd(runFrequency, deviceRate);
}

size_t StreamResampler::Input(void* self, const void** data, size_t requested)
{
    auto* resampler = static_cast<StreamResampler*>(self);
    const auto frames = static_cast<uint32_t>(std::min<size_t>(requested, kInputFrames));
    const uint32_t got = resampler->reader(resampler->readerContext, resampler->readFrame, resampler->input, frames);
    resampler->readFrame += got;
    resampler->Sanitize(resampler->input, got);
    *data = resampler->input; // none: the end of the input
    return got;
}

void StreamResampler::Sanitize(float* samples, uint32_t frames) const
{
    // One bad sample would stay in the filter's state for good.
    for (uint32_t index = 0; index < frames * kChannels; ++index) {
        if (!std::isfinite(samples[index])) {
            samples[index] = 0.0f;
        }
    }
}

bool StreamResampler::Start(Mode newMode, uint64_t first, uint32_t discard)
{
    Release();
    mode = newMode;
    readFrame = first;
    pendingDiscard = discard;
    if (mode == Mode::Copy) {
        return true;
    }
    input = new (std::nothrow) float[size_t(kInputFrames) * kChannels];
    if (!input) {
        return false;
    }
    const bool variable = mode == Mode::Variable;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = Quality(variable);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler = variable ? soxr_create(kMaxVariableRatio, 1.0, kChannels, &error, &io, &quality, &runtime)
                         : soxr_create(runFrequency, deviceRate, kChannels, &error, &io, &quality, &runtime);
    if (error || !resampler) {
        Release();
        return false;
    }
    if (variable) {
        error = soxr_set_io_ratio(resampler, static_cast<double>(runFrequency) / deviceRate, 0);
    }
    if (!error) {
        error = soxr_set_input_fn(resampler, &StreamResampler::Input, this, kInputFrames);
    }
    if (error) {
        Release();
        return false;
    }
    return true;
}

void StreamResampler::Begin(uint64_t first, uint64_t floor, uint32_t newFrequency, uint32_t rate)
{
    End();
    deviceRate = rate > 0 ? rate : 1;
    frequency = runFrequency = newFrequency > 0 ? newFrequency : deviceRate;
    origin = first;
    historyFloor = floor < first ? floor : first;
    produced = 0;
    position = static_cast<double>(first);
    running = true;
    if (runFrequency == deviceRate) {
        Start(Mode::Copy, first, 0);
        return;
    }
    uint64_t history = 0;
    const uint32_t inputPeriod = InputPeriod();
    if (OutputPeriod() <= kMaxPeriod) {
        const uint64_t room = first - historyFloor;
        const uint64_t wanted = (kHistoryFrames + inputPeriod - 1) / inputPeriod * inputPeriod;
        history = std::min(wanted, room / inputPeriod * inputPeriod);
    }
    const auto discard = static_cast<uint32_t>(history / inputPeriod * OutputPeriod());
    if (!Start(Mode::Fixed, first - history, discard)) {
        ended = true; // no memory for the filter: the run plays nothing
    }
}

void StreamResampler::SetFrequency(uint32_t newFrequency)
{
    if (newFrequency == 0 || newFrequency == frequency) {
        return;
    }
    frequency = newFrequency;
    if (!running || ended) {
        return;
    }
    if (mode == Mode::Variable) {
        soxr_set_io_ratio(resampler, static_cast<double>(frequency) / deviceRate, 0);
        return;
    }
    if (produced == 0) {
        Begin(origin, historyFloor, frequency, deviceRate); // nothing heard yet: a fresh run
        return;
    }
    switchWanted = frequency != runFrequency;
}

bool StreamResampler::SwitchToVariable()
{
    switchWanted = false;
    uint64_t at = 0;
    uint64_t history = 0;
    uint32_t discard = kVariableLag;
    if (OutputPeriod() <= kMaxSwitchWait) {
        // A whole input frame: the run goes on without a jump.
        const uint32_t inputPeriod = InputPeriod();
        at = origin + produced / OutputPeriod() * inputPeriod;
        const uint64_t wanted = (kHistoryFrames + inputPeriod - 1) / inputPeriod * inputPeriod;
        history = std::min(wanted, (at - historyFloor) / inputPeriod * inputPeriod);
        discard += static_cast<uint32_t>(history / inputPeriod * OutputPeriod());
    } else {
        at = static_cast<uint64_t>(std::llround(position));
        history = std::min<uint64_t>(kHistoryFrames, at - historyFloor);
        discard += static_cast<uint32_t>(std::llround(static_cast<double>(history) * deviceRate / runFrequency));
    }
    position = static_cast<double>(at);
    if (!Start(Mode::Variable, at - history, discard)) {
        ended = true;
        return false;
    }
    return true;
}

uint32_t StreamResampler::ProduceCopy(float* out, uint32_t frames)
{
    const uint32_t got = reader(readerContext, readFrame, out, frames);
    readFrame += got;
    Sanitize(out, got);
    return got;
}

uint32_t StreamResampler::ProduceSoxr(float* out, uint32_t frames)
{
    while (pendingDiscard > 0) {
        const size_t dropped = soxr_output(resampler, out, std::min(frames, pendingDiscard));
        if (dropped == 0) {
            ended = true;
            return 0;
        }
        pendingDiscard -= static_cast<uint32_t>(dropped);
    }
    if (mode == Mode::Variable && runFrequency != frequency) {
        runFrequency = frequency; // the history went at the old ratio; the new one starts here
        soxr_set_io_ratio(resampler, static_cast<double>(frequency) / deviceRate, 0);
    }
    return static_cast<uint32_t>(soxr_output(resampler, out, frames));
}

uint32_t StreamResampler::Produce(float* out, uint32_t frames)
{
    uint32_t written = 0;
    while (running && !ended && written < frames) {
        if (switchWanted && mode != Mode::Variable) {
            // Fixed runs switch where an output frame falls on a whole input frame.
            const uint32_t period = OutputPeriod() <= kMaxSwitchWait ? OutputPeriod() : 1;
            const uint64_t toGrid = (period - produced % period) % period;
            if (toGrid == 0 && !SwitchToVariable()) {
                break;
            }
        }
        uint32_t want = frames - written;
        if (switchWanted && mode != Mode::Variable) {
            const uint32_t period = OutputPeriod() <= kMaxSwitchWait ? OutputPeriod() : 1;
            want = std::min<uint32_t>(want, static_cast<uint32_t>(period - produced % period));
        }
        float* at = out + size_t(written) * kChannels;
        const uint32_t got = mode == Mode::Copy ? ProduceCopy(at, want) : ProduceSoxr(at, want);
        written += got;
        if (mode == Mode::Variable) {
            position += got * (static_cast<double>(frequency) / deviceRate);
        } else {
            produced += got;
            position = static_cast<double>(origin) + static_cast<double>(produced * runFrequency) / deviceRate;
        }
        if (got < want) {
            ended = true; // a one-shot's last frame, and soxr's tail after it
        }
    }
    return written;
}

} // namespace openal
