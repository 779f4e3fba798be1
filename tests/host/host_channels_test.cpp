// Value and Matrix channels, the velocity scale source and path resolution.
#include "platform/host/channels/file_paths.h"
#include "platform/host/channels/host_channels.h"
#include "platform/host/engine.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

// Checks what value and matrix channels return at a given engine time, and how file names and
// project folders become paths. The fixture keeps its engine current for the whole test, so
// channels made in a test body belong to it and follow the time set with SetTime. The timed tests
// walk a table: set the clock, ask the same channel again, compare. The path tests need no engine
// and compare plain text.
class HostChannels : public testing::Test {
protected:
    Orv_Engine engine;
    // Declared after the engine, so it is destroyed first, while the engine it refers to is still
    // alive.
    CurrentEngineScope scope{engine};
};

TEST_F(HostChannels, ConstantAndVelocityScaleValues)
{
    Orv_ConstantValue value(42.5f);
    Orv_ValueChannel* asValue = &value;
    EXPECT_EQ(asValue->GetValue(), 42.5f);
    value.SetValue(-3.0f);
    EXPECT_EQ(asValue->GetValue(), -3.0f);
    EXPECT_EQ(value.GetChannelType().typeGuid, ValueTypeGuid);

    Orv_VelocityScale scale;
    EXPECT_EQ(scale.GetValue(), 1.0f);
    EXPECT_EQ(scale.GetChannelType().typeGuid, VelocityScaleGuid);
}

TEST_F(HostChannels, KeyframedValueIsLinearBetweenKeysAndHeldOutside)
{
    // Given out of order on purpose.
    Orv_KeyframedValue value({{2.0, 50.0f}, {0.0, 0.0f}, {4.0, 10.0f}});
    struct Case {
        double time;
        float expected;
    };
    // In time order the keys are 0 at 0 s, 50 at 2 s and 10 at 4 s. At 3 s, halfway through the
    // second span, the value is 50 + (10 - 50) * 0.5 = 30.
    const Case cases[] = {{-1.0, 0.0f}, {0.0, 0.0f},  {1.0, 25.0f}, {2.0, 50.0f},
                          {3.0, 30.0f}, {4.0, 10.0f}, {9.0, 10.0f}};
    for (const Case& test : cases) {
        engine.SetTime(test.time);
        EXPECT_FLOAT_EQ(value.GetValue(), test.expected) << "at " << test.time;
    }
    Orv_KeyframedValue empty;
    EXPECT_EQ(empty.GetValue(), 0.0f);
}

float* MatrixOf(Orv_MatrixChannel& channel, float scratch[16])
{
    return channel.GetMatrix(scratch);
}

void ExpectPositionMatrix(const float* m, float x, float y, float z)
{
    // Indexes 0, 5 and 10 are the diagonal, so this expects no rotation or scale. The position
    // follows in elements 12 to 14.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << "element " << i;
    }
    EXPECT_NEAR(m[12], x, 1e-5);
    EXPECT_NEAR(m[13], y, 1e-5);
    EXPECT_NEAR(m[14], z, 1e-5);
    EXPECT_EQ(m[15], 1.0f);
}

TEST_F(HostChannels, FixedMatrixPutsThePositionInTheTranslation)
{
    Orv_FixedMatrix fixed(1.0f, 2.0f, 3.0f);
    float scratch[16];
    float* m = MatrixOf(fixed, scratch);
    // The channel fills and returns the caller's buffer, so the result lives only as long as
    // scratch.
    EXPECT_EQ(m, scratch);
    ExpectPositionMatrix(m, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(fixed.GetChannelType().typeGuid, MatrixTypeGuid);
}

TEST_F(HostChannels, OrbitCirclesTheCentreInTheHorizontalPlane)
{
    Orv_OrbitMatrix orbit(10.0f, 1.5f, -2.0f, 4.0f, 8.0);
    struct Case {
        double time;
        float x, z;
    };
    // The centre is (10, -2) in x and z, the radius 4 and the period 8 s. At 2 s a quarter turn
    // gives x = 10 and z = -2 + 4 = 2, and 10 s lands on the same point.
    const Case cases[] = {{0.0, 14.0f, -2.0f}, {2.0, 10.0f, 2.0f},  {4.0, 6.0f, -2.0f},
                          {6.0, 10.0f, -6.0f}, {8.0, 14.0f, -2.0f}, {10.0, 10.0f, 2.0f}};
    for (const Case& test : cases) {
        SCOPED_TRACE("at " + std::to_string(test.time));
        engine.SetTime(test.time);
        float scratch[16];
        ExpectPositionMatrix(MatrixOf(orbit, scratch), test.x, 1.5f, test.z);
    }
}

TEST(FilePath, AbsoluteNamesAsGivenRelativeNamesAgainstTheSource)
{
    struct Case {
        const char* source; // null: none set
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"/projects/demo", "sounds/door.wav", "/projects/demo/sounds/door.wav"},
        {"/projects/demo/", "door.wav", "/projects/demo/door.wav"},
        {"/projects/demo", "/abs/door.wav", "/abs/door.wav"},
        {"relative/dir", "door.wav", "relative/dir/door.wav"},
        {"", "door.wav", "door.wav"},
        {nullptr, "door.wav", "door.wav"},
    };
    for (const Case& test : cases) {
        FilePathFind find;
        // Without a source the setter is not called at all, which covers a finder in its initial
        // state.
        if (test.source) {
            find.SetSourcePath(test.source);
        }
        EXPECT_STREQ(find.GetCorrectFilePath(test.name), test.expected)
            << (test.source ? test.source : "(none)") << " + " << test.name;
    }
}

TEST(FilePath, FolderOfAProjectFile)
{
    struct Case {
        const char* file;
        const char* folder;
    };
    const Case cases[] = {
        {"/projects/demo/a.orv", "/projects/demo"}, {"a.orv", "."}, {"/a.orv", "/"}, {"sub/a.orv", "sub"}};
    for (const Case& test : cases) {
        EXPECT_EQ(Orv_FolderGroup::FolderOfFile(test.file), test.folder) << test.file;
        // A group keeps its folder absolute, so a relative one is taken from the current folder.
        Orv_FolderGroup group(Orv_FolderGroup::FolderOfFile(test.file).c_str());
        const std::filesystem::path expected = std::filesystem::absolute(test.folder).lexically_normal().string();
        std::string expectedText = expected.string();
        // Normalising a path that ends in "." leaves a trailing slash, which the group path does
        // not have. The size check keeps the root "/" from becoming empty.
        while (expectedText.size() > 1 && expectedText.back() == '/') {
            expectedText.pop_back();
        }
        EXPECT_EQ(group.GetGroupPath(), expectedText);
    }
}

} // namespace
