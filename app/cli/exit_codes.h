// What the soundfile program answers its caller.
#pragma once

namespace soundfile {

inline constexpr int kExitSuccess = 0;    // a sound played, rendered or was saved
inline constexpr int kExitNoSound = 1;    // the channel built no sound, or a file could not be read or written
inline constexpr int kExitUsageError = 2; // the command line was wrong

} // namespace soundfile
