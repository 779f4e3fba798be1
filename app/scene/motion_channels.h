// The host-side channels the program links to a Sound File channel's slots.
#pragma once

#include "platform/host/channels/host_channels.h"

namespace soundfile {

// The host's orbit around the listener (at the origin) with its x and z
// axes exchanged: it starts straight ahead (+z) at time 0 and moves to the
// right (+x), behind, to the left and ahead again once per period.
class ListenerOrbit : public Orv_OrbitMatrix {
public:
    ListenerOrbit(float radius, double periodSeconds);
    void PositionAt(double seconds, float position[3]) const override;
};

} // namespace soundfile
