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

inline const WorkedValue kWorkedVolumes[] = {{100, 0},
                                             {90, -45},
                                             {75, -124},
                                             {50, -301},
                                             {30, -522},
                                             {25, -602},
                                             {10, -1000},
                                             {1, -2000},
                                             {0.01f, -4000},
                                             {0, -10000},
                                             {200, 301},
                                             {-0.0f, -10000},
                                             {0.000000001f, -11000}};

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
                                            {0.5f, 220, std::nullopt},
                                            {0.23f, 101, std::nullopt},
                                            {0.22f, std::nullopt, std::nullopt},
                                            {0, std::nullopt, std::nullopt},
                                            {-50, std::nullopt, std::nullopt},
                                            // Out of range: never converted beyond the unsigned 32-bit range.
                                            {std::numeric_limits<float>::quiet_NaN(), std::nullopt, std::nullopt},
                                            {-std::numeric_limits<float>::infinity(), std::nullopt, std::nullopt},
                                            {1e30f, 4294967295LL, 4294967295LL},
                                            {std::numeric_limits<float>::infinity(), 4294967295LL, 4294967295LL}};
