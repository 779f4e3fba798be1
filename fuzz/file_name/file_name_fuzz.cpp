// Gives a channel arbitrary file names with SetFileName and reads them with
// LoadBufferWithFilename, inside a temporary folder that is the channel's
// group folder. The first input byte chooses a relative name or one made
// absolute under that folder; ".." and a leading "/" are defused, so that no
// name leaves the folder. Checks: the name is kept whole when it fits, the
// current directory comes back, and every outcome leaves no sound and an
// image only on success.
#include "fuzz_check.h"
#include "platform/host/channels/file_paths.h"
#include "tests/support/module_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using fuzz::Require;

constexpr size_t kFileNameCapacity = sizeof(Kel_DX8_SoundFile2::fileName);

struct NameWorld {
    std::filesystem::path folder;
    std::string folderText;
    ModuleHost host;
    Orv_FolderGroup* group = nullptr;
    Kel_DX8_SoundFile2* channel = nullptr;
};

NameWorld* world = nullptr;

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Files the names may hit: a small image, an empty file, one in a sub-folder,
// a folder, and one with a long name.
void FillFolder(const std::filesystem::path& folder)
{
    // 8-bit mono PCM at 8000 Hz, eight samples.
    const unsigned char bytes[] = {'R', 'I',  'F',  'F', 44,   0,    0,    0,    'W',  'A',  'V',  'E',  'f',
                                   'm', 't',  ' ',  16,  0,    0,    1,    0,    1,    0,    0x40, 0x1F, 0,
                                   0,   0x40, 0x1F, 0,   0,    1,    0,    8,    0,    'd',  'a',  't',  'a',
                                   8,   0,    0,    0,   0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xB0, 0xA0, 0x90};
    const std::string image(reinterpret_cast<const char*>(bytes), sizeof bytes);
    WriteFile(folder / "tone.wav", image);
    WriteFile(folder / "empty.wav", "");
    std::filesystem::create_directories(folder / "sub");
    WriteFile(folder / "sub" / "tone.wav", image);
    WriteFile(folder / std::string(200, 'a'), image);
}

std::string Defused(const uint8_t* data, size_t size)
{
    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.substr(0, name.find('\0'));
    for (size_t at = name.find(".."); at != std::string::npos; at = name.find("..", at)) {
        name[at + 1] = '_';
    }
    if (!name.empty() && name[0] == '/') {
        name[0] = '_';
    }
    return name;
}

std::string CurrentDirectory()
{
    std::vector<char> buffer(4096);
    return getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folderTemplate[] = "/tmp/soundfile-fuzz-names-XXXXXX";
    Require(mkdtemp(folderTemplate) != nullptr, "no temporary folder");
    world = new NameWorld;
    world->folder = folderTemplate;
    world->folderText = folderTemplate;
    FillFolder(world->folder);
    std::atexit([] { std::filesystem::remove_all(world->folder); });
    Require(world->host.LoadModule(), "the module does not load");
    world->channel = world->host.CreateChannel();
    Require(world->channel != nullptr, "InitDLL gives no channel");
    world->group = new Orv_FolderGroup(world->folderText.c_str());
    world->channel->SetChannelGroup(world->group);
    // The folder is what the channel reads from.
    char probe[] = "tone.wav";
    world->channel->SetFileName(probe);
    Require(world->channel->LoadBufferWithFilename(), "the channel does not read a file of its group's folder");
    world->host.ClearMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::string name = Defused(data + 1, size - 1);
    if (data[0] & 1) {
        name = world->folderText + "/" + name;
    }

    Kel_DX8_SoundFile2& channel = *world->channel;
    std::vector<char> given(name.begin(), name.end());
    given.push_back('\0');
    channel.SetFileName(given.data());

    const char* kept = channel.GetFileName();
    Require(kept == channel.fileName, "GetFileName is not the member");
    Require(memchr(kept, '\0', kFileNameCapacity) != nullptr, "the name is not terminated inside its buffer");
    if (name.size() < kFileNameCapacity) {
        Require(name == kept, "a name that fits is not kept whole");
    }

    const std::string before = CurrentDirectory();
    const bool loaded = channel.LoadBufferWithFilename();
    Require(CurrentDirectory() == before, "the current directory is not restored");
    Require(channel.sound == nullptr, "a sound is left after loading a file");
    Require(std::strcmp(kept, channel.GetFileName()) == 0, "loading changes the name");
    if (loaded) {
        Require(channel.soundData != nullptr && channel.soundDataSize > 0, "success without an image");
        // Touch the whole image: a short block shows up here.
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < channel.soundDataSize; ++i) {
            sum = sum + channel.soundData[i];
        }
    } else {
        Require(channel.soundData == nullptr, "failure leaves an image");
    }
    world->host.ClearMessages();
    return 0;
}
