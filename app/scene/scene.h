// The host around Sound File channels: the engine, the sound manager over
// a device, the velocity scale source, the module and the child channels.
#pragma once

#include "app/cli/run_options.h"
#include "app/devices/recording_direct_sound.h"
#include "channel/sound_file_channel.h"
#include "platform/host/channels/host_channels.h"
#include "platform/host/engine.h"
#include "platform/host/module_loader.h"
#include "platform/host/project/project_file.h"
#include "platform/host/sound/host_sound_manager.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace soundfile {

// Where the module file is: $SOUNDFILE_MODULE, else next to the program,
// else where the build put it. The places looked at go to *searched.
std::string FindModuleFile(std::string* searched);

class Scene {
public:
    using MessageSink = std::function<void(const std::string&)>;

    // Channel messages from either outlet go to `sink`, word for word.
    explicit Scene(MessageSink sink);
    ~Scene(); // the channels first, then their children, the shared channels and the module
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Channel messages go to `replacement` from now on; answers the sink before.
    MessageSink ReplaceSink(MessageSink replacement)
    {
        std::swap(sink, replacement);
        return replacement;
    }

    bool OpenModule(std::string* error);
    // The shared channels the Sound File channels look up when they are
    // made; the device is borrowed and must outlive the scene. The channels
    // reach it through a recorder of their buffer requests.
    void UseDevice(IDirectSound8* directSound, float velocityScale);
    RecordingDirectSound* Recorder() { return recorder.get(); }

    // A channel from the module, given the image (which the channel copies)
    // and the settings; Load runs.
    bool AddFromWave(const std::vector<unsigned char>& image, const ChannelSettings& settings, std::string* error);
    // The same for an image read from the regular file at `path`: `image` is
    // let go first and the channel reads the file itself, as a host's channel
    // does, so the program's copy is gone before the sound is built. Falls
    // back to AddFromWave on a path the channel cannot take or a failed read.
    bool AddFromWaveFile(const std::string& path, std::vector<unsigned char>& image, const ChannelSettings& settings,
                         std::string* error);
    // Every Sound File channel of a project file, each with the settings given.
    bool AddFromProject(const std::string& path, const ChannelSettings& settings, std::string* error);
    // Saves every channel, in order, into a project file at `path` as it stands.
    bool SaveProjectTo(const std::string& path, std::string* error);
    // Builds a channel's sound again, its messages going into `messages`
    // (dropped when null) instead of the sink, and answers the buffer it
    // asked for (none when it asked for none).
    std::optional<BufferRequest> Rebuild(Kel_DX8_SoundFile2& channel, std::vector<std::string>* messages);

    // Volume, Speed and Sound Motion children as the options ask, for every channel.
    void LinkChildren(const SceneOptions& options);

    const std::vector<Kel_DX8_SoundFile2*>& Channels() const { return channels; }
    Orv_Engine& Engine() { return engine; }
    // One host frame at `seconds`: DoEvent(0, time) for each enlisted channel,
    // then the sound manager's commit of the listener's deferred settings.
    void RunFrame(double seconds) { engine.RunFrame(seconds); }

private:
    static void Deliver(void* context, const ShowDebugMessage& outlet, const char* message);
    bool Adopt(Orv_Channel* created, std::string* error);
    void ApplySettings(Kel_DX8_SoundFile2& channel, const ChannelSettings& settings);

    MessageSink sink;
    bool diverted = false;
    std::vector<std::string>* divertedMessages = nullptr;
    Orv_Engine engine;
    CurrentEngineScope scope{engine};
    ModuleLibrary module;
    ChannelTypeRegistry registry;
    std::unique_ptr<RecordingDirectSound> recorder;
    std::unique_ptr<Orv_HostSoundManager> soundManager;
    std::unique_ptr<Orv_VelocityScale> velocityScale;
    std::vector<std::unique_ptr<Orv_Channel>> children;
    std::vector<std::unique_ptr<Orv_FolderGroup>> projectGroups;
    std::vector<Kel_DX8_SoundFile2*> channels;
};

} // namespace soundfile
