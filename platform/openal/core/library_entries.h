// Tables of a library's entry points, filled by dlopen and dlsym when the
// library is first needed. Inside namespace openal a table's calls take the
// library's own function names, so the code that calls them reads as plain
// calls of the library.
#pragma once

#include <string>
#include <type_traits>

namespace openal::detail {

// An entry that does nothing and answers zero, for a table not yet filled.
template <typename Entry> struct Nothing;
template <typename R, typename... A> struct Nothing<R (*)(A...)> {
    static R Call(A...)
    {
        if constexpr (!std::is_void_v<R>) {
            return R{};
        }
    }
};

// One function of `Table`, called with its own parameter types.
template <auto* Table, auto Member> struct EntryCall;
template <typename T, T* Table, typename R, typename... A, R (*T::*Member)(A...)> struct EntryCall<Table, Member> {
    R operator()(A... arguments) const { return (Table->*Member)(arguments...); }
};

// Opens `library` for the process and keeps it; null with the reason in
// `failure` (`what` names it for a person).
void* OpenLibrary(const char* library, const char* what, std::string* failure);

} // namespace openal::detail

// One member of a table: the entry of function `name`, doing nothing until
// the table is filled. (The argument names the member, so it cannot stand
// in parentheses.)
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define SOUNDFILE_LIBRARY_ENTRY(name) decltype(&::name) name = &::openal::detail::Nothing<decltype(&::name)>::Call;
// Finds each entry of `table` in `library`; the first one missing is the failure.
#define SOUNDFILE_LIBRARY_FIND(name)                                                                                   \
    if (void* found = dlsym(library, #name)) {                                                                         \
        table->name = reinterpret_cast<decltype(table->name)>(found);                                                  \
    } else if (failure->empty()) {                                                                                     \
        *failure = std::string(what) + " has no " + #name;                                                             \
    }
