#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvora::platform {

/// The application identifier; names the per-user data and config folders.
inline constexpr std::string_view kAppIdentifier = "com.kelvora.assistant";

/// The user's home directory. Linux: $HOME, else the password database. Windows: the
/// profile folder (FOLDERID_Profile). Error: a text.
std::expected<std::filesystem::path, std::string> home_dir();

/// Per-user data directory for the program, joined with kAppIdentifier. Linux:
/// $XDG_DATA_HOME (when absolute) or ~/.local/share. Windows: the roaming application
/// data folder (FOLDERID_RoamingAppData). Not created here.
std::expected<std::filesystem::path, std::string> app_data_dir();

/// Per-user configuration directory, joined with kAppIdentifier. Linux: $XDG_CONFIG_HOME
/// (when absolute) or ~/.config, apart from the data directory because it holds the key
/// file. Windows: the same folder as app_data_dir(). Not created here.
std::expected<std::filesystem::path, std::string> app_config_dir();

}  // namespace kelvora::platform
