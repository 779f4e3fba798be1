#include "channel/messages.h"
#include "channel/sound_file_channel.h"
#include "platform/host/project/channel_saver_loader.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The channel's blocks in the project file: the WAVE image, then seven
// settings of 4 bytes each, after the base data.

namespace {

constexpr unsigned long kSettingBytes = 4;
static_assert(sizeof(int32_t) == kSettingBytes && sizeof(float) == kSettingBytes);

constexpr char kImageTag[] = "SNDF";

// A setting block: its tag and the member it holds, stored as it is.
struct SettingBlock {
    char tag[5];
    void* member;
};

constexpr size_t kSettingCount = 7;

// The settings in the order they are written and read. "FREQ" holds the
// speed, "CLIP" the maximum distance and "FALL" the minimum distance.
std::array<SettingBlock, kSettingCount> SettingBlocksOf(Kel_DX8_SoundFile2& channel)
{
    return {{
        {"LOOP", &channel.repeat},
        {"VOLM", &channel.volume},
        {"FREQ", &channel.speed},
        {"PANN", &channel.pan},
        {"IS3D", &channel.mode3D},
        {"CLIP", &channel.maxDist},
        {"FALL", &channel.minDist},
    }};
}

} // namespace

bool Kel_DX8_SoundFile2::SaveChannel(OrvFileSaver& saver)
{
    if (!Orv_Channel::SaveChannel(saver)) {
        return false;
    }
    if (soundDataSize != 0 && soundData) {
        saver.SaveTag(kImageTag);
        saver.SaveBlockSize(soundDataSize);
        saver.SaveDataToFile(soundData, soundDataSize);
    }
    const auto settings = SettingBlocksOf(*this);
    for (const SettingBlock& setting : settings) {
        saver.SaveTag(setting.tag);
        saver.SaveBlockSize(kSettingBytes);
        saver.SaveDataToFile(setting.member, kSettingBytes);
    }
    return true;
}

bool Kel_DX8_SoundFile2::LoadChannel(OrvFileLoader& loader, Orv_ChannelGroup* group)
{
    if (!Orv_Channel::LoadChannel(loader, group)) {
        return false;
    }

    char imageTag[sizeof kImageTag];
    std::memcpy(imageTag, kImageTag, sizeof kImageTag);
    if (loader.GetInfoIfTag(imageTag)) {
        const unsigned long blockSize = loader.GetSizeDataBlock(false);
        // The old sound still reads this image; Load below deletes it before
        // anything reads an image again.
        std::free(soundData);
        soundData = nullptr;
        soundDataSize = 0;
        if (blockSize > 0) {
            unsigned char* image =
                blockSize <= UINT32_MAX ? static_cast<unsigned char*>(std::malloc(blockSize)) : nullptr;
            if (!image) {
                engine->debugOutput(kNoMemoryForSavedSoundMessage);
            } else if (!loader.CopyTagDataToPointer(image)) {
                // A block the loader could not deliver is no image at all.
                std::free(image);
            } else {
                soundData = image;
                soundDataSize = static_cast<uint32_t>(blockSize);
            }
        }
    }

    // A block of another size is skipped: the member holds exactly 4 bytes.
    auto settings = SettingBlocksOf(*this);
    for (SettingBlock& setting : settings) {
        if (!loader.GetInfoIfTag(setting.tag)) {
            continue;
        }
        if (loader.GetSizeDataBlock(false) != kSettingBytes) {
            engine->debugOutput(kWrongSizeMessage, setting.tag);
            continue;
        }
        unsigned char bytes[kSettingBytes];
        if (loader.CopyTagDataToPointer(bytes)) {
            std::memcpy(setting.member, bytes, kSettingBytes);
        }
    }

    // Through the table, so a channel that replaces Load is reached.
    Load();
    return true;
}
