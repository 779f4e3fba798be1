/*
 * Turns the names channels give into paths to open, and answers which folder a group's files live
 * in. FilePathFind joins relative names to a source path set beforehand, while Orv_FolderGroup
 * settles its folder once, when it is made. Both hand out pointers into strings they own, so a
 * joined path lasts only until the next GetCorrectFilePath call or the end of the object.
 */
#include "platform/host/channels/file_paths.h"

#include "platform/host/host_trace.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

struct FilePathState {
    std::string source;
    std::string result;
};

struct FolderGroupState {
    std::string folder;
};

namespace {
bool IsSeparator(char c)
{
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

bool IsAbsolute(const char* name)
{
    if (IsSeparator(name[0])) {
        return true;
    }
#if defined(_WIN32)
    const char drive = name[0];
    // Reads name[1] only after a letter, so an empty name is not read past its terminator.
    if (((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) && name[1] == ':') {
        return true;
    }
#endif
    return false;
}
} // namespace

FilePathFind::FilePathFind() : state(new (std::nothrow) FilePathState)
{
    TraceHostCall("FilePathFind", this);
}

FilePathFind::~FilePathFind()
{
    TraceHostCall("~FilePathFind", this);
    delete state;
}

void FilePathFind::SetSourcePath(const char* path)
{
    TraceHostCall("SetSourcePath", this, GUID_NULL, 0, path);
    if (!state) {
        return;
    }
    try {
        state->source = path ? path : "";
    } catch (...) {
        // With the source empty, relative names come back as given.
        state->source.clear();
    }
}

const char* FilePathFind::GetCorrectFilePath(const char* name)
{
    TraceHostCall("GetCorrectFilePath", this, GUID_NULL, 0, name);
    if (!name) {
        name = "";
    }
    if (!state) {
        return name;
    }
    try {
        if (IsAbsolute(name) || state->source.empty()) {
            state->result = name;
            return state->result.c_str();
        }
        state->result = state->source;
        // back() needs a non-empty string, and an empty source has already returned above. Sources
        // "/a" and "/a/" both turn "x" into "/a/x".
        if (!IsSeparator(state->result.back())) {
            state->result += '/';
        }
        state->result += name;
        return state->result.c_str();
    } catch (...) {
        // Falls back to the caller's own pointer, unjoined, when memory runs out.
        return name;
    }
}

const char* Orv_ChannelGroup::GetGroupPath()
{
    return ".";
}

Orv_ChannelGroup::~Orv_ChannelGroup() = default;

// The folder is kept absolute: a channel makes it current before it resolves
// a name against it, so a relative folder would be applied twice.
Orv_FolderGroup::Orv_FolderGroup(const char* folder)
    : state(new FolderGroupState{folder && folder[0] != '\0' ? folder : "."})
{
    // This form of absolute() reports a failed lookup through the code; the folder then stays as
    // given.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(state->folder, error);
    if (!error) {
        state->folder = absolute.lexically_normal().string();
        // A root keeps its separator: "C:" without it is a drive's current folder.
        const std::string root = absolute.root_path().string();
        // Stops at the root's length: "/music/" becomes "/music", while "/" is left alone at size
        // 1.
        while (state->folder.size() > std::max<size_t>(1, root.size()) && IsSeparator(state->folder.back())) {
            state->folder.pop_back();
        }
    }
}

Orv_FolderGroup::~Orv_FolderGroup()
{
    delete state;
}

const char* Orv_FolderGroup::GetGroupPath()
{
    return state->folder.c_str();
}

std::string Orv_FolderGroup::FolderOfFile(const char* filePath)
{
    const std::string path = filePath ? filePath : "";
    size_t cut = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsSeparator(path[i])) {
            cut = i;
        }
    }
    if (cut == std::string::npos) {
        return ".";
    }
    return path.substr(0, cut == 0 ? 1 : cut);
}
