// The texts the channel shows on the engine's message outlets, word for word.
// The ones ending in ": " are followed by a name.
#pragma once

// Building the sound.
inline constexpr char kNoSoundManagerMessage[] = "Soundfile: could not init soundfile, soundmanager does not exist";
inline constexpr char kBadFormatMessage[] = "Incorrect wave file format! Could not load this file format.";
inline constexpr char kNotMonoMessage[] =
    "Wave file must be mono for 3D sound. Convert the wav file to a mono file and try again.";
inline constexpr char kCompressedMessage[] = "Wave file must be uncompressed for 3D playback.";
inline constexpr char kBuildFailedMessage[] = "DX8 Sound File: Sound could not be loaded because DirectSound could "
                                              "not be initialized. The sound card or drivers are not working";

// Loading the sound file.
inline constexpr char kNotFoundMessage[] = "SoundFile: Loading of the sound file failed (file not found?): ";
// For a file whose reported size is zero, found before any memory is taken.
inline constexpr char kEmptyFileMessage[] = "SoundFile: There was an unexpected error loading the sound file";
// The file had a size but the read delivered no bytes; a partly read file is kept without a
// message.
inline constexpr char kNothingReadMessage[] = "SoundFile: File could not be read from the sound file";
inline constexpr char kNameTooLongMessage[] = "SoundFile: The sound file name is too long (259 characters at most): ";
// The limit is the 300-byte path buffer less its terminator.
inline constexpr char kPathTooLongMessage[] =
    "SoundFile: The path of the sound file is too long (299 characters at most): ";
// Covers both a size that needs more than 32 bits and a failed allocation for a smaller file.
inline constexpr char kFileTooLargeMessage[] = "SoundFile: The sound file is too large to be loaded: ";
// Followed by the group's folder, which was entered to resolve the name; loading fails even if the
// file had opened.
inline constexpr char kFolderNotRestoredMessage[] =
    "SoundFile: The current folder could not be restored after opening the sound file; it is now: ";
// By then SetSoundBuffer has dropped the old image too, and it still calls Load.
inline constexpr char kNoMemoryForSoundMessage[] = "SoundFile: There is not enough memory to keep the sound";

// Loading the project.
inline constexpr char kWrongSizeMessage[] = "SoundFile: A saved setting of the wrong size was skipped: ";
// Also shown for a block size above UINT32_MAX; LoadChannel then goes on to the settings.
inline constexpr char kNoMemoryForSavedSoundMessage[] =
    "SoundFile: There is not enough memory for the sound saved in the project";
