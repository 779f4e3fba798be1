// Streams interleaved samples into a WAVE file through an OutputFile: a
// regular file appears only once it is complete; on an output that can seek
// the header's sizes are filled in at the end, on one that cannot (a pipe)
// they say "as large as it gets".
#pragma once

#include "app/output_file.h"
#include "app/wave_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace soundfile {

class WaveFileWriter {
public:
    bool Open(const std::string& path, int channels, int sampleRate, SampleEncoding encoding, std::string* error);
    // Samples in -1..1, frames * channels of them.
    bool Write(const float* interleaved, size_t frames, std::string* error);
    // Fills in the sizes and makes the file final.
    bool Finish(std::string* error);
    // Drops the unfinished file.
    void Abandon()
    {
        pending.clear();
        output.Abandon();
    }
    // Whether the output takes the bytes as they come (a pipe, a device).
    bool Streams() const { return output.Streams(); }

    // The largest number of frames a WAVE file can hold in this format.
    static uint64_t MaxFrames(int channels, SampleEncoding encoding);

private:
    // Hands the encoded bytes held so far to the output.
    bool Flush(std::string* error);

    OutputFile output;
    // Encoded samples gathered into large writes; its memory is reused.
    std::vector<unsigned char> pending;
    int channels = 0;
    int sampleRate = 0;
    SampleEncoding encoding = SampleEncoding::Pcm16;
    uint64_t dataBytes = 0;
};

} // namespace soundfile
