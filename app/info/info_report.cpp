#include "app/info/info_report.h"

#include "app/commands/command_support.h"
#include "app/devices/output_device.h"
#include "app/scene/scene.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iomanip>
#include <malloc.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace soundfile {
namespace {

constexpr size_t kContentProbeBytes = 12; // enough for "RIFF....WAVE" and the project magic
// Durations add up in microseconds.
constexpr uint32_t kTotalTicksPerSecond = 1000000;
// A channel's sound takes one source, or two for a 2D ADPCM sound.
constexpr int kSourcesForOneSound = 2;
// Sample bytes of the stand-in a sound is built from.
constexpr uint32_t kStandInSampleBytes = 64 * 1024;

// OpenAL Soft 1.19 zeroes 8.5 MB of voices in every context it makes, which
// on fresh 4 KiB pages is about two thousand page faults: most of info's
// time. Before info's first build the heap is grown once over memory that
// may take huge pages, and kept, so that the context's voices fault in a
// few 2 MiB pages instead. Nothing else changes; where huge pages are off
// the hint does nothing.
void PrepareHeapForContext()
{
    static bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    constexpr size_t kHugePage = size_t(2) << 20;
    constexpr size_t kBytes = size_t(12) << 20;
    mallopt(M_MMAP_THRESHOLD, 32 << 20); // blocks of this size from the heap, not their own mappings
    mallopt(M_TRIM_THRESHOLD, 64 << 20); // and the heap kept when they are freed
    void* block = std::malloc(kBytes);
    if (!block) {
        return;
    }
    const auto first = reinterpret_cast<uintptr_t>(block);
    const uintptr_t start = (first + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (first + kBytes) & ~(kHugePage - 1);
    if (end > start) {
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
    std::free(block);
}

StoredSettings SettingsOf(Kel_DX8_SoundFile2& channel)
{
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

// `realDataBytes`: the data size the stand-in image in `input` stands for (0: it is the real image).
bool GatherBuilt(const Invocation& invocation, InputImage& input, uint32_t standInDataBytes, uint32_t realDataBytes,
                 InfoReport* report, std::string* error)
{
    // The HRTF choice needs only the path and kind, not the image.
    std::vector<InputImage> described(1);
    described[0].path = input.path;
    described[0].kind = input.kind;
    DeviceOptions options = SettleHrtf(invocation, described);
    if (input.kind != InputKind::Project) {
        options.sources = kSourcesForOneSound; // fewer sources: a device that opens faster
    }
    PrepareHeapForContext();
    const std::unique_ptr<OfflineDevice> device = OpenOfflineDevice(options, error);
    if (!device) {
        return false;
    }
    std::vector<std::string> messages;
    Scene scene([&](const std::string& message) { messages.push_back(message); });
    if (!scene.OpenModule(error)) {
        return false;
    }
    scene.UseDevice(device->DirectSound(), kDefaultVelocityScale);
    scene.Recorder()->Forget();
    if (realDataBytes != 0 && realDataBytes != standInDataBytes) {
        scene.Recorder()->StandIn(standInDataBytes, realDataBytes);
    }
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
            entry.stored = SettingsOf(*channel);
            entry.build = OutcomeOf(scene, *channel, request, std::move(own));
        } else {
            entry.build = OutcomeOf(scene, *channel, scene.Recorder()->LastRequest(), messages);
        }
        entry.layout = ReadWaveLayout(channel->soundData, channel->soundDataSize);
        entry.mode3D = channel->mode3D;
        report->channels.push_back(std::move(entry));
    }
    return true;
}

// The start of a regular file and its size, without reading the rest.
struct OpenedFile {
    int descriptor = -1;
    uint64_t size = 0;
    ~OpenedFile()
    {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
};

bool OpenRegularFile(const std::string& path, OpenedFile* file)
{
    if (path == "-") {
        return false;
    }
    file->descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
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
    const auto byte = [&](size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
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
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const size_t length = Utf8SequenceLength(text, at);
            if (length == 0) {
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

// "wave", "project", "sound" (another format libsndfile reads) or "other".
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

// "FLAC 16-bit PCM, 2 channels, 44100 Hz, 26460000 samples, 00:10:00.00"
void DescribeFile(std::ostringstream& text, const InfoReport& report)
{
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
    return channel.build && channel.build->built && IsCodedFormat(channel);
}

const char* const kCodedFormatNote =
    "coded format: plays here; DirectSound on Windows refuses it, so the channel builds no sound there";

void DescribeBuild(std::ostringstream& text, const InfoChannel& channel)
{
    const BuildOutcome& build = *channel.build;
    text << "Load in 3D mode " << channel.mode3D << " builds: ";
    if (!build.built) {
        text << "no sound\n";
    } else if (build.is3D) {
        text << "a 3D sound (" << build.algorithm
             << (build.virtualized ? "" : "; the device has no HRTF, so without virtualization") << ")\n";
    } else {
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
    std::ostringstream text;
    text << value;
    return text.str();
}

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
    json << ",\"duration_seconds\":" << (layout.durationSeconds ? Seconds(*layout.durationSeconds) : "null") << "}";
    return json.str();
}

std::string JsonBuild(const InfoChannel& channel)
{
    if (!channel.build) {
        return "null";
    }
    const BuildOutcome& build = *channel.build;
    std::ostringstream json;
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

bool InfoReport::AllBuilt() const
{
    if (channels.empty()) {
        return false;
    }
    for (const InfoChannel& channel : channels) {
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

bool GatherInfo(const Invocation& invocation, const std::string& path, InfoReport* report, std::string* error)
{
    InputImage input;
    input.path = path;
    report->path = path;
    OpenedFile file;
    std::vector<unsigned char> whole; // standard input and other streams
    ReadAt readAt;
    uint64_t size = 0;
    if (OpenRegularFile(path, &file)) {
        size = file.size;
        readAt = [&](uint64_t offset, void* destination, size_t count) -> size_t {
            const ssize_t got = pread(file.descriptor, destination, count, static_cast<off_t>(offset));
            return got > 0 ? static_cast<size_t>(got) : 0;
        };
    } else {
        auto bytes = ReadWholeFile(path, error);
        if (!bytes) {
            return false;
        }
        whole = std::move(*bytes);
        size = whole.size();
        readAt = MemoryReadAt(whole.data(), whole.size());
    }
    report->bytes = size;
    if (size == 0) {
        *error = "the file is empty";
        return false;
    }
    if (size > kMaxInputBytes && !invocation.noBuild) {
        *error = TooLarge(FileName(path), ByteSize(size)); // as every other command refuses it
        return false;
    }
    std::vector<unsigned char> probe(kContentProbeBytes);
    probe.resize(readAt(0, probe.data(), probe.size()));
    input.kind = RecognizeContent(probe);
    report->kind = input.kind;
    if (input.kind == InputKind::Project) {
        input.bytes = std::move(whole);
        return invocation.noBuild ? GatherProjectWithoutBuild(invocation, input, report, error)
                                  : GatherBuilt(invocation, input, 0, 0, report, error);
    }

    const auto probeFile = [&](std::string* why) {
        return whole.empty() ? ProbeSoundFile(path, why) : ProbeSoundBytes(whole, why);
    };
    const bool for3D = invocation.channel.mode3D.value_or(0) != 0;
    WaveLayout layout;
    std::optional<SoundFileFormat> source;
    if (input.kind == InputKind::Wave) {
        layout = ReadWaveLayout(size, readAt);
        report->tags = ReadInfoTags(layout, readAt);
        report->frames = FramesOf(layout);
        if (layout.format) {
            report->sampleRate = layout.format->samplesPerSecond;
            report->channelCount = layout.format->channels;
            report->bitsPerSample = layout.format->bitsPerSample;
            report->encoding = FormatTagName(layout.format->formatTag);
            if (layout.format->formatTag == WAVE_FORMAT_PCM || layout.format->formatTag == WAVE_FORMAT_IEEE_FLOAT) {
                report->encoding = std::to_string(layout.format->bitsPerSample) + "-bit " + report->encoding;
            }
        }
        std::string why;
        const bool refused = WaveFormatRefused(layout, readAt);
        if (refused || (!report->frames && layout.format)) {
            source = probeFile(&why);
        }
        if (source && !report->frames) {
            report->frames = source->frames; // a block-coded format's count, which libsndfile knows
        }
        if (!refused || !source || !DeviceTakes(ForChannel(*source, for3D))) {
            source.reset();
        }
    } else {
        source = probeFile(&report->undecodable);
        if (source) {
            report->tags = source->tags;
            report->frames = source->frames;
            report->sampleRate = static_cast<uint32_t>(source->sampleRate);
            report->channelCount = static_cast<uint16_t>(source->channels);
            report->encoding =
                source->container == "MPEG audio" ? source->coding : source->container + " " + source->coding;
            // "16-bit PCM", "24-bit ALAC": the bits the coding names; lossy codings have none.
            report->bitsPerSample = static_cast<uint16_t>(std::atoi(source->coding.c_str()));
        }
    }

    // What the channel gets: the file's own image, or the one it decodes into.
    uint32_t standInDataBytes = 0;
    uint32_t realDataBytes = 0;
    if (source) {
        report->decodedFrom = ForChannel(*source, for3D);
        const uint64_t dataBytes = DecodedDataBytes(*report->decodedFrom, source->frames.value_or(0));
        realDataBytes = static_cast<uint32_t>(std::min<uint64_t>(dataBytes, 0xFFFFFFFFu));
        standInDataBytes = std::min<uint32_t>(realDataBytes, kStandInSampleBytes);
        const std::vector<unsigned char> header = DecodedWaveHeader(*report->decodedFrom, realDataBytes);
        // The headers of the image, over samples that need not be read.
        layout = ReadWaveLayout(header.size() + uint64_t(realDataBytes), MemoryReadAt(header.data(), header.size()));
        input.bytes = DecodedWaveHeader(*report->decodedFrom, standInDataBytes);
        input.bytes.resize(input.bytes.size() + standInDataBytes);
    } else {
        if (!layout.isRiffWave) {
            layout.imageBytes = size;
        }
        realDataBytes = layout.data ? layout.data->declaredBytes : 0;
        input.bytes = StandInImage(layout, readAt, kStandInSampleBytes, &standInDataBytes);
    }
    if (invocation.noBuild) {
        InfoChannel entry;
        entry.layout = layout;
        entry.mode3D = invocation.channel.mode3D.value_or(0);
        report->channels.push_back(std::move(entry));
        return true;
    }
    if (!GatherBuilt(invocation, input, standInDataBytes, realDataBytes, report, error)) {
        return false;
    }
    for (InfoChannel& channel : report->channels) {
        channel.layout = layout; // the whole image's, not the stand-in's
        if (channel.build && !channel.build->built && !report->undecodable.empty()) {
            channel.build->reason += ", nor a sound file libsndfile reads (" + report->undecodable + ")";
        }
    }
    return true;
}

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

std::string ClockTime(double seconds)
{
    const auto hundredths = static_cast<uint64_t>(std::llround(std::max(seconds, 0.0) * 100.0));
    char text[48];
    std::snprintf(
        text, sizeof text, "%02llu:%02llu:%02llu.%02llu", static_cast<unsigned long long>(hundredths / 360000),
        static_cast<unsigned long long>(hundredths / 6000 % 60), static_cast<unsigned long long>(hundredths / 100 % 60),
        static_cast<unsigned long long>(hundredths % 100));
    return text;
}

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
    if (field == InfoFieldChoice::Samples) {
        return std::to_string(*total.frames);
    }
    total.frames = static_cast<uint64_t>(std::llround(seconds * kTotalTicksPerSecond));
    total.sampleRate = kTotalTicksPerSecond;
    return InfoField(total, field);
}

std::string InfoField(const InfoReport& report, InfoFieldChoice field)
{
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
        return seconds && *seconds > 0 ? std::to_string(std::llround(report.bytes * 8.0 / *seconds)) : "0";
    case InfoFieldChoice::Precision: {
        const uint16_t bits = report.decodedFrom ? BitsOf(report.decodedFrom->target) : report.bitsPerSample;
        return std::to_string(bits);
    }
    case InfoFieldChoice::Encoding:
        return report.encoding;
    case InfoFieldChoice::Tags: {
        std::string tags;
        for (const auto& [name, value] : report.tags) {
            tags += name + "=" + value + "\n";
        }
        return tags;
    }
    case InfoFieldChoice::All:
        break;
    }
    return {};
}

std::string InfoAsJson(const InfoReport& report)
{
    std::ostringstream json;
    json << "{\"file\":" << Quote(report.path) << ",\"bytes\":" << report.bytes
         << ",\"kind\":" << Quote(KindName(report)) << ",\"sound\":";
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
    json << ",\"tags\":[";
    for (size_t index = 0; index < report.tags.size(); ++index) {
        json << (index ? "," : "") << "{\"name\":" << Quote(report.tags[index].first)
             << ",\"value\":" << Quote(report.tags[index].second) << "}";
    }
    json << "],\"decoded_into\":";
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
        if (channel.stored) {
            const StoredSettings& stored = *channel.stored;
            json << "{\"name\":" << Quote(stored.name) << ",\"loop\":" << (stored.repeat != 0 ? "true" : "false")
                 << ",\"volume\":" << JsonNumber(stored.volume) << ",\"speed\":" << JsonNumber(stored.speed)
                 << ",\"pan\":" << JsonNumber(stored.pan) << ",\"mode3d\":" << stored.mode3D
                 << ",\"min_dist\":" << JsonNumber(stored.minDist) << ",\"max_dist\":" << JsonNumber(stored.maxDist)
                 << "}";
        } else {
            json << "null";
        }
        json << ",\"image\":" << JsonLayout(channel.layout) << ",\"mode3d\":" << channel.mode3D
             << ",\"build\":" << JsonBuild(channel) << "}";
    }
    json << "]}\n";
    return json.str();
}

} // namespace soundfile
