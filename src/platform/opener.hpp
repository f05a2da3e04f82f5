#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvora {

/// Hands a folder or a web address to the desktop. Errors are the platform's text; the
/// commands add their own step text in front.
class Opener {
 public:
  virtual ~Opener() = default;
  /// Shows `dir` in the file manager.
  virtual std::expected<void, std::string> open_folder(const std::filesystem::path& dir) = 0;
  /// Opens an https address (already checked by the caller) in the default browser.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
};

namespace platform {

/// The desktop's default handlers: GIO's (g_app_info_launch_default_for_uri) on Linux,
/// the shell's (ShellExecuteW with "open") on Windows. No command line is built.
class DesktopOpener final : public Opener {
 public:
  std::expected<void, std::string> open_folder(const std::filesystem::path& dir) override;
  std::expected<void, std::string> open_url(std::string_view url) override;
};

}  // namespace platform
}  // namespace kelvora
