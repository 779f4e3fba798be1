// The project file: channels with their type, name, base data and blocks.
//
// Layout (integers little-endian):
//   magic "ORVPROJ\0" (8 bytes), version (u32, 1), channel count (u32)
//   per channel: type GUID (16 bytes, Windows layout), section byte count (u32),
//                then the section: the channel's blocks, the base data
//                ("NAME") first, each block a 4-byte tag, a u32 byte count
//                and the bytes.
// Loading checks every count against what is left before reading; saving
// writes a temporary file in the same folder, flushes it to disk and renames
// it over the old file, so a failed save leaves the old project whole.
#pragma once

#include "platform/host/channels/file_paths.h"
#include "platform/host/channels/orv_channel.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class ModuleLibrary;

inline constexpr char kProjectMagic[8] = {'O', 'R', 'V', 'P', 'R', 'O', 'J', '\0'};
inline constexpr uint32_t kProjectVersion = 1;
inline constexpr size_t kProjectHeaderBytes = 16;        // magic, version, channel count
inline constexpr size_t kProjectChannelHeaderBytes = 20; // type GUID, section byte count

// How the loader makes channels: a factory per type GUID.
class TOVRIN_API ChannelTypeRegistry {
public:
    using Factory = Orv_Channel* (*)(); // the shape of a module's InitDLL

    // `descriptor`, when given, is what the channels' GetChannelType answers.
    void Register(const GUID& type, Factory factory, const ChannelType* descriptor = nullptr);
    // Registers an open module's InitDLL under the type its GetType names.
    bool RegisterModule(const ModuleLibrary& module);

    struct Entry {
        GUID type;
        Factory factory;
        const ChannelType* descriptor;
    };
    const Entry* Find(const GUID& type) const;

private:
    std::vector<Entry> entries;
};

// Channels loaded from one project file and the group they belong to.
struct TOVRIN_API LoadedProject {
    LoadedProject() = default;
    ~LoadedProject(); // deletes the channels (last first), then the group
    LoadedProject(const LoadedProject&) = delete;
    LoadedProject& operator=(const LoadedProject&) = delete;

    // Hands the channels to the caller, who must delete them before the group goes.
    std::vector<Orv_Channel*> TakeChannels() { return std::exchange(channels, {}); }

    std::unique_ptr<Orv_FolderGroup> group; // its path is the project file's folder
    std::vector<Orv_Channel*> channels;     // in file order
};

// Saves the channels in order. On failure `error` says why (naming the
// file) and the file at `path`, if any, is as it was.
TOVRIN_API bool SaveProject(const char* path, const std::vector<Orv_Channel*>& channels, std::string* error);

// Loads every channel, creating each through the registry and handing it its
// blocks and the group. On failure no channel is left and `error` names the
// file and the offset of the fault.
TOVRIN_API bool LoadProject(const char* path, const ChannelTypeRegistry& registry, LoadedProject& project,
                            std::string* error);

// GUID as text: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
TOVRIN_API std::string GuidText(const GUID& guid);
