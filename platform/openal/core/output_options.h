// How a device renders: the choices its opener offers.
#pragma once

namespace openal {

// Head-related rendering for the whole device: off, on (opening fails when
// OpenAL Soft cannot give it, e.g. at an unsupported rate), or OpenAL's choice.
enum class HrtfMode { Off, On, Auto };

// Sample type of an offline device's output (always stereo, interleaved).
enum class RenderSampleType { Int16, Float32 };

} // namespace openal
