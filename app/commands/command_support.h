// What the commands share: reading the inputs, reporting errors, and setting
// up a scene with a channel built from each input.
#pragma once

#include "app/cli/run_options.h"
#include "app/devices/recording_direct_sound.h"
#include "app/display/terminal_display.h"
#include "app/run/frame_driver.h"
#include "app/scene/input_file.h"
#include "app/scene/scene.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace soundfile {

struct InputImage {
    std::string path; // as given; "-" for standard input, "demo" for the demo's own sound
    InputKind kind = InputKind::Other;
    std::vector<unsigned char> bytes;
    bool isRegularFile = false; // a named regular file, which the channel can read again itself
    // Of a file decoded into a WAVE image: what it was ("FLAC, 16-bit PCM").
    std::string decodedFrom;
    // Of a file that is neither a WAVE image nor any sound file libsndfile
    // reads: libsndfile's reason.
    std::string undecodable;
};

const char* CommandName(Command command);
// "soundfile COMMAND: message" on standard error.
void ReportError(const Invocation& invocation, const std::string& message);
// The same for a problem with a file: "NAME: message", unless the message
// names the file already. NAME is FileName's.
void ReportFileError(const Invocation& invocation, const std::string& path, const std::string& message,
                     bool isOutput = false);
// A note for a person (what was written where); -q keeps it back.
void ReportNote(const Invocation& invocation, const std::string& message);
// How a file is named in messages: 'path', or standard input or output for "-".
std::string FileName(const std::string& path, bool isOutput = false);
inline std::string InputName(const std::string& path)
{
    return FileName(path, false);
}

// The status line's display: drawn on a terminal, or with -S; never with -q.
TerminalDisplay MakeDisplay(const Invocation& invocation);

// Every input, read whole; nothing after reporting why one could not be read.
// A sound file that is not a WAVE image the channel takes is decoded into
// one, with a note saying so; a WAVE image that ends early is warned of.
std::optional<std::vector<InputImage>> ReadInputs(const Invocation& invocation);

// The device options with --hrtf auto settled: HRTF on when a channel will
// ask for an HRTF algorithm (3D modes 2 and 3), off otherwise.
DeviceOptions SettleHrtf(const Invocation& invocation, const std::vector<InputImage>& inputs);

class OfflineDevice;
// The offline device of these options; null after reporting why it did not open.
std::unique_ptr<OfflineDevice> OpenOfflineOrReport(const Invocation& invocation, const DeviceOptions& options);

// Adds the input's channels to the scene: a WAVE image's one, or a
// project's Sound File channels (a project on standard input is read
// through a temporary file). The input's bytes are let go after.
bool AddInput(Scene& scene, InputImage& input, const ChannelSettings& settings, std::string* error);

// Names a WAVE input's channel after the file it came from ("bell.flac"), so
// that a saved project tells its channels apart.
void NameAfterInput(Kel_DX8_SoundFile2& channel, const InputImage& input);

// Opens the module, makes the shared channels over `directSound` and builds
// a channel from each input with the options, then links their children.
// Channel messages reach the display word for word; after a channel that
// built no sound comes one line with the reason the device gave. False
// after reporting why; *exitCode says what to answer.
// Each input's bytes are let go once its channel holds its own copy.
bool BuildScene(Scene& scene, IDirectSound8* directSound, const Invocation& invocation, std::vector<InputImage>& inputs,
                TerminalDisplay& display, int* exitCode);

// Why a channel holds no sound, in one line: what the device refused, or
// what its image lacks. Empty when nothing is known.
std::string NoSoundReason(Scene& scene, Kel_DX8_SoundFile2& channel);

// Tells the display, once per channel, of a speed curve the buffer cannot follow.
FrameDriver::SpeedWarning SpeedCurveWarning(const Invocation& invocation, TerminalDisplay& display);

// Run length: --seconds, or what the sounds ask for.
double RunSeconds(const Scene& scene, const Invocation& invocation);

// Renders the built scene into `outputPath` through `device`; answers the exit code.
int RenderScene(Scene& scene, OfflineDevice& device, const Invocation& invocation, const std::string& outputPath,
                TerminalDisplay& display);

// Warns, when samples of the mix went above full scale, how many were
// clipped (or `kept`, in a float file). Both play and render mix without a
// limiter, so what one clips the other clips too.
void WarnOfClipping(const Invocation& invocation, TerminalDisplay& display, uint64_t clipped, bool kept = false);

} // namespace soundfile
