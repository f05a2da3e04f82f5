#pragma once

// Paths as UTF-8 text. The program's text is UTF-8 everywhere; a path's own form is bytes
// on Linux and UTF-16 on Windows, where a std::string would be read in the ANSI code page.

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvora::platform {

/// The path for UTF-8 text (a file name typed by the user, an argument).
std::filesystem::path path_from_utf8(std::string_view text);

/// The path as text: on Linux its bytes as they are (the caller decides what to do with
/// bytes that are not UTF-8); on Windows its UTF-16 as UTF-8, each unpaired surrogate
/// becoming U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace kelvora::platform
