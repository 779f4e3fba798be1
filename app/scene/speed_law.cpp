/*
 * Turns a speed in percent into the frequency asked of a channel's buffer and words it for
 * messages; the arithmetic itself sits in channel_conversions.
 */
#include "app/scene/speed_law.h"

#include "channel/conversions.h"
#include "platform/dsound/dsound.h"

#include <iomanip>
#include <sstream>

namespace soundfile {

double FrequencyForSpeed(const Kel_DX8_SoundFile2& channel, double speedPercent)
{
    // The channel takes the speed as a 32-bit float.
    return channel_conversions::RequestedFrequency(channel.baseFrequency, static_cast<float>(speedPercent));
}

std::optional<uint32_t> PlayedFrequency(const Kel_DX8_SoundFile2& channel, double speedPercent)
{
    // Without a base frequency a speed has nothing to scale, so there is no frequency to name.
    if (channel.baseFrequency == 0) {
        return std::nullopt;
    }
    return channel_conversions::SentFrequency(FrequencyForSpeed(channel, speedPercent));
}

bool IsPlayableFrequency(double frequency)
{
    // Both limits count as playable; NaN fails the comparisons and does not.
    return frequency >= DSBFREQUENCY_MIN && frequency <= DSBFREQUENCY_MAX;
}

std::string Hertz(double frequency)
{
    std::ostringstream text;
    // At the stream's default six digits 99.99999 would read as 100.
    text << std::setprecision(10) << frequency << " Hz";
    return text.str();
}

std::string PlayableRange()
{
    return "a sound buffer plays " + std::to_string(DSBFREQUENCY_MIN) + " to " + std::to_string(DSBFREQUENCY_MAX) +
           " Hz";
}

} // namespace soundfile
