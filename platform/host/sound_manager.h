// The sound manager channel and the sound device it hands out.
#pragma once

#include <cstdint>

#include "platform/dsound/dsound.h"
#include "platform/host/orv_channel.h"

class CSound;

// The object a sound manager hands out; only `directSound` is read by sound
// channels. MakeSound is provided by the sound module, not by the host.
struct SoundDevice {
    IDirectSound8* directSound = nullptr;

    HRESULT MakeSound(CSound** out, const unsigned char* image, DWORD size, DWORD creationFlags,
                      GUID guid3DAlgorithm, DWORD count);
};

// Interface of the channel found by SoundManagerGuid.
class TOVRIN_API Orv_SoundManager : public Orv_Channel {
public:
    virtual SoundDevice* GetSoundDevice() = 0;
    virtual void ReservedSoundManagerSlot() = 0;
    virtual uint32_t RegisterSound(Orv_Channel* channel) = 0;
    virtual void UnregisterSound(uint32_t handle) = 0;
};

// Interface of Value channels and of the velocity scale source.
class TOVRIN_API Orv_ValueChannel : public Orv_Channel {
public:
    virtual float GetValue() = 0;
};

// Interface of Matrix channels: a row-major 4x4 matrix, translation in 12..14.
class TOVRIN_API Orv_MatrixChannel : public Orv_Channel {
public:
    virtual void ReservedMatrixSlot() = 0;
    virtual float* GetMatrix(float scratch[16]) = 0;
};
