/*
 * Runs the registered benchmarks and turns their times into the rows and counter lines of a
 * figure. ParseSettings has to come first, because Register needs the smoke setting and Run passes
 * the shortened argument list to Google Benchmark. While the benchmarks run, CollectingReporter
 * stores one Measured per benchmark name. Run then looks up both sides of each comparison by name,
 * prints the ratios and optionally writes the same rows as Markdown.
 */
#include "bench/support/figure.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

namespace bench {

namespace {

constexpr const char* kSmokeFlag = "--smoke";
constexpr const char* kSummaryFlag = "--summary=";

// What a benchmark measured: the median over repetitions when there were
// several, else its one run.
struct Measured {
    double realMilliseconds = 0;
    bool fromMedian = false;
    // Once set it stays set, so one failed repetition marks the whole benchmark as failed.
    bool failed = false;
    std::string error;
    std::map<std::string, double> counters;
};

double Milliseconds(const benchmark::BenchmarkReporter::Run& run)
{
    // The adjusted time is per iteration, in the unit the run was registered with: 2500000 ns
    // become 2.5 ms.
    double perIteration = run.GetAdjustedRealTime();
    switch (run.time_unit) {
    case benchmark::kNanosecond:
        return perIteration / 1e6;
    case benchmark::kMicrosecond:
        return perIteration / 1e3;
    case benchmark::kMillisecond:
        return perIteration;
    case benchmark::kSecond:
        return perIteration * 1e3;
    }
    return perIteration;
}

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The base class still prints the usual console output; the rest only collects.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Keyed by the bare function name, without suffixes such as the iteration count or
            // real_time, so it equals the name given to Register. The entry is created even for a
            // failed run, which lets Run tell a failure from a benchmark that was filtered out.
            Measured& measured = results[run.run_name.function_name];
            if (run.error_occurred) {
                measured.failed = true;
                measured.error = run.error_message;
                continue;
            }
            // Of the aggregates only the median is used; mean, deviation and others fall through
            // to the continue. Single runs overwrite each other until a median arrives, and after
            // that fromMedian keeps them out.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && !measured.fromMedian;
            if (!median && !single) {
                continue;
            }
            measured.realMilliseconds = Milliseconds(run);
            measured.fromMedian = median;
            // Counters follow the same choice as the time, so a median's values replace those of
            // the single runs before it.
            for (const auto& [name, counter] : run.counters) {
                measured.counters[name] = counter.value;
            }
        }
    }

    std::map<std::string, Measured> results;
};

// Picks unit and precision by size: 250 gives "250 ms", 12.5 gives "12.50 ms" and 0.25 gives
// "250.0 µs".
std::string FormatTime(double milliseconds)
{
    char text[32];
    if (milliseconds >= 100) {
        std::snprintf(text, sizeof text, "%.0f ms", milliseconds);
    } else if (milliseconds >= 1) {
        std::snprintf(text, sizeof text, "%.2f ms", milliseconds);
    } else {
        std::snprintf(text, sizeof text, "%.1f µs", milliseconds * 1e3);
    }
    return text;
}

std::string FormatNumber(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

struct Row {
    std::string label;
    std::string ours;
    std::string baseline;
    std::string ratio;
    std::string goal;
};

} // namespace

Settings ParseSettings(int& argc, char** argv)
{
    Settings settings;
    // Compacts argv in place, starting after the program name. With "prog --smoke
    // --benchmark_filter=x" the filter moves to slot 1 and argc becomes 2.
    int kept = 1;
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        if (std::strcmp(argument, kSmokeFlag) == 0) {
            settings.smoke = true;
        } else if (std::strncmp(argument, kSummaryFlag, std::strlen(kSummaryFlag)) == 0) {
            // The path is whatever follows the equals sign; if the flag is repeated, the last one
            // wins.
            settings.summaryPath = argument + std::strlen(kSummaryFlag);
        } else {
            argv[kept++] = argv[index];
        }
    }
    argc = kept;
    // Keeps the null terminator that argv has by convention. The slot exists, as kept never
    // exceeds the old argc.
    argv[argc] = nullptr;
    return settings;
}

benchmark::internal::Benchmark* Register(const Settings& settings, const std::string& name,
                                         std::function<void(benchmark::State&)> body, Timing timing)
{
    // The lambda holds its own copy of body, since the benchmark runs long after this call has
    // returned.
    auto* registered = benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) { body(state); });
    registered->Unit(benchmark::kMillisecond);
    if (timing == Timing::Manual) {
        registered->UseManualTime();
    } else {
        registered->UseRealTime();
    }
    if (settings.smoke) {
        registered->Iterations(1);
    }
    // Google Benchmark owns the object; the pointer lets the caller chain further options.
    return registered;
}

int Run(const Figure& figure, const Settings& settings, int argc, char** argv)
{
    // Removes the flags the library knows, so whatever is left after the program name is a mistake
    // and ends the program with 2 before anything runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool failed = false;
    std::vector<Row> rows;
    for (const Comparison& comparison : figure.comparisons) {
        const auto ours = reporter.results.find(comparison.ours);
        const auto baseline = reporter.results.find(comparison.baseline);
        if (ours == reporter.results.end() || baseline == reporter.results.end()) {
            continue; // filtered out by --benchmark_filter
        }
        // One failed side is enough to drop the row, as no ratio can be formed. When both failed,
        // only the message of ours is printed.
        if (ours->second.failed || baseline->second.failed) {
            std::fprintf(stderr, "%s: %s\n", comparison.label.c_str(),
                         (ours->second.failed ? ours->second.error : baseline->second.error).c_str());
            failed = true;
            continue;
        }
        // Below 1 means ours is faster: 3 ms against 2 ms gives 1.50.
        const double ratio = ours->second.realMilliseconds / baseline->second.realMilliseconds;
        std::string goal = "none";
        if (comparison.goal > 0) {
            // One decimal where it says the goal exactly (2.0, 1.5), else two (1.25, 1/0.9).
            const bool oneDecimal = std::fabs(comparison.goal * 10 - std::round(comparison.goal * 10)) < 1e-9;
            // The verdict uses the unrounded ratio, so 2.004 against a goal of 2 prints as 2.00
            // yet counts as not met. A missed goal does not change the exit code.
            goal = "at most " + FormatNumber(comparison.goal, oneDecimal ? 1 : 2) +
                   "x: " + (ratio <= comparison.goal ? "met" : "not met");
        }
        rows.push_back({comparison.label, FormatTime(ours->second.realMilliseconds),
                        FormatTime(baseline->second.realMilliseconds), FormatNumber(ratio, 2), goal});
    }

    std::vector<std::string> counterLines;
    for (const CounterLine& line : figure.counters) {
        const auto found = reporter.results.find(line.benchmark);
        if (found == reporter.results.end() || found->second.failed) {
            continue;
        }
        const auto counter = found->second.counters.find(line.counter);
        if (counter == found->second.counters.end()) {
            continue;
        }
        counterLines.push_back(line.label + ": " + FormatNumber(counter->second, line.decimals));
    }

    std::printf("\n%s%s\n", figure.title.c_str(),
                settings.smoke ? " (smoke run: sizes too small to mean anything)" : "");
    for (const Row& row : rows) {
        std::printf("  %s: ours %s, baseline %s, ratio %s (goal %s)\n", row.label.c_str(), row.ours.c_str(),
                    row.baseline.c_str(), row.ratio.c_str(), row.goal.c_str());
    }
    for (const std::string& line : counterLines) {
        std::printf("  %s\n", line.c_str());
    }

    if (!settings.summaryPath.empty()) {
        std::ostringstream table;
        if (!rows.empty()) {
            table << "| Case | Ours | Baseline | Ratio | Goal |\n|---|---:|---:|---:|---|\n";
            for (const Row& row : rows) {
                table << "| " << row.label << " | " << row.ours << " | " << row.baseline << " | " << row.ratio << " | "
                      << row.goal << " |\n";
            }
            // The blank line ends the Markdown table, so the counter list below is not read as
            // part of it.
            table << "\n";
        }
        for (const std::string& line : counterLines) {
            table << "- " << line << "\n";
        }
        if (!counterLines.empty()) {
            table << "\n";
        }
        // Replaces any earlier contents of the file.
        FILE* file = std::fopen(settings.summaryPath.c_str(), "w");
        if (!file) {
            std::fprintf(stderr, "cannot write %s: %s\n", settings.summaryPath.c_str(), std::strerror(errno));
            return 1;
        }
        const std::string text = table.str();
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // fclose stands first so that the file is closed even after a short write. Its result
        // matters too, because buffered data may reach the disk only then.
        if (std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "cannot write %s\n", settings.summaryPath.c_str());
            return 1;
        }
    }
    return failed ? 1 : 0;
}

} // namespace bench
