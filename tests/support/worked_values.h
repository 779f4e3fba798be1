// The worked values of the channel's volume, pan and speed: what a user sets
// and the number the channel sends DirectSound for it (nothing when empty).
// The channel tests check them in the scripted double's log, the device
// tests in what a real buffer reads back.
#pragma once

#include <limits>
#include <optional>

struct WorkedValue {
    float given;
    std::optional<long long> sent;
};

inline const WorkedValue kWorkedVolumes[] = {{100, 0},       {90, -45},   {75, -124},     {50, -301},
                                             {30, -522},     {25, -602},  {10, -1000},    {1, -2000},
                                             {0.01f, -4000}, {0, -10000}, {-0.0f, -10000}};

inline const WorkedValue kWorkedPans[] = {{0, -10000}, {1, -1698}, {10, -698}, {25, -301}, {49, -8},    {50, 0},
                                          {51, 8},     {75, 301},  {90, 698},  {99, 1698}, {100, 10000}};

// The frequency sent for a speed, for sounds of 44100 and of 11025 frames a second.
struct WorkedSpeed {
    float given;
    std::optional<long long> at44100;
    std::optional<long long> at11025;
};

inline const WorkedSpeed kWorkedSpeeds[] = {{200, 88200, 22050},
                                            {150, 66150, 16537},
                                            {100, 44100, 11025},
                                            {50, 22050, 5512},
                                            {33, 14552, 3638},
                                            {10, 4409, 1102},
                                            {1, 440, 110},
                                            {0.5f, 220, 100},
                                            {0.23f, 101, 100},
                                            // Below 100 Hz and beyond 200000 Hz: the nearest end of the range.
                                            {0.22f, 100, 100},
                                            {0, 100, 100},
                                            {-50, 100, 100},
                                            {-std::numeric_limits<float>::infinity(), 100, 100},
                                            {500, 200000, 55125},
                                            {1e30f, 200000, 200000},
                                            {std::numeric_limits<float>::infinity(), 200000, 200000},
                                            {std::numeric_limits<float>::quiet_NaN(), std::nullopt, std::nullopt}};
