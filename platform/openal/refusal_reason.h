// Why CreateSoundBuffer refused a buffer, in a person's words: a query that
// stands apart from the device so that a host can tell its user the real
// reason after the fact. It reads only the description that was refused and
// the code the device answered, and states the device's own limits.
#pragma once

#include "platform/dsound/dsound.h"

#include <string>

namespace openal {

// One line, e.g. "5 channels: a sound plays 1, 2, 4, 6 or 8 channels". `format`
// is the refused description's format record (with its extension bytes),
// copied by the caller since the description may be gone.
std::string ExplainBufferRefusal(DWORD flags, DWORD bufferBytes, const WAVEFORMATEX& format, HRESULT code);

} // namespace openal
