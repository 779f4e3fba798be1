#include "channel/child_slots.h"
#include "channel/sound_file_channel.h"
#include "platform/dsound/dsound.h"
#include "platform/host/channels/channel_interfaces.h"
#include "playback/sound.h"

// Play, stop, pause, looping and the per-frame update.

namespace {

constexpr DWORD kPlaybackPriority = 0;
// The lowest loop setting SetRepeat takes; any non-zero value loops.
constexpr int kLowestRepeat = -1;

DWORD LoopingFlags(int32_t repeat)
{
    return repeat != 0 ? DSBPLAY_LOOPING : 0;
}

// The value of the Value channel linked to a slot, when one is linked.
bool ReadValueChild(Orv_Channel* child, float& value)
{
    if (!child) {
        return false;
    }
    value = static_cast<Orv_ValueChannel*>(child)->GetValue();
    return true;
}

} // namespace

void Kel_DX8_SoundFile2::Play()
{
    if (!sound) {
        return;
    }
    Update3DSettings(true);
    // A paused sound resumes where it stopped; otherwise it starts again.
    if (!paused) {
        sound->StopAll();
        sound->RewindAll();
    }
    sound->StartPlayback(kPlaybackPriority, LoopingFlags(repeat));
    paused = false;
    playing = true;
}

void Kel_DX8_SoundFile2::Stop()
{
    paused = false;
    if (!sound) {
        return;
    }
    sound->StopAll();
    sound->RewindAll();
    playing = false;
}

void Kel_DX8_SoundFile2::Pause()
{
    if (!playing) {
        return;
    }
    paused = true;
    if (sound) {
        sound->StopAll();
    }
}

void Kel_DX8_SoundFile2::UnPause()
{
    if (!sound || !paused) {
        return;
    }
    sound->StartPlayback(kPlaybackPriority, LoopingFlags(repeat));
    paused = false;
}

void Kel_DX8_SoundFile2::SetRepeat(int value)
{
    if (value < kLowestRepeat) {
        return;
    }
    repeat = value;
}

int Kel_DX8_SoundFile2::GetRepeat()
{
    return repeat;
}

void Kel_DX8_SoundFile2::CallChannel()
{
    // Through the table, so a channel that replaces Play is reached.
    Play();
}

void Kel_DX8_SoundFile2::DoEvent(int eventKind, unsigned long)
{
    float value = 0.0f;
    if (ReadValueChild(GetChild(kVolumeSlot), value)) {
        volume = value;
        SetVolume(value);
    }
    if (ReadValueChild(GetChild(kSpeedSlot), value)) {
        speed = value;
        SetSpeed(value);
    }

    // Only the ordinary frame call notices a sound that has played to its end.
    const bool ordinaryFrame = eventKind == 0;
    if (ordinaryFrame && sound && playing && !paused && !sound->AnyPlaying()) {
        playing = false;
    }
    if (mode3D != 0 && ordinaryFrame) {
        Update3DSettings(false);
    }
}
