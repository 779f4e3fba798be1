// Messages about the inputs, gathered while their channels are built and
// then said once each, with the inputs they concern: 64 inputs with the same
// fault give one message, not 64.
#pragma once

#include "app/display/terminal_display.h"

#include <cstddef>
#include <string>
#include <vector>

namespace soundfile {

class InputMessages {
public:
    // `inputNames` as messages name them, one per input of the run.
    explicit InputMessages(std::vector<std::string> inputNames) : names(std::move(inputNames)) {}

    // A channel's message about input `input`, to be said word for word.
    void AddChannelMessage(const std::string& message, size_t input);
    // One of the program's: NAME + `one`, or NAMES + `several` when it is
    // about more than one input.
    void AddNote(const std::string& one, const std::string& several, size_t input);

    // Says each message once, in the order first heard, with `prefix`
    // ("soundfile render: ") before the program's own; then forgets them. A
    // channel's message is followed by a line naming its inputs when the run
    // has more than one.
    void Say(TerminalDisplay& display, const std::string& prefix);

private:
    struct Entry {
        bool fromChannel = false;
        std::string one;
        std::string several;
        std::vector<size_t> inputs;
    };
    void Add(Entry entry, size_t input);
    // "'a.wav', 'b.wav', 'c.wav', 'd.wav' and 60 more".
    std::string NameList(const std::vector<size_t>& inputs) const;

    std::vector<std::string> names;
    std::vector<Entry> entries;
};

} // namespace soundfile
