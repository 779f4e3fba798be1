// save and info: the commands that build a channel without running it.
#include "app/command_support.h"
#include "app/commands.h"
#include "app/exit_codes.h"
#include "app/output_device.h"
#include "app/wave_inspection.h"

#include <iostream>
#include <sstream>

namespace soundfile {
namespace {

std::string DescribeSettings(const Kel_DX8_SoundFile2& channel)
{
    std::ostringstream text;
    text << "project channel \"" << const_cast<Kel_DX8_SoundFile2&>(channel).GetChannelName() << "\": loop "
         << channel.repeat << ", volume " << channel.volume << ", speed " << channel.speed << ", pan " << channel.pan
         << ", 3D mode " << channel.mode3D << ", minimum distance " << channel.minDist << ", maximum distance "
         << channel.maxDist << " x minimum\n";
    text << "sound image held in the project: " << channel.soundDataSize << " bytes\n";
    return text.str();
}

} // namespace

int RunSave(const Invocation& invocation)
{
    const auto input = ReadInput(invocation);
    if (!input)
        return ExitNoSound;
    TerminalDisplay display(stderr, false);
    // The channel judges its image by building the sound; no output is needed for that.
    const std::unique_ptr<OfflineDevice> device = OpenOfflineOrReport(invocation);
    if (!device)
        return ExitNoSound;
    Scene scene([&](const std::string& message) { display.Message(message); });
    int exitCode = ExitNoSound;
    if (!BuildScene(scene, device->DirectSound(), invocation, *input, &exitCode))
        return exitCode;
    std::string error;
    if (!scene.SaveProjectTo(invocation.output, &error)) {
        ReportFileError(invocation, invocation.output, error);
        return ExitNoSound;
    }
    return ExitSuccess;
}

int RunInfo(const Invocation& invocation)
{
    const auto input = ReadInput(invocation);
    if (!input)
        return ExitNoSound;
    std::cout << input->path << ": " << input->bytes.size() << " bytes\n";
    std::vector<unsigned char> image = input->bytes;
    int mode3D = invocation.channel.mode3D.value_or(0);
    if (input->kind == InputKind::Project) {
        // No device: the channel's complaint about the missing sound manager is not news here.
        Scene scene(nullptr);
        std::string error;
        if (!scene.OpenModule(&error) || !scene.CreateFromProject(input->path, {}, &error)) {
            ReportFileError(invocation, input->path, error);
            return ExitNoSound;
        }
        const Kel_DX8_SoundFile2& channel = *scene.Channel();
        std::cout << DescribeSettings(channel);
        image.assign(channel.soundData, channel.soundData + channel.soundDataSize);
        mode3D = invocation.channel.mode3D.value_or(channel.mode3D);
    }
    const WaveInspection inspection = InspectWave(image);
    const BuildOutlook outlook = PredictLoad(inspection, mode3D);
    std::cout << DescribeWave(inspection, outlook, mode3D);
    return outlook.buildsSound ? ExitSuccess : ExitNoSound;
}

} // namespace soundfile
