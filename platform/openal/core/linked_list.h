// The device's lists of voices and streams: each item holds its own links,
// so joining and leaving a list never allocates.
#pragma once

namespace openal {

// Puts `item` first in the list that starts at `first`.
template <auto Previous, auto Next, typename T> void LinkFirst(T*& first, T* item)
{
    item->*Previous = nullptr;
    item->*Next = first;
    if (first) {
        first->*Previous = item;
    }
    first = item;
}

// Takes `item` out of the list that starts at `first`; an item in no list
// is left as it is.
template <auto Previous, auto Next, typename T> void Unlink(T*& first, T* item)
{
    if (item->*Previous) {
        (item->*Previous)->*Next = item->*Next;
    } else if (first == item) {
        first = item->*Next;
    }
    if (item->*Next) {
        (item->*Next)->*Previous = item->*Previous;
    }
    item->*Previous = item->*Next = nullptr;
}

} // namespace openal
