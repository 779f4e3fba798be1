// The module as a host runs it, for the figures that sound: the module file
// loaded with the loader, a sound manager over our DirectSound layer's
// offline device, the velocity scale source, and Sound File channels with
// their children. A frame is what the host does each frame: DoEvent(0, t) on
// every channel, then the listener's commit.
#pragma once

#include "bench/support/raw_openal.h"
#include "platform/openal/openal_device.h"
#include "tests/support/module_fixture.h"

#include <memory>
#include <string>
#include <vector>

namespace bench {

inline constexpr double kFramesPerSecond = 60;

class ModuleScene {
public:
    ModuleScene() = default;
    ~ModuleScene(); // channels and host first, then the device
    ModuleScene(const ModuleScene&) = delete;
    ModuleScene& operator=(const ModuleScene&) = delete;

    bool Open(const openal::OfflineDeviceOptions& options, std::string* error);

    // A channel built from image in the given 3D mode (0: 2D), following
    // motion when given; looping and playing when play is true. Null, with
    // the reason in error, when it built no sound.
    Kel_DX8_SoundFile2* AddChannel(const std::vector<unsigned char>& image, int mode3D, Orv_Channel* motion, bool play,
                                   std::string* error);
    // Drops a channel made by AddChannel (deleted as a host deletes it).
    void RemoveChannel(Kel_DX8_SoundFile2* channel);

    // A motion circling the listener in the horizontal plane; the index
    // varies its radius, period and phase so no two channels move alike.
    Orv_Channel* OrbitFor(int index);

    // One host frame at time seconds.
    void Frame(double seconds);

    ModuleHost& Host() { return *host; }
    openal::SoundOutputDevice& Device() { return *device; }
    const std::vector<Kel_DX8_SoundFile2*>& Channels() const { return channels; }

private:
    std::unique_ptr<openal::SoundOutputDevice> device;
    std::unique_ptr<ModuleHost> host;
    std::vector<Kel_DX8_SoundFile2*> channels;
};

// The position the orbit of OrbitFor(index) gives at time seconds (x, y, z,
// in the host's left-handed frame), for baselines that must move alike.
void OrbitPosition(int index, double seconds, float position[3]);

// Moves each bare source to its orbit position at time seconds, with the
// velocity the channel would derive (25 times the step since `last`, which
// holds 3 floats a source and is updated), in one deferred batch. Positions
// and velocities are turned from the host's left-handed frame to OpenAL's.
void MoveBareSources(const std::vector<ALuint>& sources, std::vector<float>& last, double seconds);

} // namespace bench
