// Writes the seed corpus of each fuzz target into OUTDIR/<target>/: WAVE images
// of the shapes the reader must take or refuse, the same images with channel
// operations after them, project files and channel block streams, and file
// names.
#include "platform/system/little_endian.h"
#include "tests/support/wave_image.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Copies exactly four bytes and looks for no terminator, so id needs at least four characters; a
// closing NUL is not written.
void PutId(Bytes& out, const char* id)
{
    out.insert(out.end(), id, id + 4);
}

// Byte i is seed + i * 37, cut to 8 bits: Samples(7, 9) gives 9, 46, 83, 120, 157, 194, 231. As 37
// is odd, the pattern repeats only after 256 bytes, so shifted or dropped bytes show.
Bytes Samples(size_t count, uint8_t seed)
{
    Bytes samples(count);
    for (size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<uint8_t>(seed + i * 37);
    }
    return samples;
}

struct Seed {
    // Becomes the file's name in its target's folder, so it must be unique there: a second seed of
    // the same name would overwrite the first.
    std::string name;
    Bytes bytes;
};

// The order of the first two seeds matters: ProjectSeeds takes index 0 as its mono image and index
// 1 as its stereo one.
std::vector<Seed> WaveSeeds()
{
    std::vector<Seed> seeds;
    auto add = [&](const char* name, const WaveImage& image) { seeds.push_back({name, image.bytes()}); };
    add("pcm8_mono", WaveImage().fmt(1, 1, 22050, 8).data(Samples(301, 0x80)));
    add("pcm16_stereo", WaveImage().fmt(1, 2, 44100, 16).data(Samples(400, 1)));
    // RIFF aligns chunks to even offsets, so a reader has to step 8 bytes over the 7-byte LIST
    // payload to find fmt.
    add("odd_list_first",
        WaveImage().chunk("LIST", Samples(7, 9)).fmt(1, 1, 48000, 16).extra({0, 0}).data(Samples(64, 3)));
    add("data_before_fmt_float", WaveImage().data(Samples(96, 5)).fmt(3, 1, 48000, 32));
    // The 22 extra bytes are the size this format calls for, but they hold the Samples pattern, so
    // the sub-format in them is no real GUID.
    add("extensible", WaveImage()
                          .fmt(0xFFFE, 2, 48000, 16)
                          .extra(Samples(22, 11))
                          .chunk("fact", Samples(4, 0))
                          .data(Samples(128, 7)));
    add("adpcm_extra", WaveImage().fmt(2, 1, 22050, 4).extra(Samples(32, 2)).data(Samples(256, 8)));
    // A format other than PCM without an extra size.
    add("nonpcm_16byte_fmt", WaveImage().fmt(3, 1, 8000, 32).resize(16).data(Samples(16, 1)));
    // In a fmt chunk the bits per sample take bytes 14 and 15, so a cut to 14 bytes removes just
    // that field.
    add("short_fmt", WaveImage().fmt(1, 1, 8000, 16).resize(14).data(Samples(16, 1)));
    add("no_data", WaveImage().fmt(1, 1, 8000, 8));
    add("empty_data", WaveImage().fmt(1, 1, 8000, 8).data({}));
    add("data_past_end", WaveImage().fmt(1, 1, 8000, 16).data(Samples(50, 4)).declare(600));
    // Builds a fresh valid image on each call, so each seed below differs from it in one header
    // field only.
    const auto pcm16 = [] { return WaveImage().fmt(1, 1, 8000, 16).data(Samples(40, 4)); };
    // So close to 2^32 that adding 16 or more in 32 bits wraps round to a small number.
    add("riff_size_past_end", pcm16().riffCount(0xFFFFFFF0u));
    add("not_wave", pcm16().form("AVI "));
    add("not_riff", pcm16().riffId("XIFF"));
    return seeds;
}

// Trailer of channel operations that the sound_play target reads from the end
// of its input; the leading bytes stay a plain WAVE image.
Bytes OperationTrailer(uint8_t seed)
{
    // Fixed at 32 bytes; seed 1 starts 31, 38, 45. main gives each image another seed, so the
    // operations differ from image to image.
    Bytes trailer(32);
    for (size_t i = 0; i < trailer.size(); ++i) {
        trailer[i] = static_cast<uint8_t>(seed * 31 + i * 7);
    }
    return trailer;
}

// Names for SetFileName, each as the file_name target reads them.
std::vector<Seed> NameSeeds()
{
    // The first byte of each seed is the selector: an even value leaves the name relative, an odd
    // one puts the target's folder in front of it.
    std::vector<Seed> seeds;
    auto add = [&](const std::string& name, const std::string& text) {
        seeds.push_back({name, Bytes(text.begin(), text.end())});
    };
    // The explicit length 1 is needed: built from the literal alone, the string would end at the
    // NUL and lose the selector byte.
    add("plain", std::string("\x00", 1) + "tone.wav");
    add("in_folder", std::string("\x00", 1) + "sub/tone.wav");
    add("missing", std::string("\x00", 1) + "missing.wav");
    add("empty_file", std::string("\x00", 1) + "empty.wav");
    add("folder", std::string("\x00", 1) + "sub");
    add("absolute", std::string("\x01", 1) + "tone.wav");
    add("empty_name", std::string("\x00", 1));
    // 259 characters and a NUL fill 260 bytes; the next seed is one character longer, so the pair
    // lies on both sides of that size.
    add("long_259", std::string("\x00", 1) + std::string(259, 'a'));
    add("long_260", std::string("\x00", 1) + std::string(260, 'b'));
    add("long_path", std::string("\x01", 1) + std::string(120, 'c') + "/" + std::string(200, 'd'));
    return seeds;
}

// A channel's blocks: tag, 32-bit count, bytes.
struct Block {
    // Section writes the first four characters only, so a tag must not be shorter.
    std::string tag;
    Bytes bytes;
};

// Copies the bit pattern, so NaN and infinity pass through unchanged; 100.0f is 0x42C80000 and
// gives 00 00 C8 42.
Bytes FloatBytes(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Bytes out;
    AppendLE32(out, bits);
    return out;
}

// The cast wraps modulo 2^32, so -5 gives FB FF FF FF.
Bytes IntBytes(int32_t value)
{
    Bytes out;
    AppendLE32(out, static_cast<uint32_t>(value));
    return out;
}

// Blocks follow each other without padding or an end mark. The count comes from the payload's real
// size, so a LOOP block takes 4 + 4 + 4 = 12 bytes.
Bytes Section(const std::vector<Block>& blocks)
{
    Bytes out;
    for (const Block& block : blocks) {
        PutId(out, block.tag.c_str());
        AppendLE32(out, static_cast<uint32_t>(block.bytes.size()));
        out.insert(out.end(), block.bytes.begin(), block.bytes.end());
    }
    return out;
}

// The Sound File type GUID in its Windows layout.
const Bytes kSoundFileType = {0xB2, 0xF5, 0x96, 0x2E, 0xF5, 0x11, 0xD0, 0x42,
                              0x84, 0xA2, 0x35, 0x3D, 0xDC, 0x36, 0x09, 0xFC};

// A project file: magic, version 1, channel count, then per channel its type
// GUID, its section's byte count and the section.
Bytes Project(const std::vector<std::pair<Bytes, Bytes>>& channels)
{
    Bytes out = {'O', 'R', 'V', 'P', 'R', 'O', 'J', 0};
    AppendLE32(out, 1);
    AppendLE32(out, static_cast<uint32_t>(channels.size()));
    for (const auto& [type, section] : channels) {
        out.insert(out.end(), type.begin(), type.end());
        AppendLE32(out, static_cast<uint32_t>(section.size()));
        out.insert(out.end(), section.begin(), section.end());
    }
    return out;
}

// Keep LOOP and VOLM first: ProjectSeeds reaches them by index to change their sizes.
std::vector<Block> Settings(int32_t repeat, float volume, float speed, float pan, int32_t mode3D, float maxDist,
                            float minDist)
{
    return {{"LOOP", IntBytes(repeat)},   {"VOLM", FloatBytes(volume)}, {"FREQ", FloatBytes(speed)},
            {"PANN", FloatBytes(pan)},    {"IS3D", IntBytes(mode3D)},   {"CLIP", FloatBytes(maxDist)},
            {"FALL", FloatBytes(minDist)}};
}

// Project files, and bare block streams as a channel's LoadChannel reads them.
std::vector<Seed> ProjectSeeds(const std::vector<Seed>& waves)
{
    const Block name{"NAME", Bytes{'S', 'o', 'u', 'n', 'd', ' ', 'F', 'i', 'l', 'e'}};
    const Bytes& stereo = waves[1].bytes;
    const Bytes& mono = waves[0].bytes;
    // Takes the first list by value and returns the joined copy, so defaults can be used again for
    // several seeds.
    auto with = [&](std::vector<Block> blocks, const std::vector<Block>& more) {
        blocks.insert(blocks.end(), more.begin(), more.end());
        return blocks;
    };
    const std::vector<Block> defaults = Settings(0, 100, 100, 50, 0, 100, 1);
    const std::vector<Block> full = with({name, {"SNDF", stereo}}, defaults);
    const std::vector<Block> mono3D = with({name, {"SNDF", mono}}, Settings(-5, 80, 150, 20, 1, 10, 2));
    // The project_load target compares settings by their bits, so the NaN volume can equal itself
    // after a save, which a float comparison would deny.
    const std::vector<Block> odd = with({name, {"SNDF", mono}}, Settings(1, NAN, INFINITY, -1, 7, -1, 0));
    // NAME is at index 0, which puts LOOP at 1 and VOLM at 2. After the resizes Section writes
    // counts of 2 and 8, so the framing stays consistent and only the payload sizes are odd; VOLM
    // gains four zero bytes.
    std::vector<Block> oddSizes = with({name}, defaults);
    oddSizes[1].bytes.resize(2); // a short LOOP
    oddSizes[2].bytes.resize(8); // a long VOLM

    std::vector<Seed> seeds;
    auto project = [&](const char* seedName, const std::vector<std::pair<Bytes, Bytes>>& channels) {
        seeds.push_back({seedName, Project(channels)});
    };
    project("project_full", {{kSoundFileType, Section(full)}});
    project("project_defaults", {{kSoundFileType, Section(with({name}, defaults))}});
    project("project_image_only", {{kSoundFileType, Section({name, {"SNDF", stereo}})}});
    project("project_two_channels", {{kSoundFileType, Section(full)}, {kSoundFileType, Section(mono3D)}});
    // SNDF is present with a count of 0, unlike project_defaults, which has no SNDF block.
    project("project_empty_image", {{kSoundFileType, Section(with({name, {"SNDF", {}}}, defaults))}});
    project("project_odd_values", {{kSoundFileType, Section(odd)}});
    project("project_odd_sizes", {{kSoundFileType, Section(oddSizes)}});
    project("project_no_channels", {});
    Bytes unknown = kSoundFileType;
    // Turns the first byte from B2 into 4D, so the GUID no longer equals the Sound File type.
    unknown[0] ^= 0xFF;
    project("project_unknown_type", {{unknown, Section({name})}});
    Bytes truncated = Project({{kSoundFileType, Section(full)}});
    // Half the length falls inside the SNDF payload, so both the section's count and the block's
    // count promise more bytes than follow.
    truncated.resize(truncated.size() / 2);
    seeds.push_back({"project_truncated", truncated});

    // These have no project header; project_load hands each input to both of its loaders, and
    // these are shaped for the channel one.
    seeds.push_back({"blocks_full", Section(full)});
    seeds.push_back({"blocks_mono_3d", Section(mono3D)});
    seeds.push_back({"blocks_odd_values", Section(odd)});
    seeds.push_back({"blocks_odd_sizes", Section(oddSizes)});
    return seeds;
}

// Call sequences for the dsound_calls target: its choices are drawn from the
// bytes themselves, so any bytes make a sequence; these are a few of every
// length, from the same generator each time.
std::vector<Seed> CallSeeds()
{
    std::vector<Seed> seeds;
    // Set once, outside the loop, so a longer seed carries on the sequence instead of repeating a
    // shorter one as its start.
    uint32_t state = 0x2545F491u;
    for (size_t length : {32, 200, 600, 1500, 4000, 8000}) {
        Bytes bytes(length);
        for (uint8_t& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            // Takes the top byte because the low bits of such a generator have short cycles; the
            // lowest bit merely alternates.
            byte = static_cast<uint8_t>(state >> 24);
        }
        seeds.push_back({"calls_" + std::to_string(length), bytes});
    }
    return seeds;
}

// Stops at the first file that fails and returns false; a folder that cannot be created throws
// instead. Files of the same name are replaced, others in the folder stay.
bool WriteAll(const std::filesystem::path& folder, const std::vector<Seed>& seeds)
{
    std::filesystem::create_directories(folder);
    for (const Seed& seed : seeds) {
        std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / seed.name).c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out(argv[1]);
    const std::vector<Seed> waves = WaveSeeds();

    std::vector<Seed> played;
    uint8_t operationSeed = 1;
    for (const Seed& wave : waves) {
        // Works on a copy, because waves is still written without trailers for the two wave
        // targets and used by ProjectSeeds.
        Seed seed = wave;
        const Bytes trailer = OperationTrailer(operationSeed++);
        seed.bytes.insert(seed.bytes.end(), trailer.begin(), trailer.end());
        played.push_back(seed);
    }

    // The && chain stops at the first failure, so the folders after it are not written and the
    // exit code is 1.
    const bool ok = WriteAll(out / "wave_reader", waves) && WriteAll(out / "wave_inspection", waves) &&
                    WriteAll(out / "sound_play", played) && WriteAll(out / "file_name", NameSeeds()) &&
                    WriteAll(out / "project_load", ProjectSeeds(waves)) && WriteAll(out / "dsound_calls", CallSeeds());
    return ok ? 0 : 1;
}
