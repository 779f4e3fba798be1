/*
 * Owns a run's channels with the engine, module, shared channels and children they work with.
 * OpenModule comes first, because new channels and the type registry come from the module;
 * UseDevice then registers the shared channels before a Sound File channel is made. WAVE images
 * and projects both end in Adopt, which takes ownership of a channel, and in ApplySettings.
 * Messages arrive at Deliver, where the fields diverted and divertedMessages decide between the
 * sink, a list and silence. LinkChildren reaches just the channels present when it runs, so it
 * belongs after the adding.
 */
#include "app/scene/scene.h"

#include "app/scene/input_file.h"
#include "app/scene/module_location.h"
#include "app/scene/motion_channels.h"
#include "channel/child_slots.h"
#include "platform/host/channels/orv_list.h"

#include <cstdlib>
#include <filesystem>
#include <limits>

namespace soundfile {
namespace {

constexpr int kLoopingRepeat = 1;
constexpr int kSingleRepeat = 0;
const char* const kModuleOverrideVariable = "SOUNDFILE_MODULE";

// Copies the keys in the order given; the child then owns its copy, so the options need not
// outlive it.
std::unique_ptr<Orv_KeyframedValue> KeyframedChild(const std::vector<CurveKey>& curve)
{
    std::vector<Orv_KeyframedValue::Key> keys;
    keys.reserve(curve.size());
    for (const CurveKey& key : curve) {
        keys.push_back({key.time, key.value});
    }
    return std::make_unique<Orv_KeyframedValue>(std::move(keys));
}

} // namespace

// Answers the first candidate that is a regular file, or an empty string. For a program at
// /opt/a/bin/soundfile the first candidate is the module's file name in /opt/a/bin, and the
// install folder under /opt/a follows when it is compiled in. On success *searched holds just the
// places that were passed over.
std::string FindModuleFile(std::string* searched)
{
    const std::string fileName = std::string(SOUNDFILE_MODULE_NAME) + ModuleFileSuffix();
    std::vector<std::string> candidates;
    // A variable that is set but empty counts as not set, and the search goes on.
    if (const char* overridden = std::getenv(kModuleOverrideVariable); overridden && *overridden) {
        // An explicit choice is taken as it stands, even when it is wrong.
        *searched = std::string(overridden) + " (from " + kModuleOverrideVariable + ")";
        return overridden;
    }
    const std::filesystem::path program = ProgramFilePath();
    if (!program.empty()) {
        candidates.push_back((program.parent_path() / fileName).string());
#ifdef SOUNDFILE_LIBRARY_FOLDER
        // Where cmake --install puts it: PREFIX/bin/soundfile, PREFIX/lib/MODULE.
        candidates.push_back((program.parent_path().parent_path() / SOUNDFILE_LIBRARY_FOLDER / fileName).string());
#endif
    }
#ifdef SOUNDFILE_MODULE_BUILD_PATH
    candidates.push_back(SOUNDFILE_MODULE_BUILD_PATH);
#endif
    searched->clear();
    for (const std::string& candidate : candidates) {
        std::error_code code;
        // With the error code overload, a place that cannot be examined counts as a miss instead
        // of throwing.
        if (std::filesystem::is_regular_file(candidate, code)) {
            return candidate;
        }
        *searched += (searched->empty() ? "" : ", ") + candidate;
    }
    return {};
}

// The engine's outlets keep a plain pointer to this scene as their context, so the scene must stay
// at its address; the header deletes copying, which rules out moving too.
Scene::Scene(MessageSink messageSink) : sink(std::move(messageSink))
{
    engine.SetEcho(false);
    engine.debugOutput.SetSink(&Scene::Deliver, this);
    engine.secondaryDebugOutput.SetSink(&Scene::Deliver, this);
}

// The channels are raw pointers, so the vector would not free them itself. They go in the body
// because the members are destroyed after it: the module, engine, children and project groups
// still exist while each channel's destructor runs.
Scene::~Scene()
{
    // Through the virtual destructor, whose code is the module's; last first.
    while (!channels.empty()) {
        delete static_cast<Orv_Channel*>(channels.back());
        channels.pop_back();
    }
}

// A static function, so the scene comes in through the context pointer. A null message is passed
// on as an empty text. While diverted is set the sink gets nothing, and with no list to fill the
// message is dropped.
void Scene::Deliver(void* context, const ShowDebugMessage&, const char* message)
{
    auto* scene = static_cast<Scene*>(context);
    const std::string text = message ? message : "";
    if (scene->diverted) {
        if (scene->divertedMessages) {
            scene->divertedMessages->push_back(text);
        }
        return;
    }
    if (scene->sink) {
        scene->sink(text);
    }
}

bool Scene::OpenModule(std::string* error)
{
    std::string searched;
    const std::string path = FindModuleFile(&searched);
    if (path.empty()) {
        *error = "cannot find the module file " + std::string(SOUNDFILE_MODULE_NAME) + ModuleFileSuffix() +
                 " (looked at " + searched + "; set " + kModuleOverrideVariable + " to its path)";
        return false;
    }
    if (!module.Open(path.c_str())) {
        *error = module.Error();
        return false;
    }
    // Registered only once the module is open; LoadProject is handed this registry when it reads a
    // project's channels.
    registry.RegisterModule(module);
    return true;
}

// The sound manager is built over the recorder and not over the device itself, which is how
// Rebuild can later ask for the last buffer request.
void Scene::UseDevice(IDirectSound8* directSound, float velocityScaleValue)
{
    recorder = std::make_unique<RecordingDirectSound>(directSound);
    soundManager = std::make_unique<Orv_HostSoundManager>(recorder.get());
    engine.RegisterSharedChannel(SoundManagerGuid, soundManager.get());
    velocityScale = std::make_unique<Orv_VelocityScale>(velocityScaleValue);
    engine.RegisterSharedChannel(VelocityScaleGuid, velocityScale.get());
}

// Takes ownership of the channel and prepares it for use. The only failure is a null pointer, in
// which case the list of channels is unchanged.
bool Scene::Adopt(Orv_Channel* created, std::string* error)
{
    if (!created) {
        *error = "the module made no channel (out of memory?)";
        return false;
    }
    // The cast is unchecked: callers pass either what InitDLL made or a project channel whose type
    // GUID was compared first.
    auto* channel = static_cast<Kel_DX8_SoundFile2*>(created);
    channels.push_back(channel);
    channel->SetChannelTypeRecord(*module.GetType());
    // The first-time calls are for a channel the engine does not list yet; one that is already
    // enlisted skips them. The dependency list serves this call alone and is dropped after it.
    if (!engine.IsEnlisted(channel)) {
        Orv_List dependencies;
        channel->OneTimeInitialize();
        channel->DoDependencyInit(&dependencies);
    }
    return true;
}

// Each setting is optional, and one that was not given leaves the channel's value alone, so a
// project's channel keeps what was saved with it.
void Scene::ApplySettings(Kel_DX8_SoundFile2& channel, const ChannelSettings& settings)
{
    // Tests whether the option was given, not its value: a loop setting of false still calls
    // SetRepeat, with 0.
    if (settings.loop) {
        channel.SetRepeat(*settings.loop ? kLoopingRepeat : kSingleRepeat);
    }
    if (settings.mode3D) {
        channel.Set3D(*settings.mode3D);
    }
    if (settings.minDist) {
        channel.SetMinDist(*settings.minDist);
    }
    if (settings.maxDist) {
        channel.SetMaxDist(*settings.maxDist);
    }
    if (settings.volume) {
        channel.SetVolume(*settings.volume);
    }
    if (settings.pan) {
        channel.SetPan(*settings.pan);
    }
    if (settings.speed) {
        channel.SetSpeed(*settings.speed);
    }
}

// True means that the channel was made and given the image, not that a sound came of it;
// BuildScene looks at the channel's sound for that.
bool Scene::AddFromWave(const std::vector<unsigned char>& image, const ChannelSettings& settings, std::string* error)
{
    // SetSoundBuffer takes the size as an int, so 2147483647 bytes is the most that passes; one
    // more would not fit.
    if (image.empty() || image.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        *error = image.empty() ? "the file is empty" : "the file is too large for a sound";
        return false;
    }
    if (!Adopt(module.InitDLL(), error)) {
        return false;
    }
    Kel_DX8_SoundFile2& channel = *channels.back();
    // Stored first, so the one Load that the image triggers applies them all.
    ApplySettings(channel, settings);
    channel.SetSoundBuffer(static_cast<int>(image.size()), const_cast<unsigned char*>(image.data()));
    return true;
}

bool Scene::AddFromWaveFile(const std::string& path, std::vector<unsigned char>& image, const ChannelSettings& settings,
                            std::string* error)
{
    std::string name = path;
    // The channel holds names of fewer than 260 characters.
    constexpr size_t kLongestChannelName = 259;
    // A path of 259 characters is still read by the channel and one of 260 is not. An empty image
    // goes the same way, to get AddFromWave's error.
    if (image.empty() || name.size() > kLongestChannelName) {
        return AddFromWave(image, settings, error);
    }
    // Noted before the swap, which leaves image empty.
    const size_t expectedSize = image.size();
    // Swapping with a temporary gives the memory back at once, where clear() would keep the
    // capacity.
    std::vector<unsigned char>().swap(image);
    if (!Adopt(module.InitDLL(), error)) {
        return false;
    }
    Kel_DX8_SoundFile2& channel = *channels.back();
    ApplySettings(channel, settings);
    std::vector<std::string> readMessages;
    // What the channel says while reading is collected and discarded, since a failed read is tried
    // again below.
    diverted = true;
    divertedMessages = &readMessages;
    channel.SetFileName(name.data());
    // The length must match as well: if 1000 bytes were read before and the channel now finds 900,
    // this counts as a failed read.
    const bool read = channel.LoadBufferWithFilename() && channel.soundDataSize == expectedSize;
    char noName[] = "";
    channel.SetFileName(noName);
    // Ended before Load, so that messages about building the sound reach the sink. The pointer
    // must be cleared too, because readMessages is gone when this method returns.
    diverted = false;
    divertedMessages = nullptr;
    if (read) {
        channel.Load();
        return true;
    }
    // The file changed or went since it was read: read it again, as before.
    auto bytes = ReadWholeFile(path, error);
    if (!bytes) {
        return false;
    }
    if (bytes->empty() || bytes->size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        *error = bytes->empty() ? "the file is empty" : "the file is too large for a sound";
        return false;
    }
    channel.SetSoundBuffer(static_cast<int>(bytes->size()), bytes->data());
    return true;
}

bool Scene::AddFromProject(const std::string& path, const ChannelSettings& settings, std::string* error)
{
    LoadedProject project;
    if (!LoadProject(path.c_str(), registry, project, error)) {
        return false;
    }
    std::vector<Orv_Channel*> loaded = project.TakeChannels();
    std::vector<Orv_Channel*> found;
    // Sound File channels move to found and leave null behind. From a sound A, another type B and
    // a sound C, found becomes A, C and loaded becomes null, B, null.
    for (Orv_Channel*& candidate : loaded) {
        if (candidate->GetChannelType().typeGuid == SoundFileTypeGuid) {
            found.push_back(std::exchange(candidate, nullptr));
        }
    }
    // Deletes the channels of other types, last first; deleting the nulls does nothing.
    for (auto other = loaded.rbegin(); other != loaded.rend(); ++other) {
        delete *other;
    }
    if (found.empty()) {
        *error = "'" + path + "' holds no Sound File channel";
        return false;
    }
    // The group is kept as long as the scene, and so outlives the channels that came with it.
    projectGroups.push_back(std::move(project.group));
    for (Orv_Channel* channel : found) {
        // The result can be ignored: Adopt fails on null alone, and each of these was dereferenced
        // above.
        Adopt(channel, error);
        ApplySettings(*channels.back(), settings);
    }
    return true;
}

bool Scene::SaveProjectTo(const std::string& path, std::string* error)
{
    // A vector of derived pointers does not convert to one of base pointers, so a new one is
    // built, in the same order.
    return SaveProject(path.c_str(), std::vector<Orv_Channel*>(channels.begin(), channels.end()), error);
}

std::optional<BufferRequest> Scene::Rebuild(Kel_DX8_SoundFile2& channel, std::vector<std::string>* messages)
{
    // Without UseDevice there is no recorder, and the channel is not loaded at all.
    if (!recorder) {
        return std::nullopt;
    }
    diverted = true;
    divertedMessages = messages;
    // Forgetting first means that the request answered below can only come from this Load, not
    // from an earlier one.
    recorder->Forget();
    channel.Load();
    diverted = false;
    divertedMessages = nullptr;
    return recorder->LastRequest();
}

void Scene::LinkChildren(const SceneOptions& options)
{
    // Each channel gets children of its own, while the scene owns them. The links are plain
    // pointers to the objects, so they stay valid when the vector of unique pointers grows.
    for (Kel_DX8_SoundFile2* channel : channels) {
        if (options.orbit) {
            children.push_back(std::make_unique<ListenerOrbit>(options.orbit->radius, options.orbit->periodSeconds));
            channel->LinkChild(kMotionSlot, children.back().get());
            // The channel measures motion from the position it read last;
            // reading the start now keeps the first frame from seeing a leap
            // from the origin (a burst of Doppler). Nothing reaches the
            // device before the first frame's commit.
            engine.SetTime(0);
            channel->Update3DSettings(true);
        }
        if (!options.volumeCurve.empty()) {
            children.push_back(KeyframedChild(options.volumeCurve));
            channel->LinkChild(kVolumeSlot, children.back().get());
        }
        if (!options.speedCurve.empty()) {
            children.push_back(KeyframedChild(options.speedCurve));
            channel->LinkChild(kSpeedSlot, children.back().get());
        }
    }
}

} // namespace soundfile
