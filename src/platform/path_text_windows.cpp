/*
 * Converts between UTF-8 text and native wide paths through the shared Windows text helpers,
 * avoiding the ANSI code page.
 */
#include "platform/path_text.hpp"

#include "platform/windows_text.hpp"

namespace kelvora::platform {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(wide_from_utf8(text));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  return utf8_from_wide(path.native());
}

}  // namespace kelvora::platform
