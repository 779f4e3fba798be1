// How a device renders: the choices its opener offers.
#pragma once

namespace openal {

// Head-related rendering for the whole device: off, on (opening fails when
// OpenAL Soft cannot give it, e.g. at an unsupported rate), or OpenAL's choice.
enum class HrtfMode { Off, On, Auto };

// Sample type of an offline device's output (always stereo, interleaved).
enum class RenderSampleType { Int16, Float32 };

// The exact resampler, every device's default: a streamed 2D voice is
// resampled in the layer's fill at exactly the ratio of its frequency to the
// device's rate (libsoxr) and OpenAL plays it at pitch 1; every other voice
// (3D, ADPCM, multichannel) keeps OpenAL's resampler below.
inline constexpr const char* kExactResamplerName = "Exact ratio";
inline constexpr const char* kExactResamplerAlias = "exact";

// OpenAL's resampler a live device uses unless told otherwise: the best one whose
// cost keeps 256 moving 3D sounds above 10 times real time on one core
// (bsinc12 14 to 16 times, bsinc24 8.5 to 10.4; see BENCHMARKS.md). An offline
// device takes OpenAL Soft's best.
inline constexpr const char* kLiveDefaultResampler = "11th order Sinc";

} // namespace openal
