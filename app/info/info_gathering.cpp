#include "app/info/info_gathering.h"

#include "app/cli/reporting.h"
#include "app/devices/output_device.h"
#include "app/scene/inputs.h"
#include "app/scene/scene.h"
#include "app/scene/scene_building.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace soundfile {
namespace {

constexpr size_t kContentProbeBytes = 12; // enough for "RIFF....WAVE" and the project magic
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

} // namespace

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

} // namespace soundfile
