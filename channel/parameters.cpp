#include "channel/sound_file_channel.h"

// User-level settings and their DirectSound values.

void Kel_DX8_SoundFile2::SetSpeed(float) {}
void Kel_DX8_SoundFile2::SetPan(float) {}
void Kel_DX8_SoundFile2::SetVolume(float) {}
float Kel_DX8_SoundFile2::GetSpeed() { return speed; }
float Kel_DX8_SoundFile2::GetPan() { return pan; }
float Kel_DX8_SoundFile2::GetVolume() { return volume; }
void Kel_DX8_SoundFile2::Set3D(int) {}
int Kel_DX8_SoundFile2::Get3D() { return mode3D; }
void Kel_DX8_SoundFile2::SetMinDist(float) {}
float Kel_DX8_SoundFile2::GetMinDist() { return minDist; }
void Kel_DX8_SoundFile2::SetMaxDist(float) {}
float Kel_DX8_SoundFile2::GetMaxDist() { return maxDist; }
void Kel_DX8_SoundFile2::SetCurrentPosition(float) {}
