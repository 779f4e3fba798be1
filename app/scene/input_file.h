// Reading whole files, and telling a WAVE image from a project
// file by what it holds.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace soundfile {

enum class InputKind { Wave, Project, Other };

// The most an input may hold: the channel takes an image's size as an int.
inline constexpr size_t kMaxInputBytes = static_cast<size_t>(std::numeric_limits<int>::max());

// The file's bytes ("-": standard input's), or nothing with a message naming
// the file in *error: also for a file larger than kMaxInputBytes, which is
// not read at all.
std::optional<std::vector<unsigned char>> ReadWholeFile(const std::string& path, std::string* error);

// "NAME is too large for a sound (SIZE; at most 2 GiB)".
std::string TooLarge(const std::string& name, const std::string& size);

InputKind RecognizeContent(const std::vector<unsigned char>& bytes);

// The file name without its folder and its last extension: "bell" for "sounds/bell.wav".
std::string BaseName(const std::string& path);

} // namespace soundfile
