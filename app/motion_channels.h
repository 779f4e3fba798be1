// The host-side channels the program links to a Sound File channel's slots.
#pragma once

#include "platform/host/host_channels.h"

namespace soundfile {

// Circles the listener (at the origin) in the horizontal plane: straight
// ahead (+z) at time 0, then to the right (+x), behind, to the left and ahead
// again once per period.
class ListenerOrbit : public Orv_PositionMatrix {
public:
    ListenerOrbit(float radius, double periodSeconds);
    void PositionAt(double seconds, float position[3]) const override;

private:
    float radius;
    double period;
};

} // namespace soundfile
