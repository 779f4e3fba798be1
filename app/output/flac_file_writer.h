// The FLAC writer, through libsndfile. On an output that can seek, the
// stream header gets its length and checksum at the end; a pipe takes the
// header as it was first written, with the length unknown, as a stream has it.
#pragma once

#include "app/output/output_file.h"
#include "app/output/sound_file_writer.h"
#include "app/wave/sample_quantizer.h"

#include <cstdint>
#include <optional>
#include <sndfile.h>
#include <string>
#include <vector>

namespace soundfile {

class FlacFileWriter : public SoundFileWriter {
public:
    FlacFileWriter() = default;
    ~FlacFileWriter() override;
    FlacFileWriter(const FlacFileWriter&) = delete;
    FlacFileWriter& operator=(const FlacFileWriter&) = delete;

    bool Open(const std::string& path, const OutputFormat& format, int sampleRate, std::string* error) override;
    bool Write(const float* interleaved, size_t frames, std::string* error) override;
    bool Finish(std::string* error) override;
    void Abandon() override;
    bool Streams() const override { return output.Streams(); }
    int Channels() const override { return channels; }

    // libsndfile's calls into the output.
    sf_count_t Length() const { return end; }
    sf_count_t Seek(sf_count_t offset, int whence);
    sf_count_t Put(const void* bytes, sf_count_t count);
    sf_count_t Tell() const { return position; }

private:
    // Closes the encoder, which writes what it still holds; false with libsndfile's reason.
    bool Close(std::string* error);
    std::string WriteError() const;

    OutputFile output;
    SNDFILE* file = nullptr;
    std::optional<SampleQuantizer> quantizer;
    std::vector<int32_t> block; // quantized samples, left-justified as libsndfile takes them
    int channels = 0;
    int shift = 0;
    bool dropping = false; // abandoned: what libsndfile still writes goes nowhere
    sf_count_t position = 0;
    sf_count_t end = 0;
    std::string outputError;
};

} // namespace soundfile
