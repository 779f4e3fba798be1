// Reading and writing whole files, and telling a WAVE image from a project
// file by what it holds.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace soundfile {

enum class InputKind { Wave, Project, Other };

// The file's bytes, or nothing with a message naming the file in *error.
std::optional<std::vector<unsigned char>> ReadWholeFile(const std::string& path, std::string* error);

// Writes through a temporary file in the same folder and renames it over
// `path`, so a failed write never leaves half a file under that name.
bool WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string* error);

InputKind RecognizeContent(const std::vector<unsigned char>& bytes);

// The file name without its folder and its last extension: "bell" for "sounds/bell.wav".
std::string BaseName(const std::string& path);

} // namespace soundfile
