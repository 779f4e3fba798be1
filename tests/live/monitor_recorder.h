// Records what a sink of the private sound server plays, from its monitor,
// with parec; each piece of the recording is stamped with when it came.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

using SteadyTime = std::chrono::steady_clock::time_point;

struct Recording {
    int rate = 48000;
    std::vector<float> left, right;
    // (frames recorded so far, when they came), one entry a piece.
    std::vector<std::pair<size_t, SteadyTime>> arrivals;

    size_t Frames() const { return left.size(); }
    // When frame `frame` reached the monitor, from the arrival of its piece.
    SteadyTime TimeOfFrame(size_t frame) const;
};

class MonitorRecorder {
public:
    // Starts recording `sink`'s monitor, stereo float at 48 kHz.
    explicit MonitorRecorder(const std::string& sink);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    bool Started() const { return child > 0; }
    // Waits, at most `limitSeconds`, until `seconds` of sound were heard.
    bool WaitForSound(double seconds, double limitSeconds);
    // Stops parec (by its pid) and hands over what it recorded.
    Recording Stop();

private:
    void Read(int fd);

    pid_t child = -1;
    std::thread reader;
    size_t loudFrames = 0;
    std::mutex mutex;
    Recording recording;
};

// A silent stream that keeps a sink busy while it lives (pacat from /dev/zero).
class SilentStream {
public:
    explicit SilentStream(const std::string& sink);
    ~SilentStream();
    SilentStream(const SilentStream&) = delete;
    SilentStream& operator=(const SilentStream&) = delete;

private:
    pid_t child = -1;
};
