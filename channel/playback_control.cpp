#include "channel/sound_file_channel.h"

// Play, stop, pause, looping and the per-frame update.

void Kel_DX8_SoundFile2::Play() {}
void Kel_DX8_SoundFile2::Stop() {}
void Kel_DX8_SoundFile2::Pause() {}
void Kel_DX8_SoundFile2::UnPause() {}
void Kel_DX8_SoundFile2::SetRepeat(int) {}
int Kel_DX8_SoundFile2::GetRepeat() { return repeat; }
void Kel_DX8_SoundFile2::CallChannel() {}
void Kel_DX8_SoundFile2::DoEvent(int, unsigned long) {}
