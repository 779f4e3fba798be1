/*
 * Words two warnings for the terminal, each opening with the program and command name: a callback
 * to hand to the frame driver and a direct call about clipped samples.
 */
#include "app/run/run_messages.h"

#include "app/cli/reporting.h"
#include "app/cli/value_parsing.h"
#include "app/scene/speed_law.h"

namespace soundfile {

FrameDriver::SpeedWarning SpeedCurveWarning(const Invocation& invocation, TerminalDisplay& display)
{
    // Both captures are references, so the returned callback must not outlive the invocation or
    // the display. Channels are counted from 1 in the text: index 0 reads as channel 1.
    return [&invocation, &display](size_t index, double speed, double frequency, std::optional<uint32_t> played,
                                   double time) {
        const std::string playedAt = played ? "it plays at " + std::to_string(*played) + " Hz, the nearest it can,"
                                            : "the speed stays as it was";
        display.Message("soundfile " + std::string(CommandName(invocation.command)) + ": channel " +
                        std::to_string(index + 1) + ": the speed curve asks for " + Number(speed) + " % (" +
                        Hertz(frequency) + ") at " + Number(time) + " s, but " + PlayableRange() + "; " + playedAt +
                        " while the curve is out of range");
    };
}

void WarnOfClipping(const Invocation& invocation, TerminalDisplay& display, uint64_t clipped, bool kept)
{
    // A mix with nothing above full scale stays silent, so callers may pass the count unchecked.
    if (clipped == 0) {
        return;
    }
    display.Message("soundfile " + std::string(CommandName(invocation.command)) + ": the mix goes above full scale: " +
                    std::to_string(clipped) + (clipped == 1 ? " sample " : " samples ") +
                    (kept ? "above 1.0 (kept as they are in the float file)" : "clipped"));
}

} // namespace soundfile
