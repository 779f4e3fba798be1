// The host around one Sound File channel: the engine, the sound manager over
// a device, the velocity scale source, the module and the child channels.
#pragma once

#include "app/run_options.h"
#include "channel/sound_file_channel.h"
#include "platform/host/engine.h"
#include "platform/host/host_channels.h"
#include "platform/host/host_sound_manager.h"
#include "platform/host/module_loader.h"
#include "platform/host/project_file.h"

#include <functional>
#include <memory>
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
    ~Scene(); // the channel first, then its children, the shared channels and the module
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    bool OpenModule(std::string* error);
    // The shared channels the Sound File channel looks up when it is made;
    // the device is borrowed and must outlive the scene.
    void UseDevice(IDirectSound8* directSound, float velocityScale);

    // A channel from the module, given the image and the settings; Load runs.
    bool CreateFromWave(const std::vector<unsigned char>& image, const ChannelSettings& settings, std::string* error);
    // The first Sound File channel of a project file, then the settings given.
    bool CreateFromProject(const std::string& path, const ChannelSettings& settings, std::string* error);
    bool SaveProjectTo(const std::string& path, std::string* error);

    // Volume, Speed and Sound Motion children as the options ask.
    void LinkChildren(const SceneOptions& options);

    Kel_DX8_SoundFile2* Channel() const { return channel; }
    bool HasSound() const { return channel && channel->sound; }
    Orv_Engine& Engine() { return engine; }
    // One host frame at `seconds`: DoEvent(0, time) for each enlisted channel,
    // then the sound manager's commit of the listener's deferred settings.
    void RunFrame(double seconds) { engine.RunFrame(seconds); }

private:
    static void Deliver(void* context, const ShowDebugMessage& outlet, const char* message);
    bool Adopt(Orv_Channel* created, std::string* error);
    void ApplySettings(const ChannelSettings& settings);
    void DestroyChannel();

    MessageSink sink;
    Orv_Engine engine;
    CurrentEngineScope scope{engine};
    ModuleLibrary module;
    ChannelTypeRegistry registry;
    std::unique_ptr<Orv_HostSoundManager> soundManager;
    std::unique_ptr<Orv_VelocityScale> velocityScale;
    std::vector<std::unique_ptr<Orv_Channel>> children;
    std::unique_ptr<Orv_FolderGroup> projectGroup;
    Kel_DX8_SoundFile2* channel = nullptr;
};

} // namespace soundfile
