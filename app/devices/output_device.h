// The devices the program plays through, as DirectSound 8 devices: a live
// output device, or the offline device that renders into memory on demand.
#pragma once

#include "app/cli/run_options.h"
#include "app/devices/recording_direct_sound.h"
#include "platform/dsound/dsound.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace soundfile {

class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    virtual IDirectSound8* DirectSound() = 0;
    // One line for a person: which device, and whether HRTF is on.
    virtual std::string Description() = 0;
    virtual bool HrtfEnabled() const = 0;
};

class OfflineDevice : public OutputDevice {
public:
    // Renders the next `frames` frames, interleaved, in -1..1.
    virtual bool Render(float* interleaved, size_t frames) = 0;
    virtual int SampleRate() const = 0;
    virtual int Channels() const = 0;
};

// A live device: the offline device's mix, frame for frame what `render`
// makes, played on a real output as it is made.
class LiveDevice : public OfflineDevice {
public:
    // Queues frames made by Render for the output; false when it refuses.
    virtual bool Play(const float* interleaved, size_t frames) = 0;
    // Frames queued for the output and not yet mixed.
    virtual size_t PendingFrames() = 0;
    // False once the output has gone; `reason` then holds what OpenAL Soft said.
    virtual bool OutputConnected(std::string* reason) = 0;
    // Opens the output again after a loss; false while it is still gone.
    virtual bool ReopenOutput() = 0;
    // Takes every buffer's memory away (they report lost) while the output
    // is gone, and gives it back for restoring.
    virtual void LoseBuffers(bool lost) = 0;
    // The output's name, for messages.
    virtual std::string OutputName() = 0;
    // Waits, at most `limitSeconds`, until the output has played all it was given.
    virtual void Drain(double limitSeconds) = 0;
};

// Null with a message when the device cannot be opened.
std::unique_ptr<LiveDevice> OpenLiveDevice(const DeviceOptions& options, std::string* error);
// An offline device with --hrtf on that cannot have HRTF fails with HrtfUnavailableReason.
std::unique_ptr<OfflineDevice> OpenOfflineDevice(const DeviceOptions& options, std::string* error);

// Why an offline device of these options has no HRTF, for a person: the
// rates where OpenAL Soft has it, found by trying them, or that it needs a
// stereo mix.
std::string HrtfUnavailableReason(const DeviceOptions& options);

// The output devices there are, by name, and the one the system picks.
std::vector<std::string> ListOutputDevices();
std::string DefaultOutputDeviceName();
// The resamplers every device offers, worst first, and the ones render and
// play use unless told otherwise.
// The defaults are OpenAL's, of the voices the exact resampler leaves to it.
std::vector<std::string> ListResamplers(std::string* renderDefault, std::string* playDefault);
// The resampler every device takes unless told otherwise.
std::string ExactResamplerName();

// Empty when `name` is a resampler's name or short name (in any case);
// otherwise what is wrong, with the names there are. `liveLater`: a live
// device opens after, so OpenAL starts with its sound backends.
std::string ResamplerProblem(const std::string& name, bool liveLater);

// Why the device refused a buffer request, in one line.
std::string ExplainRefusal(const BufferRequest& request);

} // namespace soundfile
