/*
 * Renders a scene into a sound file without waiting for a clock. RenderScene checks the length
 * against the format, opens the writer and hands it to RunOffline, which for each frame runs the
 * host, renders the samples due, mixes them down if needed, counts clipping and writes them.
 * RenderScene then finishes the file, or abandons it when the loop failed, and turns the outcome
 * into an exit code.
 */
#include "app/run/offline_run.h"

#include "app/cli/exit_codes.h"
#include "app/cli/interrupt.h"
#include "app/cli/reporting.h"
#include "app/cli/value_parsing.h"
#include "app/run/run_length.h"
#include "app/run/run_messages.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace soundfile {
namespace {

constexpr double kProgressIntervalSeconds = 0.1;

} // namespace

bool RunOffline(FrameDriver& driver, OfflineDevice& device, SoundFileWriter& writer, TerminalDisplay& display,
                ClipCounter& clips, std::string* error)
{
    using Clock = std::chrono::steady_clock;
    const int64_t rate = device.SampleRate();
    const int64_t fps = driver.FramesPerSecond();
    const int64_t totalSamples = RunSamples(driver.Seconds(), rate);
    std::vector<float> samples;
    const auto start = Clock::now();
    double nextProgress = 0;
    int64_t rendered = 0;
    // The sample count ends the loop, not the frame count; a run of zero samples runs no frame at
    // all.
    for (int64_t frame = 0; rendered < totalSamples; ++frame) {
        // Looked at between frames, so a frame already begun is still written whole.
        if (InterruptWatch::Requested()) {
            driver.Stop();
            display.Finish();
            *error = std::string("stopped by ") + InterruptWatch::SignalName();
            return false;
        }
        driver.RunFrame(frame);
        const int64_t frameEnd = FrameEndSample(frame, rate, fps, totalSamples);
        const auto count = static_cast<size_t>(frameEnd - rendered);
        // Sized for the device's channels, not the writer's, because the downmix happens
        // afterwards in this same buffer. The count can be 0 when there are more frames than
        // samples a second.
        samples.resize(count * static_cast<size_t>(device.Channels()));
        if (count > 0 && !device.Render(samples.data(), count)) {
            *error = "the offline device failed to render";
            return false;
        }
        // The writer must already be open here: the WAVE writer knows its channel count only from
        // Open. After the downmix only the first `count` samples are valid, which is why the steps
        // below count by the writer's channels.
        if (writer.Channels() == 1 && device.Channels() == 2) {
            DownmixStereoToMono(samples.data(), count);
        }
        // What the file gets: a mono file clips where the mean of the two does.
        clips.Count(samples.data(), count * static_cast<size_t>(writer.Channels()));
        if (!writer.Write(samples.data(), count, error)) {
            return false;
        }
        rendered = frameEnd;
        const double renderedSeconds = static_cast<double>(rendered) / static_cast<double>(rate);
        if (!display.Live()) {
            continue;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // Redrawn at most about every 0.1 s of real time, except that the last frame is always
        // shown so the display ends on the full length. The last figure is the speed against real
        // time: 30 s rendered in 2 s gives 15.
        if (elapsed >= nextProgress || rendered == totalSamples) {
            display.Show(
                FormatRenderProgress(renderedSeconds, driver.Seconds(), elapsed > 0 ? renderedSeconds / elapsed : 0.0));
            nextProgress = elapsed + kProgressIntervalSeconds;
        }
    }
    driver.Stop();
    display.Finish();
    return true;
}

int RenderScene(Scene& scene, OfflineDevice& device, const Invocation& invocation, const std::string& outputPath,
                TerminalDisplay& display)
{
    const double seconds = RunSeconds(scene, invocation);
    const OutputFormat& format = invocation.outputFormat;
    const auto maxFrames = static_cast<double>(MaxOutputFrames(format));
    // Refused before the writer opens, so an overlong run leaves the output path untouched. For
    // 16-bit stereo WAVE at 44100 Hz, 1073741814 frames are a little over 24347 s, and the message
    // rounds down to a length that fits.
    if (seconds * device.SampleRate() > maxFrames) {
        const double maxSeconds = std::floor(maxFrames / device.SampleRate());
        ReportError(invocation, FileName(outputPath, true) + ": " + Number(seconds) + " s is too long for a " +
                                    TypeName(format.type) + " file of " + std::to_string(device.SampleRate()) + " Hz " +
                                    DescribeOutputFormat(format) + ": it holds at most " + Number(maxSeconds) + " s");
        return kExitUsageError;
    }
    const std::unique_ptr<SoundFileWriter> writer = MakeSoundFileWriter(format.type);
    std::string error;
    if (!writer->Open(outputPath, format, device.SampleRate(), &error)) {
        ReportError(invocation, error);
        return kExitNoSound;
    }
    FrameDriver driver(scene, invocation.scene, seconds, SpeedCurveWarning(invocation, display));
    ClipCounter clips;
    if (!RunOffline(driver, device, *writer, display, clips, &error)) {
        // An interrupt gets a note on what is left: a stream has already passed on its bytes,
        // while a regular file is dropped by the Abandon below.
        if (InterruptWatch::Requested()) {
            error += writer->Streams() ? "; the output is incomplete" : "; nothing was written";
        }
        writer->Abandon();
        ReportFileError(invocation, outputPath, error, true);
        return kExitNoSound;
    }
    // Success needs this step too: it writes out what is still buffered and makes the file final,
    // so a full disk may only show up here.
    if (!writer->Finish(&error)) {
        ReportFileError(invocation, outputPath, error, true);
        return kExitNoSound;
    }
    // Reached only with a finished file, so a failed run reports its error without a clipping
    // warning.
    WarnOfClipping(invocation, display, clips.Clipped(), format.isFloat);
    return kExitSuccess;
}

} // namespace soundfile
