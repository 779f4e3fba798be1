// How the frames of DirectSound's sample data are written into OpenAL's
// storage: conversion, channel routing and ADPCM.
#pragma once

#include "platform/openal/core/sample_format.h"

#include <cstdint>

namespace openal {

// Where each channel of an OpenAL buffer takes its samples from: a channel of
// the DirectSound data, or silence.
// A route of more than two channels takes every channel of the data in its
// order (a multichannel buffer); `sourceChannel` is then unused.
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
// Writes `frameCount` stereo float frames into `out` from the PCM, mu-law or
// A-law frames [firstFrame, firstFrame + frameCount) of `source`: a mono
// sample goes to both sides, a stereo one to its own; each side is scaled
// by its gain. Samples convert exactly as OpenAL converts them.
void StreamFrames(const SampleFormat& format, const uint8_t* source, uint32_t firstFrame, uint32_t frameCount,
                  float leftGain, float rightGain, float* out);
// The same for a mono `format`, one float a frame and no gain.
void StreamMonoFrames(const SampleFormat& format, const uint8_t* source, uint32_t firstFrame, uint32_t frameCount,
                      float* out);
// True for the kinds StreamFrames reads.
bool IsStreamable(SampleKind kind);

// True when `route` takes the data exactly as it is.
bool IsIdentityRoute(const SampleFormat& format, const ChannelRoute& route);

} // namespace openal
