// The run's inputs: each read whole (a sound file the channel does not take
// decoded into a WAVE image), and added to a scene as its channels.
#pragma once

#include "app/cli/run_options.h"
#include "app/scene/input_file.h"
#include "app/scene/scene.h"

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

// Every input, read whole; nothing after reporting why one could not be read.
// A sound file that is not a WAVE image the channel takes is decoded into
// one, with a note saying so; a WAVE image that ends early is warned of.
std::optional<std::vector<InputImage>> ReadInputs(const Invocation& invocation);

// The device options with --hrtf auto settled: HRTF on when a channel will
// ask for an HRTF algorithm (3D modes 2 and 3), off otherwise.
DeviceOptions SettleHrtf(const Invocation& invocation, const std::vector<InputImage>& inputs);

// Adds the input's channels to the scene: a WAVE image's one, or a
// project's Sound File channels (a project on standard input is read
// through a temporary file). The input's bytes are let go after.
bool AddInput(Scene& scene, InputImage& input, const ChannelSettings& settings, std::string* error);

// Names a WAVE input's channel after the file it came from ("bell.flac"), so
// that a saved project tells its channels apart.
void NameAfterInput(Kel_DX8_SoundFile2& channel, const InputImage& input);

} // namespace soundfile
