/*
 * Writes a filled InfoReport as a whole text, as one bare field, or as one field summed over
 * several reports. The whole text starts with the input's name and size, goes on with the file's
 * sound, then gives each channel's settings, chunks and build, all through one string stream. A
 * sum of durations is put into a temporary report and handed to the single-field code, so totals
 * and single values share one form. No state outlives a call.
 */
#include "app/info/info_text.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace soundfile {
namespace {

// Durations add up in microseconds.
constexpr uint32_t kTotalTicksPerSecond = 1000000;

const char* const kCodedFormatNote =
    "coded format: plays here; DirectSound on Windows refuses it, so the channel builds no sound there";

// "FLAC 16-bit PCM, 2 channels, 44100 Hz, 26460000 samples, 00:10:00.00"
void DescribeFile(std::ostringstream& text, const InfoReport& report)
{
    // A project has no samples of its own, and an input with neither an encoding nor a rate has
    // nothing to show here. The return leaves out the tags and the decoding line as well.
    if (report.kind == InputKind::Project || (report.encoding.empty() && report.sampleRate == 0)) {
        return;
    }
    text << "sound: " << (report.encoding.empty() ? std::string("unknown encoding") : report.encoding) << ", "
         << Counted(report.channelCount, "channel", "channels") << ", " << report.sampleRate << " Hz";
    if (report.frames) {
        text << ", " << Counted(*report.frames, "sample", "samples");
    }
    if (const auto seconds = report.DurationSeconds()) {
        text << ", " << ClockTime(*seconds);
    }
    text << "\n";
    for (const auto& [name, value] : report.tags) {
        text << "  " << name << ": " << value << "\n";
    }
    if (report.decodedFrom) {
        text << "the channel gets it decoded into a WAVE image of " << EncodingName(report.decodedFrom->target)
             << (report.decodedFrom->roundedFor3D ? " (a 3D sound takes PCM only)" : "") << "\n";
    }
}

void DescribeLayout(std::ostringstream& text, const WaveLayout& layout)
{
    // Each missing part ends the description, since what follows depends on it: no RIFF WAVE image
    // means no chunk list, no format means no data line, and no data chunk means no duration.
    if (!layout.isRiffWave) {
        text << "not a RIFF WAVE image\n";
        return;
    }
    text << "RIFF WAVE image, RIFF chunk declares " << Counted(layout.riffDeclaredBytes, "byte", "bytes") << "\n";
    text << "chunks, in order:\n";
    if (layout.chunks.empty()) {
        text << "  (none)\n";
    }
    for (const ChunkEntry& chunk : layout.chunks) {
        text << "  \"" << chunk.id << "\" at offset " << chunk.offset << ", "
             << Counted(chunk.declaredBytes, "byte", "bytes");
        if (chunk.EndsEarly()) {
            text << " (only " << chunk.presentBytes << " present: the image ends early)";
        }
        text << "\n";
    }
    if (!layout.format) {
        text << "no \"fmt \" chunk: no format\n";
        return;
    }
    const FormatFields& format = *layout.format;
    text << "format:\n";
    text << "  format tag    " << format.formatTag << " (" << FormatTagName(format.formatTag) << ")\n";
    text << "  channels      " << format.channels << "\n";
    text << "  sample rate   " << format.samplesPerSecond << " Hz\n";
    text << "  bits          " << format.bitsPerSample << "\n";
    text << "  block align   " << format.blockAlign << ", " << format.averageBytesPerSecond << " bytes a second\n";
    // An absent count and a count of 0 both leave this line out.
    if (format.extraFormatBytes && *format.extraFormatBytes > 0) {
        text << "  extra format  " << Counted(*format.extraFormatBytes, "byte", "bytes") << "\n";
    }
    if (!layout.data) {
        text << "  data          no \"data\" chunk\n";
        return;
    }
    text << "  data          " << Counted(layout.data->presentBytes, "byte", "bytes")
         << (layout.data->presentBytes == 0 ? " (no samples)" : "") << "\n";
    if (layout.data->EndsEarly()) {
        text << "  the image ends early: the data chunk declares " << layout.data->declaredBytes << " bytes and holds "
             << layout.data->presentBytes << "\n";
    }
    if (layout.durationSeconds) {
        text << "  duration      " << Seconds(*layout.durationSeconds) << " s\n";
    }
}

void DescribeBuild(std::ostringstream& text, const InfoChannel& channel)
{
    // The caller must have checked that the channel has a build, as it is dereferenced here
    // without a test.
    const BuildOutcome& build = *channel.build;
    text << "Load in 3D mode " << channel.mode3D << " builds: ";
    if (!build.built) {
        text << "no sound\n";
    } else if (build.is3D) {
        text << "a 3D sound (" << build.algorithm
             << (build.virtualized ? "" : "; the device has no HRTF, so without virtualization") << ")\n";
    } else {
        // Any 3D mode but 0 asks for a 3D sound, so a 2D result in mode 1 is reported as a
        // replacement, while in mode 0 it is just "a 2D sound".
        text << "a 2D sound" << (channel.mode3D != 0 ? " in place of the 3D sound asked for" : "") << "\n";
    }
    if (BuiltFromCodedFormat(channel)) {
        text << "  " << kCodedFormatNote << "\n";
    }
    for (const std::string& message : build.messages) {
        text << "  message: " << message << "\n";
    }
    if (!build.reason.empty()) {
        text << "  reason: " << build.reason << "\n";
    }
}

} // namespace

std::string InfoAsText(const InfoReport& report)
{
    std::ostringstream text;
    text << (report.path == "-" ? std::string("standard input") : report.path) << ": "
         << Counted(report.bytes, "byte", "bytes") << "\n";
    DescribeFile(text, report);
    for (size_t index = 0; index < report.channels.size(); ++index) {
        const InfoChannel& channel = report.channels[index];
        if (channel.stored) {
            const StoredSettings& stored = *channel.stored;
            // Channels are numbered from 1 for the reader: index 0 of three prints as "1 of 3".
            text << "project channel " << index + 1 << " of " << report.channels.size() << ", \"" << stored.name
                 << "\": loop " << stored.repeat << ", volume " << stored.volume << ", speed " << stored.speed
                 << ", pan " << stored.pan << ", 3D mode " << stored.mode3D << ", minimum distance " << stored.minDist
                 << ", maximum distance " << stored.maxDist << " x minimum\n";
            text << "sound image held in the project: " << Counted(channel.layout.imageBytes, "byte", "bytes") << "\n";
        }
        DescribeLayout(text, channel.layout);
        if (channel.build) {
            DescribeBuild(text, channel);
        }
    }
    return text.str();
}

// Sums frames and seconds side by side, because frames at different rates do not add up to one
// duration: 44100 frames at 44100 Hz and 48000 at 48000 Hz make 92100 samples but 2 seconds. A
// report without a frame count adds 0 to both sums.
std::string InfoTotal(const std::vector<InfoReport>& reports, InfoFieldChoice field)
{
    InfoReport total;
    total.sampleRate = 1; // durations add up as seconds
    total.frames = 0;
    double seconds = 0;
    for (const InfoReport& report : reports) {
        *total.frames += report.frames.value_or(0);
        seconds += report.DurationSeconds().value_or(0);
    }
    // The exact count is returned here, before frames is reused for the ticks below.
    if (field == InfoFieldChoice::Samples) {
        return std::to_string(*total.frames);
    }
    // The summed seconds become a frame count at a million frames a second, so that
    // DurationSeconds gives them back: 3.75 s is 3750000 frames, which prints as 00:00:03.75 or
    // 3.750000.
    total.frames = static_cast<uint64_t>(std::llround(seconds * kTotalTicksPerSecond));
    total.sampleRate = kTotalTicksPerSecond;
    return InfoField(total, field);
}

std::string InfoField(const InfoReport& report, InfoFieldChoice field)
{
    // Empty when the frame count is missing or the rate is 0; the duration fields below then print
    // a zero time, not an empty string.
    const auto seconds = report.DurationSeconds();
    switch (field) {
    case InfoFieldChoice::Type:
        return KindName(report);
    case InfoFieldChoice::Rate:
        return std::to_string(report.sampleRate);
    case InfoFieldChoice::Channels:
        return std::to_string(report.channelCount);
    case InfoFieldChoice::Samples:
        return std::to_string(report.frames.value_or(0));
    case InfoFieldChoice::Duration:
        return ClockTime(seconds.value_or(0));
    case InfoFieldChoice::Seconds: {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", seconds.value_or(0));
        return text;
    }
    case InfoFieldChoice::Bits:
        return std::to_string(report.bitsPerSample);
    case InfoFieldChoice::Bitrate:
        // Counts the bytes of the whole input, headers included: 176444 bytes lasting 1 s give
        // 1411552. The test for a positive duration keeps a zero out of the division.
        return seconds && *seconds > 0 ? std::to_string(std::llround(report.bytes * 8.0 / *seconds)) : "0";
    case InfoFieldChoice::Precision: {
        // For a decoded file this is the depth of the WAVE image made from it, while Bits above
        // keeps the report's own figure.
        const uint16_t bits = report.decodedFrom ? BitsOf(report.decodedFrom->target) : report.bitsPerSample;
        return std::to_string(bits);
    }
    case InfoFieldChoice::Encoding:
        return report.encoding;
    case InfoFieldChoice::Tags: {
        std::string tags;
        // Each tag ends in a newline, the last one too; without tags the result is an empty
        // string.
        for (const auto& [name, value] : report.tags) {
            tags += name + "=" + value + "\n";
        }
        return tags;
    }
    case InfoFieldChoice::All:
        break;
    }
    // Reached for All, which is no single field; InfoAsText writes the whole report.
    return {};
}

} // namespace soundfile
