// The Windows file and directory functions over POSIX, with their Windows
// meanings, on real files.
#include "platform/system/file_system.h"
#include "tests/channel_data/test_environment.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// CREATE_ALWAYS: the module never asks for it, so it is not offered.
constexpr DWORD kCreateAlways = 2;

// Opens an existing file for shared reading. Failure comes back as INVALID_HANDLE_VALUE and not as
// null, so callers have to compare with that value.
HANDLE OpenForReading(const std::string& path)
{
    return sys::CreateFileA(path.c_str(), sys::GENERIC_READ, sys::FILE_SHARE_READ, nullptr, sys::OPEN_EXISTING,
                            sys::FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(FileSystem, OnlyExistingFilesOpenForReading)
{
    TempFolder folder;
    const std::string file = folder.Write("file.bin", {1, 2, 3});
    const std::string sub = folder.MakeFolder("sub");
    const size_t openBefore = OpenFileCount();

    EXPECT_EQ(OpenForReading(TempFolder::Join(folder.Path(), "missing")), sys::INVALID_HANDLE_VALUE);
    // A plain POSIX open for reading succeeds on a directory, so the function has to turn
    // directories away itself, without leaving the descriptor open.
    EXPECT_EQ(OpenForReading(sub), sys::INVALID_HANDLE_VALUE);
    EXPECT_EQ(sys::CreateFileA(file.c_str(), sys::GENERIC_READ, 0, nullptr, kCreateAlways, 0, nullptr),
              sys::INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenFileCount(), openBefore);

    HANDLE handle = OpenForReading(file);
    ASSERT_NE(handle, sys::INVALID_HANDLE_VALUE);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(sys::CloseHandle(handle), TRUE);
    EXPECT_EQ(OpenFileCount(), openBefore);
    EXPECT_EQ(sys::CloseHandle(sys::INVALID_HANDLE_VALUE), FALSE);
}

TEST(FileSystem, SizeCarriesItsHighPart)
{
    TempFolder folder;
    struct Case {
        uintmax_t size;
        DWORD low;
        DWORD high;
    };
    // The size is high * 2^32 + low. So 2^32 + 16 splits into 1 and 16, and 5 * 2^32 - 1 into 4
    // and 0xFFFFFFFF. That last low part equals the value Windows also uses for failure, yet here
    // it is a valid size.
    for (const Case& row : {Case{0, 0, 0}, Case{70000, 70000, 0}, Case{(uintmax_t{1} << 32) + 16, 16, 1},
                            Case{(uintmax_t{5} << 32) - 1, 0xFFFFFFFFu, 4}}) {
        SCOPED_TRACE(std::to_string(row.size));
        const std::string path = folder.Write("sized.bin", {});
        std::filesystem::resize_file(path, row.size);
        HANDLE handle = OpenForReading(path);
        ASSERT_NE(handle, sys::INVALID_HANDLE_VALUE);
        // Starting from a nonzero value shows that the high part is written even when it is 0.
        DWORD high = 0xDEADBEEF;
        EXPECT_EQ(sys::GetFileSize(handle, &high), row.low);
        EXPECT_EQ(high, row.high);
        EXPECT_EQ(sys::GetFileSize(handle, nullptr), row.low);
        sys::CloseHandle(handle);
    }
}

// A POSIX pipe hands out its bytes in pieces; a Windows ReadFile on a disk
// file reads them whole, so this is a test of the POSIX twin only.
#if !defined(_WIN32)
TEST(FileSystem, ReadCollectsShortReadsUntilTheEnd)
{
    TempFolder folder;
    const std::string pipe = TempFolder::Join(folder.Path(), "pipe");
    // Opening a pipe waits until its other end is opened too. The writer therefore needs its own
    // thread, or the test would block on the first open.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    Bytes sent(5000);
    for (size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<uint8_t>(i * 13);
    }
    // The writer hands the bytes over in pieces, so each read(2) gets a part.
    std::thread writer([&] {
        FILE* out = std::fopen(pipe.c_str(), "wb");
        for (size_t at = 0; at < sent.size(); at += 1000) {
            std::fwrite(sent.data() + at, 1, 1000, out);
            std::fflush(out);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::fclose(out);
    });
    HANDLE handle = OpenForReading(pipe);
    ASSERT_NE(handle, sys::INVALID_HANDLE_VALUE);
    // The buffer has room for 8000 bytes but 5000 are sent. ReadFile has to go on past each
    // partial read until the writer closes the pipe, then succeed with a count of 5000.
    Bytes received(8000, 0);
    DWORD count = 0;
    EXPECT_EQ(sys::ReadFile(handle, received.data(), static_cast<DWORD>(received.size()), &count, nullptr), TRUE);
    writer.join();
    sys::CloseHandle(handle);
    ASSERT_EQ(count, sent.size());
    received.resize(count);
    EXPECT_EQ(received, sent);
}
#endif

TEST(FileSystem, CurrentDirectoryWithWindowsLengths)
{
    TempFolder folder;
    CurrentFolderScope inFolder(folder.Path());
    const std::string current = CurrentFolder();

    char small[4] = {'x', 'x', 'x', 0};
    // A buffer that is too small yields the size needed, terminator included, and stays untouched.
    // One that fits yields the length without the terminator. For a path of 20 characters that
    // means 21 here and 20 below.
    EXPECT_EQ(sys::GetCurrentDirectoryA(sizeof small, small), current.size() + 1);
    EXPECT_STREQ(small, "xxx");
    // One character more than the path is the smallest buffer that works, so this checks the exact
    // limit.
    std::vector<char> exact(current.size() + 1, 'x');
    EXPECT_EQ(sys::GetCurrentDirectoryA(static_cast<DWORD>(exact.size()), exact.data()), current.size());
    EXPECT_EQ(std::string(exact.data()), current);

    const std::string sub = folder.MakeFolder("sub");
    // A failed change must leave the current folder as it was, because the relative "sub" below is
    // resolved against it.
    EXPECT_EQ(sys::SetCurrentDirectoryA(TempFolder::Join(folder.Path(), "missing").c_str()), FALSE);
    EXPECT_EQ(CurrentFolder(), current);
    EXPECT_EQ(sys::SetCurrentDirectoryA("sub"), TRUE);
    // The same folder, whichever separators the platform answers with.
    EXPECT_TRUE(std::filesystem::path(CurrentFolder()) == std::filesystem::path(sub))
        << CurrentFolder() << " / " << sub;
}

} // namespace
