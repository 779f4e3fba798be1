// The host's sound manager over a DirectSound 8 device that someone else made.
#pragma once

#include "platform/dsound/com_ptr.h"
#include "platform/host/engine.h"
#include "platform/host/sound/sound_manager.h"

#include <cstdint>
#include <vector>

// Hands out a SoundDevice over the given device, owns the listener (taken
// from a 3D primary buffer when the device offers one) and commits deferred
// 3D settings at the end of every frame of the engine it was made in. The
// device is borrowed: it must outlive the manager, which neither creates nor
// releases it.
class TOVRIN_API Orv_HostSoundManager : public Orv_SoundManager, private FrameEndHook {
public:
    explicit Orv_HostSoundManager(IDirectSound8* directSound);
    ~Orv_HostSoundManager() override;
    Orv_HostSoundManager(const Orv_HostSoundManager&) = delete;
    Orv_HostSoundManager& operator=(const Orv_HostSoundManager&) = delete;

    SoundDevice* GetSoundDevice() override; // null without a device
    void ReservedSoundManagerSlot() override;
    uint32_t RegisterSound(Orv_Channel* channel) override;
    void UnregisterSound(uint32_t handle) override;

    // The end of a host frame: commits the listener's deferred settings.
    void EndFrame();

    IDirectSound3DListener* Listener() const { return listener.get(); }
    bool IsRegistered(uint32_t handle) const;
    Orv_Channel* RegisteredChannel(uint32_t handle) const;
    size_t RegisteredCount() const { return registered.size(); }

private:
    void FrameEnded() override { EndFrame(); }

    struct Registration {
        uint32_t handle;
        Orv_Channel* channel;
    };

    SoundDevice device;
    dsound::ComPtr<IDirectSoundBuffer> primaryBuffer;
    dsound::ComPtr<IDirectSound3DListener> listener;
    std::vector<Registration> registered;
    uint32_t nextHandle = 1;
};
