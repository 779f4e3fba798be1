#include "channel/messages.h"
#include "channel/sound_file_channel.h"
#include "platform/host/channels/file_paths.h"
#include "platform/system/file_system.h"
#include "playback/sound.h"

#include <cstdlib>
#include <cstring>

// Where the WAVE image comes from: a named file or the caller's memory.

namespace {

// Holds the resolved path of the sound file, terminator included.
constexpr size_t kPathBufferChars = 300;

// The length of text, or limit when no terminator comes within limit bytes.
// (memchr rather than strnlen, which Windows XP's C runtime lacks.)
size_t LengthWithin(const char* text, size_t limit)
{
    const void* end = std::memchr(text, '\0', limit);
    return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit;
}

// Keeps the process's current folder and puts it back, so the folder is
// changed only while a name is resolved and its file opened. The folder is
// kept in the system's own characters, so that any name comes back.
class CurrentFolderSwitch {
public:
    CurrentFolderSwitch()
    {
        std::memset(saved, 0, sizeof saved);
        const DWORD length = sys::GetCurrentFolder(sys::MAX_PATH_CHARS, saved);
        // A folder that does not fit cannot be put back, so it is never left.
        kept = length > 0 && length < sys::MAX_PATH_CHARS;
    }
    ~CurrentFolderSwitch() { Restore(); }
    CurrentFolderSwitch(const CurrentFolderSwitch&) = delete;
    CurrentFolderSwitch& operator=(const CurrentFolderSwitch&) = delete;

    void EnterFolder(const char* folder)
    {
        if (!kept || !folder) {
            return;
        }
        sys::SetCurrentDirectoryA(folder);
        entered = true;
    }

    // False when the folder was left and could not be entered again.
    bool Restore()
    {
        if (!entered) {
            return true;
        }
        entered = false;
        return sys::SetCurrentFolder(saved) != FALSE;
    }

private:
    sys::FolderChar saved[sys::MAX_PATH_CHARS];
    bool kept = false;
    bool entered = false;
};

} // namespace

void Kel_DX8_SoundFile2::SetFileName(char* name)
{
    if (!name) {
        return;
    }
    // A name that does not fit is refused whole: a cut name could open another
    // file. The name held before is dropped too, so that the next
    // LoadBufferWithFilename cannot load a file the caller no longer names.
    const size_t length = LengthWithin(name, sizeof fileName);
    if (length == sizeof fileName) {
        engine->debugOutput(kNameTooLongMessage, name);
        fileName[0] = '\0';
        return;
    }
    // The name may be fileName itself (SetFileName(GetFileName())) or a part of it.
    std::memmove(fileName, name, length + 1);
}

char* Kel_DX8_SoundFile2::GetFileName()
{
    return fileName;
}

bool Kel_DX8_SoundFile2::LoadBufferWithFilename()
{
    // The old sound reads the image in place, so it goes before the image.
    if (sound) {
        sound->StopAll();
        sound->RewindAll();
        delete sound;
        sound = nullptr;
    }
    std::free(soundData);
    soundData = nullptr;

    FilePathFind pathFind;
    Orv_ChannelGroup* group = GetChannelGroup();

    char path[kPathBufferChars];
    HANDLE file = sys::INVALID_HANDLE_VALUE;
    const char* groupFolder = nullptr;
    const char* resolved = nullptr;
    bool pathFits = false;
    bool restored = false;
    {
        // The current folder is kept before the group is asked for its own.
        CurrentFolderSwitch folder;
        // Without a group (or a folder of its own) names resolve against the current folder.
        groupFolder = group ? group->GetGroupPath() : nullptr;
        folder.EnterFolder(groupFolder);
        if (groupFolder) {
            pathFind.SetSourcePath(group->GetGroupPath());
        }
        resolved = pathFind.GetCorrectFilePath(fileName);
        if (!resolved) {
            resolved = "";
        }
        const size_t length = LengthWithin(resolved, sizeof path);
        pathFits = length < sizeof path;
        if (pathFits) {
            std::memcpy(path, resolved, length + 1);
            file = sys::CreateFileA(path, sys::GENERIC_READ, sys::FILE_SHARE_READ, nullptr, sys::OPEN_EXISTING,
                                    sys::FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        restored = folder.Restore();
    }

    // The host would go on in the project's folder: no success is reported.
    if (!restored) {
        if (file != sys::INVALID_HANDLE_VALUE) {
            sys::CloseHandle(file);
        }
        engine->debugOutput(kFolderNotRestoredMessage, groupFolder);
        return false;
    }
    if (!pathFits) {
        engine->debugOutput(kPathTooLongMessage, resolved);
        return false;
    }
    if (file == sys::INVALID_HANDLE_VALUE) {
        engine->debugOutput(kNotFoundMessage, path);
        return false;
    }

    DWORD sizeHigh = 0;
    const DWORD size = sys::GetFileSize(file, &sizeHigh);
    if (sizeHigh != 0) {
        sys::CloseHandle(file);
        soundDataSize = 0;
        engine->debugOutput(kFileTooLargeMessage, path);
        return false;
    }
    soundDataSize = size;
    if (soundDataSize == 0) {
        sys::CloseHandle(file);
        engine->debugOutput(kEmptyFileMessage);
        return false;
    }

    soundData = static_cast<unsigned char*>(std::malloc(soundDataSize));
    if (!soundData) {
        sys::CloseHandle(file);
        soundDataSize = 0;
        engine->debugOutput(kFileTooLargeMessage, path);
        return false;
    }
    DWORD bytesRead = 0;
    sys::ReadFile(file, soundData, soundDataSize, &bytesRead, nullptr);
    sys::CloseHandle(file);
    // A short read keeps the bytes it got; the rest of the block is not part of the image.
    soundDataSize = bytesRead;

    if (bytesRead == 0) {
        std::free(soundData);
        soundData = nullptr;
        engine->debugOutput(kNothingReadMessage);
        return false;
    }
    return true;
}

void Kel_DX8_SoundFile2::SetSoundBuffer(int size, unsigned char* bytes)
{
    if (size <= 0 || !bytes) {
        return;
    }
    // Copied before the old image is freed: the caller's block may be that
    // image itself, or part of it.
    unsigned char* image = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (image) {
        std::memcpy(image, bytes, static_cast<size_t>(size));
    }
    std::free(soundData);
    soundData = image;
    if (!soundData) {
        soundDataSize = 0;
        engine->debugOutput(kNoMemoryForSoundMessage);
    } else {
        soundDataSize = static_cast<uint32_t>(size);
    }
    // Through the table, so a channel that replaces Load is reached.
    Load();
}
