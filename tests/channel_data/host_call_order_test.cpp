// LoadBufferWithFilename's calls to the host and to the system, in their
// order, and a file that opens but yields nothing. POSIX only: the system
// calls are seen through symbol interposition (system_call_log.h).
#include "platform/host/channels/file_paths.h"
#include "tests/channel_data/channel_data_fixture.h"
#include "tests/channel_data/system_call_log.h"
#include "tests/channel_data/test_environment.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Reported when a file opens and has a size but its read gives no bytes, which is a different case
// from an empty file.
const std::string kNothingReadMessage = "SoundFile: File could not be read from the sound file";

// A project's group whose folder requests show in the log.
class LoggedGroup : public Orv_FolderGroup {
public:
    // The log is held as a reference to the fixture's pointer, so a test switches the noting on
    // and off by setting that pointer after the group is built.
    LoggedGroup(const std::string& folder, SystemCallLog*& log) : Orv_FolderGroup(folder.c_str()), log(log) {}
    const char* GetGroupPath() override
    {
        if (log) {
            log->Note("GetGroupPath");
        }
        return Orv_FolderGroup::GetGroupPath();
    }

private:
    SystemCallLog*& log;
};

class HostCallOrder : public ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        host.engine.SetEcho(false);
        channel = host.CreateChannel();
        ASSERT_NE(channel, nullptr);
        channel->SetChannelGroup(&group);
    }
    // The group belongs to this class and is destroyed before the host in the base class, so the
    // channel has to let go of it first.
    void TearDown() override { channel->SetChannelGroup(nullptr); }

    TempFolder groupFolder;
    TempFolder elsewhere;
    CurrentFolderScope current{elsewhere.Path()};
    SystemCallLog* log = nullptr;
    LoggedGroup group{groupFolder.Path(), log};
    Kel_DX8_SoundFile2* channel = nullptr;
};

TEST_F(HostCallOrder, TheCurrentFolderIsKeptBeforeTheGroupIsAskedAndPutBackAfterTheOpen)
{
    const std::string path = groupFolder.Write("a.wav", Bytes(64, 7));
    // Asked while log is still null, so this request does not appear among the recorded calls.
    const std::string folder = group.GetGroupPath();
    channel->SetFileName(const_cast<char*>("a.wav"));
    bool loaded = false;
    Calls calls;
    {
        SystemCallLog recording;
        log = &recording;
        loaded = channel->LoadBufferWithFilename();
        // The pointer is cleared before the recording ends with its block, so the group cannot
        // write to a log that is gone.
        log = nullptr;
        calls = recording.calls;
    }
    EXPECT_TRUE(loaded);
    // getcwd has to come before chdir, or the caller's folder would be lost. The group is asked
    // for its path twice, once to enter the folder and once as the source path. The caller's
    // folder is restored right after the open, before the read, so a failing read cannot leave the
    // wrong folder current.
    EXPECT_EQ(calls, (Calls{"FilePathFind", "GetChannelGroup", "getcwd", "GetGroupPath", "chdir(" + folder + ")",
                            "GetGroupPath", "SetSourcePath(" + folder + ")", "GetCorrectFilePath(a.wav)",
                            "open(" + path + ")", "chdir(" + elsewhere.Path() + ")", "read", "~FilePathFind"}));
}

TEST_F(HostCallOrder, FileThatYieldsNothingIsReportedClosedAndLeavesNoImage)
{
    const std::string path = groupFolder.Write("silent.wav", Bytes(64, 7));
    channel->SetFileName(const_cast<char*>("silent.wav"));
    const size_t openBefore = OpenFileCount();
    bool loaded = true;
    {
        SystemCallLog recording;
        // The file keeps its 64 bytes, so it passes as non-empty; just its reads are made to
        // return nothing. That leads to the read failure, which an empty file would not reach.
        recording.EmptyReadsOf(path);
        loaded = channel->LoadBufferWithFilename();
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(host.DebugMessages(), std::vector<std::string>{kNothingReadMessage});
    EXPECT_EQ(channel->soundData, nullptr);
    EXPECT_EQ(channel->soundDataSize, 0u);
    EXPECT_EQ(OpenFileCount(), openBefore);
    EXPECT_EQ(CurrentFolder(), elsewhere.Path());
}

} // namespace
