#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "lib/clock.hpp"
#include "platform/secret.hpp"

namespace kelvora {

/// Text the process ends with when start-up fails, followed by the error's description.
inline constexpr std::string_view kStartupFailure = "运行 Kelvora失败";
inline constexpr std::string_view kAppVersion = KELVORA_VERSION;

struct StartupOptions {
  /// Data directory to use instead of the per-user one (tests and tools only).
  std::optional<std::filesystem::path> dataDir;
  /// Wall clock; the system clock when empty.
  std::shared_ptr<const Clock> clock;
  /// Key protection; the per-user key file when empty.
  std::shared_ptr<const SecretProtector> secrets;
};

/// The start-up steps before any window work: resolve and create the data directory,
/// load the store, build AppState with both pacers. Error: the exact failure text
/// (e.g. "加载本地数据失败: 本地数据读写失败：读取本地数据失败: Permission denied").
std::expected<std::unique_ptr<AppState>, std::string> start_app_state(
    const StartupOptions& options = {});

}  // namespace kelvora
