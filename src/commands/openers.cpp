/*
 * Builds web addresses from fixed bases plus encoded input, checks them, and passes them or the
 * data folder to the desktop through ctx.opener. open_external runs in a fixed order of build,
 * check, open, and the first failure ends it, so no address reaches the browser without passing
 * check_external_url.
 */
#include "commands/openers.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "commands/url.hpp"
#include "steam/web_api.hpp"
#include "store/normalize.hpp"

namespace kelvora {

namespace {

// The fixed base must itself be a usable address before anything is appended to it.
Result<std::string> base_or(std::string_view base, std::string_view failure) {
  if (!parse_url(base)) return std::unexpected(AppError::invalid_url(std::string(failure)));
  return std::string(base);
}

}  // namespace

Result<std::string> build_external_url(const ExternalLinkArgs& args) {
  if (args.kind == "apikey") {
    return std::string(kSteamCommunityBase) + "/dev/apikey";
  }
  if (args.kind == "store") {
    if (!args.appId) return std::unexpected(AppError::invalid_input("缺少 AppID。"));
    if (*args.appId == 0) return std::unexpected(AppError::invalid_input("AppID 无效。"));
    return std::string(kSteamStorePageBase) + "/app/" + std::to_string(*args.appId) + "/";
  }
  if (args.kind == "guide") {
    // A missing name and one that is empty after cleaning end in the same error.
    std::string name = clean_text(args.gameName.value_or(""), 160);
    if (name.empty()) return std::unexpected(AppError::invalid_input("缺少游戏名称。"));
    auto base = base_or(kGuideSearchBase, "游侠网地址无效。");
    if (!base) return base;
    // Encoding keeps the name inside its own parameter: the & in "A&B" becomes %26 and cannot
    // start a new one.
    return *base + "/s/s?sub=6&keyword=" + form_encode(name);
  }
  if (args.kind == "tieba") {
    // The forum name wins. The game name is read only when the forum is missing or cleans to
    // nothing, and it then leads to a search instead of a forum page.
    std::string forum = args.tiebaForum ? clean_text(*args.tiebaForum, 100) : std::string();
    std::string name;
    if (forum.empty()) {
      name = clean_text(args.gameName.value_or(""), 100);
      if (name.empty()) {
        return std::unexpected(AppError::invalid_input("缺少贴吧吧名或游戏名称。"));
      }
    }
    auto base = base_or(kTiebaBase, "贴吧地址无效。");
    if (!base) return base;
    if (!forum.empty()) return *base + "/f?kw=" + form_encode(forum) + "&ie=utf-8";
    return *base + "/f/search/res?ie=utf-8&qw=" + form_encode(name);
  }
  return std::unexpected(AppError::invalid_input("未知的跳转类型。"));
}

Result<void> check_external_url(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return std::unexpected(AppError::invalid_url("URL 格式无效。"));
  if (parsed->scheme != "https")
    return std::unexpected(AppError::invalid_url("只允许 HTTPS 链接。"));
  // Hosts are compared whole, so a subdomain of a listed host is refused too.
  if (std::find(kAllowedHosts.begin(), kAllowedHosts.end(), parsed->host) == kAllowedHosts.end()) {
    return std::unexpected(AppError::invalid_url("目标域名不在白名单内。"));
  }
  return {};
}

Result<void> open_external(CommandContext& ctx, const ExternalLinkArgs& args) {
  auto url = build_external_url(args);
  if (!url) return std::unexpected(url.error());
  if (auto ok = check_external_url(*url); !ok) return ok;
  if (auto opened = ctx.opener.open_url(*url); !opened) {
    return std::unexpected(AppError::io("无法唤起默认浏览器: " + opened.error()));
  }
  return {};
}

Result<void> open_data_folder(CommandContext& ctx) {
  std::filesystem::path dir = ctx.state.dataPath.parent_path();
  // A data path without a folder part leaves nothing to create or show, and that counts as
  // success.
  if (dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(AppError::io_step("创建数据目录失败", ec.message()));
  // The desktop needs an absolute location (a tool may run with a relative data folder).
  std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  // Failing to resolve the path is not fatal: the folder exists by now, so it is tried as it
  // stands.
  if (ec) absolute = dir;
  if (auto opened = ctx.opener.open_folder(absolute); !opened) {
    return std::unexpected(AppError::io("无法打开数据目录: " + opened.error()));
  }
  return {};
}

}  // namespace kelvora
