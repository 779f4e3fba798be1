#include "channel/sound_file_channel.h"

// Where the WAVE image comes from: a named file or the caller's memory.

void Kel_DX8_SoundFile2::SetFileName(char*) {}
char* Kel_DX8_SoundFile2::GetFileName() { return fileName; }
bool Kel_DX8_SoundFile2::LoadBufferWithFilename() { return false; }
void Kel_DX8_SoundFile2::SetSoundBuffer(int, unsigned char*) {}
