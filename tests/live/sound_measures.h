// Measures for setting a recording of live play beside a render: where the
// sound lies, its levels block by block, and its gaps.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct StereoSound {
    int rate = 48000;
    std::vector<float> left, right;
    size_t Frames() const { return left.size(); }
    const std::vector<float>& Side(int side) const { return side == 0 ? left : right; }
};

// The frames from the first to the last sample above `thresholdDb` (of full
// scale) on either side; empty (begin == end) when there is none.
struct SoundSpan {
    size_t begin = 0;
    size_t end = 0;
    size_t Frames() const { return end - begin; }
    bool Empty() const { return end <= begin; }
};
SoundSpan FindSound(const StereoSound& sound, double thresholdDb = -45.0);

// Level in dB of full scale (root mean square) of one side over frames [begin, end).
double LevelDb(const StereoSound& sound, int side, size_t begin, size_t end);

// The largest level difference of any steady window of `render` from the
// same window of `live`, the two aligned at their sounds' starts. A window
// counts where the render is above -40 dB and within 1 dB of both
// neighbours, so edges and fades are left out. Sets `windows` to how many counted.
double LargestLevelDifferenceDb(const StereoSound& live, const StereoSound& render, double windowSeconds, int* windows);

// 10 ms blocks inside the sound that lie more than 20 dB below both
// neighbours, as the time of each in seconds from the sound's start.
std::vector<double> FindGaps(const StereoSound& sound);

// Silent stretches (every 10 ms block below -60 dB) inside the sound, as
// (start, end) in seconds from the sound's start.
std::vector<std::pair<double, double>> FindSilences(const StereoSound& sound);

// The sound drawn as 10 ms blocks of loud ('#') and silent ('.'), `perLine` blocks a line.
std::string DrawBlocks(const StereoSound& sound, size_t perLine = 100);
