/*
 * Reads sound files through libsndfile and rebuilds them as WAVE images the channel can take. A
 * file is opened from a path or from bytes in memory, FormatOf turns its headers into a
 * SoundFileFormat with a target encoding, and DecodeSoundBytes reads the samples block by block
 * into an image whose header it writes last. The probes stop after the headers. WaveNeedsDecoding
 * decides whether a WAVE image has to take this road: the device's own format check must refuse it
 * first, and libsndfile must then offer a format the device takes.
 */
#include "app/wave/sound_file_decoding.h"

#include "app/wave/sndfile_library.h"
#include "app/wave/wave_inspection.h"
#include "platform/dsound/dsound.h"
#include "platform/openal/wave_format.h"
#include "platform/system/little_endian.h"
#include "platform/system/wave_header.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sndfile.h>

namespace soundfile {
namespace {

// The block size of the decoding loop; for 16-bit stereo a block is 4096 * 2 * 2 = 16384 bytes.
constexpr sf_count_t kFramesPerRead = 4096;

// A file's bytes as libsndfile's virtual file.
struct MemoryFile {
    // Borrowed, not copied: the bytes must stay in place for as long as the sound file is open.
    const unsigned char* data = nullptr;
    sf_count_t size = 0;
    sf_count_t position = 0;
};

sf_count_t MemoryLength(void* user)
{
    return static_cast<MemoryFile*>(user)->size;
}

sf_count_t MemorySeek(sf_count_t offset, int whence, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    // SEEK_SET, like a value that is neither of the other two, counts from the start.
    const sf_count_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->size : 0;
    const sf_count_t target = base + offset;
    // The end itself is a valid position, where reads give 0 bytes. A refused seek leaves the
    // position as it was.
    if (target < 0 || target > file->size) {
        return -1;
    }
    file->position = target;
    return target;
}

sf_count_t MemoryRead(void* destination, sf_count_t count, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    // A read past the end is cut short: with 10 bytes left, a request for 64 gives 10. The lower
    // bound of 0 keeps a negative count from moving the position back.
    const sf_count_t available = std::max<sf_count_t>(0, std::min(count, file->size - file->position));
    if (available > 0) {
        std::memcpy(destination, file->data + file->position, static_cast<size_t>(available));
    }
    file->position += available;
    return available;
}

sf_count_t MemoryWrite(const void*, sf_count_t, void*)
{
    // The files are opened for reading, so this is here to fill libsndfile's table of calls and
    // takes no bytes.
    return 0;
}

sf_count_t MemoryTell(void* user)
{
    return static_cast<MemoryFile*>(user)->position;
}

struct CloseSoundFile {
    // unique_ptr skips the deleter for a null file, so the library is loaded by the time this
    // runs.
    void operator()(SNDFILE* file) const { Sndfile().close(file); }
};
using SoundFilePtr = std::unique_ptr<SNDFILE, CloseSoundFile>;

const char* ContainerName(int major)
{
    switch (major) {
    case SF_FORMAT_WAV:
        return "WAVE";
    case SF_FORMAT_WAVEX:
        return "WAVE (extensible)";
    case SF_FORMAT_AIFF:
        return "AIFF";
    case SF_FORMAT_AU:
        return "AU";
    case SF_FORMAT_W64:
        return "Wave64";
    case SF_FORMAT_RF64:
        return "RF64";
    case SF_FORMAT_CAF:
        return "CAF";
    case SF_FORMAT_FLAC:
        return "FLAC";
    case SF_FORMAT_OGG:
        return "Ogg";
    case SF_FORMAT_MPEG:
        return "MPEG audio";
    case SF_FORMAT_IRCAM:
        return "IRCAM";
    case SF_FORMAT_VOC:
        return "VOC";
    case SF_FORMAT_NIST:
        return "NIST SPHERE";
    case SF_FORMAT_SVX:
        return "8SVX";
    case SF_FORMAT_PAF:
        return "PAF";
    case SF_FORMAT_MAT4:
    case SF_FORMAT_MAT5:
        return "MATLAB";
    case SF_FORMAT_SD2:
        return "Sound Designer II";
    default:
        return "other";
    }
}

// Ties a libsndfile subtype to the name shown for it and to the encoding its samples are decoded
// into.
struct CodingInfo {
    int subtype;
    const char* name;
    DecodedEncoding target;
};

// Each coding with the narrowest image encoding that holds its decoded samples exactly.
constexpr CodingInfo kCodings[] = {
    {SF_FORMAT_PCM_S8, "8-bit PCM", DecodedEncoding::Pcm16},
    {SF_FORMAT_PCM_U8, "8-bit unsigned PCM", DecodedEncoding::Pcm16},
    {SF_FORMAT_PCM_16, "16-bit PCM", DecodedEncoding::Pcm16},
    {SF_FORMAT_PCM_24, "24-bit PCM", DecodedEncoding::Pcm24},
    {SF_FORMAT_PCM_32, "32-bit PCM", DecodedEncoding::Float32},
    {SF_FORMAT_FLOAT, "32-bit float", DecodedEncoding::Float32},
    {SF_FORMAT_DOUBLE, "64-bit float", DecodedEncoding::Float32},
    {SF_FORMAT_ULAW, "mu-law", DecodedEncoding::Pcm16},
    {SF_FORMAT_ALAW, "A-law", DecodedEncoding::Pcm16},
    {SF_FORMAT_IMA_ADPCM, "IMA ADPCM", DecodedEncoding::Pcm16},
    {SF_FORMAT_MS_ADPCM, "MS ADPCM", DecodedEncoding::Pcm16},
    {SF_FORMAT_GSM610, "GSM 6.10", DecodedEncoding::Pcm16},
    {SF_FORMAT_VOX_ADPCM, "OKI ADPCM", DecodedEncoding::Pcm16},
    {SF_FORMAT_NMS_ADPCM_16, "NMS ADPCM", DecodedEncoding::Pcm16},
    {SF_FORMAT_NMS_ADPCM_24, "NMS ADPCM", DecodedEncoding::Pcm16},
    {SF_FORMAT_NMS_ADPCM_32, "NMS ADPCM", DecodedEncoding::Pcm16},
    {SF_FORMAT_G721_32, "G.721 ADPCM", DecodedEncoding::Pcm16},
    {SF_FORMAT_G723_24, "G.723 ADPCM", DecodedEncoding::Pcm16},
    {SF_FORMAT_G723_40, "G.723 ADPCM", DecodedEncoding::Pcm16},
    {SF_FORMAT_DWVW_12, "12-bit DWVW", DecodedEncoding::Pcm16},
    {SF_FORMAT_DWVW_16, "16-bit DWVW", DecodedEncoding::Pcm16},
    {SF_FORMAT_DWVW_24, "24-bit DWVW", DecodedEncoding::Pcm24},
    {SF_FORMAT_DPCM_8, "8-bit DPCM", DecodedEncoding::Pcm16},
    {SF_FORMAT_DPCM_16, "16-bit DPCM", DecodedEncoding::Pcm16},
    {SF_FORMAT_VORBIS, "Vorbis", DecodedEncoding::Float32},
    {SF_FORMAT_OPUS, "Opus", DecodedEncoding::Float32},
    {SF_FORMAT_ALAC_16, "16-bit ALAC", DecodedEncoding::Pcm16},
    {SF_FORMAT_ALAC_20, "20-bit ALAC", DecodedEncoding::Pcm24},
    {SF_FORMAT_ALAC_24, "24-bit ALAC", DecodedEncoding::Pcm24},
    {SF_FORMAT_ALAC_32, "32-bit ALAC", DecodedEncoding::Float32},
    {SF_FORMAT_MPEG_LAYER_I, "MPEG layer I", DecodedEncoding::Float32},
    {SF_FORMAT_MPEG_LAYER_II, "MPEG layer II", DecodedEncoding::Float32},
    {SF_FORMAT_MPEG_LAYER_III, "MP3", DecodedEncoding::Float32},
};

// Runs in step with kTagTypes: the same index gives the name shown and the libsndfile string it
// belongs to. A tag has to be added to both at the same place.
const char* kTagNames[] = {"Title", "Copyright", "Software", "Artist", "Comment",
                           "Date",  "Album",     "License",  "Track",  "Genre"};
constexpr int kTagTypes[] = {SF_STR_TITLE, SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST,      SF_STR_COMMENT,
                             SF_STR_DATE,  SF_STR_ALBUM,     SF_STR_LICENSE,  SF_STR_TRACKNUMBER, SF_STR_GENRE};

// Needs the file still open, since the tags are asked of it and not of `info`.
SoundFileFormat FormatOf(SNDFILE* file, const SF_INFO& info)
{
    SoundFileFormat format;
    // info.format packs container, coding and byte order into one number; the masks separate the
    // first two and drop the byte order, which would otherwise spoil the comparisons.
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    format.container = ContainerName(major);
    // A coding missing from the table keeps this name and the default target, 32-bit float.
    format.coding = "other";
    for (const CodingInfo& coding : kCodings) {
        if (coding.subtype == subtype) {
            format.coding = coding.name;
            format.target = coding.target;
        }
    }
    format.channels = info.channels;
    format.sampleRate = info.samplerate;
    // libsndfile gives SF_COUNT_MAX for a length it cannot tell; `frames` then stays empty, and
    // decoding finds the length by reading to the end.
    if (info.frames >= 0 && info.frames != SF_COUNT_MAX) {
        format.frames = static_cast<uint64_t>(info.frames);
    }
    for (size_t index = 0; index < std::size(kTagTypes); ++index) {
        // Absent and empty strings are both left out.
        if (const char* value = Sndfile().getString(file, kTagTypes[index]); value && *value) {
            format.tags.emplace_back(kTagNames[index], value);
        }
    }
    return format;
}

// An open file with what it needs to stay readable. Members are destroyed in reverse order, so the
// file is closed before the MemoryFile it reads through goes. The MemoryFile sits on the heap
// because libsndfile keeps its address, which must not change when this struct is moved.
struct OpenedSound {
    std::unique_ptr<MemoryFile> memory; // outlives the file, which reads through it
    SoundFilePtr file;
    SoundFileFormat format;
};

// Common end of both ways to open. It takes ownership of `file`; `memory` is null for a file
// opened by path.
std::optional<OpenedSound> Opened(std::unique_ptr<MemoryFile> memory, SNDFILE* file, const SF_INFO& info,
                                  std::string* error)
{
    if (!file) {
        *error = Sndfile().strerror(nullptr);
        return std::nullopt;
    }
    OpenedSound opened{std::move(memory), SoundFilePtr(file), FormatOf(file, info)};
    return opened;
}

// The result reads from `bytes` without a copy, so `bytes` must outlive it unchanged.
std::optional<OpenedSound> OpenBytes(const std::vector<unsigned char>& bytes, std::string* error)
{
    auto memory = std::make_unique<MemoryFile>(MemoryFile{bytes.data(), static_cast<sf_count_t>(bytes.size()), 0});
    SF_VIRTUAL_IO calls{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    // Has to come before the calls below, whose pointers may be null when loading failed.
    if (!Sndfile().failure.empty()) {
        *error = Sndfile().failure;
        return std::nullopt;
    }
    SF_INFO info{};
    // A statement of its own: within one call, `memory` could be moved from before memory.get()
    // was evaluated.
    SNDFILE* file = Sndfile().openVirtual(&calls, SFM_READ, &info, memory.get());
    return Opened(std::move(memory), file, info, error);
}

size_t BytesPerSample(DecodedEncoding encoding)
{
    return BitsOf(encoding) / 8;
}

// The first "fmt " chunk's record, extension bytes included, as the channel's
// reader hands it to the device; none when the image has no readable one.
std::optional<std::vector<unsigned char>> FormatRecord(const WaveLayout& layout, const ReadAt& read)
{
    if (!layout.format || !layout.format->extraFormatBytes) {
        return std::nullopt;
    }
    for (const ChunkEntry& chunk : layout.chunks) {
        // The search stops at the first match, so a second format chunk has no say.
        if (chunk.fourcc != FOURCC_FMT) {
            continue;
        }
        std::vector<unsigned char> record(sizeof(WAVEFORMATEX) + *layout.format->extraFormatBytes);
        // A record cut off by the end of the image counts as none; a format check must not read an
        // extension that is not there.
        if (read(chunk.BodyOffset(), record.data(), record.size()) != record.size()) {
            return std::nullopt;
        }
        return record;
    }
    return std::nullopt;
}

void PutSamples(const short* samples, size_t count, unsigned char* out)
{
    for (size_t index = 0; index < count; ++index) {
        // The cast keeps the bit pattern: -2 becomes 0xFFFE and is written FE FF.
        PutLE16(out + 2 * index, static_cast<uint16_t>(samples[index]));
    }
}

void PutSamples(const int* samples, size_t count, unsigned char* out)
{
    for (size_t index = 0; index < count; ++index) {
        // libsndfile hands 24-bit samples in the top three bytes.
        const auto value = static_cast<uint32_t>(samples[index]) >> 8;
        // Low byte first: a sample of 0x12345600 is 0x123456 after the shift and is written 56 34
        // 12.
        out[3 * index] = static_cast<unsigned char>(value);
        out[3 * index + 1] = static_cast<unsigned char>(value >> 8);
        out[3 * index + 2] = static_cast<unsigned char>(value >> 16);
    }
}

// Float samples as 24-bit PCM, rounded to the nearest step; answers how many were beyond full scale.
uint64_t PutSamplesAs24(const float* samples, size_t count, unsigned char* out)
{
    // 2^23, so -1.0 lands exactly on the lowest step and 1.0 one past the highest.
    constexpr double kFullScale = 8388608.0;
    uint64_t clipped = 0;
    for (size_t index = 0; index < count; ++index) {
        // Needs finite input, since NaN would pass the clamp and has no integer value;
        // DecodeSoundBytes replaces such samples beforehand.
        const double scaled = std::nearbyint(static_cast<double>(samples[index]) * kFullScale);
        const double limited = std::clamp(scaled, -kFullScale, kFullScale - 1);
        // 1.5 scales to 12582912, is held at 8388607 and counts. So does 1.0, by one step, while
        // -1.0 fits and does not.
        clipped += limited != scaled ? 1 : 0;
        const auto value = static_cast<uint32_t>(static_cast<int32_t>(limited));
        out[3 * index] = static_cast<unsigned char>(value);
        out[3 * index + 1] = static_cast<unsigned char>(value >> 8);
        out[3 * index + 2] = static_cast<unsigned char>(value >> 16);
    }
    return clipped;
}

// Writes floats with their bits unchanged, values beyond full scale included. Samples that are not
// finite become 0 in the caller's buffer as well as in the image, and their number is the answer.
uint64_t PutSamples(float* samples, size_t count, unsigned char* out)
{
    uint64_t nonFinite = 0;
    for (size_t index = 0; index < count; ++index) {
        if (!std::isfinite(samples[index])) {
            samples[index] = 0.0f;
            ++nonFinite;
        }
        uint32_t bits = 0;
        // Copies the float's bits into an integer, so that PutLE32 can fix the byte order whatever
        // the host's is.
        std::memcpy(&bits, &samples[index], sizeof bits);
        PutLE32(out + 4 * index, bits);
    }
    return nonFinite;
}

// Used for the size worked out from the headers and for the size reached while decoding.
std::string TooLargeMessage(uint64_t dataBytes)
{
    return "its samples decode to " + ByteSize(dataBytes) + ", more than a sound buffer holds (" +
           ByteSize(DSBSIZE_MAX) + ")";
}

} // namespace

const char* EncodingName(DecodedEncoding encoding)
{
    switch (encoding) {
    case DecodedEncoding::Pcm16:
        return "16-bit PCM";
    case DecodedEncoding::Pcm24:
        return "24-bit PCM";
    case DecodedEncoding::Float32:
        // Leaves the switch for the shared return, so the function ends with a name for a value
        // outside the enum too.
        break;
    }
    return "32-bit float";
}

uint16_t BitsOf(DecodedEncoding encoding)
{
    return encoding == DecodedEncoding::Pcm16 ? 16 : encoding == DecodedEncoding::Pcm24 ? 24 : 32;
}

uint64_t DecodedDataBytes(const SoundFileFormat& format, uint64_t frames)
{
    // Counted in 64 bits, so sizes beyond a 32-bit field can still be compared with the limit:
    // 48000 stereo frames at 24 bits are 48000 * 2 * 3 = 288000 bytes. A negative channel count
    // gives 0 where the bare cast would give a huge number.
    return frames * static_cast<uint64_t>(std::max(format.channels, 0)) * BytesPerSample(format.target);
}

// The header's length depends on the target alone, not on `dataBytes`. DecodeSoundBytes relies on
// this: it measures a header for 0 bytes, leaves that much room and fills in the real one at the
// end.
std::vector<unsigned char> DecodedWaveHeader(const SoundFileFormat& format, uint32_t dataBytes)
{
    const auto channels = static_cast<uint16_t>(format.channels);
    const auto rate = static_cast<uint32_t>(format.sampleRate);
    if (format.target == DecodedEncoding::Float32) {
        std::vector<unsigned char> header(kFloatWaveHeaderBytes);
        PutFloatWaveHeader(header.data(), channels, rate, dataBytes);
        return header;
    }
    std::vector<unsigned char> header(kPcmWaveHeaderBytes);
    PutPcmWaveHeader(header.data(), channels, rate, BitsOf(format.target), dataBytes);
    return header;
}

std::optional<SoundFileFormat> ProbeSoundFile(const std::string& path, std::string* error)
{
    if (!Sndfile().failure.empty()) {
        *error = Sndfile().failure;
        return std::nullopt;
    }
    SF_INFO info{};
    // `info` goes in by reference, so Opened reads it after the open call has filled it.
    auto opened = Opened(nullptr, Sndfile().open(path.c_str(), SFM_READ, &info), info, error);
    if (!opened) {
        return std::nullopt;
    }
    // Moves the format out; the file is closed when `opened` goes out of scope.
    return std::move(opened->format);
}

std::optional<SoundFileFormat> ProbeSoundBytes(const std::vector<unsigned char>& bytes, std::string* error)
{
    auto opened = OpenBytes(bytes, error);
    if (!opened) {
        return std::nullopt;
    }
    return std::move(opened->format);
}

SoundFileFormat ForChannel(SoundFileFormat format, bool for3D)
{
    // PCM targets pass through unchanged. The flag tells DecodeSoundBytes to read floats and round
    // them itself, which lets it count what was clipped.
    if (for3D && format.target == DecodedEncoding::Float32) {
        format.target = DecodedEncoding::Pcm24;
        format.roundedFor3D = true;
    }
    return format;
}

std::optional<DecodedImage> DecodeSoundBytes(const std::vector<unsigned char>& bytes, bool for3D, std::string* error)
{
    auto opened = OpenBytes(bytes, error);
    if (!opened) {
        return std::nullopt;
    }
    DecodedImage decoded;
    decoded.format = ForChannel(std::move(opened->format), for3D);
    // A reference into the result, so the target seen here is the one ForChannel settled on.
    const SoundFileFormat& format = decoded.format;
    // Without channels the blocks would be empty and the frame count below would divide by zero.
    if (format.channels <= 0) {
        *error = "it holds no channels";
        return std::nullopt;
    }
    // When the headers state a length, an oversized file is refused here, before memory is set
    // aside or a sample is read.
    if (format.frames && DecodedDataBytes(format, *format.frames) > DSBSIZE_MAX) {
        *error = TooLargeMessage(DecodedDataBytes(format, *format.frames));
        return std::nullopt;
    }
    const size_t bytesPerSample = BytesPerSample(format.target);
    const auto channels = static_cast<size_t>(format.channels);
    const size_t headerBytes = DecodedWaveHeader(format, 0).size();
    std::vector<unsigned char>& image = decoded.image;
    // With a known length this saves most of the copying as the image grows. The loop still works
    // when the length is unknown or wrong.
    image.reserve(headerBytes + (format.frames ? DecodedDataBytes(format, *format.frames) : 0));
    image.resize(headerBytes);

    std::vector<short> shorts;
    std::vector<int> ints;
    std::vector<float> floats;
    for (;;) {
        sf_count_t got = 0;
        const size_t start = image.size();
        const size_t most = static_cast<size_t>(kFramesPerRead) * channels;
        // Makes room for a full block, which is cut back below to the frames that came. `out` is
        // taken afterwards because growing may move the storage.
        image.resize(start + most * bytesPerSample);
        unsigned char* out = image.data() + start;
        switch (format.target) {
        case DecodedEncoding::Pcm16:
            shorts.resize(most);
            got = Sndfile().readShort(opened->file.get(), shorts.data(), kFramesPerRead);
            PutSamples(shorts.data(), static_cast<size_t>(got) * channels, out);
            break;
        case DecodedEncoding::Pcm24:
            // Two ways lead to 24 bits: float sources rounded for a 3D sound, and sources whose
            // integer samples fit as they are.
            if (format.roundedFor3D) {
                floats.resize(most);
                got = Sndfile().readFloat(opened->file.get(), floats.data(), kFramesPerRead);
                const size_t count = static_cast<size_t>(std::max<sf_count_t>(got, 0)) * channels;
                // Counted before they are replaced; afterwards there would be nothing left to
                // find.
                decoded.nonFiniteSamples +=
                    std::count_if(floats.begin(), floats.begin() + static_cast<ptrdiff_t>(count),
                                  [](float sample) { return !std::isfinite(sample); });
                std::replace_if(
                    floats.begin(), floats.begin() + static_cast<ptrdiff_t>(count),
                    [](float sample) { return !std::isfinite(sample); }, 0.0f);
                decoded.clippedSamples += PutSamplesAs24(floats.data(), count, out);
                break;
            }
            ints.resize(most);
            // Read as int, since libsndfile's short reader would lose the low 8 bits.
            got = Sndfile().readInt(opened->file.get(), ints.data(), kFramesPerRead);
            PutSamples(ints.data(), static_cast<size_t>(got) * channels, out);
            break;
        case DecodedEncoding::Float32:
            floats.resize(most);
            got = Sndfile().readFloat(opened->file.get(), floats.data(), kFramesPerRead);
            decoded.nonFiniteSamples += PutSamples(floats.data(), static_cast<size_t>(got) * channels, out);
            break;
        }
        // After a last block of 1000 stereo frames at 24 bits, 1000 * 2 * 3 = 6000 bytes stay of
        // the 24576 made room for. At the end of the file the whole block goes.
        image.resize(start + static_cast<size_t>(std::max<sf_count_t>(got, 0)) * channels * bytesPerSample);
        // Checked again on what was really decoded, because the headers may give no length or one
        // that is too small. It also bounds the image for a file that goes on and on.
        if (image.size() - headerBytes > DSBSIZE_MAX) {
            *error = TooLargeMessage(image.size() - headerBytes);
            return std::nullopt;
        }
        if (got <= 0) {
            break;
        }
    }
    // A read gives 0 frames at the end of the file and after a fault alike, so the file is asked
    // which it was. On a fault the samples already decoded are dropped.
    if (const int code = Sndfile().error(opened->file.get()); code != SF_ERR_NO_ERROR) {
        *error = Sndfile().errorNumber(code);
        return std::nullopt;
    }
    const auto dataBytes = static_cast<uint32_t>(image.size() - headerBytes);
    // The count from the headers gives way to the one decoded: 6000 bytes of 24-bit stereo are
    // 6000 / (2 * 3) = 1000 frames.
    decoded.format.frames = dataBytes / (channels * bytesPerSample);
    // Written last, when the data size is known, over the bytes left free at the front.
    const std::vector<unsigned char> header = DecodedWaveHeader(format, dataBytes);
    std::copy(header.begin(), header.end(), image.begin());
    image.shrink_to_fit();
    return decoded;
}

bool DeviceTakes(const SoundFileFormat& format)
{
    // The record holds channels in 16 bits, so without the upper limit 65537 would pass as 1. The
    // rate must be positive before it is cast to an unsigned field.
    if (format.channels <= 0 || format.channels > 0xFFFF || format.sampleRate <= 0) {
        return false;
    }
    // Builds the record such an image would carry and puts it to the device's own parser, so the
    // answer follows the device's rules and not a second list kept here.
    WAVEFORMATEX record{};
    record.wFormatTag = format.target == DecodedEncoding::Float32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    record.nChannels = static_cast<WORD>(format.channels);
    record.nSamplesPerSec = static_cast<DWORD>(format.sampleRate);
    record.wBitsPerSample = BitsOf(format.target);
    record.nBlockAlign = static_cast<WORD>(record.nChannels * BytesPerSample(format.target));
    record.nAvgBytesPerSec = record.nSamplesPerSec * record.nBlockAlign;
    return openal::ParseWaveFormat(record, false).ok();
}

bool WaveFormatRefused(const WaveLayout& layout, const ReadAt& read)
{
    const auto record = FormatRecord(layout, read);
    // With no readable format there is no encoding to refuse; such an image stays as it is.
    if (!record) {
        return false;
    }
    // The checks read the extension through the record, as the device does.
    const auto& format = *reinterpret_cast<const WAVEFORMATEX*>(record->data());
    // Coded formats the device decodes itself stay theirs, faults and all;
    // so do the speakers an extensible format's mask names.
    const WORD tag = format.wFormatTag;
    if (tag == WAVE_FORMAT_MULAW || tag == WAVE_FORMAT_ALAW || tag == WAVE_FORMAT_IMA_ADPCM ||
        tag == WAVE_FORMAT_ADPCM || (tag == WAVE_FORMAT_EXTENSIBLE && format.nChannels > 2)) {
        return false;
    }
    // DSERR_BADFORMAT is the one code that means refusal here; an image that fails with another
    // code is left alone.
    return openal::ParseWaveFormat(format, false).code() == DSERR_BADFORMAT;
}

bool WaveNeedsDecoding(const std::vector<unsigned char>& image)
{
    const WaveLayout layout = ReadWaveLayout(image.data(), image.size());
    // Comes first because it needs no library: an image the device accepts is answered here,
    // without libsndfile being loaded.
    if (!WaveFormatRefused(layout, MemoryReadAt(image.data(), image.size()))) {
        return false;
    }
    std::string ignored;
    // The reason for a failure is dropped. An image libsndfile cannot read either is simply not to
    // be decoded.
    const auto decoded = ProbeSoundBytes(image, &ignored);
    return decoded && DeviceTakes(*decoded);
}

} // namespace soundfile
