// Rendering: `soundfile render` (the program, started as a person starts it)
// of one channel, 2D stereo and 3D mono, with head-related filtering off and
// on, and of 64 looping 3D inputs circling the listener, against bare OpenAL
// Soft in a program of its own (this one, started again with --bare-child, so
// that it too starts OpenAL afresh): the same input file read, its samples in
// one buffer per source, the same scene rendered by a loopback device of the
// same format (48 kHz float stereo, limiter off) in blocks, each block
// converted to 16-bit and written to a WAVE file whose sizes are filled in at
// the end. And `render` of a 10-minute 44.1 kHz stereo file, resampled to
// 48 kHz, against sox's own resampling of it (`sox in.wav -r 48000 out.wav`).
#include "bench/support/figure.h"
#include "bench/support/raw_openal.h"
#include "bench/support/wave_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// Times the `soundfile` program against a plain OpenAL rendering of the same inputs, and against
// sox for resampling. `main` writes the input files to the current folder, registers pairs of
// benchmarks and the comparisons between them, runs them and removes the files. The baseline
// functions are reached in two ways: called in this process, or through this executable started
// again, where `main` branches early, renders one case and exits. The durations and the input
// count are shared variables that must be set before the inputs are written or anything is
// rendered. Benchmarks reuse the output names, so they rely on running one after another.
extern char** environ;

namespace {

constexpr double kSeconds = 60;     // one channel: a minute of sound
constexpr double kManySeconds = 10; // 64 inputs
constexpr double kCdSeconds = 600;  // the file sox resamples too
constexpr uint32_t kCdRate = 44100;
constexpr double kSmokeSeconds = 0.2;
constexpr int kManyInputs = 64;
constexpr int kSmokeManyInputs = 2;
constexpr std::size_t kShortBytes = 96000; // 1 s of 48 kHz 16-bit mono, looped
constexpr int kBlockFrames = 4096;
constexpr int kFramesPerSecond = 60;
// The radius and the period repeat the `3:4` given to the program's `--orbit`. Change both places
// together, or the two sides render different scenes.
constexpr float kOrbitRadius = 3;
constexpr double kOrbitPeriod = 4;

// These start at the full-size values, and `main` lowers them for a smoke run. A child process
// begins with the full-size values again, so it has to be told about the smoke run by its own
// argument.
double seconds = kSeconds;
double manySeconds = kManySeconds;
double cdSeconds = kCdSeconds;
int manyInputs = kManyInputs;

// The name is more than a label: the child process finds its case by it, so names must be unique
// and none may be `many`, which selects the scene with many sources.
struct Case {
    std::string name;
    std::string input; // file in the current folder
    bool stereo = false;
    bool spatial = false;
    // For a spatial case this also picks the program's 3D mode: 3 with HRTF, 1 without.
    bool hrtf = false;
};

bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

constexpr const char* kBareChildFlag = "--bare-child";

// Starts the program with this process's environment and waits for it to end. The result is its
// exit code, or -1 when it could not be started or waited for, or was ended by a signal, so
// callers need only test for zero. `posix_spawn` does not search PATH, so `program` has to be a
// path.
int RunProgram(const std::vector<std::string>& arguments, const char* program = SOUNDFILE_PROGRAM)
{
    std::vector<char*> argv;
    // `posix_spawn` takes pointers to non-const characters, hence the casts. The pointers refer to
    // the caller's strings, which outlive the call, and the list must end with a null pointer.
    argv.push_back(const_cast<char*>(program));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program, nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The WAVE writing of the baseline: a 44-byte header, its sizes filled in at the end.
class PlainWaveWriter {
public:
    explicit PlainWaveWriter(const char* path) : file(std::fopen(path, "wb"))
    {
        // Zeros hold the header's place so that samples land right after it; `Finish` later
        // overwrites them.
        unsigned char header[bench::kWaveHeaderBytes] = {};
        if (file) {
            std::fwrite(header, 1, sizeof header, file);
        }
    }
    // Closes the file only when `Finish` was not reached, as that sets `file` to null.
    ~PlainWaveWriter()
    {
        if (file) {
            std::fclose(file);
        }
    }
    // `count` is in samples, not frames, so a stereo block passes twice its frame count. The block
    // vector keeps its capacity between calls, so equal-sized blocks allocate just once.
    void Write(const float* samples, std::size_t count)
    {
        block.resize(count);
        for (std::size_t index = 0; index < count; ++index) {
            // Clamping comes before scaling so that loud mixes saturate instead of overflowing 16
            // bits: 1.7 becomes 1.0 and then 32767, and -1.0 becomes -32767.
            const float clamped = std::clamp(samples[index], -1.0f, 1.0f);
            block[index] = static_cast<int16_t>(std::lrint(clamped * 32767.0f));
        }
        std::fwrite(block.data(), sizeof(int16_t), count, file);
        dataBytes += static_cast<uint32_t>(count * sizeof(int16_t));
    }
    bool Finish()
    {
        // An image with no sample data supplies the format fields; only the two size fields then
        // need patching.
        const std::vector<unsigned char> image = bench::MakeWaveImage(2, 16, bench::kSampleRate, 0);
        std::vector<unsigned char> header(image.begin(), image.begin() + bench::kWaveHeaderBytes);
        // Stores the value low byte first, as WAVE requires, whatever the byte order of the
        // machine.
        const auto put = [&](std::size_t offset, uint32_t value) {
            for (int byte = 0; byte < 4; ++byte) {
                header[offset + byte] = static_cast<unsigned char>(value >> (8 * byte));
            }
        };
        // The size at offset 4 counts everything after its own field: 36 more header bytes plus
        // the data. For one block of 4096 stereo frames the data is 16384 bytes, so offset 40 gets
        // 16384 and offset 4 gets 16420.
        put(4, dataBytes + 36);
        put(40, dataBytes);
        const bool written = file && std::fseek(file, 0, SEEK_SET) == 0 &&
                             std::fwrite(header.data(), 1, header.size(), file) == header.size();
        // Closing flushes what is still buffered, so its result counts towards success too. It is
        // done even when the header could not be written.
        const bool closed = file && std::fclose(file) == 0;
        file = nullptr;
        return written && closed;
    }

private:
    FILE* file;
    std::vector<int16_t> block;
    uint32_t dataBytes = 0;
};

ALuint UploadFile(bench::RawOpenAl& openAl, const std::string& path, bool stereo)
{
    // Assumes the header layout that `MakeWaveImage` writes: the header is skipped by its fixed
    // length, and channels and rate come from the caller's side, not from the file. `alBufferData`
    // copies the samples, so the vector may go when this returns.
    const std::vector<unsigned char> file = ReadFile(path);
    const ALuint buffer = openAl.NewBuffer();
    alBufferData(buffer, stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, file.data() + bench::kWaveHeaderBytes,
                 static_cast<ALsizei>(file.size() - bench::kWaveHeaderBytes), bench::kSampleRate);
    return buffer;
}

void RenderThroughProgram(benchmark::State& state, const Case& each)
{
    std::vector<std::string> arguments = {
        "render", "-q", each.input, "-o", "ours.wav", "--hrtf", each.hrtf ? "on" : "off"};
    if (each.spatial) {
        arguments.insert(arguments.end(), {"--mode3d", each.hrtf ? "3" : "1", "--orbit", "3:4"});
    }
    // Each iteration times a whole process, from start to exit, including reading the input and
    // writing the output.
    for (auto _ : state) {
        if (RunProgram(arguments) != 0) {
            state.SkipWithError("soundfile render failed");
            return;
        }
    }
}

bool BareRender(const Case& each)
{
    std::vector<float> samples(static_cast<std::size_t>(kBlockFrames) * 2);
    // A minute at 48 kHz is 2,880,000 frames: 703 full blocks and a last one of 512.
    const auto total = static_cast<long>(seconds * bench::kSampleRate);
    {
        bench::RawOpenAl openAl;
        std::string error;
        if (!openAl.Open(16, 16, &error, each.hrtf)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        const ALuint source = openAl.NewSource();
        alSourcei(source, AL_BUFFER, static_cast<ALint>(UploadFile(openAl, each.input, each.stereo)));
        if (each.spatial) {
            alSource3f(source, AL_POSITION, 0, 0, -kOrbitRadius);
        } else {
            // Sends the two channels straight to the matching outputs, instead of placing them as
            // virtual speakers around the listener.
            alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        }
        alSourcePlay(source);
        PlainWaveWriter writer("bare.wav");
        for (long done = 0; done < total; done += kBlockFrames) {
            // The last block is cut to what remains, so the file has exactly `total` frames.
            const int frames = static_cast<int>(std::min<long>(kBlockFrames, total - done));
            openAl.Render(samples.data(), frames);
            writer.Write(samples.data(), static_cast<std::size_t>(frames) * 2);
        }
        // OpenAL holds on to its first error until it is read, so one check here can report a
        // failure from the earlier calls. It has to happen while the context is still open.
        return writer.Finish() && alGetError() == AL_NO_ERROR;
    }
}

// The file sox resamples too: a 440 Hz tone at half of full scale, as music
// is, rather than the full-scale pattern of the other inputs, which a
// resampler overshoots and sox then clips sample by sample.
std::vector<unsigned char> CdTone()
{
    // 600 s at 44.1 kHz is 26,460,000 frames of 4 bytes, about 106 MB, held in memory until
    // written.
    const auto frames = static_cast<std::size_t>(cdSeconds * kCdRate);
    std::vector<unsigned char> image = bench::MakeWaveImage(2, 16, kCdRate, frames * 4);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const auto value = static_cast<int16_t>(
            std::lrint(16384 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(frame) / kCdRate)));
        // Bytes 0 and 1 are the left sample, low byte first, and bytes 2 and 3 repeat it for the
        // right.
        for (std::size_t byte = 0; byte < 4; ++byte) {
            image[bench::kWaveHeaderBytes + frame * 4 + byte] =
                static_cast<unsigned char>(static_cast<uint16_t>(value) >> (8 * (byte % 2)));
        }
    }
    return image;
}

void RenderCdThroughProgram(benchmark::State& state)
{
    for (auto _ : state) {
        if (RunProgram({"render", "-q", "cd.wav", "-o", "ours.wav"}) != 0) {
            state.SkipWithError("soundfile render failed");
            return;
        }
    }
}

void ResampleCdWithSox(benchmark::State& state)
{
    for (auto _ : state) {
        if (RunProgram({"cd.wav", "-r", "48000", "sox.wav"}, SOX_PROGRAM) != 0) {
            state.SkipWithError("sox failed");
            return;
        }
    }
}

// Writing, rendering and removing the inputs all build the names here, so they agree.
std::string ManyInput(int index)
{
    return "short-" + std::to_string(index) + ".wav";
}

void RenderManyThroughProgram(benchmark::State& state)
{
    std::vector<std::string> arguments = {"render", "-q"};
    for (int index = 0; index < manyInputs; ++index) {
        arguments.push_back(ManyInput(index));
    }
    char span[32];
    // The inputs loop without end, so the length of the output must be given: `%g` prints 10 as
    // `10` and 0.2 as `0.2`.
    std::snprintf(span, sizeof span, "%g", manySeconds);
    arguments.insert(arguments.end(), {"-o", "ours.wav", "--hrtf", "off", "--mode3d", "1", "--loop", "--seconds", span,
                                       "--orbit", "3:4"});
    for (auto _ : state) {
        if (RunProgram(arguments) != 0) {
            state.SkipWithError("soundfile render failed");
            return;
        }
    }
}

// The sources circle the listener as the program's orbit does, moved once a
// host frame inside one deferred batch, each frame's samples rendered after it.
bool BareRenderMany()
{
    // 800 frames at 48 kHz. The division leaves no remainder, so 600 steps give exactly 480,000
    // frames, the full 10 seconds.
    const int framesPerStep = bench::kSampleRate / kFramesPerSecond;
    std::vector<float> samples(static_cast<std::size_t>(framesPerStep) * 2);
    const auto steps = static_cast<int>(manySeconds * kFramesPerSecond);
    {
        bench::RawOpenAl openAl;
        std::string error;
        if (!openAl.Open(manyInputs + 16, 16, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        std::vector<ALuint> sources;
        for (int index = 0; index < manyInputs; ++index) {
            const ALuint source = openAl.NewSource();
            alSourcei(source, AL_BUFFER, static_cast<ALint>(UploadFile(openAl, ManyInput(index), false)));
            alSourcei(source, AL_LOOPING, AL_TRUE);
            sources.push_back(source);
        }
        alSourcePlayv(static_cast<ALsizei>(sources.size()), sources.data());
        PlainWaveWriter writer("bare.wav");
        for (int step = 0; step < steps; ++step) {
            // One turn takes 240 steps, and `fmod` keeps the angle within a turn. Step 0 is
            // straight ahead at (0, 0, -3); step 60 is a quarter turn, at the right at about (3,
            // 0, 0); step 300 is there again. All sources share the one position.
            const double angle = 2 * std::numbers::pi * std::fmod(step / (kFramesPerSecond * kOrbitPeriod), 1.0);
            alDeferUpdatesSOFT();
            for (ALuint source : sources) {
                alSource3f(source, AL_POSITION, kOrbitRadius * static_cast<float>(std::sin(angle)), 0,
                           -kOrbitRadius * static_cast<float>(std::cos(angle)));
            }
            alProcessUpdatesSOFT();
            openAl.Render(samples.data(), framesPerStep);
            writer.Write(samples.data(), samples.size());
        }
        return writer.Finish() && alGetError() == AL_NO_ERROR;
    }
}

// The baseline in this process, where OpenAL has started already: what the
// render costs beyond starting a program and OpenAL.
void RunBareHere(benchmark::State& state, const Case* each)
{
    for (auto _ : state) {
        // A null case stands for the scene with many sources.
        if (!(each ? BareRender(*each) : BareRenderMany())) {
            state.SkipWithError("the bare render failed");
            return;
        }
    }
}

// The baseline's own program: this one, started again.
void RunBareChild(benchmark::State& state, const std::string& which)
{
    std::vector<std::string> arguments = {kBareChildFlag, which};
    // The exact comparison of doubles works because a smoke run assigns this very constant to
    // `seconds`.
    if (seconds == kSmokeSeconds) {
        arguments.push_back("--smoke");
    }
    for (auto _ : state) {
        // The link is resolved in the spawned process before it is replaced, so it leads to this
        // same executable wherever that is stored.
        if (RunProgram(arguments, "/proc/self/exe") != 0) {
            state.SkipWithError("the bare render failed");
            return;
        }
    }
}

const std::vector<Case>& Cases()
{
    // Static because the registered benchmarks keep references to the elements, which must stay
    // valid until the run is over.
    static const std::vector<Case> cases = {
        {"2D stereo, HRTF off", "stereo.wav", true, false, false},
        {"2D stereo, HRTF on", "stereo.wav", true, false, true},
        {"3D mono, HRTF off", "mono.wav", false, true, false},
        {"3D mono, HRTF on", "mono.wav", false, true, true},
    };
    return cases;
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before the settings are parsed, so the child neither handles benchmark options nor
    // rewrites the input files its parent made.
    if (argc >= 3 && std::strcmp(argv[1], kBareChildFlag) == 0) {
        // The baseline's run in a fresh process, in the parent's folder and its files.
        if (argc >= 4 && std::strcmp(argv[3], "--smoke") == 0) {
            seconds = manySeconds = kSmokeSeconds;
            manyInputs = kSmokeManyInputs;
        }
        const std::string which = argv[2];
        if (which == "many") {
            return BareRenderMany() ? 0 : 1;
        }
        for (const Case& each : Cases()) {
            if (each.name == which) {
                return BareRender(each) ? 0 : 1;
            }
        }
        // An unknown name counts as a failure, which the parent then reports as a failed render.
        return 1;
    }
    const bench::Settings settings = bench::ParseSettings(argc, argv);
    if (settings.smoke) {
        seconds = manySeconds = cdSeconds = kSmokeSeconds;
        manyInputs = kSmokeManyInputs;
    }
    const auto bytesFor = [](double span, int channels) {
        // Rounds down to whole frames before multiplying by the sample size and channels, so the
        // data never ends inside a frame: 60 s of stereo is 11,520,000 bytes.
        return static_cast<std::size_t>(span * bench::kSampleRate) * 2 * static_cast<std::size_t>(channels);
    };
    if (!WriteFile("stereo.wav", bench::MakeWaveImage(2, 16, bench::kSampleRate, bytesFor(seconds, 2))) ||
        !WriteFile("mono.wav", bench::MakeWaveImage(1, 16, bench::kSampleRate, bytesFor(seconds, 1))) ||
        !WriteFile("cd.wav", CdTone())) {
        std::fprintf(stderr, "cannot write the input files here\n");
        return 1;
    }
    for (int index = 0; index < manyInputs; ++index) {
        auto image = bench::MakeWaveImage(1, 16, bench::kSampleRate, kShortBytes);
        // Changes the low byte of the first sample so that no two inputs are identical. This holds
        // for up to 256 inputs.
        image[bench::kWaveHeaderBytes] = static_cast<unsigned char>(index);
        if (!WriteFile(ManyInput(index), image)) {
            std::fprintf(stderr, "cannot write the input files here\n");
            return 1;
        }
    }

    char span[32];
    std::snprintf(span, sizeof span, "%g s", seconds);
    bench::Figure figure{"Rendering", {}, {}};
    for (const Case& each : Cases()) {
        const std::string ours = "soundfile render/" + each.name;
        const std::string bare = "bare loopback render and write/" + each.name;
        // Capturing by reference is fine here: `each` refers to an element of the static list, not
        // to a loop copy.
        bench::Register(settings, ours, [&each](benchmark::State& state) { RenderThroughProgram(state, each); });
        bench::Register(settings, bare, [&each](benchmark::State& state) { RunBareChild(state, each.name); });
        const std::string here = "bare loopback render and write, in process/" + each.name;
        bench::Register(settings, here, [&each](benchmark::State& state) { RunBareHere(state, &each); });
        // The last value limits our time as a multiple of the baseline's, so 1.5 allows half as
        // much again.
        figure.comparisons.push_back({"one channel, " + each.name + ", " + span, ours, bare, 1.5});
        figure.comparisons.push_back(
            {"one channel, " + each.name + ", against the baseline run where OpenAL has started", ours, here, 0});
    }
    // The buffer can be reused, since the comparisons above already hold their own strings built
    // from it.
    std::snprintf(span, sizeof span, "%g s", manySeconds);
    bench::Register(settings, "soundfile render/64 inputs", RenderManyThroughProgram);
    bench::Register(settings, "bare loopback render and write/64 sources",
                    [](benchmark::State& state) { RunBareChild(state, "many"); });
    bench::Register(settings, "bare loopback render and write, in process/64 sources",
                    [](benchmark::State& state) { RunBareHere(state, nullptr); });
    // At least 0.9 times as fast as the bare mixing: at most 1/0.9 of its time.
    figure.comparisons.push_back({std::to_string(manyInputs) + " looping 3D inputs circling the listener, " + span,
                                  "soundfile render/64 inputs", "bare loopback render and write/64 sources",
                                  1.0 / 0.9});
    // The benchmark names must repeat the registered ones letter for letter.
    figure.comparisons.push_back(
        {std::to_string(manyInputs) + " inputs, against the baseline run where OpenAL has started",
         "soundfile render/64 inputs", "bare loopback render and write, in process/64 sources", 0});
    std::snprintf(span, sizeof span, "%g s", cdSeconds);
    bench::Register(settings, "soundfile render/44.1 kHz stereo", RenderCdThroughProgram);
    bench::Register(settings, "sox -r 48000/44.1 kHz stereo", ResampleCdWithSox);
    figure.comparisons.push_back(
        {std::string("a 44.1 kHz stereo file of ") + span + " to 48 kHz, against sox in.wav -r 48000 out.wav",
         "soundfile render/44.1 kHz stereo", "sox -r 48000/44.1 kHz stereo", 0.8});
    // The status is kept so that the files can be removed after the run, whether or not it
    // succeeded. Removing a file that was never produced does no harm.
    const int status = bench::Run(figure, settings, argc, argv);
    for (const char* path : {"stereo.wav", "mono.wav", "cd.wav", "ours.wav", "bare.wav", "sox.wav"}) {
        std::remove(path);
    }
    for (int index = 0; index < manyInputs; ++index) {
        std::remove(ManyInput(index).c_str());
    }
    return status;
}
