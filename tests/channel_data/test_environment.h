// Files, folders and process limits for the tests.
//
// A fresh folder under the system's temporary folder, removed with all it
// holds when the test ends; and a few file helpers around it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path; }
    // Writes bytes to name (relative to the folder, folders made as needed)
    // and answers the full path.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::string MakeFolder(const std::string& name) const;
    static std::string Join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

private:
    std::string path;
};

std::string CurrentFolder();
// A name of the folder that a char* host text can hold: on Windows its short
// name (ASCII whatever the long one is), elsewhere the path itself.
std::string NarrowPathOf(const std::filesystem::path& folder);
// Open descriptors of this process, to see that a file was closed.
size_t OpenFileCount();
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Makes a folder current for a scope and puts the old one back.
class CurrentFolderScope {
public:
    explicit CurrentFolderScope(const std::filesystem::path& folder);
    ~CurrentFolderScope();
    CurrentFolderScope(const CurrentFolderScope&) = delete;
    CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;

private:
    std::filesystem::path previous;
};

bool BuiltWithAddressSanitizer();

// Limits the address space of this process for a scope to what it uses now
// plus extraBytes, so that a large allocation fails for real. Not usable
// under the address sanitizer, whose shadow memory is address space too.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(uint64_t extraBytes);
    ~AddressSpaceLimit();
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool Active() const { return active; }

private:
    uint64_t savedSoft = 0;
    uint64_t savedHard = 0;
    bool active = false;
};
