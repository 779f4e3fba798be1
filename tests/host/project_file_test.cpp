// The project file: round trips, corrupt files and saves that fail.
#include "platform/host/engine.h"
#include "platform/host/project/block_framing.h"
#include "platform/host/project/channel_saver_loader.h"
#include "platform/host/project/project_file.h"
#include "platform/system/little_endian.h"
#include "tests/support/module_fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// {6A1C2B3D-0000-4000-8000-00000000B10B}
constexpr GUID kBlobTypeGuid = {0x6A1C2B3D, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB1, 0x0B}};

// A channel with an image and a number, saved as two blocks after the base.
struct BlobChannel : Orv_Channel {
    // The type record must be in place before a save, because SaveProject refuses a channel that
    // has none. Its GUID is the one SetUp registers with MakeBlob, which is how a load gets back
    // to this class.
    BlobChannel()
    {
        ChannelType type;
        std::strcpy(type.typeName, "Blob");
        type.typeGuid = kBlobTypeGuid;
        SetChannelTypeRecord(type);
    }
    // The base class writes first, so its "NAME" block comes ahead of the two blocks added here.
    // If failSave is set or the base refuses, the method returns before writing any block of its
    // own.
    bool SaveChannel(OrvFileSaver& saver) override
    {
        if (failSave || !Orv_Channel::SaveChannel(saver)) {
            return false;
        }
        saver.SaveTag("IMAG");
        // The declared size and the bytes that follow differ by shortBy. With a 5000 byte image
        // and shortBy 3 the block declares 5003 bytes and gets 5000, which the save has to reject.
        saver.SaveBlockSize(image.size() + shortBy);
        saver.SaveDataToFile(image.data(), image.size());
        saver.SaveTag("INT4");
        saver.SaveBlockSize(4);
        saver.SaveDataToFile(&number, 4);
        return true;
    }
    // Blocks are looked up by tag after the base has read its own. A tag that is not found leaves
    // the member as it was, so a freshly made channel keeps an empty image and the number 0.
    bool LoadChannel(OrvFileLoader& loader, Orv_ChannelGroup* group) override
    {
        if (!Orv_Channel::LoadChannel(loader, group)) {
            return false;
        }
        char imageTag[] = "IMAG";
        if (loader.GetInfoIfTag(imageTag)) {
            // CopyTagDataToPointer is given no length, so the vector has to be grown to the size
            // of the current block before the copy.
            image.resize(loader.GetSizeDataBlock(false));
            loader.CopyTagDataToPointer(image.data());
        }
        char numberTag[] = "INT4";
        // The size is compared first because the copy would otherwise write a longer block past
        // the four bytes of number. A block of another size is skipped without failing the load.
        if (loader.GetInfoIfTag(numberTag) && loader.GetSizeDataBlock(false) == sizeof number) {
            loader.CopyTagDataToPointer(&number);
        }
        return true;
    }

    std::vector<uint8_t> image;
    int32_t number = 0;
    bool failSave = false;
    unsigned long shortBy = 0; // declares more bytes than it writes
};

// The factory the registry calls for kBlobTypeGuid. It returns a new heap object, so whoever calls
// it has to take ownership.
Orv_Channel* MakeBlob()
{
    return new BlobChannel;
}

// Stream buffer iterators take every byte as it is, without skipping white space, and binary mode
// prevents line end translation. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating matters because the corrupt file cases write to the same path in turn: a short case
// must not keep the tail of a longer one before it.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ProjectFile : public testing::Test {
protected:
    // Each test gets a folder of its own. The checks on FolderEntries compare the whole listing,
    // so a folder shared with another test or run would break them.
    void SetUp() override
    {
#if defined(_WIN32)
        // No mkdtemp: create_directory fails when the name is taken.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        folder = fs::temp_directory_path() / ("project-test-" + std::to_string(stamp));
        ASSERT_TRUE(fs::create_directory(folder));
#else
        std::string pattern = (fs::temp_directory_path() / "project-test-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and
        // pattern names the real folder only after the call has succeeded.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
#endif
        registry.Register(kBlobTypeGuid, &MakeBlob);
    }
    // GoogleTest also runs this after a failed ASSERT in the test body, so the folder goes away in
    // that case too.
    void TearDown() override
    {
        fs::remove_all(folder);
    }

    // Directory iteration has no defined order, so the names are sorted to make them comparable
    // with a fixed list.
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    Orv_Engine engine;
    // Declared after engine, so the scope is built once the engine exists and ends before the
    // engine is destroyed.
    CurrentEngineScope scope{engine};
    fs::path folder;
    ChannelTypeRegistry registry;
};

// Saves two channels, checks the raw header, then loads the file again through the registry and
// compares names, images, numbers and the group.
TEST_F(ProjectFile, RoundTripOfChannelsWithLargeImages)
{
    BlobChannel first;
    first.SetChannelName("First");
    first.image.resize(1 << 20);
    for (size_t i = 0; i < first.image.size(); ++i) {
        // i * 7 alone repeats every 256 bytes, so i >> 9 is added to shift the pattern after each
        // 512. Byte 0 is 0 and byte 512 is 1, which lets a chunk that lands in the wrong place
        // show up in the comparison.
        first.image[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    }
    first.number = -5;
    // This channel keeps its empty image, so the file also holds an "IMAG" block that declares
    // zero bytes.
    BlobChannel second;
    second.SetChannelName("Second");
    const fs::path path = folder / "scene.orv";
    std::string error;
    ASSERT_TRUE(SaveProject(path.string().c_str(), {&first, &second}, &error)) << error;
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"scene.orv"})) << "no temporary file is left";

    const std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), kProjectHeaderBytes);
    // The 16 byte header is checked field by field: eight bytes of magic, the version at offset 8
    // and the channel count at offset 12, both little-endian.
    EXPECT_EQ(std::memcmp(bytes.data(), kProjectMagic, 8), 0);
    EXPECT_EQ(GetLE32(&bytes[8]), kProjectVersion);
    EXPECT_EQ(GetLE32(&bytes[12]), 2u);

    LoadedProject project;
    ASSERT_TRUE(LoadProject(path.string().c_str(), registry, project, &error)) << error;
    ASSERT_EQ(project.channels.size(), 2u);
    // The static casts hold because the registry built both channels with MakeBlob. The order of
    // the loaded channels is that of the list given to SaveProject.
    auto* loadedFirst = static_cast<BlobChannel*>(project.channels[0]);
    auto* loadedSecond = static_cast<BlobChannel*>(project.channels[1]);
    EXPECT_STREQ(loadedFirst->GetChannelName(), "First");
    EXPECT_EQ(loadedFirst->image, first.image);
    EXPECT_EQ(loadedFirst->number, -5);
    EXPECT_STREQ(loadedSecond->GetChannelName(), "Second");
    EXPECT_TRUE(loadedSecond->image.empty());
    ASSERT_NE(project.group, nullptr);
    // The group path is the folder that holds the project file, without the file name.
    EXPECT_EQ(std::string(project.group->GetGroupPath()), folder.string());
    EXPECT_EQ(loadedFirst->GetChannelGroup(), project.group.get());
}

// The same round trip with a channel type that comes from the loaded module instead of a factory
// in this program.
TEST_F(ProjectFile, SoundFileChannelsComeBackThroughTheModule)
{
    ModuleHost host;
    ASSERT_TRUE(host.LoadModule()) << host.module.Error();
    // RegisterModule must come before LoadProject, since a type GUID the registry does not know
    // makes the load fail.
    ASSERT_TRUE(registry.RegisterModule(host.module));
    EXPECT_NE(registry.Find(SoundFileTypeGuid), nullptr);
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    ASSERT_NE(channel, nullptr);
    channel->SetChannelName("Rain");

    const fs::path path = folder / "module.orv";
    std::string error;
    ASSERT_TRUE(SaveProject(path.string().c_str(), {channel}, &error)) << error;
    // Declared after host, so the loaded project is destroyed before the host whose module
    // supplied its channel type.
    LoadedProject project;
    ASSERT_TRUE(LoadProject(path.string().c_str(), registry, project, &error)) << error;
    ASSERT_EQ(project.channels.size(), 1u);
    Orv_Channel* loaded = project.channels[0];
    EXPECT_EQ(loaded->GetChannelType().typeGuid, SoundFileTypeGuid);
    EXPECT_STREQ(loaded->GetChannelName(), "Rain");
    EXPECT_EQ(loaded->GetChannelGroup(), project.group.get());
}

// One valid file is damaged in a different way for each case. Every load must fail, leave no
// channels behind and name the file, the offset and the fault in its message.
TEST_F(ProjectFile, CorruptFilesGiveAMessageWithTheFileAndOffset)
{
    BlobChannel channel;
    channel.SetChannelName("Blob");
    channel.image.assign(100, 0xAB);
    const fs::path good = folder / "good.orv";
    std::string error;
    ASSERT_TRUE(SaveProject(good.string().c_str(), {&channel}, &error)) << error;
    const std::vector<uint8_t> valid = ReadBytes(good);
    // Layout: header 16, channel header 20 (section count at 32), then
    // "NAME" (8 + 4) at 36, "IMAG" (8 + 100) at 48, "INT4" (8 + 4) at 156.
    ASSERT_EQ(valid.size(), 168u);
    // The patches below use absolute offsets, so a change of layout should stop the test here
    // instead of damaging some other field. The sizes add up as 16 + 20 + 12 + 108 + 12 = 168.
    ASSERT_EQ(std::memcmp(&valid[48], "IMAG", 4), 0);

    // Works on a copy of the valid file, so damage does not carry over from case to case. The
    // value is stored little-endian, as the format has it.
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = valid;
        PutLE32(&bytes[at], value);
        return bytes;
    };
    // Keeps the first size bytes. Cutting at 100 leaves 64 after the section start at 36, and
    // cutting at 30 leaves 14 after the file header, fewer than the 20 a channel header needs.
    auto cut = [&](size_t size) { return std::vector<uint8_t>(valid.begin(), valid.begin() + size); };
    std::vector<uint8_t> trailing = valid;
    trailing.push_back(0);
    std::vector<uint8_t> badMagic = valid;
    badMagic[0] = 'X';
    std::vector<uint8_t> unknownType = valid;
    // Offset 16 is the first byte of the channel header, where the type GUID starts. Flipping it
    // gives a GUID that no factory is registered for.
    unknownType[16] ^= 0xFF;
    std::vector<uint8_t> zeroInName = valid;
    // Offset 44 is the first byte of the name, just after the tag and size of "NAME" at 36. The
    // block framing stays valid, so it is the channel itself that refuses the data.
    zeroInName[44] = 0;

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* offset;
        const char* says;
    };
    // The "IMAG" data starts at 56 and its section ends at 168, which leaves 112 bytes for a
    // declared 200. A section of 124 bytes ends at 160, four bytes into the "INT4" header, and one
    // of 130 ends at 166, two bytes into its data. The section size 0xFFFFFFF0 is close to the
    // 32-bit limit: added to 36 in 32 bits it would wrap round to 20 and look small.
    const Case cases[] = {
        {"empty file", {}, "offset 0", "too short"},
        {"short header", cut(10), "offset 0", "too short"},
        {"wrong magic", badMagic, "offset 0", "not a project file"},
        {"unknown version", patched(8, 2), "offset 8", "version 2"},
        {"channel count past the end", patched(12, 1000), "offset 12", "1000 channels"},
        {"truncated in the image", cut(100), "offset 32", "only 64 are left"},
        {"truncated channel header", cut(30), "offset 12", "1 channels"},
        {"oversized section", patched(32, 0xFFFFFFF0u), "offset 32", "declares 4294967280 bytes"},
        {"block count past its section", patched(52, 200), "offset 48", "declares 200 bytes but only 112"},
        {"oversized block", patched(52, 0x7FFFFFFF), "offset 48", "\"IMAG\" declares 2147483647"},
        {"block header cut by the section", patched(32, 124), "offset 156", "block header cut short"},
        {"block cut by the section", patched(32, 130), "offset 156", "\"INT4\" declares 4 bytes but only 2"},
        {"bytes after the last channel", trailing, "offset 168", "1 bytes after the last channel"},
        {"unknown channel type", unknownType, "offset 16", "unknown channel type"},
        {"broken base data", zeroInName, "offset 36", "refused its data"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const fs::path path = folder / "broken.orv";
        WriteBytes(path, test.bytes);
        LoadedProject project;
        // Cleared so that the message of the case before cannot satisfy the searches below.
        error.clear();
        EXPECT_FALSE(LoadProject(path.string().c_str(), registry, project, &error));
        // This also covers faults found late, such as the extra byte that follows a complete
        // channel.
        EXPECT_TRUE(project.channels.empty());
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
        EXPECT_NE(error.find(test.offset), std::string::npos) << error;
        EXPECT_NE(error.find(test.says), std::string::npos) << error;
    }

    LoadedProject project;
    EXPECT_FALSE(LoadProject((folder / "missing.orv").string().c_str(), registry, project, &error));
    // The error string may still hold the last loop message, but that one names broken.orv, so
    // finding missing.orv proves this call set it.
    EXPECT_NE(error.find("missing.orv"), std::string::npos) << error;
}

// Saves a good file, then tries to overwrite it in ways that fail. The old bytes must survive and
// nothing else may stay in the folder.
TEST_F(ProjectFile, AFailedSaveLeavesThePreviousFileWhole)
{
    BlobChannel channel;
    channel.SetChannelName("Kept");
    channel.image.assign(5000, 0x5A);
    const fs::path path = folder / "keep.orv";
    std::string error;
    ASSERT_TRUE(SaveProject(path.string().c_str(), {&channel}, &error)) << error;
    const std::vector<uint8_t> before = ReadBytes(path);

    struct Case {
        const char* what;
        bool failSave;
        unsigned long shortBy;
        bool untyped;
        const char* says;
    };
    // Each row sets off one cause: SaveChannel returning false, a block declared as 5000 + 3
    // bytes, and a channel whose type record is blank.
    const Case cases[] = {
        {"the channel refuses", true, 0, false, "could not be saved"},
        {"a block gets fewer bytes than declared", false, 3, false, "declares 5003 bytes but got 5000"},
        {"a channel without a type", false, 0, true, "has no channel type"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        BlobChannel changed;
        changed.SetChannelName("Changed");
        changed.image.assign(5000, 0x11);
        changed.failSave = test.failSave;
        changed.shortBy = test.shortBy;
        if (test.untyped) {
            // Replaces the record set by the BlobChannel constructor with a default one, which
            // SaveProject treats as having no type.
            changed.SetChannelTypeRecord(ChannelType());
        }
        error.clear();
        // The faulty channel stands behind a valid one, so a good first channel must not be enough
        // for the file to be replaced.
        EXPECT_FALSE(SaveProject(path.string().c_str(), {&channel, &changed}, &error));
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
        EXPECT_NE(error.find(test.says), std::string::npos) << error;
        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"keep.orv"})) << "the temporary file is removed";
    }

    // The parent folder does not exist and is not created by the save, so the call fails and the
    // message carries the path.
    EXPECT_FALSE(SaveProject((folder / "no-such-folder" / "x.orv").string().c_str(), {&channel}, &error));
    EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;
}

// Channels must write tag, size and data in that order, and the data may arrive in pieces as long
// as they add up to the declared size.
TEST(BlockFraming, TheWriterHoldsChannelsToTagSizeData)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*steps)(OrvFileSaver&);
        const char* says; // null: accepted
    };
    const Case cases[] = {
        {"one block in two pieces",
         [](OrvFileSaver& s) {
             s.SaveTag("ABCD");
             s.SaveBlockSize(4);
             s.SaveDataToFile("ab", 2);
             s.SaveDataToFile("cd", 2);
         },
         nullptr},
        {"a tag of three characters", [](OrvFileSaver& s) { s.SaveTag("ABC"); }, "exactly 4 characters"},
        {"a size without a tag", [](OrvFileSaver& s) { s.SaveBlockSize(4); }, "without a tag"},
        {"data without a size",
         [](OrvFileSaver& s) {
             s.SaveTag("ABCD");
             s.SaveDataToFile("ab", 2);
         },
         "before its tag and size"},
        {"more data than declared",
         [](OrvFileSaver& s) {
             s.SaveTag("ABCD");
             s.SaveBlockSize(1);
             s.SaveDataToFile("ab", 2);
         },
         "more bytes than its declared 1"},
#if !defined(_WIN32)
        // A 32-bit unsigned long (Windows) cannot even name such a size.
        {"a block larger than 4 GiB",
         [](OrvFileSaver& s) {
             s.SaveTag("ABCD");
             s.SaveBlockSize(0x100000000ul);
         },
         "more than a block can hold"},
#endif
        {"a tag with no size before the next",
         [](OrvFileSaver& s) {
             s.SaveTag("ABCD");
             s.SaveTag("EFGH");
         },
         "has a tag but no size"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Each case gets a new writer, so an error or a half written block cannot reach the next
        // one.
        MemoryProjectWriter writer;
        OrvFileSaver saver(&writer);
        test.steps(saver);
        // The steps do not look at any result. A broken rule is reported here, when the writer is
        // asked to finish.
        const bool finished = writer.FinishBlocks();
        if (!test.says) {
            EXPECT_TRUE(finished) << writer.Error();
            continue;
        }
        EXPECT_FALSE(finished);
        EXPECT_NE(writer.Error().find(test.says), std::string::npos) << writer.Error();
    }
}

// Writes two blocks in memory and reads them back by tag, with failed lookups before the first
// successful one.
TEST(BlockFraming, TheLoaderFindsTagsAndCopiesTheCurrentBlock)
{
    MemoryProjectWriter writer;
    OrvFileSaver saver(&writer);
    const int32_t loop = -5;
    saver.SaveTag("LOOP");
    saver.SaveBlockSize(4);
    saver.SaveDataToFile(&loop, 4);
    saver.SaveTag("WIDE");
    saver.SaveBlockSize(8);
    saver.SaveDataToFile("12345678", 8);
    ASSERT_TRUE(writer.FinishBlocks());

    MemoryProjectReader reader(writer.bytes);
    // The index is built before the loader is used, so that tags can be looked up without reading
    // the blocks in sequence.
    ASSERT_TRUE(reader.IndexAll()) << reader.Error();
    OrvFileLoader loader(&reader);
    char loopTag[] = "LOOP";
    char wideTag[] = "WIDE";
    char missingTag[] = "NONE";
    char shortTag[] = "LO";
    EXPECT_FALSE(loader.GetInfoIfTag(missingTag));
    // After a failed lookup there is no current block, and its size reads as 0.
    EXPECT_EQ(loader.GetSizeDataBlock(false), 0u);
    // "LO" is a prefix of "LOOP", but a tag has to match in full.
    EXPECT_FALSE(loader.GetInfoIfTag(shortTag));
    ASSERT_TRUE(loader.GetInfoIfTag(loopTag));
    EXPECT_EQ(loader.GetSizeDataBlock(false), 4u);
    int32_t value = 0;
    EXPECT_TRUE(loader.CopyTagDataToPointer(&value));
    EXPECT_EQ(value, -5);

    // A successful lookup moves the current block, so the size and the copy that follow now refer
    // to "WIDE".
    ASSERT_TRUE(loader.GetInfoIfTag(wideTag));
    EXPECT_EQ(loader.GetSizeDataBlock(false), 8u);
    char wide[8] = {};
    EXPECT_TRUE(loader.CopyTagDataToPointer(wide));
    // The length is passed explicitly because the block holds eight characters and no terminator.
    EXPECT_EQ(std::string(wide, 8), "12345678");
}

} // namespace
