// Old include path of app/, which moves to the new one when it is next edited.
#pragma once

#include "platform/host/channels/orv_list.h"
