// The sound manager channel and the sound device it hands out.
#pragma once

#include "platform/dsound/dsound.h"
#include "platform/host/channels/orv_channel.h"

#include <cstdint>

class CSound;

// The object a sound manager hands out; only `directSound` is read by sound
// channels. MakeSound is provided by the sound module, not by the host.
struct SoundDevice {
    IDirectSound8* directSound = nullptr;

    HRESULT MakeSound(CSound** out, const unsigned char* image, DWORD size, DWORD creationFlags, GUID guid3DAlgorithm,
                      DWORD count);
};

// Interface of the channel found by SoundManagerGuid.
class TOVRIN_API Orv_SoundManager : public Orv_Channel {
public:
    virtual SoundDevice* GetSoundDevice() = 0;
    virtual void ReservedSoundManagerSlot() = 0;
    virtual uint32_t RegisterSound(Orv_Channel* channel) = 0;
    virtual void UnregisterSound(uint32_t handle) = 0;
};
