/*
 * Runs parec and pacat as child processes, one to capture a sink's monitor and one to keep a sink
 * awake. Captured bytes come through a pipe to a reader thread, which splits them into left and
 * right samples and notes when each piece came. A mutex guards the samples and the loud-frame
 * count, which the waiting thread polls. Stopping ends the child first, since the reader finishes
 * only when the pipe closes.
 */
#include "monitor_recorder.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

SteadyTime Recording::TimeOfFrame(size_t frame) const
{
    // Finds the first piece whose running total exceeds the frame and counts back from its
    // arrival. With totals 480 and 960, frame 700 lies 260 frames, about 5.4 ms, before the second
    // arrival.
    const auto piece =
        std::find_if(arrivals.begin(), arrivals.end(), [frame](const auto& arrival) { return arrival.first > frame; });
    if (piece == arrivals.end()) {
        return arrivals.empty() ? SteadyTime{} : arrivals.back().second;
    }
    const double early = static_cast<double>(piece->first - frame) / rate;
    return piece->second -
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(early));
}

MonitorRecorder::MonitorRecorder(const std::string& sink)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return;
    }
    const std::string device = "--device=" + sink + ".monitor";
    child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execlp("parec", "parec", device.c_str(), "--format=float32le", "--rate=48000", "--channels=2",
               "--latency-msec=5", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must give up its write end, or the reader would never see the end of the stream
    // and Stop would wait forever.
    close(pipeEnds[1]);
    if (child < 0) {
        close(pipeEnds[0]);
        return;
    }
    reader = std::thread([this, fd = pipeEnds[0]] { Read(fd); });
}

void MonitorRecorder::Read(int fd)
{
    std::vector<char> piece(4096);
    // A read can end in the middle of an 8-byte frame: of 4100 bytes, 512 frames are taken and 4
    // bytes wait here for the next read.
    std::vector<char> partial;
    for (;;) {
        const ssize_t got = read(fd, piece.data(), piece.size());
        if (got <= 0) {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        partial.insert(partial.end(), piece.begin(), piece.begin() + got);
        const size_t frames = partial.size() / (2 * sizeof(float));
        std::lock_guard<std::mutex> guard(mutex);
        for (size_t frame = 0; frame < frames; ++frame) {
            float sample[2];
            std::memcpy(sample, partial.data() + frame * sizeof sample, sizeof sample);
            loudFrames += std::fabs(sample[0]) > 0.01f || std::fabs(sample[1]) > 0.01f;
            recording.left.push_back(sample[0]);
            recording.right.push_back(sample[1]);
        }
        partial.erase(partial.begin(), partial.begin() + static_cast<std::ptrdiff_t>(frames * 2 * sizeof(float)));
        recording.arrivals.emplace_back(recording.left.size(), now);
    }
    close(fd);
}

Recording MonitorRecorder::Stop()
{
    if (child > 0) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        // Makes a second call, such as the destructor's after an explicit Stop, skip the kill; the
        // pid may belong to another process by then.
        child = -1;
    }
    if (reader.joinable()) {
        reader.join();
    }
    std::lock_guard<std::mutex> guard(mutex);
    return recording;
}

MonitorRecorder::~MonitorRecorder()
{
    Stop();
}

bool MonitorRecorder::WaitForSound(double seconds, double limitSeconds)
{
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limitSeconds));
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            // Counts loud frames, not time passed, so silence before the sound doesn't count.
            if (static_cast<double>(loudFrames) >= seconds * recording.rate) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

SilentStream::SilentStream(const std::string& sink)
{
    const std::string device = "--device=" + sink;
    child = fork();
    if (child == 0) {
        execlp("pacat", "pacat", device.c_str(), "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=10",
               "/dev/zero", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the sink is running by then
}

SilentStream::~SilentStream()
{
    if (child > 0) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
}
