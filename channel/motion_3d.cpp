#include "channel/child_slots.h"
#include "channel/conversions.h"
#include "channel/sound_file_channel.h"
#include "platform/host/channels/channel_interfaces.h"
#include "playback/sound.h"

#include <cstring>

// Following the Sound Motion child in 3D: the position from its matrix, and a
// velocity from the movement since the previous update, for Doppler.

using channel_conversions::Single;

namespace {

constexpr int kMatrixElements = 16;
constexpr int kTranslationElement = 12; // x, y, z follow in 12, 13, 14
constexpr int kAxes = 3;
// Movement per update times this, times the velocity scale, is the velocity.
constexpr double kVelocityFactor = 25.0;

// NaN is unequal to zero, so it counts as non-zero.
bool AnyNonZero(const float (&vector)[kAxes])
{
    return vector[0] != 0.0f || vector[1] != 0.0f || vector[2] != 0.0f;
}

} // namespace

void Kel_DX8_SoundFile2::Update3DSettings(bool force)
{
    auto* motion = static_cast<Orv_MatrixChannel*>(GetChild(kMotionSlot));
    if (!motion || !velocityScaleSource || !sound) {
        return;
    }

    float scratch[kMatrixElements];
    const float* returned = motion->GetMatrix(scratch);
    if (!returned) {
        return; // a matrix channel with nothing to give: treated as no child
    }

    // Only the translation is read.
    float position[kAxes];
    std::memcpy(position, returned + kTranslationElement, sizeof position);
    float displacement[kAxes];
    for (int axis = 0; axis < kAxes; ++axis) {
        displacement[axis] = Single(static_cast<double>(position[axis]) - static_cast<double>(lastPosition[axis]));
    }

    const float scale = Single(static_cast<double>(velocityScaleSource->GetValue()) * kVelocityFactor);
    float velocity[kAxes];
    float velocityChange[kAxes];
    for (int axis = 0; axis < kAxes; ++axis) {
        velocity[axis] = Single(static_cast<double>(scale) * static_cast<double>(displacement[axis]));
        velocityChange[axis] = Single(static_cast<double>(velocity[axis]) - static_cast<double>(lastVelocity[axis]));
    }

    // A 2D buffer has no 3D interface: nothing is sent, but the motion is
    // still remembered below.
    IDirectSound3DBuffer* buffer3D = nullptr;
    sound->Query3DInterface(0, &buffer3D);
    if (buffer3D) {
        // The test is on the velocity: a zero scale sends a position only when forced.
        if (AnyNonZero(velocity) || force) {
            buffer3D->SetPosition(position[0], position[1], position[2], DS3D_DEFERRED);
        }
        if (AnyNonZero(velocityChange)) {
            buffer3D->SetVelocity(velocity[0], velocity[1], velocity[2], DS3D_DEFERRED);
        }
        buffer3D->Release();
    }

    std::memcpy(lastPosition, position, sizeof lastPosition);
    std::memcpy(lastVelocity, velocity, sizeof lastVelocity);
}
