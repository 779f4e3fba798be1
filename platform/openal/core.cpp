/*
 * Runs sound buffers on OpenAL Soft: the device and its context, the sample memory and the sources
 * that play it, with OpenAL's errors turned into HRESULTs. Written bytes go through
 * SampleStore::Commit, which converts or decodes them into OpenAL buffers unless the caller writes
 * straight into mapped storage. A Voice drives the one or two sources attached to those buffers
 * and keeps them in step. DeviceCore must come first, as its Reset makes the context and finds the
 * mapping functions SampleStore::Allocate calls. It also links the registered buffers, so that a
 * device loss or a deferred 3D commit reaches them.
 */
#include "platform/openal/core.h"

#include "platform/openal/buffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace openal {
namespace {

using BufferStorageFn = void(AL_APIENTRY*)(ALuint, ALenum, const ALvoid*, ALsizei, ALsizei, AlMapFlags);
using MapBufferFn = void*(AL_APIENTRY*)(ALuint, ALsizei, ALsizei, AlMapFlags);

// Found once: OpenAL Soft's entry points are the same for every context.
BufferStorageFn gBufferStorage = nullptr;
// LoadMapBuffer must have set both pointers before SampleStore::Allocate runs, which calls them
// without a check.
MapBufferFn gMapBuffer = nullptr;

// Coded blocks rearranged per pass when a voice needs them in another layout.
constexpr uint32_t kScratchBlocks = 64;
// Persistent mapping lets samples be written while a source plays the buffer; without that bit
// OpenAL refuses to play a buffer that is still mapped.
constexpr AlMapFlags kMapFlags = AL_MAP_WRITE_BIT_SOFT | AL_MAP_PERSISTENT_BIT_SOFT;
// In metres per second; ApplyListenerFields divides it by the distance factor to get the
// listener's own units.
constexpr float kSpeedOfSoundMetres = 343.3f;
// The fixed places of the two sides of a split 2D voice.
constexpr ALfloat kLeftSide[3] = {-1.0f, 0.0f, 0.0f};
constexpr ALfloat kRightSide[3] = {1.0f, 0.0f, 0.0f};
constexpr ALfloat kOrigin[3] = {0.0f, 0.0f, 0.0f};

// The byte that memset can repeat to make silence. Unsigned samples centre on 0x80 and the
// companded kinds have their own codes for the quietest level, so zero bytes there would be far
// from silent.
uint8_t SilenceByte(SampleKind kind)
{
    switch (kind) {
    case SampleKind::UInt8:
        return 0x80;
    case SampleKind::MuLaw:
        return 0xFF;
    case SampleKind::ALaw:
        return 0xD5;
    default:
        return 0; // zero bits are silence for the rest, ADPCM included
    }
}

// Needs a current context, because the extension and function lookups ask that one. `error` may be
// null.
bool LoadMapBuffer(std::string* error)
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

} // namespace

// ---- Errors and contexts ---------------------------------------------------

HRESULT TakeAlError()
{
    // alGetError also clears the stored error, so a call just before a group of AL calls drops
    // stale errors and one after it reports on that group.
    switch (alGetError()) {
    case AL_NO_ERROR:
        return DS_OK;
    case AL_OUT_OF_MEMORY:
        return DSERR_OUTOFMEMORY;
    case AL_INVALID_VALUE:
    case AL_INVALID_ENUM:
        return DSERR_INVALIDPARAM;
    case AL_INVALID_OPERATION:
    case AL_INVALID_NAME:
        return DSERR_INVALIDCALL;
    default:
        return DSERR_GENERIC;
    }
}

// ALC keeps its errors per device and apart from AL's, so neither function sees the other's
// failures.
HRESULT TakeAlcError(ALCdevice* device)
{
    switch (alcGetError(device)) {
    case ALC_NO_ERROR:
        return DS_OK;
    case ALC_OUT_OF_MEMORY:
        return DSERR_OUTOFMEMORY;
    case ALC_INVALID_VALUE:
    case ALC_INVALID_ENUM:
        return DSERR_INVALIDPARAM;
    case ALC_INVALID_DEVICE:
        return DSERR_NODRIVER;
    default:
        return DSERR_GENERIC;
    }
}

// AL calls act on the current context, so methods that make them rely on this. The comparison
// avoids a switch when the context is already current; null changes nothing.
void MakeCurrent(ALCcontext* context)
{
    if (context && alcGetCurrentContext() != context) {
        alcMakeContextCurrent(context);
    }
}

// A context should not be destroyed while current, so it is released first. Passing the context
// already held keeps it alive.
void AlcContextOwner::reset(ALCcontext* context)
{
    if (context_ && context_ != context) {
        if (alcGetCurrentContext() == context_) {
            alcMakeContextCurrent(nullptr);
        }
        alcDestroyContext(context_);
    }
    context_ = context;
}

// Volumes are hundredths of a decibel and 20 dB is a factor of ten, hence the 2000: 0 gives 1.0,
// -2000 gives 0.1 and -10000 gives 0.00001.
float GainFromMillibels(LONG millibels)
{
    return std::pow(10.0f, static_cast<float>(millibels) / 2000.0f);
}

// Only the side away from the pan is turned down. Pan 600 gives a left gain of 10^(-0.3), about
// 0.50, and leaves the right at 1.0; neither side goes above 1.
void PanGains(LONG pan, float* left, float* right)
{
    *left = pan > 0 ? GainFromMillibels(-pan) : 1.0f;
    *right = pan < 0 ? GainFromMillibels(pan) : 1.0f;
}

// ---- Sample store -----------------------------------------------------------

Result<SampleStore*> SampleStore::Create(ALCcontext* context, const SampleFormat& format, DWORD bytes, VoiceShape shape)
{
    SampleStore* store = new (std::nothrow) SampleStore();
    if (!store) {
        return Result<SampleStore*>::Fail(DSERR_OUTOFMEMORY);
    }
    store->context = context;
    store->format = format;
    store->bytes = bytes;
    // A unit is one frame or one coded block, and a tail that does not fill one is left out: 1003
    // bytes at blockAlign 4 make 250 units, and the last 3 bytes are held but not played.
    store->units = bytes / format.blockAlign;
    store->frames = store->units * format.framesPerBlock;
    const HRESULT result = store->Allocate(context, shape);
    // Allocate may stop halfway. The destructor copes with that: what was obtained belongs to the
    // store already, and free accepts null.
    if (FAILED(result)) {
        store->Release();
        return Result<SampleStore*>::Fail(result);
    }
    return store;
}

HRESULT SampleStore::Allocate(ALCcontext* context, VoiceShape shape)
{
    if (units == 0) {
        return DSERR_INVALIDPARAM; // not one whole frame or block
    }
    const bool stereoData = format.channels == 2;
    // A route gives an OpenAL buffer's channel count and the source channel that fills each one,
    // -1 meaning silence. DirectStereo makes a left-only buffer {0, -1} and a right-only one {-1,
    // 1}, so each side has its own source and gain; mono data puts channel 0 on both sides.
    if (shape == VoiceShape::DirectStereo) {
        bufferCount = 2;
        routes[0] = {2, {0, -1}};
        routes[1] = {2, {-1, stereoData ? 1 : 0}};
    } else if (shape == VoiceShape::SplitMono && stereoData) {
        bufferCount = 2;
        routes[0] = {1, {0, -1}};
        routes[1] = {1, {1, -1}};
    } else {
        // A spatial voice, or a split voice of mono data, needs only channel 0 in one mono buffer;
        // the two sources of a split voice then share it.
        bufferCount = 1;
        routes[0] = {1, {0, -1}};
    }
    storedKind = StoredKind(format.kind);
    if (format.kind == SampleKind::ALaw && shape == VoiceShape::DirectStereo) {
        storedKind = SampleKind::Int16; // a silent side needs a true zero
    }
    // Sharing hands out OpenAL's mapped storage as the buffer's own memory, so Commit has nothing
    // to do. That works only if the bytes match exactly: one buffer, the same channels, a kind
    // stored unchanged and no tail, since the storage has room for whole units only.
    const bool shared = bufferCount == 1 && routes[0].channels == format.channels && IsMappable(format.kind) &&
                        StoredKind(format.kind) == format.kind && bytes == units * format.blockAlign;
    if (!shared) {
        const uint8_t silence = SilenceByte(format.kind);
        // Zero silence comes from calloc, which large blocks get for free.
        ownMemory = static_cast<uint8_t*>(silence == 0 ? std::calloc(bytes, 1) : std::malloc(bytes));
        if (!ownMemory) {
            return DSERR_OUTOFMEMORY;
        }
        if (silence != 0) {
            std::memset(ownMemory, silence, bytes);
        }
        memory = ownMemory;
    }

    const bool openAlDecodes = IsDecodedByOpenAl(format.kind);
    // Measuring the first route is enough, because where there are two they have the same channel
    // count.
    if (openAlDecodes && !IsIdentityRoute(format, routes[0])) {
        // Blocks rearranged for OpenAL pass through here, a chunk at a time.
        scratchBytes = size_t(kScratchBlocks) * RouteBlockBytes(format, routes[0]);
    } else if (format.kind == SampleKind::ImaAdpcm) {
        scratchBytes = size_t(format.framesPerBlock) * format.channels * sizeof(int16_t); // one decoded block
    }
    if (scratchBytes) {
        scratch = static_cast<uint8_t*>(std::calloc(scratchBytes, 1));
        if (!scratch) {
            return DSERR_OUTOFMEMORY;
        }
    }

    HRESULT result = alBuffers.Generate(context, bufferCount);
    if (FAILED(result)) {
        return result;
    }
    for (int index = 0; index < bufferCount; ++index) {
        const ALenum alFormat = AlFormatFor(openAlDecodes ? format.kind : storedKind, routes[index].channels);
        // OpenAL keeps decoded samples; its sizes are 32-bit signed.
        storageBytes[index] =
            size_t(frames) * routes[index].channels * (openAlDecodes ? sizeof(int16_t) : StoredSampleBytes(storedKind));
        // The limit applies to the size after decoding, so coded data well below it can still be
        // refused.
        if (storageBytes[index] > size_t(INT32_MAX)) {
            return DSERR_OUTOFMEMORY;
        }
        // OpenAL decodes these kinds as they are loaded, so there is nothing to map. The buffer
        // gets its full size from zeroed blocks here, because alBufferSubDataSOFT can later only
        // replace parts of existing data.
        if (openAlDecodes) {
            const size_t codedBytes = size_t(units) * RouteBlockBytes(format, routes[index]);
            void* silence = std::calloc(codedBytes, 1);
            if (!silence) {
                return DSERR_OUTOFMEMORY;
            }
            // The block length must be set before the data is loaded, or OpenAL would cut the
            // blocks at its default length.
            alBufferi(alBuffers[index], AL_UNPACK_BLOCK_ALIGNMENT_SOFT, static_cast<ALint>(format.framesPerBlock));
            alBufferData(alBuffers[index], alFormat, silence, static_cast<ALsizei>(codedBytes),
                         static_cast<ALsizei>(format.rate));
            std::free(silence);
        } else {
            gBufferStorage(alBuffers[index], alFormat, nullptr, static_cast<ALsizei>(storageBytes[index]),
                           static_cast<ALsizei>(format.rate), kMapFlags);
            mapped[index] = static_cast<uint8_t*>(
                gMapBuffer(alBuffers[index], 0, static_cast<ALsizei>(storageBytes[index]), kMapFlags));
        }
        result = TakeAlError();
        if (FAILED(result)) {
            return result;
        }
        if (!openAlDecodes && !mapped[index]) {
            return DSERR_OUTOFMEMORY;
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
    return DS_OK;
}

// OpenAL refuses to delete a buffer still attached to a source, so voices playing this store must
// go before its last Release. Deleting the buffers also ends their mappings, and with them any
// pointer into shared memory.
SampleStore::~SampleStore()
{
    alBuffers.reset();
    std::free(ownMemory);
    std::free(scratch);
}

void SampleStore::Release()
{
    if (--references == 0) {
        delete this;
    }
}

// Carries a written byte range into OpenAL, widened to whole units. With blockAlign 4, offset 6
// and length 5, first is 1 and end is (6 + 5 + 3) / 4 = 3, so frames 1 and 2 are converted. The
// sum is 64-bit because offset plus length may pass 32 bits. A range wholly inside the tail
// converts nothing.
HRESULT SampleStore::Commit(DWORD offset, DWORD length)
{
    if (!ownMemory || length == 0) {
        return DS_OK; // the memory is OpenAL's storage itself
    }
    const uint32_t first = offset / format.blockAlign;
    uint32_t end = static_cast<uint32_t>((uint64_t(offset) + length + format.blockAlign - 1) / format.blockAlign);
    if (end > units) {
        end = units;
    }
    if (first >= end) {
        return DS_OK;
    }
    if (IsDecodedByOpenAl(format.kind)) {
        return CommitBlocks(first, end);
    }
    if (storageFresh) {
        // Storage nobody wrote yet: silence it unless this fills all of it.
        if (first != 0 || end != units) {
            ZeroStorage();
        }
        // Cleared also when this write fills everything; otherwise PrepareToPlay would wipe the
        // new samples.
        storageFresh = false;
    }
    // Both paths write straight into the mapped storage, so no OpenAL call is needed to pass the
    // samples on.
    if (format.kind == SampleKind::ImaAdpcm) {
        DecodeImaBlocks(format, ownMemory, first, end - first, routes, bufferCount, mapped,
                        reinterpret_cast<int16_t*>(scratch));
    } else {
        ConvertFrames(format, storedKind, ownMemory, first, end - first, routes, bufferCount, mapped);
    }
    return DS_OK;
}

HRESULT SampleStore::CommitBlocks(uint32_t first, uint32_t end)
{
    MakeCurrent(context);
    // Drops earlier errors, so that the result speaks only for these uploads.
    TakeAlError();
    for (int index = 0; index < bufferCount; ++index) {
        const ALenum alFormat = AlFormatFor(format.kind, routes[index].channels);
        const uint32_t blockBytes = RouteBlockBytes(format, routes[index]);
        // Without scratch the blocks already have OpenAL's layout and go up straight from our
        // memory.
        if (!scratch) {
            alBufferSubDataSOFT(alBuffers[index], alFormat, ownMemory + size_t(first) * blockBytes,
                                static_cast<ALsizei>(size_t(first) * blockBytes),
                                static_cast<ALsizei>(size_t(end - first) * blockBytes));
            continue;
        }
        // Each pass is kept to what scratch can hold: a range of 150 blocks goes as 64, 64 and 22.
        for (uint32_t block = first; block < end; block += kScratchBlocks) {
            const uint32_t count = end - block < kScratchBlocks ? end - block : kScratchBlocks;
            ConvertBlocks(format, ownMemory, block, count, routes[index], scratch);
            alBufferSubDataSOFT(alBuffers[index], alFormat, scratch, static_cast<ALsizei>(size_t(block) * blockBytes),
                                static_cast<ALsizei>(size_t(count) * blockBytes));
        }
    }
    return TakeAlError();
}

// Uses the silence of storedKind, not of format.kind: A-law kept as Int16 needs zeros here, not
// 0xD5. Buffers that OpenAL decodes have no mapping and are skipped.
void SampleStore::ZeroStorage()
{
    for (int index = 0; index < bufferCount; ++index) {
        if (mapped[index]) {
            std::memset(mapped[index], SilenceByte(storedKind), storageBytes[index]);
        }
    }
    storageFresh = false;
}

// Covers a play before any Commit, when the storage would otherwise sound with whatever its
// allocation held.
void SampleStore::PrepareToPlay()
{
    if (storageFresh) {
        ZeroStorage();
    }
}

HRESULT SampleStore::Zero()
{
    if (ownMemory) {
        std::memset(ownMemory, SilenceByte(format.kind), bytes);
    }
    // Decoded kinds have no mapped storage, so their silence must be uploaded. For the rest,
    // filling the storage directly needs no conversion and also serves shared memory, where
    // ownMemory is null.
    if (IsDecodedByOpenAl(format.kind)) {
        return Commit(0, bytes);
    }
    ZeroStorage();
    return DS_OK;
}

// Shared memory is counted once, as storage, since ownMemory is null then.
size_t SampleStore::HeldBytes() const
{
    size_t held = (ownMemory ? bytes : 0) + scratchBytes;
    for (int index = 0; index < bufferCount; ++index) {
        held += storageBytes[index];
    }
    return held;
}

// Rounds down to the start of a unit and stops at the end of the data. With blocks of 512 bytes
// and 1017 frames, byte 1100 lies in block 2 and gives frame 2034, if the data is that long.
uint32_t SampleStore::FramesAt(DWORD byteOffset) const
{
    const uint32_t frame = (byteOffset / format.blockAlign) * format.framesPerBlock;
    return frame < frames ? frame : frames;
}

// Rounds down to a block as well: in that format frame 2000 lies in block 1 and gives byte 512.
DWORD SampleStore::BytesAt(uint32_t frame) const
{
    return (frame / format.framesPerBlock) * format.blockAlign;
}

// ---- Voice ------------------------------------------------------------------

HRESULT Voice::Create(ALCcontext* alContext, VoiceShape voiceShape, SampleStore* store)
{
    context = alContext;
    shape = voiceShape;
    // A spatial voice is one source; a 2D voice is a left and a right one, so that its pan is
    // simply two gains.
    count = shape == VoiceShape::Spatial ? 1 : 2;
    HRESULT result = sources.Generate(context, count);
    if (FAILED(result)) {
        // No sources exist, so the loops over count must do nothing.
        count = 0;
        return result;
    }
    for (int side = 0; side < count; ++side) {
        const ALuint source = sources[side];
        alSourcei(source, AL_BUFFER, static_cast<ALint>(store->AlBufferFor(side)));
        if (shape == VoiceShape::Spatial) {
            continue;
        }
        // Placed relative to the listener and without rolloff, a 2D voice keeps its level wherever
        // the listener goes.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
        if (shape == VoiceShape::SplitMono) {
            alSourcefv(source, AL_POSITION, side == 0 ? kLeftSide : kRightSide);
        } else {
            alSourcefv(source, AL_POSITION, kOrigin);
            alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        }
    }
    return TakeAlError();
}

// The caller makes the context current and collects the error. The cached playing state is
// dropped, as it holds only for a looping voice.
void Voice::ApplyLooping(bool looping)
{
    loops = looping;
    knownPlayingLooped = false;
    for (int side = 0; side < count; ++side) {
        alSourcei(sources[side], AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    }
}

HRESULT Voice::Play(bool looping)
{
    MakeCurrent(context);
    ApplyLooping(looping);
    // One call starts both sides together; two calls could fall into different mixes and leave the
    // sides apart.
    alSourcePlayv(count, sources.data());
    return TakeAlError();
}

HRESULT Voice::SetLooping(bool looping)
{
    MakeCurrent(context);
    ApplyLooping(looping);
    return TakeAlError();
}

HRESULT Voice::Pause()
{
    MakeCurrent(context);
    knownPlayingLooped = false;
    alSourcePausev(count, sources.data());
    return TakeAlError();
}

// A looping source does not end by itself, so once seen playing it is not asked again until Play,
// SetLooping, Pause or SetOffsetFrames clears the flag. A sound that plays once may end at any
// moment, so OpenAL is asked each time. Side 0 answers for both.
bool Voice::IsPlaying() const
{
    if (knownPlayingLooped) {
        return true;
    }
    MakeCurrent(context);
    ALint state = AL_STOPPED;
    alGetSourcei(sources[0], AL_SOURCE_STATE, &state);
    TakeAlError();
    knownPlayingLooped = loops && state == AL_PLAYING;
    return state == AL_PLAYING;
}

uint32_t Voice::OffsetFrames() const
{
    MakeCurrent(context);
    ALint offset = 0;
    alGetSourcei(sources[0], AL_SAMPLE_OFFSET, &offset);
    TakeAlError();
    return offset > 0 ? static_cast<uint32_t>(offset) : 0;
}

// Takes a stopped or new source into the paused state, where an offset takes hold at once and
// OffsetFrames can read it back; a stopped source reports 0.
void Voice::ParkPaused()
{
    alSourcePlayv(count, sources.data());
    alSourcePausev(count, sources.data());
}

HRESULT Voice::SetOffsetFrames(uint32_t frame)
{
    MakeCurrent(context);
    knownPlayingLooped = false;
    ALint state = AL_INITIAL;
    alGetSourcei(sources[0], AL_SOURCE_STATE, &state);
    const bool playing = state == AL_PLAYING;
    if (state != AL_PAUSED && !playing) {
        if (frame == 0) {
            return TakeAlError(); // a stopped or new source starts at 0
        }
        ParkPaused();
    }
    // Playing sources are paused while their offsets are written, so that no mix runs between the
    // two writes and leaves the sides apart; they restart together below.
    if (playing) {
        alSourcePausev(count, sources.data());
    }
    for (int side = 0; side < count; ++side) {
        alSourcei(sources[side], AL_SAMPLE_OFFSET, static_cast<ALint>(frame));
    }
    if (playing) {
        alSourcePlayv(count, sources.data());
    }
    return TakeAlError();
}

HRESULT Voice::SetPitch(float pitch)
{
    MakeCurrent(context);
    for (int side = 0; side < count; ++side) {
        alSourcef(sources[side], AL_PITCH, pitch);
    }
    return TakeAlError();
}

// For 2D voices only: a spatial voice has no sources[1].
HRESULT Voice::SetSideGains(float left, float right)
{
    MakeCurrent(context);
    // Both sides change in the same mix.
    alDeferUpdatesSOFT();
    alSourcef(sources[0], AL_GAIN, left);
    alSourcef(sources[1], AL_GAIN, right);
    alProcessUpdatesSOFT();
    return TakeAlError();
}

// Sets source 0 alone, which is the whole of a spatial voice; a 2D voice needs SetSideGains.
HRESULT Voice::SetGain(float gain)
{
    MakeCurrent(context);
    alSourcef(sources[0], AL_GAIN, gain);
    return TakeAlError();
}

// ---- Device core --------------------------------------------------------------

Result<DeviceCore*> DeviceCore::Create(AlcDeviceOwner device, const Config& config, std::string* error)
{
    DeviceCore* core = new (std::nothrow) DeviceCore();
    if (!core) {
        if (error) {
            *error = "out of memory";
        }
        return Result<DeviceCore*>::Fail(DSERR_OUTOFMEMORY);
    }
    core->device = std::move(device);
    core->config = config;
    if (!core->Reset(error)) {
        core->Release();
        return Result<DeviceCore*>::Fail(DSERR_NODRIVER);
    }
    // Brings OpenAL and `applied` in line with the initial listener. No buffer is registered yet,
    // so the walks over buffers find nothing.
    core->ApplyListenerFields(kListenerAll);
    TakeAlError();
    return core;
}

bool DeviceCore::Reset(std::string* error)
{
    // Key and value pairs closed by a 0; with each option present, 15 of the 24 slots are filled.
    ALCint attributes[24];
    int count = 0;
    // A loopback device has no output format of its own, so the layout and sample type that
    // RenderFrames writes are fixed here.
    if (config.offline) {
        attributes[count++] = ALC_FORMAT_CHANNELS_SOFT;
        attributes[count++] = ALC_STEREO_SOFT;
        attributes[count++] = ALC_FORMAT_TYPE_SOFT;
        attributes[count++] = config.sampleType == RenderSampleType::Int16 ? ALC_SHORT_SOFT : ALC_FLOAT_SOFT;
    }
    if (config.sampleRate != 0) {
        attributes[count++] = ALC_FREQUENCY;
        attributes[count++] = static_cast<ALCint>(config.sampleRate);
    }
    attributes[count++] = ALC_HRTF_SOFT;
    attributes[count++] = config.hrtf == HrtfMode::On    ? ALC_TRUE
                          : config.hrtf == HrtfMode::Off ? ALC_FALSE
                                                         : ALC_DONT_CARE_SOFT;
    attributes[count++] = ALC_MONO_SOURCES;
    attributes[count++] = static_cast<ALCint>(config.maxSources);
    attributes[count++] = ALC_STEREO_SOURCES;
    attributes[count++] = 0;
    attributes[count++] = ALC_OUTPUT_LIMITER_SOFT;
    attributes[count++] = config.outputLimiter ? ALC_TRUE : ALC_FALSE;
    attributes[count++] = 0;

    ALCdevice* alDevice = device.get();
    alcGetError(alDevice);
    // The first call makes the context. Later calls reset the device underneath it, which keeps
    // the context with its sources and buffers.
    if (!context.get()) {
        ALCcontext* made = alcCreateContext(alDevice, attributes);
        if (!made) {
            if (error) {
                *error = "OpenAL could not start the device (ALC error " + std::to_string(alcGetError(alDevice)) + ")";
            }
            return false;
        }
        context.reset(made);
        MakeCurrent(made);
        // The gain is (distance / reference) to the power of minus rolloff: with a minimum
        // distance of 10 and rolloff 1, a source at 20 plays at 0.5. Clamping keeps the distance
        // between the minimum and the maximum.
        alDistanceModel(AL_EXPONENT_DISTANCE_CLAMPED);
        TakeAlError();
        if (!LoadMapBuffer(error)) {
            return false;
        }
    } else if (!alcResetDeviceSOFT(alDevice, attributes)) {
        if (error) {
            *error = "OpenAL could not reset the device";
        }
        alcGetError(alDevice);
        return false;
    }

    // Attributes are requests, so the HRTF state and the rate are read back. Only HrtfMode::On
    // makes missing HRTF a failure.
    ALCint hrtf = ALC_FALSE;
    ALCint hrtfStatus = ALC_HRTF_DISABLED_SOFT;
    ALCint frequency = 0;
    alcGetIntegerv(alDevice, ALC_HRTF_SOFT, 1, &hrtf);
    alcGetIntegerv(alDevice, ALC_HRTF_STATUS_SOFT, 1, &hrtfStatus);
    alcGetIntegerv(alDevice, ALC_FREQUENCY, 1, &frequency);
    alcGetError(alDevice);
    hrtfEnabled = hrtf == ALC_TRUE;
    sampleRate = frequency > 0 ? static_cast<uint32_t>(frequency) : config.sampleRate;
    if (config.hrtf == HrtfMode::On && !hrtfEnabled) {
        if (error) {
            *error = "HRTF is not available on this device at " + std::to_string(sampleRate) +
                     " Hz (OpenAL Soft HRTF status " + std::to_string(hrtfStatus) + ")";
        }
        return false;
    }
    const ALCchar* specifier = alcGetString(alDevice, ALC_DEVICE_SPECIFIER);
    name = specifier ? specifier : "";
    alcGetError(alDevice);
    return true;
}

// The context goes first, because OpenAL will not close a device that still has one.
DeviceCore::~DeviceCore()
{
    context.reset();
    device.reset();
}

void DeviceCore::Release()
{
    if (--references == 0) {
        delete this;
    }
}

VoiceShape DeviceCore::ShapeFor2D() const
{
    // Hard-left and hard-right mono sources are exact only on a plain stereo
    // output; HRTF or an output of unknown layout takes direct channels.
    return config.offline && !hrtfEnabled ? VoiceShape::SplitMono : VoiceShape::DirectStereo;
}

// Counts frames, not bytes: 512 stereo frames need 2048 bytes in `out` as Int16 and 4096 as float.
bool DeviceCore::RenderFrames(void* out, uint32_t frames)
{
    if (!config.offline || !out) {
        return false;
    }
    alcRenderSamplesSOFT(device.get(), out, static_cast<ALCsizei>(frames));
    return SUCCEEDED(TakeAlcError(device.get()));
}

bool DeviceCore::IsLost()
{
    if (simulatedLoss) {
        return true;
    }
    // A loopback device renders on demand and has no output to lose: only
    // the test hook above takes it away.
    if (!disconnected && !config.offline) {
        // Starts as ALC_TRUE so that a failed query is not taken for a loss. A loss found here
        // stays set until TryReconnect clears it, so the generation rises and the buffers are told
        // once per loss.
        ALCint connected = ALC_TRUE;
        alcGetIntegerv(device.get(), ALC_CONNECTED, 1, &connected);
        alcGetError(device.get());
        if (connected == ALC_FALSE) {
            disconnected = true;
            ++lossGeneration;
            LoseAll();
        }
    }
    return disconnected;
}

// Only the step from present to lost raises the generation and tells the buffers; repeating it
// changes nothing. Ending it leaves a real disconnection in place.
void DeviceCore::SimulateLoss(bool lost)
{
    if (lost && !simulatedLoss) {
        simulatedLoss = true;
        ++lossGeneration;
        LoseAll();
        return;
    }
    simulatedLoss = lost;
}

bool DeviceCore::TryReconnect()
{
    if (simulatedLoss) {
        return false;
    }
    if (disconnected && Reset(nullptr)) {
        // The reset alone does not prove that the output is back, so the device is asked. Starting
        // from ALC_FALSE, a failed query leaves it lost, the opposite of IsLost.
        ALCint connected = ALC_FALSE;
        alcGetIntegerv(device.get(), ALC_CONNECTED, 1, &connected);
        alcGetError(device.get());
        disconnected = connected == ALC_FALSE;
    }
    return !disconnected;
}

void DeviceCore::LoseAll()
{
    // nextBuffer is read after the call, so OnDeviceLost must not unregister or delete the buffer
    // it runs on.
    for (SoundBuffer* buffer = firstBuffer; buffer; buffer = buffer->nextBuffer) {
        buffer->OnDeviceLost();
    }
}

// Links the buffer at the head without taking a reference, so a buffer must be unregistered before
// it dies.
void DeviceCore::Register(SoundBuffer* buffer)
{
    buffer->previousBuffer = nullptr;
    buffer->nextBuffer = firstBuffer;
    if (firstBuffer) {
        firstBuffer->previousBuffer = buffer;
    }
    firstBuffer = buffer;
}

void DeviceCore::Unregister(SoundBuffer* buffer)
{
    if (buffer->previousBuffer) {
        buffer->previousBuffer->nextBuffer = buffer->nextBuffer;
    } else if (firstBuffer == buffer) {
        // The test for the head matters for a buffer that was never registered: it has no previous
        // buffer either, and must not empty the list.
        firstBuffer = buffer->nextBuffer;
    }
    if (buffer->nextBuffer) {
        buffer->nextBuffer->previousBuffer = buffer->previousBuffer;
    }
    buffer->previousBuffer = buffer->nextBuffer = nullptr;
    if (buffer->dirty) {
        // The dirty list has links one way only, so it is searched for the link that points here.
        // Left in it, a destroyed buffer would be touched by the next CommitDeferred.
        for (SoundBuffer** link = &firstDirty; *link; link = &(*link)->nextDirty) {
            if (*link == buffer) {
                *link = buffer->nextDirty;
                break;
            }
        }
        buffer->dirty = false;
        buffer->nextDirty = nullptr;
    }
}

void DeviceCore::MarkDirty(SoundBuffer* buffer)
{
    // A buffer may be in the list once only; linking it again could close the list into a loop.
    if (buffer->dirty) {
        return;
    }
    buffer->dirty = true;
    buffer->nextDirty = firstDirty;
    firstDirty = buffer;
}

// Copies the chosen fields from `listener`, the values as set, to `applied`, the values in force,
// and sends them to OpenAL. The caller collects the error.
void DeviceCore::ApplyListenerFields(uint32_t fields)
{
    MakeCurrent(context.get());
    ALfloat vector[6];
    if (fields & kListenerPosition) {
        applied.position = listener.position;
        ToAl(applied.position, vector);
        alListenerfv(AL_POSITION, vector);
    }
    if (fields & kListenerVelocity) {
        applied.velocity = listener.velocity;
        ToAl(applied.velocity, vector);
        alListenerfv(AL_VELOCITY, vector);
    }
    // OpenAL takes front and top as one value of six floats, so a change to either sends both.
    if (fields & kListenerOrientation) {
        applied.front = listener.front;
        applied.top = listener.top;
        ToAl(applied.front, vector);
        ToAl(applied.top, vector + 3);
        alListenerfv(AL_ORIENTATION, vector);
    }
    if (fields & kListenerDistanceFactor) {
        applied.distanceFactor = listener.distanceFactor;
        // With a distance factor of 0.5 sound travels 343.3 / 0.5 = 686.6 units a second. The
        // factor must not be zero.
        alSpeedOfSound(kSpeedOfSoundMetres / applied.distanceFactor);
    }
    if (fields & kListenerDopplerFactor) {
        applied.dopplerFactor = listener.dopplerFactor;
        alDopplerFactor(applied.dopplerFactor);
    }
    // OpenAL keeps rolloff per source and not on the listener, so each registered buffer has to be
    // given the new factor.
    if (fields & kListenerRolloffFactor) {
        applied.rolloffFactor = listener.rolloffFactor;
        for (SoundBuffer* buffer = firstBuffer; buffer; buffer = buffer->nextBuffer) {
            buffer->ApplyRolloff(applied.rolloffFactor);
        }
    }
    // Comes last, so that buffers that depend on the listener's place find the other listener
    // fields already applied.
    if (fields & kListenerPosition) {
        for (SoundBuffer* buffer = firstBuffer; buffer; buffer = buffer->nextBuffer) {
            buffer->ApplyListenerMoved();
        }
    }
}

HRESULT DeviceCore::CommitDeferred()
{
    MakeCurrent(context.get());
    TakeAlError();
    // Everything up to alProcessUpdatesSOFT takes effect in one mix, so the listener and the
    // buffers move together.
    alDeferUpdatesSOFT();
    if (pendingListener) {
        ApplyListenerFields(std::exchange(pendingListener, 0));
    }
    // The list is emptied before the walk, and each buffer's link and flag are cleared before its
    // update, so a buffer marked dirty during the walk starts a new list and does not disturb this
    // one.
    SoundBuffer* buffer = std::exchange(firstDirty, nullptr);
    while (buffer) {
        SoundBuffer* next = std::exchange(buffer->nextDirty, nullptr);
        buffer->dirty = false;
        buffer->ApplyPending3D();
        buffer = next;
    }
    alProcessUpdatesSOFT();
    return TakeAlError();
}

} // namespace openal
