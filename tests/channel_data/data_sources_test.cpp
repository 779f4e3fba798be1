// Where a channel's WAVE image comes from: a named file found through the
// group's folder, or the caller's memory. Files are real, in a temporary folder.
#include "platform/host/channels/file_paths.h"
#include "tests/channel_data/channel_data_fixture.h"
#include "tests/channel_data/test_environment.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// The messages are compared as whole texts. Those ending in a colon and a space are followed by
// the name or path concerned, which the tests append.
const std::string kNotFoundMessage = "SoundFile: Loading of the sound file failed (file not found?): ";
const std::string kEmptyFileMessage = "SoundFile: There was an unexpected error loading the sound file";
const std::string kNameTooLongMessage = "SoundFile: The sound file name is too long (259 characters at most): ";
const std::string kPathTooLongMessage = "SoundFile: The path of the sound file is too long (299 characters at most): ";
const std::string kFileTooLargeMessage = "SoundFile: The sound file is too large to be loaded: ";
const std::string kNoSoundManagerMessage = "Soundfile: could not init soundfile, soundmanager does not exist";
const std::string kFolderNotRestoredMessage =
    "SoundFile: The current folder could not be restored after opening the sound file; it is now: ";

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15. As 7 is odd the values repeat only
// after 256 bytes, and two different seeds differ at every position, so shifted or foreign content
// shows.
Bytes Pattern(size_t count, uint8_t seed)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return bytes;
}

// A file of the given size whose bytes are never stored (a hole).
std::string WriteSparseFile(const TempFolder& folder, const std::string& name, uintmax_t size)
{
    const std::string path = folder.Write(name, {});
    std::filesystem::resize_file(path, size);
    return path;
}

// A channel on a host without a sound manager, so an image can be loaded but no sound is built
// from it. The project's folder and the current folder are two different temporary folders: a name
// resolved against the wrong one misses its file or finds other bytes, and a folder left changed
// after a load is noticed.
class DataSources : public ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        channel = host.CreateChannel();
        ASSERT_NE(channel, nullptr);
    }

    // Loads fileName as the channel's group folder sees it, from another current folder.
    bool LoadFromGroup(const std::string& name)
    {
        // LoadBufferWithFilename works on the group and name set before it, so both must be in
        // place. It fetches the image and leaves building a sound to Load.
        channel->SetChannelGroup(&group);
        channel->SetFileName(const_cast<char*>(name.c_str()));
        return channel->LoadBufferWithFilename();
    }

    // The order of these members matters. The group is built from groupFolder's path, and current,
    // declared after elsewhere, is destroyed before it, so the current folder's scope ends while
    // that folder's object still exists.
    TempFolder groupFolder;
    TempFolder elsewhere;
    Orv_FolderGroup group{groupFolder.Path().c_str()};
    CurrentFolderScope current{elsewhere.Path()};
    Kel_DX8_SoundFile2* channel = nullptr;
};

TEST_F(DataSources, FileNameIsStoredWholeOrRefusedWhole)
{
    const std::string kept = "kept.wav";
    channel->SetFileName(const_cast<char*>(kept.c_str()));
    // Taken once here, so that the rows below can show the address stays the same from name to
    // name.
    char* const stored = channel->GetFileName();
    EXPECT_EQ(stored, channel->fileName);

    struct Case {
        size_t length;
        bool accepted;
    };
    // The limit lies between 259 and 260 characters: 259 and the terminator make 260 bytes. The
    // empty name is accepted too, without a message.
    for (const Case& row : {Case{0, true}, Case{1, true}, Case{259, true}, Case{260, false}, Case{4000, false}}) {
        SCOPED_TRACE("length " + std::to_string(row.length));
        // Each row starts from a known good name. Otherwise an empty name after a refusal could be
        // left over from the row before.
        channel->SetFileName(const_cast<char*>(kept.c_str()));
        host.ClearMessages();
        const std::string name(row.length, 'n');
        channel->SetFileName(const_cast<char*>(name.c_str()));
        // Always the member itself, showing the latest name.
        EXPECT_EQ(channel->GetFileName(), stored);
        if (row.accepted) {
            EXPECT_EQ(std::string(channel->GetFileName()), name);
            EXPECT_TRUE(host.DebugMessages().empty());
        } else {
            // The name before is dropped too: it is no longer the caller's.
            EXPECT_EQ(std::string(channel->GetFileName()), "");
            EXPECT_EQ(host.DebugMessages(), std::vector<std::string>{kNameTooLongMessage + name});
        }
    }
    // Naming a file does not load it, whether the name was taken or refused.
    EXPECT_EQ(channel->soundData, nullptr);
}

TEST_F(DataSources, RefusedNameNeverLoadsTheFileNamedBefore)
{
    groupFolder.Write("old.wav", Pattern(48, 1));
    channel->SetChannelGroup(&group);
    channel->SetFileName(const_cast<char*>("old.wav"));
    const std::string tooLong(300, 'x');
    // At 300 characters this is over the limit of 259, so the refusal leaves the channel with an
    // empty name. The file of the earlier name still exists, and a load that succeeded would mean
    // the old name had survived.
    channel->SetFileName(const_cast<char*>(tooLong.c_str()));
    host.ClearMessages();

    EXPECT_FALSE(channel->LoadBufferWithFilename());
    EXPECT_EQ(channel->soundData, nullptr);
    ASSERT_EQ(host.DebugMessages().size(), 1u);
    // rfind with position 0 matches at the start only, so this tests for a prefix. What follows
    // the prefix is left open, except that it must not mention the old file.
    EXPECT_EQ(host.DebugMessages()[0].rfind(kNotFoundMessage, 0), 0u) << host.DebugMessages()[0];
    EXPECT_EQ(host.DebugMessages()[0].find("old.wav"), std::string::npos);
}

// The name given may be the channel's own, or a part of it.
TEST_F(DataSources, FileNameFromTheChannelItselfIsCopiedWhole)
{
    channel->SetFileName(const_cast<char*>("folder/sound.wav"));
    channel->SetFileName(channel->GetFileName());
    EXPECT_STREQ(channel->GetFileName(), "folder/sound.wav");
    // Skips the 7 characters of "folder/", so source and destination overlap inside the same
    // array. The text must move down by 7 without losing its end or its terminator.
    channel->SetFileName(channel->GetFileName() + 7);
    EXPECT_STREQ(channel->GetFileName(), "sound.wav");
    EXPECT_TRUE(host.DebugMessages().empty());
}

TEST_F(DataSources, MissingFileReportsTheResolvedPathAndKeepsTheFolder)
{
    const Bytes old = Pattern(32, 3);
    // Gives the channel an image first, so that the null soundData below proves the failed load
    // dropped it and did not merely find nothing there.
    channel->SetSoundBuffer(static_cast<int>(old.size()), const_cast<uint8_t*>(old.data()));
    ASSERT_NE(channel->soundData, nullptr);
    host.ClearMessages();

    EXPECT_FALSE(LoadFromGroup("missing.wav"));
    EXPECT_EQ(host.DebugMessages(), std::vector<std::string>{kNotFoundMessage + groupFolder.Path() + "/missing.wav"});
    // The failure path has to return to the starting folder as well, not just the successful one.
    EXPECT_EQ(CurrentFolder(), elsewhere.Path());
    EXPECT_EQ(channel->soundData, nullptr);
    EXPECT_EQ(channel->sound, nullptr);
    EXPECT_EQ(std::string(channel->GetFileName()), "missing.wav");
}

TEST_F(DataSources, EmptyFileIsReportedAndClosed)
{
    groupFolder.Write("empty.wav", {});
    // Compared with the count after the load, so a file left open on the early way out is found.
    // The other tests that count open files work the same way.
    const size_t openBefore = OpenFileCount();

    EXPECT_FALSE(LoadFromGroup("empty.wav"));
    EXPECT_EQ(host.DebugMessages(), std::vector<std::string>{kEmptyFileMessage});
    EXPECT_EQ(channel->soundData, nullptr);
    EXPECT_EQ(channel->soundDataSize, 0u);
    EXPECT_EQ(OpenFileCount(), openBefore);
    EXPECT_EQ(CurrentFolder(), elsewhere.Path());
}

TEST_F(DataSources, ReadsTheFileByteForByteFromTheGroupFolder)
{
    struct Case {
        const char* name;
        size_t size;
    };
    // The same names exist in the current folder with other bytes.
    for (const Case& row : {Case{"one.wav", 1}, Case{"sound.wav", 70001}, Case{"sub/deeper/tone.wav", 4096}}) {
        SCOPED_TRACE(row.name);
        host.ClearMessages();
        // The seed is the size cut to a byte: 70001 gives 113. Each row therefore has its own
        // content, and an image kept from the row before could not pass for the new one.
        const Bytes bytes = Pattern(row.size, static_cast<uint8_t>(row.size));
        groupFolder.Write(row.name, bytes);
        // Five bytes longer and with another seed, so reading the wrong folder's file fails on the
        // size as well as on the content.
        elsewhere.Write(row.name, Pattern(row.size + 5, 99));
        const size_t openBefore = OpenFileCount();

        EXPECT_TRUE(LoadFromGroup(row.name));
        EXPECT_EQ(channel->soundDataSize, row.size);
        EXPECT_EQ(ImageOf(channel), bytes);
        EXPECT_TRUE(host.DebugMessages().empty());
        // Loading by name stops at the image; no sound exists until Load is called.
        EXPECT_EQ(channel->sound, nullptr);
        EXPECT_EQ(std::string(channel->GetFileName()), row.name);
        EXPECT_EQ(CurrentFolder(), elsewhere.Path());
        EXPECT_EQ(OpenFileCount(), openBefore);
    }
}

TEST_F(DataSources, AbsoluteNameIsOpenedAsGiven)
{
    const Bytes bytes = Pattern(300, 1);
    // Written to elsewhere and not to the group's folder, although the channel does have a group:
    // the absolute path must be used without the group's path in front.
    const std::string path = elsewhere.Write("absolute.wav", bytes);
    EXPECT_TRUE(LoadFromGroup(path));
    EXPECT_EQ(ImageOf(channel), bytes);
}

TEST_F(DataSources, ChannelOutsideAnyProjectResolvesAgainstTheCurrentFolder)
{
    const Bytes bytes = Pattern(64, 5);
    elsewhere.Write("here.wav", bytes);
    // No group is set here, so the name alone decides and the current folder is where it must be
    // found.
    channel->SetFileName(const_cast<char*>("here.wav"));
    EXPECT_TRUE(channel->LoadBufferWithFilename());
    EXPECT_EQ(ImageOf(channel), bytes);
    EXPECT_EQ(CurrentFolder(), elsewhere.Path());
}

TEST_F(DataSources, ResolvedPathLongerThanItsBufferIsRefused)
{
    // With 54 characters in the name, a path of 299 leaves 299 - 54 - 1 = 244 for the folder, the
    // 1 being the separator.
    const std::string name = std::string(50, 'p') + ".wav";
    struct Case {
        size_t pathLength;
        bool opened;
    };
#if defined(_WIN32)
    // The Windows file functions the channel calls take at most MAX_PATH
    // (260) characters with the terminator, so no longer path opens there.
    const std::vector<Case> rows = {Case{259, true}, Case{300, false}, Case{420, false}};
#else
    const std::vector<Case> rows = {Case{299, true}, Case{300, false}, Case{420, false}};
#endif
    for (const Case& row : rows) {
        SCOPED_TRACE("path length " + std::to_string(row.pathLength));
        host.ClearMessages();
        // group folder + "/" + name has exactly pathLength characters.
        const size_t folderLength = row.pathLength - name.size() - 1;
        std::string relative;
        // Pads the folder to its exact length with nested folders of at most 200 characters, since
        // file systems commonly limit one name to 255. With a group folder of 20 characters and
        // 365 wanted, the first pass adds 200, the second a separator and 143: 20 + 1 + 200 + 1 +
        // 143 = 365.
        while (groupFolder.Path().size() + 1 + relative.size() < folderLength) {
            if (!relative.empty()) {
                relative += '/';
            }
            const size_t left = folderLength - groupFolder.Path().size() - 1 - relative.size();
            relative += std::string(std::min<size_t>(left, 200), 'd');
        }
        const std::string folder = groupFolder.MakeFolder(relative);
        // The rows on both sides of the limit differ by one character, so a folder of any other
        // length would test the wrong side; the test stops here instead.
        ASSERT_EQ(folder.size(), folderLength);
        const Bytes bytes = Pattern(16, 8);
        const std::string path = TempFolder::Join(folder, name);
        ASSERT_EQ(path.size(), row.pathLength);
        // The file exists in the refused rows too, so a refusal there comes from the length and
        // not from a missing file.
        groupFolder.Write(relative + "/" + name, bytes);

        Orv_FolderGroup deepGroup(folder.c_str());
        channel->SetChannelGroup(&deepGroup);
        channel->SetFileName(const_cast<char*>(name.c_str()));
        EXPECT_EQ(channel->LoadBufferWithFilename(), row.opened);
        if (row.opened) {
            EXPECT_EQ(ImageOf(channel), bytes);
            EXPECT_TRUE(host.DebugMessages().empty());
        } else {
            EXPECT_EQ(channel->soundData, nullptr);
            // The folder as the group keeps it (in the platform's own separators).
            const std::string resolved = TempFolder::Join(deepGroup.GetGroupPath(), name);
            EXPECT_EQ(host.DebugMessages(), std::vector<std::string>{kPathTooLongMessage + resolved});
        }
        EXPECT_EQ(CurrentFolder(), elsewhere.Path());
        // deepGroup ends with this pass while the channel lives on, so the channel is handed back
        // to the fixture's group first.
        channel->SetChannelGroup(&group);
    }
}

TEST_F(DataSources, CurrentFolderTooLongToKeepIsNeverLeft)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows makes no folder current whose path is longer than MAX_PATH";
#endif
    std::string deep;
    // Adds names of 100 characters with separators between them: the length goes 100, 201, 302 and
    // the loop ends. The folder's full path is longer still by that of elsewhere.
    while (deep.size() < 300) {
        deep += (deep.empty() ? "" : "/") + std::string(100, 'c');
    }
    const std::string deepFolder = elsewhere.MakeFolder(deep);
    CurrentFolderScope inDeepFolder(deepFolder);
    const Bytes bytes = Pattern(10, 2);
    groupFolder.Write("far.wav", bytes);

    // The load must succeed, not just fail politely, and the current folder must be the deep one
    // afterwards.
    EXPECT_TRUE(LoadFromGroup("far.wav"));
    EXPECT_EQ(ImageOf(channel), bytes);
    EXPECT_EQ(CurrentFolder(), deepFolder);
}

// The host was started in a folder whose name no ANSI code page can spell
// (Greek and Chinese letters). The project lies elsewhere, or inside it under
// a name a char* text can hold; either way the folder comes back whole.
TEST_F(DataSources, CurrentFolderTheCodePageCannotSpellComesBack)
{
    namespace fs = std::filesystem;
    const fs::path start = fs::path(elsewhere.Path()) / fs::path(u8"Klang \u03a9 \u97f3");
    const fs::path inside = start / "project";
    fs::create_directories(inside);
    const Bytes bytes = Pattern(20, 4);
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // out and closed before the channel reads it. The 20 is the size of bytes.
    std::ofstream(inside / "in.wav", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 20);
    groupFolder.Write("out.wav", bytes);
    CurrentFolderScope inStart{start};
    struct Case {
        const char* where;
        std::string folder;
        const char* name;
    };
    // In the first case the way back leads from an unrelated folder, in the second from one below
    // the start, whose own path contains the letters in question.
    for (const Case& project :
         {Case{"elsewhere", groupFolder.Path(), "out.wav"}, Case{"inside it", NarrowPathOf(inside), "in.wav"}}) {
        SCOPED_TRACE(project.where);
        Orv_FolderGroup projectGroup(project.folder.c_str());
        channel->SetChannelGroup(&projectGroup);
        channel->SetFileName(const_cast<char*>(project.name));
        EXPECT_TRUE(channel->LoadBufferWithFilename());
        EXPECT_EQ(ImageOf(channel), bytes);
        // Held in a variable because the message below uses a pointer into it. UTF-8 can spell any
        // folder, while a conversion to the narrow code page might fail on these letters.
        const std::u8string left = fs::current_path().u8string();
        // Compared as paths, not as char* text, so letters lost in a conversion cannot make two
        // folders look equal.
        EXPECT_TRUE(fs::current_path() == start) << "left in " << reinterpret_cast<const char*>(left.c_str());
        EXPECT_EQ(host.DebugMessages(), std::vector<std::string>{});
        // The channel outlives projectGroup, which ends with this pass, so it must let go of it
        // here.
        channel->SetChannelGroup(nullptr);
        // Sets the folder again, so that a failed return in the first case does not carry over
        // into the second.
        fs::current_path(start);
    }
}

// The folder the call started in is removed while the project's folder is
// current, so the channel cannot go back: it says so, and keeps no image.
TEST_F(DataSources, CurrentFolderThatCannotBeRestoredIsReportedAndLoadsNothing)
{
    // Uses the virtual GetGroupPath as a hook into the middle of a load. The count ties the test
    // to how often the channel asks: with one more call before it enters the folder, the start
    // would vanish too early and another path would be tested.
    class StartRemovingGroup : public Orv_FolderGroup {
    public:
        StartRemovingGroup(const std::string& folder, std::string start)
            : Orv_FolderGroup(folder.c_str()), start(std::move(start))
        {
        }
        // Asked once to enter the folder and once more to resolve the name.
        const char* GetGroupPath() override
        {
            if (++asked == 2) {
                // Happens on the second call alone, when the channel has already left the start
                // folder. The folder is empty, which std::filesystem::remove requires.
                std::filesystem::remove(start);
            }
            return Orv_FolderGroup::GetGroupPath();
        }

    private:
        std::string start;
        int asked = 0;
    };
    groupFolder.Write("a.wav", Pattern(16, 5));
    const std::string start = elsewhere.MakeFolder("start");
    CurrentFolderScope inStart{start};
    StartRemovingGroup removing(groupFolder.Path(), start);
    channel->SetChannelGroup(&removing);
    channel->SetFileName(const_cast<char*>("a.wav"));
    const size_t openBefore = OpenFileCount();

    EXPECT_FALSE(channel->LoadBufferWithFilename());
    // The message names the folder the process is now in, which is the group's, since the change
    // into it worked and the way back did not.
    EXPECT_EQ(host.DebugMessages(), std::vector<std::string>{kFolderNotRestoredMessage + groupFolder.Path()});
    EXPECT_EQ(channel->soundData, nullptr);
    EXPECT_EQ(OpenFileCount(), openBefore);
    EXPECT_EQ(CurrentFolder(), groupFolder.Path());
    // The group is local to this test, while the channel belongs to the fixture and is still there
    // after the body ends.
    channel->SetChannelGroup(nullptr);
}

TEST_F(DataSources, FileLargerThan32BitsIsRefusedUnread)
{
    // The size is 4294967312 bytes. Cut to 32 bits it would be 16, and the load would seem to
    // succeed with a tiny image, so the full size has to be checked before it is narrowed.
    const std::string path = WriteSparseFile(groupFolder, "huge.wav", (uintmax_t{1} << 32) + 16);
    const size_t openBefore = OpenFileCount();

    EXPECT_FALSE(LoadFromGroup("huge.wav"));
    EXPECT_EQ(host.DebugMessages(), std::vector<std::string>{kFileTooLargeMessage + path});
    EXPECT_EQ(channel->soundData, nullptr);
    EXPECT_EQ(channel->soundDataSize, 0u);
    EXPECT_EQ(OpenFileCount(), openBefore);
}

TEST_F(DataSources, FileTooLargeForOneAllocationIsRefusedUnread)
{
    if (BuiltWithAddressSanitizer()) {
        GTEST_SKIP() << "the sanitizer's shadow memory leaves no address space limit to set";
    }
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no address space limit to set for a scope";
#endif
    // 3 GiB is 3221225472 bytes, which still fits in 32 bits. The refusal must therefore come from
    // the failed allocation, not from the check on the file's size.
    const std::string path = WriteSparseFile(groupFolder, "large.wav", uintmax_t{3} << 30);
    channel->SetChannelGroup(&group);
    channel->SetFileName(const_cast<char*>("large.wav"));
    // Starts as true so that only a result from the load itself can satisfy the expectation below.
    bool loaded = true;
    {
        // The limit of 1 GiB is below the 3 GiB needed. The inner block ends it right after the
        // load, so that the comparisons and messages of the test do not run under it.
        AddressSpaceLimit limit(uint64_t{1} << 30);
        // Without the limit in force the allocation might succeed, and the test would go on to
        // read 3 GiB.
        ASSERT_TRUE(limit.Active());
        loaded = channel->LoadBufferWithFilename();
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(host.DebugMessages(), std::vector<std::string>{kFileTooLargeMessage + path});
    EXPECT_EQ(channel->soundData, nullptr);
    EXPECT_EQ(channel->soundDataSize, 0u);
}

TEST_F(DataSources, SoundBufferIgnoresNoBytes)
{
    const Bytes old = Pattern(40, 4);
    channel->SetSoundBuffer(static_cast<int>(old.size()), const_cast<uint8_t*>(old.data()));
    ASSERT_EQ(ImageOf(channel), old);
    host.ClearMessages();

    Bytes other = Pattern(8, 9);
    struct Case {
        int size;
        uint8_t* bytes;
    };
    // Each row spoils one argument and leaves the other usable, so size and pointer are shown to
    // be checked separately. A size of -1 taken as unsigned would ask for a huge block.
    for (const Case& row : {Case{0, other.data()}, Case{-1, other.data()}, Case{5, nullptr}}) {
        SCOPED_TRACE("size " + std::to_string(row.size));
        unsigned char* const before = channel->soundData;
        channel->SetSoundBuffer(row.size, row.bytes);
        // The same address as well as the same bytes: the image was left alone, not freed and
        // copied anew.
        EXPECT_EQ(channel->soundData, before);
        EXPECT_EQ(ImageOf(channel), old);
        // Load was not called: it would have reported the missing sound manager.
        EXPECT_TRUE(host.SecondaryMessages().empty());
    }
}

TEST_F(DataSources, SoundBufferCopiesTheCallersBytesAndLoads)
{
    Bytes caller = Pattern(100, 6);
    const Bytes expected = caller;
    channel->SetSoundBuffer(static_cast<int>(caller.size()), caller.data());
    // Overwrites the caller's bytes and then gives up their memory, so a channel that had kept the
    // pointer instead of a copy could not still show the expected image.
    std::fill(caller.begin(), caller.end(), 0);
    caller.clear();
    caller.shrink_to_fit();

    EXPECT_EQ(ImageOf(channel), expected);
    // This message comes from Load and shows that SetSoundBuffer went on to call it. The image
    // stays although no sound could be built.
    EXPECT_EQ(host.SecondaryMessages(), std::vector<std::string>{kNoSoundManagerMessage});
}

const std::string kBadFormatMessage = "Incorrect wave file format! Could not load this file format.";

// The same channel calls with a sound manager over the scripted device, so Load builds real CSound
// objects and the calls on their buffers can be checked.
class DataSourcesWithSound : public SoundChannelFixture {};

TEST_F(DataSourcesWithSound, LoadingAFileDropsThePlayingSoundAndTheNextLoadBuildsAQuietOne)
{
    TempFolder folder;
    const Bytes next = MonoImage(300, 21);
    folder.Write("next.wav", next);
    Orv_FolderGroup group(folder.Path().c_str());
    Kel_DX8_SoundFile2* channel = world.ChannelWith(MonoImage());
    channel->SetChannelGroup(&group);
    channel->Play();
    ASSERT_TRUE(device.Buffer(0).playing);
    // All live references less those on the playing sound's buffer: what must remain once that
    // sound is gone. With 5 alive and 2 of them on the buffer, 3 are expected afterwards.
    const ULONG managerReferences = device.LiveReferences() - device.Buffer(0).references;
    // Clears the calls made while building and starting the first sound, so the log below holds
    // the load's own.
    device.ClearLog();

    channel->SetFileName(const_cast<char*>("next.wav"));
    EXPECT_TRUE(device.Buffer(0).playing) << "naming a file changes nothing";
    EXPECT_TRUE(channel->LoadBufferWithFilename());
    EXPECT_EQ(device.Calls({"Stop", "SetCurrentPosition"}),
              (std::vector<std::string>{"buffer0.Stop()", "buffer0.SetCurrentPosition(0)"}));
    EXPECT_EQ(channel->sound, nullptr);
    EXPECT_EQ(device.LiveReferences(), managerReferences) << "the old sound's buffer is released";
    // The flags are left for the next DoEvent to settle.
    EXPECT_TRUE(channel->playing);

    // The file's image is already in the channel; this call turns it into a sound, which must not
    // start by itself although the playing flag is still set.
    channel->Load();
    ASSERT_NE(channel->sound, nullptr);
    EXPECT_EQ(ImageOf(channel), next);
    EXPECT_FALSE(world.LastBuffer().playing);
    // The new buffer is not playing, so DoEvent brings the flag into line with it.
    channel->DoEvent(0, 0);
    EXPECT_FALSE(channel->playing);
}

TEST_F(DataSourcesWithSound, SoundBufferBuildsA3DSoundOrReportsABadImage)
{
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    // Has to come before the image: DirectSound fixes 3D control when a buffer is created, and
    // SetSoundBuffer creates it.
    channel->Set3D(1);
    const Bytes image = MonoImage();
    channel->SetSoundBuffer(static_cast<int>(image.size()), const_cast<uint8_t*>(image.data()));
    ASSERT_NE(channel->sound, nullptr);
    EXPECT_NE(device.descriptions.back().dwFlags & DSBCAPS_CTRL3D, 0u);
    EXPECT_FALSE(world.LastBuffer().playing);
    EXPECT_TRUE(host.DebugMessages().empty());

    Bytes notWave = PatternBytes(64, 1);
    channel->SetSoundBuffer(static_cast<int>(notWave.size()), notWave.data());
    EXPECT_EQ(channel->sound, nullptr);
    // The bytes are stored before they are judged, so a bad image replaces the old one and ends
    // its sound but remains readable in the channel.
    EXPECT_EQ(ImageOf(channel), notWave);
    EXPECT_EQ(host.DebugMessages(), std::vector<std::string>{kBadFormatMessage});
}

// The caller's block may be the channel's own image: it is copied before the
// old image is freed.
TEST_F(DataSourcesWithSound, SoundBufferGivenTheChannelsOwnImageRebuildsFromIt)
{
    // Allocators commonly treat small and large blocks differently, so reading an image already
    // freed could go unnoticed at one size and show at another. The sample data runs from 200 to
    // 400000 bytes.
    for (size_t samples : {100, 1000, 200000}) {
        SCOPED_TRACE(std::to_string(samples) + " samples");
        const Bytes image = MonoImage(samples, 5);
        Kel_DX8_SoundFile2* channel = world.ChannelWith(image);
        ASSERT_NE(channel->sound, nullptr);
        host.ClearMessages();

        channel->SetSoundBuffer(static_cast<int>(channel->soundDataSize), channel->soundData);
        EXPECT_EQ(ImageOf(channel), image);
        EXPECT_NE(channel->sound, nullptr);
        EXPECT_TRUE(host.DebugMessages().empty());
        // The data chunk closes the image, so its last samples * 2 bytes are what the new buffer
        // must hold.
        EXPECT_EQ(*world.LastBuffer().memory, Bytes(image.end() - samples * 2, image.end()));
    }
}

TEST_F(DataSourcesWithSound, SoundBufferWithNoBytesKeepsTheImageAndThePlayingSound)
{
    const Bytes image = MonoImage();
    Kel_DX8_SoundFile2* channel = world.ChannelWith(image);
    channel->Play();
    CSound* const sound = channel->sound;
    ASSERT_NE(sound, nullptr);
    Bytes other = MonoImage(10, 9);
    struct Case {
        int size;
        uint8_t* bytes;
    };
    // INT32_MIN is added because it has no positive counterpart in an int, so a check that negates
    // the size or takes its absolute value would not catch it.
    for (const Case& row : {Case{0, other.data()}, Case{-1, other.data()}, Case{INT32_MIN, other.data()},
                            Case{static_cast<int>(other.size()), nullptr}}) {
        SCOPED_TRACE("size " + std::to_string(row.size));
        device.ClearLog();
        channel->SetSoundBuffer(row.size, row.bytes);
        EXPECT_EQ(channel->sound, sound);
        EXPECT_EQ(ImageOf(channel), image);
        EXPECT_TRUE(device.Buffer(0).playing);
        // Load would have dropped the sound and made a new buffer.
        EXPECT_EQ(device.CallsWithoutReferences(), std::vector<std::string>{});
    }
}

} // namespace

// A group made from a relative folder (a project opened by a relative path)
// still resolves a relative name once, not twice.
TEST(RelativeGroupFolder, NameResolvesAgainstTheFolderOnce)
{
    ModuleHost host;
    ASSERT_TRUE(host.LoadModule()) << host.module.Error();
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    ASSERT_NE(channel, nullptr);
    TempFolder projectFolder;
    const Bytes content = Pattern(64, 3);
    projectFolder.Write("a.wav", content);
    const std::filesystem::path parent = std::filesystem::path(projectFolder.Path()).parent_path();
    // With the parent current and the group holding just the folder's name, the path is valid only
    // from here. Entering the folder first and then resolving name/a.wav would look for
    // parent/name/name/a.wav.
    CurrentFolderScope current{parent.string()};
    Orv_FolderGroup group(std::filesystem::path(projectFolder.Path()).filename().string().c_str());

    channel->SetChannelGroup(&group);
    channel->SetFileName(const_cast<char*>("a.wav"));
    ASSERT_TRUE(channel->LoadBufferWithFilename());
    ASSERT_EQ(channel->soundDataSize, content.size());
    EXPECT_EQ(0, std::memcmp(channel->soundData, content.data(), content.size()));
    EXPECT_EQ(std::filesystem::current_path(), parent);
    // The group is declared after the host and so is destroyed before it; the channel must not
    // refer to it by then.
    channel->SetChannelGroup(nullptr);
}
