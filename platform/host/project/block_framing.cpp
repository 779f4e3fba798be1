/*
 * Writes and reads channel data as a run of tagged blocks. On the writing side BeginBlock keeps
 * the tag, DeclareSize emits the header, and WriteData uses up the declared count, which the next
 * BeginBlock or a final FinishBlocks checks. On the reading side Index walks the headers and notes
 * where each block's data lies, then FindBlock selects the block that CurrentSize and CopyCurrent
 * work on. Both sides keep their first error; the writer refuses all further work after it, while
 * a new Index clears the reader's.
 */
#include "platform/host/project/block_framing.h"

#include "platform/system/little_endian.h"

#include <cstring>

namespace {
// Makes a tag printable for messages: bytes outside printable ASCII become hex escapes, so 0x0A
// shows as \x0A. Reads exactly four bytes, as stored tags have no terminator.
std::string TagText(const char* tag)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // Unsigned, because a negative char would give a negative index into digits.
        const unsigned char c = static_cast<unsigned char>(tag[i]);
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            static const char digits[] = "0123456789ABCDEF";
            text += "\\x";
            text += digits[c >> 4];
            text += digits[c & 15];
        }
    }
    return text;
}
} // namespace

// ---- ProjectWriter ----

ProjectWriter::~ProjectWriter() = default;

bool ProjectWriter::Fail(const std::string& message)
{
    if (error.empty()) {
        error = message;
    }
    return false;
}

bool ProjectWriter::BeginBlock(const char* newTag)
{
    if (Failed()) {
        return false;
    }
    // Checks the previous block first, so a short one is reported before another header follows
    // it.
    if (!FinishBlocks()) {
        return false;
    }
    if (!newTag || std::strlen(newTag) != 4) {
        return Fail("a block tag must have exactly 4 characters");
    }
    // Nothing is emitted yet; the tag goes out together with the size.
    std::memcpy(tag, newTag, 4);
    step = Step::Tagged;
    return true;
}

bool ProjectWriter::DeclareSize(uint64_t count)
{
    if (Failed()) {
        return false;
    }
    if (step != Step::Tagged) {
        return Fail("a block size was given without a tag before it");
    }
    // The header holds 32 bits, and the cast below would silently cut a larger count.
    if (count > UINT32_MAX) {
        return Fail("block \"" + TagText(tag) + "\" declares " + std::to_string(count) +
                    " bytes, more than a block can hold");
    }
    uint8_t header[kBlockHeaderBytes];
    std::memcpy(header, tag, 4);
    PutLE32(header + 4, static_cast<uint32_t>(count));
    if (!Emit(header, sizeof header)) {
        return Fail("could not write block \"" + TagText(tag) + "\"");
    }
    declared = count;
    written = 0;
    step = Step::Open;
    return true;
}

bool ProjectWriter::WriteData(const void* bytes, uint64_t count)
{
    if (Failed()) {
        return false;
    }
    if (step != Step::Open) {
        return Fail("block data was given before its tag and size");
    }
    // written never exceeds declared, so the subtraction cannot wrap. With 10 declared and 7
    // written, 3 more bytes pass and 4 fail.
    if (count > declared - written) {
        return Fail("block \"" + TagText(tag) + "\" was given more bytes than its declared " +
                    std::to_string(declared));
    }
    // Comes before the null check, so an empty write may pass a null pointer.
    if (count == 0) {
        return true;
    }
    if (!bytes) {
        return Fail("block \"" + TagText(tag) + "\" was given no bytes");
    }
    if (!Emit(bytes, static_cast<size_t>(count))) {
        return Fail("could not write block \"" + TagText(tag) + "\"");
    }
    written += count;
    return true;
}

bool ProjectWriter::FinishBlocks()
{
    if (Failed()) {
        return false;
    }
    if (step == Step::Tagged) {
        return Fail("block \"" + TagText(tag) + "\" has a tag but no size");
    }
    // A block declared with 0 bytes passes without any WriteData call.
    if (step == Step::Open && written != declared) {
        return Fail("block \"" + TagText(tag) + "\" declares " + std::to_string(declared) + " bytes but got " +
                    std::to_string(written));
    }
    step = Step::Idle;
    return true;
}

bool MemoryProjectWriter::Emit(const void* data, size_t count)
{
    try {
        const auto* begin = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), begin, begin + count);
    } catch (...) {
        return false;
    }
    return true;
}

// ---- ProjectReader ----

ProjectReader::~ProjectReader() = default;

bool ProjectReader::Fail(uint64_t offset, const std::string& message)
{
    if (error.empty()) {
        error = sourceName + ": offset " + std::to_string(offset) + ": " + message;
    }
    return false;
}

bool ProjectReader::Index(uint64_t begin, uint64_t end)
{
    blocks.clear();
    // Points into blocks, so it must not outlive their old contents.
    current = nullptr;
    error.clear();
    uint64_t offset = begin;
    while (offset < end) {
        const uint64_t left = end - offset;
        if (left < kBlockHeaderBytes) {
            return Fail(offset, "block header cut short: " + std::to_string(left) + " of " +
                                    std::to_string(kBlockHeaderBytes) + " bytes left");
        }
        uint8_t header[kBlockHeaderBytes];
        if (!ReadAt(offset, header, sizeof header)) {
            return Fail(offset, "block header could not be read (file truncated?)");
        }
        Block block;
        std::memcpy(block.tag, header, 4);
        block.size = GetLE32(header + 4);
        block.offset = offset + kBlockHeaderBytes;
        // Cannot wrap, as left is at least 8 here. With 20 bytes left, room is 12: a size of 12
        // ends exactly at end, 13 is refused.
        const uint64_t room = left - kBlockHeaderBytes;
        if (block.size > room) {
            return Fail(offset, "block \"" + TagText(block.tag) + "\" declares " + std::to_string(block.size) +
                                    " bytes but only " + std::to_string(room) + " are left");
        }
        try {
            blocks.push_back(block);
        } catch (...) {
            return Fail(offset, "out of memory");
        }
        // Moves on by at least the header's 8 bytes, so the loop ends even on empty blocks.
        offset = block.offset + block.size;
    }
    return true;
}

bool ProjectReader::FindBlock(const char* tag)
{
    current = nullptr;
    // Looks at no more than four bytes, so the tag needs no terminator; a longer string matches by
    // its first four.
    if (!tag || strnlen(tag, 4) != 4) {
        return false;
    }
    for (const Block& block : blocks) {
        if (std::memcmp(block.tag, tag, 4) == 0) {
            current = &block;
            return true;
        }
    }
    return false;
}

uint64_t ProjectReader::CurrentSize() const
{
    return current ? current->size : 0;
}

bool ProjectReader::CopyCurrent(void* destination)
{
    if (!current) {
        return false;
    }
    // An empty block succeeds without a destination.
    if (current->size == 0) {
        return true;
    }
    if (!destination) {
        return false;
    }
    if (!ReadAt(current->offset, destination, current->size)) {
        return Fail(current->offset, "block \"" + TagText(current->tag) + "\" could not be read (file truncated?)");
    }
    return true;
}

MemoryProjectReader::MemoryProjectReader(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}

bool MemoryProjectReader::ReadAt(uint64_t offset, void* destination, size_t count)
{
    // Subtracting instead of adding offset and count avoids overflow.
    if (offset > bytes.size() || count > bytes.size() - offset) {
        return false;
    }
    std::memcpy(destination, bytes.data() + offset, count);
    return true;
}
