/*
 * Writes a gathered info report as one JSON object followed by a newline. InfoAsJson lays out the
 * file's own facts, then splices in the complete values that JsonLayout and JsonBuild return for
 * each channel. Quote escapes text, and absent values become null, so a reader finds the same keys
 * whatever the input was. Commas are placed by hand: an array element writes one before itself
 * unless it is the first. Nothing here changes the report.
 */
#include "app/info/info_json.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace soundfile {
namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes
// there are not one (overlong forms, surrogates and code points beyond
// U+10FFFF are not).
size_t Utf8SequenceLength(const std::string& text, size_t at)
{
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests.
    const auto byte = [&](size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0, a second byte below 0xA0 would encode a value under U+0800, which fits in
        // two bytes.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        // After 0xED, second bytes from 0xA0 up would encode surrogates.
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // The same two limits for four bytes: below 0x90 after 0xF0 is overlong, and above 0x8F
        // after 0xF4 passes U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // ASCII also ends here, so callers must handle bytes below 0x80 themselves.
        return 0;
    }
    // The length test must come first, since it keeps the reads inside the text. A sequence cut
    // off by the end of the string yields 0.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (size_t index = at + 2; index < at + length; ++index) {
        if (byte(index) < 0x80 || byte(index) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// A JSON string. File names need not be UTF-8: a byte that is not part of a
// well-formed sequence becomes U+FFFD, so the document stays valid.
std::string Quote(const std::string& text)
{
    std::string quoted = "\"";
    // No step in the loop header, because a multi-byte sequence advances by its whole length.
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const size_t length = Utf8SequenceLength(text, at);
            if (length == 0) {
                // Only one byte is replaced before scanning resumes, so the text after it is kept:
                // E2 82 41 becomes two replacements and then "A".
                quoted += "\\ufffd";
                ++at;
            } else {
                quoted.append(text, at, length);
                at += length;
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
        ++at;
    }
    return quoted + "\"";
}

// JSON has no infinity or NaN: a stored value that is not finite is null.
std::string JsonNumber(double value)
{
    if (!std::isfinite(value)) {
        return "null";
    }
    std::ostringstream text;
    // The stream's default of six significant digits applies: 1234567 is written as 1.23457e+06,
    // still a valid JSON number.
    text << value;
    return text.str();
}

// The value is streamed without quotes, so T must be a type that prints as a number; text or a
// character type would break the document.
template <typename T> std::string JsonOptional(const std::optional<T>& value)
{
    if (!value) {
        return "null";
    }
    std::ostringstream text;
    text << *value;
    return text.str();
}

std::string JsonLayout(const WaveLayout& layout)
{
    std::ostringstream json;
    // The declared RIFF size means something only for a RIFF/WAVE image and is null otherwise.
    json << "{\"bytes\":" << layout.imageBytes << ",\"riff_wave\":" << (layout.isRiffWave ? "true" : "false")
         << ",\"riff_declared_bytes\":"
         << (layout.isRiffWave ? std::to_string(layout.riffDeclaredBytes) : std::string("null")) << ",\"chunks\":[";
    for (size_t index = 0; index < layout.chunks.size(); ++index) {
        const ChunkEntry& chunk = layout.chunks[index];
        json << (index ? "," : "") << "{\"id\":" << Quote(chunk.id) << ",\"offset\":" << chunk.offset
             << ",\"declared_bytes\":" << chunk.declaredBytes << ",\"present_bytes\":" << chunk.presentBytes << "}";
    }
    json << "],\"format\":";
    if (layout.format) {
        const FormatFields& format = *layout.format;
        json << "{\"tag\":" << format.formatTag << ",\"name\":" << Quote(FormatTagName(format.formatTag))
             << ",\"channel_count\":" << format.channels << ",\"sample_rate\":" << format.samplesPerSecond
             << ",\"bytes_per_second\":" << format.averageBytesPerSecond << ",\"block_align\":" << format.blockAlign
             << ",\"bits_per_sample\":" << format.bitsPerSample
             << ",\"extra_format_bytes\":" << JsonOptional(format.extraFormatBytes) << "}";
    } else {
        json << "null";
    }
    json << ",\"data\":";
    if (layout.data) {
        json << "{\"declared_bytes\":" << layout.data->declaredBytes
             << ",\"present_bytes\":" << layout.data->presentBytes
             << ",\"ends_early\":" << (layout.data->EndsEarly() ? "true" : "false") << "}";
    } else {
        json << "null";
    }
    // The text from Seconds goes in unquoted, so it has to read as a JSON number.
    json << ",\"duration_seconds\":" << (layout.durationSeconds ? Seconds(*layout.durationSeconds) : "null") << "}";
    return json.str();
}

std::string JsonBuild(const InfoChannel& channel)
{
    // Info gathered with noBuild leaves this unset, which null keeps apart from a build that
    // failed.
    if (!channel.build) {
        return "null";
    }
    const BuildOutcome& build = *channel.build;
    std::ostringstream json;
    // A failed build has a null sound and normally a reason. The algorithm and virtualized keys
    // carry values only for a 3D sound.
    json << "{\"sound\":"
         << (!build.built ? "null"
             : build.is3D ? "\"3d\""
                          : "\"2d\"")
         << ",\"algorithm\":" << (build.is3D ? Quote(build.algorithm) : "null")
         << ",\"virtualized\":" << (build.is3D ? (build.virtualized ? "true" : "false") : "null") << ",\"messages\":[";
    for (size_t index = 0; index < build.messages.size(); ++index) {
        json << (index ? "," : "") << Quote(build.messages[index]);
    }
    json << "],\"reason\":" << (build.reason.empty() ? "null" : Quote(build.reason))
         << ",\"coded_format\":" << (BuiltFromCodedFormat(channel) ? "true" : "false") << "}";
    return json.str();
}

} // namespace

std::string InfoAsJson(const InfoReport& report)
{
    std::ostringstream json;
    json << "{\"file\":" << Quote(report.path) << ",\"bytes\":" << report.bytes
         << ",\"kind\":" << Quote(KindName(report)) << ",\"sound\":";
    // A rate of 0 means neither the wave header nor the decoder described the sound. A project's
    // sounds are described under its channels instead.
    if (report.kind == InputKind::Project || report.sampleRate == 0) {
        json << "null";
    } else {
        const auto seconds = report.DurationSeconds();
        json << "{\"encoding\":" << Quote(report.encoding) << ",\"channel_count\":" << report.channelCount
             << ",\"sample_rate\":" << report.sampleRate << ",\"bits_per_sample\":" << report.bitsPerSample
             << ",\"samples\":" << JsonOptional(report.frames)
             << ",\"duration_seconds\":" << (seconds ? Seconds(*seconds) : "null")
             << ",\"duration\":" << (seconds ? Quote(ClockTime(*seconds)) : "null") << "}";
    }
    // An array of pairs rather than an object, so the tags keep their order and a repeated name
    // loses nothing.
    json << ",\"tags\":[";
    for (size_t index = 0; index < report.tags.size(); ++index) {
        json << (index ? "," : "") << "{\"name\":" << Quote(report.tags[index].first)
             << ",\"value\":" << Quote(report.tags[index].second) << "}";
    }
    json << "],\"decoded_into\":";
    // Null when the channel is given the file's own image without decoding.
    if (report.decodedFrom) {
        json << "{\"encoding\":" << Quote(EncodingName(report.decodedFrom->target))
             << ",\"rounded_for_3d\":" << (report.decodedFrom->roundedFor3D ? "true" : "false") << "}";
    } else {
        json << "null";
    }
    json << ",\"sound_file_channels\":[";
    for (size_t index = 0; index < report.channels.size(); ++index) {
        const InfoChannel& channel = report.channels[index];
        json << (index ? "," : "") << "{\"project_settings\":";
        // Only channels that come from a project carry stored settings; for a plain sound file
        // this is null.
        if (channel.stored) {
            const StoredSettings& stored = *channel.stored;
            // Any nonzero repeat counts as looping. The stored numbers pass through JsonNumber
            // because a project may hold values that are not finite.
            json << "{\"name\":" << Quote(stored.name) << ",\"loop\":" << (stored.repeat != 0 ? "true" : "false")
                 << ",\"volume\":" << JsonNumber(stored.volume) << ",\"speed\":" << JsonNumber(stored.speed)
                 << ",\"pan\":" << JsonNumber(stored.pan) << ",\"mode3d\":" << stored.mode3D
                 << ",\"min_dist\":" << JsonNumber(stored.minDist) << ",\"max_dist\":" << JsonNumber(stored.maxDist)
                 << "}";
        } else {
            json << "null";
        }
        // This mode3d is written for sound files too, unlike the one inside the project settings.
        json << ",\"image\":" << JsonLayout(channel.layout) << ",\"mode3d\":" << channel.mode3D
             << ",\"build\":" << JsonBuild(channel) << "}";
    }
    json << "]}\n";
    return json.str();
}

} // namespace soundfile
