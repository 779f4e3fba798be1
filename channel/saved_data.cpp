#include "channel/sound_file_channel.h"

// The channel's blocks in the project file.

bool Kel_DX8_SoundFile2::SaveChannel(OrvFileSaver& saver) { return Orv_Channel::SaveChannel(saver); }
bool Kel_DX8_SoundFile2::LoadChannel(OrvFileLoader& loader, Orv_ChannelGroup* group)
{
    return Orv_Channel::LoadChannel(loader, group);
}
