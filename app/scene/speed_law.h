// What a speed asks of a channel's buffer: the frequency, whether a buffer
// plays it, and what the channel sends for it; and how messages say so.
#pragma once

#include "channel/sound_file_channel.h"

#include <cstdint>
#include <optional>
#include <string>

namespace soundfile {

// The frequency a speed asks of the channel's buffer, whether a buffer can
// play it, and the frequency the channel sends for it (none while the
// channel has no base frequency, or for NaN).
double FrequencyForSpeed(const Kel_DX8_SoundFile2& channel, double speedPercent);
bool IsPlayableFrequency(double frequency);
std::optional<uint32_t> PlayedFrequency(const Kel_DX8_SoundFile2& channel, double speedPercent);

// Enough digits that a frequency just below 100 Hz does not read as 100.
std::string Hertz(double frequency);
// "a sound buffer plays 100 to 200000 Hz".
std::string PlayableRange();

} // namespace soundfile
