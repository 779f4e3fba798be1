/*
 * Derives the answers that an InfoReport does not store: whether its channels loaded, how long the
 * sound lasts, what kind of input it was, and how a time is written. Everything here reads a
 * report, a channel or a number and keeps no state, so the calls can come in any order once the
 * report is filled.
 */
#include "app/info/info_report.h"

#include "platform/dsound/dsound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace soundfile {
namespace {

// mu-law, A-law, IMA ADPCM and MS ADPCM: the OpenAL Soft layer decodes them,
// while DirectSound on Windows refuses a buffer of any of them.
bool IsCodedFormat(const InfoChannel& channel)
{
    if (!channel.layout.format) {
        return false;
    }
    const uint16_t tag = channel.layout.format->formatTag;
    return tag == WAVE_FORMAT_MULAW || tag == WAVE_FORMAT_ALAW || tag == WAVE_FORMAT_IMA_ADPCM ||
           tag == WAVE_FORMAT_ADPCM;
}

} // namespace

bool InfoReport::AllBuilt() const
{
    if (channels.empty()) {
        return false;
    }
    for (const InfoChannel& channel : channels) {
        // Without a build the channel is judged by its chunks: a RIFF WAVE image with a format and
        // a data chunk.
        const bool fine = channel.build ? channel.build->built
                                        : channel.layout.isRiffWave && channel.layout.format && channel.layout.data;
        if (!fine) {
            return false;
        }
    }
    return true;
}

std::optional<double> InfoReport::DurationSeconds() const
{
    if (!frames || sampleRate == 0) {
        return std::nullopt;
    }
    return static_cast<double>(*frames) / sampleRate;
}

std::string Seconds(double seconds)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(3) << seconds;
    return text.str();
}

const char* KindName(const InfoReport& report)
{
    switch (report.kind) {
    case InputKind::Wave:
        return "wave";
    case InputKind::Project:
        return "project";
    case InputKind::Other:
        break;
    }
    return report.decodedFrom ? "sound" : "other";
}

bool BuiltFromCodedFormat(const InfoChannel& channel)
{
    return channel.build && channel.build->built && IsCodedFormat(channel);
}

std::string ClockTime(double seconds)
{
    // Rounds once to whole hundredths before splitting, so a carry reaches the minutes: 59.999 s
    // becomes 6000 and prints as 00:01:00.00. Negative times count as 0. An hour is 360000
    // hundredths, and two digits are only the minimum width, so 100 hours print in full.
    const auto hundredths = static_cast<uint64_t>(std::llround(std::max(seconds, 0.0) * 100.0));
    char text[48];
    std::snprintf(
        text, sizeof text, "%02llu:%02llu:%02llu.%02llu", static_cast<unsigned long long>(hundredths / 360000),
        static_cast<unsigned long long>(hundredths / 6000 % 60), static_cast<unsigned long long>(hundredths / 100 % 60),
        static_cast<unsigned long long>(hundredths % 100));
    return text;
}

} // namespace soundfile
