// Live play's processor time: `soundfile play` (started as a person starts
// it) of 1, 64 and 256 looping 2D inputs and of 64 3D inputs circling the
// listener, for 10 s through a private PulseAudio server with a null sink,
// against bare OpenAL Soft (bare_openal_play) playing the same sounds
// through the same server for as long. Each side's time is the user and
// system time of its process, from wait4. A smoke run plays for 0.2 s on
// OpenAL Soft's null output, with no server.
#include "bench/support/figure.h"
#include "bench/support/wave_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr double kSeconds = 10;
constexpr double kSmokeSeconds = 0.2;
constexpr std::size_t kToneBytes = 96000; // 1 s of 48 kHz 16-bit mono, looped
const char* const kInput = "tone.wav";

double seconds = kSeconds;

struct Case {
    std::string name;
    int voices;
    bool spatial;
};

// Runs a program to its end; its processor time in seconds, or -1.
double ProcessorSeconds(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    const auto toSeconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

void Measure(benchmark::State& state, const std::vector<std::string>& arguments)
{
    for (auto _ : state) {
        const double used = ProcessorSeconds(arguments);
        if (used < 0) {
            state.SkipWithError((arguments.front() + " failed").c_str());
            return;
        }
        state.SetIterationTime(used);
    }
}

std::vector<std::string> OursFor(const Case& each)
{
    std::vector<std::string> arguments = {SOUNDFILE_PROGRAM, "play", "-q"};
    for (int voice = 0; voice < each.voices; ++voice) {
        arguments.emplace_back(kInput);
    }
    arguments.insert(arguments.end(), {"--loop", "--seconds", std::to_string(seconds)});
    if (each.spatial) {
        arguments.insert(arguments.end(), {"--orbit", "2:4", "--hrtf", "off"});
    }
    return arguments;
}

std::vector<std::string> BareFor(const Case& each)
{
    return {BARE_PLAY_PROGRAM, std::to_string(each.voices), each.spatial ? "3d" : "2d", std::to_string(seconds)};
}

int RunServer(const char* action)
{
    const std::string command = std::string("/bin/sh ") + SOUND_SERVER_SCRIPT + " " + action;
    return std::system(command.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Settings settings = bench::ParseSettings(argc, argv);
    std::string runtime;
    if (settings.smoke) {
        seconds = kSmokeSeconds;
        setenv("ALSOFT_DRIVERS", "null", 1);
    } else {
        // A private server in a runtime folder of this run's own.
        char folder[] = "/tmp/live-play-bench-XXXXXX";
        if (!mkdtemp(folder)) {
            std::fprintf(stderr, "cannot make a runtime folder\n");
            return 1;
        }
        runtime = folder;
        setenv("XDG_RUNTIME_DIR", folder, 1);
        setenv("PULSE_CLIENTCONFIG", (runtime + "/pulse/client.conf").c_str(), 1);
        if (RunServer("start") != 0) {
            std::fprintf(stderr, "the private PulseAudio server did not start\n");
            return 1;
        }
    }
    const std::vector<unsigned char> tone = bench::MakeWaveImage(1, 16, bench::kSampleRate, kToneBytes);
    std::ofstream(kInput, std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size()));

    const std::vector<Case> cases = {
        {"1 streamed 2D voice", 1, false},
        {"64 streamed 2D voices", 64, false},
        {"256 streamed 2D voices", 256, false},
        {"64 3D voices circling the listener", 64, true},
    };
    bench::Figure figure{"Live play", {}, {}};
    char span[32];
    std::snprintf(span, sizeof span, "%g s", seconds);
    for (const Case& each : cases) {
        const std::string ours = "soundfile play/" + each.name;
        const std::string bare = "bare OpenAL Soft play/" + each.name;
        // One run of ten seconds an iteration: the repetitions make the median.
        bench::Register(
            settings, ours, [each](benchmark::State& state) { Measure(state, OursFor(each)); }, bench::Timing::Manual)
            ->Iterations(1);
        bench::Register(
            settings, bare, [each](benchmark::State& state) { Measure(state, BareFor(each)); }, bench::Timing::Manual)
            ->Iterations(1);
        figure.comparisons.push_back({each.name + ", processor time over " + span, ours, bare, 0});
    }
    const int status = bench::Run(figure, settings, argc, argv);
    std::remove(kInput);
    if (!runtime.empty()) {
        RunServer("stop");
        std::system(("rm -rf '" + runtime + "'").c_str());
    }
    return status;
}
