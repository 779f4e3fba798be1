// The channel's own messages, word for word, for telling what it would say.
#pragma once

namespace soundfile {

inline constexpr const char* IncorrectFormatMessage = "Incorrect wave file format! Could not load this file format.";
inline constexpr const char* MonoFor3DMessage =
    "Wave file must be mono for 3D sound. Convert the wav file to a mono file and try again.";
inline constexpr const char* UncompressedFor3DMessage = "Wave file must be uncompressed for 3D playback.";
inline constexpr const char* NoDirectSoundMessage =
    "DX8 Sound File: Sound could not be loaded because DirectSound could not be initialized. The sound card or "
    "drivers are not working";

} // namespace soundfile
