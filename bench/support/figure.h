// A figure's program: benchmarks of our path and of its baseline, run in the
// same process, with the ratio of their times printed at the end and, when
// asked, written as a Markdown table for BENCHMARKS.md.
//
// Flags of our own, taken out before Google Benchmark sees the rest:
//   --smoke           tiny sizes and one iteration each: checks that the
//                     program builds and works, measures nothing
//   --summary=FILE    writes the figure's table to FILE
#pragma once

#include <benchmark/benchmark.h>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Settings {
    bool smoke = false;
    std::string summaryPath;
};

Settings ParseSettings(int& argc, char** argv);

// One row of the table: our path against a baseline, both registered under
// these names. A goal of 0 means the row has none.
struct Comparison {
    std::string label;
    std::string ours;
    std::string baseline;
    double goal = 0;
};

// A user counter of one benchmark, reported as a line under the table.
struct CounterLine {
    std::string label;
    std::string benchmark;
    std::string counter;
    int decimals = 2;
};

struct Figure {
    std::string title;
    std::vector<Comparison> comparisons;
    std::vector<CounterLine> counters;
};

// How a benchmark is timed: on the wall clock, or by the time each
// iteration hands to State::SetIterationTime (e.g. a child's processor time).
enum class Timing { RealTime, Manual };

// Registers a benchmark reported in milliseconds, once per repetition in a
// smoke run.
benchmark::internal::Benchmark* Register(const Settings& settings, const std::string& name,
                                         std::function<void(benchmark::State&)> body, Timing timing = Timing::RealTime);

// Runs every registered benchmark, then prints (and writes) the figure.
// Answers the program's exit code: non-zero when a benchmark failed.
int Run(const Figure& figure, const Settings& settings, int argc, char** argv);

constexpr std::size_t kMiB = 1024 * 1024;

} // namespace bench
