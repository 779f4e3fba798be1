/*
 * Answers by linear search whether a type was declared as a dependency.
 */
#include "platform/host/channels/orv_list.h"

#include <algorithm>

bool Orv_List::Contains(const GUID& type) const
{
    return std::find(guids.begin(), guids.end(), type) != guids.end();
}
