// A stand-in for the host engine library Tovrin.dll, built in the Windows
// (MSVC) C++ ABI from platform/host's declarations, so it exports under that
// ABI's decorated names what the module imports. Besides, it offers the test
// host a small C interface ("StandIn..."): an engine with a sound manager over
// a DirectSound 8 device the test host made, Value and Matrix channels, the
// counts the test checks, and project files of tagged blocks.
#include "platform/host/channels/channel_interfaces.h"
#include "platform/host/channels/channel_type.h"
#include "platform/host/channels/file_paths.h"
#include "platform/host/channels/orv_channel.h"
#include "platform/host/channels/orv_list.h"
#include "platform/host/project/channel_saver_loader.h"
#include "platform/host/sound/sound_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <io.h>
#include <new>

#define STANDIN_API extern "C" __declspec(dllexport)

namespace {

// What the ChannelType constructor writes, so the test host can tell the
// bytes GetType writes from those it leaves.
constexpr unsigned char kChannelTypeFill = 0x5A;
constexpr int kMaxSlots = 8;
constexpr int kMaxShared = 4;
constexpr size_t kMaxNameBytes = 80;
constexpr size_t kMaxPathBytes = 520;
constexpr char kProjectMagic[8] = {'S', 'T', 'A', 'N', 'D', 'I', 'N', '1'};
constexpr size_t kBlockHeaderBytes = 8;

// Copies text into a field of capacity bytes, cut short if need be.
void CopyText(char* field, size_t capacity, const char* text)
{
    // A null text counts as empty. Capacity must be at least 1, since the terminator always takes
    // one byte: a 100-character text in an 80-byte field is cut to 79 characters plus the zero.
    size_t length = text ? std::strlen(text) : 0;
    if (length >= capacity) {
        length = capacity - 1;
    }
    if (length) {
        std::memcpy(field, text, length);
    }
    field[length] = 0;
}

// Appends text at the end of the zero-terminated text in field.
void AppendText(char* field, size_t capacity, const char* text)
{
    // The field must already hold a terminated text. Then used is below capacity, so CopyText gets
    // at least one byte of room and overwrites the old terminator.
    const size_t used = std::strlen(field);
    CopyText(field + used, capacity - used, text);
}

void Print(const char* text)
{
    // Writes straight to descriptor 1, past the buffer of stdio.
    _write(1, text, static_cast<unsigned>(std::strlen(text)));
}

uint32_t LoadLE32(const unsigned char* bytes)
{
    // Each byte is widened to uint32_t before its shift, so a top byte of 0x80 or more does not
    // overflow a signed int. The bytes 2C 01 00 00 give 44 + 256 = 300.
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

class StandInEngine final : public EngineInterface {
public:
    // Answers from the small table that Share fills. The first entry with an equal GUID wins, the
    // int argument plays no part, and an unknown GUID gives null.
    Orv_Channel* LookupChannel(GUID type, int) override
    {
        for (int i = 0; i < sharedCount; ++i) {
            if (sharedTypes[i] == type) {
                return sharedChannels[i];
            }
        }
        return nullptr;
    }
    void ReservedEngineSlot1() override {}
    // The channel constructor here does not call this; the count is a plain balance of enlist and
    // withdraw calls, so it returns to 0 when the two match.
    void EnlistChannel(Orv_Channel*, int) override { ++enlisted; }
    void WithdrawChannel(Orv_Channel*, int) override { --enlisted; }

    void Share(const GUID& type, Orv_Channel* channel)
    {
        if (sharedCount < kMaxShared) {
            sharedTypes[sharedCount] = type;
            sharedChannels[sharedCount] = channel;
            ++sharedCount;
        }
    }

    int enlisted = 0;

private:
    GUID sharedTypes[kMaxShared] = {};
    Orv_Channel* sharedChannels[kMaxShared] = {};
    int sharedCount = 0;
};

// Null until StandInBegin. The Orv_Channel constructor copies this pointer, so a channel made
// earlier has no engine.
StandInEngine* currentEngine = nullptr;
int messageCount = 0;
char lastMessage[512] = "";

class StandInSoundManager final : public Orv_SoundManager {
public:
    explicit StandInSoundManager(IDirectSound8* directSound) { device.directSound = directSound; }
    // Without a DirectSound device the caller gets null rather than a SoundDevice with an empty
    // pointer in it.
    SoundDevice* GetSoundDevice() override { return device.directSound ? &device : nullptr; }
    void ReservedSoundManagerSlot() override {}
    uint32_t RegisterSound(Orv_Channel*) override
    {
        ++registered;
        // Handles count up and are not reused: the first sound gets 0x7001, the next 0x7002, even
        // if the first was unregistered in between.
        return ++lastHandle;
    }
    void UnregisterSound(uint32_t handle) override
    {
        // The handle is recorded but not checked against those given out, so the test host can
        // compare it with the one it expects.
        --registered;
        lastUnregistered = handle;
    }

    SoundDevice device;
    int registered = 0;
    uint32_t lastHandle = 0x7000;
    uint32_t lastUnregistered = 0;
};

StandInSoundManager* soundManager = nullptr;

class StandInValue final : public Orv_ValueChannel {
public:
    explicit StandInValue(float initial) : value(initial) {}
    float GetValue() override { return value; }
    float value;
};

class StandInMatrix final : public Orv_MatrixChannel {
public:
    void ReservedMatrixSlot() override {}
    // Fills the caller's array and returns that same pointer, so the result lives as long as the
    // array does.
    float* GetMatrix(float scratch[16]) override
    {
        for (int i = 0; i < 16; ++i) {
            // Indices 0, 5, 10 and 15 form the diagonal of a 4x4 matrix, which makes this the
            // identity.
            scratch[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        }
        // The translation goes into elements 12 to 14, the fourth row as Direct3D lays it out.
        // Position (1, 2, 3) ends the array with 1, 2, 3, 1.
        std::memcpy(scratch + 12, position, sizeof position);
        return scratch;
    }
    float position[3] = {0, 0, 0};
};

class StandInGroup final : public Orv_ChannelGroup {
public:
    explicit StandInGroup(const char* path) { CopyText(folder, sizeof folder, path); }
    const char* GetGroupPath() override { return folder; }
    char folder[kMaxPathBytes];
};

} // namespace

// ---- Records and messages ----

ChannelType::ChannelType()
{
    std::memset(static_cast<void*>(this), kChannelTypeFill, sizeof(ChannelType));
}

ShowDebugMessage::ShowDebugMessage(const char* name) : outletName(name), sink(nullptr), sinkContext(nullptr) {}

void ShowDebugMessage::operator()(const char* text)
{
    (*this)(text, "");
}

void ShowDebugMessage::operator()(const char* text, const char* arg)
{
    ++messageCount;
    // Text and argument are joined in one buffer of 512 bytes, so a long message is cut at 511
    // characters, both in the printed line and in what StandInLastMessage returns.
    CopyText(lastMessage, sizeof lastMessage, text);
    AppendText(lastMessage, sizeof lastMessage, arg);
    Print("    [");
    Print(outletName);
    Print("] ");
    Print(lastMessage);
    Print("\n");
}

void ShowDebugMessage::SetSink(Sink newSink, void* context)
{
    sink = newSink;
    sinkContext = context;
}

// ---- Channels ----

struct ChannelState {
    char name[kMaxNameBytes] = "";
    int slotCount = 0;
    ChildCreation slots[kMaxSlots];
    Orv_Channel* children[kMaxSlots] = {};
    Orv_ChannelGroup* group = nullptr;
    // Starts out filled with ChannelTypeFill by its constructor, and GetChannelType of the base
    // class hands back those bytes.
    ChannelType type;
    unsigned long timeStamp = 0;
};

// The allocation may give null instead of throwing. The methods below therefore test state before
// they use it and fall back to an empty or failing answer.
Orv_Channel::Orv_Channel() : engine(currentEngine), state(new (std::nothrow) ChannelState) {}

Orv_Channel::Orv_Channel(const Orv_Channel& other)
    : DllInterface(other), engine(other.engine), state(new (std::nothrow) ChannelState)
{
    // The copy gets a ChannelState of its own, because each destructor deletes its state. The
    // child and group pointers inside are copied as they are, so both channels refer to the same
    // objects.
    if (state && other.state) {
        *state = *other.state;
    }
}

Orv_Channel& Orv_Channel::operator=(const Orv_Channel& other)
{
    engine = other.engine;
    // Copies the contents and not the pointer, so each channel goes on owning its own state.
    if (state && other.state && this != &other) {
        *state = *other.state;
    }
    return *this;
}

Orv_Channel::~Orv_Channel()
{
    delete state;
}

void Orv_Channel::CallChannel() {}
void Orv_Channel::OneTimeInitialize() {}
void Orv_Channel::DoEvent(int, unsigned long) {}

ChannelType Orv_Channel::GetChannelType()
{
    return state ? state->type : ChannelType();
}

bool Orv_Channel::SaveChannel(OrvFileSaver& saver)
{
    const char* name = GetChannelName();
    const unsigned long length = std::strlen(name);
    // The order tag, size, bytes is what GetInfoIfTag expects, and the first failure stops the
    // rest. The terminator is not stored: the name "Boom" takes 4 + 4 + 4 = 12 bytes.
    return saver.SaveTag("NAME") && saver.SaveBlockSize(length) && saver.SaveDataToFile(name, length);
}

bool Orv_Channel::LoadChannel(OrvFileLoader& loader, Orv_ChannelGroup* group)
{
    if (group) {
        SetChannelGroup(group);
    }
    char tag[] = "NAME";
    if (!loader.GetInfoIfTag(tag)) {
        return true;
    }
    const unsigned long length = loader.GetSizeDataBlock(false);
    char name[kMaxNameBytes] = {};
    if (!state || length >= sizeof name || !loader.CopyTagDataToPointer(name)) {
        return false;
    }
    CopyText(state->name, sizeof state->name, name);
    return true;
}

void Orv_Channel::SetChannelInterfaceType(int) {}
Orv_Channel* Orv_Channel::GetChannelFromChannel(Orv_Channel*, ChildInfo*)
{
    return nullptr;
}
unsigned long Orv_Channel::GetTimeStamp()
{
    return state ? state->timeStamp : 0;
}
void Orv_Channel::SetTimeStamp()
{
    if (state) {
        // The stamp is a counter of calls and not a clock time, so two calls in a row always give
        // different values.
        ++state->timeStamp;
    }
}
void Orv_Channel::DoDependencyInit(Orv_List*) {}
void Orv_Channel::CheckIndexNrRemoval(int) {}
Orv_Channel* Orv_Channel::GetInternalChild(int)
{
    return nullptr;
}
void Orv_Channel::CheckPublicChannelInstanceRemoval(Orv_Channel*, int) {}
void Orv_Channel::AddMetaData(OrvFileSaver&) {}
void Orv_Channel::SetChannelGroup(Orv_ChannelGroup* group)
{
    if (state) {
        state->group = group;
    }
}
ChannelFeedback* Orv_Channel::GetFeedbackClass()
{
    return nullptr;
}
void Orv_Channel::SetContextRenderCountName(char*) {}
ContextRenderCount* Orv_Channel::GetContextRenderCountName()
{
    return nullptr;
}

void Orv_Channel::SetChannelName(const char* name)
{
    if (state) {
        CopyText(state->name, sizeof state->name, name);
    }
}

void Orv_Channel::SetChildCreationCount(int count)
{
    if (state && count >= 0 && count <= kMaxSlots) {
        state->slotCount = count;
    }
}

void Orv_Channel::SetChildCreateType(ChildCreation record, int index)
{
    if (state && index >= 0 && index < state->slotCount) {
        state->slots[index] = record;
    }
}

Orv_Channel* Orv_Channel::GetChild(int index)
{
    // Null means either an index out of range or a slot with nothing linked.
    return state && index >= 0 && index < state->slotCount ? state->children[index] : nullptr;
}

Orv_ChannelGroup* Orv_Channel::GetChannelGroup()
{
    return state ? state->group : nullptr;
}

void Orv_Channel::AddChannelGuidDepend(GUID type, Orv_List* list)
{
    if (list) {
        // Adds the GUID without looking for it first, so a type named twice appears twice and
        // counts twice in StandInListSize.
        list->guids.push_back(type);
    }
}

const char* Orv_Channel::GetChannelName() const
{
    return state ? state->name : "";
}

int Orv_Channel::GetChildCreationCount() const
{
    // -1 marks a channel whose state could not be allocated, as distinct from 0 for one without
    // slots.
    return state ? state->slotCount : -1;
}

const ChildCreation* Orv_Channel::GetChildCreateType(int index) const
{
    return state && index >= 0 && index < state->slotCount ? &state->slots[index] : nullptr;
}

bool Orv_Channel::LinkChild(int index, Orv_Channel* child)
{
    if (!state || index < 0 || index >= state->slotCount) {
        return false;
    }
    // Replaces an earlier link without deleting the old child; a null child empties the slot.
    state->children[index] = child;
    return true;
}

bool Orv_List::Contains(const GUID& type) const
{
    for (const GUID& guid : guids) {
        if (guid == type) {
            return true;
        }
    }
    return false;
}

// ---- Paths and groups ----

struct FilePathState {
    char source[kMaxPathBytes] = "";
    char resolved[kMaxPathBytes * 2] = "";
};

FilePathFind::FilePathFind() : state(new (std::nothrow) FilePathState) {}

FilePathFind::~FilePathFind()
{
    delete state;
}

void FilePathFind::SetSourcePath(const char* path)
{
    if (state) {
        CopyText(state->source, sizeof state->source, path);
    }
}

const char* FilePathFind::GetCorrectFilePath(const char* name)
{
    if (!name || !state) {
        // The result is either the caller's own pointer or the buffer in state. The latter is
        // overwritten by the next call and ends with this object, so a caller who needs it longer
        // must copy it.
        return name;
    }
    // A leading slash or a drive letter with a colon counts as absolute. Testing name[0] first
    // keeps an empty name from being read past its terminator.
    const bool absolute = name[0] == '\\' || name[0] == '/' || (name[0] != 0 && name[1] == ':');
    if (absolute || state->source[0] == 0) {
        return name;
    }
    // With source "C:\proj" and name "boom.wav" the three steps build "C:\proj\boom.wav".
    CopyText(state->resolved, sizeof state->resolved, state->source);
    AppendText(state->resolved, sizeof state->resolved, "\\");
    AppendText(state->resolved, sizeof state->resolved, name);
    return state->resolved;
}

const char* Orv_ChannelGroup::GetGroupPath()
{
    return ".";
}

Orv_ChannelGroup::~Orv_ChannelGroup() = default;

// ---- Project files: the magic, then blocks of a 4-byte tag, a 32-bit
// little-endian byte count and the bytes ----

struct ProjectWriter {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    // Once set it stays set, so after one failed Append the later ones fail too and no project
    // with a gap in it gets written.
    bool failed = false;

    bool Append(const void* data, size_t count)
    {
        if (failed) {
            return false;
        }
        if (size + count > capacity) {
            // Doubling keeps the number of reallocations low. With 8 bytes held and 10000 to add,
            // 4096 grows to 8192 and then 16384.
            size_t grown = capacity ? capacity * 2 : 4096;
            while (grown < size + count) {
                grown *= 2;
            }
            // On failure realloc leaves the old block alone. Bytes still points to it, so
            // StandInSaveEnd can free it.
            auto* larger = static_cast<unsigned char*>(std::realloc(bytes, grown));
            if (!larger) {
                failed = true;
                return false;
            }
            bytes = larger;
            capacity = grown;
        }
        std::memcpy(bytes + size, data, count);
        size += count;
        return true;
    }
};

struct ProjectReader {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    // Points into bytes at the data of the block found last, or is null when the last search found
    // none. It is valid until StandInLoadEnd frees the buffer.
    const unsigned char* current = nullptr;
    uint32_t currentSize = 0;
};

OrvFileSaver::OrvFileSaver(ProjectWriter* projectWriter) : writer(projectWriter) {}

bool OrvFileSaver::SaveTag(const char* tag)
{
    // A tag of another length would shift the fields behind it, so it is refused before anything
    // is written.
    return tag && std::strlen(tag) == 4 && writer->Append(tag, 4);
}

bool OrvFileSaver::SaveBlockSize(unsigned long count)
{
    // Low byte first, the order LoadLE32 reads: 300 becomes 2C 01 00 00.
    const unsigned char size[4] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                                   static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
    return writer->Append(size, sizeof size);
}

bool OrvFileSaver::SaveDataToFile(const void* bytes, unsigned long count)
{
    return writer->Append(bytes, count);
}

OrvFileLoader::OrvFileLoader(ProjectReader* projectReader) : reader(projectReader) {}

bool OrvFileLoader::GetInfoIfTag(char* tag)
{
    reader->current = nullptr;
    reader->currentSize = 0;
    size_t at = sizeof kProjectMagic;
    while (reader->size - at >= kBlockHeaderBytes) {
        const unsigned char* header = reader->bytes + at;
        const uint32_t count = LoadLE32(header + 4);
        if (count > reader->size - at - kBlockHeaderBytes) {
            return false; // a truncated block ends the search
        }
        if (std::memcmp(header, tag, 4) == 0) {
            reader->current = header + kBlockHeaderBytes;
            reader->currentSize = count;
            return true;
        }
        at += kBlockHeaderBytes + count;
    }
    return false;
}

unsigned long OrvFileLoader::GetSizeDataBlock(bool)
{
    return reader->currentSize;
}

bool OrvFileLoader::CopyTagDataToPointer(void* destination)
{
    // Needs a successful GetInfoIfTag first. The destination must have room for GetSizeDataBlock
    // bytes, as no size is passed here. An empty block succeeds and copies nothing.
    if (!reader->current || !destination) {
        return false;
    }
    std::memcpy(destination, reader->current, reader->currentSize);
    return true;
}

// ---- The C interface of the test host ----

// Makes the engine, its sound manager over directSound and the velocity
// scale source; they live as long as the process.
STANDIN_API int StandInBegin(IDirectSound8* directSound)
{
    // A second call is refused with 0, so channels that hold the first engine keep a valid
    // pointer.
    if (currentEngine) {
        return 0;
    }
    // The engine comes first because the channels made next take currentEngine in their
    // constructor.
    currentEngine = new (std::nothrow) StandInEngine;
    soundManager = new (std::nothrow) StandInSoundManager(directSound);
    auto* velocityScale = new (std::nothrow) StandInValue(1.0f);
    if (!currentEngine || !soundManager || !velocityScale) {
        return 0;
    }
    currentEngine->Share(SoundManagerGuid, soundManager);
    currentEngine->Share(VelocityScaleGuid, velocityScale);
    return 1;
}

STANDIN_API int StandInEnlistedCount()
{
    return currentEngine ? currentEngine->enlisted : 0;
}

STANDIN_API int StandInRegisteredCount()
{
    return soundManager ? soundManager->registered : 0;
}

STANDIN_API uint32_t StandInLastHandle()
{
    return soundManager ? soundManager->lastHandle : 0;
}

STANDIN_API uint32_t StandInLastUnregistered()
{
    return soundManager ? soundManager->lastUnregistered : 0;
}

STANDIN_API int StandInMessageCount()
{
    return messageCount;
}

STANDIN_API const char* StandInLastMessage()
{
    // Returns the shared buffer itself; the next message overwrites it.
    return lastMessage;
}

STANDIN_API const char* StandInChannelName(Orv_Channel* channel)
{
    return channel->GetChannelName();
}

STANDIN_API int StandInChildSlotCount(Orv_Channel* channel)
{
    return channel->GetChildCreationCount();
}

STANDIN_API const ChildCreation* StandInChildSlot(Orv_Channel* channel, int index)
{
    // The record lies inside the channel's state, so the pointer ends with the channel and shows
    // later changes to the slot.
    return channel->GetChildCreateType(index);
}

STANDIN_API int StandInLinkChild(Orv_Channel* channel, int index, Orv_Channel* child)
{
    return channel->LinkChild(index, child) ? 1 : 0;
}

STANDIN_API Orv_Channel* StandInNewValue(float value)
{
    return new (std::nothrow) StandInValue(value);
}

STANDIN_API void StandInSetValue(Orv_Channel* channel, float value)
{
    // The cast is not checked at run time: the channel must come from StandInNewValue.
    static_cast<StandInValue*>(channel)->value = value;
}

STANDIN_API Orv_Channel* StandInNewMatrix(float x, float y, float z)
{
    auto* matrix = new (std::nothrow) StandInMatrix;
    if (matrix) {
        matrix->position[0] = x;
        matrix->position[1] = y;
        matrix->position[2] = z;
    }
    return matrix;
}

STANDIN_API void StandInDeleteChannel(Orv_Channel* channel)
{
    delete channel;
}

STANDIN_API Orv_List* StandInNewList()
{
    return new (std::nothrow) Orv_List;
}

STANDIN_API int StandInListSize(Orv_List* list)
{
    return static_cast<int>(list->guids.size());
}

STANDIN_API const GUID* StandInListEntry(Orv_List* list, int index)
{
    // Points into the list's own storage, so read the entry before more GUIDs are added or the
    // list is deleted.
    return index >= 0 && static_cast<size_t>(index) < list->guids.size() ? &list->guids[index] : nullptr;
}

STANDIN_API void StandInDeleteList(Orv_List* list)
{
    delete list;
}

STANDIN_API Orv_ChannelGroup* StandInNewGroup(const char* folder)
{
    return new (std::nothrow) StandInGroup(folder);
}

STANDIN_API void StandInDeleteGroup(Orv_ChannelGroup* group)
{
    delete group;
}

// One project is saved or loaded at a time.
ProjectWriter* openWriter = nullptr;
ProjectReader* openReader = nullptr;

// A saver over a new, empty project; StandInSaveEnd writes it to a file.
STANDIN_API OrvFileSaver* StandInSaveBegin()
{
    if (openWriter) {
        return nullptr;
    }
    openWriter = new (std::nothrow) ProjectWriter;
    if (!openWriter) {
        return nullptr;
    }
    openWriter->Append(kProjectMagic, sizeof kProjectMagic);
    return new (std::nothrow) OrvFileSaver(openWriter);
}

STANDIN_API int StandInSaveEnd(OrvFileSaver* saver, const char* path)
{
    int written = 0;
    // After a failed Append no file is opened, so an existing one at that path stays as it was.
    if (openWriter && !openWriter->failed) {
        if (FILE* file = std::fopen(path, "wb")) {
            written = std::fwrite(openWriter->bytes, 1, openWriter->size, file) == openWriter->size;
            // Closing flushes what stdio still buffers, so its failure counts as a failed save.
            // The call stands first in the condition so that the file is closed even after a short
            // write.
            written = std::fclose(file) == 0 && written;
        }
    }
    // Runs whether or not the file was written: the saver is used up by this call, and a new
    // StandInSaveBegin becomes possible.
    if (openWriter) {
        std::free(openWriter->bytes);
        delete openWriter;
        openWriter = nullptr;
    }
    delete saver;
    return written;
}

// A loader over a project file, or null when it cannot be read or is not one.
STANDIN_API OrvFileLoader* StandInLoadBegin(const char* path)
{
    if (openReader) {
        return nullptr;
    }
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        return nullptr;
    }
    auto* reader = new (std::nothrow) ProjectReader;
    const size_t chunk = 1 << 16;
    bool complete = false;
    while (reader && !complete) {
        auto* larger = static_cast<unsigned char*>(std::realloc(reader->bytes, reader->size + chunk));
        if (!larger) {
            break;
        }
        reader->bytes = larger;
        const size_t got = std::fread(reader->bytes + reader->size, 1, chunk, file);
        reader->size += got;
        complete = got < chunk;
    }
    std::fclose(file);
    if (!reader || !complete || reader->size < sizeof kProjectMagic ||
        std::memcmp(reader->bytes, kProjectMagic, sizeof kProjectMagic) != 0) {
        if (reader) {
            std::free(reader->bytes);
        }
        delete reader;
        return nullptr;
    }
    openReader = reader;
    return new (std::nothrow) OrvFileLoader(reader);
}

STANDIN_API void StandInLoadEnd(OrvFileLoader* loader)
{
    if (openReader) {
        // Frees the buffer that the blocks found by the loader point into, so their data must have
        // been copied out by now.
        std::free(openReader->bytes);
        delete openReader;
        openReader = nullptr;
    }
    delete loader;
}

extern "C" BOOL __stdcall DllMain(void*, DWORD, void*)
{
    // Nothing is set up when the library loads; the engine and its channels wait for StandInBegin.
    return TRUE;
}
