/*
 * Keeps a buffer's samples in memory that callers write to, and carries them into the OpenAL
 * buffers that play them. Allocate picks one of three arrangements: memory alone for streaming,
 * OpenAL's mapped storage serving as the memory, or own memory that Commit copies onward. Commit
 * writes straight into mapped storage, but data OpenAL decodes itself is uploaded by CommitBlocks
 * under the device's lock. Locked regions are tracked separately, for the streaming side to query.
 * LoadMapBuffer must succeed before a store with mapped storage is created, since Allocate calls
 * the two entry points unchecked.
 */
#include "platform/openal/core/sample_store.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace openal {
namespace {

using BufferStorageFn = void(AL_APIENTRY*)(ALuint, ALenum, const ALvoid*, ALsizei, ALsizei, AlMapFlags);
using MapBufferFn = void*(AL_APIENTRY*)(ALuint, ALsizei, ALsizei, AlMapFlags);

// Found once: OpenAL Soft's entry points are the same for every context.
BufferStorageFn gBufferStorage = nullptr;
MapBufferFn gMapBuffer = nullptr;

// Coded blocks rearranged per pass when a voice needs them in another layout.
constexpr uint32_t kScratchBlocks = 64;
// Storage is created with the same flags it is mapped with, since a mapping may ask only for
// access the storage was given. The persistent bit lets the mapping stay open while the buffer
// plays.
constexpr AlMapFlags kMapFlags = AL_MAP_WRITE_BIT_SOFT | AL_MAP_PERSISTENT_BIT_SOFT;

} // namespace

bool SampleStore::LoadMapBuffer(std::string* error)
{
    if (gBufferStorage && gMapBuffer) {
        return true;
    }
    if (!alIsExtensionPresent("AL_SOFTX_map_buffer") && !alIsExtensionPresent("AL_SOFT_map_buffer")) {
        if (error) {
            *error = "OpenAL Soft has no buffer mapping (AL_SOFT_map_buffer)";
        }
        return false;
    }
    gBufferStorage = reinterpret_cast<BufferStorageFn>(alGetProcAddress("alBufferStorageSOFT"));
    gMapBuffer = reinterpret_cast<MapBufferFn>(alGetProcAddress("alMapBufferSOFT"));
    if (!gBufferStorage || !gMapBuffer) {
        if (error) {
            *error = "OpenAL Soft's buffer mapping functions are missing";
        }
        return false;
    }
    return true;
}

Made<CountedPtr<SampleStore>> SampleStore::Create(ALCcontext* context, std::mutex* alMutex, const SampleFormat& format,
                                                  uint32_t bytes, VoiceShape shape)
{
    CountedPtr<SampleStore> store = CountedPtr<SampleStore>::Adopt(new (std::nothrow) SampleStore());
    if (!store) {
        return Made<CountedPtr<SampleStore>>::Fail(Outcome::OutOfMemory);
    }
    store->context = context;
    store->alMutex = alMutex;
    store->format = format;
    store->bytes = bytes;
    // Bytes that don't fill a last unit stay in `bytes` but hold no frame: 4098 bytes of 4-byte
    // frames make 1024 units, with 2 bytes over.
    store->units = bytes / format.blockAlign;
    store->frames = store->units * format.framesPerBlock;
    const Outcome result = store->Allocate(context, shape);
    // Allocate may fail halfway. Dropping the store then runs the destructor, which frees whatever
    // was reached; it can take the OpenAL lock because Allocate's guard ended with its return.
    if (Failed(result)) {
        return Made<CountedPtr<SampleStore>>::Fail(result);
    }
    return store;
}

// Memory of our own, silent: zero silence comes from calloc, which large
// blocks get for free.
Outcome SampleStore::AllocateOwnMemory()
{
    const uint8_t silence = SilenceByte(format.kind);
    ownMemory = static_cast<uint8_t*>(silence == 0 ? std::calloc(bytes, 1) : std::malloc(bytes));
    if (!ownMemory) {
        return Outcome::OutOfMemory;
    }
    if (silence != 0) {
        std::memset(ownMemory, silence, bytes);
    }
    memory = ownMemory;
    return Outcome::Done;
}

Outcome SampleStore::Allocate(ALCcontext* context, VoiceShape shape)
{
    if (units == 0) {
        return Outcome::InvalidValue; // not one whole frame or block
    }
    if (shape == VoiceShape::Streamed) {
        // The memory alone: each voice queues its frames to OpenAL.
        return AllocateOwnMemory();
    }
    const bool stereoData = format.channels == 2;
    if (shape == VoiceShape::DirectStereo) {
        bufferCount = 2;
        routes[0] = {2, {0, -1}};
        // Mono data sends its only channel to both sides, so the right buffer reads channel 0 as
        // well.
        routes[1] = {2, {-1, stereoData ? 1 : 0}};
    } else if (shape == VoiceShape::Multichannel) {
        bufferCount = 1;
        routes[0] = {format.channels, {0, 1}}; // every channel in its order
    } else if (shape == VoiceShape::SplitMono && stereoData) {
        bufferCount = 2;
        routes[0] = {1, {0, -1}};
        routes[1] = {1, {1, -1}};
    } else {
        // Mono data under SplitMono lands here too; with one buffer, AlBufferFor returns that
        // buffer for either side.
        bufferCount = 1;
        routes[0] = {1, {0, -1}};
    }
    storedKind = StoredKind(format.kind);
    if (format.kind == SampleKind::ALaw && shape == VoiceShape::DirectStereo) {
        storedKind = SampleKind::Int16; // a silent side needs a true zero
    }
    // Float samples are clamped on their way in, so their storage is never the memory.
    const bool shared = bufferCount == 1 && routes[0].channels == format.channels && IsMappable(format.kind) &&
                        StoredKind(format.kind) == format.kind && format.kind != SampleKind::Float32 &&
                        bytes == units * format.blockAlign;
    // Storage can serve as the memory only if a single buffer holds every channel in the stored
    // form and no bytes are left over, since a Lock could reach those and the storage has no room
    // for them.
    if (!shared) {
        const Outcome allocated = AllocateOwnMemory();
        if (Failed(allocated)) {
            return allocated;
        }
    }

    const bool openAlDecodes = IsDecodedByOpenAl(format.kind);
    if (openAlDecodes && !IsIdentityRoute(format, routes[0])) {
        // Blocks rearranged for OpenAL pass through here, a chunk at a time.
        scratchBytes = size_t(kScratchBlocks) * RouteBlockBytes(format, routes[0]);
    } else if (format.kind == SampleKind::ImaAdpcm) {
        scratchBytes = size_t(format.framesPerBlock) * format.channels * sizeof(int16_t); // one decoded block
    }
    // Data OpenAL decodes gets no scratch when its blocks already have the right layout, and
    // CommitBlocks takes the null pointer as its sign to upload straight from the memory.
    if (scratchBytes) {
        scratch = static_cast<uint8_t*>(std::calloc(scratchBytes, 1));
        if (!scratch) {
            return Outcome::OutOfMemory;
        }
    }

    { // OpenAL's part under the device's lock; the silencing below needs none
        const std::lock_guard<std::mutex> guard(*alMutex);
        Outcome result = alBuffers.Generate(context, bufferCount);
        if (Failed(result)) {
            return result;
        }
        for (int index = 0; index < bufferCount; ++index) {
            const ALenum alFormat = AlFormatFor(openAlDecodes ? format.kind : storedKind, routes[index].channels);
            // OpenAL keeps decoded samples; its sizes are 32-bit signed.
            storageBytes[index] = size_t(frames) * routes[index].channels *
                                  (openAlDecodes ? sizeof(int16_t) : StoredSampleBytes(storedKind));
            // Checked before the casts to ALsizei below. With 4-byte frames, 536,870,911 frames
            // take 2,147,483,644 bytes and pass, while one more frame makes 2,147,483,648 and is
            // refused.
            if (storageBytes[index] > size_t(INT32_MAX)) {
                return Outcome::OutOfMemory;
            }
            if (openAlDecodes) {
                const size_t codedBytes = size_t(units) * RouteBlockBytes(format, routes[index]);
                void* silence = std::calloc(codedBytes, 1);
                if (!silence) {
                    return Outcome::OutOfMemory;
                }
                // OpenAL reads the block alignment when data is uploaded, so it has to be set
                // before alBufferData. The zeroed blocks give the buffer its full size, and
                // CommitBlocks later replaces parts of it in place.
                alBufferi(alBuffers[index], AL_UNPACK_BLOCK_ALIGNMENT_SOFT, static_cast<ALint>(format.framesPerBlock));
                alBufferData(alBuffers[index], alFormat, silence, static_cast<ALsizei>(codedBytes),
                             static_cast<ALsizei>(format.rate));
                // alBufferData has copied the blocks by the time it returns.
                std::free(silence);
            } else {
                gBufferStorage(alBuffers[index], alFormat, nullptr, static_cast<ALsizei>(storageBytes[index]),
                               static_cast<ALsizei>(format.rate), kMapFlags);
                mapped[index] = static_cast<uint8_t*>(
                    gMapBuffer(alBuffers[index], 0, static_cast<ALsizei>(storageBytes[index]), kMapFlags));
            }
            result = TakeAlError();
            if (Failed(result)) {
                return result;
            }
            if (!openAlDecodes && !mapped[index]) {
                return Outcome::OutOfMemory;
            }
        }
    }
    if (shared) {
        memory = mapped[0];
    }
    // Fresh storage holds whatever its allocation held. Lock hands out shared
    // storage at once, so that is silenced now; storage filled from our own
    // memory is silenced only if something would play or keep it unfilled.
    if (shared) {
        ZeroStorage();
    } else {
        storageFresh = !openAlDecodes;
    }
    return Outcome::Done;
}

SampleStore::~SampleStore()
{
    if (alMutex) {
        const std::lock_guard<std::mutex> guard(*alMutex);
        // Deleted here while the guard is held; the member's own destructor would run only after
        // the lock was released.
        alBuffers.reset();
    }
    std::free(ownMemory);
    std::free(scratch);
}

// The decrement and its result are one atomic step, so just one thread sees zero and deletes. The
// destructor takes the OpenAL lock, which is not recursive, so a caller that may drop the last
// reference must not hold it.
void SampleStore::Release()
{
    if (--references == 0) {
        delete this;
    }
}

Outcome SampleStore::Commit(uint32_t offset, uint32_t length)
{
    if (!ownMemory || length == 0 || bufferCount == 0) {
        return Outcome::Done; // the memory is OpenAL's storage itself, or is streamed from
    }
    const uint32_t first = offset / format.blockAlign;
    // The start rounds down and the end rounds up, so partly written frames are sent whole: with
    // 4-byte frames, offset 6 and length 5 give first 1 and end (11 + 3) / 4 = 3, which is frames
    // 1 and 2. The sum is 64-bit so that a large offset and length cannot wrap.
    uint32_t end = static_cast<uint32_t>((uint64_t(offset) + length + format.blockAlign - 1) / format.blockAlign);
    // A range past the end is cut off here, not wrapped to the start.
    if (end > units) {
        end = units;
    }
    if (first >= end) {
        return Outcome::Done;
    }
    if (IsDecodedByOpenAl(format.kind)) {
        return CommitBlocks(first, end);
    }
    if (storageFresh) {
        // Storage nobody wrote yet: silence it unless this fills all of it.
        if (first != 0 || end != units) {
            ZeroStorage();
        }
        storageFresh = false;
    }
    if (format.kind == SampleKind::ImaAdpcm) {
        DecodeImaBlocks(format, ownMemory, first, end - first, routes, bufferCount, mapped,
                        reinterpret_cast<int16_t*>(scratch));
    } else {
        ConvertFrames(format, storedKind, ownMemory, first, end - first, routes, bufferCount, mapped);
    }
    return Outcome::Done;
}

Outcome SampleStore::CommitBlocks(uint32_t first, uint32_t end)
{
    const std::lock_guard<std::mutex> guard(*alMutex);
    MakeCurrent(context);
    // Clears any earlier error, so the one returned at the end belongs to these uploads.
    TakeAlError();
    for (int index = 0; index < bufferCount; ++index) {
        const ALenum alFormat = AlFormatFor(format.kind, routes[index].channels);
        const uint32_t blockBytes = RouteBlockBytes(format, routes[index]);
        if (!scratch) {
            alBufferSubDataSOFT(alBuffers[index], alFormat, ownMemory + size_t(first) * blockBytes,
                                static_cast<ALsizei>(size_t(first) * blockBytes),
                                static_cast<ALsizei>(size_t(end - first) * blockBytes));
            continue;
        }
        for (uint32_t block = first; block < end; block += kScratchBlocks) {
            // 150 blocks go up as 64, 64 and 22.
            const uint32_t count = end - block < kScratchBlocks ? end - block : kScratchBlocks;
            ConvertBlocks(format, ownMemory, block, count, routes[index], scratch);
            alBufferSubDataSOFT(alBuffers[index], alFormat, scratch, static_cast<ALsizei>(size_t(block) * blockBytes),
                                static_cast<ALsizei>(size_t(count) * blockBytes));
        }
    }
    return TakeAlError();
}

void SampleStore::ZeroStorage()
{
    for (int index = 0; index < bufferCount; ++index) {
        if (mapped[index]) {
            // The silence is that of the stored kind, which may differ from the format's: A-law
            // kept as Int16 needs 0, not 0xD5.
            std::memset(mapped[index], SilenceByte(storedKind), storageBytes[index]);
        }
    }
    storageFresh = false;
}

void SampleStore::PrepareToPlay()
{
    if (storageFresh) {
        ZeroStorage();
    }
}

Outcome SampleStore::GiveBackAfterLoss(uint32_t lossGeneration)
{
    // The initial UINT32_MAX stands for no loss yet, so a first loss numbered 0 still gets
    // through.
    if (givenBackAfter == lossGeneration) {
        return Outcome::Done;
    }
    givenBackAfter = lossGeneration;
    // The guard ends with this block because Commit below may take the same lock in CommitBlocks.
    if (ownMemory) {
        const std::lock_guard<std::mutex> guard(*alMutex);
        std::memset(ownMemory, SilenceByte(format.kind), bytes);
    }
    // Coded buffers are not mapped, so ZeroStorage would pass them over; the silenced memory is
    // uploaded instead. A streamed store has no OpenAL buffers, and Commit returns at once.
    if (IsDecodedByOpenAl(format.kind)) {
        return Commit(0, bytes);
    }
    ZeroStorage();
    return Outcome::Done;
}

Outcome SampleStore::AddLocked(uint32_t offset, uint32_t length)
{
    // Every frame any locked byte falls in.
    const uint32_t first = offset / format.blockAlign;
    // Left uncut when it runs past the last frame, because that is how RunsOf recognises a region
    // that wraps. Streamed data is never ADPCM, so one unit of blockAlign bytes is one frame.
    const auto end = static_cast<uint32_t>((uint64_t(offset) + length + format.blockAlign - 1) / format.blockAlign);
    try {
        locked.push_back({offset, first, end});
    } catch (...) {
        return Outcome::OutOfMemory;
    }
    return Outcome::Done;
}

void SampleStore::RemoveLocked(uint32_t offset)
{
    if (locked.empty()) {
        return;
    }
    // New regions are appended and erasing keeps the order, so the first is the oldest. Only one
    // region goes per call, even if two share an offset.
    auto region = locked.begin();
    for (auto each = locked.begin(); each != locked.end(); ++each) {
        if (each->offset == offset) {
            region = each;
            break;
        }
    }
    locked.erase(region);
}

namespace {

// A locked region as at most two runs of frames inside [0, frames).
struct FrameRuns {
    uint32_t first[2];
    uint32_t end[2];
    int count;
};

FrameRuns RunsOf(uint32_t first, uint32_t end, uint32_t frames)
{
    if (first >= frames) {
        return {{0, 0}, {0, 0}, 0};
    }
    if (end <= frames) {
        return {{first, 0}, {end, 0}, 1};
    }
    // With 100 frames, a region from 90 to 110 becomes [90, 100) and [0, 10). The second run stops
    // at `first`, so a region from 90 to 250 gives [0, 90) and counts no frame twice.
    const uint32_t wrapped = end - frames < first ? end - frames : first;
    return {{first, 0}, {frames, wrapped}, 2};
}

} // namespace

uint32_t SampleStore::UnlockedRun(uint32_t frame, uint32_t count) const
{
    for (const LockedRegion& region : locked) {
        const FrameRuns runs = RunsOf(region.first, region.end, frames);
        for (int run = 0; run < runs.count; ++run) {
            if (runs.first[run] <= frame && frame < runs.end[run]) {
                return 0;
            }
            // `count` shrinks to the nearest start found so far. With 100 frames, a region from 90
            // to 110 and 64 frames wanted from 50, the run at 90 leaves 40, and the run at 0 lies
            // behind and changes nothing.
            if (frame < runs.first[run] && runs.first[run] - frame < count) {
                count = runs.first[run] - frame;
            }
        }
    }
    return count;
}

uint32_t SampleStore::LockedRun(uint32_t frame, uint32_t count) const
{
    uint32_t run = 0;
    for (const LockedRegion& region : locked) {
        const FrameRuns runs = RunsOf(region.first, region.end, frames);
        for (int index = 0; index < runs.count; ++index) {
            // The furthest reach of a single region counts; adjoining regions are not joined. With
            // [10, 20) and [20, 30) locked, frame 15 gives 5, and asking again from 20 gives the
            // other 10.
            if (runs.first[index] <= frame && frame < runs.end[index] && runs.end[index] - frame > run) {
                run = runs.end[index] - frame;
            }
        }
    }
    return run < count ? run : count;
}

size_t SampleStore::HeldBytes() const
{
    // Shared storage is counted once, in the loop, because ownMemory is null then.
    size_t held = (ownMemory ? bytes : 0) + scratchBytes;
    for (int index = 0; index < bufferCount; ++index) {
        held += storageBytes[index];
    }
    return held;
}

uint32_t SampleStore::FramesAt(uint32_t byteOffset) const
{
    // Rounds down to the start of a block: with 512-byte blocks of 1012 frames, byte 1300 is in
    // block 2 and gives frame 2024.
    const uint32_t frame = (byteOffset / format.blockAlign) * format.framesPerBlock;
    return frame < frames ? frame : frames;
}

uint32_t SampleStore::BytesAt(uint32_t frame) const
{
    // Also rounds down to a block: in that same layout frame 2500 gives byte 1024.
    return (frame / format.framesPerBlock) * format.blockAlign;
}

} // namespace openal
