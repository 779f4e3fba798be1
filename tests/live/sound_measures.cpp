/*
 * Measures recorded and rendered sound by level, so that the two can be compared without matching
 * sample by sample. FindSound first trims the silence around the sound; levels are then taken as
 * RMS in decibels over blocks or windows inside that span. Gaps and silences are read from the row
 * of block levels, and their times count from the first loud frame, not from the start of the
 * recording.
 */
#include "sound_measures.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kBlockSeconds = 0.01;
constexpr double kSilentDb = -60.0;
// A drop of 20 dB is a fall to a tenth of the amplitude.
constexpr double kGapDb = 20.0;
constexpr double kSteadyDb = 1.0;
constexpr double kCountedDb = -40.0;

double Decibels(double amplitude)
{
    // The floor avoids the logarithm of zero and makes -180 dB the lowest level there is.
    return 20.0 * std::log10(std::max(amplitude, 1e-9));
}

size_t BlockFrames(const StereoSound& sound)
{
    return static_cast<size_t>(kBlockSeconds * sound.rate);
}

// Louder side's level of each 10 ms block of the sound.
std::vector<double> BlockLevels(const StereoSound& sound, const SoundSpan& span)
{
    std::vector<double> levels;
    const size_t block = BlockFrames(sound);
    // A last piece shorter than a block is left out.
    for (size_t at = span.begin; at + block <= span.end; at += block) {
        levels.push_back(std::max(LevelDb(sound, 0, at, at + block), LevelDb(sound, 1, at, at + block)));
    }
    return levels;
}

} // namespace

SoundSpan FindSound(const StereoSound& sound, double thresholdDb)
{
    const float threshold = static_cast<float>(std::pow(10.0, thresholdDb / 20.0));
    const auto loud = [&](size_t frame) {
        return std::fabs(sound.left[frame]) > threshold || std::fabs(sound.right[frame]) > threshold;
    };
    SoundSpan span;
    size_t frame = 0;
    while (frame < sound.Frames() && !loud(frame)) {
        ++frame;
    }
    span.begin = frame;
    // The end is one past the last loud frame, so silence inside the sound belongs to the span. If
    // nothing is loud, begin and end are equal and the span is empty.
    span.end = frame;
    for (; frame < sound.Frames(); ++frame) {
        if (loud(frame)) {
            span.end = frame + 1;
        }
    }
    return span;
}

double LevelDb(const StereoSound& sound, int side, size_t begin, size_t end)
{
    const std::vector<float>& samples = sound.Side(side);
    end = std::min(end, samples.size());
    if (end <= begin) {
        return Decibels(0);
    }
    double sum = 0;
    for (size_t frame = begin; frame < end; ++frame) {
        sum += double(samples[frame]) * samples[frame];
    }
    return Decibels(std::sqrt(sum / static_cast<double>(end - begin)));
}

double LargestLevelDifferenceDb(const StereoSound& live, const StereoSound& render, double windowSeconds, int* windows)
{
    const SoundSpan liveSpan = FindSound(live);
    const SoundSpan renderSpan = FindSound(render);
    // Counted in frames of `render` and used for `live` as well, so both sounds need the same
    // sample rate.
    const auto window = static_cast<size_t>(windowSeconds * render.rate);
    double largest = 0;
    *windows = 0;
    for (int side = 0; side < 2; ++side) {
        for (size_t at = renderSpan.begin + window; at + 2 * window <= renderSpan.end; at += window) {
            const double level = LevelDb(render, side, at, at + window);
            const double before = LevelDb(render, side, at - window, at);
            const double after = LevelDb(render, side, at + window, at + 2 * window);
            // Windows that are faint or differ from a neighbour by over 1 dB are skipped: near a
            // change of tone, a tiny shift in time would look like a difference in level.
            if (level < kCountedDb || std::fabs(level - before) > kSteadyDb || std::fabs(level - after) > kSteadyDb) {
                continue;
            }
            const size_t liveAt = liveSpan.begin + (at - renderSpan.begin);
            largest = std::max(largest, std::fabs(LevelDb(live, side, liveAt, liveAt + window) - level));
            ++*windows;
        }
    }
    return largest;
}

std::vector<double> FindGaps(const StereoSound& sound)
{
    const std::vector<double> levels = BlockLevels(sound, FindSound(sound));
    std::vector<double> gaps;
    for (size_t index = 1; index + 1 < levels.size(); ++index) {
        // Only a single low block between two louder ones counts. Levels of -9, -60, -9 make a
        // gap; two low blocks in a row don't, as each has a low neighbour.
        if (levels[index] < levels[index - 1] - kGapDb && levels[index] < levels[index + 1] - kGapDb) {
            gaps.push_back(static_cast<double>(index) * kBlockSeconds);
        }
    }
    return gaps;
}

std::vector<std::pair<double, double>> FindSilences(const StereoSound& sound)
{
    const std::vector<double> levels = BlockLevels(sound, FindSound(sound));
    std::vector<std::pair<double, double>> silences;
    for (size_t index = 0; index < levels.size(); ++index) {
        if (levels[index] >= kSilentDb) {
            continue;
        }
        const size_t first = index;
        while (index < levels.size() && levels[index] < kSilentDb) {
            ++index;
        }
        // The end is the first block that is loud again: silent blocks 50 to 119 give 0.50 and
        // 1.20 s.
        silences.emplace_back(static_cast<double>(first) * kBlockSeconds, static_cast<double>(index) * kBlockSeconds);
    }
    return silences;
}

std::string DrawBlocks(const StereoSound& sound, size_t perLine)
{
    const size_t block = BlockFrames(sound);
    std::string drawing;
    size_t count = 0;
    // Starts at frame 0, so the drawing also shows the silence before the sound. `perLine` must
    // not be 0.
    for (size_t at = 0; at + block <= sound.Frames(); at += block, ++count) {
        if (count > 0 && count % perLine == 0) {
            drawing += '\n';
        }
        const double level = std::max(LevelDb(sound, 0, at, at + block), LevelDb(sound, 1, at, at + block));
        drawing += level >= kSilentDb ? '#' : '.';
    }
    return drawing;
}
