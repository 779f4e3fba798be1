// The clock of the status line, from a fraction of a second to a day.
#include "app/terminal_display.h"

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

} // namespace
