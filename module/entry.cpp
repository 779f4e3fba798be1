#include "channel/sound_file_channel.h"
#include "module/module_api.h"
#include "platform/host/channels/guids.h"

#include <cstring>
#include <new>

// The module's two entry points and its channel type descriptor.

namespace {
// Built at module load by the host's ChannelType constructor; GetType fills it.
ChannelType descriptor;

constexpr char kTypeName[] = "Sound File";
constexpr int32_t kDescriptorVersion = 1;
} // namespace

extern "C" SOUNDFILE_API ChannelType* GetType()
{
    std::memcpy(descriptor.typeName, kTypeName, sizeof kTypeName);
    descriptor.typeGuid = SoundFileTypeGuid;
    descriptor.interfaceGuid = SoundFileTypeGuid;
    descriptor.interfaceVersion = kDescriptorVersion;
    return &descriptor;
}

extern "C" SOUNDFILE_API Orv_Channel* InitDLL()
{
    Kel_DX8_SoundFile2* channel = new (std::nothrow) Kel_DX8_SoundFile2();
    // A channel made before the host has an engine could reach nothing.
    if (channel && !channel->GetEngine()) {
        delete channel;
        return nullptr;
    }
    return channel;
}
