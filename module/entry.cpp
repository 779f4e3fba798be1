#include "channel/sound_file_channel.h"
#include "module/module_api.h"

// The module's two entry points.

ChannelType* GetType() { return nullptr; }
Orv_Channel* InitDLL() { return nullptr; }
