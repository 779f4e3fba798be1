/*
 * Keeps one status line on a stream by redrawing it in place, and builds the texts that go on it.
 * Show sets lineShown, which tells Message whether there is a line to erase and Finish whether one
 * still needs its newline. When the display is not live, Show returns before setting it, so no
 * escape sequence reaches the stream. The Format functions touch no stream; the run loops hand
 * their results to Show.
 */
#include "app/display/terminal_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace soundfile {
namespace {

constexpr int kBarWidth = 24;
constexpr double kMeterFloorDecibels = -60.0;
constexpr int kMeterTicks = 20;
const char* const kEraseToEndOfLine = "\x1b[K";

std::string Bar(double fraction)
{
    const double clamped = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    const int filled = static_cast<int>(std::lround(clamped * kBarWidth));
    // filled is at most 24, so the marks end at index 24 and the closing bracket at 25 survives.
    std::string bar(static_cast<size_t>(kBarWidth + 2), '-');
    bar.front() = '[';
    bar.back() = ']';
    for (int index = 0; index < filled; ++index) {
        bar[static_cast<size_t>(index) + 1] = '#';
    }
    return bar;
}

// Text beyond 159 characters is cut. The values must match the format's conversions exactly.
std::string Printf(const char* format, auto... values)
{
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

} // namespace

TerminalDisplay::TerminalDisplay(std::FILE* stream, bool live) : stream(stream), live(live) {}

// The stream must still be open here. After an explicit Finish this writes nothing.
TerminalDisplay::~TerminalDisplay()
{
    Finish();
}

void TerminalDisplay::ClearLine()
{
    if (lineShown) {
        std::fprintf(stream, "\r%s", kEraseToEndOfLine);
    }
}

void TerminalDisplay::Show(const std::string& line)
{
    if (!live) {
        return;
    }
    // Erasing after the text removes the tail of a longer earlier line. There is no newline to
    // push the text out, hence the flush.
    std::fprintf(stream, "\r%s%s", line.c_str(), kEraseToEndOfLine);
    std::fflush(stream);
    lineShown = true;
}

void TerminalDisplay::Message(const std::string& text)
{
    ClearLine();
    lineShown = false;
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
}

void TerminalDisplay::Finish()
{
    if (!lineShown) {
        return;
    }
    std::fprintf(stream, "\n");
    std::fflush(stream);
    lineShown = false;
}

std::string FormatClock(double seconds)
{
    const double clamped = std::max(0.0, std::isfinite(seconds) ? seconds : 0.0);
    // Cuts rather than rounds, so 59.99 s gives 599 tenths and "0:59.9", never a 60 in the seconds
    // place.
    const auto tenths = static_cast<long long>(clamped * 10.0);
    constexpr long long kTenthsPerHour = 36000;
    if (tenths >= kTenthsPerHour) {
        return Printf("%lld:%02lld:%02lld.%lld", tenths / kTenthsPerHour, tenths / 600 % 60, tenths / 10 % 60,
                      tenths % 10);
    }
    return Printf("%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
}

std::string FormatPlayStatus(double elapsedSeconds, double totalSeconds, const char* state, double levelDecibels)
{
    const double level =
        std::isfinite(levelDecibels) ? std::max(levelDecibels, kMeterFloorDecibels) : kMeterFloorDecibels;
    // At -12 dB this is 48 / 60 = 0.8, or 16 of 20 ticks. A level above 0 dB exceeds 1 and is
    // clamped below.
    const double meterFraction = (level - kMeterFloorDecibels) / -kMeterFloorDecibels;
    // Both texts are seven characters wide for usual levels, so the ticks do not shift.
    const std::string levelText = level <= kMeterFloorDecibels ? "-inf dB" : Printf("%4.0f dB", level);
    // Labelled and unframed, so that it does not read as the run's progress.
    const auto ticks = static_cast<size_t>(std::lround(std::clamp(meterFraction, 0.0, 1.0) * kMeterTicks));
    return "  " + FormatClock(elapsedSeconds) + " / " + FormatClock(totalSeconds) + "  " + Printf("%-8s", state) +
           " level " + levelText + " " + std::string(ticks, '|');
}

std::string FormatRenderProgress(double renderedSeconds, double totalSeconds, double realTimeMultiple)
{
    // A run without length counts as complete, which also avoids dividing by zero.
    const double fraction = totalSeconds > 0 ? renderedSeconds / totalSeconds : 1.0;
    return Bar(fraction) + Printf("  %.1f / %.1f s  %.0fx real time", renderedSeconds, totalSeconds,
                                  std::isfinite(realTimeMultiple) ? realTimeMultiple : 0.0);
}

} // namespace soundfile
