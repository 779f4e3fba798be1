// Opens arbitrary bytes as a WAVE image, then rewinds and reads the samples in
// steps of many sizes. Beyond what the sanitizers catch, it checks that every
// pass yields the same bytes, never more than the declared data size, and that
// the reader keeps its stated states.
#include "fuzz_check.h"
#include "playback/wave_memory_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using fuzz::Require;

// Step sizes of one pass each; 0 stands for "the whole image plus one".
constexpr DWORD kReadSteps[] = {0, 1, 2, 3, 7, 64, 4095};

struct PassResult {
    std::vector<BYTE> bytes;
    bool failed = false;
};

PassResult ReadPass(WaveMemoryReader& reader, DWORD step)
{
    PassResult result;
    Require(reader.RewindToData() == S_OK, "rewind of an opened image fails");
    // Exactly step bytes, so that a write past the request is seen.
    std::vector<BYTE> destination(step);
    for (;;) {
        DWORD read = 0xDEADBEEF;
        const HRESULT hr = reader.ReadData(destination.data(), step, &read);
        if (FAILED(hr)) {
            Require(read == 0, "a failed read reports bytes");
            result.failed = true;
            return result;
        }
        Require(read <= step, "a read copies more than asked");
        if (read == 0) {
            return result;
        }
        result.bytes.insert(result.bytes.end(), destination.begin(), destination.begin() + read);
        Require(result.bytes.size() <= reader.DataSize(), "more samples than the data chunk holds");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    WaveMemoryReader reader;
    reader.OpenInMemory(data, static_cast<DWORD>(size));

    if (reader.format == nullptr) {
        Require(reader.DataSize() == 0, "a rejected image reports samples");
        Require(reader.stream == nullptr, "a rejected image keeps its stream");
        return 0;
    }
    Require(sizeof(WAVEFORMATEX) + reader.format->cbSize <= sizeof(WAVEFORMATEX) + 0xFFFFu, "format size");
    // Touch the whole record: a short allocation shows up here.
    volatile BYTE sum = 0;
    const BYTE* record = reinterpret_cast<const BYTE*>(reader.format);
    for (size_t i = 0; i < sizeof(WAVEFORMATEX) + reader.format->cbSize; ++i) {
        sum = sum + record[i];
    }

    if (reader.stream == nullptr || reader.DataSize() == 0) {
        return 0;
    }

    std::vector<PassResult> passes;
    size_t longest = 0;
    for (DWORD step : kReadSteps) {
        const DWORD count = step == 0 ? static_cast<DWORD>(size) + 1 : step;
        passes.push_back(ReadPass(reader, count));
        const PassResult& pass = passes.back();
        Require(pass.bytes.size() < size, "more samples than the image holds");
        if (!pass.failed) {
            Require(pass.bytes.size() == reader.DataSize(), "a complete pass misses samples");
        }
        if (pass.bytes.size() > passes[longest].bytes.size()) {
            longest = passes.size() - 1;
        }
    }
    // Whatever the step, a pass gives the same bytes; one that fails at the
    // image's end stops short of the others by less than its step.
    const std::vector<BYTE>& all = passes[longest].bytes;
    for (const PassResult& pass : passes) {
        if (!pass.bytes.empty()) {
            Require(std::memcmp(pass.bytes.data(), all.data(), pass.bytes.size()) == 0, "passes differ");
        }
        if (!pass.failed) {
            Require(pass.bytes.size() == all.size(), "passes differ in length");
        }
    }
    // The samples are bytes of the image, in order.
    if (!all.empty()) {
        Require(memmem(data, size, all.data(), all.size()) != nullptr, "samples not from the image");
    }
    return 0;
}
