// `soundfile play` through a real sound server, recorded from the sink's
// monitor and set beside `render` of the same options. Runs under
// scripts/test-stages.d/60-live-sound.sh, which starts the private server
// (XDG_RUNTIME_DIR, PULSE_CLIENTCONFIG) this program expects; every figure
// measured is printed on a line starting "figure:".
#include "../app/program_runner.h"
#include "../app/wave_reading.h"
#include "monitor_recorder.h"
#include "sound_measures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::duration;
using Clock = std::chrono::steady_clock;

// Largest difference allowed between play and render, for the steady windows and for the quarters
// alike; 0.2 dB is about 2.3 % in amplitude.
constexpr double kLevelToleranceDb = 0.2;
constexpr double kLengthToleranceSeconds = 0.02;
constexpr double kPauseToleranceSeconds = 0.03;
constexpr double kSettleSeconds = 0.3; // for parec to be recording before the program starts

// Flushed at once, so a figure stays in order with the test output and is kept even if the program
// ends abruptly afterwards.
void Figure(const std::string& name, const std::string& text)
{
    std::printf("figure: %s: %s\n", name.c_str(), text.c_str());
    std::fflush(stdout);
}

// The format must hold exactly one conversion for a double. Text longer than 63 characters is cut
// to fit the buffer.
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void Sleep(double seconds)
{
    std::this_thread::sleep_for(duration<double>(seconds));
}

// Passes "start" or "stop" to the server script and waits for it to end. The exit code is handed
// back unchecked, so a caller that depends on the server's state has to test it.
ProgramResult Server(const std::string& action)
{
    return RunProgram("/bin/sh", {SOUND_SERVER_SCRIPT, action}, std::filesystem::temp_directory_path());
}

// Takes stereo only. Any other channel count leaves both sides empty, which ExpectPlayLikeRender
// then reports as no windows compared.
StereoSound FromWave(const WaveFile& wave)
{
    StereoSound sound;
    sound.rate = wave.sampleRate;
    if (wave.channels == 2) {
        sound.left = wave.samples[0];
        sound.right = wave.samples[1];
    }
    return sound;
}

// Drops the arrival times, so whoever needs the moment a frame was heard must keep the Recording
// as well.
StereoSound FromRecording(const Recording& recording)
{
    StereoSound sound;
    sound.rate = recording.rate;
    sound.left = recording.left;
    sound.right = recording.right;
    return sound;
}

// Inputs made once with sox, for every test.
class LiveSound : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<ScratchFolder>();
        // Some commands are one literal over several lines.
        // NOLINTBEGIN(bugprone-suspicious-missing-comma)
        const std::string lines[] = {
            // Three tones at three levels, mono at 44.1 kHz.
            "sox -n -r 44100 -c 1 -b 16 a.wav synth 0.4 sine 440 vol 0.5 && "
            "sox -n -r 44100 -c 1 -b 16 b.wav synth 0.4 sine 880 vol 0.2 && "
            "sox -n -r 44100 -c 1 -b 16 c.wav synth 0.4 sine 660 vol 0.7 && sox a.wav b.wav c.wav mono44.wav",
            // Two tones, a different one on each side, stereo at 48 kHz.
            "sox -n -r 48000 -c 2 -b 16 d.wav synth 0.5 sine 500 sine 750 vol 0.6 && "
            "sox -n -r 48000 -c 2 -b 16 e.wav synth 0.5 sine 300 sine 1200 vol 0.3 && sox d.wav e.wav stereo48.wav",
            "sox -n -r 48000 -c 1 -b 16 tone.wav synth 2 sine 1000 vol 0.5",
            // Two loud tones whose sum goes above full scale.
            "sox -n -r 48000 -c 1 -b 16 loud1.wav synth 1 sine 300 vol 0.8",
            "sox -n -r 48000 -c 1 -b 16 loud2.wav synth 1 sine 300 vol 0.7",
        };
        // NOLINTEND(bugprone-suspicious-missing-comma)
        for (const std::string& line : lines) {
            // Stops at the first command that fails and shows it with its error text, since the
            // tests need these files.
            const ProgramResult made = RunShell(line, folder->Path());
            ASSERT_EQ(made.exitCode, 0) << line << "\n" << made.err;
        }
    }
    static void TearDownTestSuite() { folder.reset(); }

    static std::string File(const std::string& name) { return folder->File(name); }

    struct LiveRun {
        ProgramResult result;
        Recording recording;
        // Taken just before the program is launched, so a delay measured from here includes the
        // start of the process.
        Clock::time_point started;
    };

    // `soundfile play ARGS`, recorded from `sink`'s monitor.
    static LiveRun PlayRecorded(std::vector<std::string> arguments, const std::string& sink = "out")
    {
        // The order matters: the recorder must be running before the program starts, and must
        // outlast it. The recording therefore begins and ends with silence, which FindSound
        // removes later.
        LiveRun run;
        MonitorRecorder recorder(sink);
        // An EXPECT, because gtest's ASSERT macros return without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(recorder.Started());
        Sleep(kSettleSeconds);
        arguments.insert(arguments.begin(), "play");
        run.started = Clock::now();
        run.result = RunSoundfile(arguments, folder->Path());
        // The end of the sound may still be on its way through the server when the program exits;
        // stopping the recorder right away could cut it off.
        Sleep(kSettleSeconds);
        run.recording = recorder.Stop();
        return run;
    }

    static StereoSound Render(std::vector<std::string> arguments, ProgramResult* result = nullptr)
    {
        // Each call writes the same file again. The wave is read before returning, so an earlier
        // result isn't touched by a later render.
        const std::string output = File("render.wav");
        arguments.insert(arguments.begin(), "render");
        arguments.insert(arguments.end(), {"-o", output});
        const ProgramResult rendered = RunSoundfile(arguments, folder->Path());
        EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
        if (result) {
            *result = rendered;
        }
        return FromWave(ReadWave(output));
    }

    // Plays and renders with the same options and sets them side by side:
    // levels, length, gaps and each quarter's left and right levels.
    static void ExpectPlayLikeRender(const std::string& name, const std::vector<std::string>& arguments)
    {
        ProgramResult rendered;
        const StereoSound render = Render(arguments, &rendered);
        const LiveRun run = PlayRecorded(arguments);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
        const StereoSound live = FromRecording(run.recording);
        // Each sound is measured from its own first loud frame to its last. This takes the
        // start-up delay and the recorder's lead out of the comparison, so the two can be laid
        // over each other.
        const SoundSpan liveSpan = FindSound(live);
        const SoundSpan renderSpan = FindSound(render);
        // Returns from this helper only; a caller that loops over cases goes on to its next one.
        ASSERT_FALSE(liveSpan.Empty()) << name << ": nothing was heard";

        int windows = 0;
        const double level = LargestLevelDifferenceDb(live, render, 0.05, &windows);
        const double length = static_cast<double>(liveSpan.Frames()) / live.rate;
        const double renderLength = static_cast<double>(renderSpan.Frames()) / render.rate;
        double quarters = 0;
        std::string quarterText;
        // The steady windows leave out places where the level moves, so fades and orbits are
        // compared here, by the mean power of each quarter. Every quarter is cut from the sound's
        // own span, so a small difference in length doesn't push them apart.
        for (int quarter = 0; quarter < 4; ++quarter) {
            for (int side = 0; side < 2; ++side) {
                const auto part = [&](const SoundSpan& span, int index) {
                    // Multiplying before dividing makes the fourth quarter end exactly at the
                    // span's end. For a span of 96000 frames beginning at 1000, quarter 1 runs
                    // from 25000 to 49000.
                    return span.begin + span.Frames() * static_cast<size_t>(index) / 4;
                };
                const double liveLevel = LevelDb(live, side, part(liveSpan, quarter), part(liveSpan, quarter + 1));
                const double renderLevel =
                    LevelDb(render, side, part(renderSpan, quarter), part(renderSpan, quarter + 1));
                // A side with only zero samples reads -180 dB, not minus infinity, so a side
                // silent in both sounds gives a difference of 0.
                quarters = std::max(quarters, std::fabs(liveLevel - renderLevel));
                quarterText += (side == 0 ? " L" : "/R") + Format("%.2f", liveLevel) + Format("(%.2f)", renderLevel);
            }
        }
        const std::vector<double> gaps = FindGaps(live);
        Figure(name, "steady levels within " + Format("%.3f", level) + " dB of render over " + std::to_string(windows) +
                         " windows; length " + Format("%.4f", length) + " s (render " + Format("%.4f", renderLength) +
                         " s); quarters within " + Format("%.3f", quarters) +
                         " dB, L/R dB live(render):" + quarterText + "; gaps " + std::to_string(gaps.size()));
        // With no window compared, the largest difference would stay 0 and the next check would
        // pass without having tested anything.
        EXPECT_GT(windows, 0) << name;
        EXPECT_LE(level, kLevelToleranceDb) << name;
        EXPECT_LE(quarters, kLevelToleranceDb) << name;
        EXPECT_NEAR(length, renderLength, kLengthToleranceSeconds) << name;
        EXPECT_TRUE(gaps.empty()) << name << ": first gap at " << (gaps.empty() ? 0.0 : gaps.front()) << " s";
    }

    // A looping play of `runSeconds` in a thread of its own, with the server
    // stopped under it once `heardSeconds` were heard; `whileGone` runs
    // then, before the play's end is awaited.
    struct StoppedUnderPlay {
        // Written by the player thread, so it may be read only after that thread was joined.
        ProgramResult played;
        Recording before;
        // Stays false when too little sound was heard in time or the script failed to stop the
        // server; the tests check it before they judge the rest.
        bool stopped = false;
    };
    static StoppedUnderPlay StopServerUnderPlay(double runSeconds, double heardSeconds,
                                                const std::function<void()>& whileGone)
    {
        StoppedUnderPlay run;
        // RunSoundfile returns only when the program ends, so it needs a thread of its own while
        // this one listens and stops the server. The two threads write different members of `run`.
        std::thread player([&] {
            run.played = RunSoundfile({"play", File("tone.wav"), "--loop", "--seconds", Format("%g", runSeconds)},
                                      folder->Path());
        });
        MonitorRecorder before("out");
        // A freshly idle null sink starts late: the loss comes once enough was heard.
        if (before.WaitForSound(heardSeconds, 10.0)) {
            run.stopped = Server("stop").exitCode == 0;
        }
        // Ends the recording before `whileGone` can start the server again, so `before` holds only
        // sound from the first server.
        run.before = before.Stop();
        // Skipped if the server wasn't stopped, so nothing that the callback sets can be relied on
        // until `stopped` was checked.
        if (run.stopped) {
            whileGone();
        }
        // Reached on both paths: a std::thread destroyed while still joinable ends the whole test
        // program.
        player.join();
        return run;
    }

    static std::unique_ptr<ScratchFolder> folder;
};

std::unique_ptr<ScratchFolder> LiveSound::folder;

TEST_F(LiveSound, PlaySoundsLikeRender)
{
    // The same arguments go to `render` and to `play`, so a case can use only options that both
    // commands take.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"mono 44.1 kHz", {File("mono44.wav")}},
        {"stereo 48 kHz", {File("stereo48.wav")}},
        {"pan 0", {File("mono44.wav"), "--pan", "0"}},
        {"pan 50", {File("stereo48.wav"), "--pan", "50"}},
        {"pan 100", {File("mono44.wav"), "--pan", "100"}},
        {"volume 30", {File("stereo48.wav"), "--volume", "30"}},
        {"speed 50", {File("mono44.wav"), "--speed", "50"}},
        {"3D orbit, HRTF off", {File("tone.wav"), "--orbit", "2:2", "--hrtf", "off"}},
        {"3D still ahead, HRTF on", {File("tone.wav"), "--mode3d", "3", "--orbit", "2:1000"}},
        {"3D orbit, HRTF on", {File("tone.wav"), "--mode3d", "3", "--orbit", "2:2"}},
        {"several inputs", {File("mono44.wav"), File("stereo48.wav"), File("tone.wav")}},
        {"volume curve from 0", {File("tone.wav"), "--volume-curve", "0:0,2:100"}},
        {"looping, --seconds 0.5", {File("tone.wav"), "--loop", "--seconds", "0.5"}},
    };
    // A failed case doesn't keep the later ones from running; its name in the messages tells which
    // it was.
    for (const auto& each : cases) {
        ExpectPlayLikeRender(each.name, each.arguments);
    }
}

TEST_F(LiveSound, LoudMixClipsAndWarnsAsRenderDoes)
{
    // Both tones have the same pitch and start together, so their peaks add up: 0.8 + 0.7 = 1.5,
    // half as much again as full scale.
    const std::vector<std::string> arguments = {File("loud1.wav"), File("loud2.wav")};
    ExpectPlayLikeRender("a mix above full scale", arguments);
    ProgramResult rendered;
    Render(arguments, &rendered);
    // Played once more because ExpectPlayLikeRender doesn't hand back the program's error text.
    const LiveRun run = PlayRecorded(arguments);
    // Cuts the warning from its first words to the end of its line, figures included, so the
    // comparison covers the amounts reported too. Without a warning the result is empty.
    const auto warning = [](const std::string& err) {
        const size_t at = err.find("the mix goes above full scale: ");
        return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
    };
    Figure("clipping", "render: '" + warning(rendered.err) + "'; play: '" + warning(run.result.err) + "'");
    // Checked first, since two missing warnings would also be equal.
    EXPECT_NE(warning(rendered.err), "") << rendered.err;
    EXPECT_EQ(warning(run.result.err), warning(rendered.err));
}

TEST_F(LiveSound, PauseAndResumeAtTheTimesAsked)
{
    // The tone has a constant level, so the pause is the one silence expected between its first
    // and last loud frame.
    const LiveRun run = PlayRecorded({File("tone.wav"), "--pause-at", "0.5", "--resume-at", "1.2"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::vector<std::pair<double, double>> silences = FindSilences(FromRecording(run.recording));
    // Must stop the test here, as the lines below read the first entry.
    ASSERT_EQ(silences.size(), 1u);
    Figure("pause and resume", "silence from " + Format("%.3f", silences[0].first) + " s to " +
                                   Format("%.3f", silences[0].second) +
                                   " s after the sound started (asked 0.5 and 1.2)");
    // Times count from the first sound heard, not from the program's start, so start-up delay
    // plays no part. They come in steps of 10 ms, which makes the tolerance three blocks.
    EXPECT_NEAR(silences[0].first, 0.5, kPauseToleranceSeconds);
    EXPECT_NEAR(silences[0].second, 1.2, kPauseToleranceSeconds);
}

// A null sink left idle wakes up to two seconds late for a new stream, sox's
// as much as ours; a sink kept busy by a silent stream shows the program's own delay.
TEST_F(LiveSound, StartupLatencyAsAFigure)
{
    // Gives seconds from launch to the first loud frame, both on the steady clock. A recording
    // without sound gives -1, which the check on the smallest value below turns into a failure.
    const auto firstSound = [](const Recording& recording, Clock::time_point started) {
        const SoundSpan span = FindSound(FromRecording(recording));
        return span.Empty() ? -1.0 : duration<double>(recording.TimeOfFrame(span.begin) - started).count();
    };
    // Takes its own copy to sort, and needs at least one value. For 0.12, 0.09 and 0.15 it gives
    // "120 ms (90 to 150)".
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return Format("%.0f ms", values[values.size() / 2] * 1000) + " (" + Format("%.0f", values.front() * 1000) +
               " to " + Format("%.0f", values.back() * 1000) + ")";
    };
    for (const bool busy : {false, true}) {
        // Lives for one round of the loop. The idle round comes first, so no silent stream of this
        // test has kept the sink awake before it.
        std::unique_ptr<SilentStream> keeper = busy ? std::make_unique<SilentStream>("out") : nullptr;
        std::vector<double> ours, sox;
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The program and sox take turns, so a slow change in the server's state touches both
            // rows of figures.
            const LiveRun run = PlayRecorded({File("tone.wav"), "--seconds", "0.5"});
            ours.push_back(firstSound(run.recording, run.started));
            MonitorRecorder recorder("out");
            Sleep(kSettleSeconds);
            const Clock::time_point started = Clock::now();
            // Serves only as a reference: its exit code isn't checked, and a run without sound
            // shows up as -1000 ms in the figure.
            RunProgram(SOX_PROGRAM, {"-q", File("tone.wav"), "-t", "pulseaudio", "out", "trim", "0", "0.5"},
                       folder->Path());
            Sleep(kSettleSeconds);
            sox.push_back(firstSound(recorder.Stop(), started));
        }
        Figure(std::string("start-up latency, sink ") + (busy ? "busy" : "idle"),
               "first sound after play starts: " + median(ours) +
                   ", median of 3 (range); sox through the same server: " + median(sox));
        EXPECT_GT(*std::min_element(ours.begin(), ours.end()), 0.0) << "no sound was heard";
    }
    // A channel holds its whole image and builds its buffer from it, so a
    // long file is read whole before it plays.
    ASSERT_EQ(RunShell("sox -n -r 48000 -c 2 -b 16 long.wav synth 600 sine 440 vol 0.3", folder->Path()).exitCode, 0);
    // Keeps the sink awake for all three attempts, so the figure shows the cost of the long file
    // and not the sink's own waking. That file is 600 s x 48000 frames x 4 bytes, about 110 MiB.
    const SilentStream keeper("out");
    std::vector<double> ours;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const LiveRun run = PlayRecorded({File("long.wav"), "--seconds", "0.5"});
        ours.push_back(firstSound(run.recording, run.started));
    }
    std::filesystem::remove(File("long.wav"));
    Figure("start-up latency, 10-minute file (110 MiB), sink busy", "first sound after play starts: " + median(ours));
}

TEST_F(LiveSound, OnlyTheChosenDeviceHearsTheSound)
{
    // Adds a second sink beside the server's own, so there is a device on which the sound must not
    // be heard.
    const ProgramResult loaded = RunShell(
        "pactl load-module module-null-sink sink_name=other rate=48000 sink_properties=device.description=Other",
        folder->Path());
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    const ProgramResult listed = RunSoundfile({"devices"}, folder->Path());
    // Prints the list only up to the word "resamplers", or all of it if the word is absent.
    Figure("devices", listed.out.substr(0, listed.out.find("resamplers")));
    EXPECT_NE(listed.out.find("  Null Output"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  Other"), std::string::npos) << listed.out;

    // Named as the sinks are: a part of "Null Output", "Other" in another case.
    for (const std::string chosen : {"out", "other"}) {
        // Both monitors are recorded during the same play, so silence on the other sink is
        // measured, not assumed.
        MonitorRecorder out("out");
        MonitorRecorder other("other");
        Sleep(kSettleSeconds);
        const ProgramResult played =
            RunSoundfile({"play", File("tone.wav"), "--seconds", "0.5", "--device", chosen}, folder->Path());
        Sleep(kSettleSeconds);
        const SoundSpan onOut = FindSound(FromRecording(out.Stop()));
        const SoundSpan onOther = FindSound(FromRecording(other.Stop()));
        EXPECT_EQ(played.exitCode, 0) << played.err;
        Figure("--device " + chosen, "heard on out " + Format("%.3f", onOut.Frames() / 48000.0) + " s, on other " +
                                         Format("%.3f", onOther.Frames() / 48000.0) + " s");
        // Together these two demand sound on the chosen sink and none on the other; sound on both
        // or on neither fails.
        EXPECT_EQ(onOut.Empty(), chosen != "out");
        EXPECT_EQ(onOther.Empty(), chosen != "other");
    }
    // Unloading and a restart give the tests that follow a server without the extra sink. Only the
    // start is asserted, because they can't run without it.
    RunShell("pactl unload-module module-null-sink; true", folder->Path());
    Server("stop");
    ASSERT_EQ(Server("start").exitCode, 0);
}

// The server goes away during a looping play and comes back: the program
// says so, tries again, and plays on.
TEST_F(LiveSound, DeviceLostAndBack)
{
    std::unique_ptr<MonitorRecorder> after;
    bool restarted = false;
    // The 8 s leave room for 1 s heard before the stop, 2 s without a server and more than 1 s
    // heard after its return.
    const StoppedUnderPlay run = StopServerUnderPlay(8, 1.0, [&] {
        Sleep(2.0);
        restarted = Server("start").exitCode == 0;
        // Made inside the callback, while the play still runs: once StopServerUnderPlay returns
        // the program has ended and there would be nothing left to record.
        after = std::make_unique<MonitorRecorder>("out");
    });
    ASSERT_TRUE(run.stopped);
    // These checks also guard `after`, which stays null if the callback never ran.
    ASSERT_TRUE(restarted);
    Sleep(kSettleSeconds);
    const StereoSound heardBefore = FromRecording(run.before);
    const StereoSound heardAfter = FromRecording(after->Stop());
    const double secondsBefore = FindSound(heardBefore).Frames() / 48000.0;
    const double secondsAfter = FindSound(heardAfter).Frames() / 48000.0;
    const std::string& err = run.played.err;
    Figure("device lost and back", "heard " + Format("%.2f", secondsBefore) + " s before the server stopped, " +
                                       Format("%.2f", secondsAfter) + " s after it came back; exit code " +
                                       std::to_string(run.played.exitCode) + "; messages:\n" + err +
                                       "before (10 ms blocks, # loud, . silent):\n" + DrawBlocks(heardBefore) +
                                       "\nafter:\n" + DrawBlocks(heardAfter));
    EXPECT_EQ(run.played.exitCode, 0);
    const size_t lost = err.find("lost the output device 'Null Output'");
    EXPECT_NE(lost, std::string::npos) << err;
    // Searching from one past the first report finds a second one, so repeated attempts to reopen
    // the device must not repeat the message.
    EXPECT_EQ(err.find("lost the output device", lost + 1), std::string::npos) << "said more than once";
    EXPECT_NE(err.find("the output device 'Null Output' is back"), std::string::npos) << err;
    EXPECT_GT(secondsBefore, 1.0);
    EXPECT_GT(secondsAfter, 1.0);
    // Looks only at the sound after the return; the break itself lies between the two recordings.
    EXPECT_TRUE(FindGaps(heardAfter).empty());
}

TEST_F(LiveSound, DeviceThatNeverComesBack)
{
    // Nothing is done while the server is gone, so the call returns only when the program has
    // given up by itself.
    const StoppedUnderPlay run = StopServerUnderPlay(4, 0.5, [] {});
    // Started again before any check can end the test, so that a failure here doesn't leave later
    // tests without a server.
    const bool restarted = Server("start").exitCode == 0;
    ASSERT_TRUE(run.stopped);
    ASSERT_TRUE(restarted);
    Figure("device never back", "exit code " + std::to_string(run.played.exitCode) + "; messages:\n" + run.played.err);
    // A loss that isn't made good must show in the exit code, where DeviceLostAndBack expects 0.
    EXPECT_EQ(run.played.exitCode, 1);
    EXPECT_NE(run.played.err.find("did not come back: the sound was lost for "), std::string::npos) << run.played.err;
}

} // namespace
