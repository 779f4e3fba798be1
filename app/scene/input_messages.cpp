/*
 * Merges equal messages as they arrive and prints them later with the inputs they concern. Both
 * public ways of adding fill an Entry and pass it to Add, which either extends a known entry or
 * appends a new one; Say turns the gathered indices into names and empties the list.
 */
#include "app/scene/input_messages.h"

#include <algorithm>

namespace soundfile {
namespace {

// Names said in full before "and N more".
constexpr size_t kNamesShown = 4;

} // namespace

// Entries match on origin and on both wordings, so a channel's message never merges with a note of
// the same text.
void InputMessages::Add(Entry entry, size_t input)
{
    const auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& known) {
        return known.fromChannel == entry.fromChannel && known.one == entry.one && known.several == entry.several;
    });
    if (same == entries.end()) {
        entry.inputs = {input};
        entries.push_back(std::move(entry));
        return;
    }
    // Compares with the last index only, so all reports on one input should come before those on
    // the next: 0, 0, 1 is kept as 0, 1.
    if (same->inputs.back() != input) {
        same->inputs.push_back(input); // a project's channels say it once for their file
    }
}

void InputMessages::AddChannelMessage(const std::string& message, size_t input)
{
    Entry entry;
    entry.fromChannel = true;
    entry.one = message;
    Add(std::move(entry), input);
}

void InputMessages::AddNote(const std::string& one, const std::string& several, size_t input)
{
    Entry entry;
    entry.one = one;
    entry.several = several;
    Add(std::move(entry), input);
}

std::string InputMessages::NameList(const std::vector<size_t>& inputs) const
{
    // Five names are all written out, as "and 1 more" would save nothing. Six inputs give four
    // names and "and 2 more".
    const size_t shown = inputs.size() > kNamesShown + 1 ? kNamesShown : inputs.size();
    std::string list;
    for (size_t index = 0; index < shown; ++index) {
        // True only when no "more" follows, so "and" appears once: before the last name or before
        // the count.
        const bool last = index + 1 == shown && shown == inputs.size();
        list += (index == 0 ? "" : last ? " and " : ", ") + names.at(inputs[index]);
    }
    if (shown < inputs.size()) {
        list += " and " + std::to_string(inputs.size() - shown) + " more";
    }
    return list;
}

void InputMessages::Say(TerminalDisplay& display, const std::string& prefix)
{
    for (const Entry& entry : entries) {
        if (!entry.fromChannel) {
            display.Message(prefix + NameList(entry.inputs) + (entry.inputs.size() == 1 ? entry.one : entry.several));
            continue;
        }
        display.Message(entry.one);
        // With a single input there is no doubt which one is meant, so the extra line is dropped.
        if (names.size() > 1) {
            const std::string count =
                entry.inputs.size() == 1 ? "1 input" : std::to_string(entry.inputs.size()) + " inputs";
            display.Message(prefix + "the line above concerns " + count + " of " + std::to_string(names.size()) + ": " +
                            NameList(entry.inputs));
        }
    }
    entries.clear();
}

} // namespace soundfile
