/*
 * Generates sine samples and wave formats, loads them into DirectSound buffers on an offline
 * device, and measures the float frames that device renders. The rig owns the device. A test gets
 * a buffer from Make, plays it itself, then calls Render, whose output goes to the free measuring
 * functions. Those index samples as frame * 2 + channel, so they need interleaved stereo, and
 * their ranges count frames, not floats.
 */
#include "offline_rig.h"

#include <cmath>
#include <cstring>

WAVEFORMATEX PcmFormat(WORD channels, DWORD rate, WORD bits)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    // The byte rate below is derived from this, so it must be set first: 2 channels of 16 bits
    // give 4 bytes a frame, and at 44100 Hz 176400 bytes a second.
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

WAVEFORMATEX FloatFormat(WORD channels, DWORD rate)
{
    WAVEFORMATEX format = PcmFormat(channels, rate, 32);
    format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    return format;
}

// The number of frequencies sets the channel count, so amplitudes needs at least as many entries.
std::vector<int16_t> Sine16(uint32_t frames, DWORD rate, std::vector<double> frequencies,
                            std::vector<double> amplitudes)
{
    const size_t channels = frequencies.size();
    std::vector<int16_t> samples(frames * channels);
    for (uint32_t frame = 0; frame < frames; ++frame) {
        for (size_t channel = 0; channel < channels; ++channel) {
            const double value = amplitudes[channel] * std::sin(2.0 * M_PI * frequencies[channel] * frame / rate);
            // Scaling by 32767 keeps a full-scale 1.0 within 16 bits; amplitudes above 1 would not
            // fit. A value of 0.5 gives 16383.5, rounded to 16384.
            samples[frame * channels + channel] = static_cast<int16_t>(std::lround(value * 32767.0));
        }
    }
    return samples;
}

ChannelLevels Measure(const std::vector<float>& frames, size_t first, size_t end)
{
    ChannelLevels levels;
    double sum[2] = {0, 0};
    for (size_t frame = first; frame < end; ++frame) {
        for (int channel = 0; channel < 2; ++channel) {
            const double value = frames[frame * 2 + channel];
            sum[channel] += value * value;
            levels.peak[channel] = std::max(levels.peak[channel], std::fabs(value));
        }
    }
    for (int channel = 0; channel < 2; ++channel) {
        // An empty range reports zero instead of dividing by zero.
        levels.rms[channel] = end > first ? std::sqrt(sum[channel] / double(end - first)) : 0.0;
    }
    return levels;
}

size_t ZeroCrossings(const std::vector<float>& frames, int channel, size_t first, size_t end)
{
    size_t crossings = 0;
    for (size_t frame = first + 1; frame < end; ++frame) {
        const float before = frames[(frame - 1) * 2 + channel];
        const float now = frames[frame * 2 + channel];
        // Zero counts as positive, so a passage through it is counted once: -0.5, 0, 0.5 is one
        // crossing, at the zero.
        if ((before < 0.0f && now >= 0.0f) || (before >= 0.0f && now < 0.0f)) {
            ++crossings;
        }
    }
    return crossings;
}

// Scans to the end of the data rather than stopping at the first zero, since a sine also passes
// through zero. If nothing sounds, the result is first itself.
size_t EndOfSound(const std::vector<float>& frames, int channel, size_t first)
{
    size_t end = first;
    for (size_t frame = first; frame < frames.size() / 2; ++frame) {
        if (frames[frame * 2 + channel] != 0.0f) {
            end = frame + 1;
        }
    }
    return end;
}

OfflineRig::OfflineRig(uint32_t rate, openal::HrtfMode hrtf)
{
    openal::OfflineDeviceOptions options;
    options.sampleRate = rate;
    options.hrtf = hrtf;
    std::string error;
    device = openal::OpenOfflineDevice(options, &error);
    if (!device) {
        // Records the test failure without leaving the constructor; device stays null.
        ADD_FAILURE() << error;
    }
}

OfflineRig::OfflineRig(const openal::OfflineDeviceOptions& options)
{
    std::string error;
    device = openal::OpenOfflineDevice(options, &error);
    if (!device) {
        ADD_FAILURE() << error;
    }
}

ComPtr<IDirectSoundBuffer> OfflineRig::Make(const WAVEFORMATEX& format, DWORD flags, const void* data, DWORD bytes,
                                            GUID algorithm, HRESULT* result)
{
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(&format);
    desc.guid3DAlgorithm = algorithm;
    IDirectSoundBuffer* made = nullptr;
    const HRESULT created = DirectSound()->CreateSoundBuffer(&desc, &made, nullptr);
    if (result) {
        *result = created;
    }
    ComPtr<IDirectSoundBuffer> buffer = ComPtr<IDirectSoundBuffer>::Adopt(made);
    // With null data the new buffer is returned unfilled, so a test can write it in pieces through
    // its own locks.
    if (FAILED(created) || !buffer || !data) {
        return buffer;
    }
    void* memory = nullptr;
    DWORD length = 0;
    EXPECT_EQ(buffer->Lock(0, bytes, &memory, &length, nullptr, nullptr, 0), DS_OK);
    std::memcpy(memory, data, length);
    EXPECT_EQ(buffer->Unlock(memory, length, nullptr, 0), DS_OK);
    return buffer;
}

IDirectSound3DListener* OfflineRig::Listener()
{
    // Created on first use and then reused; the primary buffer is held alongside it.
    if (listener) {
        return listener.get();
    }
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    IDirectSoundBuffer* made = nullptr;
    EXPECT_EQ(DirectSound()->CreateSoundBuffer(&desc, &made, nullptr), DS_OK);
    primary = ComPtr<IDirectSoundBuffer>::Adopt(made);
    void* found = nullptr;
    EXPECT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, &found), DS_OK);
    listener = ComPtr<IDirectSound3DListener>::Adopt(static_cast<IDirectSound3DListener*>(found));
    return listener.get();
}

std::vector<float> OfflineRig::Render(uint32_t frames)
{
    // Widened before multiplying, so the sample count is not computed in 32 bits.
    std::vector<float> out(size_t(frames) * device->Channels());
    EXPECT_TRUE(device->RenderFrames(out.data(), frames));
    return out;
}
