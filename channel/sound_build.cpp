#include "channel/conversions.h"
#include "channel/messages.h"
#include "channel/sound_file_channel.h"
#include "platform/host/sound/sound_manager.h"
#include "playback/sound.h"
#include "playback/wave_memory_reader.h"

// Building the playable sound from the stored image.

using channel_conversions::Single;

namespace {

constexpr DWORD kFlags2D = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
// No pan control: DirectSound refuses SetPan on a 3D sound.
constexpr DWORD kFlags3D =
    DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRL3D;
static_assert(kFlags2D == 0x80E0 && kFlags3D == 0x280B0);
constexpr DWORD kBufferCount = 1;

constexpr int32_t kModeNoVirtualization = 1;
constexpr int32_t kModeHrtfLight = 2;

// Any mode other than 0, 1 and 2, negative ones included, asks for full HRTF.
GUID AlgorithmFor(int32_t mode3D)
{
    if (mode3D == kModeNoVirtualization) {
        return DS3DALG_NO_VIRTUALIZATION;
    }
    if (mode3D == kModeHrtfLight) {
        return DS3DALG_HRTF_LIGHT;
    }
    return DS3DALG_HRTF_FULL;
}

} // namespace

void Kel_DX8_SoundFile2::Load()
{
    baseFrequency = 0;
    if (sound) {
        sound->StopAll();
        sound->RewindAll();
        delete sound;
        sound = nullptr;
    }

    SoundDevice* device = soundManager ? soundManager->GetSoundDevice() : nullptr;
    if (!device) {
        engine->secondaryDebugOutput(kNoSoundManagerMessage);
        return;
    }
    if (!soundData || soundDataSize == 0) {
        return;
    }

    auto makeSound = [&](DWORD flags, GUID algorithm) {
        device->MakeSound(&sound, soundData, soundDataSize, flags, algorithm, kBufferCount);
    };

    // The check reader lives only for this block. It is a local object, so
    // there is no allocation of it that could fail; if the reader cannot get
    // memory for its own format record, it has no format and the image is
    // reported as unreadable.
    bool fallback = false;
    {
        WaveMemoryReader check;
        check.OpenInMemory(soundData, soundDataSize);
        const WAVEFORMATEX* format = check.format;
        if (!format) {
            engine->debugOutput(kBadFormatMessage);
            return;
        }

        if (mode3D == 0) {
            makeSound(kFlags2D, GUID_NULL);
        } else if (format->nChannels > 1) { // 0 channels count as mono
            engine->debugOutput(kNotMonoMessage);
            makeSound(kFlags2D, GUID_NULL);
            fallback = true;
        } else if (format->wFormatTag != WAVE_FORMAT_PCM) {
            makeSound(kFlags2D, GUID_NULL);
            engine->debugOutput(kCompressedMessage);
            fallback = true;
        } else {
            makeSound(kFlags3D, AlgorithmFor(mode3D));
            IDirectSound3DBuffer* buffer3D = nullptr;
            if (sound) {
                sound->Query3DInterface(0, &buffer3D);
            }
            if (buffer3D) {
                buffer3D->SetMinDistance(minDist, DS3D_DEFERRED);
                // maxDist is a multiple of minDist.
                buffer3D->SetMaxDistance(Single(static_cast<double>(maxDist) * static_cast<double>(minDist)),
                                         DS3D_DEFERRED);
                buffer3D->Release();
            }
        }
        // Also without a sound: the update then does nothing. A plainer sound
        // built in place of a 3D one has no 3D settings to update.
        if (!fallback) {
            Update3DSettings(true);
        }
    }

    if (!sound) {
        // The fallback's message has said why already.
        if (!fallback) {
            engine->debugOutput(kBuildFailedMessage);
        }
        return;
    }
    // Every sound built, the plainer one in place of a 3D one too, takes the
    // stored settings.
    IDirectSoundBuffer* buffer = sound->BufferAt(0);
    if (!buffer) {
        return;
    }
    buffer->GetFrequency(&baseFrequency);
    SetVolume(volume);
    SetPan(pan);
    SetSpeed(speed);
}
