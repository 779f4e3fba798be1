#include "app/scene/motion_channels.h"

#include <utility>

namespace soundfile {

ListenerOrbit::ListenerOrbit(float radius, double periodSeconds)
    : Orv_OrbitMatrix(0.0f, 0.0f, 0.0f, radius, periodSeconds)
{
}

void ListenerOrbit::PositionAt(double seconds, float position[3]) const
{
    // The host's orbit starts at +x and turns towards +z.
    Orv_OrbitMatrix::PositionAt(seconds, position);
    std::swap(position[0], position[2]);
}

} // namespace soundfile
