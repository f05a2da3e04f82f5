#pragma once

// The two commands that hand something to the desktop: the data folder, and one of four
// kinds of web page. Addresses are built here from fixed parts only; whatever the page
// sends ends up form-encoded inside a query value or as a decimal AppID.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/context.hpp"
#include "lib/app_error.hpp"

namespace kelvora {

inline constexpr std::string_view kSteamCommunityBase = "https://steamcommunity.com";
inline constexpr std::string_view kSteamStorePageBase = "https://store.steampowered.com";
inline constexpr std::string_view kGuideSearchBase = "https://so.ali213.net";
inline constexpr std::string_view kTiebaBase = "https://tieba.baidu.com";

/// The only hosts an opened web page may be on.
inline constexpr std::array<std::string_view, 4> kAllowedHosts = {
    "steamcommunity.com", "store.steampowered.com", "so.ali213.net", "tieba.baidu.com"};

/// Arguments of open_external.
struct ExternalLinkArgs {
  std::string kind;
  std::optional<std::uint32_t> appId;
  std::optional<std::string> gameName;
  std::optional<std::string> tiebaForum;
};

/// The address for `args`, not yet checked. INVALID_INPUT for a missing or bad part
/// ("缺少 AppID。", "AppID 无效。", "缺少游戏名称。", "缺少贴吧吧名或游戏名称。",
/// "未知的跳转类型。").
Result<std::string> build_external_url(const ExternalLinkArgs& args);

/// INVALID_URL unless `url` parses, is https and its host is one of kAllowedHosts.
Result<void> check_external_url(std::string_view url);

/// Builds, checks and opens the address; returns nothing. IO_ERROR
/// "无法唤起默认浏览器: …" when the desktop refuses.
Result<void> open_external(CommandContext& ctx, const ExternalLinkArgs& args);

/// Creates the data folder if needed and shows it. IO_ERROR "创建数据目录失败: …" or
/// "无法打开数据目录: …".
Result<void> open_data_folder(CommandContext& ctx);

}  // namespace kelvora
