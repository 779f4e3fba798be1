// Streams interleaved samples into a WAVE file. The file is written under a
// temporary name and takes its own name only once it is complete.
#pragma once

#include "app/wave_image.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace soundfile {

class WaveFileWriter {
public:
    WaveFileWriter() = default;
    ~WaveFileWriter(); // an unfinished file is removed
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;

    bool Open(const std::string& path, int channels, int sampleRate, SampleEncoding encoding, std::string* error);
    // Samples in -1..1, frames * channels of them.
    bool Write(const float* interleaved, size_t frames, std::string* error);
    // Fills in the sizes and gives the file its name.
    bool Finish(std::string* error);

    // The largest number of frames a WAVE file can hold in this format.
    static uint64_t MaxFrames(int channels, SampleEncoding encoding);

private:
    bool Fail(std::string* error, const std::string& what);
    void Abandon();

    std::FILE* file = nullptr;
    std::string path;
    std::string temporaryPath;
    int channels = 0;
    SampleEncoding encoding = SampleEncoding::Pcm16;
    uint64_t dataBytes = 0;
};

} // namespace soundfile
