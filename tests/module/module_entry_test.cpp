// The module file as a host meets it: the loader, the exports, the
// descriptor and the factory.
#include "platform/host/engine.h"
#include "platform/host/host_trace.h"
#include "platform/host/module_loader.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/module_fixture.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Loads the module as a host does, through its file and two entry points, and checks what it
// exports, what its descriptor holds and how its factory behaves when it cannot deliver. The plain
// tests open the library themselves, while those on the ModuleEntry fixture start from a host
// whose module is already loaded. The factory tests narrow the failing condition to the InitDLL
// call, then check that a null answer leaves nothing registered or half built with the host.
TEST(ModuleSmoke, LoadsCreatesAndDestroysAChannel)
{
    ModuleHost host;
    ASSERT_TRUE(host.LoadModule()) << host.module.Error();
    host.UseSoundManager(nullptr);
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_STREQ(channel->GetChannelName(), "Sound File");
    EXPECT_TRUE(host.engine.IsEnlisted(channel));
    host.DestroyChannel(channel);
    EXPECT_EQ(host.soundManager->RegisteredCount(), 0u);
}

TEST(ModuleLoader, FindsBothEntryPoints)
{
    ModuleLibrary module;
    ASSERT_TRUE(module.Open(SoundFileModulePath())) << module.Error();
    EXPECT_NE(module.GetType, nullptr);
    EXPECT_NE(module.InitDLL, nullptr);
    EXPECT_TRUE(module.Error().empty());
    // Takes what follows the last slash. Without a slash find_last_of gives npos, and adding 1
    // wraps to 0, so the whole path is used.
    const std::string name = module.Path().substr(module.Path().find_last_of('/') + 1);
    EXPECT_EQ(name, std::string(SOUNDFILE_MODULE_NAME) + ModuleFileSuffix());
}

TEST(ModuleLoader, ReportsAMissingFileAndMissingEntryPoints)
{
    // The same object is used for both failures, so the second Open also shows that a failed one
    // leaves it usable.
    ModuleLibrary module;
    EXPECT_FALSE(module.Open("/nonexistent/folder/module.so"));
    EXPECT_FALSE(module.IsOpen());
    EXPECT_NE(module.Error().find("/nonexistent/folder/module.so"), std::string::npos) << module.Error();

    // The host library is a shared object without the module's entry points.
    EXPECT_FALSE(module.Open(TOVRIN_LIBRARY_PATH));
    EXPECT_FALSE(module.IsOpen());
    // The library itself can be loaded here, so the failed Open must also leave no entry point
    // set.
    EXPECT_EQ(module.GetType, nullptr);
    EXPECT_NE(module.Error().find("GetType"), std::string::npos) << module.Error();
}

TEST(ModuleExports, OnlyTheEntryPointsAndTheClassAreVisible)
{
#if defined(_WIN32)
    GTEST_SKIP() << "ELF symbol table; the Windows export table is checked with objdump (windows.module_exports)";
#endif
    // Lists the symbols the module defines for others to link to. The quotes keep a path with
    // spaces in one piece.
    const std::string command = std::string("nm -D --defined-only '") + SoundFileModulePath() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> plain;
    std::set<std::string> unexpected;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        // A defined symbol has three fields: address, kind and name. Lines with fewer are not
        // symbols.
        if (name.empty()) {
            continue;
        }
        if (name == "GetType" || name == "InitDLL") {
            // T marks a global function in the code section. An entry point of another kind is not
            // added, so the comparison of plain fails below.
            if (kind == "T") {
                plain.insert(name);
            }
            continue;
        }
        // Members, vtable and type information of the class itself.
        if (name.find("18Kel_DX8_SoundFile2") != std::string::npos) {
            continue;
        }
        unexpected.insert(name);
    }
    // A failed nm would print no symbols; its exit status tells that apart from a module that
    // exports nothing.
    ASSERT_EQ(pclose(pipe), 0) << command;
    EXPECT_EQ(plain, (std::set<std::string>{"GetType", "InitDLL"}));
    // The message is built only when the check fails, so begin() is never read from an empty set.
    EXPECT_TRUE(unexpected.empty()) << "unexpected export: " << *unexpected.begin();
}

class ModuleEntry : public ModuleFixture {};

TEST_F(ModuleEntry, DescriptorBytesAndOnePointer)
{
    ChannelType* first = host.module.GetType();
    ChannelType* second = host.module.GetType();
    ASSERT_NE(first, nullptr);
    // Both calls must give the same record, so a host may compare descriptors by address.
    EXPECT_EQ(first, second);

    std::array<uint8_t, sizeof(ChannelType)> expected{}; // the host's constructor zeroes the record
    // Ten letters and the terminator. The type's guid then stands twice, at 80 and at 96, and
    // bytes not filled in here must be zero.
    std::memcpy(&expected[0], "Sound File", 11);
    const auto type = GuidBytes(SoundFileTypeGuid);
    std::memcpy(&expected[80], type.data(), 16);
    std::memcpy(&expected[96], type.data(), 16);
    expected[120] = 1;

    const auto* actual = reinterpret_cast<const uint8_t*>(first);
    for (size_t offset = 0; offset < expected.size(); ++offset) {
        EXPECT_EQ(actual[offset], expected[offset]) << "descriptor byte " << offset;
    }
}

TEST_F(ModuleEntry, InitDllAnswersNullWhenThereIsNoMemory)
{
    if (!alloc_failure::Available()) {
        GTEST_SKIP() << "the allocation hook is not linked in";
    }
    HostCallTrace trace;
    Orv_Channel* channel = nullptr;
    {
        // Armed for the InitDLL call alone. The checks and their messages allocate memory too and
        // must run after the scope has ended.
        alloc_failure::ArmedScope armed(1);
        channel = host.module.InitDLL();
    }
    EXPECT_EQ(channel, nullptr);
    EXPECT_TRUE(trace.calls.empty()) << "nothing may be constructed";
}

// Called before the host has an engine, InitDLL hands out no channel and
// asks the host for nothing, and what it took it gave back.
TEST_F(ModuleEntry, InitDllWithoutAnEngineAnswersNullAndMakesNothing)
{
    HostCallTrace trace;
    Orv_Channel* channel = nullptr;
    {
        // Takes the engine away only while InitDLL runs, so the fixture's host has it back for its
        // own cleanup.
        NoEngineScope noEngine;
        channel = host.module.InitDLL();
    }
    EXPECT_EQ(channel, nullptr);
    // The host sees only its own base class taken down again.
    EXPECT_EQ(trace.Names(), std::vector<std::string>{"~Orv_Channel"});
}

TEST_F(ModuleEntry, NoAllocationFailureEscapesChannelConstruction)
{
    if (!alloc_failure::Available()) {
        GTEST_SKIP() << "the allocation hook is not linked in";
    }
    host.UseSoundManager(nullptr);
    Orv_Channel* channel = nullptr;
    // Repeats creation and destruction while making allocations fail, and returns a count of them.
    const size_t made = alloc_failure::ForEachFailure(
        [&] {
            channel = host.module.InitDLL();
            // Deleting null does nothing, so the same step serves for runs where InitDLL gave no
            // channel.
            delete channel;
        },
        [&](size_t failAt) { SCOPED_TRACE("allocation " + std::to_string(failAt) + " failed"); });
    // With no allocation seen, the run would have proved nothing.
    EXPECT_GE(made, 1u);
    // Whichever allocation failed, no registration may stay behind in the manager.
    EXPECT_EQ(host.soundManager->RegisteredCount(), 0u);
}

} // namespace
