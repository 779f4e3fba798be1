// The clock of the status line, from a fraction of a second to a day.
#include "app/display/terminal_display.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(StatusLine, ClockGrowsHoursPastTheHour)
{
    const struct {
        double seconds;
        const char* shown;
    } cases[] = {
        {0.0, "0:00.0"},       {62.55, "1:02.5"},       {3599.95, "59:59.9"}, {3600.0, "1:00:00.0"},
        {3725.4, "1:02:05.4"}, {86400.0, "24:00:00.0"}, {-3.0, "0:00.0"},     {NAN, "0:00.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(soundfile::FormatClock(c.seconds), c.shown) << c.seconds;
    }
}

// The level is labelled and unframed: nothing like the progress bar of render.
TEST(StatusLine, PlayStatusLabelsTheLevelAndSaysStopped)
{
    EXPECT_EQ(soundfile::FormatPlayStatus(3.2, 10, "playing", -30),
              "  0:03.2 / 0:10.0  playing  level  -30 dB ||||||||||");
    EXPECT_EQ(soundfile::FormatPlayStatus(4.0, 10, "stopped", -200), "  0:04.0 / 0:10.0  stopped  level -inf dB ");
    EXPECT_EQ(soundfile::FormatPlayStatus(0, 5400, "paused", 0),
              "  0:00.0 / 1:30:00.0  paused   level    0 dB " + std::string(20, '|'));
}

} // namespace
