/*
 * Lets sound channels reach one DirectSound device and keeps a list of the channels registered
 * with it. The constructor stores the device and tries to get a 3D listener through the primary
 * buffer; if a step fails, the manager carries on without a listener. RegisterSound issues a
 * handle by which the list is searched later, while EndFrame pushes out deferred 3D changes.
 */
#include "platform/host/sound/host_sound_manager.h"

#include "platform/host/host_trace.h"

#include <algorithm>

Orv_HostSoundManager::Orv_HostSoundManager(IDirectSound8* directSound)
{
    SetChannelName("Sound Manager");
    device.directSound = directSound;
    if (!directSound) {
        return;
    }
    // DirectSound wants a primary buffer described with no size and no format, which the zeroed
    // fields provide.
    DSBUFFERDESC description = {};
    description.dwSize = sizeof(DSBUFFERDESC);
    description.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    IDirectSoundBuffer* primary = nullptr;
    if (FAILED(directSound->CreateSoundBuffer(&description, &primary, nullptr)) || !primary) {
        return;
    }
    primaryBuffer = dsound::ComPtr<IDirectSoundBuffer>::Adopt(primary);
    void* found = nullptr;
    if (SUCCEEDED(primary->QueryInterface(IID_IDirectSound3DListener, &found)) && found) {
        listener = dsound::ComPtr<IDirectSound3DListener>::Adopt(static_cast<IDirectSound3DListener*>(found));
    }
}

// The listener goes before the primary buffer it came from.
Orv_HostSoundManager::~Orv_HostSoundManager()
{
    listener.reset();
    primaryBuffer.reset();
}

SoundDevice* Orv_HostSoundManager::GetSoundDevice()
{
    return device.directSound ? &device : nullptr;
}

void Orv_HostSoundManager::ReservedSoundManagerSlot() {}

uint32_t Orv_HostSoundManager::RegisterSound(Orv_Channel* channel)
{
    const uint32_t handle = nextHandle++;
    // After handle 4294967295 the counter wraps to 0 and is moved on to 1, so 0 is never handed
    // out.
    if (nextHandle == 0) {
        nextHandle = 1;
    }
    TraceHostCall("RegisterSound", channel, GUID_NULL, handle);
    try {
        registered.push_back({handle, channel});
    } catch (...) {
    }
    return handle;
}

void Orv_HostSoundManager::UnregisterSound(uint32_t handle)
{
    // The trace looks the channel up by its handle, so it has to run before the entry is erased.
    TraceHostCall("UnregisterSound", RegisteredChannel(handle), GUID_NULL, handle);
    registered.erase(std::remove_if(registered.begin(), registered.end(),
                                    [&](const Registration& entry) { return entry.handle == handle; }),
                     registered.end());
}

void Orv_HostSoundManager::EndFrame()
{
    if (listener) {
        listener->CommitDeferredSettings();
    }
}

bool Orv_HostSoundManager::IsRegistered(uint32_t handle) const
{
    return RegisteredChannel(handle) != nullptr;
}

Orv_Channel* Orv_HostSoundManager::RegisteredChannel(uint32_t handle) const
{
    for (const Registration& entry : registered) {
        if (entry.handle == handle) {
            return entry.channel;
        }
    }
    return nullptr;
}
