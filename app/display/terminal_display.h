// The one line of status a person sees while a sound plays or renders. It is
// drawn only when standard error is a terminal; messages always get through.
#pragma once

#include <cstdio>
#include <string>

namespace soundfile {

bool IsTerminal(std::FILE* stream);

class TerminalDisplay {
public:
    // Draws on `stream` when `live` is true; otherwise shows only messages.
    TerminalDisplay(std::FILE* stream, bool live);
    ~TerminalDisplay();
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    bool Live() const { return live; }
    // Replaces the status line in place.
    void Show(const std::string& line);
    // A line of its own, word for word, above the status line.
    void Message(const std::string& text);
    // Leaves the last status line standing and moves below it.
    void Finish();

private:
    void ClearLine();

    std::FILE* stream;
    bool live;
    bool lineShown = false;
};

// "1:02.5" from seconds; "24:00:00.0" from an hour on.
std::string FormatClock(double seconds);
// "  0:03.2 / 0:10.0  playing  level  -12 dB ||||||||||||"; the state
// "stopped" after Ctrl-C.
std::string FormatPlayStatus(double elapsedSeconds, double totalSeconds, const char* state, double levelDecibels);
// "[##########----------]  3.2 / 8.0 s  52x real time"
std::string FormatRenderProgress(double renderedSeconds, double totalSeconds, double realTimeMultiple);

} // namespace soundfile
