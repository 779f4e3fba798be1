// Opening DirectSound 8 devices over OpenAL Soft: a live device on an output,
// a silent real-time device, and an offline device that renders on demand.
// Each hands out its IDirectSound8; the device object holds one reference to
// it, so the IDirectSound8 stays valid while the device object lives.
#pragma once

#include "platform/dsound/com_ptr.h"
#include "platform/dsound/dsound.h"
#include "platform/openal/core/output_options.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace openal {

struct LiveDeviceOptions {
    std::string deviceName;  // empty: the default output
    uint32_t sampleRate = 0; // 0: the output's own rate
    HrtfMode hrtf = HrtfMode::Off;
    bool outputLimiter = true; // cuts peaks above full scale
    uint32_t maxSources = kDefaultMaxSources;
    std::string resampler; // OpenAL Soft's name or its short one, or the exact one's; empty: the exact one
};

struct SilentDeviceOptions {
    uint32_t maxSources = kDefaultMaxSources;
    std::string resampler; // as for a live device
};

struct OfflineDeviceOptions {
    uint32_t sampleRate = 48000;
    RenderSampleType sampleType = RenderSampleType::Float32;
    HrtfMode hrtf = HrtfMode::Off;
    bool outputLimiter = false; // off so that measured levels are exact
    uint32_t maxSources = kDefaultMaxSources;
    uint32_t channels = 2; // 2 (stereo), 4 (quad), 6 (5.1) or 8 (7.1), interleaved in OpenAL's order
    std::string resampler; // as for a live device
    // With the exact resampler, OpenAL's resampler of the voices it leaves
    // to OpenAL (3D, ADPCM, multichannel); empty: OpenAL Soft's best.
    std::string openAlResampler;
};

class DeviceCore;

class SoundOutputDevice {
public:
    ~SoundOutputDevice();
    SoundOutputDevice(const SoundOutputDevice&) = delete;
    SoundOutputDevice& operator=(const SoundOutputDevice&) = delete;

    IDirectSound8* DirectSound() const { return directSound.get(); }
    bool HrtfEnabled() const;
    uint32_t SampleRate() const;
    const std::string& Name() const;
    uint32_t Channels() const; // of the output
    // The device's resampler (OpenAL Soft's name, or the exact one's), and
    // OpenAL's resampler of the voices OpenAL resamples.
    const std::string& ResamplerName() const;
    std::string OpenAlResamplerName() const;
    // Every resampler OpenAL Soft offers, worst first: its name, and after a
    // space the short name in parentheses where there is one.
    std::vector<std::string> ResamplerNames() const;

    // Offline devices only: renders `frames` frames into `out` (Channels() *
    // frames samples of the device's sample type). False on a live device.
    bool RenderFrames(void* out, uint32_t frames);
    // Offline devices only: renders `frames` frames into a new WAVE file.
    bool RenderToWaveFile(const char* path, uint32_t frames, std::string* error);
    // Bytes of one rendered frame (both channels).
    uint32_t FrameBytes() const;

    // Test hook: takes the device away from every buffer (they report lost)
    // and gives it back.
    void SimulateDeviceLoss(bool lost);

private:
    friend struct DeviceFactory;
    SoundOutputDevice(dsound::ComPtr<DeviceCore> core, dsound::ComPtr<IDirectSound8> directSound);

    // The device interface goes first.
    dsound::ComPtr<DeviceCore> core;
    dsound::ComPtr<IDirectSound8> directSound;
};

// Each returns null and a readable reason in `error` on failure; none falls
// back to another kind of device.
std::unique_ptr<SoundOutputDevice> OpenLiveDevice(const LiveDeviceOptions& options, std::string* error);
// OpenAL Soft's null backend: a real-time device that plays into nothing. It
// must be the first OpenAL device of the process (the backend list is fixed
// when OpenAL starts); otherwise it fails.
std::unique_ptr<SoundOutputDevice> OpenSilentDevice(const SilentDeviceOptions& options, std::string* error);
std::unique_ptr<SoundOutputDevice> OpenOfflineDevice(const OfflineDeviceOptions& options, std::string* error);
// A device that answers every buffer description and makes every buffer as
// the offline device of `options` would, without OpenAL Soft, for telling
// what a sound would get without the cost of OpenAL's start. Nothing plays
// on it: it renders nothing, and a buffer's play state and cursors after
// Play are not the offline device's. It opens only while OpenAL Soft is not
// loaded in the process, and no other device opens while it lives; it has
// no HRTF and knows only the exact resampler.
std::unique_ptr<SoundOutputDevice> OpenCheckOnlyDevice(const OfflineDeviceOptions& options, std::string* error);

// The output devices OpenAL Soft offers, by name, and the one the system
// picks; empty when OpenAL Soft cannot be loaded.
std::vector<std::string> OutputDeviceNames();
std::string DefaultOutputDeviceName();

// What the layer holds for one buffer (its own memory and OpenAL's storage),
// shared memory counted once per buffer that shares it. 0 for foreign buffers.
size_t HeldBufferBytes(IDirectSoundBuffer* buffer);

} // namespace openal
