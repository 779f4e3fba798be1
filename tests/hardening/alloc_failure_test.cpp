// Allocation failure along the operations that allocate: for every n, the
// n-th allocation (operator new or the module's own malloc) of InitDLL, SetSoundBuffer, Load, LoadChannel and MakeSound
// fails. Each time nothing may crash or leak (memory, checked by LeakSanitizer
// in the sanitizer build and by valgrind in its stage, and DirectSound
// references), the channel is left with no sound or a whole one, and the same
// call with memory then works.
#include "platform/host/channels/file_paths.h"
#include "platform/host/project/block_framing.h"
#include "platform/host/project/channel_saver_loader.h"
#include "platform/host/sound/sound_manager.h"
#include "playback/sound.h"
#include "tests/hardening/module_malloc_hook.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/module_fixture.h"
#include "tests/support/scripted_dsound.h"
#include "tests/support/wave_image.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define SOUNDFILE_HAVE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOUNDFILE_HAVE_LSAN 1
#endif
#endif
#if defined(SOUNDFILE_HAVE_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Reports blocks that nothing points to any more, where LeakSanitizer runs.
bool LeakedSince()
{
#if defined(SOUNDFILE_HAVE_LSAN)
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

const Bytes kMonoImage = WaveImage().fmt(WAVE_FORMAT_PCM, 1, 22050, 16).data(PatternBytes(2000, 3)).bytes();
const Bytes kStereoImage = WaveImage().fmt(WAVE_FORMAT_PCM, 2, 44100, 16).data(PatternBytes(4000, 9)).bytes();

Bytes ImageOf(const Kel_DX8_SoundFile2& channel)
{
    if (!channel.soundData) {
        return {};
    }
    return Bytes(channel.soundData, channel.soundData + channel.soundDataSize);
}

// The device must outlive the host and its channels.
struct DeviceFirst {
    scripted::ScriptedDirectSound device;
};

class AllocationFailure : public DeviceFirst, public ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        if (!alloc_failure::Available()) {
            GTEST_SKIP() << "the allocation hook is not linked in";
        }
        ASSERT_TRUE(module_malloc::RouteModuleAt(reinterpret_cast<const void*>(host.module.InitDLL)));
        host.engine.SetEcho(false);
        host.UseSoundManager(&device);
        host.UseVelocityScale(1.0f);
        managerReferences = device.LiveReferences();
    }

    // A channel with the image and the sound built from it.
    Kel_DX8_SoundFile2* ChannelWithSound(const Bytes& image, int mode3D = 0)
    {
        Kel_DX8_SoundFile2* channel = host.CreateChannel();
        if (!channel) {
            return nullptr;
        }
        channel->Set3D(mode3D);
        SetImage(*channel, image);
        return channel;
    }

    // The caller's copy of the image is the test's, not counted.
    static void SetImage(Kel_DX8_SoundFile2& channel, const Bytes& image)
    {
        std::unique_ptr<Bytes> block;
        {
            alloc_failure::PauseScope paused;
            block = std::make_unique<Bytes>(image);
        }
        channel.SetSoundBuffer(static_cast<int>(block->size()), block->data());
        alloc_failure::PauseScope paused;
        block.reset();
    }

    // No sound, or a sound over one whole image it may be built from, which
    // plays and stops.
    void ExpectSafe(Kel_DX8_SoundFile2& channel, const std::vector<Bytes>& images, size_t failAt)
    {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " failing");
        const Bytes image = ImageOf(channel);
        if (channel.soundData) {
            bool known = false;
            for (const Bytes& candidate : images) {
                known = known || image == candidate;
            }
            EXPECT_TRUE(known) << "the image is neither the old nor the new one (" << image.size() << " bytes)";
        }
        if (channel.sound) {
            EXPECT_NE(channel.soundData, nullptr) << "a sound without its image";
            EXPECT_NE(channel.sound->BufferAt(0), nullptr);
        } else {
            EXPECT_EQ(device.LiveReferences(), managerReferences) << "no sound, yet buffers are held";
        }
        channel.Play();
        channel.DoEvent(0, 0);
        channel.Stop();
        EXPECT_FALSE(LeakedSince());
    }

    void TearDown() override { module_malloc::Stop(); }

    ULONG managerReferences = 0;
};

// The checks below stream the failing index into their messages instead of
// keeping a trace: gtest's own allocations would count as blocks left behind.
TEST_F(AllocationFailure, InitDll)
{
    // One channel first, so that the sound manager's list of sounds has its
    // room already and only what InitDLL leaves behind is counted.
    delete host.module.InitDLL();
    const size_t registered = host.soundManager->RegisteredCount();
    size_t liveBefore = 0;
    Orv_Channel* created = nullptr;
    const size_t allocations = alloc_failure::ForEachFailure(
        [&] {
            liveBefore = alloc_failure::LiveBlocks();
            created = host.module.InitDLL();
        },
        [&](size_t failAt) {
            if (created) {
                // A channel that came out of a failed allocation still works.
                auto* channel = static_cast<Kel_DX8_SoundFile2*>(created);
                SetImage(*channel, kMonoImage);
                channel->Play();
                delete created;
                created = nullptr;
            }
            EXPECT_EQ(host.soundManager->RegisteredCount(), registered) << "allocation " << failAt;
            EXPECT_EQ(device.LiveReferences(), managerReferences) << "allocation " << failAt;
            EXPECT_EQ(alloc_failure::LiveBlocks(), liveBefore) << "allocation " << failAt;
            EXPECT_FALSE(LeakedSince()) << "allocation " << failAt;
        });
    ASSERT_NE(created, nullptr) << "InitDLL with memory";
    EXPECT_GT(allocations, 0u);
    std::printf("InitDLL: %zu allocations, each made to fail once\n", allocations);
    delete created;
    EXPECT_EQ(host.soundManager->RegisteredCount(), registered);
}

TEST_F(AllocationFailure, SetSoundBufferKeepsNoSoundOrAWholeOne)
{
    Kel_DX8_SoundFile2* channel = ChannelWithSound(kMonoImage);
    ASSERT_NE(channel, nullptr);
    ASSERT_NE(channel->sound, nullptr) << "the channel builds no sound from a plain image";
    channel->Play();
    const size_t allocations =
        alloc_failure::ForEachFailure([&] { SetImage(*channel, kStereoImage); },
                                      [&](size_t failAt) {
                                          ExpectSafe(*channel, {kMonoImage, kStereoImage}, failAt);
                                          // The next call with memory works; the old state comes
                                          // back for the next n.
                                          SetImage(*channel, kMonoImage);
                                          ASSERT_NE(channel->sound, nullptr);
                                          EXPECT_EQ(ImageOf(*channel), kMonoImage);
                                          channel->Play();
                                      });
    EXPECT_NE(channel->sound, nullptr);
    EXPECT_EQ(ImageOf(*channel), kStereoImage);
    EXPECT_GT(module_malloc::Routed(), 0u) << "the module's image allocations did not reach the hook";
    std::printf("SetSoundBuffer: %zu allocations, each made to fail once\n", allocations);
}

TEST_F(AllocationFailure, LoadInEveryModeKeepsNoSoundOrAWholeOne)
{
    for (int mode3D : {0, 1, 2, 3}) {
        SCOPED_TRACE("mode3D " + std::to_string(mode3D));
        Kel_DX8_SoundFile2* channel = ChannelWithSound(kMonoImage, mode3D);
        ASSERT_NE(channel, nullptr);
        ASSERT_NE(channel->sound, nullptr) << "the channel builds no sound from a plain image";
        const size_t allocations = alloc_failure::ForEachFailure([&] { channel->Load(); },
                                                                 [&](size_t failAt) {
                                                                     ExpectSafe(*channel, {kMonoImage}, failAt);
                                                                     channel->Load();
                                                                     ASSERT_NE(channel->sound, nullptr)
                                                                         << "Load with memory";
                                                                 });
        EXPECT_NE(channel->sound, nullptr);
        std::printf("Load in mode %d: %zu allocations, each made to fail once\n", mode3D, allocations);
        host.DestroyChannel(channel);
        EXPECT_EQ(device.LiveReferences(), managerReferences);
    }
}

TEST_F(AllocationFailure, LoadChannelKeepsNoSoundOrAWholeOne)
{
    // What a 3D channel with a mono image saves.
    Kel_DX8_SoundFile2* source = ChannelWithSound(kMonoImage, 1);
    ASSERT_NE(source, nullptr);
    MemoryProjectWriter writer;
    OrvFileSaver saver(&writer);
    ASSERT_TRUE(source->SaveChannel(saver));
    ASSERT_TRUE(writer.FinishBlocks());
    const std::vector<uint8_t> blocks = writer.bytes;
    host.DestroyChannel(source);

    Kel_DX8_SoundFile2* channel = ChannelWithSound(kStereoImage);
    ASSERT_NE(channel, nullptr);
    ASSERT_NE(channel->sound, nullptr) << "the channel builds no sound from a plain image";
    Orv_FolderGroup group(".");
    // The project's blocks are read by the host's loader; only LoadChannel
    // and what it calls are counted.
    auto loadBlocks = [&] {
        std::unique_ptr<MemoryProjectReader> reader;
        {
            alloc_failure::PauseScope paused;
            reader = std::make_unique<MemoryProjectReader>(blocks);
            if (!reader->IndexAll()) {
                return false;
            }
        }
        OrvFileLoader loader(reader.get());
        const bool loaded = channel->LoadChannel(loader, &group);
        alloc_failure::PauseScope paused;
        reader.reset();
        return loaded;
    };
    const size_t allocations =
        alloc_failure::ForEachFailure([&] { loadBlocks(); },
                                      [&](size_t failAt) {
                                          ExpectSafe(*channel, {kMonoImage, kStereoImage}, failAt);
                                          SetImage(*channel, kStereoImage);
                                          channel->Set3D(0);
                                      });
    EXPECT_EQ(ImageOf(*channel), kMonoImage);
    EXPECT_EQ(channel->Get3D(), 1);
    EXPECT_NE(channel->sound, nullptr);
    std::printf("LoadChannel: %zu allocations, each made to fail once\n", allocations);
}

TEST_F(AllocationFailure, MakeSoundLeavesNothingBehind)
{
    SoundDevice soundDevice;
    soundDevice.directSound = &device;
    const struct {
        const char* name;
        DWORD flags;
        DWORD count;
    } cases[] = {
        {"2D, one buffer", DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY, 1},
        {"3D, one buffer", DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY, 1},
        {"2D, three buffers", DSBCAPS_CTRLVOLUME, 3},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        CSound* const untouched = reinterpret_cast<CSound*>(0x10);
        CSound* sound = untouched;
        HRESULT hr = S_OK;
        size_t liveBefore = 0;
        const size_t allocations = alloc_failure::ForEachFailure(
            [&] {
                liveBefore = alloc_failure::LiveBlocks();
                sound = untouched;
                hr = soundDevice.MakeSound(&sound, kMonoImage.data(), static_cast<DWORD>(kMonoImage.size()),
                                           sample.flags, DS3DALG_DEFAULT, sample.count);
            },
            [&](size_t failAt) {
                if (SUCCEEDED(hr)) {
                    ASSERT_NE(sound, nullptr) << "allocation " << failAt;
                    delete sound;
                } else {
                    // A format record that cannot be had reads as an image without samples.
                    EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == E_FAIL) << "allocation " << failAt << ": " << hr;
                    EXPECT_TRUE(sound == untouched || sound == nullptr) << "allocation " << failAt;
                }
                EXPECT_EQ(device.LiveReferences(), managerReferences) << "allocation " << failAt;
                EXPECT_EQ(alloc_failure::LiveBlocks(), liveBefore) << "allocation " << failAt;
                EXPECT_FALSE(LeakedSince()) << "allocation " << failAt;
            });
        ASSERT_TRUE(SUCCEEDED(hr)) << "MakeSound with memory";
        std::printf("MakeSound, %s: %zu allocations, each made to fail once\n", sample.name, allocations);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->BufferAt(sample.count - 1) != nullptr, true);
        delete sound;
        EXPECT_EQ(device.LiveReferences(), managerReferences);
    }
}

} // namespace
