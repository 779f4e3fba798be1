// A channel's blocks in the host's project file: saved by SaveChannel,
// read back by LoadChannel, through real project files in a temporary folder
// and, where a reader must misbehave, through readers of the host layer.
#include "platform/host/host_trace.h"
#include "platform/host/project/block_framing.h"
#include "platform/host/project/channel_saver_loader.h"
#include "platform/host/project/project_file.h"
#include "platform/system/little_endian.h"
#include "tests/channel_data/channel_data_fixture.h"
#include "tests/channel_data/test_environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The loader's message ends in the tag of the skipped block, so a test appends the tag and
// compares the whole text, for example "...was skipped: VOLM".
const std::string kWrongSizeMessage = "SoundFile: A saved setting of the wrong size was skipped: ";
const std::string kNoMemoryMessage = "SoundFile: There is not enough memory for the sound saved in the project";

// Kept in the order of Settings::Blocks(): the tag at an index names the bytes at the same index
// there, so CLIP stands for maxDist and FALL for minDist. Changing one order means changing the
// other.
const char* const kSettingTags[] = {"LOOP", "VOLM", "FREQ", "PANN", "IS3D", "CLIP", "FALL"};

// One block to write or one read back. The tag must have four characters, because SectionOf writes
// it without padding and BlocksOf reads exactly four.
struct Block {
    std::string tag;
    Bytes data;
    std::optional<uint32_t> declared; // a count other than the data's
};

// Least significant byte first whatever the machine: 1 becomes 01 00 00 00.
Bytes LE32(uint32_t value)
{
    Bytes bytes(4);
    PutLE32(bytes.data(), value);
    return bytes;
}

// Copies the bit pattern in the machine's own order, so NaN payloads and the sign of zero survive.
// On a little-endian machine 100.0f gives 00 00 C8 42.
Bytes BytesOf(float value)
{
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// The cast keeps the two's complement bits: -5 becomes 0xFFFFFFFB, stored as FB FF FF FF.
Bytes BytesOf(int32_t value)
{
    return LE32(static_cast<uint32_t>(value));
}

// Takes the first argument by value and hands back the longer copy. The caller's own bytes stay as
// they were unless the result is assigned to them.
Bytes Append(Bytes out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

// Lays the blocks back to back: four tag bytes, a four-byte count, then the data, with no padding.
// A LOOP block with its four data bytes therefore takes 12 bytes.
Bytes SectionOf(const std::vector<Block>& blocks)
{
    Bytes section;
    for (const Block& block : blocks) {
        section.insert(section.end(), block.tag.begin(), block.tag.end());
        // A declared count replaces the true size in the header alone; the data that follows is
        // still written in full. That is how a test builds a block whose header promises more than
        // the file holds.
        section = Append(section, LE32(block.declared.value_or(static_cast<uint32_t>(block.data.size()))));
        section = Append(section, block.data);
    }
    return section;
}

// A project file with one Sound File channel holding these blocks.
Bytes ProjectOf(const std::vector<Block>& blocks)
{
    Bytes file(kProjectMagic, kProjectMagic + sizeof kProjectMagic);
    file = Append(file, LE32(kProjectVersion));
    file = Append(file, LE32(1));
    // The GUID is written field by field: the first three fields little-endian, the last eight
    // bytes as they stand. The result does not depend on the byte order of the machine running the
    // test.
    Bytes guid(16);
    PutLE32(guid.data(), SoundFileTypeGuid.Data1);
    guid[4] = static_cast<uint8_t>(SoundFileTypeGuid.Data2);
    guid[5] = static_cast<uint8_t>(SoundFileTypeGuid.Data2 >> 8);
    guid[6] = static_cast<uint8_t>(SoundFileTypeGuid.Data3);
    guid[7] = static_cast<uint8_t>(SoundFileTypeGuid.Data3 >> 8);
    std::memcpy(guid.data() + 8, SoundFileTypeGuid.Data4, 8);
    file = Append(file, guid);
    const Bytes section = SectionOf(blocks);
    // Taken from the bytes really built, so the section size stays true even when a block inside
    // declares a false count. A test of a bad block count then meets that fault and not a bad
    // section.
    file = Append(file, LE32(static_cast<uint32_t>(section.size())));
    return Append(file, section);
}

// The blocks of the first channel of a project file.
std::vector<Block> BlocksOf(const Bytes& file)
{
    std::vector<Block> blocks;
    // Reads well-formed files with at least one channel: the counts are followed as they stand,
    // without a check against the end of the file.
    size_t at = kProjectHeaderBytes + kProjectChannelHeaderBytes;
    // The section size sits 16 bytes into the channel header, right after the GUID.
    const size_t end = at + GetLE32(&file[kProjectHeaderBytes + 16]);
    // Stops when less than a whole block header is left, so an empty section gives an empty list.
    while (at + kBlockHeaderBytes <= end) {
        Block block;
        block.tag.assign(reinterpret_cast<const char*>(&file[at]), 4);
        const uint32_t count = GetLE32(&file[at + 4]);
        block.data.assign(file.begin() + at + kBlockHeaderBytes, file.begin() + at + kBlockHeaderBytes + count);
        blocks.push_back(block);
        at += kBlockHeaderBytes + count;
    }
    return blocks;
}

std::vector<std::string> TagsOf(const std::vector<Block>& blocks)
{
    std::vector<std::string> tags;
    tags.reserve(blocks.size());
    for (const Block& block : blocks) {
        tags.push_back(block.tag);
    }
    return tags;
}

// The seven saved settings, as their bytes.
struct Settings {
    // The field order matters: Of() and kDefaults fill the struct by position, and Blocks() lists
    // the values in step with kSettingTags.
    int32_t repeat;
    float volume;
    float speed;
    float pan;
    int32_t mode3D;
    float maxDist;
    float minDist;

    // A copy of the values, so it can still be compared after the channel has changed or another
    // one has been loaded.
    static Settings Of(const Kel_DX8_SoundFile2* channel)
    {
        return {channel->repeat, channel->volume,  channel->speed,  channel->pan,
                channel->mode3D, channel->maxDist, channel->minDist};
    }
    std::vector<Bytes> Blocks() const
    {
        return {BytesOf(repeat), BytesOf(volume),  BytesOf(speed),  BytesOf(pan),
                BytesOf(mode3D), BytesOf(maxDist), BytesOf(minDist)};
    }
    // Compares bytes, not numbers. A NaN equals itself here when its bits match, and -0.0f differs
    // from 0.0f; comparing floats with == would give the opposite answer in both cases.
    bool operator==(const Settings& other) const { return Blocks() == other.Blocks(); }
};

// GoogleTest finds this by its name and argument type and uses it in failure messages; without it
// a mismatch would be shown as raw bytes.
void PrintTo(const Settings& settings, std::ostream* out)
{
    *out << "{repeat " << settings.repeat << ", volume " << settings.volume << ", speed " << settings.speed << ", pan "
         << settings.pan << ", mode3D " << settings.mode3D << ", maxDist " << settings.maxDist << ", minDist "
         << settings.minDist << "}";
}

// The zero stands between two letters, so the name cannot pass for one that merely ends in a
// terminator.
const Bytes kBrokenName = {'S', 0, 'F'};

const Settings kDefaults = {0, 100.0f, 100.0f, 50.0f, 0, 100.0f, 1.0f};

// Binary mode keeps Windows from widening newline bytes, and truncation keeps the tail of a longer
// earlier file from surviving. The stream closes on return, so a Load that follows sees all the
// bytes.
void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Save, Load and LoadBytes share one file at `path`: Save and LoadBytes overwrite it, and Load
// reads whatever was put there last.
class SavedData : public SoundChannelFixture {
protected:
    void SetUp() override
    {
        SoundChannelFixture::SetUp();
        // LoadProject is handed this registry to find channel types, so the module has to be
        // registered before any test loads a file.
        ASSERT_TRUE(registry.RegisterModule(host.module));
        path = TempFolder::Join(folder.Path(), "project.orv");
    }

    // Saves one channel into the project file and answers the file's bytes.
    Bytes Save(Kel_DX8_SoundFile2* channel)
    {
        // This local hides the member of the same name, so saving leaves the message of the last
        // Load untouched.
        std::string error;
        EXPECT_TRUE(SaveProject(path.c_str(), {channel}, &error)) << error;
        return ReadWholeFile(path);
    }

    // Loads the project file; the one channel it holds, or null with `error` set.
    Kel_DX8_SoundFile2* Load()
    {
        // Replaces the project of the previous Load and destroys it, so a channel pointer from an
        // earlier Load must not be used after this.
        loaded = std::make_unique<LoadedProject>();
        error.clear();
        if (!LoadProject(path.c_str(), registry, *loaded, &error) || loaded->channels.size() != 1) {
            return nullptr;
        }
        return static_cast<Kel_DX8_SoundFile2*>(loaded->channels[0]);
    }

    Kel_DX8_SoundFile2* LoadBytes(const Bytes& file)
    {
        WriteFile(path, file);
        return Load();
    }

    // Describes the newest buffer, so call it once a sound is known to exist; back() needs at
    // least one description.
    DWORD LastBufferFlags() const { return device.descriptions.back().dwFlags; }

    // Members are destroyed in reverse order, so the loaded project goes before the registry and
    // the temporary folder.
    TempFolder folder;
    std::string path;
    ChannelTypeRegistry registry;
    std::string error;
    // Destroyed before the host closes the module that made its channels.
    std::unique_ptr<LoadedProject> loaded;
};

// The channel asks for its tags in the order it writes them, whatever order
// the blocks stand in.
TEST_F(SavedData, TagsAreAskedForInTheOrderTheyAreWritten)
{
    // Each value differs from its default, so a setting that was not read would show in the final
    // comparison.
    const Settings stored = {1, 40.0f, 80.0f, 30.0f, 1, 50.0f, 2.0f};
    std::vector<Block> blocks;
    // Walks from index 6 down to 0, so FALL stands first and LOOP last. The test comes before the
    // decrement, which keeps the unsigned index in range inside the loop.
    for (size_t index = std::size(kSettingTags); index-- > 0;) {
        blocks.push_back({kSettingTags[index], stored.Blocks()[index], {}});
    }
    // Last in the file, though the channel asks for it before the settings.
    blocks.push_back({"SNDF", MonoImage(), {}});
    // Has to exist before the load, whose calls it records.
    HostCallTrace trace;
    Kel_DX8_SoundFile2* channel = LoadBytes(ProjectOf(blocks));
    ASSERT_NE(channel, nullptr) << error;
    std::vector<std::string> asked;
    for (const HostCall& call : trace.calls) {
        if (call.name == "GetInfoIfTag") {
            asked.push_back(call.text);
        }
    }
    // The base data's own tag first.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"NAME", "SNDF", "LOOP", "VOLM", "FREQ", "PANN", "IS3D", "CLIP", "FALL"}));
    EXPECT_EQ(Settings::Of(channel), stored);
}

TEST_F(SavedData, FreshChannelSavesItsSevenDefaultsAndLoadsThemUnchanged)
{
    const Bytes file = Save(host.CreateChannel());
    const std::vector<Block> blocks = BlocksOf(file);
    // With no image there is no SNDF block, so the settings start right after NAME; that is why
    // the loop below adds 1 to the index.
    ASSERT_EQ(TagsOf(blocks),
              (std::vector<std::string>{"NAME", "LOOP", "VOLM", "FREQ", "PANN", "IS3D", "CLIP", "FALL"}));
    const std::vector<Bytes> expected = kDefaults.Blocks();
    for (size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(blocks[index + 1].data, expected[index]) << blocks[index + 1].tag;
    }

    // Counted after saving, so the comparison below covers loading alone: a project without an
    // image must not create a buffer.
    const size_t buffersBefore = device.BufferCount();
    host.ClearMessages();
    Kel_DX8_SoundFile2* channel = Load();
    ASSERT_NE(channel, nullptr) << error;
    EXPECT_EQ(Settings::Of(channel), kDefaults);
    EXPECT_EQ(channel->soundData, nullptr);
    EXPECT_EQ(channel->sound, nullptr);
    EXPECT_EQ(device.BufferCount(), buffersBefore);
    EXPECT_TRUE(host.DebugMessages().empty());
    EXPECT_TRUE(host.SecondaryMessages().empty());
}

TEST_F(SavedData, Mono3DChannelComesBackWholeWithA3DSoundThatIsNotPlaying)
{
    const Bytes image = MonoImage(1500, 11);
    Kel_DX8_SoundFile2* saved = host.CreateChannel();
    saved->SetRepeat(-1);
    saved->SetVolume(37.5f);
    saved->SetSpeed(80.25f);
    saved->SetPan(12.125f);
    saved->SetMaxDist(7.75f);
    saved->SetMinDist(2.5f);
    saved->Set3D(1);
    saved->SetSoundBuffer(static_cast<int>(image.size()), const_cast<uint8_t*>(image.data()));
    ASSERT_NE(saved->sound, nullptr);
    saved->Play();
    // Read from the channel instead of repeating the arguments above, so the comparison holds
    // whatever the setters make of them.
    const Settings settings = Settings::Of(saved);

    const std::vector<Block> blocks = BlocksOf(Save(saved));
    ASSERT_EQ(TagsOf(blocks),
              (std::vector<std::string>{"NAME", "SNDF", "LOOP", "VOLM", "FREQ", "PANN", "IS3D", "CLIP", "FALL"}));
    EXPECT_EQ(blocks[1].data, image);

    host.ClearMessages();
    Kel_DX8_SoundFile2* channel = Load();
    ASSERT_NE(channel, nullptr) << error;
    EXPECT_EQ(ImageOf(channel), image);
    EXPECT_EQ(Settings::Of(channel), settings);
    ASSERT_NE(channel->sound, nullptr);
    // Loading created the newest buffer, so these flags belong to the loaded channel and not to
    // the saved one.
    EXPECT_NE(LastBufferFlags() & DSBCAPS_CTRL3D, 0u);
    EXPECT_NE(world.LastBuffer().buffer3D, nullptr);
    // The saved channel was playing, but none of its blocks carries that state. Both the device's
    // buffer and the channel's own flag must say it is stopped.
    EXPECT_FALSE(world.LastBuffer().playing);
    EXPECT_FALSE(channel->playing);
    EXPECT_TRUE(host.DebugMessages().empty());
}

TEST_F(SavedData, SettingsAreStoredBitForBit)
{
    const float quietNaN = std::numeric_limits<float>::quiet_NaN();
    const float denormal = std::numeric_limits<float>::denorm_min();
    Kel_DX8_SoundFile2* saved = host.CreateChannel();
    // Written as loading writes them: directly, with no setter in between.
    saved->repeat = INT32_MIN;
    // Equal to 0.0f as a number; only the sign bit tells them apart, so the comparison of bytes is
    // what would catch its loss.
    saved->volume = -0.0f;
    saved->speed = quietNaN;
    saved->pan = denormal;
    saved->mode3D = -7;
    saved->maxDist = std::numeric_limits<float>::infinity();
    saved->minDist = -1e30f;
    const Settings settings = Settings::Of(saved);

    const std::vector<Block> blocks = BlocksOf(Save(saved));
    // NAME and the seven settings, with no image block.
    ASSERT_EQ(blocks.size(), 8u);
    const std::vector<Bytes> expected = settings.Blocks();
    for (size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(blocks[index + 1].data, expected[index]) << blocks[index + 1].tag;
    }
    Kel_DX8_SoundFile2* channel = Load();
    ASSERT_NE(channel, nullptr) << error;
    EXPECT_EQ(Settings::Of(channel), settings);
}

TEST_F(SavedData, ProjectWithOnlyTheImageGivesDefaultsAndA2DSound)
{
    const Bytes image = MonoImage(700, 5);
    // Neither NAME nor any setting is present: a missing block must leave the default in place and
    // not fail the load.
    Kel_DX8_SoundFile2* channel = LoadBytes(ProjectOf({{"SNDF", image, {}}}));
    ASSERT_NE(channel, nullptr) << error;
    EXPECT_EQ(ImageOf(channel), image);
    EXPECT_EQ(Settings::Of(channel), kDefaults);
    ASSERT_NE(channel->sound, nullptr);
    EXPECT_EQ(LastBufferFlags() & DSBCAPS_CTRL3D, 0u);
    EXPECT_EQ(channel->GetFileName()[0], '\0');
}

TEST_F(SavedData, LoopBelowTheSetterBoundIsTakenAsItIs)
{
    Kel_DX8_SoundFile2* channel = LoadBytes(ProjectOf({{"SNDF", MonoImage(), {}}, {"LOOP", BytesOf(-5), {}}}));
    ASSERT_NE(channel, nullptr) << error;
    EXPECT_EQ(channel->GetRepeat(), -5);
    device.ClearLog();
    channel->Play();
    // The last argument is the flags, and 1 is DSBPLAY_LOOPING: the -5 plays as a loop.
    EXPECT_EQ(device.Calls({"Play"}).back(), world.LastBuffer().name + ".Play(0,0,1)");
}

TEST_F(SavedData, EmptyImageBlockLeavesNoImageAndIsNotSavedAgain)
{
    host.ClearMessages();
    // VOLM follows the empty image to show that loading carries on past it.
    Kel_DX8_SoundFile2* channel = LoadBytes(ProjectOf({{"SNDF", {}, {}}, {"VOLM", BytesOf(20.0f), {}}}));
    ASSERT_NE(channel, nullptr) << error;
    EXPECT_EQ(channel->soundDataSize, 0u);
    EXPECT_EQ(channel->soundData, nullptr);
    EXPECT_EQ(channel->sound, nullptr);
    EXPECT_EQ(channel->volume, 20.0f);
    EXPECT_TRUE(host.DebugMessages().empty());
    EXPECT_TRUE(host.SecondaryMessages().empty());

    // Saving leaves out the SNDF block when there is no image, so the empty block does not survive
    // a second trip.
    const std::vector<std::string> tags = TagsOf(BlocksOf(Save(channel)));
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "SNDF"), 0);
}

TEST_F(SavedData, FileNameIsNotSaved)
{
    Kel_DX8_SoundFile2* saved = host.CreateChannel();
    const std::string name = "a-very-recognisable-name.wav";
    saved->SetFileName(const_cast<char*>(name.c_str()));
    const Bytes file = Save(saved);
    // Searches the raw bytes of the whole file, so the name would be found in any block;
    // std::search answers the end when there is no match.
    EXPECT_EQ(std::search(file.begin(), file.end(), name.begin(), name.end()), file.end());
    Kel_DX8_SoundFile2* channel = Load();
    ASSERT_NE(channel, nullptr) << error;
    EXPECT_STREQ(channel->GetFileName(), "");
}

TEST_F(SavedData, FailingBaseLoadLeavesTheChannelAsItWas)
{
    const Bytes image = MonoImage(500, 9);
    Kel_DX8_SoundFile2* channel = world.ChannelWith(image);
    channel->SetVolume(33.0f);
    channel->Play();
    // The pointers are kept as well as the contents, so a sound or image rebuilt with equal data
    // would still be noticed.
    CSound* const sound = channel->sound;
    unsigned char* const data = channel->soundData;
    const Settings settings = Settings::Of(channel);
    // Cleared after Play, so the log checked below holds just what LoadChannel causes.
    device.ClearLog();
    host.ClearMessages();

    // A name with a zero byte inside is refused by the host's base data.
    MemoryProjectReader reader(SectionOf({{"NAME", kBrokenName, {}},
                                          {"SNDF", MonoImage(50, 1), {}},
                                          {"LOOP", BytesOf(9), {}},
                                          {"VOLM", BytesOf(1.0f), {}}}));
    // The framing of the blocks is valid, so the refusal below comes from the name and not from
    // the reader.
    ASSERT_TRUE(reader.IndexAll()) << reader.Error();
    OrvFileLoader loader(&reader);
    Orv_FolderGroup group(folder.Path().c_str());
    // NAME is read first. Had loading gone on, the blocks behind it would have changed the image,
    // set repeat to 9 and volume to 1.
    EXPECT_FALSE(channel->LoadChannel(loader, &group));

    EXPECT_EQ(channel->sound, sound);
    EXPECT_EQ(channel->soundData, data);
    EXPECT_EQ(ImageOf(channel), image);
    EXPECT_EQ(Settings::Of(channel), settings);
    EXPECT_TRUE(channel->playing);
    EXPECT_TRUE(device.Buffer(0).playing);
    EXPECT_EQ(device.CallsWithoutReferences(), std::vector<std::string>{});
    EXPECT_TRUE(host.DebugMessages().empty());

    // Through the project file the host names the channel that refused.
    Kel_DX8_SoundFile2* none = LoadBytes(ProjectOf({{"NAME", kBrokenName, {}}, {"LOOP", BytesOf(9), {}}}));
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(error.find("refused its data"), std::string::npos) << error;
}

TEST_F(SavedData, SettingBlockOfAnotherSizeIsSkipped)
{
    for (const char* tag : kSettingTags) {
        // The right size is 4. These cover an empty block, one byte less, one more, double, and
        // one far too long; with seven tags that makes 35 loads.
        for (size_t size : {size_t{0}, size_t{3}, size_t{5}, size_t{8}, size_t{64}}) {
            SCOPED_TRACE(std::string(tag) + " of " + std::to_string(size) + " bytes");
            host.ClearMessages();
            // The bad block sits between good ones so a spill would show.
            std::vector<Block> blocks;
            for (size_t index = 0; index < std::size(kSettingTags); ++index) {
                const bool bad = std::strcmp(kSettingTags[index], tag) == 0;
                // Four bytes of 0x7F read as a float of about 3.4e38, or as the integer
                // 0x7F7F7F7F, so bytes taken from the bad block cannot pass for a default.
                blocks.push_back({kSettingTags[index], bad ? Bytes(size, 0x7F) : kDefaults.Blocks()[index], {}});
            }
            Kel_DX8_SoundFile2* channel = LoadBytes(ProjectOf(blocks));
            ASSERT_NE(channel, nullptr) << error;
            EXPECT_EQ(Settings::Of(channel), kDefaults);
            // Exactly one message: the six good blocks must not be reported.
            EXPECT_EQ(host.DebugMessages(), std::vector<std::string>{kWrongSizeMessage + tag});
        }
    }
}

TEST_F(SavedData, CorruptProjectFilesAreRefusedWithTheFileAndOffset)
{
    const Bytes good = ProjectOf({{"NAME", {'S', 'F'}, {}}, {"SNDF", MonoImage(200), {}}, {"LOOP", BytesOf(1), {}}});
    // `name` labels the failing row, and `saying` is a piece of the error text expected for it.
    struct Row {
        const char* name;
        Bytes file;
        const char* saying;
    };
    // Takes off the 12 bytes of the LOOP block and 18 more before it, while the section size still
    // promises them.
    Bytes truncated(good.begin(), good.end() - 30);
    Bytes blockPastTheEnd = ProjectOf({{"NAME", {'S', 'F'}, {}}, {"SNDF", MonoImage(200), 0x7FFFFFF0u}});
    Bytes sectionPastTheEnd = good;
    // Changes the section size alone; everything else stays as in the good file.
    PutLE32(&sectionPastTheEnd[kProjectHeaderBytes + 16], 0xFFFFFF00u);
    Bytes headerCut(good.begin(), good.begin() + kProjectHeaderBytes + kProjectChannelHeaderBytes + 6);
    // The section now claims exactly the 6 bytes that are there, too few for a block header. Left
    // at its old value, the size would run past the end of the file, which is a different error.
    PutLE32(&headerCut[kProjectHeaderBytes + 16], 6);
    const Row rows[] = {
        {"truncated", truncated, "offset"},
        {"block count past the end", blockPastTheEnd, "are left"},
        {"section count past the end", sectionPastTheEnd, "are left"},
        {"block header cut short", headerCut, "cut short"},
        {"no project at all", Bytes{'R', 'I', 'F', 'F'}, "offset 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LoadBytes(row.file), nullptr);
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(row.saying), std::string::npos) << error;
        // Load keeps its project object even when it fails, so this can check that no half-loaded
        // channel was left in it.
        EXPECT_TRUE(loaded->channels.empty());
    }
}

// A reader whose only block is an image of almost 4 GiB that it cannot deliver.
struct HugeImageReader : ProjectReader {
    // 16 bytes short of 4 GiB, so it still fits the 32-bit count of a block header.
    static constexpr uint32_t kImageBytes = 0xFFFFFFF0u;

    HugeImageReader()
    {
        std::memcpy(header, "SNDF", 4);
        PutLE32(header + 4, kImageBytes);
    }

protected:
    // Serves the block header and nothing else. Reading 8 bytes at offset 0 succeeds; any read
    // that reaches into the image, such as 1 byte at offset 8, fails and copies nothing.
    bool ReadAt(uint64_t offset, void* destination, size_t count) override
    {
        if (offset + count > sizeof header) {
            return false;
        }
        std::memcpy(destination, header + offset, count);
        return true;
    }

private:
    uint8_t header[kBlockHeaderBytes];
};

TEST_F(SavedData, ImageBlockThatCannotBeHeldLeavesNoImageAndNoSound)
{
    // Starts with an image that is playing, so the test also shows that the old image and sound do
    // not outlive the failed load.
    Kel_DX8_SoundFile2* channel = world.ChannelWith(MonoImage());
    ASSERT_NE(channel->sound, nullptr);
    channel->Play();
    HugeImageReader reader;
    // Indexing succeeds because the section length agrees with the block's count and the header
    // can be read. The trouble starts when the image itself is fetched.
    ASSERT_TRUE(reader.Index(0, kBlockHeaderBytes + uint64_t{HugeImageReader::kImageBytes})) << reader.Error();
    OrvFileLoader loader(&reader);
    host.ClearMessages();

    bool loadedChannel = false;
    // Without the sanitizer the allocation itself fails; with it, the
    // allocation succeeds untouched and the copy fails.
    // Windows has no address space limit to set: there too the copy fails.
#if defined(_WIN32)
    const bool limitMemory = false;
#else
    const bool limitMemory = !BuiltWithAddressSanitizer();
#endif
    {
        // Held in an inner scope so the limit is lifted before the checks and before the new image
        // is built.
        std::optional<AddressSpaceLimit> limit;
        if (limitMemory) {
            // 1 GiB, well below the almost 4 GiB the image asks for.
            limit.emplace(uint64_t{1} << 30);
            ASSERT_TRUE(limit->Active());
        }
        loadedChannel = channel->LoadChannel(loader, nullptr);
    }
    // An image that cannot be held does not fail the load, unlike a refused name: the channel
    // stays usable, just without a sound.
    EXPECT_TRUE(loadedChannel);
    EXPECT_EQ(channel->soundData, nullptr);
    EXPECT_EQ(channel->soundDataSize, 0u);
    EXPECT_EQ(channel->sound, nullptr);
    // The text is checked only where the allocation is made to fail; where the copy fails instead,
    // no message is compared.
    if (limitMemory) {
        EXPECT_EQ(host.DebugMessages(), std::vector<std::string>{kNoMemoryMessage});
    }
    // The channel goes on: a new image builds a sound again.
    const Bytes image = MonoImage(100);
    channel->SetSoundBuffer(static_cast<int>(image.size()), const_cast<uint8_t*>(image.data()));
    EXPECT_NE(channel->sound, nullptr);
    host.DestroyChannel(channel);
}

} // namespace
