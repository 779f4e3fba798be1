#include "channel/sound_file_channel.h"

// Building the playable sound from the stored image.

void Kel_DX8_SoundFile2::Load() {}
