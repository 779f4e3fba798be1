// Reading whole files, and telling a WAVE image from a project
// file by what it holds.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace soundfile {

enum class InputKind { Wave, Project, Other };

// The file's bytes ("-": standard input's), or nothing with a message naming
// the file in *error.
std::optional<std::vector<unsigned char>> ReadWholeFile(const std::string& path, std::string* error);

InputKind RecognizeContent(const std::vector<unsigned char>& bytes);

// The file name without its folder and its last extension: "bell" for "sounds/bell.wav".
std::string BaseName(const std::string& path);

} // namespace soundfile
