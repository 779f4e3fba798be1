// The resamplers a device can choose from.
#pragma once

#include <string>
#include <vector>

namespace openal {

// The resamplers OpenAL Soft offers, in its order (worst first), each with
// the short name its configuration file uses where one is known, and the
// exact one last. The context is current.
struct ResamplerEntry {
    std::string name;  // OpenAL's own, from alGetStringiSOFT
    std::string alias; // e.g. "bsinc24"; may be empty
};
std::vector<ResamplerEntry> AvailableResamplers();
// Finds `wanted` among `resamplers` by either name, ignoring case; -1 if absent.
int FindResampler(const std::vector<ResamplerEntry>& resamplers, const std::string& wanted);

} // namespace openal
