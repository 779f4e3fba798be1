// Turns a streamed voice's frames at its buffer's frequency into float
// frames (mono or stereo) at the device's rate, at exactly the ratio of the
// two. A
// steady frequency goes through libsoxr (equal rates pass the frames through
// unchanged); once the frequency changes while the voice plays, a windowed
// sinc interpolator of our own takes over, which follows every change at
// once and keeps the input position exact to the frame's fraction.
#pragma once

#include <cstddef>
#include <cstdint>

struct soxr;

namespace openal {

class StreamResampler {
public:
    // Fills `out` with up to `frames` float frames of the run's channels from
    // input frame `first` on (counted on past the end of a looping sound)
    // and returns how many; fewer only where a one-shot ends. The samples
    // must be finite (the fill clamps them): one bad sample would stay in a
    // filter's state for good.
    using Reader = uint32_t (*)(void* context, uint64_t first, float* out, uint32_t frames);

    StreamResampler(Reader reader, void* readerContext) : reader(reader), readerContext(readerContext) {}
    ~StreamResampler();
    StreamResampler(const StreamResampler&) = delete;
    StreamResampler& operator=(const StreamResampler&) = delete;

    // Begins a run whose first output frame is input frame `origin`, at
    // `frequency` (input frames a second) onto `deviceRate`. Frames before
    // the origin are read as history where the ratio allows it and
    // `historyFloor` (the first frame that may be read) leaves room. The
    // frames read and written have `channels` samples each, 1 or 2.
    void Begin(uint64_t origin, uint64_t historyFloor, uint32_t frequency, uint32_t deviceRate, unsigned channels);
    // Ends the run and gives back its memory.
    void End();
    // The ratio from the next output frame on; a run goes on without a break.
    void SetFrequency(uint32_t frequency);
    // Writes up to `frames` output frames; fewer once a one-shot's last
    // frame is out (then every later call gives 0).
    uint32_t Produce(float* out, uint32_t frames);

    // The input frame (with its fraction) that the next output frame stands
    // for, and the input frames an output frame advances by now.
    double NextInputFrame() const;
    double Step() const { return static_cast<double>(frequency) / deviceRate; }
    // The first input frame not yet read.
    uint64_t ReadFrame() const { return readFrame; }
    bool Running() const { return running; }

private:
    enum class Mode { Copy, Fixed, Variable };

    static size_t Input(void* self, const void** data, size_t requested);
    bool StartSoxr(uint64_t first, uint32_t discard);
    void Release();
    // Output frames between whole input positions at the fixed ratio.
    uint32_t OutputPeriod() const;
    uint32_t InputPeriod() const;
    uint32_t ProduceCopy(float* out, uint32_t frames);
    uint32_t ProduceSoxr(float* out, uint32_t frames);
    uint32_t ProduceVariable(float* out, uint32_t frames);
    template <unsigned Channels> uint32_t ProduceVariableAs(float* out, uint32_t frames);
    void SwitchToVariable();
    // Moves the variable part's position on by one output frame.
    void Advance();
    bool ReserveWindow(size_t frames);

    Reader reader;
    void* readerContext;
    soxr* resampler = nullptr;
    Mode mode = Mode::Copy;
    bool running = false;
    bool ended = false;
    uint32_t frequency = 0;    // of the run's output from now on
    uint32_t runFrequency = 0; // the fixed ratio's
    uint32_t deviceRate = 1;
    unsigned channels = 2; // of the run's frames
    uint64_t origin = 0;   // the input frame of the fixed part's first output
    uint64_t produced = 0; // output frames of the fixed part
    uint64_t readFrame = 0;
    uint64_t historyFloor = 0;
    uint32_t pendingDiscard = 0; // output frames of history still to drop
    // The variable part: the next output's input position, whole frames and
    // a fraction in units of 1 / deviceRate, and where the input ends.
    uint64_t whole = 0;
    uint64_t fraction = 0;
    uint64_t inputEnd = UINT64_MAX;
    float* window = nullptr; // input frames around a block's positions
    size_t windowFrames = 0;
    static constexpr uint32_t kInputFrames = 256;
    float* input = nullptr; // kInputFrames frames while soxr runs
};

} // namespace openal
