// Reads arbitrary bytes as the program's info does a file: the chunk
// headers, the LIST/INFO tags, the frame count and the short stand-in a
// sound is built from (with a tiny stand-in size, so that long inputs are
// cut). Checks: every chunk lies within the image, the stand-in holds the
// same format and a data chunk of the size it says, and is no larger than
// the image with its pad bytes.
#include "app/wave/wave_inspection.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr uint32_t kStandInBytes = 64;
    const soundfile::WaveLayout layout = soundfile::ReadWaveLayout(data, size);
    for (const soundfile::ChunkEntry& chunk : layout.chunks) {
        Require(chunk.offset + 8 <= size, "a chunk header lies within the image");
        Require(chunk.presentBytes <= chunk.declaredBytes, "no chunk holds more than it declares");
        Require(chunk.offset + 8 + chunk.presentBytes <= size, "a chunk's bytes lie within the image");
    }
    for (const auto& [name, value] : soundfile::ReadInfoTags(layout, soundfile::MemoryReadAt(data, size))) {
        Require(!name.empty() && value.size() <= size, "a tag comes from the image");
    }
    if (const auto frames = soundfile::FramesOf(layout)) {
        Require(layout.data && *frames <= layout.data->presentBytes, "frames are counted from present bytes");
    }

    uint32_t dataBytes = 0;
    const std::vector<unsigned char> standIn =
        soundfile::StandInImage(layout, soundfile::MemoryReadAt(data, size), kStandInBytes, &dataBytes);
    Require(standIn.size() <= size + layout.chunks.size(), "a stand-in is no larger than the image and its pads");
    const soundfile::WaveLayout standInLayout = soundfile::ReadWaveLayout(standIn.data(), standIn.size());
    Require(standInLayout.isRiffWave == layout.isRiffWave, "a stand-in is a WAVE image when the image is");
    if (layout.format && layout.format->extraFormatBytes && standInLayout.format) {
        Require(standInLayout.format->formatTag == layout.format->formatTag &&
                    standInLayout.format->channels == layout.format->channels &&
                    standInLayout.format->blockAlign == layout.format->blockAlign,
                "a stand-in keeps the format");
    }
    if (layout.data && standInLayout.data && standIn.size() != size) {
        Require(standInLayout.data->declaredBytes == dataBytes, "a stand-in's data chunk declares what it says");
    }
    return 0;
}
