// The channel base: names, child slots and links, groups, dependencies and
// its own base data in a channel's blocks.
#include "platform/host/channels/file_paths.h"
#include "platform/host/channels/orv_list.h"
#include "platform/host/engine.h"
#include "platform/host/project/block_framing.h"
#include "platform/host/project/channel_saver_loader.h"
#include "platform/system/little_endian.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Covers what a channel gets from its base class: child slots and links, the group, dependencies,
// do-nothing defaults, and the name as its saved data. Slots must be counted before they can be
// described or linked, and an index outside the count is refused instead of adding a slot. For
// saving, a channel writes through an OrvFileSaver into a MemoryProjectWriter. For loading, a
// MemoryProjectReader must index the bytes before an OrvFileLoader hands them to the channel. The
// refusal test builds its blocks by hand, so it can hold names that the saver would not write.
class ChannelBase : public testing::Test {
protected:
    Orv_Engine engine;
    CurrentEngineScope scope{engine};
};

TEST_F(ChannelBase, SlotsRecordsAndLinks)
{
    Orv_Channel channel;
    Orv_Channel child;
    // A new channel has no slots, so even index 0 is out of range until SetChildCreationCount is
    // called.
    EXPECT_EQ(channel.GetChild(0), nullptr);
    EXPECT_FALSE(channel.LinkChild(0, &child));

    channel.SetChildCreationCount(2);
    ChildCreation record;
    std::strcpy(record.childName, "Volume");
    record.slotIndex = 1;
    channel.SetChildCreateType(record, 1);
    channel.SetChildCreateType(record, 5); // no such slot: ignored
    channel.SetChildCreateType(record, -1);
    // The calls with 5 and -1 neither added slots nor changed the count, so the valid indexes are
    // still 0 and 1.
    ASSERT_EQ(channel.GetChildCreationCount(), 2);
    EXPECT_STREQ(channel.GetChildCreateType(1)->childName, "Volume");
    EXPECT_EQ(channel.GetChildCreateType(0)->slotIndex, -1) << "an unset slot keeps the default record";
    EXPECT_EQ(channel.GetChildCreateType(2), nullptr);

    EXPECT_TRUE(channel.LinkChild(1, &child));
    EXPECT_EQ(channel.GetChild(1), &child);
    EXPECT_EQ(channel.GetChild(0), nullptr);
    EXPECT_EQ(channel.GetChild(-1), nullptr);
    EXPECT_EQ(channel.GetChild(2), nullptr);
    // The caller passes the child, not a slot number, so the channel has to find the slot that
    // holds it.
    channel.CheckPublicChannelInstanceRemoval(&child, 0);
    EXPECT_EQ(channel.GetChild(1), nullptr) << "a child going away is unlinked";
}

// Links survive the slot count growing past the few kept inline and
// shrinking back, and a copied channel keeps its own.
TEST_F(ChannelBase, LinksKeepAcrossSlotCountChangesAndCopies)
{
    Orv_Channel channel;
    // Sized once and never resized, so the addresses linked below stay valid.
    std::vector<Orv_Channel> children(12);
    // The counts grow and shrink in turn, and the last one, 0, drops all links.
    for (int count : {3, 12, 2, 9, 0}) {
        SCOPED_TRACE(count);
        channel.SetChildCreationCount(count);
        ASSERT_EQ(channel.GetChildCreationCount(), count);
        for (int index = 0; index < count; ++index) {
            // A slot is either new and empty or still holds its own child. A link that moved to
            // another index during a resize would fail here.
            EXPECT_TRUE(channel.GetChild(index) == nullptr || channel.GetChild(index) == &children[index]);
            EXPECT_TRUE(channel.LinkChild(index, &children[index]));
        }
        // The count itself is the first index past the end. In the pass with count 0 this makes
        // slot 0 invalid.
        EXPECT_EQ(channel.GetChild(count), nullptr);
        EXPECT_FALSE(channel.LinkChild(count, &children[0]));
    }
    // Slot 1 was linked in earlier passes, but the count of 0 came in between, so the old link
    // must not show up again.
    channel.SetChildCreationCount(2);
    EXPECT_EQ(channel.GetChild(1), nullptr) << "slots that came back start unlinked";
    channel.SetChildCreationCount(10);
    for (int index = 0; index < 10; ++index) {
        channel.LinkChild(index, &children[index]);
    }
    channel.SetChildCreationCount(4);
    EXPECT_EQ(channel.GetChild(3), &children[3]) << "shrinking keeps the first links";

    Orv_Channel copy(channel);
    // Changing slot 0 of the copy must leave the original's slot 0 at child 0, while slot 3 shows
    // that the links were copied at all.
    copy.LinkChild(0, &children[11]);
    EXPECT_EQ(copy.GetChild(3), &children[3]);
    EXPECT_EQ(channel.GetChild(0), &children[0]);
}

TEST_F(ChannelBase, DefaultChildRecord)
{
    const ChildCreation record;
    // The record is checked by byte offset, so a change of its layout fails here even when the
    // field names stay the same.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    for (int i = 80; i < 112; ++i) {
        EXPECT_EQ(bytes[i], 0x11) << i;
    }
    EXPECT_EQ(bytes[136], 0);
    EXPECT_EQ(bytes[137], 0);
    EXPECT_EQ(bytes[138], 0);
    EXPECT_EQ(record.slotIndex, -1);
    EXPECT_EQ(record.defaultChannelGuid, GUID_NULL);
    // By default a slot requires no link and takes at most one.
    EXPECT_EQ(record.minimumLinks, 0);
    EXPECT_EQ(record.maximumLinks, 1);
}

TEST_F(ChannelBase, GroupDefaultsToTheCurrentFolder)
{
    Orv_Channel channel;
    ASSERT_NE(channel.GetChannelGroup(), nullptr);
    EXPECT_STREQ(channel.GetChannelGroup()->GetGroupPath(), ".");
    Orv_FolderGroup group("/projects/demo");
    channel.SetChannelGroup(&group);
    // Kept absolute, in the platform's own form (on Windows with the current drive).
    const std::string absolute = std::filesystem::absolute("/projects/demo").lexically_normal().string();
    // One side is a std::string, so this compares the text and not the addresses.
    EXPECT_EQ(channel.GetChannelGroup()->GetGroupPath(), absolute);
}

TEST_F(ChannelBase, DependenciesAreListedInOrder)
{
    Orv_Channel channel;
    Orv_List list;
    channel.AddChannelGuidDepend(SoundManagerGuid, &list);
    channel.AddChannelGuidDepend(VelocityScaleGuid, &list);
    channel.AddChannelGuidDepend(ValueTypeGuid, nullptr); // nowhere to record: harmless
    // The call with a null list left no entry here. The assertion also guards the indexing below.
    ASSERT_EQ(list.guids.size(), 2u);
    EXPECT_EQ(list.guids[0], SoundManagerGuid);
    EXPECT_EQ(list.guids[1], VelocityScaleGuid);
    EXPECT_TRUE(list.Contains(VelocityScaleGuid));
    EXPECT_FALSE(list.Contains(ValueTypeGuid));
}

TEST_F(ChannelBase, HarmlessDefaultsOfTheVirtualOperations)
{
    // A plain base channel stands for a type that overrides none of these operations. The calls
    // must be harmless even with null arguments, and the getters report null or the null GUID.
    Orv_Channel channel;
    channel.CallChannel();
    channel.OneTimeInitialize();
    channel.DoEvent(0, 0);
    channel.SetChannelInterfaceType(3);
    channel.CheckIndexNrRemoval(0);
    channel.SetContextRenderCountName(nullptr);
    channel.DoDependencyInit(nullptr);
    EXPECT_EQ(channel.GetChannelFromChannel(&channel, nullptr), nullptr);
    EXPECT_EQ(channel.GetInternalChild(0), nullptr);
    EXPECT_EQ(channel.GetFeedbackClass(), nullptr);
    EXPECT_EQ(channel.GetContextRenderCountName(), nullptr);
    EXPECT_EQ(channel.GetChannelType().typeGuid, GUID_NULL);
    // Only the change matters, not the value. The two stamps are taken right after each other, so
    // a stamp from a coarse clock could repeat and fail.
    const unsigned long stamp = channel.GetTimeStamp();
    channel.SetTimeStamp();
    EXPECT_NE(channel.GetTimeStamp(), stamp);
    MemoryProjectWriter writer;
    OrvFileSaver saver(&writer);
    channel.AddMetaData(saver);
    EXPECT_TRUE(writer.bytes.empty());
}

// Blocks as the base would find them: tag, little-endian count, bytes.
std::vector<uint8_t> Block(const char* tag, const std::string& bytes)
{
    // The header takes eight bytes, four for the tag and four for the count. Block("NAME", "Door
    // Creak") is 18 bytes long: the tag, 0A 00 00 00, then the ten characters.
    std::vector<uint8_t> out(8 + bytes.size());
    std::memcpy(out.data(), tag, 4);
    PutLE32(out.data() + 4, static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), out.begin() + 8);
    return out;
}

TEST_F(ChannelBase, BaseDataRoundTripsTheName)
{
    Orv_Channel saved;
    saved.SetChannelName("Door Creak");
    MemoryProjectWriter writer;
    OrvFileSaver saver(&writer);
    ASSERT_TRUE(saved.SaveChannel(saver));
    ASSERT_TRUE(writer.FinishBlocks());
    // Comparing the whole output also shows that the base writes no block besides the name.
    EXPECT_EQ(writer.bytes, Block("NAME", "Door Creak"));

    MemoryProjectReader reader(writer.bytes);
    ASSERT_TRUE(reader.IndexAll()) << reader.Error();
    OrvFileLoader loader(&reader);
    Orv_FolderGroup group("/somewhere");
    Orv_Channel loaded;
    ASSERT_TRUE(loaded.LoadChannel(loader, &group));
    EXPECT_STREQ(loaded.GetChannelName(), "Door Creak");
    // The channel refers to the caller's group itself and not to a copy, so the group must outlive
    // its use by the channel.
    EXPECT_EQ(loaded.GetChannelGroup(), &group);

    Orv_Channel tooLong;
    // One byte over the limit of 1024 that loading accepts.
    tooLong.SetChannelName(std::string(1025, 'x').c_str());
    MemoryProjectWriter refused;
    OrvFileSaver refusedSaver(&refused);
    EXPECT_FALSE(tooLong.SaveChannel(refusedSaver)) << "a name the loader would refuse is not saved";
}

TEST_F(ChannelBase, BrokenBaseDataIsRefused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> blocks;
        bool accepted;
        const char* name; // afterwards
    };
    const std::string longName(1025, 'x');
    // Each channel starts with the name "old", so a refused load must leave that name untouched.
    // The limit is inclusive: 1024 bytes load and 1025 do not. The name with a zero byte is built
    // with an explicit length of 5, because a string made from the literal alone would stop at
    // "ab".
    const Case cases[] = {
        {"no base data: the name stays", Block("SNDF", "abc"), true, "old"},
        {"an empty name", Block("NAME", ""), true, ""},
        {"a name longer than 1024 bytes", Block("NAME", longName), false, "old"},
        {"a zero byte inside the name", Block("NAME", std::string("ab\0cd", 5)), false, "old"},
        {"the longest name", Block("NAME", std::string(1024, 'n')), true, nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        MemoryProjectReader reader(test.blocks);
        // Indexing succeeds in every case, since the framing is well formed. The refusal must
        // therefore come from LoadChannel looking at the contents.
        ASSERT_TRUE(reader.IndexAll()) << reader.Error();
        OrvFileLoader loader(&reader);
        Orv_Channel channel;
        channel.SetChannelName("old");
        EXPECT_EQ(channel.LoadChannel(loader, nullptr), test.accepted);
        // A null name marks the case that is checked by length alone.
        if (test.name) {
            EXPECT_STREQ(channel.GetChannelName(), test.name);
        } else {
            EXPECT_EQ(std::strlen(channel.GetChannelName()), 1024u);
        }
    }
}

} // namespace
