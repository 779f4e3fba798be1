// The dependency list a channel fills in DoDependencyInit.
#pragma once

#include "platform/host/host_api.h"
#include "platform/system/win_types.h"

#include <vector>

class TOVRIN_API Orv_List {
public:
    bool Contains(const GUID& type) const;

    std::vector<GUID> guids; // in the order they were declared
};
