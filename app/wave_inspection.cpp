/*
 * Examines a WAVE image in two independent ways, predicts what loading it would build and
 * describes both in text. InspectWave lists the chunks with its own walk and also asks
 * WaveMemoryReader what it makes of the same bytes. PredictLoad decides from the reader's view
 * alone, while DescribeWave prints both views with the prediction. Give PredictLoad and
 * DescribeWave the same 3D mode, or the text will contradict itself.
 */
#include "app/wave_inspection.h"

#include "app/channel_messages.h"
#include "playback/wave_memory_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace soundfile {
namespace {

constexpr uint32_t RiffHeaderBytes = 12;
constexpr uint32_t ChunkHeaderBytes = 8;

uint32_t ReadLittleEndian32(const unsigned char* bytes)
{
    // Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would
    // overflow a signed int.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

std::string PrintableTag(const unsigned char* bytes)
{
    std::string tag;
    for (int index = 0; index < 4; ++index)
        tag += std::isprint(bytes[index]) ? static_cast<char>(bytes[index]) : '?';
    return tag;
}

// Walks the sub-chunks as the RIFF layout places them, pad bytes included,
// within both the RIFF chunk's declared size and the image.
std::vector<ChunkEntry> WalkChunks(const std::vector<unsigned char>& image, uint32_t riffDeclaredBytes)
{
    std::vector<ChunkEntry> chunks;
    // The declared RIFF size does not count its own 8-byte header, hence the addition, done in 64
    // bits so that it cannot wrap.
    const uint64_t riffEnd = std::min<uint64_t>(image.size(), uint64_t(ChunkHeaderBytes) + riffDeclaredBytes);
    uint64_t offset = RiffHeaderBytes;
    while (offset + ChunkHeaderBytes <= riffEnd) {
        ChunkEntry chunk;
        chunk.id = PrintableTag(&image[offset]);
        chunk.offset = static_cast<uint32_t>(offset);
        chunk.declaredBytes = ReadLittleEndian32(&image[offset + 4]);
        const uint64_t dataStart = offset + ChunkHeaderBytes;
        // The loop condition keeps dataStart within the image, so the subtraction cannot wrap. The
        // limit is the image's end, not riffEnd.
        chunk.presentBytes = static_cast<uint32_t>(std::min<uint64_t>(chunk.declaredBytes, image.size() - dataStart));
        chunks.push_back(chunk);
        // Odd sizes are followed by a pad byte: a 5-byte chunk at offset 12 puts the next at 12 +
        // 8 + 5 + 1 = 26. Each step advances by at least 8, so the walk ends even on zero sizes,
        // and the 64-bit offset takes the largest size without wrapping.
        offset = dataStart + chunk.declaredBytes + (chunk.declaredBytes & 1u);
    }
    return chunks;
}

} // namespace

// Copies the reader's values out, because the reader lives only as long as this call. A null or
// empty image, or one in which the reader finds no format, returns the view as it was constructed.
ReaderView ReadWaveFormat(const unsigned char* image, uint32_t size)
{
    ReaderView view;
    if (!image || size == 0)
        return view;
    WaveMemoryReader reader;
    reader.OpenInMemory(image, size);
    if (!reader.format)
        return view;
    view.formatRead = true;
    view.formatTag = reader.format->wFormatTag;
    view.channels = reader.format->nChannels;
    view.samplesPerSecond = reader.format->nSamplesPerSec;
    view.averageBytesPerSecond = reader.format->nAvgBytesPerSec;
    view.blockAlign = reader.format->nBlockAlign;
    view.bitsPerSample = reader.format->wBitsPerSample;
    view.extraFormatBytes = reader.format->cbSize;
    view.dataBytes = reader.DataSize();
    return view;
}

namespace {

std::string AlgorithmName(int mode3D)
{
    // Mode 0 is not told apart here; PredictLoad calls this only for a 3D sound.
    switch (mode3D) {
    case 1:
        return "no virtualization";
    case 2:
        return "light HRTF";
    default:
        return "full HRTF";
    }
}

std::string Bytes(uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

} // namespace

std::string FormatTagName(uint16_t formatTag)
{
    switch (formatTag) {
    case WAVE_FORMAT_PCM:
        return "PCM";
    case WAVE_FORMAT_ADPCM:
        return "ADPCM";
    case WAVE_FORMAT_IEEE_FLOAT:
        return "IEEE float";
    case WAVE_FORMAT_ALAW:
        return "A-law";
    case WAVE_FORMAT_MULAW:
        return "mu-law";
    case WAVE_FORMAT_IMA_ADPCM:
        return "IMA ADPCM";
    case WAVE_FORMAT_EXTENSIBLE:
        return "extensible";
    default:
        return "unknown";
    }
}

WaveInspection InspectWave(const std::vector<unsigned char>& image)
{
    WaveInspection inspection;
    if (image.size() >= RiffHeaderBytes && std::memcmp(image.data(), "RIFF", 4) == 0 &&
        std::memcmp(image.data() + 8, "WAVE", 4) == 0) {
        inspection.isRiffWave = true;
        inspection.riffDeclaredBytes = ReadLittleEndian32(image.data() + 4);
        inspection.chunks = WalkChunks(image, inspection.riffDeclaredBytes);
    }
    // Runs even when the RIFF check failed, so the report can show what the reader makes of such
    // an image.
    inspection.reader = ReadWaveFormat(image.data(), static_cast<uint32_t>(image.size()));
    const ReaderView& reader = inspection.reader;
    // A byte rate of 0 leaves the duration empty instead of dividing by zero. 88200 data bytes at
    // 44100 a second give 2 seconds.
    if (reader.formatRead && reader.averageBytesPerSecond > 0)
        inspection.durationSeconds = static_cast<double>(reader.dataBytes) / reader.averageBytesPerSecond;
    return inspection;
}

// The checks run in order of precedence and the first that applies sets the message: a stereo
// ADPCM image in a 3D mode gets the mono message, not the one about compression.
BuildOutlook PredictLoad(const WaveInspection& inspection, int mode3D)
{
    BuildOutlook outlook;
    const ReaderView& reader = inspection.reader;
    if (!reader.formatRead) {
        outlook.message = IncorrectFormatMessage;
        return outlook;
    }
    // Without samples the device makes no buffer, whatever the kind asked for.
    const bool hasSamples = reader.dataBytes > 0;
    // Set before the 3D checks, so an image refused as 3D but holding samples is still reported as
    // building a sound, which DescribeWave words as a 2D one.
    outlook.buildsSound = hasSamples;
    if (mode3D != 0 && reader.channels > 1) {
        outlook.message = MonoFor3DMessage;
        return outlook;
    }
    // Compares the tag alone, so float and extensible formats are turned down for 3D as well.
    if (mode3D != 0 && reader.formatTag != WAVE_FORMAT_PCM) {
        outlook.message = UncompressedFor3DMessage;
        return outlook;
    }
    // Can be true without samples too; DescribeWave looks at buildsSound first and then prints "no
    // sound".
    outlook.is3D = mode3D != 0;
    if (outlook.is3D)
        outlook.algorithm = AlgorithmName(mode3D);
    if (!hasSamples)
        outlook.message = NoDirectSoundMessage;
    return outlook;
}

std::string DescribeWave(const WaveInspection& inspection, const BuildOutlook& outlook, int mode3D)
{
    std::ostringstream text;
    if (inspection.isRiffWave) {
        text << "RIFF WAVE image, RIFF chunk declares " << Bytes(inspection.riffDeclaredBytes) << "\n";
        text << "chunks, in order:\n";
        if (inspection.chunks.empty())
            text << "  (none)\n";
        for (const ChunkEntry& chunk : inspection.chunks) {
            text << "  \"" << chunk.id << "\" at offset " << chunk.offset << ", " << Bytes(chunk.declaredBytes);
            if (chunk.presentBytes < chunk.declaredBytes)
                text << " (only " << chunk.presentBytes << " present: the image ends early)";
            text << "\n";
        }
    } else {
        text << "not a RIFF WAVE image\n";
    }

    const ReaderView& reader = inspection.reader;
    text << "the WAVE reader sees:\n";
    if (!reader.formatRead) {
        text << "  no format: the image is not RIFF WAVE, or its \"fmt \" chunk is missing or too short\n";
    } else {
        // The number stands beside the name, so a tag named "unknown" can still be identified.
        text << "  format tag    " << reader.formatTag << " (" << FormatTagName(reader.formatTag) << ")\n";
        text << "  channels      " << reader.channels << "\n";
        text << "  sample rate   " << reader.samplesPerSecond << " Hz\n";
        text << "  bits          " << reader.bitsPerSample << "\n";
        text << "  block align   " << reader.blockAlign << ", " << reader.averageBytesPerSecond << " bytes a second\n";
        if (reader.extraFormatBytes > 0)
            text << "  extra format  " << Bytes(reader.extraFormatBytes) << "\n";
        // The reader gives only a byte count, so whether the data was cut short comes from the
        // first "data" chunk of the walk. An image without one counts as not ending early.
        const auto data = std::find_if(inspection.chunks.begin(), inspection.chunks.end(),
                                       [](const ChunkEntry& chunk) { return chunk.id == "data"; });
        const bool endsEarly = data != inspection.chunks.end() && data->presentBytes < data->declaredBytes;
        text << "  data          " << Bytes(reader.dataBytes) << (reader.dataBytes == 0 ? " (no samples)" : "")
             << (endsEarly ? " (the image ends early: only these of the declared bytes are there)" : "") << "\n";
        if (inspection.durationSeconds)
            text << "  duration      " << std::fixed << std::setprecision(3) << *inspection.durationSeconds << " s\n";
    }

    text << "Load in 3D mode " << mode3D << " builds: ";
    if (!outlook.buildsSound)
        text << "no sound\n";
    else if (outlook.is3D)
        text << "a 3D sound (" << outlook.algorithm << ")\n";
    else
        text << "a 2D sound" << (mode3D != 0 ? " in place of the 3D sound asked for" : "") << "\n";
    if (!outlook.message.empty())
        text << "  message: " << outlook.message << "\n";
    return text.str();
}

} // namespace soundfile
