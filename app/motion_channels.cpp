/*
 * Computes a point on a circle around the origin from the time alone, so calls may come in any
 * order.
 */
#include "app/motion_channels.h"

#include <cmath>
#include <numbers>

namespace soundfile {

ListenerOrbit::ListenerOrbit(float radius, double periodSeconds) : radius(radius), period(periodSeconds) {}

void ListenerOrbit::PositionAt(double seconds, float position[3]) const
{
    // Only the fraction of a turn counts: with a period of 4, second 5 gives 0.25, a quarter turn,
    // so x is the radius.
    const double angle = 2.0 * std::numbers::pi * std::fmod(seconds / period, 1.0);
    position[0] = static_cast<float>(radius * std::sin(angle));
    position[1] = 0.0f;
    position[2] = static_cast<float>(radius * std::cos(angle));
}

} // namespace soundfile
