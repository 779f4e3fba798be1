/*
 * Collects chunks in order and serialises them into a RIFF WAVE byte vector only when bytes() is
 * called. The chained setters just edit the stored chunks or record overrides for the header and
 * the final length, so declared sizes can disagree with what is present. Format edits find their
 * chunk through a remembered index, while the other chunk modifiers act on the newest chunk, so
 * call order matters. HandMadeWave drives the same builder from a struct of fields.
 */
#include "tests/support/wave_image.h"

#include "platform/system/little_endian.h"

#include <stdexcept>

namespace {
void PutFourCC(Bytes& out, const std::string& id)
{
    for (std::size_t i = 0; i < 4; ++i) {
        out.push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : ' ');
    }
}

constexpr uint16_t kPcmTag = 1;
constexpr std::size_t kFmtBaseBytes = 16;
} // namespace

Bytes PatternBytes(std::size_t count, uint8_t seed)
{
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<uint8_t>(seed + i);
    }
    return out;
}

WaveImage& WaveImage::fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    Bytes body;
    // Sample width rounds up to whole bytes: 2 channels of 12 bits give 2 * ((12 + 7) / 8) = 4.
    uint16_t blockAlign = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    AppendLE16(body, tag);
    AppendLE16(body, channels);
    AppendLE32(body, rate);
    AppendLE32(body, rate * blockAlign);
    AppendLE16(body, blockAlign);
    AppendLE16(body, bits);
    if (tag != kPcmTag) {
        AppendLE16(body, 0);
    }
    chunk("fmt ", body);
    // An index stays valid when adding chunks reallocates the vector; a pointer would not.
    lastFmt = static_cast<int>(chunks.size()) - 1;
    return *this;
}

WaveImage& WaveImage::blockAlign(uint16_t align)
{
    if (lastFmt < 0) {
        throw std::logic_error("blockAlign() needs a fmt chunk");
    }
    Bytes& body = chunks[static_cast<std::size_t>(lastFmt)].body;
    // The rate sits at offset 4, the byte rate at 8 and the block align at 12, so the body must
    // still hold 14 bytes.
    PutLE32(body.data() + 8, GetLE32(body.data() + 4) * align);
    PutLE16(body.data() + 12, align);
    return *this;
}

WaveImage& WaveImage::extra(const Bytes& bytes)
{
    if (lastFmt < 0) {
        throw std::logic_error("extra() needs a fmt chunk");
    }
    Bytes& body = chunks[static_cast<std::size_t>(lastFmt)].body;
    // Cutting back to the base fields drops an earlier extra size and its bytes, so a repeated
    // call replaces them.
    body.resize(kFmtBaseBytes);
    AppendLE16(body, static_cast<uint16_t>(bytes.size()));
    body.insert(body.end(), bytes.begin(), bytes.end());
    return *this;
}

WaveImage& WaveImage::chunk(const std::string& id, const Bytes& body)
{
    chunks.push_back(Chunk{id, body, std::nullopt, true});
    return *this;
}

WaveImage& WaveImage::declare(uint32_t count)
{
    // Needs at least one chunk, as do resize() and noPad().
    chunks.back().declared = count;
    return *this;
}

WaveImage& WaveImage::resize(std::size_t bodySize)
{
    chunks.back().body.resize(bodySize);
    return *this;
}

WaveImage& WaveImage::noPad()
{
    chunks.back().pad = false;
    return *this;
}

WaveImage& WaveImage::riffCount(uint32_t count)
{
    riffCountOverride = count;
    return *this;
}

WaveImage& WaveImage::riffId(const std::string& id)
{
    riffIdText = id;
    return *this;
}

WaveImage& WaveImage::form(const std::string& type)
{
    formText = type;
    return *this;
}

WaveImage& WaveImage::truncate(std::size_t size)
{
    truncateAt = size;
    return *this;
}

Bytes WaveImage::bytes() const
{
    Bytes sub;
    for (const Chunk& c : chunks) {
        PutFourCC(sub, c.id);
        AppendLE32(sub, c.declared.value_or(static_cast<uint32_t>(c.body.size())));
        sub.insert(sub.end(), c.body.begin(), c.body.end());
        // Padding follows the real body size, not the declared one.
        if (c.pad && c.body.size() % 2 != 0) {
            sub.push_back(0);
        }
    }
    Bytes out;
    PutFourCC(out, riffIdText);
    // The 4 counts the form type, which precedes the chunks.
    AppendLE32(out, riffCountOverride.value_or(static_cast<uint32_t>(4 + sub.size())));
    PutFourCC(out, formText);
    out.insert(out.end(), sub.begin(), sub.end());
    if (truncateAt && *truncateAt < out.size()) {
        out.resize(*truncateAt);
    }
    return out;
}

std::size_t WaveImage::bodyOffset(std::size_t index) const
{
    // Skips the RIFF id, count and form type. With a 16-byte first body, index 1 gives 12 + 8 + 16
    // + 8 = 44. Truncation is not considered.
    std::size_t offset = 12;
    for (std::size_t i = 0; i < index; ++i) {
        const Chunk& c = chunks.at(i);
        offset += 8 + c.body.size() + ((c.pad && c.body.size() % 2 != 0) ? 1 : 0);
    }
    return offset + 8;
}

Bytes HandMadeWave(const WaveFields& fields)
{
    const auto present = static_cast<uint32_t>(fields.presentBytes < 0 ? fields.dataBytes : fields.presentBytes);
    WaveImage image;
    image.fmt(fields.formatTag, fields.channels, fields.sampleRate, fields.bitsPerSample).blockAlign(fields.blockAlign);
    if (fields.extension) {
        image.extra(*fields.extension);
    } else {
        image.resize(kFmtBaseBytes); // no extra size, whatever the tag
    }
    if (fields.formatBytes != 0) {
        // Must precede data(), while the format chunk is still the last one.
        image.resize(fields.formatBytes);
    }
    image.data(Bytes(present)).declare(fields.dataBytes).noPad();
    // Swaps the bytes present for those declared: with 100 of 9600 present and a 16-byte format,
    // 144 - 8 - 100 + 9600 = 9636.
    image.riffCount(static_cast<uint32_t>(image.bytes().size() - 8 - present + fields.dataBytes));
    return image.bytes();
}
