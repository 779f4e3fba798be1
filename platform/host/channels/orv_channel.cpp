/*
 * Keeps what channels have in common: name, type record, child slots with their links, group and
 * time stamp, all in a separately allocated ChannelState. Methods that need the state check for it
 * and fall back to an empty answer or do nothing. SetChildCreationCount has to run first, since
 * SetChildCreateType, LinkChild and GetChild accept only indexes below that count. SaveChannel and
 * LoadChannel carry the name alone, as a tag, a size and the bytes.
 */
#include "platform/host/channels/orv_channel.h"

#include "platform/host/channels/file_paths.h"
#include "platform/host/channels/orv_list.h"
#include "platform/host/engine.h"
#include "platform/host/host_trace.h"
#include "platform/host/project/channel_saver_loader.h"
#include "platform/system/block_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

// The tag of the base data every channel writes before its own blocks.
static const char kBaseNameTag[] = "NAME";
// Longest channel name the base data accepts.
static constexpr unsigned long kMaxChannelNameBytes = 1024;

namespace {

// The linked children, inline for the few a channel usually has: a frame's
// GetChild then reads the channel's state and nothing else.
class ChildLinks {
public:
    size_t size() const { return count; }
    // Does no range check; callers compare the index with size() first.
    Orv_Channel*& operator[](size_t index) { return Data()[index]; }
    Orv_Channel** begin() { return Data(); }
    Orv_Channel** end() { return Data() + count; }
    // Keeps the first links, new ones null; may throw only when it grows
    // beyond the inline links.
    void resize(size_t wanted)
    {
        const size_t kept = wanted < count ? wanted : count;
        if (wanted > kInlineLinks) {
            // Built in full before any member changes, so a failed allocation leaves the links and
            // the count as they were.
            std::vector<Orv_Channel*> grown(wanted, nullptr);
            std::copy_n(Data(), kept, grown.begin());
            more = std::move(grown);
        } else {
            // Goes through a local array because Data() may be inlineLinks itself, and so that the
            // places past the kept links become null. Shrinking from 4 to 2 gives two links and
            // four nulls.
            Orv_Channel* links[kInlineLinks] = {};
            std::copy_n(Data(), kept, links);
            std::copy_n(links, kInlineLinks, inlineLinks);
            // Swapping with an empty vector gives the heap storage back, which clearing it need
            // not do.
            std::vector<Orv_Channel*>().swap(more);
        }
        // Set last: Data() picks the storage by count, and the copies above must still read the
        // old one.
        count = wanted;
    }
    // Allocates nothing, so SetChildCreationCount can call it while handling a failed allocation.
    void clear() { resize(0); }

private:
    static constexpr size_t kInlineLinks = 6;
    // Worked out on each call instead of being stored as a pointer, so a member by member copy of
    // a ChannelState refers to its own links. Up to six links are inline; a seventh moves them all
    // to the vector.
    Orv_Channel** Data() { return count <= kInlineLinks ? inlineLinks : more.data(); }

    size_t count = 0;
    Orv_Channel* inlineLinks[kInlineLinks] = {};
    std::vector<Orv_Channel*> more;
};

} // namespace

// Copied member by member when a channel is copied, so both channels then point to the same
// children and group. Neither is owned: destroying the state deletes no child and no group.
struct ChannelState final {
    ChildLinks children; // first: what a frame reads
    std::string name;
    std::vector<ChildCreation> slots;
    Orv_ChannelGroup* group = nullptr;
    ChannelType type;
    // A change counter raised by SetTimeStamp, not a clock reading.
    unsigned long timeStamp = 0;
    int interfaceType = 0;

    // States come from blocks of many, in the order channels are made, so the
    // states a frame walks lie next to each other; each starts a cache line,
    // which the inline child links fit.
    static void* operator new(size_t bytes, const std::nothrow_t&) noexcept
    {
        // The pool's blocks fit exactly one ChannelState, so a request of another size is refused
        // with null.
        return bytes == sizeof(ChannelState) ? BlockPool<sizeof(ChannelState), 256, kCacheLineBytes>::Take() : nullptr;
    }
    static void* operator new(size_t bytes)
    {
        void* memory = operator new(bytes, std::nothrow);
        if (!memory) {
            throw std::bad_alloc();
        }
        return memory;
    }
    static void operator delete(void* memory) noexcept
    {
        BlockPool<sizeof(ChannelState), 256, kCacheLineBytes>::Return(memory);
    }
    // The language calls this form if a constructor throws after the nothrow new.
    static void operator delete(void* memory, const std::nothrow_t&) noexcept { operator delete(memory); }
};

namespace {
// Channels with no group of their own resolve files against the current folder.
Orv_ChannelGroup& DefaultGroup()
{
    static Orv_ChannelGroup group;
    return group;
}
} // namespace

// Services are called from modules, so nothing here may throw: the state is
// allocated without throwing and every service copes with its absence.
Orv_Channel::Orv_Channel() : engine(Orv_Engine::Current()), state(new (std::nothrow) ChannelState) {}

// The copy joins the other channel's engine, not the current one. If its state can't be allocated
// it lives on without one, as after a failed plain construction.
Orv_Channel::Orv_Channel(const Orv_Channel& other) : DllInterface(other), engine(other.engine), state(nullptr)
{
    if (other.state) {
        try {
            state = new ChannelState(*other.state);
        } catch (...) {
            state = nullptr;
        }
    }
}

Orv_Channel& Orv_Channel::operator=(const Orv_Channel& other)
{
    if (this == &other) {
        return *this;
    }
    engine = other.engine;
    // With a state missing on either side only the engine is taken over.
    if (state && other.state) {
        try {
            *state = *other.state;
        } catch (...) {
        }
    }
    return *this;
}

Orv_Channel::~Orv_Channel()
{
    TraceHostCall("~Orv_Channel", this, GUID_NULL, 0);
    // The engine may be gone before its channels, so it is asked to forget this one only if Alive
    // still finds it.
    if (Orv_Engine* live = Orv_Engine::Alive(engine)) {
        live->ForgetChannel(this);
    }
    delete state;
    state = nullptr;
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
    // What LoadChannel would refuse is not written.
    if (length > kMaxChannelNameBytes) {
        return false;
    }
    // Stops at the first write that fails. The size leaves out the terminator: "Value" is written
    // as size 5 and five bytes.
    return saver.SaveTag(kBaseNameTag) && saver.SaveBlockSize(length) && saver.SaveDataToFile(name, length);
}

bool Orv_Channel::LoadChannel(OrvFileLoader& loader, Orv_ChannelGroup* group)
{
    // Happens before anything is read, so the group stays set even when the load then fails.
    if (group) {
        SetChannelGroup(group);
    }
    // Four letters and the terminator, in a writable copy.
    char tag[5];
    std::memcpy(tag, kBaseNameTag, sizeof tag);
    // Base data written by an older host may lack the name; the name stays.
    if (!loader.GetInfoIfTag(tag)) {
        return true;
    }
    const unsigned long length = loader.GetSizeDataBlock(false);
    // Must come before the copy below, since the buffer holds no more than this limit and one
    // zero.
    if (length > kMaxChannelNameBytes) {
        return false;
    }
    char name[kMaxChannelNameBytes + 1] = {};
    if (!loader.CopyTagDataToPointer(name)) {
        return false;
    }
    // Names are handed out as C strings, so a zero inside would cut this one short; such data is
    // refused.
    if (std::memchr(name, 0, length)) {
        return false;
    }
    if (!state) {
        return false;
    }
    try {
        state->name.assign(name, length);
    } catch (...) {
        return false;
    }
    return true;
}

void Orv_Channel::SetChannelInterfaceType(int interfaceType)
{
    if (state) {
        state->interfaceType = interfaceType;
    }
}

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
        ++state->timeStamp;
    }
}

void Orv_Channel::DoDependencyInit(Orv_List*) {}
void Orv_Channel::CheckIndexNrRemoval(int) {}
Orv_Channel* Orv_Channel::GetInternalChild(int)
{
    return nullptr;
}

void Orv_Channel::CheckPublicChannelInstanceRemoval(Orv_Channel* channel, int)
{
    if (!state) {
        return;
    }
    // Empties the matching links instead of removing them, so the other children keep their
    // indexes. Links A, B, A become null, B, null when A goes.
    for (Orv_Channel*& child : state->children) {
        if (child == channel) {
            child = nullptr;
        }
    }
}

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
    TraceHostCall("SetChannelName", this, GUID_NULL, 0, name ? name : "");
    if (!state) {
        return;
    }
    try {
        state->name = name ? name : "";
    } catch (...) {
    }
}

void Orv_Channel::SetChildCreationCount(int count)
{
    TraceHostCall("SetChildCreationCount", this, GUID_NULL, count);
    if (!state) {
        return;
    }
    // A negative count is treated as zero. Growing keeps the existing slots and links; shrinking
    // drops those past the new end.
    const size_t slots = count > 0 ? static_cast<size_t>(count) : 0;
    try {
        state->slots.resize(slots);
        state->children.resize(slots);
    } catch (...) {
        // Both are emptied together, because the index checks rely on slots and links having equal
        // length.
        state->slots.clear();
        state->children.clear();
    }
}

void Orv_Channel::SetChildCreateType(ChildCreation record, int index)
{
    // The fixed array may arrive without a terminator; tracing it as a string would then read past
    // its end.
    const bool named = std::memchr(record.childName, 0, sizeof record.childName) != nullptr;
    TraceHostCall("SetChildCreateType", this, record.type.typeGuid, index, named ? record.childName : nullptr);
    if (!state || index < 0 || static_cast<size_t>(index) >= state->slots.size()) {
        return;
    }
    state->slots[index] = record;
}

Orv_Channel* Orv_Channel::GetChild(int index)
{
    // An index out of range and a slot with no child both give null.
    if (!state || index < 0 || static_cast<size_t>(index) >= state->children.size()) {
        return nullptr;
    }
    return state->children[index];
}

// Never returns null: a channel without a group or a state gets the shared default group.
Orv_ChannelGroup* Orv_Channel::GetChannelGroup()
{
    TraceHostCall("GetChannelGroup", this);
    if (state && state->group) {
        return state->group;
    }
    return &DefaultGroup();
}

void Orv_Channel::AddChannelGuidDepend(GUID type, Orv_List* list)
{
    TraceHostCall("AddChannelGuidDepend", this, type, 0);
    if (!list) {
        return;
    }
    try {
        list->guids.push_back(type);
    } catch (...) {
    }
}

// The pointer lasts until the name is next changed or the channel is destroyed.
const char* Orv_Channel::GetChannelName() const
{
    return state ? state->name.c_str() : "";
}
int Orv_Channel::GetChildCreationCount() const
{
    return state ? static_cast<int>(state->slots.size()) : 0;
}

const ChildCreation* Orv_Channel::GetChildCreateType(int index) const
{
    if (!state || index < 0 || static_cast<size_t>(index) >= state->slots.size()) {
        return nullptr;
    }
    // Points into the slot vector, so a later SetChildCreationCount can leave it dangling.
    return &state->slots[index];
}

bool Orv_Channel::LinkChild(int index, Orv_Channel* child)
{
    if (!state || index < 0 || static_cast<size_t>(index) >= state->children.size()) {
        return false;
    }
    // Stores the pointer without taking ownership; a null child unlinks the slot and still returns
    // true.
    state->children[index] = child;
    return true;
}

void Orv_Channel::SetChannelTypeRecord(const ChannelType& type)
{
    if (state) {
        state->type = type;
    }
}
