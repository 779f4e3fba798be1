// `soundfile info FILE` against `soxi FILE` on the same file, each started
// as a person starts it, on a 10-minute and a 1-hour file of 44.1 kHz 16-bit
// stereo, as WAVE and as FLAC. Time per run, and each program's peak resident
// memory (the child's maximum resident size, from wait4).
#include "bench/support/figure.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kSoxi = "/usr/bin/soxi";
constexpr const char* kSox = "/usr/bin/sox";

// Runs the program with its output thrown away; answers its exit code and
// its peak resident memory in KiB.
int Spawn(const std::vector<std::string>& arguments, long* peakKiB = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) {
        return -1;
    }
    if (peakKiB) {
        *peakKiB = usage.ru_maxrss;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Input {
    std::string label; // "10 minutes, WAVE"
    std::string file;
};

// Times the runs; then one more run of it and one of `baseline` give the
// peaks and their ratio.
void Time(benchmark::State& state, const std::vector<std::string>& arguments,
          const std::vector<std::string>& baseline = {})
{
    for (auto _ : state) {
        if (Spawn(arguments) < 0) {
            state.SkipWithError("the program did not run");
            return;
        }
    }
    long peak = 0;
    Spawn(arguments, &peak);
    state.counters["peak_kib"] = static_cast<double>(peak);
    long baselinePeak = 0;
    if (!baseline.empty() && Spawn(baseline, &baselinePeak) >= 0 && baselinePeak > 0) {
        state.counters["peak_ratio"] = static_cast<double>(peak) / static_cast<double>(baselinePeak);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Settings settings = bench::ParseSettings(argc, argv);
    struct Length {
        const char* label;
        const char* seconds;
    };
    const std::vector<Length> lengths = settings.smoke ? std::vector<Length>{{"1 second", "1"}}
                                                       : std::vector<Length>{{"10 minutes", "600"}, {"1 hour", "3600"}};
    std::vector<Input> inputs;
    for (const Length& length : lengths) {
        for (const char* type : {"wav", "flac"}) {
            const std::string file = std::string("info-") + length.seconds + "." + type;
            // A tone that changes, so that FLAC cannot store it as silence.
            if (Spawn({kSox, "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", file, "synth", length.seconds, "sine",
                       "200-2000", "vol", "0.5"}) != 0) {
                std::fprintf(stderr, "sox could not write %s\n", file.c_str());
                return 1;
            }
            inputs.push_back(
                {std::string(length.label) + ", " + (std::strcmp(type, "wav") == 0 ? "WAVE" : "FLAC"), file});
        }
    }

    bench::Figure figure{"info against soxi", {}, {}};
    for (const Input& input : inputs) {
        const std::string ours = "soundfile info/" + input.label;
        const std::string headers = "soundfile info --no-build/" + input.label;
        const std::string soxi = "soxi/" + input.label;
        bench::Register(settings, ours, [&input](benchmark::State& state) {
            Time(state, {SOUNDFILE_PROGRAM, "info", input.file}, {kSoxi, input.file});
        });
        bench::Register(settings, headers, [&input](benchmark::State& state) {
            Time(state, {SOUNDFILE_PROGRAM, "info", "--no-build", input.file});
        });
        bench::Register(settings, soxi, [&input](benchmark::State& state) { Time(state, {kSoxi, input.file}); });
        figure.comparisons.push_back({input.label + ": info, its sound built", ours, soxi, 1.5});
        figure.comparisons.push_back({input.label + ": info --no-build (headers only)", headers, soxi, 0});
        figure.counters.push_back({input.label + ": peak KiB of soundfile info", ours, "peak_kib", 0});
        figure.counters.push_back({input.label + ": peak KiB of soxi", soxi, "peak_kib", 0});
        figure.counters.push_back({input.label + ": peak memory of info over soxi's", ours, "peak_ratio", 2});
    }
    const int status = bench::Run(figure, settings, argc, argv);
    for (const Input& input : inputs) {
        std::remove(input.file.c_str());
    }
    return status;
}
