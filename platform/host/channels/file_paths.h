// Where a channel finds its files: names resolved against a source path, and
// the groups of channels loaded from one project file, whose path is its folder.
#pragma once

#include "platform/host/host_api.h"

#include <string>

struct FilePathState;

// Resolves file names for opening. A name that is absolute (starts with '/',
// or on Windows with a drive letter or a backslash) is returned as given; a
// relative name is joined to the source path with one separator. With no
// source path, a relative name is returned as given.
class TOVRIN_API FilePathFind {
public:
    FilePathFind();
    ~FilePathFind();
    FilePathFind(const FilePathFind&) = delete;
    FilePathFind& operator=(const FilePathFind&) = delete;

    void SetSourcePath(const char* path);
    const char* GetCorrectFilePath(const char* name);

private:
    FilePathState* state;
};

// A group of channels loaded from one project file. The base group, which
// channels outside any project belong to, answers ".".
class TOVRIN_API Orv_ChannelGroup {
public:
    virtual const char* GetGroupPath(); // the folder of the group's project file
    virtual ~Orv_ChannelGroup();
};

struct FolderGroupState;

// The group of one project file: its path is the file's folder.
class TOVRIN_API Orv_FolderGroup : public Orv_ChannelGroup {
public:
    explicit Orv_FolderGroup(const char* folder);
    ~Orv_FolderGroup() override;
    Orv_FolderGroup(const Orv_FolderGroup&) = delete;
    Orv_FolderGroup& operator=(const Orv_FolderGroup&) = delete;

    const char* GetGroupPath() override;
    // The folder part of a file path ("." for a bare name, "/" for "/name").
    static std::string FolderOfFile(const char* filePath);

private:
    FolderGroupState* state;
};
