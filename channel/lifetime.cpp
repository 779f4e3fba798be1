#include "channel/sound_file_channel.h"

// Construction, destruction and the engine ties of the channel.

Kel_DX8_SoundFile2::Kel_DX8_SoundFile2() {}

Kel_DX8_SoundFile2::~Kel_DX8_SoundFile2() {}

void Kel_DX8_SoundFile2::OneTimeInitialize() {}

void Kel_DX8_SoundFile2::DoDependencyInit(Orv_List*) {}

void Kel_DX8_SoundFile2::Release() {}
