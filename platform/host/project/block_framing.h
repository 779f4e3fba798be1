// Block framing: what OrvFileSaver and OrvFileLoader work on, a stream of
// tagged blocks, each a 4-byte tag, a 32-bit little-endian byte count and the
// bytes.
#pragma once

#include "platform/host/host_api.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes one channel's blocks in the order SaveTag, SaveBlockSize, then
// SaveDataToFile (once or more) until the declared count is written.
struct TOVRIN_API ProjectWriter {
    ProjectWriter() = default;
    virtual ~ProjectWriter();
    ProjectWriter(const ProjectWriter&) = delete;
    ProjectWriter& operator=(const ProjectWriter&) = delete;

    bool BeginBlock(const char* tag);
    bool DeclareSize(uint64_t count);
    bool WriteData(const void* bytes, uint64_t count);
    // True when the last block got all its bytes; call once the channel is done.
    bool FinishBlocks();

    bool Failed() const { return !error.empty(); }
    const std::string& Error() const { return error; }

protected:
    // Appends bytes to the output.
    virtual bool Emit(const void* bytes, size_t count) = 0;
    bool Fail(const std::string& message);

private:
    enum class Step { Idle, Tagged, Open };
    Step step = Step::Idle;
    char tag[4] = {};
    uint64_t declared = 0;
    uint64_t written = 0;
    std::string error;
};

// Blocks written to memory, for tools and tests.
struct TOVRIN_API MemoryProjectWriter : ProjectWriter {
    std::vector<uint8_t> bytes;

protected:
    bool Emit(const void* data, size_t count) override;
};

// Reads one channel's blocks. Index() checks every header and count against
// the bytes the blocks may occupy before anything is read.
struct TOVRIN_API ProjectReader {
    struct Block {
        char tag[4];
        uint64_t offset; // of the data bytes
        uint32_t size;
    };

    ProjectReader() = default;
    virtual ~ProjectReader();
    ProjectReader(const ProjectReader&) = delete;
    ProjectReader& operator=(const ProjectReader&) = delete;

    // Indexes the blocks in [begin, end); false with a message naming the
    // source and the offset when a header or count does not fit.
    bool Index(uint64_t begin, uint64_t end);
    bool FindBlock(const char* tag); // the first block with that tag becomes current
    uint64_t CurrentSize() const;    // 0 without a current block
    bool CopyCurrent(void* destination);
    const std::string& Error() const { return error; }

    std::string sourceName = "memory";

protected:
    // Reads exactly count bytes at offset; false when they are not there.
    virtual bool ReadAt(uint64_t offset, void* destination, size_t count) = 0;
    bool Fail(uint64_t offset, const std::string& message);

private:
    std::vector<Block> blocks;
    const Block* current = nullptr;
    std::string error;
};

// Blocks held in memory (a copy of the given bytes).
struct TOVRIN_API MemoryProjectReader : ProjectReader {
    explicit MemoryProjectReader(std::vector<uint8_t> bytes);
    // Indexes all of `bytes`.
    bool IndexAll() { return Index(0, bytes.size()); }

    std::vector<uint8_t> bytes;

protected:
    bool ReadAt(uint64_t offset, void* destination, size_t count) override;
};

// Bytes of a block header: the tag and the count.
inline constexpr size_t kBlockHeaderBytes = 8;
