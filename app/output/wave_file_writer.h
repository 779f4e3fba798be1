// The WAVE writer: on an output that can seek the header's sizes are filled
// in at the end, on one that cannot (a pipe) they say "as large as it gets".
#pragma once

#include "app/output/output_file.h"
#include "app/output/sound_file_writer.h"
#include "app/wave/sample_quantizer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace soundfile {

class WaveFileWriter : public SoundFileWriter {
public:
    bool Open(const std::string& path, const OutputFormat& format, int sampleRate, std::string* error) override;
    bool Write(const float* interleaved, size_t frames, std::string* error) override;
    bool Finish(std::string* error) override;
    void Abandon() override
    {
        pending.clear();
        output.Abandon();
    }
    bool Streams() const override { return output.Streams(); }
    int Channels() const override { return channels; }

    // The largest number of frames a WAVE file can hold in this format.
    static uint64_t MaxFrames(int channels, SampleEncoding encoding);

private:
    // Hands the encoded bytes held so far to the output.
    bool Flush(std::string* error);

    OutputFile output;
    // Encoded samples gathered into large writes; its memory is reused.
    std::vector<unsigned char> pending;
    std::optional<SampleQuantizer> quantizer; // PCM only
    int channels = 0;
    int sampleRate = 0;
    SampleEncoding encoding = SampleEncoding::Pcm16;
    uint64_t dataBytes = 0;
};

} // namespace soundfile
