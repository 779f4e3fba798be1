// Timing of rendered files: a click train keeps its clicks where its
// frequency puts them, at every file rate and speed, with the exact resampler
// (the default), as a 2D and as a 3D sound; OpenAL Soft's own resamplers and
// sox are measured beside it.
// SOUNDFILE_DRIFT_SECONDS sets the click train's length (30 s unless set)
// and adds OpenAL Soft's bsinc24 and sox to the printed table.
#include "program_runner.h"
#include "wave_reading.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

constexpr int kOutputRate = 48000;
constexpr int kFramesPerSecond = 60;
constexpr double kClickLevel = 0.5;
// Frames around a click's expected place searched for it, and around its
// peak weighed for its centre.
// Half a second: OpenAL's own drift over 600 s is 288 ms.
constexpr int64_t kTrainSearchFrames = 24000;
constexpr int64_t kCentreFrames = 24;

double TrainSeconds()
{
    const char* given = std::getenv("SOUNDFILE_DRIFT_SECONDS");
    const double seconds = given ? std::atof(given) : 0.0;
    return seconds >= 20 ? seconds : 30.0;
}

// A 16-bit mono click train: one sample at half of full scale every
// `spacing` frames from `spacing` on.
void WriteClickTrain(const std::string& path, int rate, int64_t frames, int64_t spacing)
{
    WaveFields fields;
    fields.sampleRate = static_cast<uint32_t>(rate);
    fields.dataBytes = static_cast<uint32_t>(frames * 2);
    std::vector<unsigned char> image = HandMadeWave(fields);
    const size_t data = image.size() - size_t(frames) * 2;
    const auto click = static_cast<int16_t>(kClickLevel * 32768);
    auto put = [&](int64_t frame) {
        image[data + size_t(frame) * 2] = static_cast<unsigned char>(click & 0xFF);
        image[data + size_t(frame) * 2 + 1] = static_cast<unsigned char>((click >> 8) & 0xFF);
    };
    for (int64_t frame = spacing; frame < frames; frame += spacing) {
        put(frame);
    }
    WriteBytes(path, image);
}

// The centre of the click within `search` frames of `expected` (output
// frames, with its fraction): the energy's centroid around the strongest
// sample. The search stays short of the clicks next to it.
double ClickAt(const std::vector<float>& samples, double expected, int64_t search)
{
    const auto size = static_cast<int64_t>(samples.size());
    const int64_t from = std::max<int64_t>(0, static_cast<int64_t>(expected) - search);
    const int64_t to = std::min<int64_t>(size, static_cast<int64_t>(expected) + search);
    int64_t peak = from;
    for (int64_t frame = from; frame < to; ++frame) {
        if (std::fabs(samples[size_t(frame)]) > std::fabs(samples[size_t(peak)])) {
            peak = frame;
        }
    }
    double weighted = 0, energy = 0;
    for (int64_t frame = std::max<int64_t>(0, peak - kCentreFrames);
         frame <= std::min<int64_t>(size - 1, peak + kCentreFrames); ++frame) {
        const double power = double(samples[size_t(frame)]) * samples[size_t(frame)];
        weighted += power * double(frame);
        energy += power;
    }
    return energy > 0 ? weighted / energy : -1e9;
}

struct Timing {
    double driftPpm = 0;       // of the last click against the first
    double lastClickError = 0; // output frames: where the last click landed less where it belongs
};

class TimingTest : public ::testing::Test {
protected:
    WaveFile Render(const std::string& input, const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments = {"render", "-q", input, "-o", "out.wav", "--float"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ProgramResult result = RunSoundfile(arguments, folder.Path());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return ReadWave(folder.File("out.wav"));
    }

    // Clicks every `spacing` input frames, played at `frequency`: the last
    // against the first, whose offset is the resampler's delay.
    static Timing Measure(const WaveFile& wave, int64_t frames, int64_t spacing, double frequency)
    {
        const auto& left = wave.samples.at(0);
        const double scale = kOutputRate / frequency;
        const double first = ClickAt(left, double(spacing) * scale, kTrainSearchFrames);
        const int64_t lastClick = (frames - 1) / spacing * spacing;
        const double last = ClickAt(left, double(lastClick) * scale, kTrainSearchFrames);
        Timing timing;
        timing.driftPpm = ((last - first) / (double(lastClick - spacing) * scale) - 1.0) * 1e6;
        timing.lastClickError = last - first - double(lastClick - spacing) * scale;
        return timing;
    }

    ScratchFolder folder;
};

TEST_F(TimingTest, ClickTrainsAtEveryRateKeepTheirTimeExactly)
{
    const double seconds = TrainSeconds();
    std::printf("click train of %g s rendered at %d Hz: drift in ppm (the last click's error in output frames)\n",
                seconds, kOutputRate);
    std::printf("%-9s %-20s %-20s %-20s %-20s %-20s\n", "file", "exact (default)", "3D (default)", "23rd order Sinc",
                "3D, 23rd order Sinc", "sox");
    for (const int rate : {8000, 11025, 22050, 44100, 88200, 96000}) {
        SCOPED_TRACE(rate);
        // A tenth of a second after the last click.
        const auto frames = static_cast<int64_t>(seconds * rate) + rate / 10;
        const int64_t spacing = int64_t(10) * rate;
        WriteClickTrain(folder.File("train.wav"), rate, frames, spacing);

        const WaveFile exact = Render("train.wav", {});
        // The sound's length: its frames at the output's rate, to one frame.
        EXPECT_NEAR(double(exact.Frames()), double(frames) * kOutputRate / rate, 1.0);
        const Timing ours = Measure(exact, frames, spacing, rate);
        EXPECT_LT(std::fabs(ours.driftPpm), 1.0);
        EXPECT_LT(std::fabs(ours.lastClickError), 1.0);
        // A 3D sound on the listener, which OpenAL resamples itself.
        const Timing spatial = Measure(Render("train.wav", {"--mode3d", "1"}), frames, spacing, rate);
        EXPECT_LT(std::fabs(spatial.driftPpm), 1.0);
        EXPECT_LT(std::fabs(spatial.lastClickError), 1.0);

        if (!std::getenv("SOUNDFILE_DRIFT_SECONDS")) {
            std::printf("%-9d %+9.3f (%+7.2f)   %+9.3f (%+7.2f)\n", rate, ours.driftPpm, ours.lastClickError,
                        spatial.driftPpm, spatial.lastClickError);
            continue;
        }
        const Timing openAl = Measure(Render("train.wav", {"--resampler", "bsinc24"}), frames, spacing, rate);
        ASSERT_EQ(RunProgram(SOX_PROGRAM,
                             {"train.wav", "-e", "floating-point", "-r", std::to_string(kOutputRate), "sox.wav"},
                             folder.Path())
                      .exitCode,
                  0);
        const Timing sox = Measure(ReadWave(folder.File("sox.wav")), frames, spacing, rate);
        const Timing uncorrected =
            Measure(Render("train.wav", {"--mode3d", "1", "--resampler", "bsinc24"}), frames, spacing, rate);
        std::printf("%-9d %+9.3f (%+7.2f)   %+9.3f (%+7.2f)   %+9.3f (%+7.1f)   %+9.3f (%+7.1f)   %+9.3f (%+7.2f)\n",
                    rate, ours.driftPpm, ours.lastClickError, spatial.driftPpm, spatial.lastClickError, openAl.driftPpm,
                    openAl.lastClickError, uncorrected.driftPpm, uncorrected.lastClickError, sox.driftPpm,
                    sox.lastClickError);
    }
}

// Where input frame `target` is heard when host frame n plays its share of
// output frames at the frequency of speed `speedAt(n / fps)`, as the channel
// turns a speed into a buffer frequency.
template <typename Speed> double OutputFrameOf(double target, int baseRate, Speed speedAt)
{
    double input = 0;
    for (int64_t frame = 0;; ++frame) {
        const int64_t begin = frame * kOutputRate / kFramesPerSecond;
        const int64_t end = (frame + 1) * kOutputRate / kFramesPerSecond;
        const auto speed = static_cast<float>(speedAt(double(frame) / kFramesPerSecond));
        const auto factor = static_cast<float>(double(speed) * double(0.01f));
        const double frequency = std::trunc(double(baseRate) * double(factor));
        const double step = frequency / kOutputRate;
        if (input + step * double(end - begin) >= target) {
            return double(begin) + (target - input) / step;
        }
        input += step * double(end - begin);
    }
}

TEST_F(TimingTest, SpeedsAndSpeedCurvesPlayForExactlyTheirFrequencies)
{
    constexpr int kRate = 44100;
    constexpr int64_t kFrames = 6 * kRate + kRate / 10; // the last click at 6 s
    constexpr int64_t kSpacing = kRate / 2;
    WriteClickTrain(folder.File("train.wav"), kRate, kFrames, kSpacing);
    const struct {
        const char* name;
        std::vector<std::string> options;
        double (*speedAt)(double seconds);
    } cases[] = {
        {"--speed 50", {"--speed", "50"}, [](double) { return 50.0; }},
        {"--speed 150", {"--speed", "150"}, [](double) { return 150.0; }},
        {"a speed curve 50 to 150 over 4 s",
         {"--speed-curve", "0:50,4:150"},
         [](double seconds) { return seconds >= 4 ? 150.0 : 50.0 + 25.0 * seconds; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WaveFile wave = Render("train.wav", c.options);
        const auto& left = wave.samples.at(0);
        const double firstExpected = OutputFrameOf(double(kSpacing), kRate, c.speedAt);
        // Clicks half a second apart at 150 % are 16000 output frames apart.
        constexpr int64_t kSearch = 4000;
        const double delay = ClickAt(left, firstExpected, kSearch) - firstExpected;
        const auto lastClick = (kFrames - 1) / kSpacing * kSpacing; // the last whole spacing
        const double lastExpected = OutputFrameOf(double(lastClick), kRate, c.speedAt);
        const double error = ClickAt(left, lastExpected, kSearch) - delay - lastExpected;
        EXPECT_LT(std::fabs(error), 2.0) << "last click expected at " << lastExpected;
        std::printf("%s: the last click lands %+.2f output frames from where its frequencies put it\n", c.name, error);
    }
}

} // namespace
