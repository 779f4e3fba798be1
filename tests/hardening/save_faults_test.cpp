// A project save that fails part-way, for whatever reason, leaves the project
// file that was there before whole and loadable: a write error at any write,
// a failed flush or rename, a full disk, and the process killed at any point
// between the first write and the rename.
#include "platform/host/project/project_file.h"
#include "tests/hardening/io_faults.h"
#include "tests/support/module_fixture.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using io_faults::Call;

Bytes Pattern(size_t count, uint8_t seed)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 13);
    }
    return bytes;
}

Bytes ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SaveFaults : public ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        char folderTemplate[] = "/tmp/soundfile-save-faults-XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        folder = folderTemplate;
        host.engine.SetEcho(false);
        host.UseSoundManager(nullptr);
        channel = host.CreateChannel();
        ASSERT_NE(channel, nullptr);
        ASSERT_TRUE(registry.RegisterModule(host.module));
    }

    void TearDown() override
    {
        io_faults::Watch("");
        if (mounted) {
            umount2(folder.c_str(), MNT_DETACH);
        }
        std::filesystem::remove_all(folder);
    }

    void UseImage(const Bytes& image)
    {
        Bytes block = image;
        channel->SetSoundBuffer(static_cast<int>(block.size()), block.data());
    }

    bool Save(std::string* error = nullptr)
    {
        std::string ignored;
        return SaveProject(ProjectPath().c_str(), {channel}, error ? error : &ignored);
    }

    std::string ProjectPath() const { return (folder / "show.orv").string(); }

    // Saves the old project, with image `oldImage`, and switches the channel
    // to a larger image for the save that is to fail.
    void SaveOldProject()
    {
        UseImage(oldImage);
        ASSERT_NE(channel->soundData, nullptr) << "SetSoundBuffer keeps no image";
        ASSERT_TRUE(Save());
        oldFile = ReadAll(ProjectPath());
        ASSERT_EQ(LoadedImage(), oldImage);
        UseImage(newImage);
        io_faults::Watch(folder.string());
    }

    // The image of the one channel of the project file now on disk; empty
    // with a failure when it does not load.
    Bytes LoadedImage()
    {
        LoadedProject project;
        std::string error;
        if (!LoadProject(ProjectPath().c_str(), registry, project, &error)) {
            ADD_FAILURE() << error;
            return {};
        }
        if (project.channels.size() != 1) {
            ADD_FAILURE() << project.channels.size() << " channels loaded";
            return {};
        }
        auto* loaded = static_cast<Kel_DX8_SoundFile2*>(project.channels[0]);
        if (!loaded->soundData) {
            return {};
        }
        return Bytes(loaded->soundData, loaded->soundData + loaded->soundDataSize);
    }

    // The old file is there, unchanged, and loads with the old image.
    void ExpectOldProjectWhole(const std::string& what)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(ReadAll(ProjectPath()), oldFile);
        EXPECT_EQ(LoadedImage(), oldImage);
    }

    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Runs a save in a child process that the armed fault kills.
    void SaveKilled()
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string error;
            SaveProject(ProjectPath().c_str(), {channel}, &error);
            _exit(3); // the fault did not come
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not killed";
    }

    std::filesystem::path folder;
    bool mounted = false;
    Kel_DX8_SoundFile2* channel = nullptr;
    ChannelTypeRegistry registry;
    const Bytes oldImage = Pattern(3000, 1);
    const Bytes newImage = Pattern(200000, 7);
    Bytes oldFile;
};

TEST_F(SaveFaults, WriteErrorAtAnyWriteKeepsTheOldProject)
{
    SaveOldProject();
    if (HasFatalFailure()) {
        return;
    }
    // How many writes a whole save makes, measured on a save that succeeds.
    const std::filesystem::path scratch = folder / "scratch";
    std::filesystem::create_directory(scratch);
    io_faults::Watch(scratch.string());
    std::string error;
    ASSERT_TRUE(SaveProject((scratch / "show.orv").c_str(), {channel}, &error)) << error;
    const size_t writes = io_faults::Count(Call::Write);
    ASSERT_GT(writes, 0u);
    std::filesystem::remove_all(scratch);

    io_faults::Watch(folder.string());
    for (size_t nth = 1; nth <= writes; ++nth) {
        io_faults::FailNth(Call::Write, nth, EIO);
        EXPECT_FALSE(Save(&error)) << "write " << nth;
        EXPECT_NE(error.find("show.orv"), std::string::npos) << error;
        io_faults::Disarm();
        ExpectOldProjectWhole("write " + std::to_string(nth) + " of " + std::to_string(writes));
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"show.orv"}) << "a temporary file is left";
    }
    ASSERT_TRUE(Save(&error)) << error;
    EXPECT_EQ(LoadedImage(), newImage);
}

TEST_F(SaveFaults, FlushOrRenameErrorKeepsTheOldProject)
{
    SaveOldProject();
    if (HasFatalFailure()) {
        return;
    }
    const struct {
        const char* name;
        Call call;
        int error;
    } faults[] = {
        {"flush fails", Call::Flush, EIO},
        {"flush finds no space", Call::Flush, ENOSPC},
        {"rename fails", Call::Rename, EIO},
        {"rename is refused", Call::Rename, EACCES},
    };
    for (const auto& fault : faults) {
        io_faults::FailNth(fault.call, 1, fault.error);
        std::string error;
        EXPECT_FALSE(Save(&error)) << fault.name;
        io_faults::Disarm();
        ExpectOldProjectWhole(fault.name);
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"show.orv"}) << fault.name << ": a temporary file is left";
    }
}

TEST_F(SaveFaults, AFailedSaveSaysUnchangedOnlyOfAFileThatWasThere)
{
    UseImage(newImage);
    io_faults::Watch(folder.string());
    io_faults::FailNth(Call::Write, 1, EIO);
    std::string error;
    EXPECT_FALSE(Save(&error));
    io_faults::Disarm();
    EXPECT_NE(error.find("; nothing was saved"), std::string::npos) << error;
    EXPECT_EQ(error.find("unchanged"), std::string::npos) << error;
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{}) << "a temporary file is left";

    ASSERT_TRUE(Save(&error)) << error;
    io_faults::FailNth(Call::Write, 1, EIO);
    EXPECT_FALSE(Save(&error));
    io_faults::Disarm();
    EXPECT_NE(error.find("; the previous file is unchanged"), std::string::npos) << error;
}

TEST_F(SaveFaults, FullDiskKeepsTheOldProject)
{
    // A real full disk: a small tmpfs over the project folder.
    if (mount("soundfile-test", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    mounted = true;
    SaveOldProject();
    if (HasFatalFailure()) {
        return;
    }
    std::string error;
    EXPECT_FALSE(Save(&error));
    EXPECT_NE(error.find("show.orv"), std::string::npos) << error;
    ExpectOldProjectWhole("disk full");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"show.orv"}) << "a temporary file is left";

    // Once the image fits again, saving works.
    UseImage(Pattern(4000, 9));
    ASSERT_TRUE(Save(&error)) << error;
    EXPECT_EQ(LoadedImage(), Pattern(4000, 9));
}

TEST_F(SaveFaults, KilledBeforeTheRenameKeepsTheOldProject)
{
    SaveOldProject();
    if (HasFatalFailure()) {
        return;
    }
    const struct {
        const char* name;
        Call call;
        size_t nth;
    } kills[] = {
        {"at the first write", Call::Write, 1},
        {"at the second write", Call::Write, 2},
        {"at the flush", Call::Flush, 1},
        {"at the rename", Call::Rename, 1},
    };
    for (const auto& kill : kills) {
        io_faults::KillAtNth(kill.call, kill.nth);
        SaveKilled();
        io_faults::Disarm();
        ExpectOldProjectWhole(std::string("killed ") + kill.name);
    }
    // What a killed save leaves behind does not stand in the way of the next.
    std::string error;
    ASSERT_TRUE(Save(&error)) << error;
    EXPECT_EQ(LoadedImage(), newImage);
}

} // namespace
