/*
 * Gathers what is known about one input into an InfoReport and writes the finished report as text
 * or JSON. GatherInfo recognizes the input from its first bytes, reads the chunk headers where it
 * can, and then either stops there or puts the input into a Scene, with an offline device for a
 * build and without one for a project that is only listed. Each route appends InfoChannel entries,
 * and the writers work from those alone. InfoAsText and InfoAsJson only read the report, so they
 * belong after a successful gathering. The Describe helpers append lines to a shared stream, while
 * the Json helpers each return one complete JSON value.
 */
#include "app/info_report.h"

#include "app/command_support.h"
#include "app/output_device.h"
#include "app/scene.h"

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <iomanip>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace soundfile {
namespace {

constexpr size_t kContentProbeBytes = 12; // enough for "RIFF....WAVE" and the project magic

StoredSettings SettingsOf(Kel_DX8_SoundFile2& channel)
{
    // Copies the values out of the channel, so the report can outlive the scene that lists it.
    StoredSettings stored;
    stored.name = channel.GetChannelName();
    stored.repeat = channel.repeat;
    stored.volume = channel.volume;
    stored.speed = channel.speed;
    stored.pan = channel.pan;
    stored.mode3D = channel.mode3D;
    stored.minDist = channel.minDist;
    stored.maxDist = channel.maxDist;
    return stored;
}

// Reads the result off the channel after a load: a non-null sound means built. A failed build gets
// a reason and keeps the defaults for the rest; a built one leaves the reason empty, which the
// writers take as "nothing to explain".
BuildOutcome OutcomeOf(Scene& scene, Kel_DX8_SoundFile2& channel, const std::optional<BufferRequest>& request,
                       std::vector<std::string> messages)
{
    BuildOutcome outcome;
    outcome.messages = std::move(messages);
    outcome.built = channel.sound != nullptr;
    if (!outcome.built) {
        outcome.reason = NoSoundReason(scene, channel);
        return outcome;
    }
    // What was built is judged by the buffer request, not by the channel's 3D mode, since a 3D
    // mode can end in a 2D sound. Without a recorded request the sound counts as 2D, and this test
    // also guards the dereferences below.
    outcome.is3D = request && (request->flags & DSBCAPS_CTRL3D) != 0;
    if (outcome.is3D) {
        outcome.algorithm = AlgorithmName(request->algorithm);
        outcome.virtualized = request->result != DS_NO_VIRTUALIZATION;
    }
    return outcome;
}

// The input's channels as a scene without a device holds them: their
// images and settings, nothing built.
bool GatherProjectWithoutBuild(const Invocation& invocation, InputImage& input, InfoReport* report, std::string* error)
{
    Scene scene(nullptr);
    // The module must be open before an input can be added; the || stops at the first failure,
    // whose message is then left in error.
    if (!scene.OpenModule(error) || !AddInput(scene, input, invocation.channel, error)) {
        return false;
    }
    for (Kel_DX8_SoundFile2* channel : scene.Channels()) {
        InfoChannel entry;
        entry.stored = SettingsOf(*channel);
        entry.layout = ReadWaveLayout(channel->soundData, channel->soundDataSize);
        entry.mode3D = channel->mode3D;
        report->channels.push_back(std::move(entry));
    }
    return true;
}

bool GatherBuilt(const Invocation& invocation, InputImage& input, InfoReport* report, std::string* error)
{
    // The HRTF choice needs only the path and kind, not the image.
    const std::vector<InputImage> described = {InputImage{input.path, input.kind, {}}};
    // The device is declared before the scene and so destroyed after it. Keep this order, as the
    // scene uses the device's DirectSound object.
    const std::unique_ptr<OfflineDevice> device = OpenOfflineDevice(SettleHrtf(invocation, described), error);
    if (!device) {
        return false;
    }
    std::vector<std::string> messages;
    // The callback holds messages by reference, so the list has to be declared before the scene
    // and live at least as long.
    Scene scene([&](const std::string& message) { messages.push_back(message); });
    if (!scene.OpenModule(error)) {
        return false;
    }
    scene.UseDevice(device->DirectSound(), kDefaultVelocityScale);
    // The recorder is told to forget after the device is set and before the input is added,
    // because LastRequest below is taken as the request made for the input's own channel.
    scene.Recorder()->Forget();
    if (!AddInput(scene, input, invocation.channel, error)) {
        return false;
    }
    const bool isProject = input.kind == InputKind::Project;
    for (Kel_DX8_SoundFile2* channel : scene.Channels()) {
        InfoChannel entry;
        if (isProject) {
            // Each channel's own messages and request: built once more, apart.
            std::vector<std::string> own;
            const std::optional<BufferRequest> request = scene.Rebuild(*channel, &own);
            // Read after Rebuild, so the settings shown are those the channel holds once it has
            // been built.
            entry.stored = SettingsOf(*channel);
            entry.build = OutcomeOf(scene, *channel, request, std::move(own));
        } else {
            // Outside a project, everything the scene has reported since its creation goes to the
            // channel, and the recorder's last request is taken as its own.
            entry.build = OutcomeOf(scene, *channel, scene.Recorder()->LastRequest(), messages);
        }
        // The layout comes from the image the channel holds, not from the input's bytes: for a
        // project it describes the stored sound, not the project file.
        entry.layout = ReadWaveLayout(channel->soundData, channel->soundDataSize);
        entry.mode3D = channel->mode3D;
        report->channels.push_back(std::move(entry));
    }
    return true;
}

// The start of a regular file and its size, without reading the rest.
struct OpenedFile {
    // A value of -1 means that nothing is open. The destructor closes the descriptor, so pass this
    // struct by pointer or reference: a copy would close the same descriptor a second time.
    int descriptor = -1;
    uint64_t size = 0;
    ~OpenedFile()
    {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
};

// Succeeds only for a regular file, whose size is known and which can be read at any offset. False
// is not reported as an error: GatherInfo then reads the input whole, which covers standard input
// and pipes. A descriptor opened before the failure stays with the struct and is closed by its
// destructor.
bool OpenRegularFile(const std::string& path, OpenedFile* file)
{
    if (path == "-") {
        return false;
    }
    file->descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    // The order matters: fstat needs a valid descriptor, and the mode can be read only after fstat
    // has filled status.
    if (file->descriptor < 0 || fstat(file->descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    file->size = static_cast<uint64_t>(status.st_size);
    return true;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes
// there are not one (overlong forms, surrogates and code points beyond
// U+10FFFF are not).
size_t Utf8SequenceLength(const std::string& text, size_t at)
{
    // Goes through unsigned char, because a plain char may be signed and bytes from 0x80 up would
    // then compare as negative.
    const auto byte = [&](size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    // Leads 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only code points
    // past U+10FFFF. Like stray continuation bytes, they end in the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would encode less than U+0800, an overlong form;
        // after 0xED one above 0x9F would give a surrogate, from U+D800 on.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 a second byte below 0x90 would encode less than U+10000; after 0xF4 one above
        // 0x8F would go past U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the text is refused before
    // its later bytes are read: a final E2 82 needs three bytes and gives 0.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    // Only the second byte has a narrowed range; the third and fourth may be anything from 0x80 to
    // 0xBF.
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
    // The surrounding quotes are part of the result, so callers must not add their own.
    std::string quoted = "\"";
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const size_t length = Utf8SequenceLength(text, at);
            if (length == 0) {
                // Moves on by one byte only, so a valid character after a broken sequence
                // survives: E2 82 41 gives two replacement characters and then "A".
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

std::string Seconds(double seconds)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(3) << seconds;
    return text.str();
}

const char* KindName(InputKind kind)
{
    switch (kind) {
    case InputKind::Wave:
        return "wave";
    case InputKind::Project:
        return "project";
    case InputKind::Other:
        break;
    }
    // Placed after the switch, which has no default label, so that a compiler can still warn when
    // a new kind is not handled.
    return "other";
}

void DescribeLayout(std::ostringstream& text, const WaveLayout& layout)
{
    // The description stops at the first missing part, because the later lines read from it: the
    // format is dereferenced only past its check, and the data chunk likewise.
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
    // Shown only when the layout has a duration; an unknown one leaves the line out instead of
    // printing 0.
    if (layout.durationSeconds) {
        text << "  duration      " << Seconds(*layout.durationSeconds) << " s\n";
    }
}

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

bool BuiltFromCodedFormat(const InfoChannel& channel)
{
    // The checks run from left to right, so build is dereferenced only when present. A coded
    // format whose build failed is not noted, as the note says that the sound plays here.
    return channel.build && channel.build->built && IsCodedFormat(channel);
}

constexpr const char* kCodedFormatNote =
    "coded format: plays here; DirectSound on Windows refuses it, so the channel builds no sound there";

void DescribeBuild(std::ostringstream& text, const InfoChannel& channel)
{
    // Needs a channel with a build; InfoAsText checks this before the call.
    const BuildOutcome& build = *channel.build;
    text << "Load in 3D mode " << channel.mode3D << " builds: ";
    if (!build.built) {
        text << "no sound\n";
    } else if (build.is3D) {
        text << "a 3D sound (" << build.algorithm
             << (build.virtualized ? "" : "; the device has no HRTF, so without virtualization") << ")\n";
    } else {
        // Mode 0 asks for a 2D sound, so only another mode makes a 2D result worth explaining.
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

// JSON has no infinity or NaN: a stored value that is not finite is null.
std::string JsonNumber(double value)
{
    if (!std::isfinite(value)) {
        return "null";
    }
    // The stream's default of six significant digits hides the noise of a float widened to double:
    // 0.1f prints as 0.1. Large values take an exponent, such as 1.23457e+06 for 1234567, which
    // JSON accepts.
    std::ostringstream text;
    text << value;
    return text.str();
}

// Writes the value bare, without quotes or escapes, so it suits numbers and not strings. An empty
// optional becomes null, which keeps "absent" apart from 0.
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
    // The declared size is null for an image that is not RIFF WAVE, so a reader cannot take a
    // default figure for one found in the file.
    json << "{\"bytes\":" << layout.imageBytes << ",\"riff_wave\":" << (layout.isRiffWave ? "true" : "false")
         << ",\"riff_declared_bytes\":"
         << (layout.isRiffWave ? std::to_string(layout.riffDeclaredBytes) : std::string("null")) << ",\"chunks\":[";
    for (size_t index = 0; index < layout.chunks.size(); ++index) {
        const ChunkEntry& chunk = layout.chunks[index];
        // The comma goes before each element but the first, so the array has no trailing comma and
        // an empty list gives [].
        json << (index ? "," : "") << "{\"id\":" << Quote(chunk.id) << ",\"offset\":" << chunk.offset
             << ",\"declared_bytes\":" << chunk.declaredBytes << ",\"present_bytes\":" << chunk.presentBytes << "}";
    }
    json << "],\"format\":";
    if (layout.format) {
        const FormatFields& format = *layout.format;
        json << "{\"tag\":" << format.formatTag << ",\"name\":" << Quote(FormatTagName(format.formatTag))
             << ",\"channels\":" << format.channels << ",\"sample_rate\":" << format.samplesPerSecond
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
    // Seconds returns digits only, so 2.5 is written as the number 2.500, not as a string.
    json << ",\"duration_seconds\":" << (layout.durationSeconds ? Seconds(*layout.durationSeconds) : "null") << "}";
    return json.str();
}

std::string JsonBuild(const InfoChannel& channel)
{
    // No build was made, which is different from a build that made no sound: that one is an object
    // whose "sound" is null.
    if (!channel.build) {
        return "null";
    }
    const BuildOutcome& build = *channel.build;
    std::ostringstream json;
    // The algorithm and virtualization apply to a 3D sound alone and are null for a 2D sound or
    // none; false for "virtualized" therefore always speaks of a 3D sound.
    json << "{\"sound\":"
         << (!build.built ? "null"
             : build.is3D ? "\"3d\""
                          : "\"2d\"")
         << ",\"algorithm\":" << (build.is3D ? Quote(build.algorithm) : "null")
         << ",\"virtualized\":" << (build.is3D ? (build.virtualized ? "true" : "false") : "null") << ",\"messages\":[";
    for (size_t index = 0; index < build.messages.size(); ++index) {
        json << (index ? "," : "") << Quote(build.messages[index]);
    }
    // An empty reason means that a sound was built or that none was given, and is written as null,
    // not as an empty string.
    json << "],\"reason\":" << (build.reason.empty() ? "null" : Quote(build.reason))
         << ",\"coded_format\":" << (BuiltFromCodedFormat(channel) ? Quote(kCodedFormatNote) : "null") << "}";
    return json.str();
}

} // namespace

bool InfoReport::AllBuilt() const
{
    // The loop below would pass a report without channels, so an input that yielded none is turned
    // down first.
    if (channels.empty()) {
        return false;
    }
    for (const InfoChannel& channel : channels) {
        // A build's own result decides when there is one. Otherwise the image must be RIFF WAVE
        // and have both a format and a data chunk, which says nothing about whether it would load.
        const bool fine = channel.build ? channel.build->built
                                        : channel.layout.isRiffWave && channel.layout.format && channel.layout.data;
        if (!fine) {
            return false;
        }
    }
    return true;
}

// Needs at least one input and takes the first. Channels are appended, so the report should come
// in empty. After a false return it may be partly filled, with the path, size and kind already
// set, and should not be written out.
bool GatherInfo(const Invocation& invocation, InfoReport* report, std::string* error)
{
    InputImage input;
    input.path = invocation.inputs.front();
    report->path = input.path;
    OpenedFile file;
    WaveLayout fileLayout;
    if (OpenRegularFile(input.path, &file)) {
        // Only the chunk headers are read here; only the build reads the image.
        const auto readAt = [&](uint64_t offset, void* destination, size_t count) -> size_t {
            // A read error and the end of the file both count as 0 bytes, so to the caller a
            // failed read looks like a file that ends there. pread takes its own offset and leaves
            // no file position to restore.
            const ssize_t got = pread(file.descriptor, destination, count, static_cast<off_t>(offset));
            return got > 0 ? static_cast<size_t>(got) : 0;
        };
        std::vector<unsigned char> probe(kContentProbeBytes);
        // Cuts the probe down to what was read, so that a file shorter than the probe is not
        // recognized by its zero padding.
        probe.resize(readAt(0, probe.data(), probe.size()));
        input.kind = RecognizeContent(probe);
        report->bytes = file.size;
        // A project has no chunks of its own; its layouts are read later, from the image of each
        // channel.
        if (input.kind != InputKind::Project) {
            fileLayout = ReadWaveLayout(file.size, readAt);
        }
    } else {
        auto bytes = ReadWholeFile(input.path, error);
        if (!bytes) {
            return false;
        }
        input.kind = RecognizeContent(*bytes);
        input.bytes = std::move(*bytes);
        report->bytes = input.bytes.size();
        // The bytes are already in memory here, so the layout is read from them and the same
        // buffer later serves the build.
        fileLayout = ReadWaveLayout(input.bytes.data(), input.bytes.size());
    }
    report->kind = input.kind;

    // This case comes before the general one without a build, because a project's channels can be
    // listed only by opening it in a scene.
    if (input.kind == InputKind::Project && invocation.noBuild) {
        return GatherProjectWithoutBuild(invocation, input, report, error);
    }
    // One channel stands for the whole input, described from the headers read above. For a regular
    // file the samples are never loaded.
    if (invocation.noBuild) {
        InfoChannel entry;
        entry.layout = fileLayout;
        entry.mode3D = invocation.channel.mode3D.value_or(0);
        report->channels.push_back(std::move(entry));
        return true;
    }
    // A regular file has only had its headers read, so its image is loaded now for the build. A
    // project goes on without bytes when it came from a regular file, and AddInput gets its path
    // and kind.
    if (input.kind != InputKind::Project && input.bytes.empty()) {
        auto bytes = ReadWholeFile(input.path, error);
        if (!bytes) {
            return false;
        }
        input.bytes = std::move(*bytes);
    }
    return GatherBuilt(invocation, input, report, error);
}

std::string InfoAsText(const InfoReport& report)
{
    std::ostringstream text;
    // Standard input is named in words here, while the JSON keeps the path as given.
    text << (report.path == "-" ? std::string("standard input") : report.path) << ": "
         << Counted(report.bytes, "byte", "bytes") << "\n";
    for (const InfoChannel& channel : report.channels) {
        if (channel.stored) {
            const StoredSettings& stored = *channel.stored;
            text << "project channel \"" << stored.name << "\": loop " << stored.repeat << ", volume " << stored.volume
                 << ", speed " << stored.speed << ", pan " << stored.pan << ", 3D mode " << stored.mode3D
                 << ", minimum distance " << stored.minDist << ", maximum distance " << stored.maxDist
                 << " x minimum\n";
            text << "sound image held in the project: " << Counted(channel.layout.imageBytes, "byte", "bytes") << "\n";
        }
        // Runs for each channel, with or without stored settings, so a plain WAVE input gets its
        // layout right after the size line.
        DescribeLayout(text, channel.layout);
        if (channel.build) {
            DescribeBuild(text, channel);
        }
    }
    return text.str();
}

std::string InfoAsJson(const InfoReport& report)
{
    std::ostringstream json;
    // The keys are written by hand and in a fixed order; each nested helper returns a balanced
    // value, so only the braces opened here have to be closed here.
    json << "{\"file\":" << Quote(report.path) << ",\"bytes\":" << report.bytes
         << ",\"kind\":" << Quote(KindName(report.kind)) << ",\"channels\":[";
    for (size_t index = 0; index < report.channels.size(); ++index) {
        const InfoChannel& channel = report.channels[index];
        json << (index ? "," : "") << "{\"project_settings\":";
        if (channel.stored) {
            const StoredSettings& stored = *channel.stored;
            // Any loop count but 0 becomes true, so the count itself appears only in the text
            // form. The float settings go through JsonNumber, as a stored infinity or NaN would
            // break the document.
            json << "{\"name\":" << Quote(stored.name) << ",\"loop\":" << (stored.repeat != 0 ? "true" : "false")
                 << ",\"volume\":" << JsonNumber(stored.volume) << ",\"speed\":" << JsonNumber(stored.speed)
                 << ",\"pan\":" << JsonNumber(stored.pan) << ",\"mode3d\":" << stored.mode3D
                 << ",\"min_dist\":" << JsonNumber(stored.minDist) << ",\"max_dist\":" << JsonNumber(stored.maxDist)
                 << "}";
        } else {
            // Written as null instead of being left out, so each channel object has the same keys
            // whatever the input was.
            json << "null";
        }
        json << ",\"image\":" << JsonLayout(channel.layout) << ",\"mode3d\":" << channel.mode3D
             << ",\"build\":" << JsonBuild(channel) << "}";
    }
    json << "]}\n";
    return json.str();
}

} // namespace soundfile
