/*
 * Converts between paths and text without changing a byte, since native paths here are already
 * narrow strings.
 */
#include "platform/path_text.hpp"

namespace kelvora::platform {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  return path.native();
}

}  // namespace kelvora::platform
