/*
 * Lists the resamplers a device can use, finds one by either of its names, and settles which one
 * the device takes. ChooseResampler builds the list afresh from the current context, looks the
 * configured names up in it, and leaves its result in the device's resamplerName, exactResampling
 * and resamplerIndex. The code depends on the list's order: an entry's position is OpenAL's own
 * index for it, and the exact resampler sits one past those.
 */
#include "platform/openal/core/resamplers.h"

#include "platform/openal/core/device_core.h"

#include <cctype>
#include <utility>

namespace openal {
namespace {

// The short names of OpenAL Soft's configuration file for its resamplers.
constexpr struct {
    const char* name;
    const char* alias;
} kResamplerAliases[] = {
    {"Nearest", "point"},           {"Point", "point"},
    {"Linear", "linear"},           {"Cubic", "cubic"},
    {"11th order Sinc", "bsinc12"}, {"23rd order Sinc", "bsinc24"},
};

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t index = 0; index < a.size(); ++index) {
        // tolower is defined only for unsigned char values and EOF, so a negative char has to be
        // converted first.
        if (std::tolower(static_cast<unsigned char>(a[index])) != std::tolower(static_cast<unsigned char>(b[index]))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<ResamplerEntry> AvailableResamplers()
{
    std::vector<ResamplerEntry> resamplers;
    // Without the extension the list stays empty and lacks even the exact entry, which
    // ChooseResampler reads as a refusal.
    if (!alIsExtensionPresent("AL_SOFT_source_resampler")) {
        return resamplers;
    }
    const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    for (ALint index = 0; index < count; ++index) {
        const ALchar* name = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, index);
        ResamplerEntry entry;
        // A null name still gets an entry, since leaving it out would shift the positions after it
        // away from OpenAL's indices.
        entry.name = name ? name : "";
        for (const auto& known : kResamplerAliases) {
            if (entry.name == known.name) {
                entry.alias = known.alias;
            }
        }
        resamplers.push_back(std::move(entry));
    }
    TakeAlError();
    resamplers.push_back({kExactResamplerName, kExactResamplerAlias});
    return resamplers;
}

int FindResampler(const std::vector<ResamplerEntry>& resamplers, const std::string& wanted)
{
    for (size_t index = 0; index < resamplers.size(); ++index) {
        if (SameName(resamplers[index].name, wanted) ||
            (!resamplers[index].alias.empty() && SameName(resamplers[index].alias, wanted))) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

bool DeviceCore::ChooseResampler(std::string* error)
{
    MakeCurrent(context.get());
    const std::vector<ResamplerEntry> resamplers = AvailableResamplers();
    const int exactIndex = static_cast<int>(resamplers.size()) - 1; // the list ends with the exact one
    // An empty list gives -1 here and a list holding the exact entry alone gives 0; both mean
    // OpenAL offers nothing to choose.
    if (exactIndex < 1) {
        if (error) {
            *error = "OpenAL Soft cannot choose a source's resampler (AL_SOFT_source_resampler)";
        }
        return false;
    }
    int index = exactIndex;
    if (!config.resampler.empty()) {
        index = FindResampler(resamplers, config.resampler);
        if (index < 0) {
            if (error) {
                *error = "OpenAL Soft has no resampler '" + config.resampler + "'; it has";
                for (const ResamplerEntry& entry : resamplers) {
                    *error += " '" + entry.name + "'" + (entry.alias.empty() ? "" : " (" + entry.alias + ")");
                }
            }
            return false;
        }
    }
    resamplerName = resamplers[static_cast<size_t>(index)].name;
    exactResampling = index == exactIndex;
    if (!exactResampling) {
        resamplerIndex = index;
        return true;
    }
    // OpenAL's own for the voices it still resamples.
    if (!config.openAlResampler.empty()) {
        resamplerIndex = FindResampler(resamplers, config.openAlResampler);
        // The exact resampler is in the list too, but OpenAL has no index for it, so naming it
        // here fails just as an unknown name does.
        if (resamplerIndex >= 0 && resamplerIndex < exactIndex) {
            return true;
        }
        if (error) {
            *error = "OpenAL Soft has no resampler '" + config.openAlResampler + "'";
        }
        return false;
    }
    if (config.offline) {
        // With six OpenAL resamplers the exact one is at 6, so this picks 5.
        resamplerIndex = exactIndex - 1; // OpenAL lists them from worst to best
        return true;
    }
    resamplerIndex = FindResampler(resamplers, kLiveDefaultResampler);
    if (resamplerIndex < 0) {
        resamplerIndex = alGetInteger(AL_DEFAULT_RESAMPLER_SOFT);
        TakeAlError();
    }
    return true;
}

} // namespace openal
