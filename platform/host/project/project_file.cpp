/*
 * Saves a list of channels to one binary project file and loads it back, using a registry that
 * maps type GUIDs to channel factories. The file is a header with magic, version and channel
 * count, then one section per channel: its type GUID and byte count, followed by the blocks the
 * channel writes itself. Saving fills a temporary file beside the target and commits it once the
 * sections are complete. Loading checks sizes against the bytes left, finds the factory, creates
 * the channel and lets it read its own section. Types must therefore be registered before a load,
 * and a load that fails midway deletes the channels it made.
 */
#include "platform/host/project/project_file.h"

#include "platform/host/module_loader.h"
#include "platform/host/project/block_framing.h"
#include "platform/host/project/channel_saver_loader.h"
#include "platform/host/project/project_storage.h"
#include "platform/system/little_endian.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Lays a GUID out as 16 bytes, the three integers low byte first and Data4 as it stands, so the
// file does not depend on the machine's byte order. Data1 0x11223344 becomes 44 33 22 11, and
// Data2 0x5566 becomes 66 55. GetGuid must mirror any change here.
void PutGuid(uint8_t* out, const GUID& guid)
{
    PutLE32(out, guid.Data1);
    out[4] = static_cast<uint8_t>(guid.Data2);
    out[5] = static_cast<uint8_t>(guid.Data2 >> 8);
    out[6] = static_cast<uint8_t>(guid.Data3);
    out[7] = static_cast<uint8_t>(guid.Data3 >> 8);
    std::memcpy(out + 8, guid.Data4, 8);
}

GUID GetGuid(const uint8_t* in)
{
    GUID guid;
    guid.Data1 = GetLE32(in);
    guid.Data2 = static_cast<uint16_t>(in[4] | (in[5] << 8));
    guid.Data3 = static_cast<uint16_t>(in[6] | (in[7] << 8));
    std::memcpy(guid.Data4, in + 8, 8);
    return guid;
}

// Small writes are gathered; large ones (images) go straight to the file, uncopied.
class FileProjectWriter : public ProjectWriter {
public:
    static constexpr size_t kGatherBytes = 64 * 1024;

    explicit FileProjectWriter(project_storage::TemporaryFile& file) : file(file) { pending.reserve(kGatherBytes); }

    bool Flush()
    {
        if (pending.empty()) {
            return true;
        }
        const bool written = file.Write(pending.data(), pending.size());
        pending.clear();
        return written;
    }

    // Counts gathered bytes as well as written ones, so it is the file offset the next byte will
    // get.
    uint64_t Position() const { return position; }
    // Bytes outside the block framing: the file and channel headers.
    bool EmitRaw(const void* bytes, size_t count) { return Emit(bytes, count); }
    bool PatchAt(uint64_t offset, const void* bytes, size_t count)
    {
        // The bytes to patch may still be in the gather buffer, so they have to reach the file
        // first. The patch leaves position alone because it adds no length.
        return Flush() && file.WriteAt(offset, bytes, count);
    }

protected:
    bool Emit(const void* bytes, size_t count) override
    {
        const auto* data = static_cast<const uint8_t*>(bytes);
        position += count;
        // Earlier small writes must go out before a large one, or the bytes would land in the
        // wrong order.
        if (count >= kGatherBytes) {
            return Flush() && file.Write(data, count);
        }
        // The buffer never grows past its reserved size. With 65,000 bytes pending, 1,000 more
        // would exceed 65,536, so the 65,000 are written first and the 1,000 start a new batch.
        if (pending.size() + count > kGatherBytes && !Flush()) {
            return false;
        }
        pending.insert(pending.end(), data, data + count);
        return true;
    }

private:
    project_storage::TemporaryFile& file;
    uint64_t position = 0;
    std::vector<uint8_t> pending;
};

// Blocks are read straight into the channel's memory when it asks for them.
class FileProjectReader : public ProjectReader {
public:
    explicit FileProjectReader(project_storage::ReadFile& file) : file(file) {}

protected:
    bool ReadAt(uint64_t offset, void* destination, size_t count) override
    {
        return file.ReadAt(offset, destination, count);
    }

private:
    project_storage::ReadFile& file;
};

// Stores the message if the caller wants one and returns false, so that a failing function can
// report and leave in one statement.
bool SetError(std::string* error, const std::string& message)
{
    if (error) {
        *error = message;
    }
    return false;
}

std::string ChannelLabel(size_t index, Orv_Channel* channel)
{
    return "channel " + std::to_string(index) + " (\"" + channel->GetChannelName() + "\")";
}

bool WriteChannels(project_storage::TemporaryFile& file, const std::vector<Orv_Channel*>& channels,
                   std::string& failure)
{
    const std::string writeFailure = "could not write: ";
    if (channels.size() > UINT32_MAX) {
        failure = "too many channels";
        return false;
    }
    FileProjectWriter writer(file);
    uint8_t header[kProjectHeaderBytes];
    std::memcpy(header, kProjectMagic, sizeof kProjectMagic);
    PutLE32(header + 8, kProjectVersion);
    PutLE32(header + 12, static_cast<uint32_t>(channels.size()));
    if (!writer.EmitRaw(header, sizeof header)) {
        failure = writeFailure + project_storage::LastSystemError();
        return false;
    }
    for (size_t index = 0; index < channels.size(); ++index) {
        Orv_Channel* channel = channels[index];
        if (!channel) {
            failure = "channel " + std::to_string(index) + " is missing";
            return false;
        }
        // The type GUID is what LoadProject uses to find a factory, so a channel without one stops
        // the save.
        const GUID type = channel->GetChannelType().typeGuid;
        if (type == GUID_NULL) {
            failure = ChannelLabel(index, channel) + " has no channel type";
            return false;
        }
        // Remembered because the section's byte count is known only after the channel has written
        // its blocks. The count field stays zero until PatchAt fills it in below.
        const uint64_t headerAt = writer.Position();
        uint8_t channelHeader[kProjectChannelHeaderBytes] = {};
        PutGuid(channelHeader, type);
        if (!writer.EmitRaw(channelHeader, sizeof channelHeader)) {
            failure = writeFailure + project_storage::LastSystemError();
            return false;
        }
        OrvFileSaver saver(&writer);
        const bool saved = channel->SaveChannel(saver);
        // FinishBlocks comes first so that it runs even when SaveChannel answered false. A channel
        // that reports success but leaves its last block short fails here too.
        if (!writer.FinishBlocks() || !saved) {
            failure = ChannelLabel(index, channel) + " could not be saved" +
                      (writer.Failed() ? ": " + writer.Error() : std::string());
            return false;
        }
        const uint64_t sectionBytes = writer.Position() - headerAt - kProjectChannelHeaderBytes;
        if (sectionBytes > UINT32_MAX) {
            failure = ChannelLabel(index, channel) + " holds more than 4 GiB";
            return false;
        }
        uint8_t size[4];
        PutLE32(size, static_cast<uint32_t>(sectionBytes));
        if (!writer.PatchAt(headerAt + 16, size, sizeof size)) {
            failure = writeFailure + project_storage::LastSystemError();
            return false;
        }
    }
    // With no channels, the file header is still in the gather buffer at this point; otherwise the
    // last PatchAt has already flushed.
    if (!writer.Flush()) {
        failure = writeFailure + project_storage::LastSystemError();
        return false;
    }
    return true;
}

} // namespace

std::string GuidText(const GUID& guid)
{
    // The text is 38 characters, 32 hex digits, four dashes and two braces, plus the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

// Keeps one entry per type: registering a type again replaces its factory and descriptor in place.
// The descriptor is kept as a pointer, so it must outlive the loads that use this registry.
void ChannelTypeRegistry::Register(const GUID& type, Factory factory, const ChannelType* descriptor)
{
    for (Entry& entry : entries) {
        if (entry.type == type) {
            entry.factory = factory;
            entry.descriptor = descriptor;
            return;
        }
    }
    entries.push_back({type, factory, descriptor});
}

bool ChannelTypeRegistry::RegisterModule(const ModuleLibrary& module)
{
    if (!module.IsOpen()) {
        return false;
    }
    const ChannelType* descriptor = module.GetType();
    if (!descriptor) {
        return false;
    }
    // The entry points into the module, so the module has to stay open while the registry can
    // still create channels from it, and while those channels live.
    Register(descriptor->typeGuid, module.InitDLL, descriptor);
    return true;
}

const ChannelTypeRegistry::Entry* ChannelTypeRegistry::Find(const GUID& type) const
{
    for (const Entry& entry : entries) {
        if (entry.type == type) {
            return &entry;
        }
    }
    return nullptr;
}

// Deletes the channels in reverse order of creation and the group last, since LoadChannel gave
// each of them a pointer to that group.
LoadedProject::~LoadedProject()
{
    while (!channels.empty()) {
        delete channels.back();
        channels.pop_back();
    }
    group.reset();
}

bool SaveProject(const char* path, const std::vector<Orv_Channel*>& channels, std::string* error)
{
    const std::string target = path ? path : "";
    const std::string where = "project file \"" + target + "\": ";
    if (target.empty()) {
        return SetError(error, where + "no file name");
    }
    // Only a file that was there can be said to be unchanged.
    std::error_code code;
    const bool existed = std::filesystem::exists(target, code);
    project_storage::TemporaryFile file;
    std::string failure;
    if (!file.CreateBeside(target, failure)) {
        return SetError(error, where + failure + "; nothing was saved");
    }
    // Commit is reached only when the channels were all written; a failure in either step discards
    // the temporary file.
    if (!WriteChannels(file, channels, failure) || !file.Commit(failure)) {
        file.Discard();
        return SetError(error,
                        where + failure + (existed ? "; the previous file is unchanged" : "; nothing was saved"));
    }
    return true;
}

bool LoadProject(const char* path, const ChannelTypeRegistry& registry, LoadedProject& project, std::string* error)
{
    const std::string source = path ? path : "";
    const std::string name = "project file \"" + source + "\"";
    // The project must start empty because the failure path below deletes whatever channels it
    // holds, which would include the caller's.
    if (!project.channels.empty()) {
        return SetError(error, name + ": the project to load into already holds channels");
    }
    // On any fault the channels made so far are deleted again.
    auto failWith = [&](const std::string& message) {
        while (!project.channels.empty()) {
            delete project.channels.back();
            project.channels.pop_back();
        }
        project.group.reset();
        return SetError(error, message);
    };
    auto fail = [&](uint64_t offset, const std::string& message) {
        return failWith(name + ": offset " + std::to_string(offset) + ": " + message);
    };

    project_storage::ReadFile file;
    std::string failure;
    if (!file.Open(source, failure)) {
        return SetError(error, name + ": " + failure);
    }
    const uint64_t fileBytes = file.Size();
    if (fileBytes < kProjectHeaderBytes) {
        return fail(0, "too short for a project file: " + std::to_string(fileBytes) + " bytes");
    }
    uint8_t header[kProjectHeaderBytes];
    if (!file.ReadAt(0, header, sizeof header)) {
        return fail(0, "cannot read the header");
    }
    if (std::memcmp(header, kProjectMagic, sizeof kProjectMagic) != 0) {
        return fail(0, "not a project file");
    }
    const uint32_t version = GetLE32(header + 8);
    if (version != kProjectVersion) {
        return fail(8, "version " + std::to_string(version) + " is not supported");
    }
    const uint32_t channelCount = GetLE32(header + 12);
    uint64_t offset = kProjectHeaderBytes;
    // Bounds the count before the loop trusts it, by division so that a huge count cannot overflow
    // a product. If 84 bytes followed the file header and a channel header took 20, four channels
    // would pass and five would be refused. The subtraction cannot wrap, as the file is known to
    // hold its header.
    if (channelCount > (fileBytes - offset) / kProjectChannelHeaderBytes) {
        return fail(12, "declares " + std::to_string(channelCount) + " channels, more than the " +
                            std::to_string(fileBytes) + " bytes of the file can hold");
    }

    project.group = std::make_unique<Orv_FolderGroup>(Orv_FolderGroup::FolderOfFile(source.c_str()).c_str());
    FileProjectReader reader(file);
    reader.sourceName = name;
    for (uint32_t index = 0; index < channelCount; ++index) {
        const std::string which = "channel " + std::to_string(index);
        // Cannot wrap: offset only advances past sections that were checked to fit in the file.
        const uint64_t left = fileBytes - offset;
        if (left < kProjectChannelHeaderBytes) {
            return fail(offset, which + ": header cut short, " + std::to_string(left) + " bytes left");
        }
        uint8_t channelHeader[kProjectChannelHeaderBytes];
        if (!file.ReadAt(offset, channelHeader, sizeof channelHeader)) {
            return fail(offset, which + ": cannot read the header");
        }
        const GUID type = GetGuid(channelHeader);
        const uint32_t sectionBytes = GetLE32(channelHeader + 16);
        const uint64_t sectionAt = offset + kProjectChannelHeaderBytes;
        const uint64_t room = left - kProjectChannelHeaderBytes;
        if (sectionBytes > room) {
            return fail(offset + 16, which + ": declares " + std::to_string(sectionBytes) + " bytes but only " +
                                         std::to_string(room) + " are left");
        }
        const ChannelTypeRegistry::Entry* entry = registry.Find(type);
        // A section of unknown type is not skipped; it fails the whole load.
        if (!entry || !entry->factory) {
            return fail(offset, which + ": unknown channel type " + GuidText(type));
        }
        // Indexing before the factory runs means broken block framing is reported without a
        // channel being made. The range ends with this section, so the channel finds no blocks of
        // its neighbours.
        if (!reader.Index(sectionAt, sectionAt + sectionBytes)) {
            return failWith(reader.Error() + " (in " + which + ")");
        }
        Orv_Channel* channel = entry->factory();
        if (!channel) {
            return fail(offset, which + ": no memory for a channel of type " + GuidText(type));
        }
        // The project takes ownership at once, so that the failures below delete this channel
        // along with the earlier ones.
        project.channels.push_back(channel);
        // Set before LoadChannel, so the channel already knows its type while it reads. A type
        // registered without a descriptor keeps whatever GetChannelType answers by itself.
        if (entry->descriptor) {
            channel->SetChannelTypeRecord(*entry->descriptor);
        }
        OrvFileLoader loader(&reader);
        const bool loaded = channel->LoadChannel(loader, project.group.get());
        // Checked before the channel's own answer: a read error fails the load even if the channel
        // claims success, and its message says more than a plain refusal.
        if (!reader.Error().empty()) {
            return failWith(reader.Error() + " (in " + which + ")");
        }
        if (!loaded) {
            return fail(sectionAt, which + " (type " + GuidText(type) + ") refused its data");
        }
        // Moves on by the declared size, not by what the channel read, so blocks it ignored do not
        // shift the next section.
        offset = sectionAt + sectionBytes;
    }
    // The sections must fill the file exactly; with 500 bytes in the file and the last section
    // ending at 480, the 20 left over are an error.
    if (offset != fileBytes) {
        return fail(offset, std::to_string(fileBytes - offset) + " bytes after the last channel");
    }
    return true;
}
