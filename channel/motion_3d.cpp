#include "channel/sound_file_channel.h"

// Following the Sound Motion child in 3D.

void Kel_DX8_SoundFile2::Update3DSettings(bool) {}
