// Where the running program's own file is, to find the module beside it.
#pragma once

#include <filesystem>

namespace soundfile {

// Empty when the platform does not say.
std::filesystem::path ProgramFilePath();

} // namespace soundfile
