/*
 * Drives the loaded module through a test host on an offline device, and moves plain OpenAL
 * sources along the same paths for comparison. Open must succeed before channels, orbits or frames
 * are used, since they all go through the host it creates. AddChannel puts finished channels in
 * the list that Frame walks. OrbitFor and OrbitPosition build their orbits from the same index
 * formulas, which is what keeps the module's motion and the baseline's alike.
 */
#include "bench/support/module_scene.h"

#include "channel/child_slots.h"
#include "platform/host/channels/host_channels.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace bench {

namespace {

constexpr int kRadii = 7;
constexpr int kPeriods = 5;
constexpr float kInnerRadius = 2;
constexpr double kShortestPeriod = 3;

// Radii run from 2 to 8 and periods from 3 to 7. As 7 and 5 share no factor, a pair comes back
// only after 35 indices, and the centre differs even then.
float RadiusFor(int index)
{
    return kInnerRadius + static_cast<float>(index % kRadii);
}
double PeriodFor(int index)
{
    return kShortestPeriod + static_cast<double>(index % kPeriods);
}
// Each orbit has its own centre, on the unit circle around the listener.
constexpr double kCentreStep = 0.37; // radians between consecutive centres
float CentreX(int index)
{
    return static_cast<float>(std::sin(index * kCentreStep));
}
float CentreZ(int index)
{
    return static_cast<float>(std::cos(index * kCentreStep));
}

} // namespace

ModuleScene::~ModuleScene()
{
    // Only forgets the pointers. The host goes before the device because its sound manager was
    // given that device's DirectSound.
    channels.clear();
    host.reset();
    device.reset();
}

bool ModuleScene::Open(const openal::OfflineDeviceOptions& options, std::string* error)
{
    device = openal::OpenOfflineDevice(options, error);
    if (!device) {
        return false;
    }
    host = std::make_unique<ModuleHost>();
    if (!host->LoadModule()) {
        *error = "cannot load the module: " + host->module.Error();
        return false;
    }
    host->engine.SetEcho(false);
    host->UseSoundManager(device->DirectSound());
    host->UseVelocityScale();
    return true;
}

Kel_DX8_SoundFile2* ModuleScene::AddChannel(const std::vector<unsigned char>& image, int mode3D, Orv_Channel* motion,
                                            bool play, std::string* error)
{
    Kel_DX8_SoundFile2* channel = host->CreateChannel();
    if (!channel) {
        *error = "InitDLL made no channel";
        return nullptr;
    }
    if (motion) {
        host->Link(channel, kMotionSlot, motion);
    }
    channel->Set3D(mode3D);
    channel->SetRepeat(play ? 1 : 0);
    channel->SetSoundBuffer(static_cast<int>(image.size()), const_cast<unsigned char*>(image.data()));
    if (!channel->sound) {
        // The host's latest debug message serves as the reason. The channel is destroyed without
        // ever having entered the list.
        const auto& messages = host->DebugMessages();
        *error = "the channel built no sound" + (messages.empty() ? std::string() : ": " + messages.back());
        host->DestroyChannel(channel);
        return nullptr;
    }
    if (play) {
        channel->Play();
    }
    channels.push_back(channel);
    return channel;
}

void ModuleScene::RemoveChannel(Kel_DX8_SoundFile2* channel)
{
    // Taken off the list before it is destroyed, so that Frame cannot reach a deleted channel.
    channels.erase(std::remove(channels.begin(), channels.end(), channel), channels.end());
    host->DestroyChannel(channel);
}

Orv_Channel* ModuleScene::OrbitFor(int index)
{
    return host->AddOrbitMatrix(CentreX(index), 0, CentreZ(index), RadiusFor(index), PeriodFor(index));
}

void OrbitPosition(int index, double seconds, float position[3])
{
    // The same orbits as OrbitFor's, each made once and kept, so that a
    // baseline's frames allocate nothing after the first.
    static std::vector<std::unique_ptr<Orv_OrbitMatrix>> orbits;
    const auto at = static_cast<std::size_t>(index);
    // Slots are filled on demand: a first call with index 5 makes six slots and builds only the
    // last.
    if (at >= orbits.size()) {
        orbits.resize(at + 1);
    }
    if (!orbits[at]) {
        orbits[at] =
            std::make_unique<Orv_OrbitMatrix>(CentreX(index), 0, CentreZ(index), RadiusFor(index), PeriodFor(index));
    }
    orbits[at]->PositionAt(seconds, position);
}

void ModuleScene::Frame(double seconds)
{
    host->engine.SetTime(seconds);
    // Whole milliseconds, cut off and not rounded: a frame at 1/60 s passes 16.
    const auto milliseconds = static_cast<unsigned long>(seconds * 1000.0);
    for (Kel_DX8_SoundFile2* channel : channels) {
        channel->DoEvent(0, milliseconds);
    }
    host->soundManager->EndFrame();
}

void MoveBareSources(const std::vector<ALuint>& sources, std::vector<float>& last, double seconds)
{
    constexpr float kVelocityFactor = 25;
    alDeferUpdatesSOFT();
    for (std::size_t index = 0; index < sources.size(); ++index) {
        float position[3];
        OrbitPosition(static_cast<int>(index), seconds, position);
        // last must already hold three floats for every source; source 2 uses elements 6 to 8.
        float* previous = &last[3 * index];
        alSource3f(sources[index], AL_POSITION, position[0], position[1], -position[2]);
        // A step in z from 2.0 to 2.2 gives position -2.2 and velocity -5. The previous position
        // is stored unturned, in the host's frame, so the sign is applied once.
        alSource3f(sources[index], AL_VELOCITY, kVelocityFactor * (position[0] - previous[0]),
                   kVelocityFactor * (position[1] - previous[1]), -kVelocityFactor * (position[2] - previous[2]));
        previous[0] = position[0];
        previous[1] = position[1];
        previous[2] = position[2];
    }
    alProcessUpdatesSOFT();
}

} // namespace bench
