// What the soundfile program answers its caller.
#pragma once

namespace soundfile {

inline constexpr int ExitSuccess = 0;    // a sound played, rendered or was saved
inline constexpr int ExitNoSound = 1;    // the channel built no sound, or a file could not be read or written
inline constexpr int ExitUsageError = 2; // the command line was wrong

} // namespace soundfile
