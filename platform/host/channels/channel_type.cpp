#include "platform/host/channels/channel_type.h"

// The host's descriptor starts zeroed, with an unnamed, null-typed record.
ChannelType::ChannelType()
{
    std::memset(static_cast<void*>(this), 0, sizeof(ChannelType));
}
