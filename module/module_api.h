// Export marker of the sound module, and its two plain-C entry points.
#pragma once

#if defined(_WIN32)
#if defined(SOUNDFILE_BUILD)
#define SOUNDFILE_API __declspec(dllexport)
#else
#define SOUNDFILE_API __declspec(dllimport)
#endif
#else
#define SOUNDFILE_API __attribute__((visibility("default")))
#endif

class ChannelType;
class Orv_Channel;

// The module file's name without its platform suffix.
#define SOUNDFILE_MODULE_NAME "2E96F5B2-11F5-42D0-84A2-353DDC3609FC"

extern "C" {
SOUNDFILE_API ChannelType* GetType();
SOUNDFILE_API Orv_Channel* InitDLL();
}

using GetTypeFunction = ChannelType* (*)();
using InitDllFunction = Orv_Channel* (*)();
