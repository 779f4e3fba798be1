// An offline device with helpers to make buffers from generated signals,
// render them and measure what comes out.
#pragma once

#include "platform/dsound/com_ptr.h"
#include "platform/openal/openal_device.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using dsound::ComPtr;

// A format record for PCM or float data.
WAVEFORMATEX PcmFormat(WORD channels, DWORD rate, WORD bits);
WAVEFORMATEX FloatFormat(WORD channels, DWORD rate);

// `frames` frames of a sine per channel (frequency and amplitude per channel,
// full scale 1), as 16-bit samples.
std::vector<int16_t> Sine16(uint32_t frames, DWORD rate, std::vector<double> frequencies,
                            std::vector<double> amplitudes);

struct ChannelLevels {
    double rms[2] = {0, 0};
    double peak[2] = {0, 0};
};

// Levels of rendered stereo float frames [first, end).
ChannelLevels Measure(const std::vector<float>& frames, size_t first, size_t end);
// Sign changes on one channel over [first, end).
size_t ZeroCrossings(const std::vector<float>& frames, int channel, size_t first, size_t end);
// The first frame from `first` on after which the channel stays silent.
size_t EndOfSound(const std::vector<float>& frames, int channel, size_t first);

class OfflineRig {
public:
    explicit OfflineRig(uint32_t rate = 44100, openal::HrtfMode hrtf = openal::HrtfMode::Off);
    explicit OfflineRig(const openal::OfflineDeviceOptions& options);

    IDirectSound8* DirectSound() const { return device->DirectSound(); }
    openal::SoundOutputDevice& Device() const { return *device; }

    // A buffer filled with `bytes` of `data`; the creation result in `result`.
    ComPtr<IDirectSoundBuffer> Make(const WAVEFORMATEX& format, DWORD flags, const void* data, DWORD bytes,
                                    GUID algorithm = GUID_NULL, HRESULT* result = nullptr);
    // The listener of the device's 3D primary buffer.
    IDirectSound3DListener* Listener();
    // Renders float frames of the device's channels, interleaved.
    std::vector<float> Render(uint32_t frames);

private:
    std::unique_ptr<openal::SoundOutputDevice> device;
    ComPtr<IDirectSoundBuffer> primary;
    ComPtr<IDirectSound3DListener> listener;
};

inline constexpr DWORD kFlags2D = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
inline constexpr DWORD kFlags3D =
    DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_MUTE3DATMAXDISTANCE;
