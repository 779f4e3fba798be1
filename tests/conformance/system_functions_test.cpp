// The file, directory and sleep functions of platform/system with the
// Windows meanings the channel relies on when it reads a sound file: the
// real Windows functions on Windows, their POSIX twins on Linux.
#include "platform/system/file_system.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The length must leave out the terminator, as strlen does. The check is EXPECT rather than ASSERT
// because a fatal assertion can only return from a void function.
std::string CurrentDirectory()
{
    char buffer[sys::MAX_PATH_CHARS] = {};
    const DWORD length = sys::GetCurrentDirectoryA(sys::MAX_PATH_CHARS, buffer);
    EXPECT_EQ(length, std::strlen(buffer));
    return buffer;
}

HANDLE OpenForReading(const std::string& name)
{
    return sys::CreateFileA(name.c_str(), sys::GENERIC_READ, sys::FILE_SHARE_READ, nullptr, sys::OPEN_EXISTING,
                            sys::FILE_ATTRIBUTE_NORMAL, nullptr);
}

class SystemFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock stamp gives successive tests different folder names. create_directory answers
        // false for a folder that already exists, so leftovers of another run stop the test
        // instead of mixing with its files.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        folder = fs::temp_directory_path() / ("soundfile-system-" + std::to_string(stamp));
        ASSERT_TRUE(fs::create_directory(folder));
        bytes.resize(1000);
        // The cast keeps the low eight bits: byte 20 is 260, stored as 4. As 13 is odd, the
        // pattern repeats only after 256 bytes, so data read from a slightly wrong offset would
        // not match.
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>(i * 13);
        }
        // The temporary stream closes at the end of this statement, so all 1000 bytes are in the
        // file before a test opens it.
        std::ofstream(folder / "tone.wav", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        startDirectory = CurrentDirectory();
    }
    void TearDown() override
    {
        // Leave the folder before removing it: a test may have made it the current directory,
        // which Windows refuses to delete.
        sys::SetCurrentDirectoryA(startDirectory.c_str());
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
    std::vector<char> bytes;
    std::string startDirectory;
};

TEST_F(SystemFunctions, ReadsAWholeFileAndEndsWithAnEmptyRead)
{
    HANDLE file = OpenForReading((folder / "tone.wav").string());
    ASSERT_NE(file, sys::INVALID_HANDLE_VALUE);
    // Starts at a non-zero value so that the 0 expected below proves the call wrote it.
    DWORD high = 7;
    EXPECT_EQ(sys::GetFileSize(file, &high), bytes.size());
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(sys::GetFileSize(file, nullptr), bytes.size());

    std::vector<char> read(2 * bytes.size());
    DWORD count = 0;
    EXPECT_TRUE(sys::ReadFile(file, read.data(), DWORD(read.size()), &count, nullptr));
    ASSERT_EQ(count, bytes.size()) << "a short read at the end of the file";
    EXPECT_EQ(std::memcmp(read.data(), bytes.data(), bytes.size()), 0);
    // At the end of the file a read succeeds with a count of 0. count still holds 1000 from the
    // read before, so the call has to overwrite it.
    EXPECT_TRUE(sys::ReadFile(file, read.data(), DWORD(read.size()), &count, nullptr));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(sys::CloseHandle(file));
}

TEST_F(SystemFunctions, ARelativeNameOpensInTheCurrentDirectory)
{
    ASSERT_TRUE(sys::SetCurrentDirectoryA(folder.string().c_str()));
    // The temporary path may run through a symbolic link, so the folder is resolved before the two
    // are compared.
    EXPECT_EQ(fs::path(CurrentDirectory()), fs::canonical(folder));
    HANDLE file = OpenForReading("tone.wav");
    ASSERT_NE(file, sys::INVALID_HANDLE_VALUE);
    EXPECT_EQ(sys::GetFileSize(file, nullptr), bytes.size());
    EXPECT_TRUE(sys::CloseHandle(file));

    EXPECT_FALSE(sys::SetCurrentDirectoryA((folder / "missing").string().c_str()));
    EXPECT_EQ(fs::path(CurrentDirectory()), fs::canonical(folder)) << "a refused change leaves the directory";
}

TEST_F(SystemFunctions, MissingFilesAndFoldersDoNotOpen)
{
    // A missing file, a file under a missing folder, and a folder that exists but must not open as
    // a file.
    for (const fs::path& name : {folder / "missing.wav", folder / "missing" / "tone.wav", folder}) {
        HANDLE file = OpenForReading(name.string());
        EXPECT_EQ(file, sys::INVALID_HANDLE_VALUE) << name.string();
        if (file != sys::INVALID_HANDLE_VALUE) {
            sys::CloseHandle(file);
        }
    }
}

TEST(SystemSleep, TheHookStandsInForTheWait)
{
    // Static, so that the lambda can reach it without a capture; cleared because the test may be
    // repeated in one process.
    static std::vector<DWORD> waits;
    waits.clear();
    sys::SetSleepHook([](DWORD milliseconds) { waits.push_back(milliseconds); });
    sys::Sleep(10);
    sys::Sleep(0);
    sys::SetSleepHook(nullptr);
    EXPECT_EQ(waits, (std::vector<DWORD>{10, 0}));
    sys::Sleep(1); // the real wait returns
}

} // namespace
