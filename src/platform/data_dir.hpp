#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvora::platform {

/// The application identifier; names the per-user data and config folders.
inline constexpr std::string_view kAppIdentifier = "com.kelvora.assistant";

/// The user's home directory ($HOME, else the password database). Error: a text.
std::expected<std::filesystem::path, std::string> home_dir();

/// Per-user data directory for the program: $XDG_DATA_HOME (when absolute) or
/// ~/.local/share, joined with kAppIdentifier. Not created here.
std::expected<std::filesystem::path, std::string> app_data_dir();

/// Per-user configuration directory: $XDG_CONFIG_HOME (when absolute) or ~/.config,
/// joined with kAppIdentifier. Not created here.
std::expected<std::filesystem::path, std::string> app_config_dir();

}  // namespace kelvora::platform
