// Builds RIFF WAVE images for tests, chunk by chunk, with controls for the
// malformed shapes a reader must survive:
//   WaveImage().fmt(WAVE_FORMAT_PCM, 1, 22050, 8).chunk("LIST", {1, 2, 3}).data(samples).bytes()
// Chunks come out in the order they were added; odd-sized ones get a pad byte
// unless noPad() is given. The modifiers (declare, resize, noPad, extra) apply
// to the chunk added last.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// count bytes of a recognisable pattern (seed, seed + 1, ... wrapping).
Bytes PatternBytes(std::size_t count, uint8_t seed = 1);

class WaveImage {
public:
    // A "fmt " chunk: 16 bytes for PCM; for other tags 18 bytes ending in an
    // extra size of 0. Block align and byte rate follow from the arguments.
    WaveImage& fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);
    // The last "fmt " chunk's block align, with the byte rate that follows.
    WaveImage& blockAlign(uint16_t align);
    // Extra format bytes on the last "fmt " chunk: sets its extra size field
    // (adding it to a 16-byte chunk) and appends the bytes.
    WaveImage& extra(const Bytes& bytes);
    WaveImage& chunk(const std::string& id, const Bytes& body);
    WaveImage& data(const Bytes& samples) { return chunk("data", samples); }

    // The last chunk's byte count is written as count, whatever its body holds.
    WaveImage& declare(uint32_t count);
    // Cuts or zero-extends the last chunk's body (short and long "fmt " chunks).
    WaveImage& resize(std::size_t bodySize);
    // The last chunk gets no pad byte even when its size is odd.
    WaveImage& noPad();

    // The RIFF chunk's byte count is written as count instead of the real one.
    WaveImage& riffCount(uint32_t count);
    WaveImage& riffId(const std::string& id);
    WaveImage& form(const std::string& type);
    // The finished image is cut to size bytes.
    WaveImage& truncate(std::size_t size);

    Bytes bytes() const;

    // Offset in the finished image of the body of the index-th chunk.
    std::size_t bodyOffset(std::size_t index) const;

private:
    struct Chunk {
        std::string id;
        Bytes body;
        std::optional<uint32_t> declared;
        bool pad = true;
    };
    std::vector<Chunk> chunks;
    std::optional<uint32_t> riffCountOverride;
    std::string riffIdText = "RIFF";
    std::string formText = "WAVE";
    std::optional<std::size_t> truncateAt;
    int lastFmt = -1;
};

// One common shape as a WaveImage: a 16-byte "fmt " chunk with these fields
// (with an extra size and `extension` after them when given, cut to
// `formatBytes` when not 0), then a "data" chunk declaring `dataBytes` and
// holding `presentBytes` zeros of them (all of them unless said), unpadded.
// The RIFF chunk counts the data as declared.
struct WaveFields {
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t sampleRate = 48000;
    uint16_t blockAlign = 2;
    uint16_t bitsPerSample = 16;
    uint32_t dataBytes = 9600;
    int64_t presentBytes = -1;
    std::optional<Bytes> extension = std::nullopt;
    uint32_t formatBytes = 0;
};
Bytes HandMadeWave(const WaveFields& fields);
