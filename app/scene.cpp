/*
 * Builds one channel from the module, feeds it settings and child channels, and tears everything
 * down in order. OpenModule has to succeed first, because both ways of creating a channel need the
 * open module or its registry entry. UseDevice follows, so that the shared channels are registered
 * before a channel looks for them. Both creation paths meet in Adopt, and LinkChildren and
 * SaveProjectTo then work on the adopted channel. The engine holds plain pointers into the scene,
 * which keeps ownership of what they point to.
 */
#include "app/scene.h"

#include "app/module_location.h"
#include "app/motion_channels.h"
#include "platform/host/orv_list.h"

#include <cstdlib>
#include <filesystem>
#include <limits>

namespace soundfile {
namespace {

constexpr int SoundMotionSlot = 0;
constexpr int VolumeSlot = 1;
constexpr int SpeedSlot = 2;
constexpr int LoopingRepeat = 1;
constexpr int SingleRepeat = 0;
const char* const ModuleOverrideVariable = "SOUNDFILE_MODULE";

// Copies the keys in the order given, without sorting or checking them. The caller must keep the
// result alive for as long as a channel links to it.
std::unique_ptr<Orv_KeyframedValue> KeyframedChild(const std::vector<CurveKey>& curve)
{
    std::vector<Orv_KeyframedValue::Key> keys;
    for (const CurveKey& key : curve)
        keys.push_back({key.time, key.value});
    return std::make_unique<Orv_KeyframedValue>(std::move(keys));
}

} // namespace

std::string FindModuleFile(std::string* searched)
{
    const std::string fileName = std::string(SOUNDFILE_MODULE_NAME) + ModuleFileSuffix();
    std::vector<std::string> candidates;
    // A variable that is set but empty counts as unset, and the search goes on. A non-empty one is
    // returned without a look at the disk, so a wrong path shows up later, when OpenModule fails
    // to open it.
    if (const char* overridden = std::getenv(ModuleOverrideVariable); overridden && *overridden) {
        // An explicit choice is taken as it stands, even when it is wrong.
        *searched = std::string(overridden) + " (from " + ModuleOverrideVariable + ")";
        return overridden;
    }
    const std::filesystem::path program = ProgramFilePath();
    if (!program.empty())
        candidates.push_back((program.parent_path() / fileName).string());
#ifdef SOUNDFILE_MODULE_BUILD_PATH
    candidates.push_back(SOUNDFILE_MODULE_BUILD_PATH);
#endif
    searched->clear();
    // The first regular file wins. With the error code overload a path that cannot be examined
    // counts as not found instead of throwing, and joins the comma-separated list that OpenModule
    // puts into its message.
    for (const std::string& candidate : candidates) {
        std::error_code code;
        if (std::filesystem::is_regular_file(candidate, code))
            return candidate;
        *searched += (searched->empty() ? "" : ", ") + candidate;
    }
    return {};
}

Scene::Scene(MessageSink messageSink) : sink(std::move(messageSink))
{
    engine.SetEcho(false);
    // Both outlets get this object's address as their context, so the scene must stay where it is
    // while the engine lives.
    engine.debugOutput.SetSink(&Scene::Deliver, this);
    engine.secondaryDebugOutput.SetSink(&Scene::Deliver, this);
}

// The channel goes before any member does: its destructor's code lies in the module, and it may
// still be linked to children and shared channels. Members then go in reverse order of
// declaration, so the module outlasts those objects.
Scene::~Scene()
{
    DestroyChannel();
}

// Static, so that it fits a plain function pointer; the context brings the scene back. A null
// message becomes an empty string, since std::string cannot be built from null.
void Scene::Deliver(void* context, const ShowDebugMessage&, const char* message)
{
    auto* scene = static_cast<Scene*>(context);
    if (scene->sink)
        scene->sink(message ? message : "");
}

void Scene::DestroyChannel()
{
    // Through the virtual destructor, whose code is the module's.
    delete static_cast<Orv_Channel*>(channel);
    // Cleared so that a further call deletes null, which does nothing, and Channel() does not hand
    // out a dead pointer.
    channel = nullptr;
}

bool Scene::OpenModule(std::string* error)
{
    std::string searched;
    const std::string path = FindModuleFile(&searched);
    if (path.empty()) {
        *error = "cannot find the module file " + std::string(SOUNDFILE_MODULE_NAME) + ModuleFileSuffix() +
                 " (looked at " + searched + "; set " + ModuleOverrideVariable + " to its path)";
        return false;
    }
    if (!module.Open(path.c_str())) {
        *error = module.Error();
        return false;
    }
    // Registered only once it is open; CreateFromProject passes this registry to the project
    // loader.
    registry.RegisterModule(module);
    return true;
}

void Scene::UseDevice(IDirectSound8* directSound, float velocityScaleValue)
{
    soundManager = std::make_unique<Orv_HostSoundManager>(directSound);
    engine.RegisterSharedChannel(SoundManagerGuid, soundManager.get());
    velocityScale = std::make_unique<Orv_VelocityScale>(velocityScaleValue);
    engine.RegisterSharedChannel(VelocityScaleGuid, velocityScale.get());
}

// Takes over a new channel, which DestroyChannel deletes later. The downcast is unchecked, so
// callers must pass a channel of the module's own type: one fresh from InitDLL, or one whose type
// GUID was compared.
bool Scene::Adopt(Orv_Channel* created, std::string* error)
{
    if (!created) {
        *error = "the module made no channel (out of memory?)";
        return false;
    }
    channel = static_cast<Kel_DX8_SoundFile2*>(created);
    channel->SetChannelTypeRecord(*module.GetType());
    // A channel the engine already lists skips these two initialization calls.
    if (!engine.IsEnlisted(channel)) {
        Orv_List dependencies;
        channel->OneTimeInitialize();
        channel->DoDependencyInit(&dependencies);
    }
    return true;
}

// An absent setting leaves the channel's own value alone, which matters for a project's stored
// values: loop given as false sets repeat to 0, while loop not given keeps what the project holds.
void Scene::ApplySettings(const ChannelSettings& settings)
{
    if (settings.loop)
        channel->SetRepeat(*settings.loop ? LoopingRepeat : SingleRepeat);
    if (settings.mode3D)
        channel->Set3D(*settings.mode3D);
    if (settings.minDist)
        channel->SetMinDist(*settings.minDist);
    if (settings.maxDist)
        channel->SetMaxDist(*settings.maxDist);
    if (settings.volume)
        channel->SetVolume(*settings.volume);
    if (settings.pan)
        channel->SetPan(*settings.pan);
    if (settings.speed)
        channel->SetSpeed(*settings.speed);
}

bool Scene::CreateFromWave(const std::vector<unsigned char>& image, const ChannelSettings& settings, std::string* error)
{
    // Checked before the module makes a channel, so a refused image leaves none behind. The upper
    // limit keeps the cast to int below from overflowing.
    if (image.empty() || image.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        *error = image.empty() ? "the file is empty" : "the file is too large for a sound";
        return false;
    }
    if (!Adopt(module.InitDLL(), error))
        return false;
    // Stored first, so the one Load that the image triggers applies them all.
    ApplySettings(settings);
    channel->SetSoundBuffer(static_cast<int>(image.size()), const_cast<unsigned char*>(image.data()));
    return true;
}

bool Scene::CreateFromProject(const std::string& path, const ChannelSettings& settings, std::string* error)
{
    LoadedProject project;
    if (!LoadProject(path.c_str(), registry, project, error))
        return false;
    std::vector<Orv_Channel*> loaded = project.TakeChannels();
    Orv_Channel* found = nullptr;
    // The swap leaves null in the list where the match stood, so the loop below deletes the other
    // channels and passes over the one kept. Later matches are deleted too.
    for (Orv_Channel*& candidate : loaded) {
        if (!found && candidate->GetChannelType().typeGuid == SoundFileTypeGuid)
            std::swap(found, candidate);
    }
    for (Orv_Channel* other : loaded)
        delete other;
    if (!found) {
        *error = "'" + path + "' holds no Sound File channel";
        return false;
    }
    // Moved into the scene because `project` ends with this function, while the channel stays.
    projectGroup = std::move(project.group);
    if (!Adopt(found, error))
        return false;
    ApplySettings(settings);
    return true;
}

bool Scene::SaveProjectTo(const std::string& path, std::string* error)
{
    return SaveProject(path.c_str(), {channel}, error);
}

void Scene::LinkChildren(const SceneOptions& options)
{
    if (options.orbit) {
        children.push_back(std::make_unique<ListenerOrbit>(options.orbit->radius, options.orbit->periodSeconds));
        channel->LinkChild(SoundMotionSlot, children.back().get());
        // The channel measures motion from the position it read last; reading
        // the start now keeps the first frame from seeing a leap from the
        // origin (a burst of Doppler). Nothing reaches the device before the
        // first frame's commit.
        engine.SetTime(0);
        channel->Update3DSettings(true);
    }
    // The channel gets a plain pointer to an object on the heap, so it stays valid when `children`
    // grows. An empty curve links nothing, and the slot stays as it was.
    if (!options.volumeCurve.empty()) {
        children.push_back(KeyframedChild(options.volumeCurve));
        channel->LinkChild(VolumeSlot, children.back().get());
    }
    if (!options.speedCurve.empty()) {
        children.push_back(KeyframedChild(options.speedCurve));
        channel->LinkChild(SpeedSlot, children.back().get());
    }
}

} // namespace soundfile
