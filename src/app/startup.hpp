#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "lib/app_error.hpp"
#include "lib/clock.hpp"
#include "platform/secret.hpp"

namespace kelvora {

/// Text the process ends with when start-up fails, followed by the error's description.
inline constexpr std::string_view kStartupFailure = "运行 Kelvora失败";
inline constexpr std::string_view kAppVersion = KELVORA_VERSION;

/// Why start-up failed. `text` is what the process ends with (after kStartupFailure);
/// `error` is set when the failure is one a command can report as an AppError (the data
/// directory is in use by another process).
struct StartupError {
  std::string text;
  std::optional<AppError> error;
};

/// IO_ERROR "数据目录正被另一个 Kelvora 使用。": another process holds the data directory.
AppError data_dir_in_use();

struct StartupOptions {
  /// Data directory to use instead of the per-user one (tests and tools only).
  std::optional<std::filesystem::path> dataDir;
  /// Wall clock; the system clock when empty.
  std::shared_ptr<const Clock> clock;
  /// Key protection; when empty, the desktop keyring or else the per-user key file.
  std::shared_ptr<const SecretProtector> secrets;
  /// Reads the data file on a thread below normal priority: the window's own start then
  /// comes first on a machine with few cores.
  bool loadBelowNormalPriority = false;
};

/// The start-up steps before any window work: resolve and create the data directory,
/// take its lock (before the data file is read), load the store, build AppState with
/// both pacers. Error text e.g. "加载本地数据失败: 本地数据读写失败：读取本地数据失败:
/// Permission denied"; a directory in use gives data_dir_in_use().
std::expected<std::unique_ptr<AppState>, StartupError> start_app_state(
    const StartupOptions& options = {});

}  // namespace kelvora
