// The sample formats a buffer accepts, and how their frames are written into
// OpenAL's storage.
#pragma once

#include "platform/openal/al_objects.h"

#include <cstddef>
#include <cstdint>

namespace openal {

enum class SampleKind { UInt8, Int16, Int24, Int32, Float32, MuLaw, ALaw, ImaAdpcm, MsAdpcm };

// A buffer's format in our terms. For block-coded kinds a "frame" of the
// DirectSound memory is a whole block of `framesPerBlock` sample frames.
struct SampleFormat {
    SampleKind kind = SampleKind::Int16;
    uint32_t channels = 1;
    uint32_t rate = 0;
    uint32_t blockAlign = 0;     // bytes of one frame, or of one coded block
    uint32_t framesPerBlock = 1; // 1 for everything but the ADPCM kinds

    bool IsBlockCoded() const { return framesPerBlock > 1; }
};

// Checks a WAVE format record as CreateSoundBuffer does: DSERR_INVALIDPARAM
// for inconsistent fields or channel counts, DSERR_BADFORMAT for encodings we
// cannot play (3D takes linear PCM and float only).
Result<SampleFormat> ParseWaveFormat(const WAVEFORMATEX& format, bool spatial);
// Bytes of the format record including its extension.
size_t WaveFormatBytes(const WAVEFORMATEX& format);

// The sample kind OpenAL stores for `kind`: itself, or float for 24/32-bit PCM.
SampleKind StoredKind(SampleKind kind);
uint32_t StoredSampleBytes(SampleKind kind); // of one sample of StoredKind
// The OpenAL format of `channels` channels of StoredKind(kind); 0 if none.
ALenum AlFormatFor(SampleKind kind, uint32_t channels);
// OpenAL storage of these kinds can be mapped and written while it plays.
bool IsMappable(SampleKind kind);
// Microsoft ADPCM goes to OpenAL coded; IMA ADPCM is decoded here, since
// OpenAL Soft 1.19 leaves the last sample of every IMA block undecoded.
bool IsDecodedByOpenAl(SampleKind kind);

// Where each channel of an OpenAL buffer takes its samples from: a channel of
// the DirectSound data, or silence.
struct ChannelRoute {
    uint32_t channels = 1;         // of the OpenAL buffer
    int sourceChannel[2] = {0, 1}; // -1: silence
};

// Converts `frameCount` frames starting at `firstFrame` of the DirectSound
// data into each OpenAL buffer storage `targets[i]` of kind `stored`, laid
// out by `routes[i]` (all routes of one call have the same channel count).
void ConvertFrames(const SampleFormat& format, SampleKind stored, const uint8_t* source, uint32_t firstFrame,
                   uint32_t frameCount, const ChannelRoute* routes, int routeCount, uint8_t* const* targets);

// Block-coded data (ADPCM): bytes of one block laid out by `route`, and the
// conversion of `blockCount` whole blocks from `firstBlock` on into `target`
// (which receives exactly those blocks). A silent channel is coded silence.
uint32_t RouteBlockBytes(const SampleFormat& format, const ChannelRoute& route);
void ConvertBlocks(const SampleFormat& format, const uint8_t* source, uint32_t firstBlock, uint32_t blockCount,
                   const ChannelRoute& route, uint8_t* target);
// Decodes IMA ADPCM blocks into the 16-bit storages `targets[i]` laid out by
// `routes[i]`; `scratch` holds one decoded block (framesPerBlock * channels).
void DecodeImaBlocks(const SampleFormat& format, const uint8_t* source, uint32_t firstBlock, uint32_t blockCount,
                     const ChannelRoute* routes, int routeCount, uint8_t* const* targets, int16_t* scratch);
// True when `route` takes the data exactly as it is.
bool IsIdentityRoute(const SampleFormat& format, const ChannelRoute& route);

} // namespace openal
