// The channel type descriptor and the child slot record. Both cross between
// module and host by value, so their byte layouts are fixed.
#pragma once

#include "platform/host/channels/guids.h"
#include "platform/host/host_api.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class TOVRIN_API ChannelType {
public:
    ChannelType();

    char typeName[80];        // 0: zero-terminated type name
    GUID typeGuid;            // 80
    GUID interfaceGuid;       // 96: the type whose interface the channel offers
    uint32_t reserved112[2];  // 112
    int32_t interfaceVersion; // 120
    uint32_t reserved124[2];  // 124
};
static_assert(sizeof(ChannelType) == 132);
static_assert(offsetof(ChannelType, typeGuid) == 80);
static_assert(offsetof(ChannelType, interfaceGuid) == 96);
static_assert(offsetof(ChannelType, interfaceVersion) == 120);

// One child slot a channel declares; handed to SetChildCreateType by value.
struct ChildCreation {
    // The member `type` is built by the host's ChannelType constructor first.
    ChildCreation()
    {
        type.typeGuid = kUnsetChildGuid;
        type.interfaceGuid = kUnsetChildGuid;
        internalChild = 0;
        hiddenChild = 0;
        childName[0] = 0;
        slotIndex = -1;
        defaultChannelGuid = GUID_NULL;
        minimumLinks = 0;
        maximumLinks = 1;
    }

    ChannelType type;        // 0: child type name at 0, child type GUID at 80
    int32_t slotIndex;       // 132
    uint8_t internalChild;   // 136
    uint8_t hiddenChild;     // 137
    char childName[102];     // 138: zero-terminated child name
    GUID defaultChannelGuid; // 240
    int32_t minimumLinks;    // 256
    int32_t maximumLinks;    // 260
};
static_assert(sizeof(ChildCreation) == 264);
static_assert(offsetof(ChildCreation, slotIndex) == 132);
static_assert(offsetof(ChildCreation, internalChild) == 136);
static_assert(offsetof(ChildCreation, hiddenChild) == 137);
static_assert(offsetof(ChildCreation, childName) == 138);
static_assert(offsetof(ChildCreation, defaultChannelGuid) == 240);
static_assert(offsetof(ChildCreation, minimumLinks) == 256);
static_assert(offsetof(ChildCreation, maximumLinks) == 260);
